/*
 * Builds the JSON request for a message and posts it to the configured mail service. Send checks
 * the settings first, then has BuildJson make the whole body in memory, posts it and judges the
 * answer by its status code. Problems found on the way are thrown and caught within Send, so the
 * caller sees only false and a text.
 */
#include "transfer/http_email_sender.h"

#include <exception>

#include "core/formats/json_document.h"
#include "kinlet/net/socket/base64.h"
#include "kinlet/net/http/https_client.h"
#include "kinlet/net/http/url.h"

namespace Meterix {

using namespace Kinlet;

namespace {

// Removes blanks and tabs only, so a line break at either end stays. Text made of nothing else
// gives an empty string.
std::string Trimmed(const std::string& Text) {
  const size_t First = Text.find_first_not_of(" \t");
  if (First == std::string::npos) return {};
  return Text.substr(First, Text.find_last_not_of(" \t") - First + 1);
}

}  // namespace

std::string THttpEmailSender::BuildJson(const std::string& SenderAddress, const TEmailMessage& Message) {
  TJsonDocument Doc;
  TJsonNode* Root = Doc.NewRoot(TJsonKind::jkObject);
  TJsonNode* From = Root->AddObject("from");
  From->AddString("email", SenderAddress);
  From->AddString("name", Message.SenderName);
  TJsonNode* Personal = Root->AddArray("personalizations")->AppendObject();
  TJsonNode* To = Personal->AddArray("to");
  // The service's recipients are split at "," only, as it always was.
  for (size_t Start = 0; Start <= Message.Recipients.size();) {
    // With "ann, bob" the comma at 3 gives "ann" and Start 4; no further comma sets End to 8 and
    // gives "bob", and Start 9 ends the loop. Empty pieces, as after a trailing comma, are left
    // out.
    size_t End = Message.Recipients.find(',', Start);
    if (End == std::string::npos) End = Message.Recipients.size();
    const std::string One = Trimmed(Message.Recipients.substr(Start, End - Start));
    if (!One.empty()) To->AppendObject()->AddString("email", One);
    Start = End + 1;
  }
  Personal->AddString("subject", Message.Subject);
  TJsonNode* Content = Root->AddArray("content")->AppendObject();
  const TEmailAttachment* Text = nullptr;
  const bool TextBody = Message.GetTextBody(Text);
  // When an attachment serves as the body, its own type and data are sent here and Message.Body is
  // not used; it is then not listed as an attachment as well.
  Content->AddString("type", TextBody ? Text->ContentType : "text/plain");
  Content->AddString("value", TextBody ? Text->Data : Message.Body);
  if (!TextBody && !Message.Attachments.Empty()) {
    TJsonNode* List = Root->AddArray("attachments");
    for (int32_t I = 0; I < Message.Attachments.Count(); ++I) {
      const TEmailAttachment& A = Message.Attachments[I];
      // A single empty text attachment also gets here, because GetTextBody rejects it: Body is
      // sent and the attachment is left out.
      if (A.Data.empty()) continue;
      TJsonNode* Item = List->AppendObject();
      Item->AddString("content", Base64Encode(A.Data));
      Item->AddString("filename", A.FileName);
      Item->AddString("type", A.ContentType);
      Item->AddString("disposition", "attachment");
    }
  }
  return Doc.SaveToString(false);
}

bool THttpEmailSender::Send(const TEmailSettings& Settings, const TEmailMessage& Message, std::string& Error) {
  Error.clear();
  try {
    const std::string Url = Trimmed(Settings.ServiceUrl);
    const std::string Sender = Trimmed(Settings.ServiceSender);
    if (Url.empty() || Sender.empty()) throw ESendError("The mail service is not configured");
    TKinletUrl Parsed;
    // This check comes before the client is created, so a message is not posted to a plain http
    // address.
    if (!ParseUrl(Url, Parsed) || Parsed.Scheme != "https")
      throw ESendError("The mail service URL must be an https URL");
    TKinletHttpsClient Client;
    Client.ContentType = "application/json";
    Client.Body = BuildJson(Sender, Message);  // the request body; the answer replaces it
    if (!Client.Execute("POST", Url))
      throw ESendError(Client.LastError.empty() ? "HTTP request failed" : Client.LastError);
    const int32_t Status = Client.StatusCode();
    // Only 200, 201 and 202 count as accepted; 204 is a failure like 400. The error text joins the
    // status, the reason and the service's answer, which by now has replaced the request in Body.
    if (Status < 200 || Status > 202)
      throw ESendError(std::to_string(Status) + " " + Client.ReasonPhrase() + ": " + Client.Body);
    return true;
  } catch (const std::exception& E) {
    Error = E.what();
  } catch (...) {
    Error = "HTTP request failed";
  }
  return false;
}

}  // namespace Meterix
