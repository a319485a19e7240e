#pragma once
// Sets the process's time zone for a test's span and puts the previous one back.
#include <cstdlib>
#include <ctime>
#include <string>

namespace testsupport {

class ZoneGuard {
 public:
  explicit ZoneGuard(const char *zone) {
    if (const char *old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (old_.empty()) unsetenv("TZ"); else setenv("TZ", old_.c_str(), 1);
    tzset();
  }
  ZoneGuard(const ZoneGuard &) = delete;
  ZoneGuard &operator=(const ZoneGuard &) = delete;

 private:
  std::string old_;
};

}  // namespace testsupport
