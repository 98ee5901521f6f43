// The allocator's hold on freed memory.  By default glibc gives the top of
// its heap back to the kernel as soon as 128 KiB of it lie free, and
// adjusts that bound as it goes; a window that builds and drops a few
// megabytes of rows every second then gets fresh pages from the kernel each
// time, and on this kind of machine the page faults cost more than the
// rows.  Called once at start, before any thread: blocks up to 4 MiB come
// from the heap and up to 8 MiB of free heap stay with the process.
#pragma once

namespace Meterix::Platform {

// True when the allocator took both bounds (a sanitizer's allocator
// takes none).
bool KeepFreedHeapForReuse();

}  // namespace Meterix::Platform
