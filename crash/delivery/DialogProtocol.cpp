/*
 * Converts each record the reporter and host exchange to a TDialogMessage and back, one tag per
 * field. Scalars go through SetNumber or SetFlag and are narrowed on read, while string lists,
 * setting pairs and rows travel as lists, each row being an encoded field payload nested in a list
 * item. Readers start from a defaulted record, so an absent field keeps its default. Apart from a
 * wrong type, only a malformed list-shaped field makes a FromMessage return false; the show
 * request checks no type, so it serves both dmShowDialog and dmShowReproduce.
 */
#include "crash/delivery/DialogProtocol.h"

#include <cstring>

namespace {

// Field tags of the records; numbers once given are never reused for something else.
enum : std::uint16_t {
  // Tags count up from their first value: tKind is 1 and tSettingsFile 32, tCopyChecked 100 to
  // tUserEmail 104, tTopMost 200 to tPercent 204. Records share tags where the meaning matches,
  // such as tKind and tSettings in request and answer, tDialogOptions in request and progress
  // open, and tStatus in both progress records.
  tKind = 1, tBeep, tDetailsForced, tSendChecked, tScreenshotChecked, tTerminateRequested, tIsDuplicate, tSaveLog,
  tDialogOptions, tSendOptions, tLogOptions, tMailMode, tWebMode, tTerminateAction, tDialogStartTab,
  tTerminateButtonAfter, tExceptionCount, tAutoCloseSeconds, tSupportUrl, tTexts, tMessage, tReportText,
  tScreenshotPath, tProgramPid, tSettings, tGeneralText, tAssemblerText, tCpuText, tCallStackRows, tModuleRows,
  tProcessRows, tSettingsFile,
  // answers
  tCopyChecked = 100, tPainted, tReproduceAsked, tReproduceText, tUserEmail,
  // progress
  tTopMost = 200, tCaption, tStatus, tHasText, tPercent,
};

// Flattens to key, value, key, value, so two pairs become four items.
std::vector<std::string> Pairs(const std::vector<std::pair<std::string, std::string>> &pairs) {
  std::vector<std::string> flat;
  for (const auto &[key, value] : pairs) {
    flat.push_back(key);
    flat.push_back(value);
  }
  return flat;
}

// An absent tag is an empty set, not an error; a list with an odd item count cannot be split into
// pairs and fails before out is filled.
bool ReadPairs(const TDialogMessage &message, std::uint16_t tag, std::vector<std::pair<std::string, std::string>> &out) {
  out.clear();
  if (!message.Has(tag)) return true;
  const auto flat = message.List(tag);
  if (!flat || flat->size() % 2) return false;
  for (std::size_t i = 0; i < flat->size(); i += 2) out.emplace_back((*flat)[i], (*flat)[i + 1]);
  return true;
}

// A row: kind, indent, colour, then its cells, each as one list item.
std::string EncodeRow(const TDialogRow &row) {
  // Tags 1 to 8 belong to this inner payload only and are independent of the outer tag enum; the
  // inner message's type is never encoded.
  TDialogMessage packed;
  packed.SetList(1, row.Cells);
  packed.SetBytes(2, row.HeaderText);
  packed.SetFlag(3, row.IsHeader);
  packed.SetNumber(4, row.ColourCode);
  packed.SetNumber(5, row.IconIndex);
  packed.SetNumber(6, row.Line);
  packed.SetNumber(7, row.LineOffset);
  std::int64_t date = 0;
  static_assert(sizeof date == sizeof row.ModuleCompileDate);
  // The double's bits are copied into an integer so they cross the wire exactly and ReadRows
  // copies them back unchanged; a missing tag 8 reads as 0, whose bits are 0.0.
  std::memcpy(&date, &row.ModuleCompileDate, sizeof date);
  packed.SetNumber(8, date);
  return EncodeDialogFields(packed);
}

void SetRows(TDialogMessage &message, std::uint16_t tag, const std::vector<TDialogRow> &rows) {
  std::vector<std::string> items;
  items.reserve(rows.size());
  for (const TDialogRow &row : rows) items.push_back(EncodeRow(row));
  // Each row becomes one list item, so the outer list's length prefixes keep rows apart although
  // rows carry nested lengths of their own.
  message.SetList(tag, items);
}

bool ReadRows(const TDialogMessage &message, std::uint16_t tag, std::vector<TDialogRow> &rows) {
  rows.clear();
  if (!message.Has(tag)) return true;
  const auto items = message.List(tag);
  if (!items) return false;
  for (const std::string &item : *items) {
    TDialogMessage packed;
    // One malformed row fails the whole page; rows already decoded stay in rows.
    if (!DecodeDialogFields(item, packed)) return false;
    TDialogRow row;
    const auto cells = packed.List(1);
    // EncodeRow always writes the cell list, even an empty one, so an item without it is refused.
    if (!cells) return false;
    row.Cells = *cells;
    row.HeaderText = packed.Bytes(2);
    row.IsHeader = packed.Flag(3);
    row.ColourCode = static_cast<std::int32_t>(packed.Number(4));
    // Fallbacks of -1 match TDialogRow's defaults, so a row lacking these fields reads like a
    // default-built one.
    row.IconIndex = static_cast<std::int32_t>(packed.Number(5, -1));
    row.Line = static_cast<std::int32_t>(packed.Number(6));
    row.LineOffset = static_cast<std::int32_t>(packed.Number(7, -1));
    const std::int64_t date = packed.Number(8);
    std::memcpy(&row.ModuleCompileDate, &date, sizeof date);
    rows.push_back(std::move(row));
  }
  return true;
}

}  // namespace

const std::string &TDialogShowRequest::Text(int slot) const {
  static const std::string kNone;
  // Out-of-range slots, negative ones included, give a reference to a static empty string, which
  // stays valid after the call.
  return slot >= 0 && slot < static_cast<int>(Texts.size()) ? Texts[slot] : kNone;
}

std::string TDialogShowRequest::Setting(const std::string &sectionKey, const std::string &fallback) const {
  // Linear search; with duplicate keys the first pair wins.
  for (const auto &[key, value] : Settings)
    if (key == sectionKey) return value;
  return fallback;
}

// type defaults to dmShowDialog; the same field layout is sent as dmShowReproduce. Every field is
// written, even one holding its default.
TDialogMessage ToMessage(const TDialogShowRequest &r, std::uint16_t type) {
  TDialogMessage m(type);
  m.SetNumber(tKind, r.Kind);
  m.SetFlag(tBeep, r.Beep);
  m.SetFlag(tDetailsForced, r.DetailsForced);
  m.SetFlag(tSendChecked, r.SendChecked);
  m.SetFlag(tScreenshotChecked, r.ScreenshotChecked);
  m.SetFlag(tTerminateRequested, r.TerminateRequested);
  m.SetFlag(tIsDuplicate, r.IsDuplicate);
  m.SetFlag(tSaveLog, r.SaveLog);
  m.SetNumber(tDialogOptions, r.DialogOptions);
  m.SetNumber(tSendOptions, r.SendOptions);
  m.SetNumber(tLogOptions, r.LogOptions);
  m.SetNumber(tMailMode, r.MailMode);
  m.SetNumber(tWebMode, r.WebMode);
  m.SetNumber(tTerminateAction, r.TerminateAction);
  m.SetNumber(tDialogStartTab, r.DialogStartTab);
  m.SetNumber(tTerminateButtonAfter, r.TerminateButtonAfter);
  m.SetNumber(tExceptionCount, r.ExceptionCount);
  m.SetNumber(tAutoCloseSeconds, r.AutoCloseSeconds);
  m.SetBytes(tSupportUrl, r.SupportUrl);
  m.SetList(tTexts, r.Texts);
  m.SetBytes(tMessage, r.Message);
  m.SetBytes(tReportText, r.ReportText);
  m.SetBytes(tScreenshotPath, r.ScreenshotPath);
  m.SetNumber(tProgramPid, r.ProgramPid);
  m.SetList(tSettings, Pairs(r.Settings));
  m.SetBytes(tSettingsFile, r.SettingsFile);
  m.SetBytes(tGeneralText, r.Pages.GeneralText);
  m.SetBytes(tAssemblerText, r.Pages.AssemblerText);
  m.SetBytes(tCpuText, r.Pages.CpuText);
  SetRows(m, tCallStackRows, r.Pages.CallStackRows);
  SetRows(m, tModuleRows, r.Pages.ModuleRows);
  SetRows(m, tProcessRows, r.Pages.ProcessRows);
  return m;
}

bool FromMessage(const TDialogMessage &m, TDialogShowRequest &r) {
  // Resetting first makes absent fields take the record's defaults instead of values left from
  // earlier use.
  r = {};
  // static_cast keeps only the low bits of the target width: a number 300 read into Kind gives 44.
  r.Kind = static_cast<std::uint8_t>(m.Number(tKind));
  r.Beep = m.Flag(tBeep);
  r.DetailsForced = m.Flag(tDetailsForced);
  r.SendChecked = m.Flag(tSendChecked);
  r.ScreenshotChecked = m.Flag(tScreenshotChecked);
  r.TerminateRequested = m.Flag(tTerminateRequested);
  r.IsDuplicate = m.Flag(tIsDuplicate);
  r.SaveLog = m.Flag(tSaveLog);
  r.DialogOptions = static_cast<std::uint16_t>(m.Number(tDialogOptions));
  r.SendOptions = static_cast<std::uint16_t>(m.Number(tSendOptions));
  r.LogOptions = static_cast<std::uint8_t>(m.Number(tLogOptions));
  r.MailMode = static_cast<std::uint8_t>(m.Number(tMailMode));
  r.WebMode = static_cast<std::uint8_t>(m.Number(tWebMode));
  r.TerminateAction = static_cast<std::uint8_t>(m.Number(tTerminateAction));
  r.DialogStartTab = static_cast<std::uint8_t>(m.Number(tDialogStartTab));
  r.TerminateButtonAfter = static_cast<std::int32_t>(m.Number(tTerminateButtonAfter));
  r.ExceptionCount = static_cast<std::int32_t>(m.Number(tExceptionCount));
  r.AutoCloseSeconds = static_cast<std::int32_t>(m.Number(tAutoCloseSeconds));
  r.SupportUrl = m.Bytes(tSupportUrl);
  // Texts are read only when present, so an absent tag leaves the list empty while a malformed one
  // fails.
  if (m.Has(tTexts)) {
    const auto texts = m.List(tTexts);
    if (!texts) return false;
    r.Texts = *texts;
  }
  r.Message = m.Bytes(tMessage);
  r.ReportText = m.Bytes(tReportText);
  r.ScreenshotPath = m.Bytes(tScreenshotPath);
  r.ProgramPid = static_cast<std::uint32_t>(m.Number(tProgramPid));
  r.SettingsFile = m.Bytes(tSettingsFile);
  r.Pages.GeneralText = m.Bytes(tGeneralText);
  r.Pages.AssemblerText = m.Bytes(tAssemblerText);
  r.Pages.CpuText = m.Bytes(tCpuText);
  // Evaluated left to right and stops at the first failure, leaving later row pages empty.
  return ReadPairs(m, tSettings, r.Settings) && ReadRows(m, tCallStackRows, r.Pages.CallStackRows) &&
         ReadRows(m, tModuleRows, r.Pages.ModuleRows) && ReadRows(m, tProcessRows, r.Pages.ProcessRows);
}

TDialogMessage ToMessage(const TDialogAnswer &a) {
  TDialogMessage m(dmOutcome);
  m.SetNumber(tKind, a.DialogKind);
  m.SetFlag(tSendChecked, a.SendChecked);
  m.SetFlag(tScreenshotChecked, a.ScreenshotChecked);
  m.SetFlag(tCopyChecked, a.CopyChecked);
  m.SetFlag(tTerminateRequested, a.TerminateRequested);
  m.SetFlag(tPainted, a.Painted);
  m.SetFlag(tReproduceAsked, a.ReproduceAsked);
  m.SetBytes(tReproduceText, a.ReproduceText);
  m.SetBytes(tUserEmail, a.UserEmail);
  m.SetList(tSettings, Pairs(a.Settings));
  return m;
}

bool FromMessage(const TDialogMessage &m, TDialogAnswer &a) {
  a = {};
  // A message of another type is refused after the reset, leaving a defaulted answer.
  if (m.Type() != dmOutcome) return false;
  a.DialogKind = static_cast<std::uint8_t>(m.Number(tKind));
  a.SendChecked = m.Flag(tSendChecked);
  a.ScreenshotChecked = m.Flag(tScreenshotChecked);
  a.CopyChecked = m.Flag(tCopyChecked);
  a.TerminateRequested = m.Flag(tTerminateRequested);
  a.Painted = m.Flag(tPainted);
  a.ReproduceAsked = m.Flag(tReproduceAsked);
  a.ReproduceText = m.Bytes(tReproduceText);
  a.UserEmail = m.Bytes(tUserEmail);
  return ReadPairs(m, tSettings, a.Settings);
}

TDialogMessage ToMessage(const TProgressOpen &o) {
  TDialogMessage m(dmOpenProgress);
  m.SetFlag(tTopMost, o.TopMost);
  m.SetNumber(tDialogOptions, o.DialogOptions);
  m.SetBytes(tCaption, o.Caption);
  m.SetBytes(tStatus, o.Status);
  return m;
}

bool FromMessage(const TDialogMessage &m, TProgressOpen &o) {
  o = {};
  if (m.Type() != dmOpenProgress) return false;
  o.TopMost = m.Flag(tTopMost);
  o.DialogOptions = static_cast<std::uint16_t>(m.Number(tDialogOptions));
  o.Caption = m.Bytes(tCaption);
  o.Status = m.Bytes(tStatus);
  return true;
}

TDialogMessage ToMessage(const TProgressStatus &s) {
  TDialogMessage m(dmProgressStatus);
  m.SetFlag(tHasText, s.HasText);
  m.SetBytes(tStatus, s.Text);
  m.SetNumber(tPercent, s.Percent);
  return m;
}

bool FromMessage(const TDialogMessage &m, TProgressStatus &s) {
  s = {};
  if (m.Type() != dmProgressStatus) return false;
  s.HasText = m.Flag(tHasText);
  s.Text = m.Bytes(tStatus);
  // Fallback -1 means an absent percent reads as unchanged, matching the field's default.
  s.Percent = static_cast<std::int32_t>(m.Number(tPercent, -1));
  return true;
}
