// The web uploads against real servers on loopback: HTTP and HTTPS form posts (a certificate made
// for the test), FTP into a folder, and their failures as the warnings the sender logs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "crash/delivery/SendJob.h"
#include "crash/delivery/WebUpload.h"
#include "tests/crash/sending/LoopbackServers.h"
#include "tests/support/Command.h"

using namespace sendtest;

namespace {

struct Warnings {
  std::vector<std::pair<SendWarningKind, std::string>> list;
  SendWarningSink Sink() {
    return [this](SendWarningKind kind, const std::string &message) { list.emplace_back(kind, message); };
  }
};

// A real archive made by zip, so that the server's copy can be opened with unzip.
std::string MakeArchive(const std::string &folder) {
  std::ofstream(folder + "/balancos.elf") << "EAccessViolation\r\n" << std::string(5000, 'r');
  const auto made = testsupport::RunCommand("cd " + testsupport::Quote(folder) + " && zip -q BugReport.zip balancos.elf");
  EXPECT_EQ(made.exitCode, 0);
  return folder + "/BugReport.zip";
}

// A self-signed certificate for 127.0.0.1, made now.
bool MakeCertificate(const std::string &folder) {
  return testsupport::RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                 "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                                 folder + "/key.pem -out " + folder + "/cert.pem 2>/dev/null")
             .exitCode == 0;
}

struct WebCase {
  const char *name;
  int mode;            // 1 HTTP, 2 HTTPS, 3 FTP
  std::string server;  // servers.py mode for HTTP(S); "ftp" for FTP
  std::string folder;  // the upload folder (the address's path)
  bool trustCertificate;
  bool sent;
  SendWarningKind kind;
  std::string warning;  // the warning's beginning
};

class WebUploads : public ::testing::TestWithParam<WebCase> {};

TEST_P(WebUploads, ArriveOrWarn) {
  const WebCase &c = GetParam();
  const std::string folder = FreshFolder(std::string("web-") + c.name);
  const std::string archive = MakeArchive(folder);
  std::unique_ptr<Server> server;
  if (c.mode == 3) {
    server = Server::Python({"ftp", folder + "/site"});
  } else if (c.mode == 2) {
    ASSERT_TRUE(MakeCertificate(folder));
    server = Server::Python({"http", folder + "/site", c.server, folder + "/cert.pem", folder + "/key.pem"});
  } else {
    server = Server::Python({"http", folder + "/site", c.server});
  }
  ASSERT_TRUE(server);
  SendJob job;
  job.Channel = SendChannel::Web;
  job.Web.Mode = c.mode;
  job.Web.Url = std::string(c.mode == 3 ? "ftp" : c.mode == 2 ? "https" : "http") + "://127.0.0.1/" + c.folder;
  job.Web.Port = server->port;
  job.Web.User = "u";
  job.Web.Password = "p";
  job.Web.Files = {{archive, "BugReport__pc.zip"}};
  job.Web.Fields = {"Product=Balancos"};
  job.Web.TimeoutMs = 5000;
  if (c.trustCertificate) job.Web.CaFile = folder + "/cert.pem";
  Warnings warnings;
  NoProgressWindow window;
  EXPECT_EQ(RunSendJob(job, window, warnings.Sink()), c.sent);
  if (c.sent) {
    EXPECT_TRUE(warnings.list.empty()) << warnings.list[0].second;
    const std::string stored = folder + "/site/" + (c.mode == 3 ? c.folder + "/" : std::string()) + "BugReport__pc.zip";
    EXPECT_EQ(ReadAll(stored), ReadAll(archive));
    EXPECT_EQ(testsupport::RunCommand("unzip -t -q " + testsupport::Quote(stored)).exitCode, 0);
    if (c.mode != 3) {
      const std::string headers = ReadAll(folder + "/site/headers.txt");
      EXPECT_EQ(headers.rfind("/" + c.folder + "\n", 0), 0u) << headers;
      EXPECT_NE(headers.find("Authorization: Basic dTpw"), std::string::npos) << headers;  // "u:p"
      EXPECT_NE(headers.find("User-Agent: ZeriruVuv"), std::string::npos) << headers;
      EXPECT_EQ(ReadAll(folder + "/site/field.Product"), "Balancos");
    }
  } else {
    ASSERT_EQ(warnings.list.size(), 1u);
    EXPECT_EQ(warnings.list[0].first, c.kind);
    EXPECT_EQ(warnings.list[0].second.rfind(c.warning, 0), 0u) << warnings.list[0].second;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebUploads,
    ::testing::Values(
        WebCase{"Http", 1, "ok", "upload", false, true, SendWarningKind::WebHttp, ""},
        WebCase{"Https", 2, "ok", "upload", true, true, SendWarningKind::WebHttps, ""},
        WebCase{"Ftp", 3, "ftp", "incoming", false, true, SendWarningKind::WebFtp, ""},
        WebCase{"HttpStatus500", 1, "fail500", "upload", false, false, SendWarningKind::WebHttp,
                "HTTP error code: 500 (Internal Server Error)"},
        WebCase{"HttpRedirectIsNoSuccess", 1, "redirect", "upload", false, false, SendWarningKind::WebHttp,
                "HTTP error code: 302"},
        WebCase{"HttpsCertificateNotTrusted", 2, "ok", "upload", false, false, SendWarningKind::WebHttps,
                "HTTPS error code: 12045 ("},
        WebCase{"FtpFolderNotWritable", 3, "ftp", "ro", false, false, SendWarningKind::WebFtp,
                "FTP error code: 12003 ("}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WebUploads, NobodyListensGivesTheConnectCode) {
  SendJob job;
  job.Channel = SendChannel::Web;
  job.Web.Mode = 1;
  job.Web.Url = "http://127.0.0.1/upload";
  job.Web.Port = ClosedTcpPort();
  const std::string folder = FreshFolder("web-closed");
  job.Web.Files = {{MakeArchive(folder), "BugReport.zip"}};
  Warnings warnings;
  NoProgressWindow window;
  EXPECT_FALSE(RunSendJob(job, window, warnings.Sink()));
  ASSERT_EQ(warnings.list.size(), 1u);
  EXPECT_EQ(warnings.list[0].second.rfind("HTTP error code: 12029 (", 0), 0u) << warnings.list[0].second;
}

// The address parsing of the channel: a port only at the very end, parts taken only when plain.
TEST(WebAddress, PartsAsParsed) {
  struct Case {
    std::string text, scheme, user, password, host, path;
    std::uint32_t port;
  };
  const Case cases[] = {
      {"http://www.example.test/upload", "http", "", "", "www.example.test", "upload", 0},
      {"http://www.example.test/upload:8080", "http", "", "", "www.example.test", "upload", 8080},
      {"  https://bob:secret@bugs.example.test/mantis/  ", "https", "bob", "secret", "bugs.example.test", "mantis", 0},
      {"ftp://files.example.test/in/coming", "ftp", "", "", "files.example.test", "in/coming", 0},
      {"example.test", "", "", "", "example.test", "", 0},
  };
  for (const Case &c : cases) {
    const WebAddress a = ParseWebAddress(c.text);
    EXPECT_EQ(a.Scheme, c.scheme) << c.text;
    EXPECT_EQ(a.User, c.user) << c.text;
    EXPECT_EQ(a.Password, c.password) << c.text;
    EXPECT_EQ(a.Host, c.host) << c.text;
    EXPECT_EQ(a.Path, c.path) << c.text;
    EXPECT_EQ(a.Port, c.port) << c.text;
  }
}

TEST(WebUploads, FormBodyHasTheFieldsAndFilesNamed) {
  const std::string folder = FreshFolder("web-body");
  std::ofstream(folder + "/a.bin") << "ABC";
  const std::string boundary = NewFormBoundary();
  EXPECT_EQ(boundary.size(), 27u + 12u);
  EXPECT_EQ(boundary.find_first_not_of("0123456789ABCDEF", 27), std::string::npos);
  const std::string body = MultipartFormBody(boundary, {"x=1"}, {{folder + "/a.bin", "a__pc.bin"}, {folder + "/no", "no"}});
  EXPECT_EQ(body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"x\";\r\n\r\n1\r\n--" + boundary +
                      "\r\nContent-Disposition: form-data; name=\"el_upload_file_0\"; filename=\"a__pc.bin\";\r\n"
                      "Content-Type: application/octet-stream\r\n\r\nABC\r\n--" + boundary + "--\r\n");
}

}  // namespace
