#pragma once
// Whether a debugger is attached: the tracer named in /proc/self/status.
#include <sys/types.h>

namespace platform {

// Process id of the process tracing this one, or 0.
pid_t TracerProcessId();

}  // namespace platform
