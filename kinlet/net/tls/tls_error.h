// The TLS engine's own error: a text plus the alert description to report
// to the peer.  It stays inside the engine (Feed turns it into a failure),
// so it is deliberately not one of the communications library's errors.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Kinlet {

// Alert descriptions the client sends or reports.
namespace TlsAlert {
constexpr uint8_t CloseNotify = 0;
constexpr uint8_t UnexpectedMessage = 10;
constexpr uint8_t BadRecordMac = 20;
constexpr uint8_t RecordOverflow = 22;
constexpr uint8_t HandshakeFailure = 40;
constexpr uint8_t BadCertificate = 42;
constexpr uint8_t IllegalParameter = 47;
constexpr uint8_t DecodeError = 50;
constexpr uint8_t DecryptError = 51;
constexpr uint8_t ProtocolVersion = 70;
constexpr uint8_t InsufficientSecurity = 71;
constexpr uint8_t InternalError = 80;
constexpr uint8_t NoRenegotiation = 100;
constexpr uint8_t MissingExtension = 109;
constexpr uint8_t UnsupportedExtension = 110;
}  // namespace TlsAlert

class EKinletTlsError : public std::runtime_error {
 public:
  EKinletTlsError(const std::string& Message, uint8_t AlertCode) : std::runtime_error(Message), Alert(AlertCode) {}

  uint8_t Alert;
};

}  // namespace Kinlet
