/*
 * Passes whole records between processes over Unix-domain datagram sockets named by filesystem
 * paths. A sender opens a fresh unbound socket for each record, sends without waiting and closes
 * it. A LocalDatagramReceiver binds its path when constructed and removes the path when destroyed,
 * and Receive polls before it reads one datagram. RuntimeFolder gives a directory to put such
 * paths in.
 */
#include "platform/LocalDatagram.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
// Fills a Unix-domain address. The path must be nonempty and must leave room for the terminating
// zero that the memset provides, so on Linux, where sun_path has 108 bytes, a 108-character path
// is refused.
bool Address(const std::string &path, sockaddr_un &address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}
}  // namespace

std::string RuntimeFolder() {
  for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char *value = std::getenv(name);
    if (value && *value) {
      // Unset or empty variables fall through to the next one. Trailing slashes are dropped but a
      // lone "/" stays, so "/run/user/1000//" becomes "/run/user/1000".
      std::string folder = value;
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      return folder;
    }
  }
  return "/tmp";
}

bool SendLocalDatagram(const std::string &path, const void *data, std::size_t size) {
  sockaddr_un address;
  if (!Address(path, address)) return false;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // MSG_DONTWAIT makes a full receive queue fail at once instead of blocking, and MSG_NOSIGNAL
  // keeps a vanished reader from raising SIGPIPE. A short send counts as a failure.
  const ssize_t sent = sendto(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&address),
                              sizeof address);
  close(fd);
  return sent == static_cast<ssize_t>(size);
}

LocalDatagramReceiver::LocalDatagramReceiver(std::string path) : path_(std::move(path)) {
  sockaddr_un address;
  if (!Address(path_, address)) return;
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // A socket file left behind by an earlier receiver would make bind fail, so it is removed first.
  // Any failure leaves fd_ at -1 and IsOpen false.
  unlink(path_.c_str());
  if (bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

LocalDatagramReceiver::~LocalDatagramReceiver() {
  if (fd_ < 0) return;
  close(fd_);
  unlink(path_.c_str());
}

std::optional<std::vector<unsigned char>> LocalDatagramReceiver::Receive(int timeoutMs) {
  if (fd_ < 0) return std::nullopt;
  pollfd waiting{fd_, POLLIN, 0};
  if (poll(&waiting, 1, timeoutMs) <= 0) return std::nullopt;
  // recv cuts a datagram longer than 65536 bytes to this size, and a zero-length datagram gives an
  // empty vector.
  std::vector<unsigned char> buffer(65536);
  const ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
  if (got < 0) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(got));
  return buffer;
}

}  // namespace platform
