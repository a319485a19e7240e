// A library whose routines the resolution tests look up: built with its debug block enciphered, once
// answering the password request itself and once not, and once without any reporter data.
#include <cstring>

namespace resolvetest {

class TSample {
 public:
  static int Twice(int v);
};

// The entry address carries the rows of the header, the asm and the return statement; the last one
// is the line of the entry, as the line table readers agree.
constexpr int kTwiceLine = __LINE__ + 3;
__attribute__((noinline, visibility("default"))) int TSample::Twice(int v) {
  asm volatile("" ::: "memory");
  return v * 2;
}

}  // namespace resolvetest

extern "C" __attribute__((visibility("default"))) void *ResolveTestLibTwiceAddress() {
  return reinterpret_cast<void *>(&resolvetest::TSample::Twice);
}
extern "C" __attribute__((visibility("default"))) int ResolveTestLibTwiceLine() { return resolvetest::kTwiceLine; }

#ifdef RESOLVE_TESTLIB_ANSWERS_PASSWORD
// The module's own password request, with the reporter's signature: the buffer and its length.
extern "C" __attribute__((visibility("default"))) void ZeriruVuv_PasswordRequestEvent(char *buffer, int length) {
  static const char password[] = "segredo";
  if (length >= static_cast<int>(sizeof password)) std::memcpy(buffer, password, sizeof password);
}
#endif
