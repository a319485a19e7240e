// A shared library whose routine the tests reach through the program's GOT.
extern "C" __attribute__((visibility("default"))) int CaptureTestLibTwice(int x) { return 2 * x; }
