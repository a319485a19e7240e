#pragma once
// The entry points through which a memory-leak check reports to the processing. The check itself is
// not part of this reporter (the embedded data of the programs here keep it off): only the entry
// points and the hand-over file of the options exist.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exception.h"

DECLARE_EXCEPTION(EMemoryLeak, Exception)
DECLARE_EXCEPTION(EMultiFree, Exception)
DECLARE_EXCEPTION(EMemoryOverrun, Exception)

// 1. The check starts its report after everything else has finished: the reporter starts again, and
// the options of the hand-over file (when one exists) are loaded.
void Internal_ResetLeaks();
// 2. One leak: its type, total size, block count and allocation addresses (at most 35 used).
void Internal_AddLeak(const std::string &typeName, std::int32_t totalSize, std::int32_t blockCount,
                      const std::vector<std::uintptr_t> &addresses);
// 3. Processes the collected leaks as one EMemoryLeak (when there are any), then stops the reporter.
void Internal_ShowLeaks();
// 4. A block freed twice, a block written past its end.
[[noreturn]] void Internal_MultiFree();
[[noreturn]] void Internal_MemoryOverrun();
// 5. Deletes the hand-over file.
void Internal_EndLeaks();

// Totals of the leaks added since the last reset.
std::int64_t LeakTotalSize();
std::int64_t LeakTotalCount();
std::size_t LeakEntryCount();
// Texts 154 and 155 of the options that applied to the last exception (the messages of EMultiFree and
// EMemoryOverrun).
void KeepLeakTexts(const std::string &multiFree, const std::string &overrun);
// The temporary folder, the process id and the module handle as hexadecimal digits, ".bin".
std::string LeakHandOverFile();
