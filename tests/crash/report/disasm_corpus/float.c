/* Floating point: on a 32-bit target this is the x87 code; on x86-64 the SSE2 code. */
double poly(double x) { return ((3.0 * x + 2.5) * x - 1.25) * x + 0.5; }
float lerp(float a, float b, float t) { return a + (b - a) * t; }
double mean(const double *v, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += v[i];
  return n ? s / n : 0.0;
}
int to_int(double d) { return (int)d; }
long long to_ll(double d) { return (long long)d; }
double from_int(int i, unsigned u) { return i * 0.5 + u; }
int less(double a, double b) { return a < b; }
double dmax(double a, double b) { return a > b ? a : b; }
float fmixf(float a, double b, int c) { return (float)(a * b - c); }
long double ext(long double a, long double b) { return a * b + 1.0L; }
double absd(double d) { return d < 0 ? -d : d; }
double horner(const double *c, int n, double x) {
  double r = 0;
  while (n--) r = r * x + c[n];
  return r;
}
