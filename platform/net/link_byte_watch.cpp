#include "platform/net/link_byte_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>

namespace Meterix::Platform {

namespace {

// A decimal counter file read again from its start; false when it cannot be
// read (the link is gone) or holds no number.
bool ReadCounter(int Fd, uint64_t& Value) {
  char Text[32];
  const ssize_t N = ::pread(Fd, Text, sizeof Text, 0);
  if (N <= 0) return false;
  return std::from_chars(Text, Text + N, Value).ec == std::errc();
}

int OpenStatistic(const std::string& Link, const char* File) {
  return ::open(("/sys/class/net/" + Link + "/" + File).c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

TLinkByteWatch::TLinkByteWatch(std::vector<TLink> Links) {
  for (const TLink& L : Links) {
    // A link name never holds a slash, and the kernel's own names are
    // never dots; anything else is not a link this can watch.
    if (L.Name.empty() || L.Name.find('/') != std::string::npos || L.Name == "." || L.Name == "..") {
      FWatchable = false;
      continue;
    }
    TOpen O;
    O.RxBytes = L.RxBytes;
    O.TxBytes = L.TxBytes;
    O.Rx = OpenStatistic(L.Name, "statistics/rx_bytes");
    O.Tx = OpenStatistic(L.Name, "statistics/tx_bytes");
    const int IndexFd = OpenStatistic(L.Name, "ifindex");
    uint64_t Index = 0;
    if (O.Rx < 0 || O.Tx < 0 || IndexFd < 0 || !ReadCounter(IndexFd, Index) || Index != L.Index) FWatchable = false;
    if (IndexFd >= 0) ::close(IndexFd);
    FLinks.push_back(O);
  }
}

TLinkByteWatch::~TLinkByteWatch() {
  for (const TOpen& O : FLinks) {
    if (O.Rx >= 0) ::close(O.Rx);
    if (O.Tx >= 0) ::close(O.Tx);
  }
}

bool TLinkByteWatch::Same() const {
  if (!FWatchable) return false;
  for (const TOpen& O : FLinks) {
    uint64_t Rx = 0, Tx = 0;
    if (!ReadCounter(O.Rx, Rx) || !ReadCounter(O.Tx, Tx) || Rx != O.RxBytes || Tx != O.TxBytes) return false;
  }
  return true;
}

}  // namespace Meterix::Platform
