#pragma once
// A typed column value as the driver reads it and the datasets keep it.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace data {

// Fixed-point number: units / 10^scale (decimal(15,6) keeps scale 6).
struct Decimal {
  std::int64_t units = 0;
  int scale = 0;
  double ToDouble() const;
  static Decimal FromDouble(double v, int scale);
  friend bool operator==(const Decimal &a, const Decimal &b);
};

using Null = std::monostate;
using Value = std::variant<Null, std::int64_t, double, Decimal, QString, QDate, QDateTime, QByteArray>;

inline bool IsNull(const Value &v) { return std::holds_alternative<Null>(v); }
QString ValueToText(const Value &v);  // for traces and messages, locale-free
// Orders two values of the same column; Null sorts first; text compares case-sensitively by code point.
int CompareValues(const Value &a, const Value &b);
// The value of a numeric column as a double; none for an empty value or another type.
std::optional<double> NumberOf(const Value &v);

}  // namespace data
