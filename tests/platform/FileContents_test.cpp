/*
 * Tests whole-file reading and replacing, each test in a fresh temporary folder of its own. The
 * fixture creates the folder and removes it afterwards. Its helpers read a file back, expecting
 * success, and read a file's permission bits. The tests cover shrinking and growing contents,
 * leftover temporaries, a FIFO and a character device, symbolic links, kept permissions and how
 * failures are reported.
 */
#include "platform/FileContents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace {

class FileContentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests apart, and a leftover
    // from an earlier run is removed first.
    folder_ = fs::temp_directory_path() /
              ("filecontents_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Read(const fs::path &p) {
    platform::ReadStatus status;
    std::string error;
    std::string bytes = platform::ReadWholeFile(p, status, error);
    EXPECT_EQ(status, platform::ReadStatus::Read) << error;
    return bytes;
  }
  unsigned Mode(const fs::path &p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    return st.st_mode & 07777;
  }
  fs::path folder_;
};

TEST_F(FileContentsTest, ReplacesWholeContentsAndLeavesNoTemporaryFile) {
  const fs::path file = folder_ / "log.elf";
  std::string error;
  const std::string big(200000, 'x');
  // The order matters: a long text, then a shorter one and an empty one, check that no old bytes
  // survive past the new end, and the 200000-byte case checks a large write.
  const std::string cases[] = {"primeiro conteúdo, mais longo", "curto", "", big};
  for (const auto &contents : cases) {
    ASSERT_TRUE(platform::ReplaceFileContents(file, contents, error)) << error;
    EXPECT_EQ(Read(file), contents);
  }
  // One entry left in the folder means no temporary file stayed behind after any of the four
  // replacements.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
  EXPECT_EQ(Mode(file), 0600u);  // a new log is its owner's
}

TEST_F(FileContentsTest, FifoAndDeviceAreWrittenStraightThrough) {
  // A FIFO stays a FIFO and its reader gets the bytes; /dev/null stays a device.
  const fs::path fifo = folder_ / "out.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO for writing waits for a reader, so the reader runs on its own thread while the
  // write happens on this one.
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  std::string error;
  EXPECT_TRUE(platform::ReplaceFileContents(fifo, "<Doc/>", error)) << error;
  reader.join();
  EXPECT_EQ(received, "<Doc/>");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(platform::ReplaceFileContents("/dev/null", "x", error)) << error;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);  // no temporary
}

TEST_F(FileContentsTest, KeepsPermissionsAndFollowsLinks) {
  const fs::path target = folder_ / "real.elf", link = folder_ / "link.elf";
  // The target starts at 0640, not the 0600 a new file gets, so the mode check below shows that
  // the existing mode was kept.
  std::ofstream(target) << "old";
  ::chmod(target.c_str(), 0640);
  fs::create_symlink(target, link);
  std::string error;
  ASSERT_TRUE(platform::ReplaceFileContents(link, "new", error)) << error;
  // The link must still be a link, and only its target's contents change.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(Mode(target), 0640u);
}

TEST_F(FileContentsTest, ReadTellsMissingFromUnreadable) {
  platform::ReadStatus status;
  std::string error;
  platform::ReadWholeFile(folder_ / "missing.elf", status, error);
  EXPECT_EQ(status, platform::ReadStatus::Missing);
  platform::ReadWholeFile(folder_, status, error);  // a folder opens but does not read
  EXPECT_EQ(status, platform::ReadStatus::Failed);
  EXPECT_NE(error.find(folder_.string()), std::string::npos);
  // A missing parent folder makes the replace fail, and the error text must name the file.
  EXPECT_FALSE(platform::ReplaceFileContents(folder_ / "no/such/folder.elf", "x", error));
  EXPECT_NE(error.find("folder.elf"), std::string::npos);
}

}  // namespace
