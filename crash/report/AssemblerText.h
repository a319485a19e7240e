#pragma once
// GetAssemblerText: the Assembler section of the bug report, a listing of the code around the
// exception address that starts at the procedure that faulted, with headers naming the procedure and
// the source line, names in place of call and jump targets, previews of the texts that 32-bit
// immediates point to, and a mark on the faulting instruction.
//
// Resolution, memory access and the instruction-length decoder come from the capture stage; the
// listing reaches them only through TAssemblerEnvironment.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "crash/report/EDisAsm.h"

namespace zeriru {

// What the listing needs of a resolved address (a call-stack entry's Kind, LocationName, Line and
// LineOffset). Kind: 0 nothing, 1 module only, 2 procedure, 3 unit and procedure, 4 with line.
struct TAssemblerLocation {
  int Kind = 0;
  std::string Name;  // LocationName: unit, class and procedure joined with "."
  int Line = 0;
  int LineOffset = 0;
};

class TAssemblerEnvironment {
 public:
  virtual ~TAssemblerEnvironment() = default;
  // The reporter's memory-readability test; ReadMemory is called only for readable ranges.
  virtual bool IsReadable(uint64_t address, size_t size) const = 0;
  virtual void ReadMemory(uint64_t address, void *buffer, size_t size) const = 0;
  // ResolveAddressWithForeign followed by LocationName.
  virtual TAssemblerLocation Resolve(uint64_t address) const = 0;
  // FollowImportStub: the target of an import jump stub at `address`, otherwise `address`.
  virtual uint64_t FollowImportStub(uint64_t address) const { return address; }
  // The valid-object test: the class name of the object at `value`, if it is one.
  virtual std::optional<std::string> ObjectClassName(uint64_t) const { return std::nullopt; }
  // The architecture of the module that holds `address` (x86-64 for our own code).
  virtual TDisAsmMode ModeAt(uint64_t) const { return TDisAsmMode::X64; }
  // The instruction-length decoder: the length of the instruction at `address`, 0 when none can be
  // decoded there. By default TDisAsm's size, where it decodes an instruction (not the data form).
  virtual size_t InstructionLength(uint64_t address) const;
};

struct TAssemblerText {
  std::string Listing;  // every line followed by CR LF; empty when the address is not readable
  std::string Heading;  // the report's Assembler heading; empty with an empty listing
};

// headingLabel: the options' text slot 14 ("Assembler Information").
TAssemblerText GetAssemblerText(uint64_t exceptionAddress, const TAssemblerEnvironment &env,
                                const std::string &headingLabel);

}  // namespace zeriru
