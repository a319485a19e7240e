/*
 * Exercises TLogFile, a crash-report log held in one file whose entries are separated by four CRLF
 * breaks, and TLogManager, which stores reports in that file. TLogFile loads from a file name or
 * from Load(text), writes with Save, returns its bytes through AllText, and reads and writes
 * numbered report items such as "2.7" and "2.8" with GetItem, SetItem and FindEntry. TLogManager
 * reads a FaultLogSettings record on every call (CheckRepeat, StoreReport, CheckVersion, OpenLog)
 * and reports save progress and failures through a TFaultLogEvents subclass. Reports are built
 * with the SampleReport.h helpers, and files go in a per-test ScratchFolder.
 */
#include "crash/report/ELogManager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "SampleReport.h"

using namespace report_test;

namespace {

// Drops the CR of each CRLF pair and keeps lone CR or LF. For example, "a\r\nb\r" becomes
// "a\nb\r".
std::string Lf(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// Item 2.7 of each entry, in entry order. An entry without that item contributes "".
std::vector<std::string> Ids(const TLogFile &log) {
  std::vector<std::string> ids;
  for (int i = 0; i < log.Count(); ++i) ids.push_back(log.GetItem("2.7", i));
  return ids;
}

// Covers multi-line values with blank and indented lines, and an entry that already ends in
// breaks. The file must come back byte for byte.
TEST(TLogFile, SaveAndLoadRoundTrip) {
  ScratchFolder folder(CurrentTestName());
  const std::string name = folder.Path("balancos.elf");
  ReportFacts multi;
  multi.id = "BEEF";
  multi.message = "Linha 1: valor\r\n\r\n  recuada\r\nfim.";
  const std::vector<std::string> reports = {WithId("0001"), Report(multi),
                                            WithId("0003") + "\r\n\r\n",  // ends with line breaks
                                            WithId("0004")};
  {
    // The log is saved and destroyed inside this scope, so the file is complete before it is read
    // back.
    TLogFile log(name);
    // Constructing from a file name that does not exist gives an empty log, not an error.
    EXPECT_EQ(log.Count(), 0);  // a missing file is an empty log
    // A limit of -1 keeps every entry, as the EntryLimit table shows.
    for (const auto &r : reports) log.Add(r, -1);
    log.Save();
  }
  const std::string bytes = ReadFile(name);
  TLogFile again(name);
  ASSERT_EQ(again.Count(), static_cast<int>(reports.size()));
  for (std::size_t i = 0; i < reports.size(); ++i)
    EXPECT_EQ(again.Entry(static_cast<int>(i)), reports[i] + "\r\n\r\n\r\n") << i;
  // AllText equals the file bytes, and saving again writes the same bytes, so a load-and-save
  // cycle does not change the file.
  EXPECT_EQ(again.AllText(), bytes);
  again.Save();
  EXPECT_EQ(ReadFile(name), bytes);
  // Entries are divided by four line breaks and each begins with its banner.
  EXPECT_NE(bytes.find("\r\n\r\n\r\n\r\nZeriruVuv 6.0.6\r\n\r\nApplication:"), std::string::npos);
}

// Add with limit n leaves at most n entries, counting the new one, by dropping the oldest. For
// example, limit 3 with five stored drops 0001 to 0003 and leaves 0004, 0005, NEW0. Limits 0 and 1
// both leave only the new entry, and -1 keeps all.
TEST(TLogFile, EntryLimit) {
  struct Case {
    int limit;
    int stored;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {3, 3, {"0002", "0003", "NEW0"}},
      {3, 2, {"0001", "0002", "NEW0"}},
      {3, 5, {"0004", "0005", "NEW0"}},
      {1, 2, {"NEW0"}},
      {0, 2, {"NEW0"}},
      {-1, 4, {"0001", "0002", "0003", "0004", "NEW0"}},
  };
  for (const auto &c : cases) {
    TLogFile log;
    // The ids are "0001" to "0005"; "000" + number gives four characters only up to 9.
    for (int i = 1; i <= c.stored; ++i) log.Add(WithId("000" + std::to_string(i)), -1);
    log.Add(WithId("NEW0"), c.limit);
    EXPECT_EQ(Ids(log), c.expected) << "limit " << c.limit << ", stored " << c.stored;
  }
}

// Files whose breaks are LF only or CR only must split into the same entries, with the same text,
// as the CRLF original.
TEST(TLogFile, LineEndsAreRepairedOnLoad) {
  const std::string crlf =
      WithId("0001") + "\r\n\r\n\r\n\r\n" + WithId("0002") + "\r\n\r\n\r\n\r\n";
  // LF-only text is made first, and then every LF is turned into CR.
  std::string cr = Lf(crlf);
  for (char &c : cr)
    if (c == '\n') c = '\r';
  const std::pair<const char *, std::string> cases[] = {
      {"LF only", Lf(crlf)},
      {"CR only", cr},
  };
  TLogFile reference;
  reference.Load(crlf);
  ASSERT_EQ(reference.Count(), 2);
  for (const auto &[what, text] : cases) {
    TLogFile log;
    log.Load(text);
    ASSERT_EQ(log.Count(), 2) << what;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(log.Entry(i), reference.Entry(i)) << what;
  }
  // A hand-cut file without the final breaks still gives both entries.
  TLogFile cut;
  // Without trailing breaks the last entry still counts as a separate entry. It gains the same
  // three CRLFs, which the substring check on its final six characters confirms.
  cut.Load(Lf(WithId("0001") + "\r\n\r\n\r\n\r\n" + WithId("0002")));
  EXPECT_EQ(Ids(cut), (std::vector<std::string>{"0001", "0002"}));
  EXPECT_EQ(cut.Entry(1).substr(cut.Entry(1).size() - 6), "\r\n\r\n\r\n");
}

TEST(TLogFile, PiecesWithoutATableAreDropped) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"\r\n\r\n", {}},
      {"Notas soltas\r\nsem tabela\r\n\r\n\r\n\r\n" + WithId("0001"), {"0001"}},
      {WithId("0001") + "\r\n\r\n\r\n\r\nlixo -\r\n\r\n\r\n\r\n" + WithId("0002"),
       {"0001", "0002"}},
      {"ZeriruVuv 6.0.6\r\n\r\nApplication:\r\n-----\r\n  1.1 Start Date: x\r\n", {}},
  };
  for (const auto &[text, ids] : cases) {
    TLogFile log;
    log.Load(text);
    // The first 30 characters identify the failing input.
    EXPECT_EQ(Ids(log), ids) << text.substr(0, 30);
  }
}

// A value continued on later lines is joined back with CRLFs, and the continuation loses its
// leading spaces ("  recuada" becomes "recuada"). A missing label, or an index that is negative or
// past the end, gives "".
TEST(TLogFile, GetItemUndoesTheMultiLineForm) {
  ReportFacts f;
  f.message = "Linha 1: valor\r\n\r\n  recuada\r\nfim.";
  TLogFile log;
  log.Add(Report(f), -1);
  EXPECT_EQ(log.GetItem("2.6", 0), "Linha 1: valor\r\n\r\nrecuada\r\nfim.");
  EXPECT_EQ(log.GetItem("2.7", 0), "1A2B");
  EXPECT_EQ(log.GetItem("1.3", 0), "1.0.0.0");
  EXPECT_EQ(log.GetItem("2.2", 0), "");  // not in the report
  EXPECT_EQ(log.GetItem("2.7", 1), "");
  EXPECT_EQ(log.GetItem("2.7", -1), "");

  // An item line without its ": " has no value; the next item's is not taken for it.
  std::string cut = Report(f);
  const std::string typeLine = Item("2.5", "Type", "EDatabaseError", 16);
  // Removes the ": " and the value from the Type line, so the following Message line is the next
  // candidate value.
  cut.replace(cut.find(typeLine), typeLine.size(), "  2.5 Type\r\n");
  TLogFile broken;
  broken.Add(cut, -1);
  // Both results show that the 2.6 message is neither returned as the value of 2.5 nor matched
  // against it.
  EXPECT_EQ(broken.GetItem("2.5", 0), "");
  EXPECT_EQ(broken.FindEntry({"2.5"}, {"Falha ao gravar."}), -1);
}

// Search values are converted to the report's folded form before comparison. The result is the
// last matching entry, for example 2 for a.message, which both a and c hold. A value that is only
// a prefix, or only the first line of a value, does not match.
TEST(TLogFile, FindEntryComparesValuesInTheReportForm) {
  ReportFacts a, b, c;
  a.message = "Primeira: linha\r\n\r\nterceira";
  b.message = "Outra mensagem.";
  c.message = a.message;
  c.id = "C0DE";
  TLogFile log;
  log.Add(Report(a), -1);
  log.Add(Report(b), -1);
  log.Add(Report(c), -1);
  struct Case {
    std::vector<std::string> labels, values;
    int expected;
  };
  // In the two-label row, "FFFF" matches no ID, yet entry 1 is still found through its message. An
  // absent item never matches "".
  const Case cases[] = {
      {{"2.6"}, {a.message}, 2},  // the last entry that holds it
      {{"2.6"}, {b.message}, 1},
      {{"2.6"}, {"Primeira: linha"}, -1},
      {{"2.7"}, {"1A2B"}, 1},
      {{"2.7"}, {"1A2"}, -1},  // a prefix is not the value
      {{"2.7", "2.6"}, {"FFFF", b.message}, 1},
      {{"2.2"}, {""}, -1},
  };
  // Failures are labeled by their first search value.
  for (const auto &cs : cases)
    EXPECT_EQ(log.FindEntry(cs.labels, cs.values), cs.expected) << cs.values[0];
}

// Labels may be translated: columns count characters, and a value with lone LF breaks is folded the
// way the report folds it.
TEST(TLogFile, AccentedLabelsAndLoneLineFeeds) {
  // The count is emptied so that SetItem for 2.8 below has to insert a fresh line.
  ReportFacts f;
  f.count = "";
  std::string report = Report(f);
  const std::string item = "  2.6 Message   : Falha ao gravar.\r\n";
  // 18 characters up to the value (20 bytes).
  const std::string accented = "  2.6 Situação  : a:_b\r\n" + std::string(18, ' ') + ".\r\n" +
                               std::string(18, ' ') + "c\r\n";
  ASSERT_NE(report.find(item), std::string::npos);
  report.replace(report.find(item), item.size(), accented);
  TLogFile log;
  log.Add(report, -1);
  // Lone LF breaks are folded the same way as CRLF, and ": " in the sought value matches the
  // stored ":_". Without the blank line between b and c, "a: b\nc" does not match.
  EXPECT_EQ(log.FindEntry({"2.6"}, {"a: b\n\nc"}), 0);
  EXPECT_EQ(log.FindEntry({"2.6"}, {"a: b\r\n\r\nc"}), 0);
  EXPECT_EQ(log.FindEntry({"2.6"}, {"a: b\r\n \r\nc"}), 0);  // a blank line is a "." line too
  EXPECT_EQ(log.FindEntry({"2.6"}, {"a: b\nc"}), -1);
  EXPECT_EQ(log.GetItem("2.6", 0), "a: b\r\n\r\nc");
  // The inserted line takes its label from the argument and pads to the same 18-character value
  // column as the accented neighbour.
  log.SetItem("2.8", "3", 0, "Contagem");
  EXPECT_NE(log.Entry(0).find("  2.8 Contagem  : 3\r\n"), std::string::npos) << log.Entry(0);
  // Replacing a value that contains a lone LF writes a CRLF and a continuation line indented by 18
  // spaces.
  log.SetItem("2.6", "x\ny", 0, "Situação");
  EXPECT_NE(log.Entry(0).find("  2.6 Situação  : x\r\n" + std::string(18, ' ') + "y\r\n"),
            std::string::npos);
}

// Entry 0 has a count of 7, which SetItem overwrites in place. Entry 1 has no count line, so
// SetItem has to insert one.
TEST(TLogFile, SetItemReplacesOrInserts) {
  TLogFile log;
  log.Add(WithId("0001", "7"), -1);
  log.Add(WithId("0002", ""), -1);
  log.SetItem("2.8", "8", 0, "Count");
  EXPECT_EQ(log.GetItem("2.8", 0), "8");
  // The replaced line keeps its place as the last item of section 2, just before the blank line
  // and the "User:" heading.
  EXPECT_NE(log.Entry(0).find("\r\n" + Item("2.8", "Count", "8", 16) + "\r\nUser:"),
            std::string::npos);

  log.SetItem("2.8", "2", 1, "Count");
  // Inserted after the last item of section 2, aligned with it.
  EXPECT_NE(log.Entry(1).find(Item("2.7", "ID", "0002", 16) + Item("2.8", "Count", "2", 16) +
                              "\r\nUser:"),
            std::string::npos)
      << log.Entry(1);
  EXPECT_EQ(log.GetItem("2.8", 1), "2");

  // A multi-line value keeps the report form, so it is found again.
  log.SetItem("2.6", "Nova: mensagem\r\n\r\nfim", 0, "Message");
  EXPECT_EQ(log.GetItem("2.6", 0), "Nova: mensagem\r\n\r\nfim");
  EXPECT_EQ(log.FindEntry({"2.6"}, {"Nova: mensagem\r\n\r\nfim"}), 0);

  // An index past the end, and a label whose section is absent, both leave the text unchanged.
  const std::string before = log.AllText();
  log.SetItem("2.8", "9", 5, "Count");
  log.SetItem("9.1", "x", 0, "Nada");  // no section 9: nothing to insert after
  EXPECT_EQ(log.AllText(), before);
}

// Each test gets its own folder, named after the test, with the log file inside it. manager_ lives
// for the whole test, so its IsDuplicate flag and open log carry over between calls.
class LogManagerTest : public ::testing::Test {
 protected:
  LogManagerTest() : folder_(CurrentTestName()) {
    settings_.LogFileName = folder_.Path("balancos.elf");
  }
  // Seeds the log file directly through TLogFile with no limit, without going through the manager.
  void Store(const std::vector<std::string> &reports) {
    TLogFile log(settings_.LogFileName);
    for (const auto &r : reports) log.Add(r, -1);
    log.Save();
  }
  ScratchFolder folder_;
  FaultLogSettings settings_;
  TLogManager manager_;
};

// LogOptions 1 turns the repeat check on. The entry with ID 1A2B has its count raised from 7 to 8
// and is saved, and the other entries keep their counts. Passing false finds the repeat without
// counting it, and an unknown ID clears IsDuplicate.
TEST_F(LogManagerTest, RepeatIsFoundAndCounted) {
  Store({WithId("0001", "3"), WithId("1A2B", "7"), WithId("0003")});
  settings_.LogOptions = 1;
  manager_.CheckRepeat(settings_, "1A2B", true);
  EXPECT_TRUE(manager_.IsDuplicate);
  EXPECT_EQ(manager_.OpenedLog(), nullptr);  // closed again
  TLogFile log(settings_.LogFileName);
  EXPECT_EQ(log.GetItem("2.8", 1), "8");
  EXPECT_EQ(log.GetItem("2.8", 0), "3");

  manager_.CheckRepeat(settings_, "1A2B", false);  // found, not counted
  EXPECT_TRUE(manager_.IsDuplicate);
  EXPECT_EQ(TLogFile(settings_.LogFileName).GetItem("2.8", 1), "8");

  manager_.CheckRepeat(settings_, "9999", true);
  EXPECT_FALSE(manager_.IsDuplicate);
}

TEST_F(LogManagerTest, RepeatWithoutCountItemGetsOne) {
  // An empty or non-numeric count becomes 2, and a numeric count goes up by one, for example 41 to
  // 42.
  const std::pair<std::string, std::string> cases[] = {{"", "2"}, {"muitas", "2"}, {"41", "42"}};
  for (const auto &[stored, expected] : cases) {
    Store({WithId("1A2B", stored)});
    settings_.LogOptions = 1;
    manager_.CheckRepeat(settings_, "1A2B", true);
    TLogFile log(settings_.LogFileName);
    EXPECT_EQ(log.GetItem("2.8", 0), expected) << stored;
    // The file is removed so that the next case's Store starts from an empty log.
    std::filesystem::remove(settings_.LogFileName);
  }
}

// With LogOptions 0 the flag is cleared even though it was set beforehand, and the file is not
// touched.
TEST_F(LogManagerTest, RepeatCheckOffClearsTheFlag) {
  Store({WithId("1A2B", "7")});
  const std::string before = ReadFile(settings_.LogFileName);
  manager_.IsDuplicate = true;
  settings_.LogOptions = 0;
  manager_.CheckRepeat(settings_, "1A2B", true);
  EXPECT_FALSE(manager_.IsDuplicate);
  EXPECT_EQ(ReadFile(settings_.LogFileName), before);
}

// Logs each event by name. BeforeLogSave returns execute, so setting execute to false cancels the
// save. LogError runs onError and then asks for a retry while retries is still positive.
struct RecordingEvents : TFaultLogEvents {
  bool execute = true;
  int retries = 0;
  std::function<void()> onError;
  std::vector<std::string> calls;
  bool BeforeLogSave() override {
    calls.push_back("before");
    return execute;
  }
  void AfterLogSave() override { calls.push_back("after"); }
  bool LogError(const std::string &) override {
    calls.push_back("error");
    if (onError) onError();
    // Post-decrement: with retries 1 the first error returns true and a later one returns false.
    return retries-- > 0;
  }
  void InternalError(const std::string &section, const std::string &) override {
    calls.push_back("internal:" + section);
  }
};

// With three entries stored and LogMaxEntries 3, storing 0004 drops 0001. With the default
// SendOptions, sendable is left as it was.
TEST_F(LogManagerTest, StoreReportAddsWithTheLimit) {
  Store({WithId("0001"), WithId("0002"), WithId("0003")});
  settings_.LogMaxEntries = 3;
  RecordingEvents events;
  std::string sendable = "o relatório";
  manager_.StoreReport(settings_, WithId("0004"), sendable, events);
  EXPECT_EQ(Ids(TLogFile(settings_.LogFileName)),
            (std::vector<std::string>{"0002", "0003", "0004"}));
  EXPECT_EQ(sendable, "o relatório");
  EXPECT_EQ(events.calls, (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(manager_.OpenedLog(), nullptr);

  // With SendOptions 4, sendable becomes the full saved file.
  settings_.SendOptions = 4;  // send the whole log
  manager_.StoreReport(settings_, WithId("0005"), sendable, events);
  EXPECT_EQ(sendable, ReadFile(settings_.LogFileName));
}

// A report already flagged as a duplicate leaves the file bytes unchanged.
TEST_F(LogManagerTest, DuplicateIsNotStoredAgain) {
  Store({WithId("1A2B", "2")});
  const std::string before = ReadFile(settings_.LogFileName);
  manager_.IsDuplicate = true;
  RecordingEvents events;
  std::string sendable;
  manager_.StoreReport(settings_, WithId("1A2B"), sendable, events);
  EXPECT_EQ(ReadFile(settings_.LogFileName), before);
}

// Cancelling in BeforeLogSave creates no file and raises no "after" event.
TEST_F(LogManagerTest, CancelledSaveWritesNothing) {
  RecordingEvents events;
  events.execute = false;
  std::string sendable;
  manager_.StoreReport(settings_, WithId("0001"), sendable, events);
  EXPECT_FALSE(std::filesystem::exists(settings_.LogFileName));
  EXPECT_EQ(events.calls, (std::vector<std::string>{"before"}));
}

// Saving into a folder that does not exist fails. The events come in the order InternalError with
// section "Log", then LogError; once the handler has created the folder, the retry succeeds, and
// "after" fires once.
TEST_F(LogManagerTest, FailedSaveIsReportedAndRetriedOnce) {
  settings_.LogFileName = folder_.Path("missing/balancos.elf");
  RecordingEvents events;
  events.retries = 1;
  // The error handler makes the folder, so the retry succeeds.
  events.onError = [&] { std::filesystem::create_directories(folder_.Path("missing")); };
  std::string sendable;
  manager_.StoreReport(settings_, WithId("0001"), sendable, events);
  EXPECT_EQ(events.calls, (std::vector<std::string>{"before", "internal:Log", "error", "after"}));
  EXPECT_EQ(Ids(TLogFile(settings_.LogFileName)), (std::vector<std::string>{"0001"}));

  // A failure nobody retries ends the step.
  settings_.LogFileName = folder_.Path("other/balancos.elf");
  // With retries at 0, LogError returns false, no file is written, and "after" still fires.
  RecordingEvents giveUp;
  manager_.StoreReport(settings_, WithId("0002"), sendable, giveUp);
  EXPECT_EQ(giveUp.calls, (std::vector<std::string>{"before", "internal:Log", "error", "after"}));
  EXPECT_FALSE(std::filesystem::exists(settings_.LogFileName));
}

TEST_F(LogManagerTest, UnreadableLogIsNotTakenForEmpty) {
  // Something that exists under the log's name but cannot be read as a file (root reads any file,
  // so a folder stands in for an unreadable log).
  std::filesystem::create_directories(settings_.LogFileName);
  WriteFile(settings_.LogFileName + "/keep", "x");
  // The constructor throws rather than treating the unreadable path as an empty log.
  EXPECT_THROW(TLogFile log(settings_.LogFileName), ELogFileError);
  RecordingEvents events;
  std::string sendable;
  // StoreReport turns the failure into events and does not overwrite the existing content.
  manager_.StoreReport(settings_, WithId("0002"), sendable, events);
  EXPECT_EQ(ReadFile(settings_.LogFileName + "/keep"), "x");
  EXPECT_EQ(events.calls, (std::vector<std::string>{"before", "internal:Log", "error", "after"}));
  settings_.LogOptions = 1;
  // CheckRepeat lets ELogFileError escape, yet leaves no log open.
  EXPECT_THROW(manager_.CheckRepeat(settings_, "1A2B", true), ELogFileError);
  EXPECT_EQ(manager_.OpenedLog(), nullptr);
}

// LogOptions 4 turns the check on. When the version of the newest entry differs from the current
// version, the file is deleted and true is returned. An empty stored version, or option 0, keeps
// the file. The older entry's "0.9" never causes a deletion.
TEST_F(LogManagerTest, VersionCheck) {
  struct Case {
    std::uint32_t options;
    std::string stored, current;
    bool deleted;
  };
  const Case cases[] = {
      {4, "1.0.0.0", "1.0.0.1", true},
      {4, "1.0.0.0", "1.0.0.0", false},
      {4, "", "1.0.0.1", false},
      {0, "1.0.0.0", "1.0.0.1", false},
  };
  for (const auto &c : cases) {
    ReportFacts old;
    old.version = "0.9";
    ReportFacts newest;
    newest.version = c.stored;
    Store({Report(old), Report(newest)});
    settings_.LogOptions = c.options;
    EXPECT_EQ(manager_.CheckVersion(settings_, c.current), c.deleted)
        << c.stored << " " << c.current;
    EXPECT_EQ(std::filesystem::exists(settings_.LogFileName), !c.deleted);
    std::filesystem::remove(settings_.LogFileName);
  }
}

// OpenLog returns the same object while the file name stays the same. A different name reopens
// under that name, which gives an empty log because "outro.elf" does not exist. CloseLog resets
// OpenedLog to null.
TEST_F(LogManagerTest, OpenLogReopensUnderAnotherName) {
  Store({WithId("0001")});
  TLogFile &first = manager_.OpenLog(settings_);
  EXPECT_EQ(first.Count(), 1);
  EXPECT_EQ(&manager_.OpenLog(settings_), &first);
  FaultLogSettings other = settings_;
  other.LogFileName = folder_.Path("outro.elf");
  EXPECT_EQ(manager_.OpenLog(other).Count(), 0);
  EXPECT_EQ(manager_.OpenedLog()->FileName(), other.LogFileName);
  manager_.CloseLog();
  EXPECT_EQ(manager_.OpenedLog(), nullptr);
}

}  // namespace
