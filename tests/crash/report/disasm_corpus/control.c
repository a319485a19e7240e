/* Control flow: calls through pointers, recursion, variadic-free callbacks, early returns. */
typedef int (*op_fn)(int, int);
static int op_add(int a, int b) { return a + b; }
static int op_sub(int a, int b) { return a - b; }
static int op_mul(int a, int b) { return a * b; }
static const op_fn ops[3] = {op_add, op_sub, op_mul};
/* Indexes outside 0..2 return 0 instead of reading past ops. */
int apply(int which, int a, int b) { return (which >= 0 && which < 3) ? ops[which](a, b) : 0; }
/* Each call for n >= 2 makes two more, so the number of calls grows exponentially with n. */
int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
int fold(const int *v, int n, op_fn f, int acc) {
  for (int i = 0; i < n; ++i) acc = f(acc, v[i]);
  return acc;
}
int first_negative(const int *v, int n) {
  for (int i = 0; i < n; ++i)
    if (v[i] < 0) return i;
  return -1;
}
int collatz(unsigned n) {
  int steps = 0;
  /* Odd values go to 3n + 1 and even ones are halved; 6 runs through 3, 10, 5, 16, 8, 4, 2, 1 in
     eight steps. */
  while (n != 1) { n = (n & 1) ? 3 * n + 1 : n / 2; ++steps; }
  return steps;
}
int parse_digits(const char *s, int *out) {
  int v = 0, any = 0;
  for (; *s >= '0' && *s <= '9'; ++s) { v = v * 10 + (*s - '0'); any = 1; }
  /* Only a leading run of digits is read; "42x" stores 42 and returns 1, while a string with no
     leading digit leaves *out untouched. */
  if (!any) return 0;
  *out = v;
  return 1;
}
struct state { int a, b, c, d, e, f, g, h; };
/* All eight fields are passed by value, together with k. */
int many(struct state s, int k) { return s.a * k + s.b - s.c + s.d * s.e - s.f + s.g * s.h; }
int call_many(int k) {
  struct state s = {k, k + 1, k + 2, k + 3, k + 4, k + 5, k + 6, k + 7};
  return many(s, k) + apply(k % 3, k, 7);
}
