/*
 * Exercises the module options class through its defaults, binary stream and file round trips, the
 * text format, setters with change notification, text expansion, exception filters, log file
 * naming, the loading of older stream layouts, the settings file and publication to the module
 * block. The helpers fill every stored field with a non-default value through the
 * ZERIRU_OPTION_FIELDS table, compare two objects field by field, and serialise an object to a
 * byte string. Each round trip can therefore be checked both field by field and as identical
 * bytes. Older layouts are built byte by byte in LegacyStream and read back into one shared object
 * in LoadLegacy.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "crash/capture/CurrentModule.h"
#include "crash/capture/ReportVariables.h"
#include "crash/writers/OptionsText.h"
#include "crash/capture/SharedBlock.h"
#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/capture/ZeriruSettings.h"

namespace {

// Counts the notifications that get past the update bracket.
class CountingOptions : public TZeriruModuleOptions {
 public:
  CountingOptions() : TZeriruModuleOptions("", true) {}
  void Changed() override {
    // Notifications raised while an update bracket is open are not counted here, so changes
    // measures only what reaches listeners outside BeginUpdate/EndUpdate.
    if (UpdateCount() == 0) ++changes;
  }
  int changes = 0;
};

// The overload is chosen by field type and returns a value unlike current. Strings get the field
// name and the running number, so no two string fields end up equal.
std::string Different(const std::string &, const char *name, int n) {
  return std::string(name) + "-value \xC3\xA7 " + std::to_string(n);
}
// Booleans are simply negated.
bool Different(bool current, const char *, int) { return !current; }
template <class T>
T Different(T current, const char *, int n) {
  // Other integer fields are XORed with n. This changes the value as long as static_cast<T>(n)
  // keeps at least one set bit.
  return static_cast<T>(current ^ static_cast<T>(n));
}

// Gives every stored field a value different from its default.
void SetEveryField(TZeriruModuleOptions &o) {
  // n is pre-incremented once per field, so the first field gets 8 and each later field a larger
  // number.
  int n = 7;
// The table macro expands once per field; the def and fmt columns are not used here.
#define SET_FIELD(type, name, def, fmt) o.Set##name(Different(o.name(), #name, ++n));
  ZERIRU_OPTION_FIELDS(SET_FIELD)
#undef SET_FIELD
  o.SetFreezeEnabled(true);
  // Each slot gets a distinct two-line text with the CRLF in the middle, so the trailing line
  // break rule does not alter it on the way back.
  for (int i = 0; i < kZeriruTextCount; ++i) o.SetText(i, "text " + std::to_string(i) + "\r\nsecond line");
  // Two filters that differ from each other give the filter list entries to compare after loading.
  o.Filters().Add({true, "EAbort", "", 1, 2, 1, 0});
  o.Filters().Add({false, "EConvertError", "Bad number", 2, 4, 2, 2});
}

void ExpectSameStoredFields(const TZeriruModuleOptions &a, const TZeriruModuleOptions &b) {
#define EXPECT_FIELD(type, name, def, fmt) \
  if (std::string(#name).rfind("RuntimeText", 0) != 0) { EXPECT_EQ(a.name(), b.name()) << #name; }
  ZERIRU_OPTION_FIELDS(EXPECT_FIELD)
#undef EXPECT_FIELD
  EXPECT_EQ(a.FreezeEnabled(), b.FreezeEnabled());
  // ASSERT stops before Item(i) could index past the end of b when the counts differ.
  ASSERT_EQ(a.Filters().Count(), b.Filters().Count());
  for (int i = 0; i < a.Filters().Count(); ++i) EXPECT_EQ(a.Filters().Item(i), b.Filters().Item(i));
  // RawText is compared rather than GetText, so environment expansion plays no part.
  for (int i = 0; i < kZeriruTextCount; ++i) EXPECT_EQ(a.RawText(i), b.RawText(i)) << "slot " << i;
}

std::string Save(const TZeriruModuleOptions &o) {
  // Writes into an in-memory writer and returns its bytes. The result is used both as load input
  // and for byte-for-byte comparison of two saves.
  TByteWriter w;
  o.SaveToStream(w);
  return w.Bytes();
}

}  // namespace

TEST(Options, DefaultsFollowTheTable) {
  TZeriruModuleOptions o("/usr/bin/prog", false);
  EXPECT_EQ(o.ModuleName(), "/usr/bin/prog");
  EXPECT_EQ(o.SmtpPort(), 25);
  EXPECT_EQ(o.ProxyPort(), 8080);
  EXPECT_EQ(o.TerminateAction(), 2);
  EXPECT_EQ(o.FreezeTimeout(), 60);
  // The default has the lower 48 bits set.
  EXPECT_EQ(o.ReportItems(), 0xFFFFFFFFFFFFu);
  EXPECT_EQ(o.DialogType(), 2);
  EXPECT_EQ(o.LogOptions(), 0x30);
  EXPECT_EQ(o.SendOptions(), 0x51);
  EXPECT_EQ(o.DialogOptions(), 0x18F);
  EXPECT_EQ(o.StackOptions(), 0x0F);
  EXPECT_EQ(o.BehaviourOptions(), 0x58);
  EXPECT_EQ(o.UnusedByte(), 30);
  EXPECT_EQ(o.LogMaxEntries(), 32);
  EXPECT_EQ(o.Language(), "English");
  EXPECT_TRUE(o.Enabled());
  EXPECT_FALSE(o.FreezeEnabled());
  EXPECT_EQ(o.Filters().Count(), 0);
  EXPECT_EQ(o.RawText(0), "Information.");
  EXPECT_EQ(o.RawText(4), "An error has occurred during program execution.\r\n"
                          "Please read the following information for further details.");
  EXPECT_EQ(o.RawText(36), "&Don't Send");
  EXPECT_EQ(o.RawText(91), "Custom Information");
  EXPECT_EQ(o.RawText(125), "&OK");
  EXPECT_EQ(o.RawText(153), "");
  EXPECT_EQ(o.RawText(157), "Invalid email.");
  // The HTML layout uses CRLF line ends. It is checked at its start, in its middle and in its last
  // 18 characters.
  EXPECT_EQ(o.HtmlLayout().rfind("<html>\r\n  <head>\r\n  </head>\r\n", 0), 0u);
  EXPECT_NE(o.HtmlLayout().find("\r\n            <%HTML_TAG%>\r\n          </font>\r\n"), std::string::npos);
  EXPECT_EQ(o.HtmlLayout().substr(o.HtmlLayout().size() - 18), "  </body>\r\n</html>");
  // This follows from the default StackOptions 0x0F: bits 0 and 1 add kinds 2 and 3, and kind 4 is
  // always present.
  EXPECT_EQ(o.VisibleEntryKinds(), (1 << 2) | (1 << 3) | (1 << 4));
}

TEST(Options, StreamRoundTripGivesEveryFieldBack) {
  TZeriruModuleOptions source("", false), target("", false);
  SetEveryField(source);
  const std::string bytes = Save(source);
  TByteReader reader(bytes);
  target.LoadFromStream(reader);
  // The reader is fully consumed, so load reads exactly what save wrote.
  EXPECT_EQ(reader.Remaining(), 0u);
  ExpectSameStoredFields(source, target);
  // Saving the loaded copy must give the same bytes. This also catches a field that is loaded but
  // not saved, or saved but not loaded.
  EXPECT_EQ(Save(target), bytes);
  // Strings are scrambled in the stream.
  EXPECT_EQ(bytes.find("SmtpHost-value"), std::string::npos);
}

TEST(Options, FileRoundTrip) {
  TZeriruModuleOptions source("", false), target("", false);
  SetEveryField(source);
  // The process id in the name keeps test processes running in parallel apart.
  const auto file = std::filesystem::temp_directory_path() / ("zeriru-options-" + std::to_string(getpid()));
  source.SaveToFile(file);
  target.LoadFromFile(file);
  std::filesystem::remove(file);
  ExpectSameStoredFields(source, target);
  // Loading a file that no longer exists raises EFOpenError.
  EXPECT_THROW(target.LoadFromFile(file), EFOpenError);
}

TEST(Options, TrailingLineBreakRule) {
  const struct {
    const char *stored;
    const char *read;
  } cases[] = {
      {"abc\r\n", "abc"},   {"a\r\nb\r\n", "a\r\nb\r\n"}, {"\r\n", ""},
      {"x", "x"},           {"\r", "\r"},                 {"ab\r\n\r\n", "ab\r\n\r\n"},
      {"", ""},             {"\n", "\n"},
  };
  // One trailing CRLF is dropped only when it is the sole CRLF in the text. So "abc\r\n" reads
  // "abc" and "\r\n" reads empty, while "a\r\nb\r\n" and "ab\r\n\r\n" come back whole; a lone CR
  // or LF is kept.
  for (const auto &c : cases) {
    TByteWriter w;
    WriteOptionsString(w, c.stored);
    TByteReader r(w.Bytes());
    EXPECT_EQ(ReadOptionsString(r), c.read) << "stored: " << c.stored;
  }
  TByteWriter w;
  WriteOptionsString(w, "");
  // An empty string is a 32-bit zero length with no payload: four zero bytes.
  EXPECT_EQ(w.Bytes(), std::string(4, '\0'));
}

TEST(Options, TruncatedStreamFailsAfterEndUpdateKeepingWhatWasRead) {
  TZeriruModuleOptions source("", false);
  SetEveryField(source);
  const std::string bytes = Save(source);
  // Cut inside the fixed head (after FreezeTimeout), inside a string, and just before Language ends.
  for (std::size_t cut : {std::size_t{11}, std::size_t{20}, bytes.size() - 1}) {
    // A fresh target for each cut keeps counts and values from carrying over between cuts.
    CountingOptions target;
    // The reader sees only the first cut bytes of the saved stream.
    TByteReader reader(bytes.data(), cut);
    try {
      target.LoadFromStream(reader);
      // This is reached only if the load did not throw.
      FAIL() << "no error at cut " << cut;
    } catch (const EReadError &e) {
      EXPECT_STREQ(e.what(), "Stream read error");
    }
    // The update bracket is closed even when the load fails, and exactly one change notification
    // reaches listeners.
    EXPECT_EQ(target.UpdateCount(), 0);
    EXPECT_EQ(target.changes, 1);
    // FreezeTimeout lies before every cut, so its loaded value survives the error.
    EXPECT_EQ(target.FreezeTimeout(), source.FreezeTimeout()) << cut;
    EXPECT_EQ(target.FreezeEnabled(), true);
    if (cut == 20) {
      // At cut 20 the stream ends inside a string, so SmtpPort keeps its default of 25.
      EXPECT_EQ(target.SmtpPort(), 25) << "fields after the cut keep their values";
    }
    if (cut == bytes.size() - 1) {
      // The texts come before Language, so at the last cut they have all been read.
      EXPECT_EQ(target.RawText(157), source.RawText(157));
    }
  }
}

TEST(Options, HugeStringLengthIsAReadErrorNotAnAllocation) {
  TByteWriter w;
  // Declares a length of 0x7FFFFFF0 with no bytes behind it; the reader must reject it.
  w.Write<std::int32_t>(0x7FFFFFF0);
  TByteReader r(w.Bytes());
  EXPECT_THROW(ReadOptionsString(r), EReadError);
  TByteWriter n;
  // A negative length is rejected the same way.
  n.Write<std::int32_t>(-5);
  TByteReader rn(n.Bytes());
  EXPECT_THROW(ReadOptionsString(rn), EReadError);
}

TEST(Options, AssignCopiesEverythingButEnabled) {
  TZeriruModuleOptions source("a", false);
  CountingOptions target;
  SetEveryField(source);
  source.SetEnabled(false);
  source.SetRuntimeText2("runtime");
  // Zeroes the counter so that only the notifications raised by Assign are counted.
  target.changes = 0;
  target.Assign(&source);
  ExpectSameStoredFields(source, target);
  EXPECT_EQ(target.RuntimeText2(), "runtime");
  // Enabled keeps the target's true although the source has false, and ModuleName stays the
  // target's own empty name.
  EXPECT_TRUE(target.Enabled());
  EXPECT_EQ(target.ModuleName(), "");
  // The whole copy produces a single notification.
  EXPECT_EQ(target.changes, 1);
  EXPECT_EQ(target.UpdateCount(), 0);
  // Assigning an object to itself produces no further notification.
  target.Assign(&target);
  EXPECT_EQ(target.changes, 1);
}

TEST(Options, AssignNilRaisesConvertErrorAndKeepsTheTarget) {
  TZeriruModuleOptions target("", false);
  target.SetMailTo("x@y");
  try {
    target.Assign(nullptr);
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_STREQ(e.what(), "Impossible to assign nil as TZeriruModuleOptions.");
  }
  // The error comes before anything is copied, so the target keeps its value.
  EXPECT_EQ(target.MailTo(), "x@y");
}

TEST(Options, SettersStoreAndNotify) {
  CountingOptions o;
  o.SetLogMaxEntries(0);
  // A LogMaxEntries of 0 is raised to 1, while SmtpPort takes 0 as given.
  EXPECT_EQ(o.LogMaxEntries(), 1);
  o.SetSmtpPort(0);
  EXPECT_EQ(o.SmtpPort(), 0);
  o.SetText(3, "x");
  // Three setters outside a bracket give three notifications.
  EXPECT_EQ(o.changes, 3);
  o.BeginUpdate();
  o.SetMailTo("a");
  o.Filters().Add({});
  // Changed still runs inside the bracket, but UpdateCount is nonzero, so the counter ignores both
  // changes.
  o.EndUpdate();
  EXPECT_EQ(o.changes, 3) << "EndUpdate does not notify by itself";
  o.Filters().Delete(0);
  o.Filters().Clear();
  // Delete and Clear notify once each: 3 + 2 = 5.
  EXPECT_EQ(o.changes, 5);
}

TEST(Options, SetDefaultsRestoresEverythingButKeepsTheModule) {
  TZeriruModuleOptions o("m", false);
  SetEveryField(o);
  o.SetEnabled(false);
  o.SetDefaults();
  // A different module name shows that ModuleName is not among the compared fields.
  TZeriruModuleOptions fresh("other", false);
  ExpectSameStoredFields(o, fresh);
  // SetDefaults turns Enabled back to true.
  EXPECT_TRUE(o.Enabled());
  EXPECT_EQ(o.ModuleName(), "m");
}

TEST(Options, GetTextExpandsEnvironmentReferences) {
  TZeriruModuleOptions o("", false);
  setenv("_ExceptMsg", "Access violation", 1);
  unsetenv("ZERIRU_NOT_SET");
  // The text holds a set variable, an unset one and a lone percent sign.
  o.SetText(4, "Message: %_ExceptMsg% (%ZERIRU_NOT_SET%) 100%");
  // Only %_ExceptMsg% is replaced; the unset reference and the trailing 100% stay literal.
  EXPECT_EQ(o.GetText(4), "Message: Access violation (%ZERIRU_NOT_SET%) 100%");
  // The stored text keeps its references unexpanded.
  EXPECT_EQ(o.RawText(4), "Message: %_ExceptMsg% (%ZERIRU_NOT_SET%) 100%");
  // An index equal to the count is one past the last slot.
  EXPECT_THROW(o.GetText(kZeriruTextCount), std::out_of_range);
}

TEST(Options, GetTextTakesTheReportsVariablesBeforeTheEnvironmentWithoutWritingIt) {
  TZeriruModuleOptions o("", false);
  setenv("_ExceptModuleName", "from the environment", 1);
  unsetenv("_ExceptMsg");
  setenv("ZERIRU_TEST_FOLDER", "/srv", 1);
  // Report variables override the environment's _ExceptModuleName and supply the _ExceptMsg that
  // the environment lacks.
  SetReportVariables({{"_ExceptMsg", "Access violation"}, {"_ExceptModuleName", "faultprog"}});
  o.SetText(4, "%_ExceptMsg% in %_ExceptModuleName% under %ZERIRU_TEST_FOLDER%");
  EXPECT_EQ(o.GetText(4), "Access violation in faultprog under /srv");
  // Expansion does not write report variables into the environment.
  EXPECT_EQ(std::getenv("_ExceptMsg"), nullptr);
  EXPECT_STREQ(std::getenv("_ExceptModuleName"), "from the environment");
  // Clears the report variables and the environment so later tests start clean.
  SetReportVariables({});
  unsetenv("_ExceptModuleName");
  unsetenv("ZERIRU_TEST_FOLDER");
}

TEST(Options, VisibleEntryKindsFollowStackOptions) {
  TZeriruModuleOptions o("", false);
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {0x00, 0x10}, {0x01, 0x14}, {0x02, 0x18}, {0x03, 0x1C}, {0x0C, 0x10}};
  for (auto [stack, kinds] : cases) {
    o.SetStackOptions(stack);
    EXPECT_EQ(o.VisibleEntryKinds(), kinds) << int(stack);
  }
}

// The name becomes the test name; expected is the index of the first fitting filter, or -1 when
// none fits.
struct FilterCase {
  const char *name;
  std::vector<TZeriruExceptionFilter> filters;
  bool handled;
  int expected;
};

class FilterMatch : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterMatch, FirstFittingFilterWins) {
  TZeriruModuleOptions o("", false);
  for (const auto &f : GetParam().filters) o.Filters().Add(f);
  // Match receives an EConvertError and the handled flag and returns a filter index.
  EXPECT_EQ(o.Filters().Match(EConvertError("bad"), GetParam().handled), GetParam().expected);
}

TZeriruExceptionFilter Only(const char *cls, std::uint8_t kind = 0, bool enabled = true) {
  // Only enabled, class and kind are set; the message is empty and the remaining fields are zero.
  return {enabled, cls, "", kind, 0, 0, 0};
}

// Kind 1 fits only handled exceptions, kind 2 only unhandled ones, and kind 0 both. Class names
// match the exception's class or any ancestor, ignoring case and blanks, and the message is never
// consulted. The last argument names each case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Options, FilterMatch,
    testing::Values(
        FilterCase{"OnlyThirdMatches", {Only("EAbort"), Only("EInOutError"), Only("EConvertError")}, false, 2},
        FilterCase{"DisabledFirstIsSkipped", {Only("EConvertError", 0, false), Only("EConvertError")}, false, 1},
        FilterCase{"AncestorMatches", {Only("EAbort"), Only("Exception")}, false, 1},
        FilterCase{"CaseAndBlanksIgnored", {Only("exception ")}, true, 0},
        FilterCase{"StandardAncestor", {Only("runtime_error")}, false, 0},
        FilterCase{"HandledOnlySkipsUnhandled", {Only("Exception", 1), Only("Exception", 2)}, false, 1},
        FilterCase{"UnhandledOnlySkipsHandled", {Only("Exception", 2)}, true, -1},
        FilterCase{"MessagePlaysNoPart", {Only("bad")}, false, -1},
        FilterCase{"NoFilters", {}, false, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Options, ClassAndAncestorsComeFromTypeInformation) {
  // The list runs from the exception's own class up to the standard library base.
  EXPECT_EQ(ExceptionClassAndAncestors(EConvertError("x")),
            (std::vector<std::string>{"EConvertError", "Exception", "runtime_error", "exception"}));
}

TEST(Options, LogFileLocation) {
  // XDG_DATA_HOME is set so that the case with an empty output path has a known base folder.
  setenv("XDG_DATA_HOME", "/var/tmp/xdgdata", 1);
  const struct {
    const char *outputPath;
    std::uint8_t logOptions;
    const char *module;
    const char *expected;
  } cases[] = {
      {"/srv/logs/Faults.ELF", 0, "/opt/app/balancos", "/srv/logs/Faults.ELF"},
      {"/srv/logs", 0, "/opt/app/balancos", "/srv/logs/balancos.elf"},
      {"/srv/logs/", 0, "/opt/app/libx.so", "/srv/logs/libx.elf"},
      {"", 0, "/opt/app/balancos.bin", "/var/tmp/xdgdata/ZeriruVuv/balancos.elf"},
  };
  // An output path with an extension is used as is. A folder, with or without a trailing slash,
  // gets the module base name with .elf as extension, so libx.so becomes libx.elf. An empty path
  // falls back to the ZeriruVuv folder under XDG_DATA_HOME.
  for (const auto &c : cases) {
    TZeriruModuleOptions o(c.module, false);
    o.SetOutputPath(c.outputPath);
    o.SetLogOptions(c.logOptions);
    EXPECT_EQ(o.LogFileName(), c.expected) << c.outputPath;
  }
  TZeriruModuleOptions o("/opt/app/balancos", false);
  o.SetOutputPath("/srv/logs");
  // LogFilePath keeps only the file name of its argument and places it in the output folder.
  EXPECT_EQ(o.LogFilePath("/a/b/c.txt"), "/srv/logs/c.txt");
  // With LogOptions 0x08 the name starts with the base name of the given module and an underscore,
  // and ends in .elf.
  o.SetLogOptions(0x08);
  const std::string name = o.LogFileName("/x/prog");
  EXPECT_EQ(name.rfind("/srv/logs/prog_", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".elf");
  // Position 10 is just past "/srv/logs/", so the generated part must contain none of these
  // characters.
  EXPECT_EQ(name.find_first_of("\"*:<>?\\|", 10), std::string::npos);
  unsetenv("XDG_DATA_HOME");
}

// Older layouts: same order, ReportItems 4 bytes (below 500) or 5 bytes, DialogOptions and
// BehaviourOptions one byte, a dialog-on byte in place of DialogType below 500, filters with two strings.
struct Legacy {
  // Passed to LoadFromStream to choose how the older layout is read.
  std::uint16_t version;
  std::int32_t freezeTimeout = 60;
  std::string smtpHost;
  std::uint8_t mailMode = 0;
  // Only its first 4 or 5 bytes are written, depending on the version.
  std::uint64_t reportItems = 0;
  std::uint16_t sendOptions = 0x51;
  std::uint8_t stackOptions = 0x0F;
  std::uint8_t dialogStartTab = 0;
  // Stored where DialogType sits in the current layout.
  std::uint8_t dialogByte = 2;
  // Each pair is a class name and a message, the two strings of an old filter.
  std::vector<std::pair<std::string, std::string>> filters;
};

std::string LegacyStream(const Legacy &l) {
  TByteWriter s;
  auto str = [&](const std::string &v) { WriteOptionsString(s, v); };
  // The fixed head is seven single bytes followed by the 32-bit FreezeTimeout: 11 bytes before the
  // first string.
  s.Write<std::uint8_t>(0);  // UnusedFlag
  s.Write<std::uint8_t>(1);
  s.Write<std::uint8_t>(0x30);
  s.Write<std::uint8_t>(0);
  s.Write<std::uint8_t>(1);
  s.Write<std::uint8_t>(l.dialogStartTab);
  s.Write<std::uint8_t>(0);
  s.Write<std::int32_t>(l.freezeTimeout);
  str("from@x");
  str(l.smtpHost);
  s.Write<std::uint16_t>(25);
  str("");
  str("");
  s.Write<std::uint8_t>(2);
  s.Write<std::int32_t>(32);
  s.Write<std::int32_t>(3);
  str("to@x");
  str("subject");
  s.Write<std::uint8_t>(l.mailMode);
  // Writes the first 4 or 5 bytes of the 64-bit value in memory, which on a little-endian host are
  // its low bytes.
  s.Write(&l.reportItems, l.version < 500 ? 4 : 5);
  str("");
  s.Write<std::uint8_t>(0);
  str("");
  str("");
  str("");
  s.Write<std::uint32_t>(0);
  str("");
  s.Write<std::uint16_t>(l.sendOptions);
  s.Write<std::uint8_t>(0x8F);  // DialogOptions
  s.Write<std::int32_t>(0);
  str("");
  str("<html/>");
  s.Write<std::uint8_t>(l.stackOptions);
  s.Write<std::uint8_t>(0x58);  // BehaviourOptions
  s.Write<std::uint8_t>(30);
  s.Write<std::uint8_t>(2);
  s.Write<std::int32_t>(10);
  s.Write<std::int32_t>(1);
  s.Write<std::uint8_t>(1);
  s.Write<std::uint8_t>(l.dialogByte);
  str("");
  str("");
  str("");
  s.Write<std::uint16_t>(8080);
  for (int i = 0; i < 7; ++i) str("");
  // The filter count is a 32-bit value, followed by two strings per filter.
  s.Write<std::int32_t>(static_cast<std::int32_t>(l.filters.size()));
  for (const auto &[cls, msg] : l.filters) {
    str(cls);
    str(msg);
  }
  // The stream ends with the body, every text slot and Language; LoadLegacy checks the last two to
  // show that the reader stayed in step.
  str("body");
  for (int i = 0; i < kZeriruTextCount; ++i) str("t" + std::to_string(i));
  str("Portuguese");
  return s.Bytes();
}

TZeriruModuleOptions *LoadLegacy(const Legacy &l) {
  // One static object is reused and reset by SetDefaults on each call. A pointer returned earlier
  // therefore sees the next call's load, so results must be read before calling again.
  static TZeriruModuleOptions o("", false);
  o.SetDefaults();
  const std::string bytes = LegacyStream(l);
  TByteReader r(bytes);
  o.LoadFromStream(r, l.version);
  EXPECT_EQ(r.Remaining(), 0u) << l.version;
  EXPECT_EQ(o.Language(), "Portuguese");
  EXPECT_EQ(o.RawText(157), "t157");
  return &o;
}

TEST(OptionsOlderData, FreezeTimeoutWasMilliseconds) {
  // Below version 422 the value is in milliseconds, so 45000 becomes 45; from 422 on it is taken
  // as seconds.
  EXPECT_EQ(LoadLegacy({.version = 421, .freezeTimeout = 45000})->FreezeTimeout(), 45);
  EXPECT_EQ(LoadLegacy({.version = 422, .freezeTimeout = 45})->FreezeTimeout(), 45);
}

TEST(OptionsOlderData, MailModeBecomesSmtpOrClient) {
  // Below 450, mode 1 with an SMTP host becomes 2, 3 becomes 1 and 0 stays 0. From 450 on the
  // value is kept.
  EXPECT_EQ(LoadLegacy({.version = 449, .smtpHost = "smtp.x", .mailMode = 1})->MailMode(), 2);
  EXPECT_EQ(LoadLegacy({.version = 449, .mailMode = 3})->MailMode(), 1);
  EXPECT_EQ(LoadLegacy({.version = 449, .mailMode = 0})->MailMode(), 0);
  EXPECT_EQ(LoadLegacy({.version = 450, .mailMode = 3})->MailMode(), 3);
}

TEST(OptionsOlderData, DialogSwitchByte) {
  const struct {
    std::uint16_t version;
    std::uint8_t stored;
    std::uint8_t dialogType;
  } cases[] = {{449, 1, 0}, {449, 0, 2}, {499, 0, 0}, {499, 1, 2}, {500, 3, 3}, {6000, 1, 1}};
  // At 449 a stored 1 gives 0 and a stored 0 gives 2; at 499 a stored 0 gives 0 and a stored 1
  // gives 2. From 500 on the byte is the dialog type itself.
  for (const auto &c : cases) {
    Legacy l{.version = c.version, .dialogByte = c.stored};
    // Version 6000 is read from a stream made by Save rather than by LegacyStream.
    if (c.version >= 6000) {
      TZeriruModuleOptions o("", false);
      o.SetDialogType(c.stored);
      TZeriruModuleOptions t("", false);
      const auto bytes = Save(o);
      TByteReader r(bytes);
      t.LoadFromStream(r, c.version);
      EXPECT_EQ(t.DialogType(), c.dialogType);
    } else {
      EXPECT_EQ(LoadLegacy(l)->DialogType(), c.dialogType) << c.version << " " << int(c.stored);
    }
  }
}

TEST(OptionsOlderData, ReportItemsAreWidenedWithSetBits) {
  const auto *o4 = LoadLegacy({.version = 499, .reportItems = 0});
  // Widening a 4-byte value of 0 leaves 16 bits set, bit 5 among them.
  EXPECT_EQ(__builtin_popcountll(o4->ReportItems()), 16);
  EXPECT_TRUE(o4->ReportItems() & (1ull << 5));
  // All 32 old bits set gives every report item.
  EXPECT_EQ(LoadLegacy({.version = 499, .reportItems = 0xFFFFFFFF})->ReportItems(), kAllReportItems);
  const auto *o5 = LoadLegacy({.version = 5999, .reportItems = 0});
  // A 5-byte value of 0 gains bits 19, 20 and 41 to 46.
  EXPECT_EQ(o5->ReportItems(), (1ull << 19) | (1ull << 20) | (0x3Full << 41));
  // Old bit 0 stays bit 0, old bit 19 moves past the two inserted bits, old bit 39 becomes 47.
  EXPECT_EQ(LoadLegacy({.version = 5999, .reportItems = (1ull << 39) | (1ull << 19) | 1})->ReportItems(),
            (1ull << 19) | (1ull << 20) | (0x3Full << 41) | (1ull << 47) | (1ull << 21) | 1);
}

TEST(OptionsOlderData, BitSetsAndStartTabBefore6000) {
  const auto *o = LoadLegacy({.version = 5999, .sendOptions = 0x3FF, .stackOptions = 0x03, .dialogStartTab = 3});
  // Bit 9 of 0x3FF is cleared, leaving 0x1FF.
  EXPECT_EQ(o->SendOptions(), 0x1FF);
  // Bit 4 (0x10) is added to 0x03.
  EXPECT_EQ(o->StackOptions(), 0x13);
  // A start tab of 3 becomes 5, while 2 stays 2, as the next check shows.
  EXPECT_EQ(o->DialogStartTab(), 5);
  // The one-byte DialogOptions and BehaviourOptions come through unchanged.
  EXPECT_EQ(o->DialogOptions(), 0x8F);
  EXPECT_EQ(o->BehaviourOptions(), 0x58);
  EXPECT_EQ(LoadLegacy({.version = 5999, .dialogStartTab = 2})->DialogStartTab(), 2);
}

TEST(OptionsOlderData, FiltersGetTheOldMeaning) {
  const auto *o = LoadLegacy({.version = 5999, .filters = {{"EAbort", ""}, {"EConvertError", "Invalid number"}}});
  ASSERT_EQ(o->Filters().Count(), 2);
  // Old filters become enabled with kind 2. Their fifth field is 0 without a message and 2 with
  // one.
  EXPECT_EQ(o->Filters().Item(0), (TZeriruExceptionFilter{true, "EAbort", "", 2, 0, 0, 0}));
  EXPECT_EQ(o->Filters().Item(1), (TZeriruExceptionFilter{true, "EConvertError", "Invalid number", 2, 2, 0, 0}));
}

TEST(OptionsText, RoundTripAndDefaultsOnly) {
  TZeriruModuleOptions source("", false), target("", false);
  SetEveryField(source);
  // Quotes, a tab, a backslash and a control byte exercise the escaping of the text format.
  source.SetText(5, "Tab with \"quotes\"\t\\ and \x01");
  OptionsFromText(target, OptionsToText(source));
  ExpectSameStoredFields(source, target);
  TZeriruModuleOptions defaults("", false);
  const std::string text = OptionsToText(defaults);
  // Texts still at their defaults are not written.
  EXPECT_EQ(text.find("Text["), std::string::npos) << "default texts are not listed";
  EXPECT_NE(text.find("SmtpPort = 25\n"), std::string::npos);
  EXPECT_NE(text.find("DialogOptions = 0x18F\n"), std::string::npos);
}

TEST(OptionsText, BadLinesNameTheLine) {
  const struct {
    const char *text;
    const char *message;
  } cases[] = {
      {"SmtpPort = 25\nNoSuchOption = 1\n", "line 2: unknown option 'NoSuchOption'"},
      {"# c\nSmtpPort = 70000\n", "line 2: the value is out of range"},
      {"SmtpHost = unquoted\n", "line 1: a quoted string is expected"},
      {"Text[158] = \"x\"\n", "line 1: no text slot 158"},
      {"Filter = 1, \"E\", \"\", 0, 0, 0\n", "line 1: ',' is expected"},
      {"SaveLog = 2\n", "line 1: 0 or 1 is expected"},
  };
  // Each error names the line it came from, and comment lines count toward that number.
  for (const auto &c : cases) {
    TZeriruModuleOptions o("", false);
    try {
      OptionsFromText(o, c.text);
      ADD_FAILURE() << c.text;
    } catch (const EConvertError &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The update bracket is closed even after a parse error.
    EXPECT_EQ(o.UpdateCount(), 0);
  }
}

TEST(Settings, WriteThenReadInTheReporterFolder) {
  const auto home = std::filesystem::temp_directory_path() / ("zeriru-settings-" + std::to_string(getpid()));
  // The configuration home points to a temporary folder, so the settings file lands there.
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  // A missing file returns the default that was passed in.
  EXPECT_EQ(ReadSetting("ZeriruVuv.ini", "Dialog", "Left", "7"), "7");
  WriteSetting("ZeriruVuv.ini", "Dialog", "Left", "120");
  WriteSetting("ZeriruVuv.ini", "Dialog", "Top", "80");
  WriteSetting("ZeriruVuv.ini", "Mail", "Address", "a@b");
  // Section and key differing only in case overwrite the same entry.
  WriteSetting("ZeriruVuv.ini", "dialog", "LEFT", "121");
  EXPECT_EQ(ReadSetting("ZeriruVuv.ini", "Dialog", "Left", ""), "121");
  EXPECT_EQ(ReadSetting("ZeriruVuv.ini", "Dialog", "Top", ""), "80");
  EXPECT_EQ(ReadSetting("ZeriruVuv.ini", "Mail", "Address", ""), "a@b");
  EXPECT_TRUE(std::filesystem::exists(home / "ZeriruVuv" / "ZeriruVuv.ini"));
  // A place that cannot be written falls back to the reporter folder.
  WriteSetting("/proc/zeriru-none/Other.ini", "S", "K", std::string(3000, 'v'));
  // The value read back is cut to 2048 characters.
  EXPECT_EQ(ReadSetting("/proc/zeriru-none/Other.ini", "S", "K", ""), std::string(2048, 'v'));
  // The fallback keeps the file name inside the reporter folder.
  EXPECT_TRUE(std::filesystem::exists(home / "ZeriruVuv" / "Other.ini"));
  std::filesystem::remove_all(home);
  unsetenv("XDG_CONFIG_HOME");
}

TEST(Options, ChangesOfThisModulesOptionsArePublished) {
  TZeriruModuleOptionsEx own(CurrentModuleFileName(), true);
  TZeriruModuleOptionsEx foreign("/no/such/module.so", true);
  TZeriruModuleOptionsEx quiet(CurrentModuleFileName(), false);
  StartModuleBlock();
  foreign.SetMailTo("foreign@x");
  quiet.SetMailTo("quiet@x");
  // Neither the foreign module nor the one created with false publishes, so the block still holds
  // a single zero byte.
  EXPECT_EQ(ReadModuleBlock(CurrentModuleHandle()), std::string(1, '\0'));
  own.SetMailTo("published@x");
  const auto payload = ReadModuleBlock(CurrentModuleHandle());
  ASSERT_TRUE(payload);
  ASSERT_GT(payload->size(), 1u);
  // A first byte of 1 marks published options; the rest is an options stream.
  EXPECT_EQ((*payload)[0], 1);
  TZeriruModuleOptions read("", false);
  TByteReader r(payload->data() + 1, payload->size() - 1);
  read.LoadFromStream(r);
  EXPECT_EQ(read.MailTo(), "published@x");
  StopModuleBlock();
  // After StopModuleBlock a read returns nothing.
  EXPECT_FALSE(ReadModuleBlock(CurrentModuleHandle()));
}
