// An e-mail as the program hands it to the front end: text, subject,
// recipients as the user typed them ("," or ";" between addresses) and
// attachments the message owns.  The senders turn it into their own wire
// form (MIME over SMTP, JSON for the mail service).
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace Meterix {

class TEmailAttachment {
 public:
  TEmailAttachment() = default;
  TEmailAttachment(std::string AFileName, std::string AContentType, std::string AData)
      : Data(std::move(AData)), FileName(std::move(AFileName)), ContentType(std::move(AContentType)) {}
  // Copies the whole stream, from its start.
  TEmailAttachment(std::string AFileName, std::string AContentType, std::istream& Stream);

  std::string Data;
  std::string FileName;
  std::string ContentType;
};

// Owns its attachments; a copy copies them.
class TEmailAttachmentList {
 public:
  TEmailAttachmentList() = default;
  TEmailAttachmentList(const TEmailAttachmentList& Other);
  TEmailAttachmentList& operator=(const TEmailAttachmentList& Other);
  TEmailAttachmentList(TEmailAttachmentList&&) = default;
  TEmailAttachmentList& operator=(TEmailAttachmentList&&) = default;

  TEmailAttachment& Add(std::unique_ptr<TEmailAttachment> Attachment);
  TEmailAttachment& Add(std::string FileName, std::string ContentType, std::string Data);
  int32_t Count() const { return int32_t(FItems.size()); }
  TEmailAttachment& operator[](int32_t Index) const { return *FItems[size_t(Index)]; }
  bool Empty() const { return FItems.empty(); }

 private:
  std::vector<std::unique_ptr<TEmailAttachment>> FItems;
};

class TEmailMessage {
 public:
  std::string Body;  // plain text
  std::string Subject;
  std::string SenderName;  // filled by the front end when empty
  std::string Recipients;
  TEmailAttachmentList Attachments;

  // The one attachment that is sent as the body instead of Body: true when
  // there is exactly one, it is not empty and its type is text/plain or
  // text/html (either case).
  bool GetTextBody(const TEmailAttachment*& Attachment) const;
};

}  // namespace Meterix
