/*
 * Builds the count sheet's lines from the open inventory's rows and a map of book stock, sums
 * them, and writes them as a semicolon-separated CSV or as a paged A4 PDF. Both writers format
 * numbers through DecimalComma and call the optional progress callback every kProgressEvery lines.
 * On a false answer they discard their output and throw EAbort: the CSV through QSaveFile, the PDF
 * by drawing into a ".part" file that is renamed only when complete. SheetLayout works out the
 * lines per page and the page count before SheetPainter draws anything, because every footer needs
 * the page count.
 */
#include "app/CountSheet.h"

#include "data/ClientDataSet.h"
#include "platform/Exception.h"

#include <QFile>
#include <QFontMetrics>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <cmath>

namespace {

// With 450 lines the callback runs at 200 and 400 during the loop, then once more with 450 of 450
// after the file is in place.
constexpr int kProgressEvery = 200;  // lines between progress calls

// A null cell gives an empty string rather than any text for the null value; other values lose
// their leading and trailing blanks.
QString Text(const data::Value &v) { return data::IsNull(v) ? QString() : data::ValueToText(v).trimmed(); }

// An absent count or difference prints as an empty cell, which keeps an uncounted item apart from
// one counted as zero.
QString Optional(const std::optional<double> &v) { return v ? DecimalComma(*v) : QString(); }

// A missing callback counts as "go on"; otherwise its answer decides whether the writer continues.
bool Report(const ExportProgress &progress, int done, int total) {
  return !progress || progress(done, total);
}

}  // namespace

QString DecimalComma(double value) {
  // Values under half a millionth round to zero at six decimals anyway; forcing them to exact zero
  // drops the sign, so -1e-7 gives "0".
  if (std::abs(value) < 5e-7) value = 0;  // no "-0"
  // Trailing zeros go first, then a bare point: 1.5 becomes "1.500000", "1.5", "1,5", and 3
  // becomes "3.000000", "3.", "3". The loop stops at the point, so the zero of 10 is kept.
  QString s = QString::number(value, 'f', 6);
  while (s.endsWith(u'0')) s.chop(1);
  if (s.endsWith(u'.')) s.chop(1);
  return s.replace(u'.', u',');
}

// Starts from the comma form and swaps the comma for the current locale's separator, so 1.5 shows
// as "1.5" under a locale with a point and stays "1,5" under one with a comma.
QString ShownNumber(double value) { return DecimalComma(value).replace(u',', QLocale().decimalPoint()); }

std::optional<double> CountSheetLine::Difference() const {
  // Count 12 against book stock 10 gives 2; with no count the result is empty rather than minus
  // the book stock.
  if (!count) return std::nullopt;
  return *count - bookStock;
}

CountSheetTotals CountSheet::Totals() const {
  // One pass over the lines: every line adds to items and to the book stock sum, while the count
  // and difference sums and the counted and differing tallies take counted lines only.
  CountSheetTotals t;
  t.items = static_cast<int>(lines.size());
  for (const auto &line : lines) {
    t.bookStockSum += line.bookStock;
    if (!line.count) continue;
    ++t.counted;
    t.countSum += *line.count;
    const double d = *line.Difference();
    t.differenceSum += d;
    // Uses the same half-millionth threshold as DecimalComma, so a line whose difference prints as
    // "0" is not counted as differing.
    if (std::abs(d) >= 5e-7) ++t.differing;
  }
  return t;
}

std::vector<CountSheetLine> CountSheetLines(const data::TClientDataSet &balancos, const QHash<QString, double> &stock) {
  std::vector<CountSheetLine> lines;
  // With the dataset closed the sheet has no lines; the PDF then still gets one page with the
  // heading and zero totals.
  if (!balancos.Active()) return lines;
  const int code = balancos.FieldIndex(QStringLiteral("CODIGO"));
  const int name = balancos.FieldIndex(QStringLiteral("COMPONENTE"));
  const int unit = balancos.FieldIndex(QStringLiteral("UNID"));
  const int qde = balancos.FieldIndex(QStringLiteral("QDE"));
  lines.reserve(balancos.RecordCount());
  for (int row = 0; row < balancos.RecordCount(); ++row) {
    CountSheetLine line;
    line.code = Text(balancos.FieldValue(row, code));
    line.name = Text(balancos.FieldValue(row, name));
    line.unit = Text(balancos.FieldValue(row, unit));
    // A QDE without a number leaves the line uncounted.
    line.count = data::NumberOf(balancos.FieldValue(row, qde));
    // A code missing from the map gets book stock 0, so a count of 5 on such a line shows a
    // difference of 5.
    line.bookStock = stock.value(line.code, 0);
    lines.push_back(std::move(line));
  }
  return lines;
}

// ---- CSV

namespace {
QByteArray CsvField(const QString &text) {
  QByteArray out = text.toUtf8();
  // A field holding the separator, a quote or a line break is wrapped in quotes with each inner
  // quote doubled, so a;b is written as "a;b".
  if (out.contains(';') || out.contains('"') || out.contains('\n') || out.contains('\r'))
    out = '"' + out.replace("\"", "\"\"") + '"';
  return out;
}
}  // namespace

void WriteCountSheetCsv(const CountSheet &sheet, const QString &path, const ExportProgress &progress) {
  QSaveFile file(path);  // a stopped or failed export leaves no half-written file
  if (!file.open(QIODevice::WriteOnly))
    throw EInOutError(("Não foi possível gravar o arquivo " + path + ": " + file.errorString()).toStdString());
  // The rows are built in memory and written in a single call, so an interrupted export cancels
  // the save file before anything has reached it.
  QByteArray out("\xEF\xBB\xBF");
  out += "Código;Componente / Produto;Unid.;Quantidade;Estoque;Diferença\r\n";
  const int total = static_cast<int>(sheet.lines.size());
  // An estimate of 64 bytes per line, there only to cut down reallocations.
  out.reserve(out.size() + total * 64);
  for (int i = 0; i < total; ++i) {
    const CountSheetLine &line = sheet.lines[i];
    // Number cells are not passed through CsvField because DecimalComma never yields ';', quotes
    // or line breaks.
    out += CsvField(line.code) + ';' + CsvField(line.name) + ';' + CsvField(line.unit) + ';' +
           Optional(line.count).toUtf8() + ';' + DecimalComma(line.bookStock).toUtf8() + ';' +
           Optional(line.Difference()).toUtf8() + "\r\n";
    if ((i + 1) % kProgressEvery == 0 && !Report(progress, i + 1, total)) {
      // cancelWriting discards the temporary file, so the target keeps whatever it held before.
      file.cancelWriting();
      throw EAbort("Exportação interrompida");
    }
  }
  file.write(out);
  if (!file.commit())
    throw EInOutError(("Não foi possível gravar o arquivo " + path + ": " + file.errorString()).toStdString());
  // The final report comes after the file is in place, and its answer is ignored because nothing
  // is left to stop.
  Report(progress, total, total);
}

// ---- PDF

namespace {

// Page geometry in points (the writer runs at 72 dots per inch).
struct SheetLayout {
  // At 72 per inch one layout unit is one PDF point, so the sizes below need no conversion.
  static constexpr int kResolution = 72;
  static constexpr int kLineHeight = 12;
  static constexpr int kHeadingHeight = 74;  // title, two lines of heading, column titles
  static constexpr int kFooterHeight = 20;
  // Reserved under the last line; in lines that is (96 + 11) / 12 = 8, the amount roomLast
  // subtracts.
  static constexpr int kTotalsHeight = 12 * 8;  // totals, their labels and the signature lines

  struct Column {
    const char *title;
    int width;
    Qt::Alignment align;
  };
  // The widths add up to 515 points, within the roughly 523 points of A4 width left by the
  // 36-point side margins; each cell is drawn 4 points narrower than its column to leave a gap.
  static constexpr Column kColumns[] = {
      {"Código", 62, Qt::AlignLeft},      {"Componente / Produto", 205, Qt::AlignLeft},
      {"Unid.", 32, Qt::AlignLeft},       {"Quantidade", 72, Qt::AlignRight},
      {"Estoque", 72, Qt::AlignRight},    {"Diferença", 72, Qt::AlignRight},
  };

  QRect page;  // the printable area
  int linesPerPage = 0;
  int pages = 1;

  SheetLayout(const QRect &area, int lines) : page(area) {
    // A4 is about 842 points high, about 788 without the 30- and 24-point margins, and (788 - 74 -
    // 20) / 12 gives 57 lines per page; the floor of one still lets a tiny page advance.
    linesPerPage = std::max(1, (page.height() - kHeadingHeight - kFooterHeight) / kLineHeight);
    // The totals go below the last line; they take a page of their own when the last page is full.
    const int roomLast = linesPerPage - (kTotalsHeight + kLineHeight - 1) / kLineHeight;
    // With 57 lines per page, 110 lines need two pages and leave 53 on the last; roomLast is 57 -
    // 8 = 49, so the totals add a third page. With 100 lines, 43 on the last page leave room and
    // two pages suffice.
    pages = std::max(1, (lines + linesPerPage - 1) / linesPerPage);
    const int onLast = lines - (pages - 1) * linesPerPage;
    if (lines > 0 && onLast > roomLast) ++pages;
  }
};

class SheetPainter {
 public:
  // The fonts must stay declared in this order: bold_ is copied from regular_ and metrics_
  // measures regular_, both during construction. Metrics taken on the painter's device make the
  // elision match the PDF's resolution.
  SheetPainter(QPainter &p, const CountSheet &sheet, const SheetLayout &layout)
      : p_(p), sheet_(sheet), layout_(layout), regular_(QStringLiteral("DejaVu Sans"), 8), bold_(regular_),
        metrics_(regular_, p.device()) {
    bold_.setBold(true);
    title_ = bold_;
    title_.setPointSize(12);
  }

  // Heading of a page; returns the top of its first line.
  int Heading() {
    const QRect &a = layout_.page;
    int y = a.top();
    p_.setFont(title_);
    p_.drawText(QRect(a.left(), y, a.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("Folha de contagem do inventário de ") + sheet_.inventoryDate.toString(QStringLiteral("dd/MM/yyyy")));
    // The steps of 22, 13 and 17, then the column titles' 12 and 2 under the rule, add up to 66
    // points, within kHeadingHeight's 74.
    y += 22;
    p_.setFont(regular_);
    p_.drawText(QRect(a.left(), y, a.width(), 12), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("Loja (CNPJ): %1    Estação: %2    Usuário: %3")
                    .arg(sheet_.storeCnpj, sheet_.stationCode, sheet_.userName));
    y += 13;
    p_.drawText(QRect(a.left(), y, a.width(), 12), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("Emitida em %1").arg(sheet_.issuedAt.toString(QStringLiteral("dd/MM/yyyy HH:mm"))));
    y += 17;
    p_.setFont(bold_);
    int x = a.left();
    for (const auto &c : SheetLayout::kColumns) {
      p_.drawText(QRect(x, y, c.width - 4, SheetLayout::kLineHeight), c.align | Qt::AlignVCenter,
                  QString::fromUtf8(c.title));
      x += c.width;
    }
    y += SheetLayout::kLineHeight;
    // The rule ends at x, the right edge of the last column, so it spans exactly the table.
    p_.drawLine(a.left(), y, x, y);
    p_.setFont(regular_);
    return y + 2;
  }

  void Line(int y, const CountSheetLine &line, bool shaded) {
    const QRect &a = layout_.page;
    // The caller passes n % 2, so every second line of a page is shaded and the pattern starts
    // over on each page.
    if (shaded) p_.fillRect(QRect(a.left(), y, TableWidth(), SheetLayout::kLineHeight), QColor(240, 240, 240));
    // Only the name is elided, to its column width less the 4-point gap; the other cells are drawn
    // as they are.
    const QString cells[] = {line.code,
                             metrics_.elidedText(line.name, Qt::ElideRight, SheetLayout::kColumns[1].width - 4),
                             line.unit,
                             Optional(line.count),
                             DecimalComma(line.bookStock),
                             Optional(line.Difference())};
    int x = a.left();
    for (int i = 0; i < 6; ++i) {
      const auto &c = SheetLayout::kColumns[i];
      p_.drawText(QRect(x, y, c.width - 4, SheetLayout::kLineHeight), c.align | Qt::AlignVCenter, cells[i]);
      x += c.width;
    }
  }

  void Totals(int y) {
    const QRect &a = layout_.page;
    // The sums cover the whole sheet, not only the lines drawn on this page.
    const CountSheetTotals t = sheet_.Totals();
    p_.drawLine(a.left(), y, a.left() + TableWidth(), y);
    y += 2;
    p_.setFont(bold_);
    const auto &cols = SheetLayout::kColumns;
    // Puts the three sums under Quantidade, Estoque and Diferença: xCount is the left edge of the
    // fourth column, 62 + 205 + 32 = 299 points from the table's start.
    const int xCount = a.left() + cols[0].width + cols[1].width + cols[2].width;
    p_.drawText(QRect(a.left(), y, xCount - a.left(), SheetLayout::kLineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("Totais"));
    const QString sums[] = {DecimalComma(t.countSum), DecimalComma(t.bookStockSum), DecimalComma(t.differenceSum)};
    int x = xCount;
    for (int i = 0; i < 3; ++i) {
      p_.drawText(QRect(x, y, cols[3 + i].width - 4, SheetLayout::kLineHeight), Qt::AlignRight | Qt::AlignVCenter, sums[i]);
      x += cols[3 + i].width;
    }
    y += SheetLayout::kLineHeight + 4;
    p_.setFont(regular_);
    p_.drawText(QRect(a.left(), y, a.width(), SheetLayout::kLineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("Itens: %1    Contados: %2    Não contados: %3    Com diferença: %4")
                    .arg(t.items).arg(t.counted).arg(t.items - t.counted).arg(t.differing));
    // Leaves three blank lines above the signature line.
    y += SheetLayout::kLineHeight * 4;
    p_.drawText(QRect(a.left(), y, a.width(), SheetLayout::kLineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("Conferido por: ________________________________    Data: ____/____/________"));
  }

  void Footer(int pageNo) {
    const QRect &a = layout_.page;
    p_.setFont(regular_);
    // Drawn inside the bottom strip that kFooterHeight keeps free; layout_.pages is known before
    // drawing starts, so every page can show the total.
    p_.drawText(QRect(a.left(), a.bottom() - SheetLayout::kFooterHeight + 8, a.width(), 12),
                Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Página %1 de %2").arg(pageNo).arg(layout_.pages));
  }

 private:
  // The sum of the column widths, 515 points.
  static int TableWidth() {
    int w = 0;
    for (const auto &c : SheetLayout::kColumns) w += c.width;
    return w;
  }
  QPainter &p_;
  const CountSheet &sheet_;
  const SheetLayout &layout_;
  QFont regular_, bold_, title_;
  QFontMetrics metrics_;
};

}  // namespace

void WriteCountSheetPdf(const CountSheet &sheet, const QString &path, const ExportProgress &progress) {
  // Drawing into a file beside the target means an interrupted export never replaces an existing
  // file.
  const QString partial = path + QStringLiteral(".part");
  bool done = false;
  {
    QPdfWriter writer(partial);
    writer.setResolution(SheetLayout::kResolution);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(36, 30, 36, 24),
                                     QPageLayout::Point));
    writer.setTitle(QStringLiteral("Folha de contagem"));
    writer.setCreator(QStringLiteral("Balanços"));
    QPainter painter;
    if (!painter.begin(&writer))
      throw EInOutError(("Não foi possível gravar o arquivo " + path).toStdString());
    // The paint rectangle is moved to start at 0,0 because the painter's origin is the top-left of
    // the printable area, not of the sheet.
    const SheetLayout layout(writer.pageLayout().paintRectPixels(SheetLayout::kResolution).translated(
                                 -writer.pageLayout().paintRectPixels(SheetLayout::kResolution).topLeft()),
                             static_cast<int>(sheet.lines.size()));
    SheetPainter sheetPainter(painter, sheet, layout);
    const int total = static_cast<int>(sheet.lines.size());
    int index = 0;
    bool stopped = false;
    // A stop ends the page loop after that page's footer, and the file is then deleted.
    for (int pageNo = 1; pageNo <= layout.pages && !stopped; ++pageNo) {
      if (pageNo > 1) writer.newPage();
      int y = sheetPainter.Heading();
      for (int n = 0; n < layout.linesPerPage && index < total; ++n, ++index) {
        sheetPainter.Line(y, sheet.lines[index], n % 2 == 1);
        y += SheetLayout::kLineHeight;
        if ((index + 1) % kProgressEvery == 0 && !Report(progress, index + 1, total)) {
          stopped = true;
          break;
        }
      }
      // Totals go on the last page only, which holds no lines when SheetLayout added a page just
      // for them.
      if (pageNo == layout.pages) sheetPainter.Totals(y + 2);
      sheetPainter.Footer(pageNo);
    }
    painter.end();
    done = !stopped;
  }
  if (!done) {
    QFile::remove(partial);
    throw EAbort("Exportação interrompida");
  }
  // QFile::rename does not overwrite an existing file, so the previous one is removed first.
  QFile::remove(path);
  if (!QFile::rename(partial, path)) {
    QFile::remove(partial);
    throw EInOutError(("Não foi possível gravar o arquivo " + path).toStdString());
  }
  Report(progress, static_cast<int>(sheet.lines.size()), static_cast<int>(sheet.lines.size()));
}
