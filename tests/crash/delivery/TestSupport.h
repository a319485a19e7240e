/*
 * Gives the delivery tests binary file reading and writing and a scratch folder per test, and
 * brings the shared command runner into delivery_test.
 */
#pragma once
// Helpers of the delivery tests: a scratch folder per test and running a shell command.
#include <gtest/gtest.h>

#include "tests/support/Command.h"
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace delivery_test {

using testsupport::CommandResult;
using testsupport::Quote;
using testsupport::RunCommand;

// Binary mode keeps bytes such as CR LF unchanged. A file that cannot be opened is not reported;
// it simply stays unwritten or reads as empty.
inline void WriteFile(const std::filesystem::path &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::string ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder, removed again with the object.
class ScratchFolder {
 public:
  // The process id in the name keeps concurrent test programs apart. Any folder left under the
  // same name by an earlier run is removed first.
  explicit ScratchFolder(const std::string &name)
      : dir_(std::filesystem::temp_directory_path() /
             ("delivery_test_" + std::to_string(::getpid()) + "_" + name)) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // Copying is deleted so that only one object removes the folder.
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string &name) const { return (dir_ / name).string(); }
  const std::filesystem::path &Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// The current test's own scratch folder.
inline std::string CurrentTestName() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // A '/' in a parameterised test's name would make a nested path, so it becomes '_'. For example,
  // "Passwords/ZipWriter" and "EmptyFileIsStored/Plain" give
  // "Passwords_ZipWriter.EmptyFileIsStored_Plain".
  for (char &c : name)
    if (c == '/') c = '_';
  return name;
}

}  // namespace delivery_test
