/*
 * Implements the copying and ownership of attachments and the choice of an attachment as the
 * message body. The list holds each attachment through its own pointer, so a copy of a list, and
 * with it of a message, duplicates the data.
 */
#include "transfer/email_message.h"

#include <iterator>

#include "kinlet/net/http/url.h"

namespace Meterix {

TEmailAttachment::TEmailAttachment(std::string AFileName, std::string AContentType, std::istream& Stream)
    : FileName(std::move(AFileName)), ContentType(std::move(AContentType)) {
  // A stream that was read to its end can still have its fail bit set, and seekg would then do
  // nothing; clearing the state first makes the rewind work.
  Stream.clear();
  Stream.seekg(0);
  Data.assign(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
}

TEmailAttachmentList::TEmailAttachmentList(const TEmailAttachmentList& Other) { *this = Other; }

TEmailAttachmentList& TEmailAttachmentList::operator=(const TEmailAttachmentList& Other) {
  if (this == &Other) return *this;
  // The copy is built aside, so if an allocation throws, this list keeps its old items.
  std::vector<std::unique_ptr<TEmailAttachment>> Copy;
  Copy.reserve(Other.FItems.size());
  for (const auto& A : Other.FItems) Copy.push_back(std::make_unique<TEmailAttachment>(*A));
  FItems = std::move(Copy);
  return *this;
}

TEmailAttachment& TEmailAttachmentList::Add(std::unique_ptr<TEmailAttachment> Attachment) {
  FItems.push_back(std::move(Attachment));
  // The reference stays valid while the list grows, since only the pointers move. Attachment must
  // not be null.
  return *FItems.back();
}

TEmailAttachment& TEmailAttachmentList::Add(std::string FileName, std::string ContentType, std::string Data) {
  return Add(std::make_unique<TEmailAttachment>(std::move(FileName), std::move(ContentType), std::move(Data)));
}

bool TEmailMessage::GetTextBody(const TEmailAttachment*& Attachment) const {
  Attachment = nullptr;
  if (Attachments.Count() != 1) return false;
  const TEmailAttachment& A = Attachments[0];
  if (A.Data.empty()) return false;
  const std::string Type = Kinlet::LowerAscii(A.ContentType);
  if (Type != "text/plain" && Type != "text/html") return false;
  Attachment = &A;
  return true;
}

}  // namespace Meterix
