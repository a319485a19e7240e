#pragma once
// Writer of the report archive: deflate at level 9, traditional PKWARE encryption when a password
// is set, DOS time stamps from each file's local last-write time, names as given, no comments.
#include <string>

struct zip;

class TZipWriter {
 public:
  // Deletes any file of that name and starts a new archive. An archive that cannot be created makes
  // every AddFile a no-op.
  TZipWriter(const std::string &archiveName, std::string password);
  TZipWriter(const TZipWriter &) = delete;
  TZipWriter &operator=(const TZipWriter &) = delete;
  // Writes the archive (deflating and enciphering happen here). When nothing could be added no file
  // is left behind.
  ~TZipWriter();

  // Adds the whole content of `fileName` as `nameInArchive`. A file that cannot be opened or read
  // in full, or a name already in the archive, is skipped: the result is false.
  bool AddFile(const std::string &fileName, const std::string &nameInArchive);
  bool IsOpen() const { return archive_ != nullptr; }

 private:
  struct zip *archive_ = nullptr;
  std::string password_;
};
