// One mail message and the builder that turns it into the exact bytes sent
// after DATA.  The whole text is built before anything is sent, so a value
// that fails a check never leaves half a message on the wire.  Bcc
// recipients are part of the envelope only; they never appear in the text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kinlet/net/smtp/mail_address.h"

namespace Kinlet {

class TKinletMailAttachment {
 public:
  std::string FileName;
  std::string ContentType;  // empty: application/octet-stream
  std::string Disposition;  // empty: attachment
  std::string ContentId;
  std::string Data;

  void SetData(const void* Bytes, size_t Count) { Data.assign(static_cast<const char*>(Bytes), Count); }
};

class TKinletMailAttachmentList {
 public:
  TKinletMailAttachment& Add();
  TKinletMailAttachment& Items(size_t Index) { return *FItems.at(Index); }
  const TKinletMailAttachment& Items(size_t Index) const { return *FItems.at(Index); }
  size_t Count() const { return FItems.size(); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TKinletMailAttachment>> FItems;
};

class TKinletMailMessage {
 public:
  TKinletMailAddressItem From;
  TKinletMailAddressItem Sender;
  TKinletMailAddressList To;
  TKinletMailAddressList Cc;
  TKinletMailAddressList Bcc;
  TKinletMailAddressList ReplyTo;
  TKinletMailAttachmentList Attachments;
  std::string Subject;
  std::string Body;  // UTF-8
  std::string ContentType = "text/plain";
  std::string Charset = "UTF-8";
  std::string MessageId;  // empty: generated
  std::string Boundary;   // empty: generated
  double Date = 0;        // days since 1899-12-30, UTC; 0 = now
  // Extra header lines, each "Name: value".
  std::vector<std::string> Headers;

  std::string Build() const;
  // The reverse path: Sender's address, else From's.
  std::string EnvelopeFrom() const;
  // Appends To, Cc and Bcc addresses, in that order.
  void EnvelopeRecipients(std::vector<std::string>& Recipients) const;
};

}  // namespace Kinlet
