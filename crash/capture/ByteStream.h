/*
 * Reads and writes raw byte sequences: TByteReader walks a borrowed buffer with a bounded cursor
 * and throws EReadError when a read would pass its end, while TByteWriter appends to a string it
 * owns. Typed reads and writes copy a value's object bytes unchanged.
 */
#pragma once
// Little-endian byte streams for the reporter's binary formats (options stream, embedded data).
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/Exception.h"

DECLARE_EXCEPTION(EStreamError, Exception)
DECLARE_EXCEPTION(EReadError, EStreamError)

inline constexpr const char *kStreamReadError = "Stream read error";

class TByteReader {
 public:
  TByteReader(const void *data, std::size_t size)
      : data_(static_cast<const std::uint8_t *>(data)), size_(size) {}
  explicit TByteReader(const std::string &bytes) : TByteReader(bytes.data(), bytes.size()) {}

  void Read(void *out, std::size_t count) {
    // Testing against the remaining bytes cannot overflow the way position_ + count could. A short
    // read moves the cursor to the end: with size 10, position 8 and count 4, the read throws and
    // leaves position at 10, so every later non-empty read throws too.
    if (count > size_ - position_) {
      position_ = size_;
      throw EReadError(kStreamReadError);
    }
    std::memcpy(out, data_ + position_, count);
    position_ += count;
  }
  template <class T>
  T Read() {
    T value{};
    Read(&value, sizeof value);  // x86-64 is little-endian like the format
    return value;
  }
  std::string ReadBytes(std::size_t count) {
    std::string s(count, '\0');
    Read(s.data(), count);
    return s;
  }
  std::size_t Position() const { return position_; }
  std::size_t Size() const { return size_; }
  std::size_t Remaining() const { return size_ - position_; }

 private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

class TByteWriter {
 public:
  void Write(const void *data, std::size_t count) {
    bytes_.append(static_cast<const char *>(data), count);
  }
  template <class T>
  void Write(T value) {
    Write(&value, sizeof value);
  }
  const std::string &Bytes() const { return bytes_; }
  std::string &Bytes() { return bytes_; }

 private:
  std::string bytes_;
};

DECLARE_EXCEPTION(EFCreateError, EStreamError)
DECLARE_EXCEPTION(EFOpenError, EStreamError)
