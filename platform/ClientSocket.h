#pragma once
// A blocking IPv4 client socket (stream or datagram), the reporter's own way to reach a mail server or a
// name server without any library. Every call reports failure with the system's message; none raises.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class ClientSocket {
 public:
  enum class Kind { Stream, Datagram };

  ClientSocket() = default;
  ClientSocket(const ClientSocket &) = delete;
  ClientSocket &operator=(const ClientSocket &) = delete;
  ~ClientSocket();

  // The first IPv4 address of a host name or dotted address (host byte order); none when it cannot be
  // resolved. Host names go through the system's resolver (hosts file first).
  static std::optional<std::uint32_t> Resolve(const std::string &host);

  bool Open(Kind kind, std::string &error);
  // Connects within timeoutMs (the socket stays blocking afterwards).
  bool Connect(std::uint32_t address, std::uint16_t port, int timeoutMs, std::string &error);
  // Bytes sent (maybe fewer than asked), 0 when the socket would block, -1 on an error.
  long Send(const void *data, std::size_t length, std::string &error);
  // Bytes received, 0 at the peer's end, -1 on an error.
  long Receive(void *buffer, std::size_t size, std::string &error);
  // Bytes waiting to be read without blocking.
  int Available() const;
  // True when something can be read (or the peer closed) within timeoutMs.
  bool WaitReadable(int timeoutMs) const;
  bool Close(std::string &error);
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Local host name for greetings (not cut, unlike ComputerName()).
std::string LocalHostName();

}  // namespace platform
