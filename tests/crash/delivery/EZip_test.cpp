/*
 * Checks TZipWriter against the unzip and zipinfo programs. With or without a password, an archive
 * must test clean, give back each file's bytes, and list its entries in the order added, with
 * local DOS time stamps and maximum deflate. Files that cannot be read, or a name already used,
 * must be skipped. Every test lets the writer go out of scope before running a tool on the
 * archive. ListArchive parses zipinfo's rows, and the ZipWriter fixture gives each parameterised
 * test its own scratch folder.
 */
#include "crash/codecs/EZip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <sstream>
#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace fs = std::filesystem;
using delivery_test::Quote;
using delivery_test::RunCommand;

namespace {

// Sets a file's last-write time to a local wall-clock time.
void SetLocalWriteTime(const std::string &file, int year, int month, int day, int hour, int minute,
                       int second) {
  std::tm tm{};
  tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day;
  tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = second, tm.tm_isdst = -1;
  // mktime reads the fields as local time and, because tm_isdst is -1, decides daylight saving
  // itself. The result passes through system_clock because the file time uses its own file_clock.
  const std::time_t t = std::mktime(&tm);
  const auto sys = std::chrono::system_clock::from_time_t(t);
  fs::last_write_time(file, std::chrono::file_clock::from_sys(sys));
}

// "zipinfo -T" rows: permissions, version, os, size, type and security, method, date.time, name.
struct ZipEntry {
  std::string flags, method, stamp, name;
};

std::vector<ZipEntry> ListArchive(const std::string &archive) {
  const auto r = RunCommand("zipinfo -T " + Quote(archive));
  std::vector<ZipEntry> entries;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string perm, version, os, size, flags, method, stamp, name;
    // Rows with fewer than seven leading fields are skipped. The name is the rest of the line, so
    // a name with blanks stays whole.
    if (!(fields >> perm >> version >> os >> size >> flags >> method >> stamp)) continue;
    if (perm.size() != 10) continue;  // header and total lines
    std::getline(fields >> std::ws, name);
    entries.push_back({flags, method, stamp, name});
  }
  return entries;
}

class ZipWriter : public ::testing::TestWithParam<std::string> {  // the password
 protected:
  // The folder is named after the current test, so the Plain and Encrypted runs of one test never
  // share files.
  ZipWriter() : folder_(delivery_test::CurrentTestName()) {}
  std::string Path(const std::string &name) const { return folder_.Path(name); }
  delivery_test::ScratchFolder folder_;
};

TEST_P(ZipWriter, ArchiveOpensKeepsPlainNamesAndLocalTimeStamps) {
  const std::string password = GetParam();
  fs::create_directories(Path("sub"));
  const std::string report = Path("sub/Balancos.elf"), text = Path("notes.txt");
  std::string big;
  // About 20000 repetitive lines, so the size check at the end can show real compression.
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i % 97) + " of the report\r\n";
  delivery_test::WriteFile(report, big);
  delivery_test::WriteFile(text, "short");
  // DOS time has two-second steps, so 11 seconds read back as 10 in the stamp below.
  SetLocalWriteTime(report, 2023, 5, 6, 7, 8, 11);  // DOS time keeps even seconds
  SetLocalWriteTime(text, 1999, 12, 31, 23, 59, 58);
  const std::string archive = Path("BugReport.zip");
  // A file already at the archive's path must be replaced; the listing below must show only the
  // two new entries.
  delivery_test::WriteFile(archive, "an old file of the same name");
  {
    TZipWriter zip(archive, password);
    ASSERT_TRUE(zip.IsOpen());
    EXPECT_TRUE(zip.AddFile(report, "Balancos.elf"));
    EXPECT_TRUE(zip.AddFile(text, "notes.txt"));
  }
  const std::string pass = " -P " + Quote(password);
  EXPECT_EQ(RunCommand("unzip -t" + pass + " " + Quote(archive)).exitCode, 0);
  // EXPECT_TRUE keeps a failure from printing the whole large text twice.
  EXPECT_TRUE(RunCommand("unzip -p" + pass + " " + Quote(archive) + " Balancos.elf").output == big);
  EXPECT_EQ(RunCommand("unzip -p" + pass + " " + Quote(archive) + " notes.txt").output, "short");

  const auto entries = ListArchive(archive);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Balancos.elf");
  EXPECT_EQ(entries[1].name, "notes.txt");
  EXPECT_EQ(entries[0].stamp, "20230506.070810");
  EXPECT_EQ(entries[1].stamp, "19991231.235958");
  for (const auto &e : entries) {
    EXPECT_EQ(e.method, "defX") << e.name;  // deflate, maximum compression
    // zipinfo writes the text/binary letter in upper case for an encrypted entry.
    EXPECT_EQ(std::isupper(static_cast<unsigned char>(e.flags[0])) != 0, !password.empty())
        << e.flags;
  }
  // The repeated lines must shrink to less than a tenth of their size.
  EXPECT_LT(fs::file_size(archive), big.size() / 10);  // really compressed
}

TEST(ZipWriterPassword, WrongOrMissingPasswordIsRejected) {
  const delivery_test::ScratchFolder folder(delivery_test::CurrentTestName());
  const std::string file = folder.Path("a.txt"), archive = folder.Path("BugReport.zip");
  delivery_test::WriteFile(file, std::string(1000, 'a'));
  { TZipWriter(archive, "right").AddFile(file, "a.txt"); }
  EXPECT_EQ(RunCommand("unzip -t -P right " + Quote(archive)).exitCode, 0);
  // A wrong password and a missing one must both make unzip's test fail.
  EXPECT_NE(RunCommand("unzip -t -P wrong " + Quote(archive)).exitCode, 0);
  EXPECT_NE(RunCommand("unzip -t " + Quote(archive)).exitCode, 0);
}

// The DOS fields hold the local wall-clock time; zipinfo prints them as stored. The encryption's
// check byte must follow the same time, or unzip refuses the right password.
TEST_P(ZipWriter, TimeStampIsLocalTimeInTheZoneOfTheMachine) {
  using namespace std::chrono;
  // Tokyo is nine hours ahead, so 20:30 UTC on 29 February becomes 05:30 on 1 March. São Paulo is
  // three hours behind, so 02:00:03 UTC on New Year's Day becomes 23:00:02 the evening before,
  // after rounding to even seconds. 1975 lies before 1980, the first year DOS time can hold.
  const struct {
    const char *zone;
    sys_seconds utc;
    const char *stamp;
  } cases[] = {
      {"Asia/Tokyo", sys_days{year{2024} / 2 / 29} + hours{20} + minutes{30}, "20240301.053000"},
      {"America/Sao_Paulo", sys_days{year{2024} / 1 / 1} + hours{2} + seconds{3},
       "20231231.230002"},
      {"UTC", sys_days{year{1975} / 6 / 1}, "19800101.000000"},  // before the first DOS day
  };
  // TZ is saved here and restored after the loop so later tests run in the original zone. tzset
  // makes each change reach the local time conversions.
  const char *old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  for (const auto &c : cases) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    const std::string file = Path("a.txt"), archive = Path("BugReport.zip");
    delivery_test::WriteFile(file, "a");
    // The write time is set as a UTC instant, so the stored stamp depends only on TZ.
    fs::last_write_time(file, file_clock::from_sys(c.utc));
    { TZipWriter(archive, GetParam()).AddFile(file, "a.txt"); }
    EXPECT_EQ(RunCommand("unzip -t -P " + Quote(GetParam()) + " " + Quote(archive)).exitCode, 0)
        << c.zone;
    const auto entries = ListArchive(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].stamp, c.stamp) << c.zone;
  }
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST_P(ZipWriter, FilesThatCannotBeReadAreSkipped) {
  const std::string good = Path("good.txt"), archive = Path("BugReport.zip");
  delivery_test::WriteFile(good, "good");
  fs::create_directories(Path("folder"));
  ::mkfifo(Path("fifo").c_str(), 0600);
  // A missing file, a folder and a FIFO must each make AddFile return false and leave no entry.
  std::vector<std::string> unreadable = {Path("missing.txt"), Path("folder"), Path("fifo")};
  if (::geteuid() != 0) {  // root reads a file of mode 000 anyway
    delivery_test::WriteFile(Path("locked.txt"), "locked");
    fs::permissions(Path("locked.txt"), fs::perms::none);
    unreadable.push_back(Path("locked.txt"));
  }
  {
    TZipWriter zip(archive, GetParam());
    // Each attempt uses the name "x"; since each one fails, the name stays unused.
    for (const auto &file : unreadable) EXPECT_FALSE(zip.AddFile(file, "x")) << file;
    EXPECT_TRUE(zip.AddFile(good, "good.txt"));
    // A second entry under a name already in the archive is refused, so the archive keeps exactly
    // one entry.
    EXPECT_FALSE(zip.AddFile(good, "good.txt")) << "a name already in the archive";
  }
  EXPECT_EQ(RunCommand("unzip -t -P " + Quote(GetParam()) + " " + Quote(archive)).exitCode, 0);
  const auto entries = ListArchive(archive);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "good.txt");
}

TEST_P(ZipWriter, EmptyFileIsStored) {
  const std::string empty = Path("empty.log"), archive = Path("BugReport.zip");
  delivery_test::WriteFile(empty, "");
  { TZipWriter(archive, GetParam()).AddFile(empty, "empty.log"); }
  EXPECT_EQ(RunCommand("unzip -t -P " + Quote(GetParam()) + " " + Quote(archive)).exitCode, 0);
  ASSERT_EQ(ListArchive(archive).size(), 1u);
}

TEST_P(ZipWriter, ArchiveInAMissingFolderIsNotCreated) {
  const std::string file = Path("a.txt"), archive = Path("no/such/folder/BugReport.zip");
  delivery_test::WriteFile(file, "a");
  {
    TZipWriter zip(archive, GetParam());
    zip.AddFile(file, "a.txt");
  }
  // When the archive's folder does not exist, nothing is created, and AddFile's result is not
  // checked.
  EXPECT_FALSE(fs::exists(archive));
}

// Every TEST_P runs twice, once with an empty password, which gives a plain archive, and once
// encrypted. The label Plain or Encrypted ends each test's name.
INSTANTIATE_TEST_SUITE_P(Passwords, ZipWriter, ::testing::Values("", "s3nha Secreta"),
                         [](const auto &info) {
                           return info.param.empty() ? "Plain" : "Encrypted";
                         });

}  // namespace
