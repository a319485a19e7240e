#pragma once
// The default locale replaced for one scope (a test that pins a format), the previous one restored.
#include <QLocale>

class ScopedLocale {
 public:
  explicit ScopedLocale(const QLocale &locale) { QLocale::setDefault(locale); }
  explicit ScopedLocale(const char *name) : ScopedLocale(QLocale(QString::fromLatin1(name))) {}
  ~ScopedLocale() { QLocale::setDefault(saved_); }
  ScopedLocale(const ScopedLocale &) = delete;
  ScopedLocale &operator=(const ScopedLocale &) = delete;

 private:
  QLocale saved_;
};
