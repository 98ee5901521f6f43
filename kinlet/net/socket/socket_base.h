// What TCP and UDP sockets share: one handle opened lazily in one address
// family, the options applied each time it opens, a single poll item reused
// by every wait, and the peer of the last exchange.  Everything blocks; time
// limits are socket options or polls, never timers.  A socket belongs to one
// thread at a time (the last error it raises from is per thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kinlet/net/socket/endpoint.h"
#include "kinlet/net/socket/socket_cancel.h"
#include "kinlet/net/socket/socket_platform.h"

namespace Kinlet {

class TKinletSocketBase {
 public:
  enum : uint8_t { FamilyIPv4 = 0, FamilyIPv6 = 1 };
  enum : uint8_t { KindTcp = 0, KindUdp = 1 };

  virtual ~TKinletSocketBase();
  TKinletSocketBase(const TKinletSocketBase&) = delete;
  TKinletSocketBase& operator=(const TKinletSocketBase&) = delete;

  virtual void Close();

  int Handle() const { return FHandle; }
  bool IsOpen() const { return FHandle >= 0; }
  uint8_t Family() const { return FFamily; }
  uint8_t Kind() const { return FKind; }
  const TEndpoint& Peer() const { return FPeer; }

  int32_t Timeout() const { return FTimeout; }
  // Negative becomes 0 (none); an open socket gets both time-outs at once.
  void SetTimeout(int32_t Milliseconds);
  bool Broadcast() const { return FBroadcast; }
  void SetBroadcast(bool On);

  // Applied when the socket opens: SO_REUSEADDR, and IPV6_V6ONLY for IPv6
  // (0 leaves the system default, 1 on, 2 off).
  bool ReuseAddress = false;
  uint8_t IPv6Only = 0;
  // Joined before the socket opens: its handle can then be shut down from
  // another thread while it is open.
  std::shared_ptr<TKinletCancelGroup> CancelGroup;
  // Milliseconds a name lookup may take; 0 = none.  A host name is looked
  // up on a helper thread, since the system's lookup can be neither
  // cancelled nor given a time-out: the cancel group and the time-out end
  // the wait for it (EKinletResolveError), and a lookup left behind ends on
  // its own, its answer dropped.  Numeric addresses are read at once.
  int32_t ResolveTimeout = 0;

  // An empty host binds the wildcard, dual-stack when IPv6 can be opened.
  void Bind(const std::string& Host, uint16_t Port);
  bool WaitReadable(int32_t Milliseconds);
  bool WaitWritable(int32_t Milliseconds);
  TEndpointArray Resolve(const std::string& Host, uint16_t Port);

 protected:
  explicit TKinletSocketBase(uint8_t AKind);

  void EnsureOpen(uint8_t AFamily);
  void RequireOpen() const;
  bool Wait(uint8_t Event, int32_t Milliseconds);
  void CloseHandle();

  int FHandle = -1;
  uint8_t FFamily = FamilyIPv4;
  int32_t FTimeout = 0;
  bool FBroadcast = false;
  TPollItemArray FPollItems;
  uint8_t FKind;
  TEndpoint FPeer;

 private:
  void ApplyOptions();
};

// "host:port" as the socket messages write it.
std::string EndpointText(const std::string& Host, uint16_t Port);

}  // namespace Kinlet
