// A netlink socket to the kernel that sends one request at a time and
// hands back the answer's messages.
//
// The socket belongs to the network namespace of the thread that opens it,
// which is what makes the adapter list work inside namespaces.  Answers are
// taken only from the kernel (port 0) and only with the request's sequence
// number; datagrams are sized with a peek first, so a large answer is never
// cut short.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/net/netlink_reader.h"

namespace Meterix::Platform {

class ENetlinkError : public std::runtime_error {
 public:
  ENetlinkError(const std::string& What, int Error);
  int Error() const { return FError; }

 private:
  int FError;
};

// Builds one request: the netlink header, a fixed family header and
// attributes, each padded to four bytes.
class TNetlinkRequest {
 public:
  TNetlinkRequest(uint16_t Type, uint16_t Flags);
  template <class T>
  void AddHeader(const T& Header) {
    AddBytes(&Header, sizeof Header);
  }
  void AddAttr(uint16_t Type, const void* Data, size_t Size);
  void AddAttrString(uint16_t Type, const std::string& Text);
  // The finished bytes with the sequence number filled in.
  std::vector<uint8_t> Bytes(uint32_t Seq) const;

 private:
  void AddBytes(const void* Data, size_t Size);
  std::vector<uint8_t> FBytes;
};

class TNetlinkSocket {
 public:
  explicit TNetlinkSocket(int Protocol);
  ~TNetlinkSocket();
  TNetlinkSocket(const TNetlinkSocket&) = delete;
  TNetlinkSocket& operator=(const TNetlinkSocket&) = delete;

  // Sends the request and passes every answer message other than the
  // closing DONE or acknowledgement to OnMessage.  An error answer raises
  // ENetlinkError.  Returns false when the kernel flagged the dump as
  // interrupted by a change, so the caller can read it again.
  bool Exchange(const TNetlinkRequest& Request,
                const std::function<void(const TNetlinkMessage&)>& OnMessage);

 private:
  int FFd = -1;
  uint32_t FPortId = 0;
  uint32_t FSeq = 0;
  std::vector<uint8_t> FBuffer;
};

}  // namespace Meterix::Platform
