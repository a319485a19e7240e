// zeriru log, run as the built program.
#include <gtest/gtest.h>

#include "SampleReport.h"
#include "crash/codecs/EBase64.h"
#include "crash/codecs/EEncrypt.h"
#include "crash/report/ELogManager.h"

using namespace report_test;

namespace {

// PROJECT_BINARY_DIR comes from the build, so the test runs the zeriru program built with it.
const std::string kZeriru = PROJECT_BINARY_DIR "/tools/zeriru/zeriru";

TEST(ZeriruLog, PrintsOneLinePerEntry) {
  ScratchFolder folder(CurrentTestName());
  const std::string name = folder.Path("balancos.elf");
  // The second entry has no Count item and a three-line message whose middle line is blank.
  ReportFacts multi;
  multi.id = "BEEF";
  multi.count = "";
  multi.message = "Primeira: linha\r\n\r\nterceira";
  TLogFile log(name);
  log.Add(WithId("1A2B", "7"), -1);
  log.Add(Report(multi), -1);
  log.Save();
  const auto r = RunCommand(Quote(kZeriru) + " log " + Quote(name));
  EXPECT_EQ(r.exitCode, 0);
  // One tab-separated line per entry: id, count (empty when absent), exception date, type and
  // message, with message lines joined by " / " so the blank line shows as nothing between two
  // separators.
  EXPECT_EQ(
      r.output,
      "1A2B\t7\tSat, 12 Dec 2026 15:01:02 +0000\tEDatabaseError\tFalha ao gravar.\n"
      "BEEF\t\tSat, 12 Dec 2026 15:01:02 +0000\tEDatabaseError\tPrimeira: linha /  / terceira\n");
  // The log command only reads the file: it must match what TLogFile would write.
  EXPECT_EQ(ReadFile(name), log.AllText());  // only read
}

TEST(ZeriruLog, WritesTheXmlExport) {
  ScratchFolder folder(CurrentTestName());
  const std::string name = folder.Path("balancos.elf"), xml = folder.Path("out.xml");
  TLogFile log(name);
  log.Add(WithId("1A2B"), -1);
  log.Save();
  ASSERT_EQ(RunCommand(Quote(kZeriru) + " log " + Quote(name) + " --xml " + Quote(xml)).exitCode,
            0);
  // The export must equal what XmlText renders, and xmllint must accept it as well-formed.
  EXPECT_EQ(ReadFile(xml), log.XmlText());
  EXPECT_EQ(RunCommand("xmllint --noout " + Quote(xml)).exitCode, 0);
}

TEST(ZeriruLog, PasswordDeciphersNames) {
  ScratchFolder folder(CurrentTestName());
  const std::string name = folder.Path("balancos.elf"), xml = folder.Path("out.xml");
  // Enciphers a name with the key made from the password and Base64-encodes it; with the same
  // password the tool must show the unit as "UMirlon.cpp" again.
  const auto enciphered = [](std::string text) {
    Encipher(CipherKey("segredo"), text.data(), text.size());
    return EncodeBase64(text);
  };
  ReportFacts f;
  f.unit = "?p" + enciphered("UMirlon");
  f.cls = "?" + enciphered("TMirlon");
  f.procedure = "?" + enciphered("BitBtn5Click");
  TLogFile log(name);
  log.Add(Report(f), -1);
  log.Save();
  ASSERT_EQ(RunCommand(Quote(kZeriru) + " log " + Quote(name) + " --xml " + Quote(xml) +
                       " --password segredo")
                .exitCode,
            0);
  const auto unit =
      RunCommand("xmllint --xpath 'string(//ExceptionThread/Line[1]/@Unit)' " + Quote(xml));
  EXPECT_EQ(unit.output, "UMirlon.cpp\n");
}

TEST(ZeriruLog, Errors) {
  ScratchFolder folder(CurrentTestName());
  // No file argument, or --xml without an output file, exits with 2; a missing file or a folder
  // exits with 1; either way nothing goes to standard output.
  const std::pair<std::string, int> cases[] = {
      {"", 2},
      {Quote(folder.Path("missing.elf")), 1},
      {Quote(folder.Path()) + " --xml", 2},
      {Quote(folder.Path()), 1},  // a folder is not a log
  };
  for (const auto &[args, code] : cases) {
    const auto r = RunCommand(Quote(kZeriru) + " log " + args + " 2>/dev/null");
    EXPECT_EQ(r.exitCode, code) << args;
    EXPECT_EQ(r.output, "") << args;
  }
}

}  // namespace
