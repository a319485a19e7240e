/* Bit and block work: byte swaps, 64-bit shifts, rotations, division by constants, block copies and
   clears, bit scans, flags turned into values. */
typedef unsigned long long u64;
typedef unsigned u32;
struct block { int v[40]; };

u32 swap32(u32 v) { return __builtin_bswap32(v); }
u64 swap64(u64 v) { return __builtin_bswap64(v); }
u64 shl64(u64 v, int n) { return v << n; }
u64 shr64(u64 v, int n) { return v >> n; }
long long sar64(long long v, int n) { return v >> n; }
/* Both counts are masked with 31, so n = 0 shifts by 0 both ways and returns v unchanged. */
u32 rotr(u32 v, int n) { return (v >> (n & 31)) | (v << ((-n) & 31)); }
u32 div10(u32 v) { return v / 10 + v % 10; }
int sdiv7(int v) { return v / 7; }
/* __builtin_ctz and __builtin_clz are undefined for zero, so zero returns -1 before they are
   called. */
int lowest(u32 v) { return v ? __builtin_ctz(v) : -1; }
/* highest(0x90) is 31 - 24 = 7, the index of the top set bit. */
int highest(u32 v) { return v ? 31 - __builtin_clz(v) : -1; }
void copy_block(struct block *d, const struct block *s) { *d = *s; }
void clear_block(struct block *d) { *d = (struct block){0}; }
/* Bit 0 is signed less, bit 1 equal, bit 2 signed greater, bit 3 unsigned less; flags(-1, 1) is 1,
   because -1 as unsigned is the largest value. */
int flags(int a, int b) { return (a < b) | ((a == b) << 1) | ((a > b) << 2) | (((unsigned)a < (unsigned)b) << 3); }
unsigned char parity(u32 v) { return __builtin_parity(v); }
/* Word i >> 5 holds bit i at position i & 31; bit 37 is bit 5 of words[1]. */
int test_bit(const u32 *words, int i) { return (words[i >> 5] >> (i & 31)) & 1; }
void set_bit(u32 *words, int i) { words[i >> 5] |= 1u << (i & 31); }
short sext(signed char c) { return c; }
u32 zext(unsigned short s) { return s; }
int select3(int c, int a, int b) { return c ? a : b; }
/* The product is widened to 64 bits before the shift, so the upper 32 bits of the full product are
   kept. */
u64 mulhi(u32 a, u32 b) { return ((u64)a * b) >> 32; }
long long imul64(long long a, int b) { return a * b; }
