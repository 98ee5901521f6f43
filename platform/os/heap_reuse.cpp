#include "platform/os/heap_reuse.h"

#include <malloc.h>

namespace Meterix::Platform {

namespace {

// Beyond these the memory is a picture or a file, not a second's rows: it
// is mapped and given back on its own.
constexpr int HeapBlockLimit = 4 << 20;
constexpr int FreeHeapKept = 8 << 20;

}  // namespace

bool KeepFreedHeapForReuse() {
  const bool Blocks = mallopt(M_MMAP_THRESHOLD, HeapBlockLimit) == 1;
  const bool Kept = mallopt(M_TRIM_THRESHOLD, FreeHeapKept) == 1;
  return Blocks && Kept;
}

}  // namespace Meterix::Platform
