/*
 * Tests ReadClientLibraryPathFile, which turns the first line of a CaminhoGDS.txt file in a given
 * folder into a path to libfbclient.so.2, and SuiteFolder, which takes its folder from
 * VELTRANO_DIR. A table of file contents is run through the reader, with each case written to a
 * fresh temporary folder. Two further tests expect EInOutError: one when the file exists but
 * cannot be read because of its permissions, and one when the file opens but the read fails.
 */
#include <gtest/gtest.h>

#include "QtPrint.h"

#include "app/ClientLibraryPath.h"
#include "platform/Exception.h"
#include "tests/support/Unprivileged.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each row holds a name, used as the suffix of the instantiated test, then the file's bytes, then
// the path expected back.
struct PathCase {
  const char *name;
  std::optional<std::string> file;  // nullopt: no file
  QString expected;
};

// hundred is "/" plus 99 'd's, 100 characters. A line of exactly 100 gets the library name with no
// separator added. longer adds "/more", which the 100-character cut drops, so both cases expect
// the same path.
std::vector<PathCase> Cases() {
  const std::string hundred = "/" + std::string(99, 'd');
  const std::string longer = hundred + "/more";
  return {
      {"NoFile", std::nullopt, ""},
      {"EmptyFile", "", ""},
      {"EmptyFirstLine", "\n/opt/firebird\n", ""},
      {"FolderGetsSeparatorAndLibrary", "/opt/firebird/lib", "/opt/firebird/lib/libfbclient.so.2"},
      {"TrailingSeparatorKept", "/opt/firebird/lib/\r\n", "/opt/firebird/lib/libfbclient.so.2"},
      {"OnlyTheFirstLineCounts", "/srv/ib\n/other/folder\n", "/srv/ib/libfbclient.so.2"},
      {"ExactlyHundredGetsNoSeparator", hundred + "\n", QString::fromStdString(hundred) + "libfbclient.so.2"},
      {"LongerLineIsCutToHundred", longer, QString::fromStdString(hundred) + "libfbclient.so.2"},
  };
}

class ClientLibraryPathFile : public ::testing::TestWithParam<PathCase> {};

TEST_P(ClientLibraryPathFile, GivesTheLibraryPathOrNothing) {
  const PathCase &c = GetParam();
  QTemporaryDir dir;
  if (c.file) {
    QFile f(dir.filePath("CaminhoGDS.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The raw bytes are written, so line ends such as "\r\n" reach the reader unchanged.
    f.write(c.file->data(), static_cast<qint64>(c.file->size()));
  }
  EXPECT_EQ(ReadClientLibraryPathFile(dir.path() + "/"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ClientLibraryPathFile, ::testing::ValuesIn(Cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ClientLibraryPath, SuiteFolderComesFromTheEnvironment) {
  // A null saved value means the variable was unset, and it is then left unset after the test.
  const QByteArray saved = qgetenv("VELTRANO_DIR");
  qputenv("VELTRANO_DIR", "/srv/suite");
  // The folder comes back with a trailing slash. With the variable unset, a fixed default is used.
  EXPECT_EQ(SuiteFolder(), "/srv/suite/");
  qunsetenv("VELTRANO_DIR");
  EXPECT_EQ(SuiteFolder(), "/opt/veltrano/");
  if (!saved.isNull()) qputenv("VELTRANO_DIR", saved);
}

TEST(ClientLibraryPath, UnreadableFileIsAnInOutError) {
  QTemporaryDir dir;
  QFile f(dir.filePath("CaminhoGDS.txt"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("/opt/fb\n");
  f.close();
  ::chmod(QFile::encodeName(f.fileName()).constData(), 0);
  // The folder stays searchable, so the file is there but cannot be read.
  ::chmod(QFile::encodeName(dir.path()).constData(), 0711);
  // A process with superuser rights could read a mode-0 file anyway, so the read must run with
  // Effective() true.
  testsupport::Unprivileged nobody;
  ASSERT_TRUE(nobody.Effective());
  EXPECT_THROW(ReadClientLibraryPathFile(dir.path() + "/"), EInOutError);
}

TEST(ClientLibraryPath, ReadErrorIsAnInOutError) {
  // /proc/self/mem opens but fails with EIO when read from offset 0.
  QTemporaryDir dir;
  // The link carries the expected file name, so opening succeeds and only the read fails.
  ASSERT_TRUE(QFile::link("/proc/self/mem", dir.filePath("CaminhoGDS.txt")));
  EXPECT_THROW(ReadClientLibraryPathFile(dir.path() + "/"), EInOutError);
}

}  // namespace
