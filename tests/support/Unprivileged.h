#pragma once
// Root reads every file whatever its mode: a test of an unreadable file drops to an unprivileged
// effective user for its own span, so that it runs under CI (which runs as root) as well.
#include <unistd.h>

namespace testsupport {

class Unprivileged {
 public:
  static constexpr uid_t kNobody = 65534;
  Unprivileged() : was_(geteuid()) {
    if (was_ == 0) dropped_ = seteuid(kNobody) == 0;
  }
  ~Unprivileged() {
    if (dropped_) (void)seteuid(was_);
  }
  Unprivileged(const Unprivileged &) = delete;
  Unprivileged &operator=(const Unprivileged &) = delete;
  // True when the span runs without the power to read a file of mode 0.
  bool Effective() const { return geteuid() != 0; }

 private:
  uid_t was_;
  bool dropped_ = false;
};

}  // namespace testsupport
