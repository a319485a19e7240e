// The fault log's XML export, read back with xmllint (the export must be well-formed and every
// value must land in its element and attribute).
#include <gtest/gtest.h>

#include <filesystem>

#include "SampleReport.h"
#include "crash/codecs/EBase64.h"
#include "crash/codecs/EEncrypt.h"
#include "crash/report/ELogManager.h"

using namespace report_test;

namespace {

// Enciphers the copy in place with the key made from the password and returns it Base64-encoded,
// the form in which the report stores these names.
std::string Enciphered(const std::string &password, std::string text) {
  Encipher(CipherKey(password), text.data(), text.size());
  return EncodeBase64(text);
}

class LogXmlTest : public ::testing::Test {
 protected:
  // Each test writes into its own scratch folder, named after the test.
  LogXmlTest() : folder_(CurrentTestName()) {}
  // Writes the export of `log` and checks it with xmllint.
  void Export(const TLogFile &log) {
    // Kept in xml_, so later XPath calls read this export.
    xml_ = folder_.Path("log.xml");
    log.ExportXml(xml_);
    // Stderr joins the output, so a failed check shows xmllint's messages. An ASSERT here only
    // leaves this helper, which is why callers wrap Export in ASSERT_NO_FATAL_FAILURE.
    const auto check = RunCommand("xmllint --noout " + Quote(xml_) + " 2>&1");
    ASSERT_EQ(check.exitCode, 0) << check.output;
  }
  std::string XPath(const std::string &expr) {
    // Errors are discarded, so a query that fails yields an empty string rather than an error
    // text.
    std::string out =
        RunCommand("xmllint --xpath " + Quote(expr) + " " + Quote(xml_) + " 2>/dev/null").output;
    if (!out.empty() && out.back() == '\n') out.pop_back();  // xmllint ends its answer with one
    return out;
  }
  ScratchFolder folder_;
  // Path of the XML that XPath queries: Export sets it, and a test may point it at a file written
  // another way.
  std::string xml_;
};

TEST_F(LogXmlTest, EveryPartOfTheReportIsExported) {
  ReportFacts f;
  // The message holds CR LF, an empty line, angle brackets, an ampersand and quotes, and each must
  // come back unchanged from the Value attribute.
  f.message = "Primeira: linha\r\n\r\n<terceira> & \"fim\"";
  TLogFile log;
  log.Add(Report(f), -1);
  // A second log whose item 2.7 holds 0002, so Log[2] can be told apart from Log[1].
  log.Add(WithId("0002"), -1);
  ASSERT_NO_FATAL_FAILURE(Export(log));
  // Each pair is an XPath query and the exact text xmllint must print. count() gives a number and
  // string() the attribute text, which for the calling thread's frame Number is empty.
  const std::pair<std::string, std::string> cases[] = {
      {"count(/Doc/Log)", "2"},
      {"string(/Doc/Log[1]/@Version)", "6.0.6"},
      {"count(/Doc/Log[1]/General/Group)", "3"},
      {"string(/Doc/Log[1]/General/Group[2]/@ID)", "2"},
      {"string(/Doc/Log[1]/General/Group[2]/@Label)", "Exception"},
      {"string(/Doc/Log[1]/General/Group[1]/Line[2]/@ID)", "1.3"},
      {"string(/Doc/Log[1]/General/Group[1]/Line[2]/@Label)", "Version Number"},
      {"string(/Doc/Log[1]/General/Group[1]/Line[2]/@Value)", "1.0.0.0"},
      {"string(/Doc/Log[1]/General/Group[1]/Line[1]/@Value)", "Sat, 12 Dec 2026 15:00:00 +0000"},
      {"string(/Doc/Log[1]/General//Line[@ID='2.6']/@Value)",
       "Primeira: linha\r\n\r\n<terceira> & \"fim\""},
      {"string(/Doc/Log[2]/General//Line[@ID='2.7']/@Value)", "0002"},
      {"string(/Doc/Log[1]/General/Group[3]/@Label)", "User"},
      // Call stack: the exception thread with its creation stack, then a running thread.
      {"count(/Doc/Log[1]/CallStack/*)", "2"},
      {"string(/Doc/Log[1]/CallStack/ExceptionThread/@ID)", "4711"},
      {"string(/Doc/Log[1]/CallStack/ExceptionThread/@Priority)", "0"},
      {"string(/Doc/Log[1]/CallStack/ExceptionThread/@MainThread)", "True"},
      {"count(/Doc/Log[1]/CallStack/ExceptionThread/Line)", "2"},
      {"string(/Doc/Log[1]/CallStack/ExceptionThread/Line[1]/@Address)", "0000000000401A2C"},
      {"string(/Doc/Log[1]/CallStack/ExceptionThread/Line[1]/@Unit)", "UMirlon.cpp"},
      {"string(/Doc/Log[1]/CallStack/ExceptionThread/Line[1]/@Class)", "TMirlon"},
      {"string(/Doc/Log[1]/CallStack/ExceptionThread/Line[1]/@Procedure)", "BitBtn5Click"},
      {"string(/Doc/Log[1]/CallStack/ExceptionThread/Line[1]/@Number)", "120"},
      {"string(/Doc/Log[1]/CallStack/ExceptionThread/Line[1]/@Offset)", "3"},
      {"string(/Doc/Log[1]/CallStack/ExceptionThread/CallingThread/@MainThread)", "False"},
      {"string(/Doc/Log[1]/CallStack/ExceptionThread/CallingThread/Line/@Procedure)",
       "__libc_start_main"},
      {"string(/Doc/Log[1]/CallStack/ExceptionThread/CallingThread/Line/@Number)", ""},
      {"string(/Doc/Log[1]/CallStack/RunningThread/@ID)", "4712"},
      {"string(/Doc/Log[1]/CallStack/RunningThread/@Class)", "TFreezeThread"},
      {"string(/Doc/Log[1]/CallStack/RunningThread/Line/@Procedure)", "poll"},
      // Tables, listing and CPU.
      {"count(/Doc/Log[1]/Modules/Module)", "2"},
      {"string(/Doc/Log[1]/Modules/Module[2]/@Path)", "/lib/x86_64-linux-gnu"},
      {"string(/Doc/Log[1]/Modules/Module[1]/@Modified)", "2026-12-12 10:00:00"},
      {"count(/Doc/Log[1]/Processes/Process)", "2"},
      {"string(/Doc/Log[1]/Processes/Process[2]/@ID)", "4711"},
      {"string(/Doc/Log[1]/Processes/Process[2]/@Threads)", "3"},
      {"count(/Doc/Log[1]/Assembler/Line)", "4"},
      {"string(/Doc/Log[1]/Assembler/Line[4]/@Command)", "mov eax, [rbx]"},
      {"string(/Doc/Log[1]/Assembler/Line[4]/@Comment)", "<-- EXCEPTION"},
      {"string(/Doc/Log[1]/Assembler/Line[1]/@Comment)",
       "UMirlon.TMirlon.BitBtn5Click (Line=120 - Offset=3)"},
      {"string(/Doc/Log[1]/CPU/Registers/@RIP)", "0000000000401A2C"},
      {"string(/Doc/Log[1]/CPU/Registers/@RSI)", "0000000000000004"},
      {"count(/Doc/Log[1]/CPU/Stack/Line)", "2"},
      {"string(/Doc/Log[1]/CPU/Stack/Line[1]/@Value)", "0000000000401B05"},
      {"string(/Doc/Log[1]/CPU/MemoryDump/Line[1]/@Address)", "0000000000401A2C"},
      {"string(/Doc/Log[1]/CPU/MemoryDump/Line[1]/@Bytes)",
       "8B 03 48 83 C4 08 C3 90 41 42 43 00 00 00 00 00"},
      {"string(/Doc/Log[1]/CPU/MemoryDump/Line[1]/@Chars)", "..H.....ABC....."},
      {"count(//HoToReproduce)", "0"},
  };
  // The query is printed with each mismatch, since one loop runs all checks.
  for (const auto &[expr, expected] : cases) EXPECT_EQ(XPath(expr), expected) << expr;
  // Blocks are indented as the writer nests them.
  const std::string text = ReadFile(xml_);
  // rfind from position 0 tests only for a prefix: CR LF line ends and two more spaces per nesting
  // level.
  EXPECT_EQ(text.rfind("<Doc>\r\n  <Log Version=\"6.0.6\">\r\n    <General>\r\n", 0), 0u)
      << text.substr(0, 80);
  // The last 18 characters are the closing Log and Doc tags with their CR LF ends.
  EXPECT_EQ(text.substr(text.size() - 18), "  </Log>\r\n</Doc>\r\n");
}

TEST_F(LogXmlTest, EncipheredNamesAreReadWithThePassword) {
  const std::string password = "segredo";
  // One export: how the unit is stored, the password set on the log, and the three names expected
  // in the first frame.
  struct Case {
    std::string unitMark, unit, cls, procedure, password;
    std::string expectedUnit, expectedClass, expectedProcedure;
  };
  // Each name is enciphered once and reused, so the stored texts and the expected texts match byte
  // for byte.
  const std::string u = Enciphered(password, "UMirlon"), c = Enciphered(password, "TMirlon"),
                    p = Enciphered(password, "BitBtn5Click"),
                    qualified = Enciphered(password, "TForm.Click"),
                    withExt = Enciphered(password, "udm.cpp");
  // The mark after '?' picks the extension: "p" gives ".cpp", none gives ".c". A unit already
  // ending in ".cpp" keeps it, and a procedure enciphered as "TForm.Click" with an empty class
  // splits into class TForm and procedure Click.
  const Case cases[] = {
      {"p", u, "?" + c, "?" + p, password, "UMirlon.cpp", "TMirlon", "BitBtn5Click"},
      {"", u, "?" + c, "?" + p, password, "UMirlon.c", "TMirlon", "BitBtn5Click"},
      {"p", withExt, "", "?" + qualified, password, "udm.cpp", "TForm", "Click"},
      // Without the password, or with a wrong one, the texts stay as stored.
      {"p", u, "?" + c, "?" + p, "", "?p" + u, "?" + c, "?" + p},
      {"p", u, "?" + c, "?" + p, "errada", "?p" + u, "?" + c, "?" + p},
  };
  for (const auto &cs : cases) {
    ReportFacts f;
    // The stored unit is '?', then the mark, then the Base64 text.
    f.unit = "?" + cs.unitMark + cs.unit;
    f.cls = cs.cls;
    f.procedure = cs.procedure;
    TLogFile log;
    log.Add(Report(f), -1);
    // Set after Add and read at export, so the same report comes out deciphered or not depending
    // on it.
    log.Password = cs.password;
    ASSERT_NO_FATAL_FAILURE(Export(log));
    const std::string line = "/Doc/Log/CallStack/ExceptionThread/Line[1]";
    EXPECT_EQ(XPath("string(" + line + "/@Unit)"), cs.expectedUnit) << cs.password;
    EXPECT_EQ(XPath("string(" + line + "/@Class)"), cs.expectedClass) << cs.password;
    EXPECT_EQ(XPath("string(" + line + "/@Procedure)"), cs.expectedProcedure) << cs.password;
  }
}

TEST_F(LogXmlTest, WrongPasswordsKeepTheStoredNames) {
  // A wrong key makes bytes of every value; ones of 128 and above are no name either.
  const std::string u = Enciphered("segredo", "UMirlon"), c = Enciphered("segredo", "TMirlon"),
                    p = Enciphered("segredo", "Click");
  ReportFacts f;
  f.unit = "?p" + u;
  f.cls = "?" + c;
  f.procedure = "?" + p;
  TLogFile log;
  log.Add(Report(f), -1);
  // A hundred distinct wrong passwords; each must leave the unit, "?p" mark included, and the
  // procedure exactly as stored.
  for (int i = 0; i < 100; ++i) {
    log.Password = "errada" + std::to_string(i);
    ASSERT_NO_FATAL_FAILURE(Export(log));
    const std::string line = "/Doc/Log/CallStack/ExceptionThread/Line[1]";
    EXPECT_EQ(XPath("string(" + line + "/@Unit)"), "?p" + u) << log.Password;
    EXPECT_EQ(XPath("string(" + line + "/@Procedure)"), "?" + p) << log.Password;
  }
}

TEST_F(LogXmlTest, ProcedureNamesOfSymbolsLoseTheirAt) {
  ReportFacts f;
  // Only the leading '@' becomes '_'; the inner one stays, as the expected "_Forms@TApplication"
  // shows.
  f.procedure = "@Forms@TApplication";
  TLogFile log;
  log.Add(Report(f), -1);
  ASSERT_NO_FATAL_FAILURE(Export(log));
  EXPECT_EQ(XPath("string(/Doc/Log/CallStack/ExceptionThread/Line[1]/@Procedure)"),
            "_Forms@TApplication");
}

TEST_F(LogXmlTest, OldLogsGetTheirThreadAndReproduceElements) {
  ReportFacts f;
  // An older banner version, which the export must carry into the Version attribute.
  f.banner = "ZeriruVuv 4.9.1";
  // Reports of those versions had no thread group rows.
  const std::string text = Report(f);  // ends with a line break
  std::string report;
  // Splits the text on CR LF, with start moving past both break characters. Because the text ends
  // with a break, every find from a line start inside it succeeds.
  for (std::size_t start = 0, end; start < text.size(); start = end + 2) {
    end = text.find("\r\n", start);
    const std::string line = text.substr(start, end - start);
    // Drops the rows with these prefixes, which the older format lacked, and keeps every other
    // line with its CR LF.
    if (line.rfind("|*", 0) == 0 || line.rfind("|-", 0) == 0 || line.rfind("|Calling", 0) == 0 ||
        line.rfind("|Running", 0) == 0 || line.rfind("|  ", 0) == 0)
      continue;
    report += line + "\r\n";
  }
  TLogFile log;
  log.Add(report, -1);
  ASSERT_NO_FATAL_FAILURE(Export(log));
  EXPECT_EQ(XPath("string(/Doc/Log/@Version)"), "4.9.1");
  // The export still opens one ExceptionThread element for an older log's stack.
  EXPECT_EQ(XPath("count(/Doc/Log/CallStack/ExceptionThread)"), "1");
  // The element opened before the rows takes all of them.
  EXPECT_EQ(XPath("count(/Doc/Log/CallStack/ExceptionThread/Line)"), "4");
  // poll, the running thread's frame in the full report, lands in this same element as its fourth
  // row.
  EXPECT_EQ(XPath("string(/Doc/Log/CallStack/ExceptionThread/Line[4]/@Procedure)"), "poll");
  // Older logs get one HoToReproduce element, which the 6.0.6 report does not.
  EXPECT_EQ(XPath("count(/Doc/Log/HoToReproduce)"), "1");
}

TEST_F(LogXmlTest, EmptyLogIsAnEmptyDocument) {
  ASSERT_NO_FATAL_FAILURE(Export(TLogFile()));
  // With no logs the document is only the Doc element, with CR LF after each tag.
  EXPECT_EQ(ReadFile(xml_), "<Doc>\r\n</Doc>\r\n");
}

TEST_F(LogXmlTest, AttachmentComesFromTheTemporaryCopyOrTheSendableText) {
  const std::string temp = folder_.Path("tmp");
  std::filesystem::create_directories(temp);
  // No copy in the temporary folder: the sendable text alone.
  std::string written = ExportLogXml("/var/log/balancos.elf", temp, WithId("5E4D"), "");
  EXPECT_EQ(written, temp + "/balancos.xml");
  xml_ = written;
  EXPECT_EQ(XPath("count(/Doc/Log)"), "1");
  EXPECT_EQ(XPath("string(//Line[@ID='2.7']/@Value)"), "5E4D");
  // A copy of the log there: the whole copy.
  TLogFile copy(temp + "/balancos.elf");
  copy.Add(WithId("0001"), -1);
  copy.Add(WithId("0002"), -1);
  copy.Save();
  // With a trailing slash on the folder the file is written at the same path, since xml_ still
  // names it. It now holds the copy's two logs rather than 5E4D.
  ExportLogXml("/var/log/balancos.elf", temp + "/", WithId("5E4D"), "");
  EXPECT_EQ(XPath("count(/Doc/Log)"), "2");
  EXPECT_EQ(XPath("string(/Doc/Log[2]//Line[@ID='2.7']/@Value)"), "0002");
}

}  // namespace
