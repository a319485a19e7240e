#pragma once
// Checksums and the digest of the reporter: CRC-32 (zlib/PNG), CRC-16/XMODEM (the exception
// identifier) and MD5 (RFC 1321, the cipher's key).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// CRC-32 of `length` bytes; pass the previous result as `crc` to continue over further pieces.
// Empty input gives 0.
std::uint32_t Crc32(const void *bytes, std::size_t length, std::uint32_t crc = 0);
inline std::uint32_t Crc32(std::string_view bytes) { return Crc32(bytes.data(), bytes.size()); }

// CRC-16/XMODEM (polynomial 0x1021, initial value 0) over the bytes of `text`.
std::uint16_t Crc16(std::string_view text);
// The identifier form: 4 upper-case hexadecimal digits.
std::string Crc16Hex(std::string_view text);

using TMd5Digest = std::array<std::uint8_t, 16>;
TMd5Digest Md5(const void *bytes, std::size_t length);
inline TMd5Digest Md5(std::string_view bytes) { return Md5(bytes.data(), bytes.size()); }
