/*
 * Bounded send and receive on a connected descriptor: each call is non-blocking and waits only in
 * poll, against one deadline taken at entry.
 */
#include "platform/ConnectedSocket.h"

#include "platform/Signals.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool SendAll(int fd, const std::string &data, int timeoutMs) {
  if (fd < 0) return false;
  const long long end = MonotonicMs() + timeoutMs;
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_DONTWAIT keeps a full send buffer from blocking; the wait happens in poll below, bounded
    // by what is left of the deadline.
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const long long left = end - MonotonicMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) return false;
    // A peer that is gone shows as POLLERR or POLLHUP and ends the write at once.
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
  }
  return true;
}

SocketWait ReceiveSome(int fd, std::string &buffer, int timeoutMs) {
  if (fd < 0) return SocketWait::Closed;
  const long long end = MonotonicMs() + timeoutMs;
  for (;;) {
    const long long left = end - MonotonicMs();
    pollfd p{fd, POLLIN, 0};
    // Past the deadline the wait is 0, a last check without blocking; with timeoutMs 0 that is the
    // only check.
    const int r = ::poll(&p, 1, static_cast<int>(left > 0 ? left : 0));
    if (r < 0) {
      if (errno == EINTR) continue;
      return SocketWait::Closed;
    }
    if (r == 0) return SocketWait::Timeout;
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      buffer.append(chunk, static_cast<std::size_t>(n));
      return SocketWait::Data;
    }
    if (n == 0) return SocketWait::Closed;
    // Readable but nothing to read yet: poll again until the deadline.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return SocketWait::Closed;
  }
}

void CloseDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}
}  // namespace platform
