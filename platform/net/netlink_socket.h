// A netlink socket to the kernel that sends one request at a time and
// hands back the answer's messages.
//
// The socket belongs to the network namespace of the thread that opens it,
// which is what makes the adapter list work inside namespaces.  Answers are
// taken only from the kernel (port 0) and only with the request's sequence
// number.  A socket may live as long as its owner and be asked every
// second, so an exchange allocates nothing once its buffers have grown to
// the answers' size.  A single answer is sized with a peek first, so it is
// never cut short; the datagrams of a dump, which the kernel fills up to
// the size of our largest read, are read at once into a buffer larger than
// that, and should one still not fit, the dump is read to its end and
// reported as incomplete, to be asked again with the grown buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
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
  // The bytes as built; length and sequence number are not yet set.
  const std::vector<uint8_t>& Draft() const { return FBytes; }

 private:
  void AddBytes(const void* Data, size_t Size);
  std::vector<uint8_t> FBytes;
};

// A borrowed callable for each message of an answer: unlike std::function
// it never allocates.  It must not outlive the callable it was made from.
class TMessageSink {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TMessageSink>>>
  TMessageSink(F&& Fn)  // NOLINT: made implicitly from a lambda at the call
      : FObject(const_cast<void*>(static_cast<const void*>(std::addressof(Fn)))),
        FCall([](void* Object, const TNetlinkMessage& M) { (*static_cast<std::remove_reference_t<F>*>(Object))(M); }) {}
  void operator()(const TNetlinkMessage& M) const { FCall(FObject, M); }

 private:
  void* FObject;
  void (*FCall)(void*, const TNetlinkMessage&);
};

// A socket may also listen to announcements of changes (multicast
// groups).  They are queued among the answers and handed out while an
// answer is read.  When its queue is full the kernel drops announcements
// (never answers) and says so once; the socket remembers that, and its
// owner must then assume that anything may have changed.  A cut
// announcement counts as lost too.
class TNetlinkSocket {
 public:
  // Groups: the bit mask of the announcement groups (numbers below 32) to
  // listen to, 0 for none.  ReceiveBufferSize: the socket's queue in
  // bytes, 0 for the system's.
  explicit TNetlinkSocket(int Protocol, uint32_t Groups = 0, int ReceiveBufferSize = 0);
  ~TNetlinkSocket();
  TNetlinkSocket(const TNetlinkSocket&) = delete;
  TNetlinkSocket& operator=(const TNetlinkSocket&) = delete;

  // Sends the request and passes every answer message other than the
  // closing DONE or acknowledgement to OnMessage.  An error answer raises
  // ENetlinkError.  Returns false when the kernel flagged the dump as
  // interrupted by a change, or a datagram of it did not fit, so the
  // caller can read it again.
  bool Exchange(const TNetlinkRequest& Request, TMessageSink OnMessage);
  // The same, handing the announcements that arrive meanwhile to
  // OnAnnouncement.
  bool Exchange(const TNetlinkRequest& Request, TMessageSink OnMessage, TMessageSink OnAnnouncement);
  // Whether announcements were lost since the last call.
  bool TakeAnnouncementsLost();

 private:
  // One datagram from the kernel into FBuffer; its length.
  size_t Receive(bool Peek, bool& Truncated, bool& Announcement);

  int FFd = -1;
  uint32_t FGroups = 0;
  bool FAnnouncementsLost = false;
  uint32_t FPortId = 0;
  uint32_t FSeq = 0;
  std::vector<uint8_t> FRequest;
  std::vector<uint8_t> FBuffer;
};

}  // namespace Meterix::Platform
