#pragma once
// The reporter's temporary folder: a per-process subfolder "ZeriruVuv-<pid>" of $TMPDIR (or /tmp),
// created with mode 0700 on first use and removed at exit when empty. The result ends with "/".
#include <string>

std::string TempFolder();
