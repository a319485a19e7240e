#pragma once
// The servers the sending tests talk to, started from servers.py (Debian's Python with its aiosmtpd
// and pyftpdlib) or dnsmasq on free loopback ports, stopped by their process when the object goes.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/PipedProcess.h"

namespace sendtest {

inline std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string FreshFolder(const std::string &name) {
  const auto folder = std::filesystem::temp_directory_path() / ("sending-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

class Server {
 public:
  // A servers.py server; its port is what it prints.
  static std::unique_ptr<Server> Python(const std::vector<std::string> &args) {
    auto server = std::make_unique<Server>();
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(TEST_SOURCE_DIR) + "/servers.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error, line;
    if (!server->process.Start(argv, true, error) || !server->process.ReadLine(line, 20000) ||
        line.rfind("PORT ", 0) != 0)
      return nullptr;
    server->port = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
    return server;
  }

  // dnsmasq answering from its command line only (no upstream, no hosts file): anything under .test
  // that it does not know is NXDOMAIN.
  static std::unique_ptr<Server> Dns(const std::vector<std::string> &records) {
    auto server = std::make_unique<Server>();
    server->port = FreeUdpPort();
    std::vector<std::string> argv = {"dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv",
                                     "--no-hosts", "--bind-interfaces", "--listen-address=127.0.0.1",
                                     "--port=" + std::to_string(server->port), "--local=/test/", "--user=root",
                                     "--pid-file="};
    argv.insert(argv.end(), records.begin(), records.end());
    std::string error;
    if (!server->process.Start(argv, false, error)) return nullptr;
    // Up once it answers: the port taken by it.
    for (int i = 0; i < 200 && !UdpPortTaken(server->port); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server;
  }

  platform::PipedProcess process;
  std::uint16_t port = 0;

 private:
  static std::uint16_t FreeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
  }
  static bool UdpPortTaken(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0;
    ::close(fd);
    return taken;
  }
};

// A TCP port on loopback that nobody listens on.
inline std::uint16_t ClosedTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The mails a servers.py SMTP server stored, waiting up to timeoutMs for `count` of them.
inline bool WaitForMails(const std::string &folder, int count, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(folder + "/" + std::to_string(count - 1) + ".eml")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace sendtest
