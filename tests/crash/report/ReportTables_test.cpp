// The call-stack, modules and processes tables: widths, group rows, thread and leak lines.
#include "crash/report/ReportTables.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/report/ReportFormats.h"

namespace {

// Builds one stack entry field by field; line and offset default to 0, which shows as an empty
// Line cell.
TZeriruStackEntry Entry(std::uint8_t kind, std::uint32_t thread, std::uintptr_t address, const char *module,
                        const char *unit, const char *cls, const char *proc, int line = 0, unsigned offset = 0) {
  TZeriruStackEntry e;
  e.Kind = kind;
  e.ThreadId = thread;
  e.Address = address;
  e.ModuleFileName = module;
  e.UnitName = unit;
  e.ClassName = cls;
  e.ProcedureName = proc;
  e.Line = line;
  e.LineOffset = offset;
  return e;
}

class CallStackTable : public ::testing::Test {
 protected:
  // The stack has three threads: thread 100 with the fault, a libc frame and a kind 1 frame;
  // worker thread 200; and thread 1, whose entry is not live.
  void SetUp() override {
    auto fault = Entry(4, 100, 0x401000, "/opt/app/balancos", "UMirlon.cpp", "TFormMirlon", "BitBtn5Click", 120, 7);
    // The fault flag opens the group titled "*Exception Thread".
    fault.IsFaultAddress = true;
    stack.Add(fault);
    stack.Add(Entry(2, 100, 0x7f0000001000, "/lib/libc.so.6", "", "", "abort"));
    // Kind 1 is not shown by default and must not widen the Module column.
    stack.Add(Entry(1, 100, 0x7f0000002000, "/lib/a-module-with-a-very-long-name.so", "", "", ""));
    stack.Add(Entry(3, 200, 0x402000, "/opt/app/balancos", "udm.cpp", "", "Worker"));
    auto starter = Entry(4, 1, 0x403000, "/opt/app/balancos", "main.cpp", "", "main", 10, 2);
    // A non-live entry gets a "Calling Thread" title instead of "Running Thread".
    starter.IsLiveStack = false;
    stack.Add(starter);
    input.Stack = &stack;
    input.FaultThreadId = 100;
    input.Threads = {{100, 0, "", true}, {200, -2, "TSendThread", false}};
  }
  TZeriruModuleOptions options{"/opt/app/balancos", false};
  TZeriruStackList stack;
  ReportInput input;
};

TEST_F(CallStackTable, GroupsByThreadWithRuleBlankAndTitleRows) {
  // Each column is as wide as its longest label or shown value. Module is 9 for "libc.so.6", Unit
  // and Class are 11, Procedure is 16 for its label, and Line is 6 for "120[7]", the line with its
  // offset in brackets. That gives 69 characters plus 7 bars, or 76. Lines end in CR LF, and the
  // section ends with an empty line.
  EXPECT_EQ(CallStackSection(input, options),
            "Call Stack Information:\r\n"
            "----------------------------------------------------------------------------\r\n"
            "|Address         |Module   |Unit       |Class      |Procedure/Method|Line  |\r\n"
            "----------------------------------------------------------------------------\r\n"
            "|*Exception Thread: ID=100; Priority=0; Class=; [Main]                   |\r\n"
            "|------------------------------------------------------------------------|\r\n"
            "|0000000000401000|balancos |UMirlon.cpp|TFormMirlon|BitBtn5Click    |120[7]|\r\n"
            "|00007F0000001000|libc.so.6|           |           |abort           |      |\r\n"
            "|------------------------------------------------------------------------|\r\n"
            "|                                                                        |\r\n"
            "|Running Thread: ID=200; Priority=-2; Class=TSendThread                  |\r\n"
            "|------------------------------------------------------------------------|\r\n"
            "|0000000000402000|balancos |udm.cpp    |           |Worker          |      |\r\n"
            "|------------------------------------------------------------------------|\r\n"
            "|Calling Thread: ID=1; Priority=??; Class=                               |\r\n"
            "|------------------------------------------------------------------------|\r\n"
            "|0000000000403000|balancos |main.cpp   |           |main            |10[2] |\r\n"
            "----------------------------------------------------------------------------\r\n"
            "\r\n");
}

TEST_F(CallStackTable, MainThreadIsMarkedWhenNotRegistered) {
  input.Threads.clear();
  input.MainThreadId = 1;
  const auto text = CallStackSection(input, options);
  EXPECT_NE(text.find("|*Exception Thread: ID=100; Priority=??; Class=   "), std::string::npos) << text;
  EXPECT_NE(text.find("|Calling Thread: ID=1; Priority=??; Class=; [Main]  "), std::string::npos) << text;
}

// A second fault-address entry in the same thread starts a new group, so the exception title
// appears twice.
TEST_F(CallStackTable, FaultAddressEntryOpensAGroupWithinTheSameThread) {
  auto second = Entry(4, 100, 0x404000, "/opt/app/balancos", "u.cpp", "", "p", 3, 1);
  second.IsFaultAddress = true;
  TZeriruStackList two;
  two.Add(stack.Item(0));
  two.Add(second);
  input.Stack = &two;
  const auto text = CallStackSection(input, options);
  std::size_t titles = 0;
  // Each search starts one character past the last match, so every title is counted once.
  for (auto at = text.find("|*Exception Thread"); at != std::string::npos; at = text.find("|*Exception Thread", at + 1))
    ++titles;
  EXPECT_EQ(titles, 2u) << text;
}

TEST_F(CallStackTable, LeakEntriesAreTitledByTheLeakLine) {
  auto leak = Entry(4, 100, 0x401000, "/opt/app/balancos", "udm.cpp", "", "Alloc", 5, 1);
  leak.IsLeak = true;
  leak.IsFaultAddress = true;
  leak.LeakTypeName = "Data";
  leak.LeakSize = 48;
  leak.LeakCount = 2;
  TZeriruStackList leaks;
  leaks.Add(leak);
  input.Stack = &leaks;
  // Once text 106 is set to "Dados", the leak title shows Type=Dados in place of the entry's
  // "Data".
  options.SetText(106, "Dados");
  EXPECT_NE(CallStackSection(input, options).find("|+Memory Leak: Type=Dados; Total size=48; Count=2"),
            std::string::npos);
}

// The Address column is as wide as an address even with a shorter label, and wider with a longer one.
struct AddressLabelCase {
  const char *label;
  std::size_t width;
};
// Runs the CallStackTable setup with each label as a parameter.
class CallStackAddressColumn : public CallStackTable, public ::testing::WithParamInterface<AddressLabelCase> {};

TEST_P(CallStackAddressColumn, NeverNarrowerThanAnAddress) {
  // Text 92 is set to the label, so the header cell is max(16, label width). "Endereço de retorno"
  // is 19 characters, although it takes more bytes.
  options.SetText(92, GetParam().label);
  const auto text = CallStackSection(input, options);
  // The first CR LF followed by a bar ends the top rule; skipping those 3 characters lands on the
  // first header cell.
  const auto header = text.substr(text.find("\r\n|") + 3);
  EXPECT_EQ(TextWidth(header.substr(0, header.find('|'))), GetParam().width) << text;
  const auto row = text.substr(text.find("|0000000000401000") + 1);
  // The fault row is padded to the same width, so its next bar sits at exactly that offset.
  EXPECT_EQ(row.find('|'), GetParam().width) << text;
}

INSTANTIATE_TEST_SUITE_P(Labels, CallStackAddressColumn,
                         ::testing::Values(AddressLabelCase{"A", 16}, AddressLabelCase{"Address", 16},
                                           AddressLabelCase{"Endereço de retorno", 19}));

TEST(ReportTable, EmptyStackGivesHeaderAndRulesOnly) {
  TZeriruModuleOptions options("m", false);
  ReportInput input;
  // With no entries, the widths come from the labels alone, and the two rules meet with no rows
  // between them.
  EXPECT_EQ(CallStackSection(input, options),
            "Call Stack Information:\r\n"
            "----------------------------------------------------------\r\n"
            "|Address         |Module|Unit|Class|Procedure/Method|Line|\r\n"
            "----------------------------------------------------------\r\n"
            "----------------------------------------------------------\r\n"
            "\r\n");
}

TEST(ReportTable, ThreadLineOfAnUnknownThread) {
  TZeriruModuleOptions options("m", false);
  TZeriruStackEntry e;
  e.ThreadId = 42;
  EXPECT_EQ(ThreadLine(e, nullptr, false, options), "Running Thread: ID=42; Priority=??; Class=");
  EXPECT_EQ(ThreadLine(e, nullptr, true, options), "Running Thread: ID=42; Priority=??; Class=; [Main]");
  ReportThread main{42, 15, "TMainThread", true};
  EXPECT_EQ(ThreadLine(e, &main, true, options), "Running Thread: ID=42; Priority=15; Class=TMainThread; [Main]");
}

// The Modified column is written in local time, so the zone is pinned to UTC. TearDown runs even
// after a failed assertion, so the old TZ always comes back.
class TablesInUtc : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) savedTz_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_) setenv("TZ", savedTz_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  bool hadTz_ = false;
  std::string savedTz_;
};

TEST_F(TablesInUtc, ModulesTable) {
  TZeriruModuleOptions options("m", false);
  // The modified time is in nanoseconds (seconds * 10^9), and 0 prints as the epoch start. Name is
  // the file name, and Path is its folder.
  const std::vector<ReportModuleRow> modules = {
      {0x555555554000, "/opt/app/balancos", "Balancos", "1.0.0.3", 123456, 1765551849LL * 1000000000},
      {0x7f1234560000, "/lib/x86_64-linux-gnu/libc.so.6", "", "6", 1922136, 0}};
  EXPECT_EQ(ModulesSection(modules, options),
            "Modules Information:\r\n"
            "--------------------------------------------------------------------------------------------------\r\n"
            "|Handle          |Name     |Description|Version|Size   |Modified           |Path                 |\r\n"
            "--------------------------------------------------------------------------------------------------\r\n"
            "|0000555555554000|balancos |Balancos   |1.0.0.3|123456 |2025-12-12 15:04:09|/opt/app             |\r\n"
            "|00007F1234560000|libc.so.6|           |6      |1922136|1970-01-01 00:00:00|/lib/x86_64-linux-gnu|\r\n"
            "--------------------------------------------------------------------------------------------------\r\n"
            "\r\n");
}

TEST_F(TablesInUtc, ProcessesTable) {
  TZeriruModuleOptions options("m", false);
  // Each row holds the id, name, description, version, priority class, memory and thread count.
  const TZeriruProcessesList processes = {
      {1, "/sbin/init", "", "", 32, 12288, 1},
      {812, "kworker/R-rcu_gp", "", "", 0x4000, 0, 0},  // a kernel thread: its name, no path
      {1300, "/usr/bin/Xorg", "X server", "21.1", 0x8000, 50331648, 12}};
  EXPECT_EQ(ProcessesSection(processes, options),
            "Processes Information:\r\n"
            "----------------------------------------------------------------------------------\r\n"
            "|ID  |Name            |Description|Version|Memory  |Priority    |Threads|Path    |\r\n"
            "----------------------------------------------------------------------------------\r\n"
            "|1   |init            |           |       |12288   |Normal      |1      |/sbin   |\r\n"
            "|812 |kworker/R-rcu_gp|           |       |0       |Below-Normal|??     |        |\r\n"
            "|1300|Xorg            |X server   |21.1   |50331648|Above-Normal|12     |/usr/bin|\r\n"
            "----------------------------------------------------------------------------------\r\n"
            "\r\n");
}

TEST(ReportTable, PriorityClassNames) {
  const std::pair<std::uint32_t, const char *> cases[] = {{32, "Normal"},         {64, "Low"},
                                                           {128, "High"},         {256, "Real-Time"},
                                                           {0x4000, "Below-Normal"}, {0x8000, "Above-Normal"},
                                                           {0, ""},               {33, ""}};
  // Only the six listed classes have names; 0 and any other value, such as 33, give an empty text.
  for (const auto &[value, name] : cases) EXPECT_EQ(PriorityClassName(value), name) << value;
}

TEST(ReportTable, EmptyHeading) {
  // A section with nothing to list is its title with a colon, a dash rule and an empty line, with
  // no table.
  EXPECT_EQ(EmptyHeading("Modules Information"), "Modules Information:\r\n--------------------\r\n\r\n");
}

}  // namespace
