// The CGI program under a real web server (lighttpd with its CGI module) on loopback: a request that
// makes it fault gets the error page with the report, and the server goes on serving.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr const char *kServer = "/usr/sbin/lighttpd";

int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &size);
  ::close(s);
  return ntohs(a.sin_port);
}

int Connect(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return s;
  ::close(s);
  return -1;
}

struct Response {
  int status = 0;
  std::string headers, body;
};

// One HTTP/1.0 request; the server closes the connection after the answer.
Response Get(int port, const std::string &path) {
  Response r;
  const int s = Connect(port);
  if (s < 0) return r;
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (::write(s, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    ::close(s);
    return r;
  }
  std::string all;
  char buffer[8192];
  for (ssize_t n; (n = ::read(s, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
  ::close(s);
  const auto end = all.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  r.headers = all.substr(0, end);
  r.body = all.substr(end + 4);
  std::sscanf(r.headers.c_str(), "HTTP/%*s %d", &r.status);
  return r;
}

// lighttpd in the foreground on a free loopback port, serving a folder whose "fault.cgi" is the test
// program; stopped by its process id.
class WebServer {
 public:
  WebServer() {
    char name[] = "/tmp/cgi-server-XXXXXX";
    folder_ = ::mkdtemp(name);
    fs::create_directories(folder_ / "www");
    fs::create_symlink(CGIPROG_PATH, folder_ / "www" / "fault.cgi");
    port_ = FreeLoopbackPort();
    const std::string f = folder_.string();
    std::ofstream(folder_ / "lighttpd.conf")
        << "server.document-root = \"" << f << "/www\"\n"
        << "server.bind = \"127.0.0.1\"\n"
        << "server.port = " << port_ << "\n"
        << "server.modules = ( \"mod_cgi\", \"mod_setenv\" )\n"
        << "server.errorlog = \"" << f << "/error.log\"\n"
        << "cgi.assign = ( \".cgi\" => \"\" )\n"
        // The reporter's fault log and settings stay in the test's folder.
        << "setenv.add-environment = ( \"XDG_DATA_HOME\" => \"" << f << "/data\", \"XDG_CONFIG_HOME\" => \"" << f
        << "/config\" )\n";
    const std::string conf = (folder_ / "lighttpd.conf").string();
    const char *argv[] = {kServer, "-D", "-f", conf.c_str(), nullptr};
    if (::posix_spawn(&pid_, kServer, nullptr, nullptr, const_cast<char **>(argv), environ) != 0) pid_ = -1;
  }
  ~WebServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(folder_);
  }
  // Until the server accepts connections, or it has ended.
  bool WaitUntilListening() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
      if (const int s = Connect(port_); s >= 0) {
        ::close(s);
        return true;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool Running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  int Port() const { return port_; }
  std::string ErrorLog() const {
    std::ifstream in(folder_ / "error.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  fs::path folder_;
  int port_ = 0;
  pid_t pid_ = -1;
};

TEST(CgiUnderAWebServer, AFaultingRequestGetsTheErrorPageAndTheServerGoesOn) {
  WebServer server;
  ASSERT_TRUE(server.WaitUntilListening()) << "lighttpd is installed by scripts/install-deps\n" << server.ErrorLog();

  const Response page = Get(server.Port(), "/fault.cgi?fault");
  EXPECT_EQ(page.status, 200) << page.headers << "\n" << server.ErrorLog();
  EXPECT_NE(page.headers.find("Content-Type: text/html"), std::string::npos) << page.headers;
  // The full report: its message and its exception identifier, as the page's body.
  std::smatch m;
  EXPECT_TRUE(std::regex_search(page.body, m, std::regex(R"(2\.6 Message(&nbsp;| )*: Access violation at address [0-9A-F]{16} in module &#039;cgiprog&#039;\. Read of address 0000000000000000\.<br>)")))
      << page.body.substr(0, 2000);
  EXPECT_TRUE(std::regex_search(page.body, m, std::regex(R"(2\.7 ID(&nbsp;| )*: [0-9A-F]{4}<br>)")));
  EXPECT_TRUE(std::regex_search(page.body, m, std::regex(R"(<title>Error occurred</title>)")));
  EXPECT_TRUE(std::regex_search(page.body, m, std::regex(R"(<!-- ZeriruVuv ID: [0-9A-F]{8} -->$)")));

  const Response next = Get(server.Port(), "/fault.cgi?next");
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, "served next\n");
  EXPECT_TRUE(server.Running());
}

TEST(CgiUnderAWebServer, TheProgramWritesTheStatusLineItself) {
  // The server puts its own reason phrase in the answer; the program's own output carries the
  // status line of the error page.
  char name[] = "/tmp/cgi-direct-XXXXXX";
  const fs::path folder = ::mkdtemp(name);
  const std::string command = "cd '" + folder.string() + "' && REQUEST_METHOD=GET QUERY_STRING=fault XDG_DATA_HOME='" +
                              folder.string() + "' XDG_CONFIG_HOME='" + folder.string() + "' '" CGIPROG_PATH "' 2>/dev/null";
  std::string out;
  if (FILE *p = ::popen(command.c_str(), "r")) {
    char buffer[8192];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
  }
  fs::remove_all(folder);
  EXPECT_EQ(out.rfind("Status: 200 Error\r\nContent-Type: text/html\r\nContent-Length: ", 0), 0u) << out.substr(0, 300);
  const auto end = out.find("\r\nContent:\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  const std::size_t length = std::stoul(out.substr(out.find("Content-Length: ") + 16));
  EXPECT_EQ(out.size() - (end + 14), length);
}

}  // namespace
