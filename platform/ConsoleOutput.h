#pragma once
// Standard output and error for the reporter's own texts: written with write(2) on the descriptor,
// never through stdio, whose stream lock the thread that faulted may hold (a fault inside printf).
#include <string>

namespace platform {

// Flushes what the program buffered in stdout/stderr, each only when its lock is free at once.
void FlushStandardStreamsIfFree();

// Writes all of text to descriptor fd (1 or 2) after the buffered output of its stream when that can
// be flushed without waiting; false when the write failed.
bool WriteToConsole(int fd, const std::string &text);

}  // namespace platform
