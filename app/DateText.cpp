#include "app/DateText.h"

#include <QLocale>

#include <array>

namespace {

QString ShortFormat() { return QLocale().dateFormat(QLocale::ShortFormat); }

// Order of day, month and year in the short format: 'd', 'M', 'y' as they first appear.
std::array<char, 3> FieldOrder() {
  std::array<char, 3> order{};
  int n = 0;
  for (QChar c : ShortFormat()) {
    const char f = c == u'd' ? 'd' : c == u'M' ? 'M' : c == u'y' ? 'y' : 0;
    if (!f) continue;
    bool seen = false;
    for (int i = 0; i < n; ++i) seen |= order[i] == f;
    if (!seen && n < 3) order[n++] = f;
  }
  if (n != 3) order = {'d', 'M', 'y'};
  return order;
}

}  // namespace

QDate ZeroDate() { return QDate(1899, 12, 30); }

QChar DateSeparator() {
  for (QChar c : ShortFormat())
    if (!c.isLetter()) return c;
  return u'/';
}

QString FormatShortDate(const QDate &date) {
  const QChar sep = DateSeparator();
  auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
  return two(date.day()) + sep + two(date.month()) + sep + two(date.year() % 100);
}

std::optional<QDate> StrToDate(const QString &text, const QDate &today) {
  const QStringList parts = text.split(DateSeparator());
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  int values[3] = {0, 0, today.year()};
  int digitsOfYear = 4;
  const auto order = FieldOrder();
  // With two numbers, the year is the one left out.
  std::array<char, 3> fields = order;
  if (parts.size() == 2) {
    int k = 0;
    for (char f : order)
      if (f != 'y') fields[k++] = f;
  }
  for (int i = 0; i < parts.size(); ++i) {
    const QString p = parts[i].trimmed();
    if (p.isEmpty() || p.size() > 4) return std::nullopt;
    for (QChar c : p)
      if (c < u'0' || c > u'9') return std::nullopt;
    const int v = p.toInt();
    const int slot = fields[i] == 'd' ? 0 : fields[i] == 'M' ? 1 : 2;
    values[slot] = v;
    if (slot == 2) digitsOfYear = p.size();
  }
  int year = values[2];
  if (digitsOfYear <= 2) {
    // The year in [today - 50, today + 49] that ends in these two digits.
    const int low = today.year() - 50;
    year = low - low % 100 + year;
    if (year < low) year += 100;
  }
  const QDate date(year, values[1], values[0]);
  if (!date.isValid()) return std::nullopt;
  return date;
}
