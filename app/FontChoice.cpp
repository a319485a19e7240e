#include "app/FontChoice.h"

#include <QFont>

// Liberation Sans has Arial's advance widths. For the small dialog font it is also the nearest
// installed match: narrower families do not exist in the base system, and DejaVu Sans (Qt's default
// here) is wide enough to cut radio texts and a 14-digit CNPJ at the given widths.
QStringList FontFallbacks(const QString &family) {
  if (family == QLatin1String("MS Sans Serif") || family == QLatin1String("Arial"))
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")};
  return {};
}

void ChooseFonts() {
  for (const QString &family : {QStringLiteral("MS Sans Serif"), QStringLiteral("Arial")}) {
    const QStringList present = QFont::substitutes(family);
    for (const QString &fallback : FontFallbacks(family))
      if (!present.contains(fallback)) QFont::insertSubstitution(family, fallback);
  }
}
