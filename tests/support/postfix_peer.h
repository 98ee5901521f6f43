// Postfix as a real mail server for the SMTP client's tests: an instance of
// its own (configuration, queue, log and Maildir in a scratch folder),
// listening on one loopback port, delivering every message for
// example.org into one Maildir.  Started with "postfix -c DIR start" and
// stopped with "postfix -c DIR stop"; it needs root, and tests skip
// without it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Meterix::Testing {

class TPostfixPeer {
 public:
  TPostfixPeer() = default;
  ~TPostfixPeer();
  TPostfixPeer(const TPostfixPeer&) = delete;
  TPostfixPeer& operator=(const TPostfixPeer&) = delete;

  // Empty when it runs; otherwise why it could not (a reason to skip when
  // it is the lack of root or of postfix, a failure otherwise).
  // TlsLeaf names a leaf of the test PKI: smtpd then requires STARTTLS
  // with that certificate before any transaction.
  std::string Start(const std::string& TlsLeaf = {});
  static std::string WhyUnavailable();
  uint16_t Port() const { return FPort; }
  // The delivered messages, waiting up to TimeoutMs for Count of them.
  std::vector<std::string> Delivered(size_t Count, int TimeoutMs = 20000) const;
  std::string Log() const;

 private:
  std::string FFolder;
  uint16_t FPort = 0;
  bool FRunning = false;
};

}  // namespace Meterix::Testing
