// Fault signals as exception classes and messages.
#include "crash/capture/OsExceptions.h"

#include <gtest/gtest.h>

namespace {

// One parameter row: the signal, its si_code, the accessed address, the write and stack overflow
// flags, the expected class, and a piece the message must contain.
struct FaultText {
  int signal;
  int code;
  std::uintptr_t access;
  bool write;
  bool overflow;
  const char *className;
  const char *message;  // a part of the message
};

class FaultTexts : public ::testing::TestWithParam<FaultText> {};

TEST_P(FaultTexts, ClassAndMessage) {
  const FaultText &c = GetParam();
  TFaultInfo fault;
  fault.Signal = c.signal;
  fault.Code = c.code;
  fault.AccessAddress = c.access;
  fault.Write = c.write;
  fault.StackOverflow = c.overflow;
  // The fault address points into this test binary's code, so the message names its module.
  fault.Address = reinterpret_cast<std::uintptr_t>(&FaultMessage);
  EXPECT_STREQ(FaultClassName(fault), c.className);
  std::string message = FaultMessage(fault);
  EXPECT_NE(message.find(c.message), std::string::npos) << message;
  // Every message ends with a full stop.
  EXPECT_EQ(message.back(), '.');
  try {
    // Raising throws an Exception with the same class name and message.
    RaiseFault(fault);
  } catch (const Exception &e) {
    EXPECT_EQ(e.ClassName(), c.className);
    EXPECT_EQ(e.Message(), message);
  }
}

// Addresses print as 16 upper-case hex digits. A SEGV with the overflow flag set gives
// EStackOverflow.
const FaultText kTexts[] = {
    {SIGSEGV, SEGV_MAPERR, 0x10, false, false, "EAccessViolation",
     "in module 'capture_tests'. Read of address 0000000000000010"},
    {SIGSEGV, SEGV_ACCERR, 0xFF00, true, false, "EAccessViolation", ". Write of address 000000000000FF00"},
    {SIGSEGV, SEGV_MAPERR, 0x1000, true, true, "EStackOverflow", "Stack overflow"},
    {SIGFPE, FPE_INTDIV, 0, false, false, "EDivByZero", "Division by zero"},
    {SIGFPE, FPE_FLTDIV, 0, false, false, "EZeroDivide", "Floating point division by zero"},
    {SIGFPE, FPE_INTOVF, 0, false, false, "EIntOverflow", "Integer overflow"},
    {SIGFPE, FPE_FLTINV, 0, false, false, "EInvalidOp", "Invalid floating point operation"},
    {SIGILL, ILL_ILLOPN, 0, false, false, "EPrivilege", "Privileged instruction"},
    {SIGABRT, 0, 0, false, false, "EAbnormalTermination", "Abnormal program termination"},
    {SIGTRAP, 0, 0, false, false, "EExternalException", "External exception SIGTRAP"},
};

INSTANTIATE_TEST_SUITE_P(Signals, FaultTexts, ::testing::ValuesIn(kTexts));

TEST(FaultTexts, AddressOutsideEveryModuleHasNoModuleName) {
  TFaultInfo fault;
  fault.Signal = SIGSEGV;
  // Address 0x20 lies in no loaded module, so the message has no module part.
  fault.Address = 0x20;
  fault.AccessAddress = 0x20;
  EXPECT_EQ(FaultMessage(fault), "Access violation at address 0000000000000020. Read of address 0000000000000020.");
}

}  // namespace
