#pragma once
// Faults of the processor and the system, as exception objects: a synchronous signal becomes one of
// these, carrying where it happened, and travels like any exception the program raises.
#include <signal.h>
#include <ucontext.h>

#include <cstdint>
#include <exception>
#include <string>

#include "platform/Exception.h"

// What the signal handler records about a fault (async-signal-safe to fill).
struct TFaultInfo {
  int Signal = 0;
  int Code = 0;                      // si_code
  std::uintptr_t Address = 0;        // instruction pointer at the fault
  std::uintptr_t AccessAddress = 0;  // the address touched (SIGSEGV, SIGBUS)
  std::uintptr_t StackPointer = 0;
  bool Write = false;
  bool StackOverflow = false;
  std::uint32_t ThreadId = 0;
  // A signal some process sent (si_code <= 0), not one the kernel raised for a fault: its sender.
  bool Sent = false;
  int SenderPid = 0;
  unsigned SenderUid = 0;
  ucontext_t Context;
};

class EExternal : public Exception {
 public:
  EExternal(const std::string &message, const TFaultInfo &fault) : Exception(message), fault_(fault) {}
  const TFaultInfo &Fault() const { return fault_; }
  std::uintptr_t ExceptionAddress() const { return fault_.Address; }

 private:
  TFaultInfo fault_;
};

DECLARE_EXCEPTION(EAccessViolation, EExternal)
DECLARE_EXCEPTION(EStackOverflow, EExternal)
DECLARE_EXCEPTION(EIntError, EExternal)
DECLARE_EXCEPTION(EDivByZero, EIntError)
DECLARE_EXCEPTION(EIntOverflow, EIntError)
DECLARE_EXCEPTION(EMathError, EExternal)
DECLARE_EXCEPTION(EZeroDivide, EMathError)
DECLARE_EXCEPTION(EOverflow, EMathError)
DECLARE_EXCEPTION(EUnderflow, EMathError)
DECLARE_EXCEPTION(EInvalidOp, EMathError)
DECLARE_EXCEPTION(EPrivilege, EExternal)
DECLARE_EXCEPTION(EAbnormalTermination, EExternal)
DECLARE_EXCEPTION(EExternalException, EExternal)

// "Access violation at address %p in module '%s'. %s of address %p." and the other messages.
std::string FaultMessage(const TFaultInfo &fault);
// Class name the fault becomes ("EAccessViolation", ...), without allocating.
const char *FaultClassName(const TFaultInfo &fault);
// Throws the object for the fault.
[[noreturn]] void RaiseFault(const TFaultInfo &fault);
// The object for the fault, without throwing it.
std::exception_ptr MakeFaultException(const TFaultInfo &fault);
// Fills fault from a signal's information; async-signal-safe.
void ReadFault(int signal, const siginfo_t *info, const void *context, TFaultInfo &fault);
