#pragma once
// The three companion-format sources behind TELDebugInfoSource, and the factory that picks one per
// module: a linker map file, TD32 data (in the image or a ".tds" file), JCL binary data (a "JCLDEBUG"
// section or a ".jdbg" file). Lookups work on code offsets: address − (handle + 0x1000).
#include <cstdint>
#include <memory>
#include <string>

#include "crash/foreign/BinDebugScanner.h"
#include "crash/foreign/MapScanner.h"
#include "crash/foreign/TD32Scanner.h"
#include "crash/report/EForeignDebug.h"

class TELDebugInfoMap : public TELDebugInfoSource {
 public:
  TELDebugInfoMap(std::uintptr_t moduleHandle, const std::string &moduleFileName);
  bool IsUsable() const override { return scanner_ != nullptr; }
  bool FindLocation(std::uintptr_t address, TELLocationInfo &info) override;
  const TELMapScanner *Scanner() const { return scanner_.get(); }

 private:
  std::unique_ptr<TELMapScanner> scanner_;
};

class TELDebugInfoTD32 : public TELDebugInfoSource {
 public:
  TELDebugInfoTD32(std::uintptr_t moduleHandle, const std::string &moduleFileName);
  bool IsUsable() const override { return image_ && image_->Scanner() && image_->Scanner()->ValidData(); }
  bool FindLocation(std::uintptr_t address, TELLocationInfo &info) override;

 private:
  std::unique_ptr<TELPeBorTD32Image> image_;
};

class TELDebugInfoJedy : public TELDebugInfoSource {
 public:
  TELDebugInfoJedy(std::uintptr_t moduleHandle, const std::string &moduleFileName);
  bool IsUsable() const override { return scanner_ && scanner_->ValidFormat(); }
  bool FindLocation(std::uintptr_t address, TELLocationInfo &info) override;

 private:
  std::string stream_;
  std::unique_ptr<TELBinDebugScanner> scanner_;
};

// Map, then TD32, then JCL: the first usable one goes into the slot. Does nothing when the slot is
// filled. A reader that finds its data malformed leaves the slot to the next one.
bool ForeignSourceFactory(std::uintptr_t moduleHandle, const std::string &moduleFileName,
                          std::shared_ptr<TELDebugInfoSource> &slot);

// The sources of the foreign stage for a module: a companion format, else its DWARF; none when neither
// is there (the resolver then names the dynamic symbol).
std::shared_ptr<TELDebugInfoSource> FindForeignSource(std::uintptr_t moduleHandle, const std::string &fileName);
// Hands the foreign sources to resolution; the start-up calls it.
void InstallForeignSources();
