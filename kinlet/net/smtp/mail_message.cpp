#include "kinlet/net/smtp/mail_message.h"

#include "kinlet/crypto/crypto.h"
#include "kinlet/net/socket/errors.h"
#include "kinlet/net/http/http_headers.h"
#include "kinlet/net/smtp/mime_text.h"
#include "kinlet/net/smtp/smtp_auth.h"
#include "kinlet/net/smtp/smtp_command.h"

namespace Kinlet {

namespace {

// 32 lower-case hexadecimal digits of fresh random bytes: unguessable, so
// that no body line can collide with the boundary and no two messages
// share an identifier.
std::string RandomHex() {
  const Crypto::TBytes Bytes = Crypto::RandomBytes(16);
  return HexLower(std::string(Bytes.begin(), Bytes.end()));
}

std::string OrDefault(const std::string& Value, const char* Default) { return Value.empty() ? Default : Value; }

void AddHeader(std::string& Out, const std::string& Name, const std::string& Value) {
  if (Name.empty() || Name.find(':') != std::string::npos) throw EKinletException("invalid mail header name");
  CheckNoLineBreak(Name, "mail header name");
  CheckNoLineBreak(Value, "mail header value");
  const std::string Line = Name + ": " + Value;
  CheckLineLengths(Line);
  Out += Line + "\r\n";
}

// A header whose value has already been folded by its writer: CR LF pairs
// inside are folds that the writer made, each followed by a space.
void AddFoldedHeader(std::string& Out, const std::string& Name, const std::string& Value) {
  std::string Plain;
  for (size_t I = 0; I < Value.size(); ++I) {
    if (Value.compare(I, 3, "\r\n ") == 0) {
      Plain += ' ';
      I += 2;
    } else {
      Plain += Value[I];
    }
  }
  CheckNoLineBreak(Name, "mail header name");
  CheckNoLineBreak(Plain, "mail header value");
  if (Name.empty() || Name.find(':') != std::string::npos) throw EKinletException("invalid mail header name");
  const std::string Text = Name + ": " + Value;
  CheckLineLengths(Text);
  Out += Text + "\r\n";
}

// A header value in its plain form when the line fits, else folded: a
// subject becomes a run of short encoded words.
std::string SubjectValue(const std::string& Subject) {
  CheckNoLineBreak(Subject, "mail header");
  const std::string Plain = IsPrintableAscii(Subject) ? Subject : EncodedWord(Subject);
  if (std::string("Subject: ").size() + Plain.size() <= MaxMailLine) return Plain;
  return FoldTokens(9, EncodedWords(Subject));
}

// An address list joined with ", " when the line fits, else broken after
// its commas.  One address that cannot fit on a line by itself is refused:
// splitting a display name into several encoded words would change it for
// readers that put a space between the words of a phrase.
std::string AddressValue(const std::string& Name, const TKinletMailAddressList& List) {
  const std::string Plain = FormatList(List);
  if (Name.size() + 2 + Plain.size() <= MaxMailLine) return Plain;
  std::vector<std::string> Tokens;
  for (size_t I = 0; I < List.Count(); ++I)
    Tokens.push_back(FormatAddress(List.Items(I)) + (I + 1 < List.Count() ? "," : ""));
  return FoldTokens(Name.size() + 2, Tokens);
}

std::string AddressValue(const std::string& Name, const TKinletMailAddressItem& Item) {
  TKinletMailAddressList One;
  One.Add() = Item;
  return AddressValue(Name, One);
}

}  // namespace

TKinletMailAttachment& TKinletMailAttachmentList::Add() {
  FItems.push_back(std::make_unique<TKinletMailAttachment>());
  return *FItems.back();
}

std::string TKinletMailMessage::EnvelopeFrom() const {
  std::string Address(TrimControlAndSpace(Sender.Address));
  if (Address.empty()) Address = TrimControlAndSpace(From.Address);
  ValidateAddress(Address);
  return Address;
}

void TKinletMailMessage::EnvelopeRecipients(std::vector<std::string>& Recipients) const {
  for (const TKinletMailAddressList* List : {&To, &Cc, &Bcc})
    for (size_t I = 0; I < List->Count(); ++I) {
      const std::string Address(TrimControlAndSpace(List->Items(I).Address));
      ValidateAddress(Address);
      Recipients.push_back(Address);
    }
}

std::string TKinletMailMessage::Build() const {
  ValidateAddress(From.Address);
  if (To.Count() == 0 && Cc.Count() == 0 && Bcc.Count() == 0)
    throw EKinletException("mail message has no recipients");
  const std::string DateText = FormatMailDate(Date != 0 ? Date : UtcNowDateTime());
  const std::string Id = MessageId.empty() ? "<kinlet-" + RandomHex() + "@localhost>" : MessageId;
  CheckNoLineBreak(Id, "mail message id");
  const std::string Type = OrDefault(ContentType, "text/plain");
  CheckNoLineBreak(Type, "mail content type");
  const std::string Set = OrDefault(Charset, "UTF-8");
  CheckNoLineBreak(Set, "mail charset");

  std::string Out;
  AddHeader(Out, "Date", DateText);
  AddFoldedHeader(Out, "From", AddressValue("From", From));
  if (!Sender.Address.empty()) AddFoldedHeader(Out, "Sender", AddressValue("Sender", Sender));
  if (To.Count() > 0) AddFoldedHeader(Out, "To", AddressValue("To", To));
  if (Cc.Count() > 0) AddFoldedHeader(Out, "Cc", AddressValue("Cc", Cc));
  if (ReplyTo.Count() > 0) AddFoldedHeader(Out, "Reply-To", AddressValue("Reply-To", ReplyTo));
  AddFoldedHeader(Out, "Subject", SubjectValue(Subject));
  AddHeader(Out, "Message-ID", Id);
  AddHeader(Out, "MIME-Version", "1.0");
  for (const std::string& Line : Headers) {
    CheckNoLineBreak(Line, "custom mail header");
    if (Line.size() < 2 || Line.find(':', 1) == std::string::npos)
      throw EKinletException("invalid custom mail header");
    CheckLineLengths(Line);
    Out += Line + "\r\n";
  }
  const std::string TextType = Type + "; charset=" + Set;
  if (Attachments.Count() == 0) {
    AddHeader(Out, "Content-Type", TextType);
    AddHeader(Out, "Content-Transfer-Encoding", "quoted-printable");
    Out += "\r\n";
    Out += QuotedPrintable(Body);
    return Out;
  }
  const std::string Mark = Boundary.empty() ? "----kinlet-" + RandomHex() : Boundary;
  CheckNoLineBreak(Mark, "MIME boundary");
  const std::string EscapedMark = EscapeMimeParameter(Mark);
  AddHeader(Out, "Content-Type", "multipart/mixed; boundary=\"" + EscapedMark + "\"");
  Out += "\r\nThis is a multipart message in MIME format.\r\n\r\n";
  Out += "--" + Mark + "\r\n";
  AddHeader(Out, "Content-Type", TextType);
  AddHeader(Out, "Content-Transfer-Encoding", "quoted-printable");
  Out += "\r\n";
  Out += QuotedPrintable(Body);
  // The line end before a boundary belongs to the boundary; a text that
  // ends with a line break keeps it only with one more.
  if (!Body.empty() && (Body.back() == '\n' || Body.back() == '\r')) Out += "\r\n";
  for (size_t I = 0; I < Attachments.Count(); ++I) {
    const TKinletMailAttachment& A = Attachments.Items(I);
    const std::string PartType = OrDefault(A.ContentType, "application/octet-stream");
    CheckNoLineBreak(PartType, "attachment content type");
    CheckNoLineBreak(A.FileName, "attachment filename");
    const std::string PartDisposition = OrDefault(A.Disposition, "attachment");
    CheckNoLineBreak(PartDisposition, "attachment disposition");
    const bool Named = !A.FileName.empty();
    Out += "--" + Mark + "\r\n";
    AddFoldedHeader(Out, "Content-Type", PartType + (Named ? MimeParameter("name", A.FileName) : ""));
    AddHeader(Out, "Content-Transfer-Encoding", "base64");
    AddFoldedHeader(Out, "Content-Disposition",
                    PartDisposition + (Named ? MimeParameter("filename", A.FileName) : ""));
    if (!A.ContentId.empty()) AddHeader(Out, "Content-ID", A.ContentId);
    Out += "\r\n";
    Out += Base64Lines(A.Data);
  }
  Out += "--" + Mark + "--\r\n";
  return Out;
}

}  // namespace Kinlet
