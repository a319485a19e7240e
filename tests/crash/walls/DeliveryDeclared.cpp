// A unit on the delivery stage's side of the walls: its own headers and those of what it links (codecs,
// platform) are reachable.
#include "crash/codecs/EHash.h"
#include "crash/delivery/Attachments.h"
#include "platform/Signals.h"

std::uint32_t WallProbeDeclared() { return Crc32("probe"); }
