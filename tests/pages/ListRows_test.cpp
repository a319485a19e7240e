// The Call Stack rows made from a stack list: which entries show, where headers and separators go,
// the thread and leak lines, colour codes and icons; the Modules and Processes rows.
#include <gtest/gtest.h>

#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/report/ListRows.h"
#include "tests/pages/StackFixture.h"

using namespace pagestest;

// Rows from the TwoThreads stack, with exception thread 100: each thread or leak opens with a
// header row. A live thread's entries end in a blank separator row, but a Calling Thread group
// follows its thread with no separator.
TEST(ListRows, TwoThreadsAStarterAndALeak) {
  TZeriruModuleOptions options("test", false);
  const auto stack = TwoThreads();
  const auto rows = CallStackRows(stack, Threads(), 100, Modules(), options);

  // For a header the test checks text and colour; for an entry it checks the procedure column and
  // whether it is a separator, which here means an empty procedure.
  struct Row {
    bool header;
    std::string text;  // header text, or the procedure column
    int colour;
    int icon;
  };
  // Colour codes: 3 for the exception thread, 1 for the running thread and the leak, 0 for the
  // calling thread. Entries with source get icon 3, the one without (QWidget::event) gets icon 0,
  // and headers and separators get -1.
  const std::vector<Row> expected = {
      {true, "Exception Thread: ID=100; Priority=5; Class=TWorkerThread; [Main]", 3, -1},
      {false, "BitBtn5Click", 0, 3},
      {false, "ApplyAndRefresh", 0, 3},
      {false, "QWidget::event", 0, 0},
      {false, "", 0, -1},  // separator: the next thread's entries are on a live stack
      {true, "Running Thread: ID=200; Priority=??", 1, -1},
      {false, "Execute", 0, 3},
      {true, "Calling Thread: ID=300; Priority=0", 0, -1},  // no separator before a starter's stack
      {false, "StartWorker", 0, 3},
      {false, "", 0, -1},
      {true, "Memory Leak: Type=Data; Total size=48; Count=2", 1, -1},
      {false, "Leaky", 0, 3},
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].IsHeader, expected[i].header);
    if (expected[i].header) {
      EXPECT_EQ(rows[i].HeaderText, expected[i].text);
      EXPECT_EQ(rows[i].ColourCode, expected[i].colour);
    } else {
      // Every non-header row, separators included, has six columns: address, module, unit, class,
      // procedure and line.
      ASSERT_EQ(rows[i].ColumnTexts.size(), 6u);
      EXPECT_EQ(rows[i].ColumnTexts[4], expected[i].text);
      EXPECT_EQ(rows[i].IsSeparator(), expected[i].text.empty());
    }
    EXPECT_EQ(rows[i].IconIndex, expected[i].icon);
  }
  // The address is padded to 16 hex digits. The line column "248[3]" is the line with its offset
  // in brackets, and both are also kept as numbers in Line and LineOffset.
  EXPECT_EQ(rows[1].ColumnTexts, (std::vector<std::string>{"0000000000401000", "balancos", "UMirlon.cpp", "TMirlon",
                                                           "BitBtn5Click", "248[3]"}));
  EXPECT_EQ(rows[1].Line, 248);
  EXPECT_EQ(rows[1].LineOffset, 3);
  EXPECT_EQ(rows[1].ModuleCompileDate, 46000.5);
  // An entry with no line leaves the line column empty and LineOffset at -1.
  EXPECT_EQ(rows[3].ColumnTexts[5], "");
  EXPECT_EQ(rows[3].LineOffset, -1);
}

// ModuleRows takes one kind per module. Column 1 is the file name of the path and column 6 its
// folder.
TEST(ListRows, ModulesAndProcesses) {
  std::vector<ReportModuleRow> modules = {{0x400000, "/opt/app/balancos", "", "1.0", 1234, 0},
                                          {0x7f0000000000, "/usr/lib/libqt.so.6", "Qt", "6.4", 99, 0},
                                          {0x7f0000100000, "/pkg/Pacote.BPL", "", "", 1, 0},
                                          {0x7f0000200000, "/win/Tool.exe", "", "", 1, 0}};
  const auto rows = ModuleRows(modules, {kModuleKindExecutable, kModuleKindLibrary, kModuleKindLibrary, 0});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].ColumnTexts[0], "0000000000400000");
  EXPECT_EQ(rows[0].ColumnTexts[1], "balancos");
  EXPECT_EQ(rows[0].ColumnTexts[4], "1234");
  EXPECT_EQ(rows[0].ColumnTexts[6], "/opt/app");
  // Only the 19-character form of the Modified column is checked, not its value.
  EXPECT_EQ(rows[0].ColumnTexts[5].size(), 19u);  // yyyy-mm-dd hh:nn:ss
  // Icons do not follow the kind alone: the two libraries get 0 and 1, while the executable and
  // the kind-0 entry both get 2.
  const int icons[] = {2, 0, 1, 2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[i].IconIndex, icons[i]) << i;

  TZeriruProcessesList processes(2);
  processes[0].ProcessId = 42;
  processes[0].ExePath = "/usr/bin/bash";
  processes[0].PriorityClass = 32;
  processes[0].ThreadCount = 1;
  processes[1].ProcessId = 7;
  processes[1].ExePath = "kworker/0:1";
  const auto procs = ProcessRows(processes);
  EXPECT_EQ(procs[0].ColumnTexts, (std::vector<std::string>{"42", "bash", "", "", "0", "Normal", "1", "/usr/bin"}));
  EXPECT_EQ(procs[1].ColumnTexts[1], "kworker/0:1");
  EXPECT_EQ(procs[1].ColumnTexts[6], "??");
  EXPECT_EQ(procs[1].IconIndex, 2);
}
