#include "data/Value.h"

#include <cmath>

namespace data {

namespace {
// Zero or negative n gives 1; a scale above 18 would not fit 10^n in 64 bits.
std::int64_t Pow10(int n) {
  std::int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}
}  // namespace

double Decimal::ToDouble() const { return static_cast<double>(units) / static_cast<double>(Pow10(scale)); }

Decimal Decimal::FromDouble(double v, int scale) {
  // Rounds to the nearest unit: 1.2345 at scale 2 becomes 123.45, stored as units 123, scale 2.
  return {static_cast<std::int64_t>(std::llround(v * static_cast<double>(Pow10(scale)))), scale};
}

bool operator==(const Decimal &a, const Decimal &b) {
  if (a.scale == b.scale) return a.units == b.units;
  // The side with the smaller scale is scaled up: units 15 at scale 1 against 150 at scale 2
  // compares 15*10 with 150, equal.
  return a.scale < b.scale ? a.units * Pow10(b.scale - a.scale) == b.units
                           : a.units == b.units * Pow10(a.scale - b.scale);
}

QString ValueToText(const Value &v) {
  return std::visit(
      [](const auto &x) -> QString {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Null>) return QStringLiteral("NULL");
        else if constexpr (std::is_same_v<T, std::int64_t>) return QString::number(x);
        else if constexpr (std::is_same_v<T, double>) return QString::number(x, 'g', 15);
        else if constexpr (std::is_same_v<T, Decimal>) {
          const std::int64_t p = Pow10(x.scale);
          // Division truncates toward zero, so units -5 at scale 2 gives whole 0 and frac 5. The
          // sign would be lost, hence the explicit minus when whole is zero and units negative,
          // giving -0.05.
          const std::int64_t whole = x.units / p, frac = std::llabs(x.units % p);
          QString s = (x.units < 0 && whole == 0 ? QStringLiteral("-") : QString()) + QString::number(whole);
          if (x.scale > 0) s += QLatin1Char('.') + QString::number(frac).rightJustified(x.scale, QLatin1Char('0'));
          return s;
        } else if constexpr (std::is_same_v<T, QString>) return x;
        else if constexpr (std::is_same_v<T, QDate>) return x.toString(Qt::ISODate);
        else if constexpr (std::is_same_v<T, QDateTime>) return x.toString(Qt::ISODateWithMs);
        else return QStringLiteral("<blob %1 bytes>").arg(x.size());
      },
      v);
}

int CompareValues(const Value &a, const Value &b) {
  if (IsNull(a) || IsNull(b)) return IsNull(a) == IsNull(b) ? 0 : (IsNull(a) ? -1 : 1);
  auto number = [](const Value &v, double &out) {
    if (auto p = std::get_if<std::int64_t>(&v)) return out = static_cast<double>(*p), true;
    if (auto p = std::get_if<double>(&v)) return out = *p, true;
    if (auto p = std::get_if<Decimal>(&v)) return out = p->ToDouble(), true;
    return false;
  };
  double x, y;
  // Mixed numeric kinds meet here as doubles, so integer 2 and Decimal units 200 at scale 2
  // compare equal.
  if (number(a, x) && number(b, y)) return x < y ? -1 : (x > y ? 1 : 0);
  // Non-numeric values of different kinds order by their position in the variant. Past this line
  // both sides hold the same alternative, so the std::get calls below match it.
  if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
  if (auto p = std::get_if<QString>(&a)) return QString::compare(*p, std::get<QString>(b), Qt::CaseSensitive);
  if (auto p = std::get_if<QDate>(&a)) return *p < std::get<QDate>(b) ? -1 : (*p == std::get<QDate>(b) ? 0 : 1);
  if (auto p = std::get_if<QDateTime>(&a))
    return *p < std::get<QDateTime>(b) ? -1 : (*p == std::get<QDateTime>(b) ? 0 : 1);
  // Only QByteArray remains at this point.
  const auto &pa = std::get<QByteArray>(a), &pb = std::get<QByteArray>(b);
  return pa < pb ? -1 : (pa == pb ? 0 : 1);
}

std::optional<double> NumberOf(const Value &v) {
  if (auto p = std::get_if<Decimal>(&v)) return p->ToDouble();
  if (auto p = std::get_if<double>(&v)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v)) return static_cast<double>(*p);
  return std::nullopt;
}

}  // namespace data
