/*
 * Manages named shared memory blocks whose first 4 bytes hold the payload size and whose name is
 * built from a process id, a module handle and a suffix. OpenSharedBlock tries to attach first and
 * creates a block only when given a nonzero size. The block that created a name removes that name
 * when it is destroyed. The "MODULE" functions take the reporter's ModuleBlockLock and replace
 * that block whole each time, so readers in other modules see either the old payload or the new
 * one.
 */
#include "crash/capture/SharedBlock.h"
#include "crash/capture/Reporter.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "crash/capture/CurrentModule.h"

// Only the creator removes the name, so a block opened by attaching leaves it in place for its
// owner.
TSharedBlock::~TSharedBlock() {
  memory_.Close();
  if (created_) platform::SharedMemory::Remove(name_);
}

std::uint32_t TSharedBlock::PayloadSize() const {
  std::uint32_t size = 0;
  // A mapping shorter than the header yields size 0, not bytes read past its end.
  if (memory_.Size() >= 4) std::memcpy(&size, memory_.Data(), 4);
  // Never trust the stored size beyond the mapping.
  return std::min<std::uint32_t>(size, static_cast<std::uint32_t>(memory_.Size() >= 4 ? memory_.Size() - 4 : 0));
}

std::uint8_t *TSharedBlock::Payload() const { return static_cast<std::uint8_t *>(memory_.Data()) + 4; }

// For example, process 0x1234 with handle 0x7F00 and suffix "MODULE" gives "/00001234" followed by
// "0000000000007F00MODULE"; processId 0 stands for the calling process.
std::string SharedBlockName(std::uintptr_t moduleHandle, const std::string &suffix, int processId) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "/%08X%016llX", static_cast<unsigned>(processId ? processId : ::getpid()),
                static_cast<unsigned long long>(moduleHandle));
  return buffer + suffix;
}

std::unique_ptr<TSharedBlock> OpenSharedBlock(std::uintptr_t moduleHandle, const std::string &suffix,
                                              std::uint32_t size) {
  const std::string name = SharedBlockName(moduleHandle, suffix);
  auto existing = std::make_unique<TSharedBlock>(name, false);
  // An existing block keeps the size in its own header, and the size argument is ignored.
  if (existing->Memory().Attach(name) && existing->Memory().Size() >= 4) return existing;
  if (size == 0) return nullptr;
  auto block = std::make_unique<TSharedBlock>(name, true);
  // The sum is taken in std::size_t, so a size of 0xFFFFFFFF cannot wrap to 3.
  if (!block->Memory().Create(name, std::size_t{size} + 4)) return nullptr;
  std::memcpy(block->Memory().Data(), &size, 4);
  return block;
}

void CloseSharedBlock(std::unique_ptr<TSharedBlock> &block) { block.reset(); }

namespace {

void ReplaceModuleBlock(const std::string &payload) {
  // The block's name is the module's, shared by the process: a test's own reporter publishes none.
  if (&TheReporter() != ProcessReporter()) return;
  const std::string name = SharedBlockName(CurrentModuleHandle(), "MODULE");
  // The old block is dropped first because, as creator, its destructor removes the name. The
  // explicit Remove then clears a name that was left behind, so Create can make a fresh object.
  TheReporter().ModuleBlock.reset();
  platform::SharedMemory::Remove(name);
  auto block = std::make_unique<TSharedBlock>(name, true);
  if (!block->Memory().Create(name, payload.size() + 4)) return;
  const auto size = static_cast<std::uint32_t>(payload.size());
  std::memcpy(block->Memory().Data(), &size, 4);
  std::memcpy(block->Payload(), payload.data(), payload.size());
  TheReporter().ModuleBlock = std::move(block);
}
}  // namespace

void StartModuleBlock() {
  std::lock_guard lock(TheReporter().ModuleBlockLock);
  // A one-byte zero payload marks the block as started with no options published.
  ReplaceModuleBlock(std::string(1, '\0'));
}

void StopModuleBlock() {
  std::lock_guard lock(TheReporter().ModuleBlockLock);
  TheReporter().ModuleBlock.reset();
}

void PublishModuleOptions(const std::string &payload) {
  std::lock_guard lock(TheReporter().ModuleBlockLock);
  ReplaceModuleBlock(payload);
}

std::optional<std::string> ReadModuleBlock(std::uintptr_t moduleHandle) {
  // Size 0 only attaches, so reading never creates a block for another module.
  auto block = OpenSharedBlock(moduleHandle, "MODULE", 0);
  if (!block) return std::nullopt;
  return block->PayloadBytes();
}
