#include "crash/report/ELogManager.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "platform/FileContents.h"
#include "platform/FolderLock.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kEntryEnd = "\r\n\r\n\r\n";
constexpr std::string_view kEntryBreak = "\r\n\r\n\r\n\r\n";

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string Trim(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t b = 0, e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// Lone CR and lone LF become CR LF (logs edited or copied on other systems).
std::string RepairLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += kCrLf;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += kCrLf;
    } else {
      out += c;
    }
  }
  return out;
}

// Where an item lies in an entry: its line, the start of its value, and the end of its value (the
// CR LF that ends its last line, or the end of the entry).
struct ItemSpan {
  std::size_t lineStart = std::string::npos;
  std::size_t valueStart = 0;
  std::size_t end = 0;
  bool Found() const { return lineStart != std::string::npos; }
};

// Columns count characters, not bytes: the report aligns UTF-8 labels by their characters.
std::size_t TextWidth(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The column where an item's value starts.
std::size_t ValueColumn(std::string_view entry, const ItemSpan &span) {
  return TextWidth(entry.substr(span.lineStart, span.valueStart - span.lineStart));
}

// A line that follows an item's line continues its value unless it is empty, starts another item
// (two blanks, then a number: its fourth character is not a blank) or is not indented at all.
bool ContinuesItem(std::string_view line) {
  if (line.empty() || line[0] != ' ') return false;
  return !(line.size() >= 4 && line[1] == ' ' && line[3] != ' ');
}

ItemSpan FindItem(std::string_view entry, std::string_view label) {
  ItemSpan span;
  const std::string key = "\r\n  " + std::string(label) + " ";
  const std::size_t at = entry.find(key);
  if (at == std::string_view::npos) return span;
  const std::size_t colon = entry.find(": ", at + key.size());
  // The ": " belongs to the item's own line.
  if (colon == std::string_view::npos || entry.find(kCrLf, at + 2) < colon) return span;
  span.lineStart = at + 2;
  span.valueStart = colon + 2;
  std::size_t end = entry.find(kCrLf, span.valueStart);
  while (end != std::string_view::npos) {
    const std::size_t next = end + 2;
    std::size_t nextEnd = entry.find(kCrLf, next);
    const std::string_view line =
        entry.substr(next, (nextEnd == std::string_view::npos ? entry.size() : nextEnd) - next);
    if (!ContinuesItem(line)) break;
    end = nextEnd;
  }
  span.end = end == std::string_view::npos ? entry.size() : end;
  return span;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(kCrLf, start);
    if (at == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      return lines;
    }
    lines.emplace_back(text.substr(start, at - start));
    start = at + 2;
  }
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

namespace fault_log {

std::string FormatValue(std::string_view value, std::size_t indent) {
  // As the report folds values: CR LF, a lone LF and a lone CR all end a line.
  if (value.find_first_of("\r\n") == std::string_view::npos) return std::string(value);
  std::vector<std::string> lines =
      SplitLines(RepairLineEnds(ReplaceAll(std::string(value), ": ", ":_")));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += kCrLf;
    if (i > 0) out.append(indent, ' ');
    const bool blank =
        std::all_of(lines[i].begin(), lines[i].end(), [](unsigned char c) { return c <= ' '; });
    out += blank ? std::string(".") : lines[i];
  }
  return out;
}

bool VersionBefore(std::string_view version, std::string_view than) { return version < than; }

}  // namespace fault_log

TLogFile::TLogFile(std::string fileName, bool readOnly)
    : fileName_(std::move(fileName)), readOnly_(readOnly) {
  if (fileName_.empty()) return;
  platform::ReadStatus status;
  std::string error;
  const std::string text = platform::ReadWholeFile(fileName_, status, error);
  if (status == platform::ReadStatus::Failed) throw ELogFileError(error);
  if (status == platform::ReadStatus::Read) Load(text);
}

void TLogFile::Load(std::string_view raw) {
  entries_.clear();
  if (raw.size() <= 5) return;
  std::string text = RepairLineEnds(raw);
  if (!EndsWith(text, kEntryEnd)) text += kEntryEnd;
  // Each entry keeps its own line ends: a run of n CR LF after it holds n - 1 of them and the
  // separator, so reports that themselves end with line breaks read back unchanged.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t at = text.find(kEntryBreak, start);
    std::string piece;
    if (at == std::string::npos) {
      piece = text.substr(start);
      start = text.size();
    } else {
      std::size_t runEnd = at + kEntryBreak.size();
      while (text.compare(runEnd, 2, kCrLf) == 0) runEnd += 2;
      piece = text.substr(start, runEnd - 2 - start);
      start = runEnd;
    }
    if (piece.find("-\r\n|") != std::string::npos) entries_.push_back(std::move(piece));
  }
}

std::string TLogFile::AllText() const {
  std::string text;
  for (const auto &entry : entries_) {
    text += entry;
    text += kCrLf;
  }
  return text;
}

void TLogFile::Save() {
  if (fileName_.empty()) throw ELogFileError("The log has no file.");
  if (readOnly_) throw ELogFileError("The log \"" + fileName_ + "\" is open read-only.");
  std::string error;
  if (!platform::ReplaceFileContents(fileName_, AllText(), error)) throw ELogFileError(error);
}

void TLogFile::Add(std::string_view reportText, int limit) {
  if (limit >= 0 && Count() >= limit) {
    const int keep = limit > 0 ? limit - 1 : 0;
    entries_.erase(entries_.begin(), entries_.begin() + (Count() - keep));
  }
  std::string entry(reportText);
  entry += kEntryEnd;
  entries_.push_back(std::move(entry));
}

int TLogFile::FindEntry(const std::vector<std::string> &labels,
                        const std::vector<std::string> &values) const {
  const std::size_t pairs = std::min(labels.size(), values.size());
  for (int i = Count() - 1; i >= 0; --i) {
    const std::string &entry = entries_[static_cast<std::size_t>(i)];
    for (std::size_t k = 0; k < pairs; ++k) {
      const ItemSpan span = FindItem(entry, labels[k]);
      if (!span.Found()) continue;
      const std::string_view stored =
          std::string_view(entry).substr(span.valueStart, span.end - span.valueStart);
      if (stored == fault_log::FormatValue(values[k], ValueColumn(entry, span))) return i;
    }
  }
  return -1;
}

std::string TLogFile::GetItem(std::string_view label, int index) const {
  if (index < 0 || index >= Count()) return {};
  const std::string &entry = entries_[static_cast<std::size_t>(index)];
  const ItemSpan span = FindItem(entry, label);
  if (!span.Found()) return {};
  std::vector<std::string> lines =
      SplitLines(std::string_view(entry).substr(span.valueStart, span.end - span.valueStart));
  std::string value;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (i > 0) {
      value += kCrLf;
      line.erase(0, line.find_first_not_of(' '));
    }
    // A line that stands for an empty line of the value.
    if (line == ".") line.clear();
    value += line;
  }
  return Trim(ReplaceAll(value, ":_", ": "));
}

void TLogFile::SetItem(std::string_view label, std::string_view value, int index,
                       std::string_view labelText) {
  if (index < 0 || index >= Count()) return;
  std::string &entry = entries_[static_cast<std::size_t>(index)];
  const ItemSpan span = FindItem(entry, label);
  if (span.Found()) {
    entry.replace(span.valueStart, span.end - span.valueStart,
                  fault_log::FormatValue(value, ValueColumn(entry, span)));
    return;
  }
  const std::string section(label.substr(0, label.find('.')));
  for (int number = 19; number >= 1; --number) {
    const ItemSpan last = FindItem(entry, section + "." + std::to_string(number));
    if (!last.Found()) continue;
    const std::size_t width = ValueColumn(entry, last) - 2;  // number and label part
    std::string line = "  " + std::string(label) + " " + std::string(labelText);
    if (TextWidth(line) < width) line.append(width - TextWidth(line), ' ');
    line += ": ";
    line += fault_log::FormatValue(value, TextWidth(line));
    line += kCrLf;
    const std::size_t at = last.end < entry.size() ? last.end + 2 : entry.size();
    if (at == entry.size() && !EndsWith(entry, kCrLf)) entry += kCrLf;
    entry.insert(at, line);
    return;
  }
}

void TLogFile::ExportXml(const std::string &fileName) const {
  std::string error;
  if (!platform::ReplaceFileContents(fileName, XmlText(), error)) throw ELogFileError(error);
}

// --- TLogManager
// ----------------------------------------------------------------------------------

namespace {

// A process that holds the log's lock longer than this is stuck: the report is written without it.
constexpr int kLogLockTimeoutMs = 5000;

// Closes the manager's log when the step ends, however it ends.
struct CloseOnExit {
  TLogManager &manager;
  ~CloseOnExit() { manager.CloseLog(); }
};

}  // namespace

TLogFile &TLogManager::OpenLog(const FaultLogSettings &settings) {
  if (log_ && openedName_ != settings.LogFileName) CloseLog();
  if (!log_) {
    log_ = std::make_unique<TLogFile>(settings.LogFileName, false);
    openedName_ = settings.LogFileName;
  }
  return *log_;
}

void TLogManager::CloseLog() {
  log_.reset();
  openedName_.clear();
}

void TLogManager::CheckRepeat(const FaultLogSettings &settings, const std::string &exceptionId,
                              bool count) {
  if (!(settings.LogOptions & 1)) {
    IsDuplicate = false;
    return;
  }
  CloseLog();
  CloseOnExit closer{*this};
  platform::FolderLock lock(settings.LogFileName, kLogLockTimeoutMs);
  TLogFile &log = OpenLog(settings);
  const int found = log.FindEntry({"2.7"}, {exceptionId});
  IsDuplicate = found >= 0;
  if (!IsDuplicate || !count) return;
  const std::string text = log.GetItem("2.8", found);
  long long previous = 1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), previous);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) previous = 1;
  log.SetItem("2.8", std::to_string(previous + 1), found, "Count");
  log.Save();
}

void TLogManager::StoreReport(const FaultLogSettings &settings, const std::string &reportText,
                              std::string &sendableText, TFaultLogEvents &events) {
  if (!events.BeforeLogSave()) return;
  for (;;) {
    try {
      // Other processes may add their reports at the same moment: read, add and write under the lock,
      // reading the file again inside it.
      CloseLog();
      platform::FolderLock lock(settings.LogFileName, kLogLockTimeoutMs);
      if (lock.Held()) platform::RemoveLeftoverTemporaries(settings.LogFileName);
      TLogFile &log = OpenLog(settings);
      if (!IsDuplicate) {
        log.Add(reportText, settings.LogMaxEntries);
        if (settings.SendOptions & 4) sendableText = log.AllText();
      }
      log.Save();
      break;
    } catch (const std::exception &e) {
      // Reload from the file on a retry, so the report is not added twice.
      CloseLog();
      events.InternalError("Log", e.what());
      if (!events.LogError(e.what())) break;
    }
  }
  CloseLog();
  events.AfterLogSave();
}

bool TLogManager::CheckVersion(const FaultLogSettings &settings,
                               const std::string &currentVersion) {
  if (!(settings.LogOptions & 4)) return false;
  std::string stored;
  {
    CloseOnExit closer{*this};
    TLogFile &log = OpenLog(settings);
    if (log.Count() == 0) return false;
    stored = log.GetItem("1.3", log.Count() - 1);
  }
  if (stored.empty() || stored == currentVersion) return false;
  return std::remove(settings.LogFileName.c_str()) == 0;
}

std::string ExportLogXml(const std::string &logFileName, const std::string &tempFolder,
                         const std::string &sendableText, const std::string &password) {
  const std::size_t slash = logFileName.rfind('/');
  const std::string name = slash == std::string::npos ? logFileName : logFileName.substr(slash + 1);
  std::string folder = tempFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string copy = folder + name;

  std::unique_ptr<TLogFile> log;
  std::error_code ec;
  if (std::filesystem::exists(copy, ec)) {
    log = std::make_unique<TLogFile>(copy, true);
  } else {
    log = std::make_unique<TLogFile>();
    log->Load(sendableText);
  }
  log->Password = password;

  const std::size_t dot = name.rfind('.');
  const std::string xmlName =
      folder + (dot == std::string::npos ? name : name.substr(0, dot)) + ".xml";
  log->ExportXml(xmlName);
  return xmlName;
}
