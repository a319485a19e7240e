/* Integer work of the kinds compilers emit most: arithmetic, shifts, 64-bit values on a 32-bit
   machine, division, bit tests, conditional moves and sets. */
typedef unsigned long long u64;
typedef long long s64;

int add3(int a, int b, int c) { return a + b * 3 - c / 7; }
unsigned mix(unsigned x) {
  x ^= x >> 16;
  x *= 0x45d9f3bu;
  x ^= x >> 13;
  return x * 0x119de1f3u + (x << 5) - (x >> 3);
}
u64 mul64(u64 a, u64 b) { return a * b + (a >> 7) - (b << 9); }
/* Division by zero is undefined in C, so a zero divisor returns 0 before anything is divided;
   div64(17, 5) is 3 + 2 = 5. */
s64 div64(s64 a, s64 b) { return b ? a / b + a % b : 0; }
/* Each comparison yields 0 or 1, so the difference is -1, 0 or 1: sgn(-4) is 0 - 1 = -1. */
int sgn(int v) { return (v > 0) - (v < 0); }
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
unsigned popcount(unsigned v) {
  unsigned n = 0;
  /* Clearing the lowest set bit on each pass makes the loop run once per set bit: 0b1011 takes
     three passes. */
  while (v) { v &= v - 1; ++n; }
  return n;
}
int bits(unsigned v, int i) { return (v >> i) & 1 ? i * 2 : -i; }
short narrow(int v) { return (short)(v * 3); }
unsigned char lowbyte(unsigned v) { return (unsigned char)(v + 1); }
int widen(signed char c, unsigned short s) { return c * 1000 + s; }
/* Masking both counts with 63 keeps every shift in 0..63, so for n = 0 the result is v | v = v and
   no shift by 64 occurs. */
u64 rotl(u64 v, int n) { return (v << (n & 63)) | (v >> ((-n) & 63)); }
int cmpu(unsigned a, unsigned b) { return a < b ? -1 : a > b; }
s64 neg64(s64 v) { return -v; }
int gcd(int a, int b) {
  /* Euclid's loop: gcd(12, 8) goes to (8, 4), then (4, 0), and returns 4. */
  while (b) { int t = a % b; a = b; b = t; }
  return a;
}
long long absll(long long v) { return v < 0 ? -v : v; }
int table_switch(int k) {
  switch (k) {
    case 0: return 11;
    case 1: return 23;
    case 2: return mix(k);
    case 3: return 41;
    case 4: return gcd(k, 8);
    case 5: return 97;
    case 6: return popcount(k);
    case 7: return 5;
    default: return -1;
  }
}
