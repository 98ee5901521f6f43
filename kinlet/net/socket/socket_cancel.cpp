#include "kinlet/net/socket/socket_cancel.h"

#include <sys/socket.h>

namespace Kinlet {

void TKinletCancelGroup::Cancel() {
  std::lock_guard<std::mutex> Lock(FMutex);
  FCancelled = true;
  for (int H : FHandles) shutdown(H, SHUT_RDWR);
}

void TKinletCancelGroup::Reset() {
  std::lock_guard<std::mutex> Lock(FMutex);
  FCancelled = false;
}

void TKinletCancelGroup::Add(int Handle) {
  std::lock_guard<std::mutex> Lock(FMutex);
  FHandles.insert(Handle);
  if (FCancelled) shutdown(Handle, SHUT_RDWR);
}

void TKinletCancelGroup::Remove(int Handle) {
  std::lock_guard<std::mutex> Lock(FMutex);
  FHandles.erase(Handle);
}

}  // namespace Kinlet
