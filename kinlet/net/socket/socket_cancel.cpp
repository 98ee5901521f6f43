/*
 * Keeps the cancelled flag, the handles and the wakers under one mutex, so a cancel reaches those
 * registered before it as well as those added later. Handles are only shut down here; closing them
 * stays with their owners.
 */
#include "kinlet/net/socket/socket_cancel.h"

#include <sys/socket.h>

namespace Kinlet {

void TKinletCancelGroup::Cancel() {
  std::lock_guard<std::mutex> Lock(FMutex);
  FCancelled = true;
  for (int H : FHandles) shutdown(H, SHUT_RDWR);
  for (auto& [Id, Wake] : FWakers) Wake();
}

void TKinletCancelGroup::Reset() {
  std::lock_guard<std::mutex> Lock(FMutex);
  // Handles already shut down are not revived.
  FCancelled = false;
}

void TKinletCancelGroup::Add(int Handle) {
  std::lock_guard<std::mutex> Lock(FMutex);
  FHandles.insert(Handle);
  if (FCancelled) shutdown(Handle, SHUT_RDWR);
}

uint64_t TKinletCancelGroup::AddWaker(std::function<void()> Wake) {
  std::lock_guard<std::mutex> Lock(FMutex);
  if (FCancelled) Wake();
  const uint64_t Id = FNextWaker++;
  FWakers.emplace(Id, std::move(Wake));
  return Id;
}

void TKinletCancelGroup::RemoveWaker(uint64_t Id) {
  std::lock_guard<std::mutex> Lock(FMutex);
  FWakers.erase(Id);
}

void TKinletCancelGroup::Remove(int Handle) {
  std::lock_guard<std::mutex> Lock(FMutex);
  FHandles.erase(Handle);
}

}  // namespace Kinlet
