/*
 * Tests how crash-report attachments are gathered, packed and named. A fixture gives each test its
 * own scratch folder with a tmp subfolder used as the temporary folder, and a log file name whose
 * base name, as the expectations show, becomes the report file in that folder. CollectAttachments
 * builds the list from the settings. PrepareAttachments also hands that list to an attached-files
 * event, then packs what exists into BugReport.zip. AttachmentName adds computer-name and time
 * suffixes to a file name. Archives are checked by running the unzip tool, so it must be on the
 * path.
 */
#include "crash/delivery/Attachments.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>

#include "TestSupport.h"
#include "platform/ComputerName.h"

namespace fs = std::filesystem;
using delivery_test::Quote;
using delivery_test::RunCommand;

namespace {

// Records what the attached-files event was handed and lets a test change the list.
class RecordingAttachedFilesEvent : public TAttachedFilesEvent {
 public:
  // Copies the list before applying change, so seen holds what the code offered, not what the test
  // edited; calls lets tests check the event fires exactly once per PrepareAttachments run.
  void AttachedFilesRequest(AttachmentList &files) override {
    ++calls;
    seen = files;
    if (change) change(files);
  }
  int calls = 0;
  AttachmentList seen;
  // Left empty unless a test edits the list; the edited list is what gets packed, as
  // EventHandlersMayReplaceTheList shows.
  std::function<void(AttachmentList &)> change;
};

// Lists entry names through unzip -Z1, one per line, sorted so comparisons don't depend on the
// order entries were stored.
std::vector<std::string> ArchiveNames(const std::string &archive) {
  const auto r = RunCommand("unzip -Z1 " + Quote(archive));
  std::vector<std::string> names;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) names.push_back(line);
  std::sort(names.begin(), names.end());
  return names;
}

class Attachments : public ::testing::Test {
 protected:
  // The temporary folder ends with a slash because Tmp joins names by plain concatenation.
  Attachments() : folder_(delivery_test::CurrentTestName()) {
    fs::create_directories(folder_.Dir() / "tmp");
    settings_.TempFolder = folder_.Path("tmp") + "/";
    // Only the file name part matters to these tests: the report file is expected at Tmp with the
    // same base name, not at this path.
    settings_.LogFileName = "/home/user/.local/share/ZeriruVuv/balancos.elf";
  }
  std::string Tmp(const std::string &name) const { return settings_.TempFolder + name; }
  void WriteReportFile() {
    // Trailing CRLF pairs let the encrypted-archive test check that the bytes come back unchanged.
    delivery_test::WriteFile(Tmp("balancos.elf"), "the report\r\n\r\n\r\n");
  }

  delivery_test::ScratchFolder folder_;
  AttachmentSettings settings_;
};

TEST_F(Attachments, ExistingFileBlankEntryAndMissingFileGiveAnArchiveOfTheExistingOnes) {
  const std::string existing = folder_.Path("docs/notes.txt");
  fs::create_directories(folder_.Dir() / "docs");
  delivery_test::WriteFile(existing, "notes of the user");
  // Three entries: an existing file, a blank one and a path that does not exist. The event sees
  // all three plus the report file, but only the two existing files are packed.
  settings_.AttachedFiles = existing + ";  ;" + folder_.Path("missing.txt");
  WriteReportFile();
  // Both sending modes must give the same event input, list and archive.
  for (bool forMail : {false, true}) {
    AttachmentList list;
    RecordingAttachedFilesEvent event;
    PrepareAttachments(settings_, forMail, list, &event);
    EXPECT_EQ(event.calls, 1);
    EXPECT_EQ(event.seen,
              (AttachmentList{existing, "", folder_.Path("missing.txt"), Tmp("balancos.elf")}));
    // After packing, the list holds only the archive path, not the files that went into it.
    EXPECT_EQ(list, AttachmentList{Tmp("BugReport.zip")});
    EXPECT_EQ(RunCommand("unzip -t " + Quote(Tmp("BugReport.zip"))).exitCode, 0);
    EXPECT_EQ(ArchiveNames(Tmp("BugReport.zip")),
              (std::vector<std::string>{"balancos.elf", "notes.txt"}));
    EXPECT_EQ(RunCommand("unzip -p " + Quote(Tmp("BugReport.zip")) + " notes.txt").output,
              "notes of the user");
  }
}

// One row of the option table: the inputs CollectAttachments reads and the file names expected, in
// order, inside the temporary folder.
struct CollectCase {
  const char *name;
  bool forMail, attachToWeb, screenshotChecked, lastHtmlPageKnown;
  std::uint16_t sendOptions;
  std::vector<std::string> expected;  // names in the temporary folder
};

class CollectAttachmentsCases : public Attachments,
                                public ::testing::WithParamInterface<CollectCase> {};

TEST_P(CollectAttachmentsCases, AddsTheFilesTheOptionsAskFor) {
  const auto &c = GetParam();
  settings_.AttachToWeb = c.attachToWeb;
  settings_.ScreenshotChecked = c.screenshotChecked;
  settings_.LastHtmlPageKnown = c.lastHtmlPageKnown;
  settings_.SendOptions = c.sendOptions;
  // Starting with a stale entry checks that CollectAttachments replaces the list rather than
  // appending to it.
  AttachmentList list{"left over"};
  CollectAttachments(settings_, c.forMail, list);
  AttachmentList expected;
  for (const auto &name : c.expected) expected.push_back(Tmp(name));
  EXPECT_EQ(list, expected);
}

// The rows show these rules. The report file comes in every case except a mail sending with
// AttachToWeb. The screenshot needs both ScreenshotChecked and bit 0x10, and the last HTML page
// needs both LastHtmlPageKnown and bit 0x40. Bit 0x08 adds the xml file. Files follow in the order
// report, screenshot, page, xml.
INSTANTIATE_TEST_SUITE_P(
    Options, CollectAttachmentsCases,
    ::testing::Values(
        CollectCase{"Web", false, false, false, false, 0, {"balancos.elf"}},
        CollectCase{"Mail", true, false, false, false, 0, {"balancos.elf"}},
        CollectCase{"MailWithReportInTheBody", true, true, false, false, 0, {}},
        CollectCase{"WebAlwaysTakesTheReportFile", false, true, false, false, 0, {"balancos.elf"}},
        CollectCase{
            "ScreenshotNeedsTheCheckBox", false, false, false, false, 0x10, {"balancos.elf"}},
        CollectCase{"ScreenshotNeedsBit4", false, false, true, false, 0, {"balancos.elf"}},
        CollectCase{
            "Screenshot", false, false, true, false, 0x10, {"balancos.elf", "Screenshot.png"}},
        CollectCase{"LastPageNeedsAPage", false, false, false, false, 0x40, {"balancos.elf"}},
        CollectCase{
            "LastPage", false, false, false, true, 0x40, {"balancos.elf", "LastHTMLPage.html"}},
        CollectCase{"Xml", false, false, false, false, 0x08, {"balancos.elf", "balancos.xml"}},
        CollectCase{"Everything",
                    true,
                    false,
                    true,
                    true,
                    0x3FF,
                    {"balancos.elf", "Screenshot.png", "LastHTMLPage.html", "balancos.xml"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Attachments, AttachedFilesAreSplitAtSemicolonsAndTrimmed) {
  // Splitting gives four entries: surrounding spaces are cut and the two empty pieces stay as
  // empty strings rather than being dropped. The report file still comes last.
  settings_.AttachedFiles = " /a/one.txt ;/b/two.log;;  ";
  AttachmentList list;
  CollectAttachments(settings_, true, list);
  EXPECT_EQ(list, (AttachmentList{"/a/one.txt", "/b/two.log", "", "", Tmp("balancos.elf")}));
}

TEST_F(Attachments, EventHandlersMayReplaceTheList) {
  WriteReportFile();
  const std::string extra = folder_.Path("extra.dat");
  delivery_test::WriteFile(extra, "extra");
  RecordingAttachedFilesEvent event;
  // Removing the report and adding another file leaves only extra.dat in the archive, proving the
  // packed list is the one the handler edited.
  event.change = [&](AttachmentList &files) {
    files.erase(std::remove(files.begin(), files.end(), Tmp("balancos.elf")), files.end());
    files.push_back(extra);
  };
  AttachmentList list;
  PrepareAttachments(settings_, false, list, &event);
  EXPECT_EQ(list, AttachmentList{Tmp("BugReport.zip")});
  EXPECT_EQ(ArchiveNames(Tmp("BugReport.zip")), std::vector<std::string>{"extra.dat"});
}

TEST_F(Attachments, NothingToPackLeavesTheArchiveNameOnly) {
  // An archive left from an earlier sending; with nothing existing to pack it must stay untouched
  // while the list still names it.
  delivery_test::WriteFile(Tmp("BugReport.zip"), "the archive of an earlier sending");
  AttachmentList list;
  RecordingAttachedFilesEvent event;
  PrepareAttachments(settings_, false, list, &event);  // the report file was not written
  EXPECT_EQ(list, AttachmentList{Tmp("BugReport.zip")});
  EXPECT_EQ(delivery_test::ReadFile(Tmp("BugReport.zip")), "the archive of an earlier sending")
      << "the archive is only written when there is something to pack";
}

TEST_F(Attachments, ZipPasswordEncryptsTheArchive) {
  WriteReportFile();
  settings_.ZipPassword = "s3nha";
  AttachmentList list;
  PrepareAttachments(settings_, false, list, nullptr);
  EXPECT_EQ(RunCommand("unzip -t -P s3nha " + Quote(list[0])).exitCode, 0);
  // A wrong password must fail, showing the archive is really encrypted and not just accepting any
  // password.
  EXPECT_NE(RunCommand("unzip -t -P wrong " + Quote(list[0])).exitCode, 0);
  EXPECT_EQ(RunCommand("unzip -p -P s3nha " + Quote(list[0]) + " balancos.elf").output,
            "the report\r\n\r\n\r\n");
}

// tm_isdst -1 lets mktime decide daylight saving itself, so the result matches the local
// wall-clock fields the expected names are built from.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day;
  tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = second, tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST_F(Attachments, NamesCarryTheComputerNameAndTheTimeWhenAsked) {
  // Whatever the local zone, the time suffix is the local fields written year to second with no
  // separators, 14 digits.
  settings_.ProcessingTime = LocalTime(2026, 12, 1, 9, 5, 7);
  const std::string host = ComputerName();
  ASSERT_FALSE(host.empty());
  const struct {
    std::uint16_t bits;
    std::string file, expected;
  } cases[] = {
      {0, "/tmp/x/BugReport.zip", "BugReport.zip"},
      {0x200, "/tmp/x/BugReport.zip", "BugReport__" + host + ".zip"},
      {0x100, "/tmp/x/BugReport.zip", "BugReport__20261201090507.zip"},
      {0x300, "/tmp/x/BugReport.zip", "BugReport__" + host + "__20261201090507.zip"},
      {0x300, "Screenshot.png", "Screenshot__" + host + "__20261201090507.png"},
      {0x300, "/a.b/README", "README__" + host + "__20261201090507"},
      {0x100, "/x/archive.tar.gz", "archive.tar__20261201090507.gz"},
  };
  // 0x200 adds the computer name and 0x100 the time, each after a double underscore, with the name
  // first when both are set. The suffix goes before the last extension only, so archive.tar.gz
  // keeps .gz. A dot in a folder name is ignored, as README shows, and directories are dropped
  // from the result.
  for (const auto &c : cases) {
    settings_.SendOptions = c.bits;
    EXPECT_EQ(AttachmentName(settings_, c.file), c.expected) << c.bits << " " << c.file;
  }
}

}  // namespace
