#include "crash/delivery/EZip.h"

#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct DosStamp {
  zip_uint16_t time, date;
};

// The file's last-write time in local time, as the DOS fields of a zip entry (2-second steps;
// earlier than 1980 becomes the first DOS day).
DosStamp DosLastWriteTime(const fs::path &file, std::error_code &ec) {
  const auto written = fs::last_write_time(file, ec);
  if (ec) return {0, 0x21};
  const std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(written)));
  std::tm tm{};
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) return {0, 0x21};
  if (tm.tm_year > 80 + 127) {  // past the last DOS day
    tm.tm_year = 80 + 127, tm.tm_mon = 11, tm.tm_mday = 31;
    tm.tm_hour = 23, tm.tm_min = 59, tm.tm_sec = 58;
  }
  return {static_cast<zip_uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2),
          static_cast<zip_uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday)};
}

}  // namespace

TZipWriter::TZipWriter(const std::string &archiveName, std::string password)
    : password_(std::move(password)) {
  std::error_code ec;
  fs::remove(archiveName, ec);
  int error = 0;
  archive_ = zip_open(archiveName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
}

TZipWriter::~TZipWriter() {
  if (archive_ && zip_close(archive_) != 0) zip_discard(archive_);
}

bool TZipWriter::AddFile(const std::string &fileName, const std::string &nameInArchive) {
  if (!archive_) return false;
  std::error_code ec;
  // The full size: a file of 4 GB or more must not be cut to its low 32 bits.
  const std::uintmax_t size = fs::file_size(fileName, ec);
  if (ec) return false;
  const DosStamp stamp = DosLastWriteTime(fileName, ec);
  if (ec) return false;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  // Read now, not when the archive is closed: an unreadable file is skipped alone instead of making
  // the whole archive fail. libzip frees the buffer.
  char *data = static_cast<char *>(std::malloc(size ? size : 1));
  if (!data) return false;
  in.read(data, static_cast<std::streamsize>(size));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) {
    std::free(data);
    return false;
  }
  zip_source_t *source = zip_source_buffer(archive_, data, size, 1);
  if (!source) {
    std::free(data);
    return false;
  }
  const zip_int64_t index = zip_file_add(archive_, nameInArchive.c_str(), source, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(source);
    return false;
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  bool ok = zip_set_file_compression(archive_, entry, ZIP_CM_DEFLATE, 9) == 0 &&
            zip_file_set_dostime(archive_, entry, stamp.time, stamp.date, 0) == 0;
  if (ok && !password_.empty())
    ok = zip_file_set_encryption(archive_, entry, ZIP_EM_TRAD_PKWARE, password_.c_str()) == 0;
  if (!ok) zip_delete(archive_, entry);
  return ok;
}
