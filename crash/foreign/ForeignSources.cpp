/*
 * Builds the per-module debug sources that name code outside the program's own debug data. There
 * are three companion-format readers (map file, TD32, JCL binary), a chooser that tries them in
 * that order and falls back to the module's DWARF, and a deferred wrapper that the registry stores
 * so the search runs only on the first lookup. Each reader's FindLocation turns the address into a
 * code offset. It then fills in the unit, procedure, source file and line, plus the line's
 * distance from the procedure's first line.
 */
#include "crash/foreign/ForeignSources.h"

#include <mutex>

#include "crash/capture/ZeriruModulesList.h"
#include "crash/foreign/DwarfSource.h"
#include "platform/LoadedObjects.h"

TELDebugInfoMap::TELDebugInfoMap(std::uintptr_t moduleHandle, const std::string &moduleFileName)
    : TELDebugInfoSource(moduleHandle) {
  const std::string mapName = CompanionFileName(moduleFileName, ".map");
  auto scanner = std::make_unique<TELMapScanner>(mapName);
  // The scanner is kept only when the map file was read; otherwise scanner_ stays null and
  // IsUsable reports false.
  if (scanner->Loaded()) scanner_ = std::move(scanner);
}

bool TELDebugInfoMap::FindLocation(std::uintptr_t address, TELLocationInfo &info) {
  if (!scanner_) return false;
  const std::uint32_t x = CodeOffset(address);
  info.Address = address;
  info.Source = this;
  std::uint32_t unitStart = 0;
  if (!scanner_->UnitOf(x, info.UnitName, unitStart)) return false;
  std::uint32_t procedureOffset = 0;
  // A procedure that starts below the segment's start belongs to an earlier unit, so it is ignored
  // and procedureOffset stays 0.
  if (const auto *proc = scanner_->ProcedureAt(x); proc && proc->Offset >= unitStart) {
    info.ProcedureName = scanner_->MapString(proc->Name);
    procedureOffset = x - proc->Offset;
  }
  const auto *line = scanner_->LineAt(x);
  info.Line = line ? static_cast<std::int32_t>(line->Number) : 0;
  if (const auto *source = scanner_->SourceFileAt(x)) info.SourceFile = scanner_->MapString(source->Name);
  // x - procedureOffset is the procedure's start. With the procedure at 0x1200 and x at 0x1234,
  // LineOffset is the line at 0x1234 minus the line at 0x1200. Without a procedure, both lookups
  // use x and LineOffset is 0.
  const auto *first = scanner_->LineAt(x - procedureOffset);
  info.LineOffset = info.Line - (first ? static_cast<std::int32_t>(first->Number) : 0);
  return true;
}

TELDebugInfoTD32::TELDebugInfoTD32(std::uintptr_t moduleHandle, const std::string &moduleFileName)
    : TELDebugInfoSource(moduleHandle) {
  // A null handle leaves image_ empty, which IsUsable treats as unusable.
  if (moduleHandle == 0) return;
  image_ = std::make_unique<TELPeBorTD32Image>(moduleHandle, moduleFileName);
}

bool TELDebugInfoTD32::FindLocation(std::uintptr_t address, TELLocationInfo &info) {
  if (!IsUsable()) return false;
  const TELTD32InfoScanner &scanner = *image_->Scanner();
  const std::uint32_t x = CodeOffset(address);
  info.Address = address;
  info.Source = this;
  info.UnitName = scanner.ModuleNameFromAddr(x);
  // An address outside every TD32 module is not resolved; the unit name is the only field this
  // lookup requires.
  if (info.UnitName.empty()) return false;
  std::uint32_t procedureOffset = 0;
  if (const auto *proc = scanner.ProcedureSymbolFromAddr(x)) {
    info.ProcedureName = TidyProcedureName(info.UnitName, scanner.Name(proc->NameIndex));
    procedureOffset = x - proc->Offset;
  }
  if (const auto *source = scanner.SourceModuleFromAddr(x)) {
    info.Line = TELTD32InfoScanner::LineFromAddr(*source, x);
    info.SourceFile = scanner.Name(source->NameIndex);
    info.LineOffset = info.Line - TELTD32InfoScanner::LineFromAddr(*source, x - procedureOffset);
  }
  return true;
}

TELDebugInfoJedy::TELDebugInfoJedy(std::uintptr_t moduleHandle, const std::string &moduleFileName)
    : TELDebugInfoSource(moduleHandle) {
  // The module's own "JCLDEBUG" section (read from its file: ELF section headers are not loaded), else
  // the ".jdbg" file beside it.
  if (auto section = ElfSectionByPrefix(moduleFileName, "JCLDEBUG")) stream_ = std::move(*section);
  else if (auto file = LoadCompanionFile(CompanionFileName(moduleFileName, ".jdbg"))) stream_ = std::move(*file);
  else return;
  // Reached only when the section or the file supplied bytes; otherwise scanner_ stays null and
  // IsUsable is false.
  scanner_ = std::make_unique<TELBinDebugScanner>(stream_, true);
}

bool TELDebugInfoJedy::FindLocation(std::uintptr_t address, TELLocationInfo &info) {
  if (!IsUsable()) return false;
  const std::uint32_t x = CodeOffset(address);
  info.Address = address;
  info.Source = this;
  std::int64_t unitStart = -1;
  if (!scanner_->UnitAt(x, info.UnitName, unitStart)) return false;
  std::uint32_t procedureOffset = 0;
  scanner_->ProcedureAt(x, unitStart, info.ProcedureName, procedureOffset);
  info.Line = scanner_->LineAt(x, unitStart);
  info.SourceFile = scanner_->SourceFileAt(x, unitStart);
  info.LineOffset = info.Line - scanner_->LineAt(x - procedureOffset, unitStart);
  return true;
}

namespace {

template <class Source>
std::shared_ptr<TELDebugInfoSource> Usable(std::uintptr_t moduleHandle, const std::string &moduleFileName) {
  // Only EAssertionFailed is absorbed here; any other exception leaves this function.
  try {
    auto source = std::make_shared<Source>(moduleHandle, moduleFileName);
    if (source->IsUsable()) return source;
  } catch (const EAssertionFailed &) {
    // Malformed data: this reader cannot use it, the next one may find its own.
  }
  return nullptr;
}

}  // namespace

bool ForeignSourceFactory(std::uintptr_t moduleHandle, const std::string &moduleFileName,
                          std::shared_ptr<TELDebugInfoSource> &slot) {
  // An already filled slot is left as it is and reported as false, not as success.
  if (slot) return false;
  if (!(slot = Usable<TELDebugInfoMap>(moduleHandle, moduleFileName)))
    if (!(slot = Usable<TELDebugInfoTD32>(moduleHandle, moduleFileName)))
      slot = Usable<TELDebugInfoJedy>(moduleHandle, moduleFileName);
  return slot != nullptr;
}

std::shared_ptr<TELDebugInfoSource> FindForeignSource(std::uintptr_t moduleHandle, const std::string &fileName) {
  std::shared_ptr<TELDebugInfoSource> slot;
  if (ForeignSourceFactory(moduleHandle, fileName, slot)) return slot;
  // Without a companion format, the DWARF reader needs the loader's bias for this handle, so a
  // handle the platform does not know yields no source.
  const auto object = platform::LoadedObjectOfHandle(moduleHandle);
  if (!object) return nullptr;
  auto dwarf = std::make_shared<TDwarfDebugInfo>(moduleHandle, object->loadBias, fileName);
  return dwarf->IsUsable() ? dwarf : nullptr;
}

namespace {

// What the registry stores for a module: the search for its source runs on the first question, on the
// thread that resolves, not while the module is being registered (registration happens on whatever
// thread first meets the module and must stay short; the search opens files and reads ELF headers).
class TDeferredForeignSource : public TELDebugInfoSource {
 public:
  TDeferredForeignSource(std::uintptr_t moduleHandle, std::string fileName)
      : TELDebugInfoSource(moduleHandle), fileName_(std::move(fileName)) {}
  bool IsUsable() const override { return Source() != nullptr; }
  bool IsOwnDebugData() const override {
    const TELDebugInfoSource *source = Source();
    return source && source->IsOwnDebugData();
  }
  bool FindLocation(std::uintptr_t address, TELLocationInfo &info) override {
    TELDebugInfoSource *source = Source();
    return source && source->FindLocation(address, info);
  }

 private:
  TELDebugInfoSource *Source() const {
    // call_once runs the search exactly once, even when several threads ask at the same time.
    // Later calls, including those from const methods, reuse source_, which may stay null.
    std::call_once(found_, [this] { source_ = FindForeignSource(ModuleHandle(), fileName_); });
    return source_.get();
  }
  std::string fileName_;
  mutable std::once_flag found_;
  mutable std::shared_ptr<TELDebugInfoSource> source_;
};

}  // namespace

void InstallForeignSources() {
  SetForeignSourceFactory([](const TZeriruModuleInfo &module) -> std::shared_ptr<TELDebugInfoSource> {
    // A module with reporter data is named by its own block; its entry is not written again (other
    // threads read it while the processing thread resolves).
    if (module.HasReporterData) return nullptr;
    // Registration only records the handle and the file name; files are opened later, in Source.
    return std::make_shared<TDeferredForeignSource>(module.ModuleHandle, module.FileName);
  });
}
