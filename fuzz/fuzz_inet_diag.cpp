// Fuzz target: the decoder of sock_diag answers and the reader of
// descriptor links that ties sockets to processes.  The first byte picks
// which; the rest is the input.  A decoded IPv4 row must leave the twelve
// bytes after its address zero, since the table hashes whole records.
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>

#include "platform/net/socket_owners.h"
#include "platform/net/socket_table.h"

using namespace Meterix::Platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const TByteSpan Bytes(Data + 1, Size - 1);
  if (Data[0] & 1) {
    uint64_t Inode = 0;
    if (ParseSocketLink(reinterpret_cast<const char*>(Bytes.data()), Bytes.size(), Inode) && Bytes.size() < 10)
      std::abort();
    return 0;
  }
  if (auto Row = DecodeInetDiagMessage(Bytes)) {
    if (Row->Family != AF_INET && Row->Family != AF_INET6) std::abort();
    if (Row->Family == AF_INET)
      for (size_t I = 4; I < 16; ++I)
        if (Row->Local[I] != 0 || Row->Remote[I] != 0) std::abort();
  }
  return 0;
}
