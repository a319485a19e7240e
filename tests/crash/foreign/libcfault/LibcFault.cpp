// A console program carrying the reporter that hands a bad pointer to the C library: the fault lies
// inside strlen, whose frame the report names from the library's debug information.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Kept out of line so that the call into the library is a frame of its own.
__attribute__((noinline)) std::size_t MeasureBadText(const char *text) { return std::strlen(text); }

}  // namespace

int main(int argc, char **argv) {
  // The pointer comes from the command line so that the compiler cannot see it is bad.
  const auto bad = reinterpret_cast<const char *>(std::strtoull(argc > 1 ? argv[1] : "16", nullptr, 0));
  std::printf("%zu\n", MeasureBadText(bad));
  return 0;
}
