// The header part and the assembled report: items, numbering, sections inserted later.
#include "crash/report/BugReport.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/report/ExceptionIdentifier.h"
#include "crash/report/ReportHeader.h"

namespace {

// Sets one bit per listed index in a 64-bit mask, so Bits({6, 7}) gives 0xC0. The shift is done on
// a 64-bit one, so indices up to 63 are valid.
std::uint64_t Bits(std::initializer_list<int> bits) {
  std::uint64_t value = 0;
  for (const int b : bits) value |= std::uint64_t{1} << b;
  return value;
}
// Sets every bit from `from` to `to`, both ends included, so Range(0, 15) gives 0xFFFF and
// Range(21, 24) gives 0x1E00000. When `from` is greater than `to`, the result is zero.
std::uint64_t Range(int from, int to) {
  std::uint64_t value = 0;
  for (int b = from; b <= to; ++b) value |= std::uint64_t{1} << b;
  return value;
}

// Fixes the time zone and fills a ReportInput with one faulting stack entry on thread 10. This
// makes every header render identically wherever the tests run.
class BugReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saves the caller's TZ so TearDown can put it back. The expected dates end in "+0000" only
    // because TZ is forced to UTC and tzset reloads it before any formatting.
    const char *tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) savedTz_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();

    using namespace std::chrono;
    input.StartTime = system_clock::from_time_t(1797087600);  // Sat, 12 Dec 2026 15:00:00 UTC
    // The exception comes two hours, one minute and five seconds after the start. Item 1.6 Up Time
    // and item 2.1 Date are both derived from this gap.
    input.ExceptionTime = input.StartTime + hours(2) + minutes(1) + seconds(5);
    input.MainModulePath = "/opt/veltrano/balancos";
    input.MainModuleDescription = "Contorle de Estoque";
    input.MainModuleVersion = "1.0.0.3";
    input.Parameters = {"--screenshot", "a b"};
    input.CompileDate = 46000.5;
    input.ExceptionAddress = 0x401A2B;
    input.ExceptModulePath = "/opt/veltrano/balancos";
    input.ExceptModuleVersion = "1.0.0.3";
    input.ExceptionClassName = "EDatabaseError";
    input.ExceptionMessage = "Refresh refused";
    input.FaultThreadId = 10;
    input.SystemValues = {{"User|ID", "caixa"}, {"User|Company", "Farmacia"}, {"User|Privileges", "none"},
                          {"Computer|Name", "BALCAO1"}, {"Network|DHCP", "ON"}};
    // The single stack entry carries the same address as ExceptionAddress and is flagged as the
    // fault. The expected strings pass this same stack to ExceptionIdentifier.
    TZeriruStackEntry e;
    e.Kind = 4;
    e.ThreadId = 10;
    e.IsFaultAddress = true;
    e.Address = 0x401A2B;
    e.ModuleFileName = input.MainModulePath;
    e.UnitName = "udm.cpp";
    e.ClassName = "Tdm";
    e.ProcedureName = "BalancosAfterPost";
    e.Line = 210;
    e.LineOffset = 12;
    stack.Add(e);
    // The input holds a pointer to the fixture's own stack member, so the stack must stay alive
    // for every Header or BuildReport call. Both are members of the fixture and share its
    // lifetime.
    input.Stack = &stack;
    input.Threads = {{10, 0, "", true}};
  }
  void TearDown() override {
    // Restores TZ exactly as it was: the saved value if it existed, otherwise unset. tzset is
    // called again so later tests in the same process see the original zone.
    if (hadTz_) setenv("TZ", savedTz_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  // Builds only the header part. The identifier is computed from the same class name and stack
  // that the expected strings use, so the two can be compared directly.
  std::string Header() { return BuildHeaderPart(input, options, ExceptionIdentifier(input.ExceptionClassName, stack)); }

  bool hadTz_ = false;
  std::string savedTz_;
  TZeriruModuleOptions options{"/opt/veltrano/balancos", false};
  TZeriruStackList stack;
  ReportInput input;
};

TEST_F(BugReportTest, ApplicationAndExceptionSections) {
  // Bits 0 to 15 select the six Application items (1.1 to 1.6) and the ten Exception items (2.1 to
  // 2.10). Nothing after item 2.10 is expected.
  options.SetReportItems(Range(0, 15));
  // Labels are padded to the longest label within their own section, and each section's dash rule
  // has its own length. The message gains a closing period, and the Note item ends with an empty
  // value and no line break.
  EXPECT_EQ(Header(),
            "ZeriruVuv 6.0.6\r\n"
            "\r\n"
            "Application:\r\n"
            "--------------------------------------------------------\r\n"
            "  1.1 Start Date      : Sat, 12 Dec 2026 15:00:00 +0000\r\n"
            "  1.2 Name/Description: balancos - (Contorle de Estoque)\r\n"
            "  1.3 Version Number  : 1.0.0.3\r\n"
            "  1.4 Parameters      : \"--screenshot\" \"a b\"\r\n"
            "  1.5 Compilation Date: Tue, 9 Dec 2025 12:00:00 +0000\r\n"
            "  1.6 Up Time         : 2 hours, 1 minute, 5 seconds\r\n"
            "\r\n"
            "Exception:\r\n"
            "-----------------------------------------------------\r\n"
            "  2.1 Date          : Sat, 12 Dec 2026 17:01:05 +0000\r\n"
            "  2.2 Address       : 0000000000401A2B\r\n"
            "  2.3 Module Name   : balancos\r\n"
            "  2.4 Module Version: 1.0.0.3\r\n"
            "  2.5 Type          : EDatabaseError\r\n"
            "  2.6 Message       : Refresh refused.\r\n"
            "  2.7 ID            : " +
                ExceptionIdentifier("EDatabaseError", stack) +
                "\r\n"
                "  2.8 Count         : 1\r\n"
                "  2.9 Status        : New\r\n"
                "  2.10 Note         : ");
}

// One parameterized case: the report item bits, whether windows may be shown, and the substrings
// that must and must not appear. name becomes the test's suffix.
struct ItemsCase {
  const char *name;
  std::uint64_t items;
  bool mayShowWindows;
  std::vector<const char *> present;
  std::vector<const char *> absent;
};

class HeaderItems : public BugReportTest, public ::testing::WithParamInterface<ItemsCase> {};

// Checks substrings only, so each case names just the lines it is about. Any failure prints the
// whole header.
TEST_P(HeaderItems, NumbersStayWhenItemsAreOff) {
  const auto &c = GetParam();
  options.SetReportItems(c.items);
  input.MayShowWindows = c.mayShowWindows;
  const auto header = Header();
  for (const auto *text : c.present) EXPECT_NE(header.find(text), std::string::npos) << text << "\n" << header;
  for (const auto *text : c.absent) EXPECT_EQ(header.find(text), std::string::npos) << text << "\n" << header;
}

// Item numbers follow each item's fixed place, not its rank among the items shown. Dropping bit 1
// keeps 1.3 and 1.4 as they are. Dropping bits 21 to 24 removes section 4, while later sections
// stay 5, 6 and 7. Bit 19 is Privileges and bit 20 is Company, yet Company prints as 3.4 before
// Privileges at 3.5. Padding is recomputed from the labels actually shown. Active Controls appears
// only when MayShowWindows is true. With no bits set, no colon follows the title line.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderItems,
    ::testing::Values(
        ItemsCase{"DisabledItemKeepsNumber", kAllReportItems & ~Bits({1}), true,
                  {"  1.1 Start Date", "  1.3 Version Number", "  1.4 Parameters"}, {"1.2 ", "Name/Description"}},
        ItemsCase{"CompanyFourthPrivilegesFifth", kAllReportItems, true,
                  {"  3.4 Company   : Farmacia\r\n  3.5 Privileges: none"}, {}},
        ItemsCase{"PrivilegesIsBit19", kAllReportItems & ~Bits({19}), true, {"  3.4 Company: Farmacia"}, {"3.5"}},
        ItemsCase{"CompanyIsBit20", kAllReportItems & ~Bits({20}), true, {"  3.5 Privileges: none"}, {"3.4"}},
        ItemsCase{"EmptySectionLeavesOthersNumbered", kAllReportItems & ~Range(21, 24), true,
                  {"User:", "\r\n\r\nComputer:\r\n", "  5.1 Name", "  6.1 Type", "  7.6 DHCP"},
                  {"Active Controls", "4.1"}},
        ItemsCase{"ActiveControlsOnlyWithWindows", kAllReportItems, false, {"  5.1 Name"}, {"Active Controls", "4.1"}},
        ItemsCase{"ActiveControlsWithWindows", kAllReportItems, true, {"Active Controls:", "  4.3 Control Class"}, {}},
        ItemsCase{"NoItemsNoSections", 0, true, {"ZeriruVuv 6.0.6\r\n\r\n"}, {":"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Bit 6 is item 2.1 and bit 7 is item 2.2. With or without the date line, an address of zero
// leaves the header ending on "2.2 Address: " with an empty value. The 17 characters compared are
// the line break plus that label.
TEST_F(BugReportTest, AddressZeroGivesEmptyValue) {
  input.ExceptionAddress = 0;
  options.SetReportItems(Bits({6, 7}));
  auto header = Header();
  EXPECT_EQ(header.substr(header.size() - 17), "\r\n  2.2 Address: ") << header;
  options.SetReportItems(Bits({7}));
  header = Header();
  EXPECT_EQ(header.substr(header.size() - 17), "\r\n  2.2 Address: ") << header;
}

// Bits 10 and 11 select 2.5 Type and 2.6 Message. Lines after the first are indented to the value
// column, and the empty line shows as a lone ".". The blank after "SQL:" appears as an underscore,
// and the period closes the last line.
TEST_F(BugReportTest, MultiLineMessageIsIndentedUnderItsValue) {
  input.ExceptionMessage = "Refresh refused\r\n\r\nSQL: select 1";
  options.SetReportItems(Bits({10, 11}));
  const auto header = Header();
  EXPECT_NE(header.find("  2.5 Type   : EDatabaseError\r\n"
                        "  2.6 Message: Refresh refused\r\n"
                        "               .\r\n"
                        "               SQL:_select 1."),
            std::string::npos)
      << header;
}

// Bits 23 and 24 select 4.3 Control Class and 4.4 Control Text. The tab and line break between
// "12,5" and "x" are expected as a single blank.
TEST_F(BugReportTest, ControlTextIsCollapsed) {
  input.ActiveControlClass = "QLineEdit";
  input.ActiveControlText = "12,5\t\r\nx";
  options.SetReportItems(Bits({23, 24}));
  EXPECT_NE(Header().find("  4.4 Control Text : 12,5 x"), std::string::npos) << Header();
}

// Item names take the form "Section|Item" and are indexed by bit, with bit 47 the last one
// checked. The printed sections hold 47 items in total, because "Custom Data|All" at bit 47 is not
// counted among them.
TEST_F(BugReportTest, ItemNamesInBitOrder) {
  EXPECT_STREQ(ReportItemName(0), "Application|Start Date");
  EXPECT_STREQ(ReportItemName(19), "User|Privileges");
  EXPECT_STREQ(ReportItemName(20), "User|Company");
  EXPECT_STREQ(ReportItemName(47), "Custom Data|All");
  int printed = 0;
  for (const auto &section : ReportSections()) printed += static_cast<int>(section.Items.size());
  EXPECT_EQ(printed, 47);
}

// The full text must be the header, then call stack, modules, processes, assembler and registers,
// with the CPU text closing it. The bound string, SendableText and FullText must all be equal
// after the build.
TEST_F(BugReportTest, FullTextInItsOrder) {
  // Readable code at the address, so that the listing's heading is there.
  input.ExceptionAddress = reinterpret_cast<std::uintptr_t>(&ReportItemName);
  input.AssemblerText = "push rbp";
  TBugReport report;
  std::string recordText;
  // The report is given a string to mirror its full text into. It is bound before BuildReport, and
  // the test expects it to hold the finished text afterwards.
  report.BindReportText(&recordText);
  report.BuildReport(input, options);
  const auto &full = report.FullText();
  // rfind with position 0 is a prefix test. It gives 0 only when the full text starts with the
  // header, a line break and the call stack title.
  EXPECT_EQ(full.rfind(report.HeaderPart() + "\r\nCall Stack Information:\r\n", 0), 0u);
  const auto callStack = full.find("Call Stack Information:");
  const auto modules = full.find("Modules Information:");
  const auto processes = full.find("Processes Information:");
  const auto assembler = full.find("Assembler Information:");
  const auto registers = full.find("Registers:");
  EXPECT_LT(callStack, modules);
  EXPECT_LT(modules, processes);
  EXPECT_LT(processes, assembler);
  EXPECT_LT(assembler, registers);
  EXPECT_EQ(full.substr(full.size() - report.CpuText().size()), report.CpuText());
  EXPECT_EQ(report.SendableText(), full);
  EXPECT_EQ(recordText, full);
  EXPECT_EQ(report.Identifier(), ExceptionIdentifier("EDatabaseError", stack));
  EXPECT_NE(full.find("Assembler Information:\r\n----------------------\r\npush rbp\r\nRegisters:\r\n"),
            std::string::npos);
}

TEST_F(BugReportTest, ListsOffLeaveTheirHeadingsAlone) {
  // With log options 0x20, the module and process lists are left out. Each still keeps its title,
  // rule and an empty line.
  options.SetLogOptions(0x20);
  TBugReport report;
  report.BuildReport(input, options);
  EXPECT_NE(report.FullText().find("\r\n\r\nModules Information:\r\n--------------------\r\n\r\n"
                                   "Processes Information:\r\n----------------------\r\n\r\n"),
            std::string::npos)
      << report.FullText();
}

TEST_F(BugReportTest, UnreadableAddressGivesTwoLineBreaksForTheListing) {
  // Address 0x10 cannot be read, so AssemblerPart returns no heading. The full text still holds
  // four line breaks between the preceding rule and "Registers:".
  input.ExceptionAddress = 0x10;
  options.SetLogOptions(0x30);
  TBugReport report;
  report.BuildReport(input, options);
  EXPECT_EQ(report.AssemblerHeading(), "");
  EXPECT_NE(report.FullText().find("----------------------\r\n\r\n\r\n\r\nRegisters:\r\n"), std::string::npos)
      << report.FullText();
}

// Sections added after BuildReport are placed between the header and the rest of the report, and
// every one of them numbers its items from 8.1. The header part, the full text, the sendable text
// and the bound string are all updated.
TEST_F(BugReportTest, InsertedSectionsFollowTheHeaderAllNumberedEight) {
  TBugReport report;
  std::string recordText;
  report.BindReportText(&recordText);
  report.BuildReport(input, options);
  const auto header = report.HeaderPart();
  // Everything after the header and the line break that follows it. The inserted sections must
  // land exactly between `header` and `rest`.
  const auto rest = report.FullText().substr(header.size() + 2);

  report.AddReportSection("Request", "Clicked save");
  input.CustomData = {};
  // The entries are split at "=" and trimmed, giving "Store  : 0001" and "Station: 3", with both
  // labels padded to the longer one.
  report.AddCustomSection("Custom Information", {" Store = 0001 ", "Station=3"});
  const std::string request = "Request:\r\n--------------------\r\n  8.1 : Clicked save";
  const std::string custom =
      "Custom Information:\r\n-------------------\r\n  8.1 Store  : 0001\r\n  8.2 Station: 3";
  EXPECT_EQ(report.HeaderPart(), header + "\r\n" + request + "\r\n" + custom);
  EXPECT_EQ(report.FullText(), header + "\r\n" + request + "\r\n" + custom + "\r\n" + rest);
  EXPECT_EQ(report.SendableText(), report.FullText());
  EXPECT_EQ(recordText, report.FullText());
}

// Custom data shows in the header only while bit 47 is set. The second build on the same report
// object shows that rebuilding replaces the earlier text instead of adding to it.
TEST_F(BugReportTest, CustomDataNeedsItsBit) {
  input.CustomData = {"Store=0001"};
  TBugReport report;
  report.BuildReport(input, options);
  EXPECT_NE(report.HeaderPart().find("Custom Information:\r\n"), std::string::npos);
  options.SetReportItems(kAllReportItems & ~Bits({47}));
  report.BuildReport(input, options);
  EXPECT_EQ(report.FullText().find("Custom Information"), std::string::npos);
}

TEST_F(BugReportTest, EmailReplacedInPlace) {
  TBugReport report;
  report.BuildReport(input, options);
  const auto before = report.FullText();
  // Finds item 3.3 by its number and returns true when it exists. Only that value is rewritten,
  // and the label keeps its padding.
  ASSERT_TRUE(report.ReplaceItemValue("3.3", "ana@example.com"));
  EXPECT_NE(report.HeaderPart().find("  3.3 Email     : ana@example.com\r\n"), std::string::npos)
      << report.HeaderPart();
  // The text after the header must be unchanged, so it is compared with the earlier text from its
  // call stack heading onward.
  EXPECT_EQ(report.FullText().substr(report.HeaderPart().size()), before.substr(before.find("\r\nCall Stack")));
}

}  // namespace
