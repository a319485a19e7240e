/*
 * Reads this process's memory map from /proc/self/maps into MemoryMap regions. Those snapshots are
 * used to check readability and to find each page's current protection before the page is briefly
 * made writable, written, restored and flushed from the instruction cache. AllocateNear,
 * MakeExecutable and FreeBlock manage page-rounded anonymous blocks: a block is mapped read-write
 * near an address, filled, switched to read-execute, and freed with the same size it was allocated
 * with.
 */
#include "platform/Memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace platform {

std::size_t PageSize() {
  // The value is read once from sysconf and cached. The masks below need it to be a power of two.
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

MemoryMap MemoryMap::Snapshot() {
  MemoryMap map;
  // Plain reads, no streams: the reporter takes snapshots while it stops, after the static destructors
  // (the standard streams' locale facets may be gone by then).
  std::string text;
  if (const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC); fd >= 0) {
    char buffer[8192];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  }
  // "start-end perms offset dev inode   path", one region per line.
  const char *p = text.data(), *const end = p + text.size();
  // Consumes the lowercase hexadecimal digits at p, as the maps file writes them, and returns
  // false when it read none.
  auto hex = [&](unsigned long long &value) {
    const char *from = p;
    value = 0;
    for (; p < end; ++p) {
      const char c = *p;
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) break;
      value = value << 4 | static_cast<unsigned>(digit);
    }
    return p > from;
  };
  auto skipField = [&] {
    while (p < end && *p != ' ' && *p != '\n') ++p;
    while (p < end && *p == ' ') ++p;
  };
  while (p < end) {
    const char *lineEnd = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!lineEnd) lineEnd = end;
    unsigned long long start = 0, stop = 0;
    // A line counts only when it has "start-end " followed by at least the four permission
    // characters; other lines are skipped. For example, "7f00-7f10 r-xp 00000000 08:01 1234
    // /lib/x.so" gives start 0x7f00, end 0x7f10 and PROT_READ | PROT_EXEC.
    const bool ok = hex(start) && p < lineEnd && *p++ == '-' && hex(stop) && p + 4 < lineEnd && *p++ == ' ';
    if (ok) {
      MemoryRegion r;
      r.start = start;
      r.end = stop;
      r.protection = (p[0] == 'r' ? PROT_READ : 0) | (p[1] == 'w' ? PROT_WRITE : 0) | (p[2] == 'x' ? PROT_EXEC : 0);
      for (int field = 0; field < 4 && p < lineEnd; ++field) skipField();  // perms, offset, device, inode
      // skipField also eats the padding after the inode, so the path starts at its first character
      // and keeps any spaces inside it. Anonymous regions end after the inode and get an empty
      // path.
      if (p < lineEnd) r.path.assign(p, lineEnd);
      map.regions_.push_back(std::move(r));
    }
    // Steps past the newline, or stops at the end of the text when the last line has none.
    p = lineEnd + (lineEnd < end ? 1 : 0);
  }
  return map;
}

// Searches the regions linearly in file order; each region's end is exclusive.
const MemoryRegion *MemoryMap::RegionOf(std::uintptr_t address) const {
  for (const auto &r : regions_)
    if (address >= r.start && address < r.end) return &r;
  return nullptr;
}

bool MemoryMap::IsReadable(std::uintptr_t address, std::size_t size) const {
  if (size == 0) return true;
  // A range that would wrap past the top of the address space is refused.
  if (address + size < address) return false;
  std::uintptr_t at = address;
  // Walks from region to region, so adjacent readable mappings count as one range. With readable
  // regions [0x0,0x2000) and [0x2000,0x5000), address 0x1000 with size 0x3000 jumps to 0x2000,
  // then to 0x5000, and is readable. Any gap or unreadable region fails the check.
  while (at < address + size) {
    const auto *r = RegionOf(at);
    if (!r || !(r->protection & PROT_READ)) return false;
    at = r->end;
  }
  return true;
}

bool IsReadable(const void *address, std::size_t size) {
  // Takes a fresh snapshot on every call, so it sees mappings made just before.
  return MemoryMap::Snapshot().IsReadable(reinterpret_cast<std::uintptr_t>(address), size);
}

bool ProbeReadable(std::uintptr_t address) {
  char byte;
  struct iovec local{&byte, 1};
  struct iovec remote{reinterpret_cast<void *>(address), 1};
  // process_vm_readv reports a bad address as an error instead of a fault, so the call returns 1
  // only when the byte could be read.
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == 1;
}

bool WriteProtectedMemory(void *address, const void *bytes, std::size_t count) {
  if (count == 0) return true;
  const auto map = MemoryMap::Snapshot();
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(address);
  const std::uintptr_t firstPage = begin & ~(PageSize() - 1);
  // These bounds give the pages the write covers. With 4096-byte pages, 4 bytes at 0x1ffe touch
  // the pages at 0x1000 and 0x2000.
  const std::uintptr_t lastPage = (begin + count - 1) & ~(PageSize() - 1);
  struct Saved {
    std::uintptr_t page;
    int protection;
  };
  std::vector<Saved> pages;
  // Every page is checked for a mapping before any protection changes, so an unmapped page fails
  // the call with nothing altered.
  for (std::uintptr_t page = firstPage; page <= lastPage; page += PageSize()) {
    const auto *r = map.RegionOf(page);
    if (!r) return false;
    pages.push_back({page, r->protection});
  }
  for (const auto &p : pages) {
    if (p.protection & PROT_WRITE) continue;
    // Keep execute on while writing: the page may hold code that another thread runs.
    if (::mprotect(reinterpret_cast<void *>(p.page), PageSize(), p.protection | PROT_READ | PROT_WRITE) != 0) {
      // Restores, in the same order, the pages changed before the one that failed.
      for (const auto &q : pages) {
        if (q.page == p.page) break;
        ::mprotect(reinterpret_cast<void *>(q.page), PageSize(), q.protection);
      }
      return false;
    }
  }
  std::memcpy(address, bytes, count);
  for (const auto &p : pages)
    if (!(p.protection & PROT_WRITE)) ::mprotect(reinterpret_cast<void *>(p.page), PageSize(), p.protection);
  // The cache flush comes after the protections are restored, so that rewritten code is fetched
  // anew.
  __builtin___clear_cache(static_cast<char *>(address), static_cast<char *>(address) + count);
  return true;
}

void *AllocateNear(std::uintptr_t near, std::size_t size) {
  // Rounded up to whole pages: 100 bytes become 4096 with 4096-byte pages.
  const std::size_t length = (size + PageSize() - 1) & ~(PageSize() - 1);
  // Stay well inside +-2 GB so that every byte of the block and of the target region is reachable.
  constexpr std::uintptr_t kReach = 0x7FF00000u;
  constexpr std::uintptr_t kStep = 0x100000u;
  const std::uintptr_t base = near & ~(PageSize() - 1);
  // Tries distances in 1 MiB steps outward, below before above at each distance, so the nearest
  // free slot wins.
  for (std::uintptr_t distance = kStep; distance < kReach; distance += kStep) {
    for (int direction : {-1, 1}) {
      // Skips downward hints that would come within 0x10000 of zero or wrap below it.
      if (direction < 0 && base < distance + 0x10000) continue;
      const std::uintptr_t hint = direction < 0 ? base - distance : base + distance;
      // MAP_FIXED_NOREPLACE fails rather than replace a mapping that already sits at the hint.
      void *p = ::mmap(reinterpret_cast<void *>(hint), length, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      if (p == MAP_FAILED) continue;
      if (reinterpret_cast<std::uintptr_t>(p) != hint) {  // kernels that ignore the flag treat it as a hint
        ::munmap(p, length);
        continue;
      }
      return p;
    }
  }
  return nullptr;
}

bool MakeExecutable(void *block, std::size_t size) {
  const std::size_t length = (size + PageSize() - 1) & ~(PageSize() - 1);
  // Drops write permission over the whole rounded block, so the block is never writable and
  // executable at the same time.
  if (::mprotect(block, length, PROT_READ | PROT_EXEC) != 0) return false;
  __builtin___clear_cache(static_cast<char *>(block), static_cast<char *>(block) + size);
  return true;
}

void FreeBlock(void *block, std::size_t size) {
  // munmap needs the same page-rounded length that AllocateNear mapped, so size must be the one
  // that was allocated.
  const std::size_t length = (size + PageSize() - 1) & ~(PageSize() - 1);
  ::munmap(block, length);
}

}  // namespace platform
