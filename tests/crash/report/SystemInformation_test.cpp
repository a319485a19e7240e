/*
 * Tests the functions that gather system facts for fault reports, some with fixed inputs and some
 * by comparing results on the running machine with shell tools such as ip, id, df, lscpu, uname
 * and locale. Shell runs a command and trims trailing newlines so its output compares directly
 * with single-line texts. The process tests start real children, a reniced sleep and a zombie, and
 * look for them in the collected list. LC_ALL is set to C around the FormatGigabytes and
 * TotalDiskText checks.
 */
#include "crash/report/SystemInformation.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "SampleReport.h"

using report_test::RunCommand;

// posix_spawnp is given this process's environment, so the child sees the same PATH when it looks
// up nice.
extern char **environ;

namespace {

std::string Shell(const std::string &command) {
  // Only standard output is kept; the exit code is ignored and every trailing '\n' is stripped.
  std::string out = RunCommand(command).output;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(PadAddress, EachNumberGetsThreeDigits) {
  // Each of the four numbers is zero-padded to three digits; surrounding spaces are dropped and an
  // empty input gives all zeros.
  const std::pair<std::string, std::string> cases[] = {
      {"10.1.2.3", "010.001.002.003"},   {"192.168.100.254", "192.168.100.254"},
      {"0.0.0.0", "000.000.000.000"},    {"", "000.000.000.000"},
      {"  8.8.4.4 ", "008.008.004.004"},
  };
  for (const auto &[in, out] : cases) EXPECT_EQ(PadAddress(in), out) << in;
}

TEST(NetworkTexts, SixListsLineUp) {
  // The first adapter has DHCP on and a gateway; the second has DHCP off and no gateway, which
  // shows as zeros.
  const std::vector<platform::NetworkAdapter> adapters = {
      {"eth0", "10.1.2.3", "255.255.255.0", "10.1.2.1", true},
      {"wlan0", "192.168.100.254", "255.255.0.0", "", false},
  };
  struct Case {
    std::vector<std::string> dns;
    std::string dns1, dns2;
  };
  // Cases by DNS list length: three servers use only the first two, one server leaves Dns2 as
  // zeros, and none gives empty DNS texts; each DNS text shows its address on both sides of " - ".
  const Case cases[] = {
      {{"10.1.2.53", "8.8.8.8", "1.1.1.1"},
       "010.001.002.053 - 010.001.002.053",
       "008.008.008.008 - 008.008.008.008"},
      {{"10.1.2.53"}, "010.001.002.053 - 010.001.002.053", "000.000.000.000 - 000.000.000.000"},
      {{}, "", ""},
  };
  for (const auto &c : cases) {
    const TNetworkTexts t = NetworkTexts(adapters, c.dns);
    EXPECT_EQ(t.IpAddress, "010.001.002.003 - 192.168.100.254");
    EXPECT_EQ(t.Submask, "255.255.255.000 - 255.255.000.000");
    EXPECT_EQ(t.Gateway, "010.001.002.001 - 000.000.000.000");
    EXPECT_EQ(t.Dns1, c.dns1);
    EXPECT_EQ(t.Dns2, c.dns2);
    // DHCP words are padded to 15 characters like an address, e.g. "ON" plus 13 spaces.
    EXPECT_EQ(t.Dhcp, "ON              - OFF            ");
    // Every value is 15 wide, so the lines have the same length.
    EXPECT_EQ(t.Dhcp.size(), t.IpAddress.size());
  }
  // With no adapters the IP and DHCP lists come out empty even though a DNS server is given.
  const TNetworkTexts none = NetworkTexts({}, {"10.0.0.1"});
  EXPECT_EQ(none.IpAddress, "");
  EXPECT_EQ(none.Dhcp, "");
}

TEST(NetworkTexts, ThisMachineMatchesTheIpTool) {
  const TNetworkTexts t = CollectNetworkTexts();
  std::string expected;
  // awk keeps the first IPv4 address of each interface except lo and strips the prefix length,
  // matching one entry per adapter.
  std::istringstream lines(Shell(
      "ip -4 -o addr show | awk '$2 != \"lo\" && !seen[$2]++ {split($4, a, \"/\"); print a[1]}'"));
  for (std::string a; std::getline(lines, a);)
    expected += (expected.empty() ? "" : " - ") + PadAddress(a);
  EXPECT_EQ(t.IpAddress, expected);
}

TEST(PriorityClass, OfNiceValues) {
  // Each tuple is nice value, realtime flag and expected class: 0 maps to 32, 1..14 to 0x4000,
  // 15..19 to 64, -1..-9 to 0x8000, -10..-20 to 128, and the realtime flag gives 256.
  const std::tuple<int, bool, std::uint32_t> cases[] = {
      {0, false, 32},    {1, false, 0x4000},  {14, false, 0x4000}, {15, false, 64},
      {19, false, 64},   {-1, false, 0x8000}, {-9, false, 0x8000}, {-10, false, 128},
      {-20, false, 128}, {0, true, 256}};
  for (const auto &[nice, rt, cls] : cases)
    EXPECT_EQ(PriorityClassOfNice(nice, rt), cls) << nice << rt;
}

TEST(CollectProcesses, ListsTheRunningProcesses) {
  pid_t child = 0;
  // Nice 17 puts the child in the 15..19 range, so its expected class is 64.
  const char *argv[] = {"nice", "-n", "17", "sleep", "30", nullptr};
  ASSERT_EQ(posix_spawnp(&child, "nice", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
  // Polls for up to 200 × 10 ms until /proc shows the child as sleep, because until nice executes
  // sleep the process is still named nice.
  for (int i = 0; i < 200 && Shell("cat /proc/" + std::to_string(child) + "/comm") != "sleep"; ++i)
    ::usleep(10000);

  // The default entry lets the test see that CollectProcesses clears the list first: a leftover
  // entry would fail the check against ProcessId 0.
  TZeriruProcessesList list = {REdazuvOdavozoVuvo{}};  // emptied first
  CollectProcesses(list);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child is killed and reaped before these checks; the list must be sorted by pid, with no
  // zero pid and no empty path.
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                             [](auto &a, auto &b) { return a.ProcessId < b.ProcessId; }));
  EXPECT_TRUE(std::none_of(list.begin(), list.end(),
                           [](auto &p) { return p.ProcessId == 0 || p.ExePath.empty(); }));
  const auto it = std::find_if(list.begin(), list.end(), [&](auto &p) {
    return p.ProcessId == static_cast<std::uint32_t>(child);
  });
  ASSERT_NE(it, list.end());
  EXPECT_EQ(it->ExePath, Shell("readlink -f \"$(command -v sleep)\""));
  EXPECT_EQ(it->PriorityClass, 64u);
  EXPECT_EQ(it->ThreadCount, 1u);
  EXPECT_GT(it->MemoryBytes, 0u);
  EXPECT_EQ(it->Description, "");
  EXPECT_EQ(it->Version, "");
}

// A zombie's executable link cannot be read: it is listed by its short name.
TEST(CollectProcesses, ProcessWithoutAPathIsListedByItsName) {
  // The child renames itself and exits at once; the parent reaps it only after collecting, so it
  // stays a zombie for the collection.
  const pid_t zombie = ::fork();
  if (zombie == 0) {
    ::prctl(PR_SET_NAME, "zumbi_teste", 0, 0, 0);
    ::_exit(0);
  }
  // The short name has no spaces, so the third space-separated field of /proc/<pid>/stat is the
  // process state, and the loop waits until it reads Z.
  for (int i = 0;
       i < 200 && Shell("cut -d' ' -f3 /proc/" + std::to_string(zombie) + "/stat") != "Z"; ++i)
    ::usleep(10000);
  TZeriruProcessesList list;
  CollectProcesses(list);
  ::waitpid(zombie, nullptr, 0);
  const auto it = std::find_if(list.begin(), list.end(), [&](auto &p) {
    return p.ProcessId == static_cast<std::uint32_t>(zombie);
  });
  ASSERT_NE(it, list.end());
  EXPECT_EQ(it->ExePath, "zumbi_teste");
  EXPECT_EQ(it->Version, "");
}

TEST(ReadVersionInfo, NumbersOfTheLibraryFile) {
  // The real file behind each library link, as readlink resolves it.
  for (const std::string lib : {"libz.so.1", "libc.so.6", "libstdc++.so.6"}) {
    // Looks up the library's x86-64 entry in the ldconfig cache, whose last field is the path;
    // libraries not found are skipped.
    const std::string path =
        Shell("ldconfig -p | awk '$1 == \"" + lib + "\" && /x86-64/ {print $NF; exit}'");
    if (path.empty()) continue;
    // The expected version is what follows ".so." in the resolved file name, e.g. a file named
    // libz.so.1.2.13 gives "1.2.13".
    const std::string real = Shell("basename \"$(readlink -f " + path + ")\"");
    // Both outputs start as "x" to show that ReadVersionInfo overwrites them.
    std::string description = "x", version = "x";
    ReadVersionInfo(path, description, version);
    EXPECT_EQ(description, "");
    EXPECT_EQ(version, real.substr(real.find(".so.") + 4)) << path;
  }
  std::string description, version = "x";
  ReadVersionInfo("/usr/bin/env", description, version);
  EXPECT_EQ(version, "");
  ReadVersionInfo("/nonexistent/libfoo.so.0.0.0.0", description, version);
  EXPECT_EQ(version, "");
  ReadVersionInfo("/nonexistent/libfoo.so.2.1", description, version);
  EXPECT_EQ(version, "2.1");
}

TEST(CollectModules, SortedWithFileFacts) {
  const auto modules = CollectModules();
  ASSERT_GT(modules.size(), 2u);
  // Modules are sorted by handle; libc's version comes from its file name and its size must match
  // the file on disk.
  EXPECT_TRUE(std::is_sorted(modules.begin(), modules.end(),
                             [](auto &a, auto &b) { return a.ModuleHandle < b.ModuleHandle; }));
  const auto libc = std::find_if(modules.begin(), modules.end(), [](auto &m) {
    return m.FileName.find("/libc.so.6") != std::string::npos;
  });
  ASSERT_NE(libc, modules.end());
  EXPECT_EQ(libc->FileVersion, "6");
  EXPECT_EQ(libc->FileSize, std::filesystem::file_size(libc->FileName));
}

TEST(ItemTexts, FormsOfSingleValues) {
  // The base name of the path is used, and a non-empty description is added in parentheses after "
  // - ".
  EXPECT_EQ(NameDescriptionText("/opt/veltrano/balancos", ""), "balancos");
  EXPECT_EQ(NameDescriptionText("/opt/veltrano/balancos", "Contorle de Estoque"),
            "balancos - (Contorle de Estoque)");
  EXPECT_EQ(ParametersText({}), "");
  // Each argument is quoted and they are joined with spaces; zero gives an empty address text,
  // anything else 16 uppercase hex digits.
  EXPECT_EQ(ParametersText({"-a", "com espaço"}), "\"-a\" \"com espaço\"");
  EXPECT_EQ(ExceptionAddressText(0), "");
  EXPECT_EQ(ExceptionAddressText(0x401a2c), "0000000000401A2C");
  // The literal is split so "\x01" is not read as the escape "\x01c"; each run of control
  // characters becomes one space, and texts are cut to 256 characters.
  EXPECT_EQ(WindowTextOf("a\r\n\tb\x01"
                         "c"),
            "a b c");
  EXPECT_EQ(WindowTextOf(std::string(300, 'x')).size(), 256u);
}

// Its address lies inside this test executable, so the access-violation message can name this
// module.
int FaultingFunction() { return 7; }

TEST(ExceptionTexts, TypeAndMessage) {
  ExceptionFacts e;
  // Default facts produce the unknown texts; for an object a period is appended unless the message
  // already ends in one, and an empty message stays empty.
  EXPECT_EQ(ExceptionTypeText(e), "Unknown exception type");
  EXPECT_EQ(ExceptionMessageText(e), "Unknown error message.");
  e.isObject = true;
  e.className = "EDatabaseError";
  const std::pair<std::string, std::string> messages[] = {
      {"Falha", "Falha."}, {"Falha.", "Falha."}, {"", ""}};
  for (const auto &[in, out] : messages) {
    e.message = in;
    EXPECT_EQ(ExceptionMessageText(e), out);
  }
  EXPECT_EQ(ExceptionTypeText(e), "EDatabaseError");

  e.isAccessViolation = true;
  e.message = "Access violation";
  // Without a readable record only the message gets a period.
  EXPECT_EQ(ExceptionMessageText(e), "Access violation.");  // details not known
  // With the record readable the message is rebuilt from the code address, the file name of the
  // module holding it, and a read of the access address.
  e.recordReadable = true;
  e.codeAddress = reinterpret_cast<std::uintptr_t>(&FaultingFunction);
  e.accessAddress = 0x10;
  const std::string module = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_EQ(ExceptionMessageText(e), "Access violation at address " +
                                         ExceptionAddressText(e.codeAddress) + " in module '" +
                                         module + "'. Read of address 0000000000000010.");
  e.writeAccess = true;
  // At address 0x10 no module is found, so the module part is dropped, and writeAccess turns
  // "Read" into "Write".
  e.codeAddress = 0x10;  // no module there
  EXPECT_EQ(ExceptionMessageText(e),
            "Access violation at address 0000000000000010. Write of address 0000000000000010.");
}

TEST(FormatGigabytes, AtMostTwoDecimals) {
  // LC_ALL is saved, set to C for the checks and then restored, or unset if it was not set.
  const char *old = std::getenv("LC_ALL");
  ::setenv("LC_ALL", "C", 1);
  // At most two decimals with trailing zeros dropped: 40 GiB gives "40", 1.5 GiB "1.5", 1.23 GiB
  // plus one byte "1.23", and 0.999 GiB rounds to "1".
  const std::pair<std::uint64_t, std::string> cases[] = {
      {40ull << 30, "40"},
      {(3ull << 30) / 2, "1.5"},
      {0, "0"},
      {1073741824ull * 123 / 100 + 1, "1.23"},
      {(1ull << 30) * 999 / 1000, "1"},
  };
  for (const auto &[bytes, text] : cases) EXPECT_EQ(FormatGigabytes(bytes), text) << bytes;
  if (old)
    ::setenv("LC_ALL", old, 1);
  else
    ::unsetenv("LC_ALL");
}

TEST(MachineTexts, MatchTheSystemTools) {
  // The user name is the first comma field of the GECOS entry, the computer name is cut to 15
  // characters, and total memory is MemTotal in kB divided by 1024 and rounded, with " Mb".
  EXPECT_EQ(UserIdText(), Shell("id -un"));
  EXPECT_EQ(UserNameText(), Shell("getent passwd $(id -u) | cut -d: -f5 | cut -d, -f1"));
  EXPECT_EQ(CompanyText(), "");
  EXPECT_EQ(ComputerNameText(), Shell("hostname").substr(0, 15));
  const double totalMb = std::stod(Shell("awk '/^MemTotal:/ {print $2}' /proc/meminfo")) / 1024;
  EXPECT_EQ(TotalMemoryText(), std::to_string(std::llround(totalMb)) + " Mb");
  EXPECT_EQ(FreeMemoryText().substr(FreeMemoryText().size() - 3), " Mb");
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  // The expected disk text is FormatGigabytes of the df size in bytes of the filesystem holding
  // the executable, plus " Gb"; a missing path gives empty.
  const double totalGb =
      std::stod(Shell("df -B1 --output=size '" + exe + "' | tail -1")) / 1073741824.0;
  ::setenv("LC_ALL", "C", 1);
  EXPECT_EQ(TotalDiskText(exe),
            FormatGigabytes(static_cast<std::uint64_t>(totalGb * 1073741824.0)) + " Gb");
  ::unsetenv("LC_ALL");
  EXPECT_EQ(TotalDiskText("/nonexistent/balancos"), "");
  // Uptime in days times 86400 must lie within 5 seconds of /proc/uptime.
  EXPECT_NEAR(*SystemUpTimeDays() * 86400, std::stod(Shell("cut -d' ' -f1 /proc/uptime")), 5.0);
  const std::string model = Shell("lscpu | sed -n 's/^Model name: *//p' | head -1");
  // The processor is checked only where lscpu reports a model name.
  if (!model.empty()) {
    EXPECT_EQ(ProcessorText(), model);
  }
  EXPECT_EQ(OsTypeText(), Shell("sh -c '. /etc/os-release; printf %s \"$PRETTY_NAME\"'"));
  EXPECT_EQ(BuildText(), Shell("uname -r"));
  EXPECT_EQ(UpdateText(), Shell("uname -v"));
  EXPECT_EQ(CharsetText(), Shell("locale charmap 2>/dev/null"));
  // Without a display, printer or display adapter these have no source here.
  if (!std::getenv("DISPLAY")) {
    EXPECT_EQ(DisplayModeText(), "");
    EXPECT_EQ(DisplayDpiText(), "");
    EXPECT_EQ(FormClassText(), "");
    EXPECT_EQ(FormTextText(), "");
  }
  // The video card text is expected empty only when /sys/class/drm lists nothing.
  if (Shell("ls /sys/class/drm 2>/dev/null").empty()) {
    EXPECT_EQ(VideoCardText(), "");
  }
}

TEST(CollectSystemValues, KeyedByReportItem) {
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  // Keys are "Section|Item"; each checked value must equal its standalone function, and up time
  // and user email are not collected.
  const auto values = CollectSystemValues(exe);
  const std::pair<const char *, std::string> cases[] = {
      {"User|ID", UserIdText()},
      {"Computer|Name", ComputerNameText()},
      {"Computer|Total Memory", TotalMemoryText()},
      {"Computer|Total Disk", TotalDiskText(exe)},
      {"Computer|Processor", ProcessorText()},
      {"Operating System|Type", OsTypeText()},
      {"Operating System|Build #", BuildText()},
      {"Operating System|Charset", CharsetText()},
      {"Network|IP Address", CollectNetworkTexts().IpAddress},
      {"Network|DHCP", CollectNetworkTexts().Dhcp},
  };
  for (const auto &[key, value] : cases) {
    ASSERT_TRUE(values.count(key)) << key;
    EXPECT_EQ(values.at(key), value) << key;
  }
  EXPECT_EQ(values.count("Computer|System Up Time"), 0u);
  EXPECT_EQ(values.count("User|Email"), 0u);
}

TEST(Privileges, OneLinePerCapability) {
  // Each capability name is padded to 32 columns, then " - ON" or " - OFF" and CRLF; this process
  // gets one line per platform capability.
  EXPECT_EQ(PrivilegesText({{"CAP_KILL", true}, {"CAP_SYS_ADMIN", false}}),
            "CAP_KILL                        - ON\r\nCAP_SYS_ADMIN                   - OFF\r\n");
  EXPECT_EQ(PrivilegesText({}), "");
  const std::string own = PrivilegesText();
  EXPECT_EQ(static_cast<std::size_t>(std::count(own.begin(), own.end(), '\n')),
            platform::ProcessCapabilities().size());
}

}  // namespace
