#pragma once
// Whole-file reads and replacements for files the reporter rewrites (the fault log).
#include <optional>
#include <string>

namespace platform {

enum class ReadStatus { Read, Missing, Failed };

// The bytes of a file; `status` tells a missing file (an empty log) from one that cannot be read.
std::string ReadWholeFile(const std::string &path, ReadStatus &status, std::string &error);

// Replaces the file's contents with `bytes`. The new contents go to a temporary file in the same
// folder that is then renamed over the old one, so a process killed while writing leaves either
// the old file or the new one, never a cut one. The old file's permissions are kept. When the
// folder does not allow a new file (the file itself is writable), the file is rewritten in place. A
// symbolic link is followed and its target replaced. A path that names something other than a
// regular file (a device, a FIFO, /dev/stdout) is written straight through. Returns false with
// `error` set on failure.
bool ReplaceFileContents(const std::string &path, const std::string &bytes, std::string &error);

// The name that ReplaceFileContents's temporaries for path start with (".zeriru-<file name>-"),
// followed by six characters of mkostemp.
std::string TemporaryPrefixFor(const std::string &path);

}  // namespace platform
