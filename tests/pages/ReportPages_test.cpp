// The pages widget: which tabs show which page for each LogOptions, the start page, the page
// contents, column widths kept in the settings file, and the IDE request of an activated stack row.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QTabBar>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/capture/ZeriruSettings.h"
#include "dialoghost/EListView.h"
#include "dialoghost/IdeSourceRequest.h"
#include "dialoghost/ReportPages.h"
#include "platform/LocalDatagram.h"
#include "tests/pages/StackFixture.h"

using namespace pagestest;

namespace {

// Page data with the default text table, the given LogOptions and settings file, and fixed
// contents for each page: a header part, one assembler line, a CPU text, the TwoThreads call stack
// rows and a single module row.
TReportPagesData Data(std::uint8_t logOptions, const std::string &settings) {
  TReportPagesData data;
  for (const char *text : DefaultZeriruTexts()) data.Texts.emplace_back(text);
  data.LogOptions = logOptions;
  data.SettingsFile = settings;
  // The braces and backslash in the message let the General test check that such characters are
  // shown unchanged.
  data.HeaderPart = "ZeriruVuv 6.0.6\r\n\r\nException:\r\n----------\r\n  2.5 Type   : EAccessViolation\r\n"
                    "  2.6 Message: a {b} \\c";
  data.AssemblerText = "; UMirlon.BitBtn5Click (Line=248 - Offset=3)\r\n0000000000401000  mov     eax, [$0010]\r\n";
  data.CpuText = "Registers:\r\n-----\r\n";
  TZeriruModuleOptions options("test", false);
  data.CallStackRows = CallStackRows(TwoThreads(), Threads(), 100, Modules(), options);
  data.ModuleRows = ModuleRows({{0x400000, "/opt/app/balancos", "", "1.0", 1234, 0}}, {kModuleKindExecutable});
  return data;
}

// Tab captions in tab order, for comparing with what a LogOptions value should show.
std::vector<std::string> TabTexts(const TReportPages &pages) {
  std::vector<std::string> texts;
  for (int i = 0; i < pages.Tabs()->count(); ++i) texts.push_back(pages.Tabs()->tabText(i).toStdString());
  return texts;
}

// Each test gets a fresh temporary folder; the settings file in it does not exist until something
// writes it.
class Pages : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::string Settings() const { return dir.filePath("ZeriruVuv.ini").toStdString(); }
};

}  // namespace

// For each LogOptions value, the captions come from text slots, and tab i maps to a page and back
// again. The table shows 0x10 adding pages 2 and 3 and 0x20 adding pages 4 and 5; when a pair is
// hidden, the later tabs move up by two.
TEST(PageMapping, TabsToPagesForEveryPairShown) {
  struct Case {
    std::uint8_t logOptions;
    std::vector<int> pages;  // page of tab 0, 1, ...
    std::vector<int> captions;
  };
  const Case cases[] = {
      {0x30, {0, 1, 2, 3, 4, 5}, {5, 7, 9, 11, 13, 15}},
      {0x20, {0, 1, 4, 5}, {5, 7, 13, 15}},
      {0x10, {0, 1, 2, 3}, {5, 7, 9, 11}},
      {0x00, {0, 1}, {5, 7}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.logOptions));
    EXPECT_EQ(TabCaptionSlots(c.logOptions), c.captions);
    for (std::size_t tab = 0; tab < c.pages.size(); ++tab) {
      EXPECT_EQ(PageOfTab(static_cast<int>(tab), c.logOptions), c.pages[tab]);
      EXPECT_EQ(TabOfPage(c.pages[tab], c.logOptions), static_cast<int>(tab));
    }
  }
  // Both pairs hidden: indices 2 and 3 become 4 and 5, then 6 and 7, which are no pages.
  EXPECT_EQ(PageOfTab(2, 0x00), 6);
  EXPECT_EQ(PageOfTab(3, 0x00), 7);
  // With only the first pair shown, tab 4 maps past it to 6, which is no page. Mapping a hidden
  // page back to a tab gives -1.
  EXPECT_EQ(PageOfTab(4, 0x10), 6);
  EXPECT_EQ(TabOfPage(kPageModules, 0x20), -1);
  // Start pages: a page of a hidden pair, or no page at all, opens on General.
  EXPECT_EQ(StartPage(2, 0x20), kPageGeneral);
  EXPECT_EQ(StartPage(3, 0x20), kPageGeneral);
  EXPECT_EQ(StartPage(4, 0x20), kPageAssembler);
  EXPECT_EQ(StartPage(5, 0x10), kPageGeneral);
  // The start value is a page index, not a tab index: 4 under 0x20 opens Assembler, which sits on
  // tab 2. Value 9 is past every page and falls back to General.
  EXPECT_EQ(StartPage(3, 0x30), kPageProcesses);
  EXPECT_EQ(StartPage(9, 0x30), kPageGeneral);
}

// ShowPage takes a tab index (2) and CurrentPage reports the page (Assembler). A text page
// provides PageText and a list page PageList; while one is shown, the other is null.
TEST_F(Pages, ModulesPairHiddenShowsAssemblerOnTheThirdTab) {
  TReportPages pages(Data(0x20, Settings()));
  EXPECT_EQ(TabTexts(pages), (std::vector<std::string>{"General", "Call Stack", "Assembler", "CPU"}));
  pages.ShowPage(2);
  EXPECT_EQ(pages.CurrentPage(), kPageAssembler);
  EXPECT_EQ(pages.Tabs()->currentIndex(), 2);
  EXPECT_EQ(pages.PageHeading()->text(), "Assembler Information");
  ASSERT_NE(pages.PageText(), nullptr);
  EXPECT_TRUE(pages.PageText()->toPlainText().contains("mov     eax, [$0010]"));
  // The tab bar's own change shows the page too.
  pages.Tabs()->setCurrentIndex(1);
  EXPECT_EQ(pages.CurrentPage(), kPageCallStack);
  EXPECT_NE(pages.PageList(), nullptr);
  EXPECT_EQ(pages.PageText(), nullptr);
}

TEST_F(Pages, StartTabOfAHiddenPairOpensOnGeneral) {
  auto data = Data(0x20, Settings());
  // Start page 2 is hidden under 0x20, so General opens; start page 5 (CPU) opens on tab 3.
  data.DialogStartTab = 2;
  TReportPages pages(data);
  EXPECT_EQ(pages.CurrentPage(), kPageGeneral);
  EXPECT_EQ(pages.Tabs()->currentIndex(), 0);
  // The General page shows the header part, its escapes read back unchanged.
  EXPECT_EQ(pages.PageHeading()->text(), "General Information");
  // The comparison turns CR LF into LF, since the text widget holds plain newlines.
  EXPECT_EQ(pages.PageText()->toPlainText(), QString::fromStdString(data.HeaderPart).replace("\r\n", "\n"));
  EXPECT_TRUE(pages.PageText()->isReadOnly());

  // Both pairs hidden: a third tab would name no page, and none is shown.
  TReportPages two(Data(0x00, Settings()));
  EXPECT_EQ(TabTexts(two), (std::vector<std::string>{"General", "Call Stack"}));
  two.ShowPage(2);
  // A tab that names no page leaves CurrentPage at kPageCount and no page widget.
  EXPECT_EQ(two.CurrentPage(), kPageCount);
  EXPECT_EQ(two.PageWidget(), nullptr);

  data.DialogStartTab = 5;
  TReportPages cpu(data);
  EXPECT_EQ(cpu.CurrentPage(), kPageCpu);
  EXPECT_EQ(cpu.Tabs()->currentIndex(), 3);
}

// Column widths are saved under Coordinates when a list page is replaced or the pages widget is
// destroyed, and the next instance reads them back. The Modules keys do not match the column
// numbers: column 6 is saved as ColMod5 and column 5 as ColMod6.
TEST_F(Pages, ColumnWidthsComeBackAtTheNextDialog) {
  {
    TReportPages pages(Data(0x30, Settings()));
    pages.ShowPageIndex(kPageCallStack);
    EXPECT_EQ(pages.PageList()->header()->sectionSize(1), 92);  // defaults
    EXPECT_EQ(pages.PageList()->header()->sectionSize(5), 61);
    pages.PageList()->header()->resizeSection(2, 301);
    pages.ShowPageIndex(kPageModules);  // the Call Stack page is destroyed: its widths are saved
    EXPECT_EQ(ReadSetting(Settings(), "Coordinates", "Col2", ""), "301");
    EXPECT_EQ(pages.PageList()->header()->sectionSize(6), 712);  // Path, "ColMod5"
    EXPECT_EQ(pages.PageList()->header()->sectionSize(5), 80);   // Modified, "ColMod6"
    pages.PageList()->header()->resizeSection(6, 999);
  }  // the dialog closes with the Modules page open
  EXPECT_EQ(ReadSetting(Settings(), "Coordinates", "ColMod5", ""), "999");
  // Modified was never resized, yet its default of 80 is written too.
  EXPECT_EQ(ReadSetting(Settings(), "Coordinates", "ColMod6", ""), "80");

  TReportPages again(Data(0x30, Settings()));
  again.ShowPageIndex(kPageCallStack);
  EXPECT_EQ(again.PageList()->header()->sectionSize(2), 301);
  again.ShowPageIndex(kPageModules);
  EXPECT_EQ(again.PageList()->header()->sectionSize(6), 999);
  EXPECT_EQ(again.PageList()->model()->headerData(6, Qt::Horizontal).toString(), "Path");
  EXPECT_EQ(again.PageList()->model()->headerData(5, Qt::Horizontal).toString(), "Modified");

  // A width that is not a number gives the default.
  WriteSetting(Settings(), "Coordinates", "ColPro1", "wide");
  again.ShowPageIndex(kPageProcesses);
  // A stored width that does not parse falls back to the column default, 134 for Processes column
  // 1.
  EXPECT_EQ(again.PageList()->header()->sectionSize(1), 134);
}

// Activating a stack row that has a line sends a 376-byte record to each of the sockets ZeriruVuv0
// to ZeriruVuv3 under XDG_RUNTIME_DIR that has a listener. Here two listen and both receive it,
// while IdeRequestsSent counts it once.
TEST_F(Pages, ActivatedStackRowSendsTheIdeRequest) {
  const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
  // Pointing XDG_RUNTIME_DIR at the test folder makes the sockets be looked for there. It is
  // restored at the end, or unset if it had no value before.
  qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
  {
    // Two of the four sockets listen.
    platform::LocalDatagramReceiver first(dir.filePath("ZeriruVuv0").toStdString());
    platform::LocalDatagramReceiver third(dir.filePath("ZeriruVuv2").toStdString());
    ASSERT_TRUE(first.IsOpen() && third.IsOpen());
    TReportPages pages(Data(0x30, Settings()));
    pages.resize(800, 400);
    pages.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages));
    pages.ShowPageIndex(kPageCallStack);
    TListView *list = pages.PageList();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(1, 0));  // "BitBtn5Click", line 248
    QTest::keyClick(list, Qt::Key_Return);
    // Record layout: 90-byte text slots for unit, class and procedure at 90, 180 and 270; line and
    // offset as 32-bit numbers at 360 and 364; and the module's compile date as a double at 368.
    for (auto *socket : {&first, &third}) {
      const auto record = socket->Receive(5000);
      ASSERT_TRUE(record);
      ASSERT_EQ(record->size(), 376u);
      EXPECT_STREQ(reinterpret_cast<const char *>(record->data() + 90), "UMirlon.cpp");
      EXPECT_STREQ(reinterpret_cast<const char *>(record->data() + 180), "TMirlon");
      EXPECT_STREQ(reinterpret_cast<const char *>(record->data() + 270), "BitBtn5Click");
      std::int32_t line = 0, offset = 0;
      std::memcpy(&line, record->data() + 360, 4);
      std::memcpy(&offset, record->data() + 364, 4);
      EXPECT_EQ(line, 248);
      EXPECT_EQ(offset, 3);
      double date = 0;
      std::memcpy(&date, record->data() + 368, 8);
      EXPECT_EQ(date, 46000.5);
    }
    EXPECT_EQ(pages.IdeRequestsSent(), 1);

    // A row without a line sends nothing; a header activated folds its group wherever it is hit.
    list->setCurrentIndex(list->model()->index(3, 0));  // "QWidget::event", no line
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(pages.IdeRequestsSent(), 1);
    // The short wait confirms that no second record arrived.
    EXPECT_FALSE(first.Receive(50));
    const int shown = pages.PageItems()->ShownCount();
    const QRect header = list->RowRect(0);
    // The double click lands on the header's centre, away from its sign. Activation folds a header
    // wherever it is hit, so the shown count drops.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_LT(pages.PageItems()->ShownCount(), shown);
  }
  if (oldRuntime.isNull())
    qunsetenv("XDG_RUNTIME_DIR");
  else
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

TEST_F(Pages, UserInputOnThePagesIsSignalled) {
  TReportPages pages(Data(0x30, Settings()));
  pages.resize(800, 400);
  pages.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages));
  QSignalSpy input(&pages, &TReportPages::UserInput);
  pages.Tabs()->setCurrentIndex(1);  // a tab change
  EXPECT_EQ(input.count(), 1);
  QTest::mouseClick(pages.PageList()->viewport(), Qt::LeftButton, {}, QPoint(50, 30));
  QTest::keyClick(pages.PageList(), Qt::Key_Down);
  // Only a lower bound is checked, since a click and a key can each give more than one signal.
  EXPECT_GE(input.count(), 3);
  const int before = input.count();
  pages.Tabs()->setCurrentIndex(0);
  QTest::mouseClick(pages.PageText()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_GE(input.count(), before + 2);
}

// Four 90-byte text slots, each cut to 89 characters so a terminating zero always remains. After
// them, line and offset as signed 32-bit values, so -7 is F9 FF FF FF, and then the date.
TEST(IdeSourceRequest, RecordLayout) {
  const std::string longName(200, 'x');
  const auto record = IdeSourceRequest("Unit.cpp", longName, "Proc", -7, -1, 0.0);
  ASSERT_EQ(record.size(), 376u);
  for (int i = 0; i < 90; ++i) EXPECT_EQ(record[i], 0) << i;  // the first text is empty
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(record.data() + 90)), "Unit.cpp");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(record.data() + 180)), std::string(89, 'x'));  // cut, terminated
  EXPECT_EQ(record[180 + 89], 0);
  const std::uint8_t numbers[] = {0xF9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(record.data() + 360, numbers, 16));
  // CompileDate: its 8 bytes in the order they are stored (1.0 is 0x3FF0000000000000).
  const auto dated = IdeSourceRequest("", "", "", 1, 1, 1.0);
  const std::uint8_t date[] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(0, std::memcmp(dated.data() + 368, date, 8));
  // Nobody listening: nothing written, nothing waits.
  QTemporaryDir empty;
  // With no socket in the folder, SendIdeSourceRequest returns 0 and does not block.
  EXPECT_EQ(SendIdeSourceRequest(dated, empty.path().toStdString()), 0);
  // IdeSourceSockets builds the four socket paths from a folder, numbered 0 to 3.
  EXPECT_EQ(IdeSourceSockets("/run/x")[3], "/run/x/ZeriruVuv3");
}
