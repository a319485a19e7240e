/*
 * Implements a module's options: setters that normalize and announce each change, a bulk copy and
 * defaults inside an update bracket, text slots, log file naming, and saving and loading through
 * the byte stream. Changed reaches Notify only when no bracket is open, publishing is on and the
 * options belong to the running module. The subclass's Notify writes a marker byte and the
 * serialized options to the module's shared block. Its Enabled and FreezeEnabled setters call
 * FollowFreezeOptions after a real change.
 */
#include "crash/capture/ZeriruModuleOptions.h"

#include "crash/capture/FreezeWatch.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include "crash/capture/ReportVariables.h"
#include "crash/capture/CurrentModule.h"
#include "crash/capture/SharedBlock.h"
#include "platform/Environment.h"

TZeriruModuleOptions::TZeriruModuleOptions(const std::string &moduleName, bool publishChanges)
    : publishChanges_(publishChanges), moduleName_(moduleName) {
  filters_ = std::make_unique<TZeriruExceptionsFilters>(this);
  // During the base constructor, virtual calls go to the base versions, so SetDefaults' closing
  // Changed reaches the empty base Notify and a subclass publishes nothing while it is being
  // built.
  SetDefaults();
  updateCount_ = 0;
}

TZeriruModuleOptions::~TZeriruModuleOptions() = default;

namespace {
// Invariants the setters keep: the report bit set has 48 bits, the log keeps at least one entry.
void Normalize(std::uint64_t &reportItems, std::int32_t &logMaxEntries) {
  // Keeps the low 48 bits, so an all-ones value becomes 0x0000FFFFFFFFFFFF. A log size of 0
  // becomes 1; negative sizes are kept.
  reportItems &= kAllReportItems;
  if (logMaxEntries == 0) logMaxEntries = 1;
}
}  // namespace

// Every setter normalizes both guarded fields, not only the one it sets, and then calls Changed.
#define ZERIRU_DEFINE_SETTER(type, name, def, fmt)                          \
  void TZeriruModuleOptions::Set##name(const type &value) {                 \
    f##name##_ = value;                                                     \
    Normalize(fReportItems_, fLogMaxEntries_);        \
    Changed();                                                              \
  }
ZERIRU_OPTION_FIELDS(ZERIRU_DEFINE_SETTER)
#undef ZERIRU_DEFINE_SETTER

void TZeriruModuleOptions::Changed() {
  // Inside a BeginUpdate/EndUpdate bracket nothing is published; the code that closes the bracket
  // calls Changed once afterwards.
  if (updateCount_ > 0 || !publishChanges_) return;
  // Options whose module name is empty, as scratch copies have, never publish, nor do those of any
  // module other than the running one.
  if (moduleName_.empty() || moduleName_ != CurrentModuleFileName()) return;
  Notify();
}

void TZeriruModuleOptions::SetEnabled(bool value) {
  enabled_ = value;
  Changed();
}

void TZeriruModuleOptions::SetFreezeEnabled(bool value) {
  freezeEnabled_ = value;
  Changed();
}

void TZeriruModuleOptions::Assign(const TZeriruModuleOptions *source) {
  if (!source) throw EConvertError("Impossible to assign nil as TZeriruModuleOptions.");
  if (source == this) return;
  // Each setter's Changed is held back by the bracket, so the whole copy is announced once.
  BeginUpdate();
  try {
    filters_->AssignFrom(*source->filters_);
    texts_ = source->texts_;
// The plain fields go through their setters, so the copied values are normalized again.
#define ZERIRU_ASSIGN(type, name, def, fmt) Set##name(source->f##name##_);
    ZERIRU_OPTION_FIELDS(ZERIRU_ASSIGN)
#undef ZERIRU_ASSIGN
    SetFreezeEnabled(source->freezeEnabled_);
    SetUnusedByte(source->fUnusedByte_);
  } catch (...) {
    // On failure the bracket is closed and the partial copy is announced before the exception goes
    // on.
    EndUpdate();
    Changed();
    throw;
  }
  EndUpdate();
  Changed();
}

void TZeriruModuleOptions::SetDefaults() {
  BeginUpdate();
// Fields are set directly, without Normalize; the defaults already satisfy it.
#define ZERIRU_DEFAULT(type, name, def, fmt) f##name##_ = type(def);
  ZERIRU_OPTION_FIELDS(ZERIRU_DEFAULT)
#undef ZERIRU_DEFAULT
  freezeEnabled_ = false;
  filters_->Clear();
  const auto &defaults = DefaultZeriruTexts();
  std::copy(defaults.begin(), defaults.end(), texts_.begin());
  fLanguage_ = "English";
  enabled_ = true;
  EndUpdate();
  Changed();
}

std::string TZeriruModuleOptions::GetText(int index) const {
  return ExpandReportVariables(RawText(index));
}

const std::string &TZeriruModuleOptions::RawText(int index) const {
  // at throws std::out_of_range for any index outside 0..157.
  return texts_.at(static_cast<std::size_t>(index));
}

void TZeriruModuleOptions::SetText(int index, const std::string &value) {
  texts_.at(static_cast<std::size_t>(index)) = value;
  Changed();
}

std::uint8_t TZeriruModuleOptions::VisibleEntryKinds() const {
  // Bit 4 is always set; option bit 0x01 adds kind 2 and 0x02 adds kind 3. The default 0x0F gives
  // 0x1C.
  std::uint8_t kinds = 1u << 4;
  if (fStackOptions_ & 0x01) kinds |= 1u << 2;
  if (fStackOptions_ & 0x02) kinds |= 1u << 3;
  return kinds;
}

namespace {
std::string Lower(std::string s) {
  for (auto &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
bool EndsWith(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
std::string FilePart(const std::string &path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
// Position of the extension's dot in the file part, or npos.
std::size_t ExtensionDot(const std::string &path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/tool" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}
std::string ChangeFileExt(const std::string &path, const std::string &ext) {
  const auto dot = ExtensionDot(path);
  return (dot == std::string::npos ? path : path.substr(0, dot)) + ext;
}
}  // namespace

std::string TZeriruModuleOptions::LogFilePath(const std::string &fileName) const {
  // An output path ending in ".elf", in any case, is the log file itself, and fileName is ignored.
  if (EndsWith(Lower(fOutputPath_), ".elf")) return fOutputPath_;
  std::string folder = !fOutputPath_.empty() ? fOutputPath_ : platform::UserDataFolder() + "/ZeriruVuv";
  // Only the file part of fileName is kept, under a folder that always ends in '/'.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + FilePart(fileName);
}

std::string TZeriruModuleOptions::LogFileName(const std::string &moduleFileName) const {
  // Example: module "/opt/app/tool" becomes "tool.elf" in the log folder; a name without an
  // extension just gets ".elf" appended.
  std::string result = LogFilePath(ChangeFileExt(moduleFileName.empty() ? moduleName_ : moduleFileName, ".elf"));
  // Log option bit 0x08 puts the computer name before the extension, with forbidden characters
  // replaced: computer "pc:1" gives "tool_pc_1.elf".
  if (fLogOptions_ & 0x08) {
    std::string computer = platform::ComputerName();
    for (auto &c : computer)
      if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
    const auto dot = ExtensionDot(result);
    const std::size_t at = dot == std::string::npos ? result.size() : dot;
    result.insert(at, "_" + computer);
  }
  return result;
}

void TZeriruModuleOptions::SaveToFile(const std::string &fileName) const {
  TByteWriter stream;
  // Serializing comes first, so a failure there throws before the file is created or truncated.
  SaveToStream(stream);
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) throw EFCreateError("Cannot create file \"" + fileName + "\".");
  out.write(stream.Bytes().data(), static_cast<std::streamsize>(stream.Bytes().size()));
  // A failed write shows up at flush and is reported like a failed create.
  if (!out.flush()) throw EFCreateError("Cannot create file \"" + fileName + "\".");
}

void TZeriruModuleOptions::LoadFromFile(const std::string &fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw EFOpenError("Cannot open file \"" + fileName + "\".");
  // The whole file is read into memory and loaded as current-version data.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TByteReader stream(bytes);
  LoadFromStream(stream);
}

void TZeriruModuleOptionsEx::Changed() { TZeriruModuleOptions::Changed(); }

void TZeriruModuleOptionsEx::SetEnabled(bool value) {
  // Compared before setting, so FollowFreezeOptions runs only on a real change.
  const bool changed = value != Enabled();
  TZeriruModuleOptions::SetEnabled(value);
  if (changed) FollowFreezeOptions(*this);
}

void TZeriruModuleOptionsEx::SetFreezeEnabled(bool value) {
  const bool changed = value != FreezeEnabled();
  TZeriruModuleOptions::SetFreezeEnabled(value);
  if (changed) FollowFreezeOptions(*this);
}

void TZeriruModuleOptionsEx::Notify() {
  TByteWriter stream;
  // The marker byte 1 precedes the options; a reader needs a nonzero first byte and more than one
  // byte.
  stream.Write<std::uint8_t>(1);
  SaveToStream(stream);
  PublishModuleOptions(stream.Bytes());
}
