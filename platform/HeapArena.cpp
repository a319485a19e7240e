/*
 * When MALLOC_ARENA_MAX is exactly "1", raises glibc's arena limit to two through mallopt.
 */
#include "platform/HeapArena.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace platform {

void AllowOwnHeapArena() {
  const char *limit = std::getenv("MALLOC_ARENA_MAX");
  if (limit && std::strcmp(limit, "1") == 0) mallopt(M_ARENA_MAX, 2);
}

}  // namespace platform
