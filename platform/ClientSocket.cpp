/*
 * Wraps one IPv4 socket descriptor for blocking client use. Open creates it, Connect bounds only
 * the connect with a poll and then restores the old flags, and Send, Receive, Available and
 * WaitReadable act on the connected descriptor. Close and the destructor release it; Resolve and
 * LocalHostName need no socket.
 */
#include "platform/ClientSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {

namespace {
std::string SystemMessage(int code) { return std::strerror(code); }
}  // namespace

ClientSocket::~ClientSocket() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::uint32_t> ClientSocket::Resolve(const std::string &host) {
  in_addr numeric{};
  if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1) return ntohl(numeric.s_addr);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  // Only the first IPv4 result is used; the list is freed after its address is read.
  const std::uint32_t address = ntohl(reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(found);
  return address;
}

bool ClientSocket::Open(Kind kind, std::string &error) {
  // An already open socket is kept, whatever kind is asked for.
  if (fd_ >= 0) return true;
  fd_ = ::socket(AF_INET, (kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error = SystemMessage(errno);
    return false;
  }
  return true;
}

bool ClientSocket::Connect(std::uint32_t address, std::uint16_t port, int timeoutMs, std::string &error) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(address);
  // Non-blocking for the connect only, so that an address that never answers cannot hold the sender.
  const int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  int result = ::connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to);
  // Connect on a non-blocking socket usually returns EINPROGRESS; POLLOUT then signals completion,
  // and SO_ERROR tells success from failure.
  if (result != 0 && errno == EINPROGRESS) {
    pollfd p{fd_, POLLOUT, 0};
    int ready;
    do ready = ::poll(&p, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready == 0) {
      ::fcntl(fd_, F_SETFL, flags);
      error = SystemMessage(ETIMEDOUT);
      return false;
    }
    int code = 0;
    socklen_t length = sizeof code;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &code, &length);
    result = code == 0 ? 0 : -1;
    // Placed in errno so that the immediate and the polled outcome share the path below.
    errno = code;
  }
  // Saved before fcntl, which may overwrite errno.
  const int saved = errno;
  ::fcntl(fd_, F_SETFL, flags);
  if (result != 0) {
    error = SystemMessage(saved);
    return false;
  }
  return true;
}

long ClientSocket::Send(const void *data, std::size_t length, std::string &error) {
  ssize_t sent;
  // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE.
  do sent = ::send(fd_, data, length, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    error = SystemMessage(errno);
    return -1;
  }
  return static_cast<long>(sent);
}

long ClientSocket::Receive(void *buffer, std::size_t size, std::string &error) {
  ssize_t got;
  do got = ::recv(fd_, buffer, size, 0);
  while (got < 0 && errno == EINTR);
  if (got < 0) {
    error = SystemMessage(errno);
    return -1;
  }
  return static_cast<long>(got);
}

int ClientSocket::Available() const {
  int count = 0;
  // A closed socket and a failed FIONREAD both read as nothing available.
  if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &count) != 0) return 0;
  return count;
}

bool ClientSocket::WaitReadable(int timeoutMs) const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int ready;
  do ready = ::poll(&p, 1, timeoutMs);
  while (ready < 0 && errno == EINTR);
  return ready > 0;
}

bool ClientSocket::Close(std::string &error) {
  if (fd_ < 0) return true;
  const int result = ::close(fd_);
  // Cleared even when close fails, so the destructor never closes the number again.
  fd_ = -1;
  if (result != 0) {
    error = SystemMessage(errno);
    return false;
  }
  return true;
}

std::string LocalHostName() {
  char host[HOST_NAME_MAX + 1] = {};
  // The buffer is zeroed and one byte is kept back, so a cut name stays terminated; an empty name
  // becomes localhost.
  if (::gethostname(host, sizeof host - 1) != 0 || !*host) return "localhost";
  return host;
}

}  // namespace platform
