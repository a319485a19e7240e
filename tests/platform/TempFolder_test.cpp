/*
 * Tests the per-process temporary folder with TMPDIR pointed at a fresh folder for each test. The
 * folder is expected under TMPDIR with the process id in its name, as a directory of mode 0700,
 * and it is returned unchanged on later calls. A world-writable folder already at that name leads
 * to a different name with a dash suffix. A symbolic link at that name leads to a different, real
 * folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Points TMPDIR at a fresh folder for one test.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *old = std::getenv("TMPDIR");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    // temp_directory_path still sees the old TMPDIR here, because the variable is changed only
    // afterwards.
    base_ = fs::temp_directory_path() /
            ("platform_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
    ::setenv("TMPDIR", base_.c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_)
      ::setenv("TMPDIR", old_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  fs::path base_;
  std::string old_;
  bool hadOld_ = false;
};

TEST_F(TempFolderTest, IsAPrivatePerProcessSubfolderOfTmpdir) {
  const std::string folder = TempFolder();
  // The returned path ends in a slash.
  EXPECT_EQ(folder, base_.string() + "/ZeriruVuv-" + std::to_string(::getpid()) + "/");
  struct stat st;
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(TempFolder(), folder);
}

TEST_F(TempFolderTest, AFolderOfThatNameThatOthersCanWriteIsNotUsed) {
  const std::string taken = base_.string() + "/ZeriruVuv-" + std::to_string(::getpid());
  fs::create_directories(taken);
  fs::permissions(taken, fs::perms::all);  // world-writable: someone else's hand may be in it
  const std::string folder = TempFolder();
  EXPECT_NE(folder, taken + "/");
  EXPECT_EQ(folder.rfind(taken + "-", 0), 0u) << folder;
  struct stat st;
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TempFolderTest, ASymbolicLinkOfThatNameIsNotFollowed) {
  const std::string taken = base_.string() + "/ZeriruVuv-" + std::to_string(::getpid());
  fs::create_directories(base_ / "elsewhere");
  fs::permissions(base_ / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
  // The link's target is a 0700 folder of this user, so the link itself is the only thing that can
  // make the name unusable.
  fs::create_directory_symlink(base_ / "elsewhere", taken);
  const std::string folder = TempFolder();
  EXPECT_NE(folder, taken + "/");
  EXPECT_TRUE(fs::is_directory(folder));
  // The returned folder's parent must not be a link, so the folder is not reached through one.
  EXPECT_FALSE(fs::is_symlink(fs::path(folder).parent_path()));
}

}  // namespace
