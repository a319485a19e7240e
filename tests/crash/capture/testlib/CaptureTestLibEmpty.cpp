// A library that exports no function.
int HiddenHelper(int x) { return x + 1; }
