#pragma once
// Datagrams over local (Unix-domain) sockets named by a path: our stand-in for the mailslots a
// development environment listens on. A sender writes one whole record to a socket that exists and
// never waits for a reader.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// ${XDG_RUNTIME_DIR}, else the temporary folder, without a trailing slash.
std::string RuntimeFolder();

// Sends one datagram to the socket bound at path; false when there is none or it cannot take it now.
bool SendLocalDatagram(const std::string &path, const void *data, std::size_t size);

// A socket bound at a path that receives datagrams (removed again when destroyed).
class LocalDatagramReceiver {
 public:
  explicit LocalDatagramReceiver(std::string path);
  ~LocalDatagramReceiver();
  LocalDatagramReceiver(const LocalDatagramReceiver &) = delete;
  LocalDatagramReceiver &operator=(const LocalDatagramReceiver &) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // The next datagram, or none when nothing arrives within timeoutMs.
  std::optional<std::vector<unsigned char>> Receive(int timeoutMs);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace platform
