/*
 * Records and prints the reporter's warnings and builds its internal bug report. A warning is
 * stored as the reporter's last warning under WarningLock and then written to standard error;
 * LastWarning and ClearLastWarning take the same lock. ZeriruInternalError reports the error
 * first. Only under a debugger does it write InternalBugReportText's text to the path from
 * InternalBugReportFile and print the question with that path.
 */
#include "crash/processing/Warnings.h"

#include "crash/report/ReportFormats.h"

#include <sys/utsname.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

#include "crash/capture/CurrentModule.h"
#include "crash/capture/ECore.h"
#include "crash/capture/Reporter.h"
#include "crash/capture/ProgramKind.h"
#include "crash/capture/ZeriruCallStack.h"
#include "crash/capture/ZeriruSettings.h"
#include "crash/report/EDebug.h"
#include "platform/ConsoleOutput.h"
#include "platform/IniFile.h"
#include "platform/Threads.h"

namespace {

// Zero-padded upper-case hex, e.g. 0x401234 gives 0000000000401234.
std::string Hex16(std::uintptr_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
  return text;
}
}  // namespace

const char *ErrorCodeName(TZeriruVuvErrorCode code) {
  static const char *const names[] = {"eeNone",          "eeShowError",       "eeLogError",     "eeEmailMAPIError",
                                      "eeEmailShellError", "eeEmailSMTPError", "eeWebHTTPError", "eeWebHTTPSError",
                                      "eeWebFTPError",   "eeWebTrakerError"};
  // A code outside the table's range is printed as eeNone.
  return code >= eeNone && code <= eeWebTrakerError ? names[code] : "eeNone";
}

void ZeriruWarning(TZeriruVuvErrorCode code, const std::string &message, std::uintptr_t address) {
  {
    // The lock is released before the console write, so readers of LastWarning do not wait on
    // output.
    std::lock_guard lock(TheReporter().WarningLock);
    TheReporter().LastWarning = {code, message};
  }
  platform::WriteToConsole(2, std::string("[WARNING] - Code: ") + ErrorCodeName(code) + " - Address: " + Hex16(address) +
                                 " - Message: \"" + message + "\"\n");
}

TZeriruWarning LastWarning() {
  std::lock_guard lock(TheReporter().WarningLock);
  return TheReporter().LastWarning;
}

void ClearLastWarning() {
  std::lock_guard lock(TheReporter().WarningLock);
  TheReporter().LastWarning = {};
}

std::string WarningMessage(const std::string &section, const std::string *exceptionMessage) {
  if (exceptionMessage) return "[" + section + "] " + *exceptionMessage;
  return "General '" + section + "' error.";
}

std::string MailHeaderDate(std::int64_t unixSeconds) {
  return FormatReportDate(std::chrono::system_clock::from_time_t(static_cast<std::time_t>(unixSeconds)));
}

std::string InternalBugReportFile() {
  std::string program = CurrentModuleFileName();
  auto slash = program.rfind('/');
  auto dot = program.rfind('.');
  // The extension is removed only when the last dot follows the last slash, so /opt/my.app/run
  // stays whole while /opt/app/run.bin becomes /opt/app/run.
  std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? program.substr(0, dot)
                                                                                              : program;
  std::string file = base + ".log";
  // When that file cannot be written, the settings folder is created if needed and only the file's
  // own name is kept, e.g. run.log.
  if (platform::FileCanBeWritten(file)) return file;
  std::string folder = ZeriruSettingsFolder();
  platform::ForceFolder(folder);
  return folder + "/" + file.substr(slash == std::string::npos ? 0 : slash + 1);
}

std::string InternalBugReportText(const std::string &section, std::uintptr_t address, const std::string &className,
                                  const std::string &message) {
  utsname system{};
  std::string os = uname(&system) == 0 ? std::string(system.sysname) + " " + system.release : "Linux";
  TReadableMemory memory;
  std::string dump;
  // The 32 bytes at the address are listed as $XX each; a zero or unreadable address leaves the
  // dump empty.
  if (address != 0 && memory.IsReadable(address, 32)) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(address);
    for (int i = 0; i < 32; ++i) {
      char b[8];
      std::snprintf(b, sizeof b, "$%02X ", bytes[i]);
      dump += b;
    }
  }
  std::string lastExcept;
  // LastExcept names the class of the exception the reporter is handling now, if there is one.
  if (TZeriruExceptionRecord *current = ReporterState().CurrentException.load())
    lastExcept = current->RaisedObject.ClassName();
  // The call stack of the reporter's own failure, its own units shown: of a fault inside it, the stack
  // copied when the fault was raised; otherwise this thread's, from here.
  std::string stackText;
  // Marks the reporter as handling its own error during the stack walk below, and clears the mark
  // on every way out of this function.
  struct OwnError {
    OwnError() { SetHandlingOwnError(true); }
    ~OwnError() { SetHandlingOwnError(false); }
  } ownError;
  std::shared_ptr<TZeriruStackList> stack;
  // The own-fault address is read and reset to zero in one step, so a fault's stack copy is used
  // at most once.
  const std::uintptr_t ownFault = TheReporter().OwnFaultAddress.exchange(0);
  const TStackCopy &copy = CurrentStackCopy();
  // The copy is used only when it belongs to that fault and to this thread and holds bytes;
  // otherwise this thread's live stack is walked from its stack pointer to its top.
  if (ownFault != 0 && copy.RaiseAddress == ownFault && copy.ThreadId == platform::CurrentThreadId() && copy.Size > 0) {
    const auto bytes = StackCopyBytes(copy);
    const auto start = reinterpret_cast<std::uintptr_t>(bytes->data());
    // The bytes are newer than the snapshot of the maps: a snapshot of its own when it does not hold them.
    if (memory.IsReadable(start, bytes->size()))
      stack = BuildCallStack(ownFault, start, start + bytes->size(), true, platform::CurrentThreadId(), memory);
    else
      stack = BuildCallStack(ownFault, start, start + bytes->size(), true, platform::CurrentThreadId(),
                             TReadableMemory());
  } else {
    const auto bounds = platform::CurrentStackBounds();
    stack = BuildCallStack(address, platform::CurrentStackPointer(), bounds.top, true, platform::CurrentThreadId(),
                           memory);
  }
  for (const auto &entry : *stack) {
    // Entries that resolved to nothing are left out.
    if (entry.Kind == 0) continue;
    char line[160];
    // Shows the absolute address and its distance from ModuleHandle, e.g. 0x401234 with a handle
    // of 0x400000 shows [0000000000001234].
    std::snprintf(line, sizeof line, " $%016llX - [%016llX] ", static_cast<unsigned long long>(entry.Address),
                  static_cast<unsigned long long>(entry.Address - entry.ModuleHandle));
    std::string details = "- " + entry.UnitName + " - " + entry.ClassName + " - " + entry.ProcedureName + " - " +
                          std::to_string(entry.Line) + "[" + std::to_string(entry.LineOffset) + "]";
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    std::string module = entry.ModuleFileName.substr(entry.ModuleFileName.rfind('/') + 1);
    stackText += module + line + entry.ProcedureName + " " + details + "\r\n";
  }
  std::string text;
  text += "Version   : " + std::string(kZeriruVuvVersion) + "\r\n";
  text += "Date      : " + MailHeaderDate(std::time(nullptr)) + "\r\n";
  text += "OS        : " + os + "\r\n";
  text += "RAD       : g++ " __VERSION__ "\r\n";
  text += "Dump      : " + dump + "\r\n";
  text += "Section   : " + section + "\r\n";
  text += "LastExcept: " + lastExcept + "\r\n";
  text += "Address   : " + Hex16(address) + "\r\n";
  text += "Exception : " + className + "\r\n";
  text += "Message   : " + message + "\r\n";
  text += "Call Stack: " + stackText;
  return text;
}

std::string ZeriruInternalError(const std::string &section, std::uintptr_t address, const std::string &className,
                                const std::string &message) {
  // These two classes return at once, with nothing reported and no file written.
  if (className == "EAbort" || className == "RIdevovIzodidErevo") return {};
  ReportInternalError(section, address, message);
  // Outside a debugger only the debug-channel report is made.
  if (!IsDebugged()) return {};
  std::string file = InternalBugReportFile();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << InternalBugReportText(section, address, className, message);
  // When the file cannot be opened or written, empty is returned and no question is printed.
  if (!out) return {};
  // The question to the user goes to the debug channel: the reporter draws no window itself, and the
  // mailing of this file to the support address comes with the mail delivery.
  std::string question = kInternalBugQuestion;
  // The message takes the place of the template's %s.
  question.replace(question.find("%s"), 2, message);
  std::fprintf(stderr, "%s: %s\n(%s)\n", kInternalBugCaption, question.c_str(), file.c_str());
  return file;
}
