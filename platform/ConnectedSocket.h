#pragma once
// Bounded reads and writes on a stream socket: a peer that stops reading or writing, or is gone, never
// holds the caller longer than its timeout, and never raises SIGPIPE.
#include <cstddef>
#include <string>

namespace platform {

enum class SocketWait { Data, Timeout, Closed };

// Writes all of `data` within timeoutMs; false when the peer is gone or the time ran out.
bool SendAll(int fd, const std::string &data, int timeoutMs);
// Appends what arrives within timeoutMs (at least one byte) to `buffer`. Closed: the peer hung up or
// the socket failed.
SocketWait ReceiveSome(int fd, std::string &buffer, int timeoutMs);
void CloseDescriptor(int fd);

}  // namespace platform
