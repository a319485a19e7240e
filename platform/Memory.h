#pragma once
// Memory facts and code writing: a snapshot of /proc/self/maps, protection changes around writes into
// code and read-only data, and executable blocks placed near a given address.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct MemoryRegion {
  std::uintptr_t start = 0, end = 0;
  int protection = 0;  // PROT_READ | PROT_WRITE | PROT_EXEC
  std::string path;
};

class MemoryMap {
 public:
  // Reads /proc/self/maps once.
  static MemoryMap Snapshot();
  const std::vector<MemoryRegion> &Regions() const { return regions_; }
  const MemoryRegion *RegionOf(std::uintptr_t address) const;
  // Every byte of [address, address + size) lies in readable mappings.
  bool IsReadable(std::uintptr_t address, std::size_t size) const;

 private:
  std::vector<MemoryRegion> regions_;
};

bool IsReadable(const void *address, std::size_t size);
// Reads one byte at address through the kernel: false where a read would fault, without a signal.
bool ProbeReadable(std::uintptr_t address);

// Writes bytes over code or read-only data: makes the pages writable, writes, restores the protection
// each page had, and flushes the instruction cache. False when a page is not mapped or cannot be made
// writable.
bool WriteProtectedMemory(void *address, const void *bytes, std::size_t count);

// A block of at least size bytes, writable, within reach of a 32-bit displacement from near (so that
// both directions of a 5-byte jump fit). nullptr when none can be had.
void *AllocateNear(std::uintptr_t near, std::size_t size);
// Turns a block from writable into executable.
bool MakeExecutable(void *block, std::size_t size);
void FreeBlock(void *block, std::size_t size);

std::size_t PageSize();

}  // namespace platform
