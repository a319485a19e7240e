#pragma once
// What the bug report is made from. Processing fills it from the exception record, the notify
// parameters, the thread registry snapshot, the module registry, the process list and the system
// information collectors; the report itself reads nothing else of the process (apart from the memory
// dumped under the CPU text).
#include <ucontext.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crash/capture/ZeriruStackList.h"
#include "crash/report/SystemInformation.h"

namespace platform {
class MemoryMap;
}
class TZeriruModulesList;
class TZeriruThreadsList;
struct TZeriruExceptionRecord;
struct TExceptNotifyParams;

// What the thread registry knows of a thread whose stack is shown.
struct ReportThread {
  std::uint32_t ThreadId = 0;
  std::optional<std::int32_t> Priority;  // none: shown as "??"
  std::string ClassName;                 // class of the thread's object; empty when none is known
  bool IsMain = false;
};

// One row of the modules table.
struct ReportModuleRow {
  std::uintptr_t Handle = 0;
  std::string Path;  // full path of the file
  std::string Description;
  std::string Version;
  std::uint64_t Size = 0;
  std::int64_t LastWriteTime = 0;  // nanoseconds since 1970
};

struct ReportInput {
  // Application.
  std::chrono::system_clock::time_point StartTime;
  std::chrono::system_clock::time_point ExceptionTime;
  std::string MainModulePath;
  std::string MainModuleDescription;
  std::string MainModuleVersion;
  std::vector<std::string> Parameters;  // arguments 1 to last
  double CompileDate = 0;               // days since 30 December 1899, UTC; 0 when not known

  // Exception.
  std::uintptr_t ExceptionAddress = 0;
  std::string ExceptModulePath;
  std::string ExceptModuleDescription;
  std::string ExceptModuleVersion;
  std::string ExceptionClassName;
  std::string ExceptionMessage;
  std::uint32_t FaultThreadId = 0;  // its stack groups are marked with "*"

  // From the notify parameters.
  std::string ActiveControlClass;
  std::string ActiveControlText;

  // Values collected by the system information, keyed by the item's name ("Computer|Name",
  // "User|Email", "Network|DHCP", ...); a missing key is an empty value.
  std::map<std::string, std::string> SystemValues;
  // "Computer|System Up Time", written in the duration format; none: empty.
  std::optional<double> SystemUpTimeDays;
  // "User|Email": the address last entered in the dialog during this run.
  std::string UserEmail;
  // Items 21 to 24 (active controls) are shown only when the program may show windows.
  bool MayShowWindows = true;

  // The exception's call stack with the stacks of the other threads appended, and what the registry
  // knows of their threads.
  const TZeriruStackList *Stack = nullptr;
  std::vector<ReportThread> Threads;
  std::uint32_t MainThreadId = 0;  // its groups are marked "[Main]" even when it is not registered

  // Used when LogOptions bit 4 is set.
  std::vector<ReportModuleRow> Modules;
  TZeriruProcessesList Processes;

  // Registers at the fault (none: "????"), the stack pointer the stack was scanned from, and the
  // listing of the faulting code.
  const ucontext_t *Context = nullptr;
  std::uintptr_t StackPointer = 0;
  // The words under the stack pointer as the raise-time copy holds them; none: read from the stack.
  const std::vector<std::uint8_t> *StackCopy = nullptr;
  std::string AssemblerText;
  // Memory facts of this processing; taken afresh when none is given.
  const platform::MemoryMap *Memory = nullptr;

  // Custom data lines "name=value".
  std::vector<std::string> CustomData;
};

// Rows of the modules table from the module registry.
std::vector<ReportModuleRow> ModuleRowsOf(TZeriruModulesList &modules);
// What the report shows of the registered threads: priority (the registry's, else the thread's
// scheduling now), class (of the thread's object, else the name of its start routine, else the
// thread's own name), main thread.
std::vector<ReportThread> ReportThreadsOf(const TZeriruThreadsList &threads, std::uint32_t mainThreadId);
// The parts of the input that the exception record and the notify parameters hold: stack, fault
// thread, address, class and message, context, stack pointer, active control; from the record's
// module registry the main module's and the faulting module's facts and the module rows. The record
// must outlive the input (the input points at its stack).
void FillFromException(ReportInput &input, const TZeriruExceptionRecord &record, const TExceptNotifyParams &params);
