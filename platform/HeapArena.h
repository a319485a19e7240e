#pragma once
// The heap the processing thread allocates from: an arena of the C library's allocator of its own, so
// that a thread that faulted while holding the shared arena's lock (a fault inside malloc or free) does
// not stop the report.
namespace platform {

// Called before the processing thread is made (its first allocation picks its arena): when the process
// limits the allocator to one arena (MALLOC_ARENA_MAX=1), allows a second one for that thread.
void AllowOwnHeapArena();

}  // namespace platform
