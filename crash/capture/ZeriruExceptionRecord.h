#pragma once
// What the reporter knows about one exception, and the parameters handed to its processing.
#include <ucontext.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/capture/ZeriruStackList.h"

class TReadableMemory;

class TZeriruModulesList;
class TZeriruThreadsList;

// A thrown C++ object: any type can be thrown, so the object is kept with its type and an owning
// exception_ptr (which keeps it alive while another thread processes it).
struct TRaisedObject {
  void *Object = nullptr;
  const std::type_info *Type = nullptr;
  std::exception_ptr Owner;

  bool Valid() const { return Object != nullptr && Type != nullptr; }
  // Our class name ("EAccessViolation"), a standard one without namespace ("bad_alloc"), or the
  // demangled type of any other thrown value.
  std::string ClassName() const;
  // The message of an exception object; "Unknown error message." for anything else.
  std::string Message() const;
  // The object is of that class or derives from it.
  bool IsA(const std::type_info &type) const;
  bool IsAbort() const;

  static TRaisedObject Current();  // the exception being handled on this thread, if any
  static TRaisedObject FromPointer(const std::exception_ptr &pointer);
};

struct TZeriruExceptionRecord {
  TRaisedObject RaisedObject;
  std::uintptr_t RaiseAddress = 0;
  std::uint32_t FaultThreadId = 0;
  std::string ReportText;
  TZeriruModulesList *Modules = nullptr;
  // Owned by the record for the time of the processing.
  std::shared_ptr<TZeriruStackList> Stack;
  TZeriruModuleOptionsEx *WorkingOptions = nullptr;
};

struct TExceptNotifyParams {
  bool Handled = false;
  // Registers at the fault; none for an exception raised by a throw.
  const ucontext_t *Context = nullptr;
  std::shared_ptr<TZeriruStackList> PrebuiltStack;
  std::uintptr_t StackTop = 0;
  std::uintptr_t StackPointer = 0;
  // The raise-time copy of the stack from StackPointer, when the stack was scanned from one.
  std::shared_ptr<const std::vector<std::uint8_t>> StackCopy;
  std::uint32_t ThreadId = 0;
  std::string ActiveControlClass;
  std::string ActiveControlText;
  // How the exception came: caller kind (0 thread, 1 application handler, 2 web), analysis kind
  // (2: the thread is ending), the module handed in, raised by the language (not a fault).
  int CallerKind = 0;
  int AnalysisKind = 0;
  std::uintptr_t Module = 0;
  bool Language = true;
  // The copy of the thread registry taken when processing began.
  const TZeriruThreadsList *Threads = nullptr;
  // What is readable, from the one reading of the memory map that this processing takes at capture
  // (the next processing takes its own).
  const TReadableMemory *Memory = nullptr;
};

// The step after capture (filters, events, report, fault log, dialog, sending). Process returns true
// when the caller shall also run its own handling. It runs on the processing thread.
class TExceptionProcessor {
 public:
  virtual ~TExceptionProcessor() = default;
  virtual bool Process(TZeriruExceptionRecord &record, TExceptNotifyParams &params) = 0;
};
