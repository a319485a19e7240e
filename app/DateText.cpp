#include "app/DateText.h"

#include <QLocale>

#include <array>

namespace {

// The day-month-year order and the separator of a short date: the locale's where its short format is
// all numbers with a visible separator, else the program's own language's (dd/mm/yy). C and POSIX
// give "d MMM yyyy": a month name and a blank, which nobody could type back.
struct ShortDate {
  std::array<char, 3> order{'d', 'M', 'y'};
  QChar separator = u'/';
};

ShortDate LocaleShortDate() {
  const QString format = QLocale().dateFormat(QLocale::ShortFormat);
  ShortDate own;
  ShortDate found;
  int n = 0;
  QChar separator;
  for (int i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    const char f = c == u'd' ? 'd' : c == u'M' ? 'M' : c == u'y' ? 'y' : 0;
    if (f) {
      int run = 1;
      while (i + run < format.size() && format[i + run] == c) ++run;
      if (f != 'y' && run > 2) return own;  // a name, not a number
      for (int k = 0; k < n; ++k)
        if (found.order[k] == f) return own;
      if (n == 3) return own;
      found.order[n++] = f;
      i += run - 1;
    } else if (c.isLetterOrNumber()) {
      return own;
    } else if (!c.isSpace() && separator.isNull() && n > 0) {
      separator = c;
    }
  }
  if (n != 3 || separator.isNull() || separator == u'\'') return own;
  found.separator = separator;
  return found;
}

ShortDate Short() { return LocaleShortDate(); }

}  // namespace

QDate ZeroDate() { return QDate(1899, 12, 30); }

QChar DateSeparator() { return Short().separator; }

QString FormatShortDate(const QDate &date) {
  auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
  QStringList parts;
  for (char f : Short().order) parts << two(f == 'd' ? date.day() : f == 'M' ? date.month() : date.year() % 100);
  return parts.join(DateSeparator());
}

QString ShortDateMask() {
  // Two digits for each number, the year's optional where it comes last.
  const QString sep = QString(u'\\') + DateSeparator();
  const bool yearLast = Short().order[2] == 'y';
  return QStringLiteral("00") + sep + QStringLiteral("00") + sep + (yearLast ? QStringLiteral("99") : QStringLiteral("00")) +
         QStringLiteral(";_");
}

std::optional<QDate> StrToDate(const QString &text, const QDate &today) {
  const QStringList parts = text.split(DateSeparator());
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  int values[3] = {0, 0, today.year()};
  int digitsOfYear = 4;
  const auto order = Short().order;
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
