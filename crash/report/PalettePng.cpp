/*
 * Encodes a palette picture as PNG bytes and writes them to a file. PutChunk appends a chunk's
 * length, type, data and CRC. PalettePngBytes writes the signature, IHDR and a full 256-entry
 * PLTE. It then passes each row, prefixed with filter byte 0, through zlib deflate, emits an IDAT
 * chunk each time the output buffer fills, and ends with any remaining bytes and IEND.
 */
#include "crash/report/PalettePng.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

namespace {

// PNG stores its integers most significant byte first.
void PutBigEndian(std::string &out, std::uint32_t value) {
  out += static_cast<char>(value >> 24);
  out += static_cast<char>(value >> 16);
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}

void PutChunk(std::string &out, const char *type, const unsigned char *data, std::size_t size) {
  PutBigEndian(out, static_cast<std::uint32_t>(size));
  const std::size_t start = out.size();
  out.append(type, 4);
  out.append(reinterpret_cast<const char *>(data), size);
  // The CRC covers the type and data appended after start, but not the length. crc32(0, Z_NULL, 0)
  // gives zlib's starting value.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(out.data() + start), static_cast<uInt>(size + 4));
  PutBigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string PalettePngBytes(const TPalettePicture &picture) {
  std::string out = "\x89PNG\r\n\x1a\n";
  unsigned char header[13];
  auto be = [](unsigned char *at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
  };
  be(header, static_cast<std::uint32_t>(picture.Width));
  be(header + 4, static_cast<std::uint32_t>(picture.Height));
  header[8] = 8;   // bit depth
  header[9] = 3;   // palette
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filtering, every row with filter 0
  header[12] = 0;  // not interlaced
  PutChunk(out, "IHDR", header, sizeof header);
  unsigned char palette[768];
  // All 256 entries are written, unused ones included.
  for (int i = 0; i < 256; ++i) {
    palette[i * 3] = picture.Palette[i].R;
    palette[i * 3 + 1] = picture.Palette[i].G;
    palette[i * 3 + 2] = picture.Palette[i].B;
  }
  PutChunk(out, "PLTE", palette, sizeof palette);

  z_stream stream{};
  // Level 9 is zlib's strongest compression; if setup fails, the result is empty.
  if (deflateInit(&stream, 9) != Z_OK) return {};
  std::vector<unsigned char> buffer(kPngIdatChunkSize);
  stream.next_out = buffer.data();
  stream.avail_out = static_cast<uInt>(buffer.size());
  // Each time the output buffer is full it becomes one IDAT chunk.
  auto drain = [&](int flush) {
    for (;;) {
      const int rc = deflate(&stream, flush);
      if (rc == Z_STREAM_ERROR) return false;
      // A full buffer is emitted as one IDAT chunk of exactly kPngIdatChunkSize bytes and then
      // reused.
      const bool full = stream.avail_out == 0;
      if (full) {
        PutChunk(out, "IDAT", buffer.data(), buffer.size());
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
      }
      // With Z_FINISH, deflate is called until it reports the stream's end. Otherwise the loop
      // returns once all input is taken and the buffer still has room, because a full buffer can
      // mean more output is pending.
      if (flush == Z_FINISH) {
        if (rc == Z_STREAM_END) return true;
      } else if (stream.avail_in == 0 && !full) {
        return true;
      }
    }
  };
  // Each row is Width plus 1 bytes, the filter byte and then the pixels. The row padding in Pixels
  // is not copied.
  std::vector<unsigned char> row(static_cast<std::size_t>(picture.Width) + 1, 0);
  bool ok = true;
  for (int y = 0; y < picture.Height && ok; ++y) {
    row[0] = 0;
    const std::uint8_t *source = picture.Pixels.data() + static_cast<std::size_t>(y) * picture.RowWidth;
    std::copy(source, source + picture.Width, row.begin() + 1);
    stream.next_in = row.data();
    stream.avail_in = static_cast<uInt>(row.size());
    ok = drain(Z_NO_FLUSH);
  }
  ok = ok && drain(Z_FINISH);
  // These are the bytes still in the buffer that no chunk has received. They are read before
  // deflateEnd releases the stream.
  const std::size_t rest = buffer.size() - stream.avail_out;
  deflateEnd(&stream);
  if (!ok) return {};
  // This check keeps an empty IDAT chunk out of the file when the last buffer was emitted in full.
  if (rest > 0) PutChunk(out, "IDAT", buffer.data(), rest);
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

bool WritePalettePng(const std::string &fileName, const TPalettePicture &picture) {
  const std::string bytes = PalettePngBytes(picture);
  if (bytes.empty()) return false;
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The result reflects the stream state after flushing, so a failed open or a failed write both
  // give false.
  return static_cast<bool>(file.flush());
}
