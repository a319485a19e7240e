// A CGI program carrying the reporter: the query "fault" makes it read through a null pointer, any
// other query answers a plain page.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

__attribute__((noinline)) int ReadThrough(const int *pointer) { return *pointer; }

}  // namespace

int main() {
  const char *query = std::getenv("QUERY_STRING");
  if (query && std::strcmp(query, "fault") == 0) {
    volatile const int *none = nullptr;
    return ReadThrough(const_cast<const int *>(none));
  }
  std::printf("Content-Type: text/plain\r\n\r\nserved %s\n", query ? query : "");
  return 0;
}
