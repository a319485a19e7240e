/*
 * Maps named POSIX shared memory objects into the process for reading and writing. Attach and
 * Create each close any earlier mapping and open the name with shm_open. They then hand the
 * descriptor to Map, which closes it on every path. Close only unmaps; Remove only unlinks the
 * name.
 */
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

SharedMemory::~SharedMemory() { Close(); }

bool SharedMemory::Map(int fd, std::size_t size) {
  // Map takes ownership of fd. A size of 0, such as an object not yet sized by ftruncate, is
  // refused because mmap cannot map zero bytes.
  if (size == 0) {
    ::close(fd);
    return false;
  }
  void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return false;
  data_ = p;
  size_ = size;
  return true;
}

bool SharedMemory::Attach(const std::string &name) {
  Close();
  const int fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  // The size comes from the object itself, as its creator set it.
  return Map(fd, static_cast<std::size_t>(st.st_size));
}

bool SharedMemory::Create(const std::string &name, std::size_t size) {
  Close();
  const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ::close(fd);
    return false;
  }
  return Map(fd, size);
}

void SharedMemory::Close() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

void SharedMemory::Remove(const std::string &name) { ::shm_unlink(name.c_str()); }

}  // namespace platform
