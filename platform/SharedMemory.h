#pragma once
// Named POSIX shared memory blocks.
#include <cstddef>
#include <string>

namespace platform {

class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(const SharedMemory &) = delete;
  SharedMemory &operator=(const SharedMemory &) = delete;

  // Opens an existing object; false when there is none.
  bool Attach(const std::string &name);
  // Creates or replaces the object with the given size.
  bool Create(const std::string &name, std::size_t size);
  void Close();
  // Removes the name; the mapping stays valid until Close.
  static void Remove(const std::string &name);

  void *Data() const { return data_; }
  std::size_t Size() const { return size_; }
  bool IsOpen() const { return data_ != nullptr; }

 private:
  bool Map(int fd, std::size_t size);
  void *data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
