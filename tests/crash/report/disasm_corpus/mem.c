/* Memory work: copies, searches, structures, arrays indexed in every addressing form. */
typedef unsigned long size_t_;
struct node { struct node *next; int key; short tag; char name[12]; double weight; };

void *copy(void *dst, const void *src, size_t_ n) {
  char *d = dst;
  const char *s = src;
  while (n--) *d++ = *s++;
  return dst;
}
void fill(int *p, int v, int n) { for (int i = 0; i < n; ++i) p[i] = v + i; }
size_t_ length(const char *s) { const char *p = s; while (*p) ++p; return p - s; }
int compare(const char *a, const char *b) {
  while (*a && *a == *b) { ++a; ++b; }
  /* Comparing as unsigned char keeps bytes above 127 positive, so they sort after ASCII. */
  return (unsigned char)*a - (unsigned char)*b;
}
struct node *find(struct node *n, int key) {
  for (; n; n = n->next)
    if (n->key == key && n->tag != 3) return n;
  return 0;
}
int sum2d(int (*m)[8], int rows) {
  int s = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 8; ++c) s += m[r][c] * (c + 1);
  return s;
}
static int counters[64];
/* i & 63 folds any index into the 64 counters: bump(65) increments counters[1]. */
int bump(int i) { return ++counters[i & 63]; }
long long big[16];
long long pick(int i, int j) { return big[i & 15] + big[(i + j) & 15]; }
void reverse(char *s, int n) {
  /* Swaps from both ends toward the middle; for odd n the middle character stays where it is. */
  for (int i = 0, j = n - 1; i < j; ++i, --j) { char t = s[i]; s[i] = s[j]; s[j] = t; }
}
unsigned hash(const unsigned char *p, int n) {
  unsigned h = 2166136261u;
  for (int i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}
void name_of(struct node *n, char *out) {
  /* Copies at most 12 bytes and stops at the first zero without writing a terminator to out; each
     copied byte has bit 0x20 flipped. */
  for (int i = 0; i < 12 && n->name[i]; ++i) out[i] = n->name[i] ^ 0x20;
}
volatile int sink;
/* Because both sink and *p are volatile, every read and every store is done, in order. */
void touch(volatile int *p, int n) { while (n-- > 0) sink = *p++; }
