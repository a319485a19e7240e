#include "crash/codecs/EZip.h"

#include <zip.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <memory>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct DosStamp {
  zip_uint16_t time, date;
  std::time_t seconds;  // the same moment as a time_t
};

// The file's last-write time in local time, as the DOS fields of a zip entry (2-second steps;
// earlier than 1980 becomes the first DOS day, later than 2107 the last).
DosStamp DosLastWriteTime(const fs::path &file, std::error_code &ec) {
  const auto written = fs::last_write_time(file, ec);
  if (ec) return {};
  std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(written)));
  std::tm tm{};
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
    tm = std::tm{};
    tm.tm_year = 80, tm.tm_mday = 1;
  } else if (tm.tm_year > 80 + 127) {
    tm.tm_year = 80 + 127, tm.tm_mon = 11, tm.tm_mday = 31;
    tm.tm_hour = 23, tm.tm_min = 59, tm.tm_sec = 58;
  }
  tm.tm_sec &= ~1;
  tm.tm_isdst = -1;
  DosStamp stamp;
  stamp.time = static_cast<zip_uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  stamp.date =
      static_cast<zip_uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  stamp.seconds = std::mktime(&tm);
  return stamp;
}

// An entry's content, read before it is added. libzip takes the check byte of the traditional
// encryption from the source's modification time, and its buffer source always says "now"; with
// bit 3 of the entry's flags set, unzip compares that byte with the entry's DOS time, so the source
// must report the same time as the entry.
struct MemorySource {
  std::string data;
  std::time_t mtime = 0;
  zip_uint64_t offset = 0;
  zip_error_t error;
};

zip_int64_t MemorySourceCallback(void *state, void *out, zip_uint64_t length,
                                 zip_source_cmd_t cmd) {
  auto *source = static_cast<MemorySource *>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      source->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const zip_uint64_t n = std::min<zip_uint64_t>(length, source->data.size() - source->offset);
      std::memcpy(out, source->data.data() + source->offset, n);
      source->offset += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      if (length < sizeof(zip_stat_t)) return -1;
      auto *st = static_cast<zip_stat_t *>(out);
      zip_stat_init(st);
      st->size = st->comp_size = source->data.size();
      st->mtime = source->mtime;
      st->comp_method = ZIP_CM_STORE;
      st->encryption_method = ZIP_EM_NONE;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD |
                   ZIP_STAT_ENCRYPTION_METHOD;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, out, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&source->error);
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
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
  // the whole archive fail.
  auto content = std::make_unique<MemorySource>();
  content->data.resize(size);
  in.read(content->data.data(), static_cast<std::streamsize>(size));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return false;
  content->mtime = stamp.seconds;
  zip_error_init(&content->error);
  zip_source_t *source = zip_source_function(archive_, MemorySourceCallback, content.get());
  if (!source) {
    zip_error_fini(&content->error);
    return false;
  }
  content.release();  // the source owns it now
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
