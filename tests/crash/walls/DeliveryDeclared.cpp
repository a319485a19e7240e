// A unit on the delivery stage's side of the walls: its own headers and platform's are reachable.
#include "crash/delivery/EHash.h"
#include "platform/Signals.h"

std::uint32_t WallProbeDeclared() { return Crc32("probe"); }
