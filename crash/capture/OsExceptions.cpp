/*
 * Turns the information a signal handler records into the exception the rest of the program sees.
 * ReadFault fills a TFaultInfo from the signal and its context, and it must run before anything
 * else reads that record. FaultClassName and FaultMessage then make their choices from the same
 * fields, the signal, si_code, whether the signal was sent by a process, and whether it was a
 * stack overflow, so the class and the message always agree. A table keyed by class name connects
 * FaultClassName's result to the functions that build or throw an object of that type.
 */
#include "crash/capture/OsExceptions.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/LoadedObjects.h"
#include "platform/Threads.h"

namespace {

// Zero-padded, 16 uppercase hex digits, with room for the terminating null: 0x401000 gives
// "0000000000401000".
std::string Hex16(std::uintptr_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
  return text;
}

std::string BaseName(const std::string &path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Messages that end in a hex address get a final period, and text already ending in one is left
// alone.
std::string WithPeriod(std::string text) {
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

}  // namespace

const char *FaultClassName(const TFaultInfo &fault) {
  // A signal sent by another process is an external exception whatever its number, so kill -SEGV
  // does not report an access violation. SIGABRT is kept out of this rule, so an abort is reported
  // as abnormal termination however it was sent.
  if (fault.Sent && fault.Signal != SIGABRT) return "EExternalException";
  switch (fault.Signal) {
    case SIGSEGV:
    case SIGBUS:
      return fault.StackOverflow ? "EStackOverflow" : "EAccessViolation";
    case SIGFPE:
      switch (fault.Code) {
        case FPE_INTDIV:
          return "EDivByZero";
        case FPE_INTOVF:
          return "EIntOverflow";
        case FPE_FLTDIV:
          return "EZeroDivide";
        case FPE_FLTOVF:
          return "EOverflow";
        case FPE_FLTUND:
          return "EUnderflow";
        // Any other si_code, such as FPE_FLTINV, FPE_FLTRES or FPE_FLTSUB, is treated as an
        // invalid operation.
        default:
          return "EInvalidOp";
      }
    case SIGILL:
      return "EPrivilege";
    case SIGABRT:
      return "EAbnormalTermination";
    default:
      return "EExternalException";
  }
}

std::string FaultMessage(const TFaultInfo &fault) {
  if (fault.Sent && fault.Signal != SIGABRT) {
    // sigabbrev_np gives the name without its "SIG" prefix, and null for an unknown signal, in
    // which case the number is used. For example, SIGTERM sent by process 1234 gives "External
    // exception SIGTERM sent by process 1234 (user 1000)."
    const char *name = sigabbrev_np(fault.Signal);
    return std::string("External exception SIG") + (name ? name : std::to_string(fault.Signal)) +
           " sent by process " + std::to_string(fault.SenderPid) + " (user " + std::to_string(fault.SenderUid) + ").";
  }
  switch (fault.Signal) {
    case SIGSEGV:
    case SIGBUS: {
      if (fault.StackOverflow) return "Stack overflow.";
      std::string kind = fault.Write ? "Write" : "Read";
      // The module is looked up from the instruction pointer, not from the address that was
      // touched.
      auto object = platform::LoadedObjectOfAddress(fault.Address);
      if (object && !object->fileName.empty())
        return WithPeriod("Access violation at address " + Hex16(fault.Address) + " in module '" +
                          BaseName(object->fileName) + "'. " + kind + " of address " + Hex16(fault.AccessAddress));
      return WithPeriod("Access violation at address " + Hex16(fault.Address) + ". " + kind + " of address " +
                        Hex16(fault.AccessAddress));
    }
    case SIGFPE:
      switch (fault.Code) {
        case FPE_INTDIV:
          return "Division by zero.";
        case FPE_INTOVF:
          return "Integer overflow.";
        case FPE_FLTDIV:
          return "Floating point division by zero.";
        case FPE_FLTOVF:
          return "Floating point overflow.";
        case FPE_FLTUND:
          return "Floating point underflow.";
        default:
          return "Invalid floating point operation.";
      }
    case SIGILL:
      return "Privileged instruction at address " + Hex16(fault.Address) + ".";
    case SIGABRT:
      return "Abnormal program termination.";
    default: {
      const char *name = sigabbrev_np(fault.Signal);
      return std::string("External exception SIG") + (name ? name : std::to_string(fault.Signal)) + ".";
    }
  }
}

namespace {

template <class E>
std::exception_ptr Make(const TFaultInfo &fault) {
  return std::make_exception_ptr(E(FaultMessage(fault), fault));
}

// A plain throw, so that the raise hooks see the object like any other.
template <class E>
[[noreturn]] void Raise(const TFaultInfo &fault) {
  throw E(FaultMessage(fault), fault);
}

// The fault classes FaultClassName gives, the last one for any other name.
struct TFaultClass {
  const char *Name;
  std::exception_ptr (*MakeOne)(const TFaultInfo &);
  void (*RaiseOne)(const TFaultInfo &);
};
template <class E>
constexpr TFaultClass Entry(const char *name) {
  return {name, &Make<E>, &Raise<E>};
}
// The names must match the strings FaultClassName returns, because lookup is by string compare.
// EExternalException is kept last because FaultClassOf falls back to the last entry.
constexpr TFaultClass kFaultClasses[] = {
    Entry<EAccessViolation>("EAccessViolation"), Entry<EStackOverflow>("EStackOverflow"),
    Entry<EDivByZero>("EDivByZero"),             Entry<EIntOverflow>("EIntOverflow"),
    Entry<EZeroDivide>("EZeroDivide"),           Entry<EOverflow>("EOverflow"),
    Entry<EUnderflow>("EUnderflow"),             Entry<EInvalidOp>("EInvalidOp"),
    Entry<EPrivilege>("EPrivilege"),             Entry<EAbnormalTermination>("EAbnormalTermination"),
    Entry<EExternalException>("EExternalException"),
};

const TFaultClass &FaultClassOf(const TFaultInfo &fault) {
  const char *name = FaultClassName(fault);
  for (const TFaultClass &c : kFaultClasses)
    if (std::strcmp(c.Name, name) == 0) return c;
  // Reached when no name matches.
  return kFaultClasses[std::size(kFaultClasses) - 1];
}

}  // namespace

std::exception_ptr MakeFaultException(const TFaultInfo &fault) { return FaultClassOf(fault).MakeOne(fault); }

void RaiseFault(const TFaultInfo &fault) {
  FaultClassOf(fault).RaiseOne(fault);
  // RaiseOne points at a Raise<E>, which always throws, so control never comes back here.
  __builtin_unreachable();
}

void ReadFault(int signal, const siginfo_t *info, const void *context, TFaultInfo &fault) {
  fault.Signal = signal;
  // Without siginfo, Code is 0 and Sent stays false. Without a context, the register fields keep
  // whatever values fault already held.
  fault.Code = info ? info->si_code : 0;
  fault.ThreadId = platform::CurrentThreadId();
  const auto *uc = static_cast<const ucontext_t *>(context);
  if (uc) {
    std::memcpy(&fault.Context, uc, sizeof(ucontext_t));
    // REG_RIP, REG_RSP and REG_ERR are x86-64 register slots of the saved context.
    fault.Address = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    fault.StackPointer = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    // Bit 1 of the page-fault error code: the access was a write.
    fault.Write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
  }
  // si_code <= 0: sent by kill, tgkill or sigqueue; si_addr then holds no address but the sender.
  fault.Sent = info && info->si_code <= 0;
  if (fault.Sent) {
    fault.SenderPid = info->si_pid;
    fault.SenderUid = info->si_uid;
  }
  // The touched address is recorded, and stack overflow is judged, only for memory faults raised
  // by the kernel.
  if (info && !fault.Sent && (signal == SIGSEGV || signal == SIGBUS)) {
    fault.AccessAddress = reinterpret_cast<std::uintptr_t>(info->si_addr);
    platform::StackBounds bounds = platform::CachedStackBounds();
    const std::uintptr_t sp = fault.StackPointer, at = fault.AccessAddress;
    // A touch of the guard page just below the stack, or of the page the stack pointer has run into.
    bool nearStackPointer = at + 65536 >= sp && at <= sp + 256;
    bool belowLimit = bounds.limit != 0 && at < bounds.limit && at + 65536 >= bounds.limit;
    // When the stack bounds are unknown (limit 0), nearness to the stack pointer is enough.
    // Otherwise the stack pointer must also be within 64 KiB above the limit.
    fault.StackOverflow = belowLimit || (nearStackPointer && (bounds.limit == 0 || sp < bounds.limit + 65536));
  }
}
