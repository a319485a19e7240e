#pragma once
// The fault log: a text file of the last bug reports, each entry one full report text. It keeps the
// recent history, recognises an exception seen before by its identifier (item 2.7) so that a repeat
// is only counted, and can be sent along as text or as XML.
//
// On disk an entry is the report text followed by three CR LF, and every entry is followed by one
// more CR LF, so entries are divided by runs of (at least) four CR LF. An entry's fields are found
// through the report's item lines ("\r\n  2.7 ID      : 1A2B").
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

DECLARE_EXCEPTION(ELogFileError, Exception)

class TLogFile {
 public:
  // With an empty name nothing is opened: an in-memory log. Otherwise an existing file is loaded;
  // a missing one gives an empty log (created by the first Save). A file that exists but cannot be
  // read raises ELogFileError rather than being taken for empty and overwritten.
  explicit TLogFile(std::string fileName = {}, bool readOnly = false);

  const std::string &FileName() const { return fileName_; }
  bool ReadOnly() const { return readOnly_; }

  // Replaces the entries with those of `text` (the contents of a log file), repairing line ends.
  void Load(std::string_view text);
  // Writes every entry, each followed by CR LF, as the whole new contents of the file. Raises
  // ELogFileError for a read-only or in-memory log, or when the file cannot be written.
  void Save();
  // Appends `reportText` as a new entry. A `limit` of 0 or more first drops the oldest entries
  // until `limit` - 1 remain; a negative limit keeps them all.
  void Add(std::string_view reportText, int limit);
  int Count() const { return static_cast<int>(entries_.size()); }
  // The entry as stored: its report text and three CR LF.
  const std::string &Entry(int index) const { return entries_.at(static_cast<std::size_t>(index)); }
  // The whole log as Save writes it.
  std::string AllText() const;

  // Index of the last entry that holds one of the item/value pairs, or -1. A value is compared in
  // the form the report writes it (multi-line values reformatted and indented like the stored one).
  int FindEntry(const std::vector<std::string> &labels,
                const std::vector<std::string> &values) const;
  // The value of item `label` ("2.8") of an entry, its multi-line formatting undone; empty for a
  // missing item or an index out of range.
  std::string GetItem(std::string_view label, int index) const;
  // Replaces the value of item `label` of an entry, or, when the entry lacks it, inserts the item
  // after the last item of its section, labelled `labelText` and aligned with that item. Indexes
  // out of range are ignored.
  void SetItem(std::string_view label, std::string_view value, int index,
               std::string_view labelText);

  // The XML form of the whole log, and writing it to a file (ELogFileError on failure).
  std::string XmlText() const;
  void ExportXml(const std::string &fileName) const;

  // Password of enciphered debug names, used by the XML export only.
  std::string Password;

 private:
  std::string fileName_;
  bool readOnly_ = false;
  std::vector<std::string> entries_;  // oldest first
};

// --- The log's part in processing one exception
// ---------------------------------------------------

// What the processing passes in from the working options and the exception in course. Filled by
// exception processing; the names are those of the options.
struct FaultLogSettings {
  bool SaveLog = true;
  std::string LogFileName;  // environment references already expanded
  int LogMaxEntries = 32;
  std::uint32_t LogOptions = 0;   // bit 0 repeat check, bit 2 version check
  std::uint32_t SendOptions = 0;  // bit 2 send the whole log, bit 3 attach the XML export
};

// Events of the processing that the log raises (exception processing implements them).
class TFaultLogEvents {
 public:
  virtual ~TFaultLogEvents() = default;
  // Action 2 (before the log is saved); returns the Execute flag: false cancels the save.
  virtual bool BeforeLogSave() { return true; }
  // Action 3 (after it was saved).
  virtual void AfterLogSave() {}
  // A failure to store the report: the internal error of section "Log" was already reported;
  // returns the Retry flag of the error event.
  virtual bool LogError(const std::string &message) {
    (void)message;
    return false;
  }
  // The internal error "[ERROR] - Section: Log ..." on the debug channel.
  virtual void InternalError(const std::string &section, const std::string &message) {
    (void)section;
    (void)message;
  }
};

// Process-wide log state: the open log and its name, and whether the exception in course is a
// repeat. One instance lives with the exception processing.
class TLogManager {
 public:
  // Opens the log named by the settings (not read-only) unless it is already open under that name;
  // a log open under another name is closed first.
  TLogFile &OpenLog(const FaultLogSettings &settings);
  void CloseLog();
  TLogFile *OpenedLog() const { return log_.get(); }

  // With LogOptions bit 0: looks the identifier up (item 2.7) and sets IsDuplicate; when found and
  // `count` is set, raises the entry's Count (item 2.8) by one and saves. The log is closed after.
  // Without bit 0 IsDuplicate is cleared.
  void CheckRepeat(const FaultLogSettings &settings, const std::string &exceptionId, bool count);
  // Stores the report unless it is a repeat; with SendOptions bit 2 `sendableText` becomes the
  // whole log. Failures go to the events, which may ask for another attempt.
  void StoreReport(const FaultLogSettings &settings, const std::string &reportText,
                   std::string &sendableText, TFaultLogEvents &events);
  // With LogOptions bit 2: deletes the log when the newest entry's version (item 1.3) is known and
  // is not `currentVersion`. Returns true when the log was deleted.
  bool CheckVersion(const FaultLogSettings &settings, const std::string &currentVersion);

  bool IsDuplicate = false;

 private:
  std::unique_ptr<TLogFile> log_;
  std::string openedName_;
};

// The XML attachment: the temporary folder's copy of the log (`tempFolder` + the log's file part)
// when one exists, else a log holding only `sendableText`; written to the same name with the
// extension ".xml". Returns the file written.
std::string ExportLogXml(const std::string &logFileName, const std::string &tempFolder,
                         const std::string &sendableText, const std::string &password);

// Helpers shared by the log and its readers.
namespace fault_log {
// Extensions given to deciphered unit names that have none: the units' own source language (marked
// "p" after the "?" of an enciphered unit) and the other one.
inline constexpr std::string_view kUnitSourceExtension = ".cpp";
inline constexpr std::string_view kOtherSourceExtension = ".c";
// The report's multi-line value form: ": " becomes ":_", blank lines ".", the lines after the first
// indented by `indent` blanks (a column in characters). CR LF, a lone LF and a lone CR all end a
// line. A single-line value is unchanged.
std::string FormatValue(std::string_view value, std::size_t indent);
// Versions compared the way the log's readers compare them (as texts).
bool VersionBefore(std::string_view version, std::string_view than);
}  // namespace fault_log
