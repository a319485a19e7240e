#pragma once
// Holding one thread still for as long as the caller needs (a frozen main thread kept still while its
// freeze is reported), apart from the short holds of ThreadSuspend: that one is taken and given back
// many times during one report, while this one lasts through it. A real-time signal of its own makes
// the target save its context and wait in the handler until it is let go.
#include <ucontext.h>

#include <cstdint>

namespace platform {

// Holds the thread and copies its context; false when it did not answer within timeoutMs. One
// thread at a time.
bool HoldThreadWithContext(std::uint32_t threadId, ucontext_t &context, int timeoutMs = 500);
// Lets the held thread go on and waits (bounded) until it has left the handler.
void ReleaseHeldThread();

}  // namespace platform
