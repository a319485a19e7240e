// Real functions whose machine code the listing tests read from this program's own memory. noipa
// keeps them as written: no inlining, no clones, no tail calls into each other.
#include <cstdint>

extern "C" {
uint64_t g_asmLeafReturnAddress;

__attribute__((noipa)) int AsmTargetLeaf(const int *v, int n) {
  g_asmLeafReturnAddress = reinterpret_cast<uint64_t>(__builtin_return_address(0));
  int s = 0;
  for (int i = 0; i < n; ++i) s += v[i] * (i + 3);
  return s;
}

__attribute__((noipa)) int AsmTargetCaller(const int *v, int n) {
  const int a = AsmTargetLeaf(v, n);
  const int b = AsmTargetLeaf(v + 1, n - 1);
  return a * 7 - b;
}
}
