/*
 * Reads and writes keys of INI-style settings files, reloading all lines on each call, and offers
 * small file tests. IniRead scans section headers and key lines. IniWrite edits the line list in
 * memory, then rewrites the whole file. Section and key names match ASCII case-insensitively after
 * trimming.
 */
#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {
namespace {

std::string Trim(const std::string &s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool SameText(const std::string &a, const std::string &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::vector<std::string> ReadLines(const std::string &fileName) {
  std::vector<std::string> lines;
  std::ifstream in(fileName, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // CRLF files read like LF ones; IniWrite writes LF only.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool IsSection(const std::string &line, std::string *name) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  *name = Trim(t.substr(1, t.size() - 2));
  return true;
}

bool IsKey(const std::string &line, const std::string &key, std::string *value) {
  const auto eq = line.find('=');
  // E.g. "  Path = /x " matches key "path" with value "/x"; a line without '=' is never a key.
  if (eq == std::string::npos || !SameText(Trim(line.substr(0, eq)), key)) return false;
  *value = Trim(line.substr(eq + 1));
  return true;
}

}  // namespace

std::optional<std::string> IniRead(const std::string &fileName, const std::string &section,
                                   const std::string &key) {
  bool inSection = false;
  for (const auto &line : ReadLines(fileName)) {
    std::string name, value;
    // Keys before the first header belong to no section. Later sections with the same name are
    // searched too, and the first match wins.
    if (IsSection(line, &name))
      inSection = SameText(name, section);
    else if (inSection && IsKey(line, key, &value))
      return value;
  }
  return std::nullopt;
}

bool IniWrite(const std::string &fileName, const std::string &section, const std::string &key,
              const std::string &value) {
  auto lines = ReadLines(fileName);
  bool inSection = false, done = false;
  // One past the section's last nonblank line, so an added key goes before trailing blank lines.
  std::size_t sectionEnd = std::string::npos;
  for (std::size_t i = 0; i < lines.size() && !done; ++i) {
    std::string name, old;
    if (IsSection(lines[i], &name)) {
      // The next header ends the section; later repeats of the same section are not edited.
      if (inSection) break;
      inSection = SameText(name, section);
      if (inSection) sectionEnd = i + 1;
    } else if (inSection) {
      if (IsKey(lines[i], key, &old)) {
        // The line is rebuilt with the caller's key spelling and no spaces around '='.
        lines[i] = key + "=" + value;
        done = true;
      } else if (!Trim(lines[i]).empty()) {
        sectionEnd = i + 1;
      }
    }
  }
  if (!done) {
    if (sectionEnd == std::string::npos) {
      // A blank line separates a new section from nonblank text before it.
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
      lines.push_back("[" + section + "]");
      lines.push_back(key + "=" + value);
    } else {
      // E.g. "[A]","x=1","","[B]" with y=2 for A inserts at 2: "[A]","x=1","y=2","","[B]".
      lines.insert(lines.begin() + static_cast<long>(sectionEnd), key + "=" + value);
    }
  }
  // Truncates and rewrites every line; a failed open or flush returns false.
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  for (const auto &l : lines) out << l << "\n";
  if (!out.flush()) return false;
  return true;
}

bool FileExists(const std::string &fileName) {
  struct stat st {};
  return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileCanBeRead(const std::string &fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool FileCanBeWritten(const std::string &fileName) {
  const bool existed = FileExists(fileName);
  // A file that already existed is opened without truncation, so its contents stay.
  const int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  if (!existed) ::unlink(fileName.c_str());
  return true;
}

bool ForceFolder(const std::string &folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // An existing folder counts as success; errors go to ec and nothing throws.
  return std::filesystem::is_directory(folder, ec);
}

}  // namespace platform
