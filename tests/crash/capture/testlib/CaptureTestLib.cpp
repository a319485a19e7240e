// A shared library whose routine the tests reach through the program's GOT.
extern "C" __attribute__((visibility("default"))) int CaptureTestLibTwice(int x) { return 2 * x; }

// An exported routine without a symbol size, as hand-written code often is.
asm(R"(
  .text
  .globl CaptureTestLibUnsized
  .type CaptureTestLibUnsized, @function
CaptureTestLibUnsized:
  movl %edi, %eax
  addl $1, %eax
  ret
)");
