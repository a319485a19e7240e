// A built report is what the fault log reads: items found by number, tables exported.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/report/BugReport.h"
#include "crash/report/ELogManager.h"

namespace {

// Every test reads the same report, built once in SetUp from a fault in thread 10 and a second
// frame in thread 11.
class ReportInLog : public ::testing::Test {
 protected:
  void SetUp() override {
    input.StartTime = std::chrono::system_clock::from_time_t(1797087600);
    // The exception is stamped three minutes after the start.
    input.ExceptionTime = input.StartTime + std::chrono::minutes(3);
    input.MainModulePath = "/opt/veltrano/balancos";
    input.MainModuleVersion = "1.0.0.3";
    input.ExceptionClassName = "EDatabaseError";
    // The message has a CR LF inside it, so the log must cope with control characters in an item.
    input.ExceptionMessage = "Refresh refused\r\nSQL: select 1";
    input.ExceptionAddress = 0x401A2B;
    input.FaultThreadId = 10;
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
    // The second entry differs from the first only in its thread, its fault flag and its
    // procedure.
    e.ThreadId = 11;
    e.IsFaultAddress = false;
    e.ProcedureName = "Execute";
    stack.Add(e);
    // input.Stack points at the fixture member stack, which lives as long as the fixture.
    input.Stack = &stack;
    input.Threads = {{10, 0, "", true}, {11, 0, "TSendThread", false}};
    input.Modules = {{0x555555554000, "/opt/veltrano/balancos", "", "1.0.0.3", 123456, 0}};
    input.Processes = {{1, "/sbin/init", "", "", 32, 4096, 1}};
    // The report is built only after every input field is set.
    report.BuildReport(input, options);
  }
  TZeriruModuleOptions options{"/opt/veltrano/balancos", false};
  TZeriruStackList stack;
  ReportInput input;
  TBugReport report;
};

TEST_F(ReportInLog, ItemsAreFoundByNumber) {
  TLogFile log;
  log.Add(report.FullText(), 32);
  // The entry is found by matching item 2.7 against the report's identifier; 0 is the index of the
  // only entry.
  EXPECT_EQ(log.FindEntry({"2.7"}, {report.Identifier()}), 0);
  EXPECT_EQ(log.GetItem("1.3", 0), "1.0.0.3");
  EXPECT_EQ(log.GetItem("2.8", 0), "1");
  EXPECT_EQ(log.GetItem("2.5", 0), "EDatabaseError");
  // SetItem rewrites item 2.8 in place, and GetItem then reads the new value.
  log.SetItem("2.8", "8", 0, "Count");
  EXPECT_EQ(log.GetItem("2.8", 0), "8");
}

TEST_F(ReportInLog, XmlExportIsWellFormed) {
  TLogFile log;
  log.Add(report.FullText(), 32);
  const auto xml = log.XmlText();
  EXPECT_NE(xml.find("BalancosAfterPost"), std::string::npos);
  EXPECT_NE(xml.find("TSendThread"), std::string::npos);
  EXPECT_NE(xml.find("init"), std::string::npos);
  const std::string file = ::testing::TempDir() + "report_in_log.xml";
  std::ofstream(file, std::ios::binary) << xml;
  // xmllint must be on the PATH; exit status 0 means the file parsed as well-formed XML. The XML
  // is printed if it fails.
  EXPECT_EQ(std::system(("xmllint --noout " + file).c_str()), 0) << xml;
  std::remove(file.c_str());
}

}  // namespace
