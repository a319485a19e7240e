#include "app/UChKProt.h"

#include "data/Win1252.h"

QString EncodeCredential(const QString &text) {
  const QByteArray bytes = data::ToWin1252(text);
  const qsizetype n = bytes.size();
  QString out;
  out.reserve(2 * n);
  auto byteAt = [&](qsizetype i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
  // Any length follows the rule; the suite's 8-bit bit counters only ever saw inputs under 32 bytes.
  for (qsizetype k = n - 1; k >= 0; --k) {
    const unsigned next = byteAt((k + 1) % n);
    const unsigned r = ((byteAt(k) << 3) | (next >> 5)) & 0xFF;
    out.append(QChar(u'A' + (r >> 4)));
    out.append(QChar(u'A' + (r & 0x0F)));
  }
  return out;
}
