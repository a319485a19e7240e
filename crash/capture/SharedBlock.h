#pragma once
// Per-module shared blocks through which the modules of one process publish changed options: a named
// shared memory object whose first 4 bytes hold the payload size.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/SharedMemory.h"

class TSharedBlock {
 public:
  TSharedBlock(std::string name, bool created) : name_(std::move(name)), created_(created) {}
  ~TSharedBlock();
  const std::string &Name() const { return name_; }
  std::uint32_t PayloadSize() const;
  std::uint8_t *Payload() const;
  std::string PayloadBytes() const { return std::string(reinterpret_cast<char *>(Payload()), PayloadSize()); }
  platform::SharedMemory &Memory() { return memory_; }

 private:
  std::string name_;
  bool created_;  // the creator removes the name when it closes the block
  platform::SharedMemory memory_;
};

// "/" + process id (8 hex digits) + module handle (16 hex digits) + suffix.
std::string SharedBlockName(std::uintptr_t moduleHandle, const std::string &suffix, int processId = 0);

// size 0 only attaches to an existing block; an existing block is re-opened with the size stored in
// it; a new block gets the size written. None when the block cannot be had.
std::unique_ptr<TSharedBlock> OpenSharedBlock(std::uintptr_t moduleHandle, const std::string &suffix,
                                              std::uint32_t size);
void CloseSharedBlock(std::unique_ptr<TSharedBlock> &block);

// The "MODULE" block of this code's module: created at start-up with the payload one byte 0, replaced
// by each publication of changed options, removed at shutdown.
void StartModuleBlock();
void StopModuleBlock();
void PublishModuleOptions(const std::string &payload);
// Payload of a module's "MODULE" block, if it exists.
std::optional<std::string> ReadModuleBlock(std::uintptr_t moduleHandle);
