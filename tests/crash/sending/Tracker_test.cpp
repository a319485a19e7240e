// A tracker site on loopback (mantis_site.py: the page names, fields and markers the reporter drives)
// gets a new bug with the archive, or the occurrence count of the existing one raised; a closed bug
// and a changed login page end as the sender must tell them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "crash/delivery/EWebTools.h"
#include "crash/delivery/SendJob.h"
#include "crash/delivery/Trackers.h"
#include "tests/crash/sending/LoopbackServers.h"

using namespace sendtest;

namespace {

// Starts the Mantis site script on the folder and reads its first line within 20000 ms. The port
// is the number after that line's first five characters. A start or read failure returns nullptr.
std::unique_ptr<Server> Site(const std::string &folder, bool loginChanged = false) {
  auto server = std::make_unique<Server>();
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(TEST_SOURCE_DIR) + "/mantis_site.py", folder};
  if (loginChanged) argv.push_back("--login-changed");
  std::string error, line;
  if (!server->process.Start(argv, true, error) || !server->process.ReadLine(line, 20000)) return nullptr;
  server->port = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
  return server;
}

// Writes a bugs.json with one bug, id 100. The summary is inserted unescaped, so it must not
// contain a quote or a backslash.
void Seed(const std::string &folder, const std::string &summary, int status) {
  std::ofstream(folder + "/bugs.json") << "[{\"id\": 100, \"summary\": \"" << summary << "\", \"status\": " << status
                                       << ", \"description\": \"first\"}]";
}

// A web job with Mode 6 for the Mantis site; the Bugzilla and FogBugz tests change Mode to 4 and
// 5. The site's port is appended to the address by ComposeTrackerAddress, and the proxy address
// comes out empty.
SendJob TrackerSendJob(std::uint16_t port, const std::string &archive) {
  SendJob job;
  job.Channel = SendChannel::Web;
  job.Web.Mode = 6;
  job.Web.TimeoutMs = 5000;
  TrackerJob &t = job.Web.Tracker;
  t.Address = ComposeTrackerAddress("http://127.0.0.1/mantis/", port, "", "");
  t.ProxyAddress = ComposeTrackerAddress("", 0, "", "");
  t.Version = "1.0.0.3";
  t.ClassName = "EAccessViolation";
  t.Identifier = "9F3A";
  t.Message = "Access violation at address 0000000000401234.";
  t.Archive = archive;
  t.User = "u";
  t.Password = "p";
  t.Project = "Balancos";
  t.Category = "Crashes";
  t.AssignTo = "suporte";
  return job;
}

struct TrackerCase {
  const char *name;
  std::string seeded;  // the existing bug's summary; empty: none
  // Status 90 makes the bug count as closed.
  int status;          // its status (90 closed)
  std::string password;
  bool loginChanged;
  bool sent, closed;
  std::string summaryAfter;  // the bug's summary afterwards
  std::string warning;
};

class MantisTracker : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(MantisTracker, FilesOrCountsOrTells) {
  const TrackerCase &c = GetParam();
  const std::string folder = FreshFolder(std::string("tracker-") + c.name);
  // The archive bytes contain a NUL, so the length of 22 is given explicitly.
  std::ofstream(folder + "/BugReport.zip", std::ios::binary) << std::string("PK\x03\x04 archive bytes \x00\xff", 22);
  // The site folder must exist before Seed writes into it and before the script starts on it.
  std::filesystem::create_directories(folder + "/site");
  if (!c.seeded.empty()) Seed(folder + "/site", c.seeded, c.status);
  auto site = Site(folder + "/site", c.loginChanged);
  ASSERT_TRUE(site);
  SendJob job = TrackerSendJob(site->port, folder + "/BugReport.zip");
  job.Web.Tracker.Password = c.password;
  std::vector<std::string> warnings;
  NoProgressWindow window;
  bool closed = false;
  // The fourth argument receives whether the matching bug was found closed.
  EXPECT_EQ(RunSendJob(job, window, [&](SendWarningKind, const std::string &m) { warnings.push_back(m); }, &closed), c.sent);
  EXPECT_EQ(closed, c.closed);
  if (c.warning.empty()) {
    // The message is streamed only when the check fails, that is, when warnings has at least one
    // entry.
    EXPECT_TRUE(warnings.empty()) << warnings[0];
  } else {
    EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
  }
  const std::string bugs = ReadAll(folder + "/site/bugs.json");
  // Cases with an empty summaryAfter, such as the login failures, do not check the bug list.
  if (!c.summaryAfter.empty()) {
    EXPECT_NE(bugs.find("\"summary\": \"" + c.summaryAfter + "\""), std::string::npos) << bugs;
  }
}

// A new bug is named "[v<Version> - 1]: <ClassName> (<Identifier>)". A matching bug keeps its
// version and has its count raised, 41 to 42. A count of 9999 stays at 9999. A closed bug is left
// unchanged and reported through the closed flag, and the job still counts as sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, MantisTracker,
    ::testing::Values(
        TrackerCase{"NewBug", "", 0, "p", false, true, false, "[v1.0.0.3 - 1]: EAccessViolation (9F3A)", ""},
        TrackerCase{"CountRaised", "[v1.0.0.2 - 41]: EAccessViolation (9F3A)", 50, "p", false, true, false,
                    "[v1.0.0.2 - 42]: EAccessViolation (9F3A)", ""},
        TrackerCase{"CountAtTheTopLeft", "[v1.0.0.2 - 9999]: EAccessViolation (9F3A)", 50, "p", false, true, false,
                    "[v1.0.0.2 - 9999]: EAccessViolation (9F3A)", ""},
        TrackerCase{"ClosedBug", "[v1.0.0.2 - 41]: EAccessViolation (9F3A)", 90, "p", false, true, true,
                    "[v1.0.0.2 - 41]: EAccessViolation (9F3A)", ""},
        TrackerCase{"WrongPassword", "", 0, "wrong", false, false, false, "", "Invalid login request."},
        TrackerCase{"LoginPageChanged", "", 0, "p", true, false, false, "", "Invalid login request."}),
    [](const auto &info) { return std::string(info.param.name); });

// The new bug carries the archive, its category, assignee and severity chosen from the page.
TEST(MantisTrackerBug, NewBugHasTheArchiveAndTheChosenOptions) {
  const std::string folder = FreshFolder("tracker-new");
  const std::string archive = std::string("PK\x03\x04 archive bytes \x00\xff", 22);
  std::ofstream(folder + "/BugReport.zip", std::ios::binary) << archive;
  auto site = Site(folder + "/site");
  ASSERT_TRUE(site);
  NoProgressWindow window;
  ASSERT_TRUE(RunSendJob(TrackerSendJob(site->port, folder + "/BugReport.zip"), window, nullptr));
  // The uploaded archive lands in the site's files folder, byte for byte.
  EXPECT_EQ(ReadAll(folder + "/site/files/BugReport.zip"), archive);
  const std::string bugs = ReadAll(folder + "/site/bugs.json");
  // Category, handler and severity are recorded as the option values the site's page offered for
  // the job's texts.
  EXPECT_NE(bugs.find("\"category\": \"2\""), std::string::npos) << bugs;
  EXPECT_NE(bugs.find("\"handler\": \"3\""), std::string::npos) << bugs;
  EXPECT_NE(bugs.find("\"severity\": \"70\""), std::string::npos) << bugs;
  EXPECT_NE(bugs.find("\"description\": \"Access violation at address 0000000000401234.\""), std::string::npos);
}

TEST(TrackerAddress, ComposedFromTheOptions) {
  // The port is appended as ":<port>" to the URL exactly as given, even after its path.
  EXPECT_EQ(ComposeTrackerAddress("http://bugs.test/mantis/", 8080, "", ""), "http://bugs.test/mantis/:8080");
  // User and password are placed after the scheme as "user:password@".
  EXPECT_EQ(ComposeTrackerAddress("http://bugs.test/", 0, "bob", "x"), "http://bob:x@bugs.test/");
  EXPECT_EQ(ComposeTrackerAddress("", 0, "", ""), "");
  EXPECT_EQ(ComposeTrackerAddress("", 8080, "", ""), ":8080");  // no host: no proxy
}

TEST(HtmlReading, TagsAttributesAndEntities) {
  const std::string html = "<INPUT type=\"hidden\" name = \"a\" value=\"x &amp; y\"/><input name='b' value=''>"
                           "<textarea name=\"t\" cols=8> text </textarea>";
  // Tag names match without regard to case ("<INPUT" is found), and both inputs are returned in
  // document order.
  const auto inputs = HtmlTags(html, "<input ");
  ASSERT_EQ(inputs.size(), 2u);
  // An attribute may have spaces around '=' and may use single quotes, and an empty value is
  // accepted.
  EXPECT_EQ(HtmlAttribute(inputs[0], "name"), "a");
  EXPECT_EQ(DecodeHtmlEntities(HtmlAttribute(inputs[0], "value")), "x & y");
  // Named, numeric and markup entities are decoded. &Ccedil; yields the single byte 0xC7.
  EXPECT_EQ(DecodeHtmlEntities("&Ccedil;&#65;&lt;"), "\xC7" "A<");
  // For a textarea, the result runs past the tag's '>' into the element's text, with the trailing
  // space of the text gone.
  EXPECT_EQ(HtmlTags(html, "<textarea ").at(0), "name=\"t\" cols=8> text");
}

}  // namespace

namespace {

// The Bugzilla protocol against its small site: a new bug with the archive attached, a count raised,
// and a bug whose page offers "reopen" told as closed.
struct BugzillaCase {
  const char *name;
  std::string seeded;
  // closedSeed marks the seeded bug closed on the site. closed is what the job is expected to
  // report.
  bool closedSeed;
  bool closed;
  std::string summaryAfter;
};
class BugzillaTracker : public ::testing::TestWithParam<BugzillaCase> {};

TEST_P(BugzillaTracker, FilesOrCountsOrTells) {
  const BugzillaCase &c = GetParam();
  const std::string folder = FreshFolder(std::string("bugzilla-") + c.name);
  std::filesystem::create_directories(folder + "/site");
  std::ofstream(folder + "/BugReport.zip", std::ios::binary) << "ZIPBYTES";
  if (!c.seeded.empty())
    std::ofstream(folder + "/site/bugs.json") << "[{\"id\": 500, \"summary\": \"" << c.seeded
                                              << "\", \"closed\": " << (c.closedSeed ? "true" : "false") << "}]";
  // Started inline rather than through Site, which would run the Mantis script.
  auto site = std::make_unique<Server>();
  std::string error, line;
  ASSERT_TRUE(site->process.Start({"/usr/bin/python3", std::string(TEST_SOURCE_DIR) + "/bugzilla_site.py", folder + "/site"},
                                  true, error));
  ASSERT_TRUE(site->process.ReadLine(line, 20000));
  SendJob job = TrackerSendJob(static_cast<std::uint16_t>(std::stoi(line.substr(5))), folder + "/BugReport.zip");
  job.Web.Mode = 4;
  std::vector<std::string> warnings;
  NoProgressWindow window;
  bool closed = false;
  // In every Bugzilla case the job succeeds without a warning, including when the bug is found
  // closed.
  EXPECT_TRUE(RunSendJob(job, window, [&](SendWarningKind, const std::string &m) { warnings.push_back(m); }, &closed));
  EXPECT_TRUE(warnings.empty()) << warnings[0];
  EXPECT_EQ(closed, c.closed);
  const std::string bugs = ReadAll(folder + "/site/bugs.json");
  // A new bug gets count 1 and the current version, and a matching open bug goes from 41 to 42. A
  // bug whose page offers "reopen" keeps its summary and sets the closed flag instead.
  EXPECT_NE(bugs.find("\"summary\": \"" + c.summaryAfter + "\""), std::string::npos) << bugs;
  // "ZIPBYTES" attached to the new bug.
  if (c.seeded.empty()) {
    EXPECT_NE(bugs.find("\"attachment\": \"5a49504259544553\""), std::string::npos) << bugs;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BugzillaTracker,
    ::testing::Values(BugzillaCase{"NewBug", "", false, false, "[v1.0.0.3 - 1]: EAccessViolation (9F3A)"},
                      BugzillaCase{"CountRaised", "[v1.0.0.2 - 41]: EAccessViolation (9F3A)", false, false,
                                   "[v1.0.0.2 - 42]: EAccessViolation (9F3A)"},
                      BugzillaCase{"ReopenOffered", "[v1.0.0.2 - 41]: EAccessViolation (9F3A)", true, true,
                                   "[v1.0.0.2 - 41]: EAccessViolation (9F3A)"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The FogBugz protocol against its small site (one page, default.asp, told apart by its fields).
struct FogBugzCase {
  const char *name;
  std::string seeded;
  bool closedSeed;
  bool closed;
  std::string summaryAfter;
};
class FogBugzTracker : public ::testing::TestWithParam<FogBugzCase> {};

TEST_P(FogBugzTracker, FilesOrCountsOrTells) {
  const FogBugzCase &c = GetParam();
  const std::string folder = FreshFolder(std::string("fogbugz-") + c.name);
  std::filesystem::create_directories(folder + "/site");
  // Written as text; the project, area and file check below expects the same hex form as in the
  // Bugzilla test.
  std::ofstream(folder + "/BugReport.zip", std::ios::binary) << "ZIPBYTES";
  if (!c.seeded.empty())
    std::ofstream(folder + "/site/bugs.json") << "[{\"id\": 900, \"summary\": \"" << c.seeded
                                              << "\", \"closed\": " << (c.closedSeed ? "true" : "false") << "}]";
  auto site = std::make_unique<Server>();
  std::string error, line;
  ASSERT_TRUE(site->process.Start({"/usr/bin/python3", std::string(TEST_SOURCE_DIR) + "/fogbugz_site.py", folder + "/site"},
                                  true, error));
  ASSERT_TRUE(site->process.ReadLine(line, 20000));
  SendJob job = TrackerSendJob(static_cast<std::uint16_t>(std::stoi(line.substr(5))), folder + "/BugReport.zip");
  job.Web.Mode = 5;
  // AssignTo is cleared for FogBugz; the expected record below has no handler.
  job.Web.Tracker.AssignTo.clear();
  std::vector<std::string> warnings;
  NoProgressWindow window;
  bool closed = false;
  // In every FogBugz case the job succeeds without a warning. Here a closed bug is recognised by
  // the release notes its page offers.
  EXPECT_TRUE(RunSendJob(job, window, [&](SendWarningKind, const std::string &m) { warnings.push_back(m); }, &closed));
  EXPECT_TRUE(warnings.empty()) << warnings[0];
  EXPECT_EQ(closed, c.closed);
  const std::string bugs = ReadAll(folder + "/site/bugs.json");
  EXPECT_NE(bugs.find("\"summary\": \"" + c.summaryAfter + "\""), std::string::npos) << bugs;
  if (c.seeded.empty()) {
    // The project and area chosen by their texts, the archive attached.
    EXPECT_NE(bugs.find("\"project\": \"2\", \"area\": \"5\", \"file\": \"5a49504259544553\""), std::string::npos) << bugs;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FogBugzTracker,
    ::testing::Values(FogBugzCase{"NewBug", "", false, false, "[v1.0.0.3 - 1]: EAccessViolation (9F3A)"},
                      FogBugzCase{"CountRaised", "[v1.0.0.2 - 41]: EAccessViolation (9F3A)", false, false,
                                  "[v1.0.0.2 - 42]: EAccessViolation (9F3A)"},
                      FogBugzCase{"ReleaseNotesOffered", "[v1.0.0.2 - 41]: EAccessViolation (9F3A)", true, true,
                                  "[v1.0.0.2 - 41]: EAccessViolation (9F3A)"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
