// End to end: Balanços faults with sending configured (balancos-sending.options embedded into a copy
// of it) and the report reaches the SMTP server on loopback; with nobody listening the archive stays
// in the fault log's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "crash/sending/ReportSender.h"
#include "tests/crash/sending/LoopbackServers.h"
#include "tests/support/Command.h"

using namespace sendtest;
namespace fs = std::filesystem;

#if defined(BALANCOS_PATH) && defined(ZERIRU_EMBED_PATH)

namespace {

// A copy of balancos carrying the demo options with this SMTP port; returns its path.
std::string BalancosSendingTo(const std::string &folder, std::uint16_t port) {
  std::string options = ReadAll(std::string(TEST_SOURCE_DIR) + "/balancos-sending.options");
  options = std::regex_replace(options, std::regex("@SMTP_PORT@"), std::to_string(port));
  std::ofstream(folder + "/sending.options") << options;
  const std::string program = folder + "/balancos";
  fs::copy_file(BALANCOS_PATH, program, fs::copy_options::overwrite_existing);
  const auto embedded = testsupport::RunCommand(std::string(ZERIRU_EMBED_PATH) + " " + program + " " + folder +
                                                "/sending.options 2>&1");
  EXPECT_EQ(embedded.exitCode, 0) << embedded.output;
  return program;
}

// Balanços with --test-fault, its output in folder/output.txt; it goes on after the report (no dialog
// asks to end it), so the test ends it.
std::unique_ptr<platform::PipedProcess> StartFaulting(const std::string &program, const std::string &folder) {
  auto process = std::make_unique<platform::PipedProcess>();
  std::string error;
  const std::string command = "cd " + folder + " && exec env HOME=" + folder + " XDG_DATA_HOME=" + folder +
                              "/data XDG_CONFIG_HOME=" + folder + "/config TMPDIR=" + folder +
                              " QT_QPA_PLATFORM=offscreen ZERIRU_SEND_PROGRAM=" + ZERIRU_SEND_PATH + " " + program +
                              " --test-fault segv >" + folder + "/output.txt 2>&1";
  EXPECT_TRUE(process->Start({"/bin/sh", "-c", command}, false, error)) << error;
  return process;
}

// Waits for a file that matches in folder; its name.
std::string WaitForFile(const std::string &folder, const std::regex &name, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    std::error_code ignored;
    for (const auto &entry : fs::directory_iterator(folder, ignored))
      if (std::regex_match(entry.path().filename().string(), name)) return entry.path().filename().string();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

}  // namespace

TEST(BalancosSending, FaultEndsWithTheMailReceived) {
  const std::string folder = FreshFolder("e2e-sent");
  auto smtp = Server::Python({"smtp", folder + "/inbox"});
  ASSERT_TRUE(smtp);
  const std::string program = BalancosSendingTo(folder, smtp->port);
  auto balancos = StartFaulting(program, folder);
  ASSERT_TRUE(WaitForMails(folder + "/inbox", 1, 60000)) << ReadAll(folder + "/output.txt");
  const std::string output = ReadAll(folder + "/output.txt");
  const std::string headers = ReadAll(folder + "/inbox/0.headers");
  EXPECT_NE(headers.find("Subject: Balanços: Access violation"), std::string::npos) << headers;
  EXPECT_NE(headers.find("To: <suporte@localhost>"), std::string::npos) << headers;
  // The archive, named with the computer and the time, holds the report of the fault.
  std::string archive;
  for (const auto &entry : fs::directory_iterator(folder + "/inbox/0.parts"))
    if (std::regex_match(entry.path().filename().string(), std::regex("BugReport__.+__[0-9]{14}\\.zip")))
      archive = entry.path().string();
  ASSERT_FALSE(archive.empty()) << output;
  const auto listing = testsupport::RunCommand("unzip -p " + testsupport::Quote(archive) + " balancos.elf");
  EXPECT_EQ(listing.exitCode, 0);
  EXPECT_NE(listing.output.find("EAccessViolation"), std::string::npos) << listing.output.substr(0, 2000);
  EXPECT_EQ(ReadAll(folder + "/inbox/0.parts/body1.txt").rfind("A report of Balanços follows.", 0), 0u);
  EXPECT_EQ(ReadAll(folder + "/inbox/0.parts/body1.txt.type"), "text/plain; charset=utf-8\n8bit\n");
  // Nothing of the sending is left in the temporary folder, and nothing kept: it was sent.
  EXPECT_FALSE(fs::exists(folder + "/data/ZeriruVuv") && fs::exists(folder + "/data/ZeriruVuv/" + fs::path(archive).filename().string()));
  // The mail is stored before the server answers; the sender removes its files after that answer.
  const auto leftArchive = [&] {
    std::error_code ignored;
    for (const auto &entry : fs::recursive_directory_iterator(folder, ignored))
      if (entry.path().filename() == "BugReport.zip" && entry.path().string().find("/inbox/") == std::string::npos)
        return entry.path().string();
    return std::string();
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!leftArchive().empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(leftArchive(), "");
  balancos.reset();
}

TEST(BalancosSending, UnsentArchiveIsKeptInTheLogFolder) {
  const std::string folder = FreshFolder("e2e-unsent");
  const std::string program = BalancosSendingTo(folder, ClosedTcpPort());
  auto balancos = StartFaulting(program, folder);
  const std::regex keptName("BugReport__.+__[0-9]{14}\\.zip");
  const std::string keptFile = WaitForFile(folder + "/data/ZeriruVuv", keptName, 60000);
  balancos.reset();
  const std::string output = ReadAll(folder + "/output.txt");
  ASSERT_FALSE(keptFile.empty()) << output;
  EXPECT_NE(output.find("Code: eeEmailSMTPError"), std::string::npos) << output;
  EXPECT_NE(output.find("Connection error"), std::string::npos) << output;
  std::vector<std::string> kept;
  for (const auto &entry : fs::directory_iterator(folder + "/data/ZeriruVuv"))
    if (entry.path().extension() == ".zip") kept.push_back(entry.path().filename().string());
  ASSERT_EQ(kept.size(), 1u) << output;
  EXPECT_TRUE(std::regex_match(kept[0], std::regex("BugReport__.+__[0-9]{14}\\.zip"))) << kept[0];
  EXPECT_EQ(testsupport::RunCommand("unzip -t -q " + folder + "/data/ZeriruVuv/" + kept[0]).exitCode, 0);
}

#endif

// Of the archives in the folder only the last ten by name stay.
TEST(KeptArchives, OnlyTheLastTenByNameStay) {
  const std::string folder = FreshFolder("kept");
  for (int i = 10; i < 20; ++i) std::ofstream(folder + "/BugReport__pc__202612130500" + std::to_string(i) + ".zip") << i;
  std::ofstream(folder + "/balancos.elf") << "log";
  std::ofstream(folder + "/new.zip") << "archive";
  KeepUnsentArchive(folder + "/new.zip", folder + "/logs", "BugReport__pc__20261213050099.zip", 10);
  KeepUnsentArchive(folder + "/missing.zip", folder + "/logs", "x.zip", 10);
  EXPECT_TRUE(fs::exists(folder + "/logs/BugReport__pc__20261213050099.zip"));
  EXPECT_FALSE(fs::exists(folder + "/new.zip"));

  const std::string logs = folder + "/logs";
  for (int i = 10; i < 20; ++i) std::ofstream(logs + "/BugReport__pc__202612130500" + std::to_string(i) + ".zip") << i;
  std::ofstream(folder + "/again.zip") << "archive";
  KeepUnsentArchive(folder + "/again.zip", logs, "BugReport__pc__20261213050100.zip", 10);
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(logs)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), "BugReport__pc__20261213050012.zip");  // 12 were there: the first two went
  EXPECT_EQ(names.back(), "BugReport__pc__20261213050100.zip");
}
