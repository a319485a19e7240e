// The count sheet written from a real inventory: the PDF read back with pdftotext, the CSV with
// Python's csv module, both against a query of the inventory.
#include "WorkflowFixture.h"
#include "app/CountSheet.h"
#include "app/CountingAids.h"
#include "tests/support/Command.h"

#include <QDir>
#include <QRegularExpression>

namespace {

const QString kStore = "11222333000144";
// The same day appears as 05/03/2024 in the PDF heading.
const QString kDay = "03/05/24";
constexpr int kItems = 130;  // three pages

QString Name(int i) {
  // Accents, and a name with the CSV's separator and quote in it.
  if (i == 7) return "EXTRATO \"SECO\"; PÓ";
  return QString("COMPONENTE %1 ÁCIDO AÇÚCAR").arg(i, 3, 10, QChar('0'));
}

class CountSheetTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    AddUser("MARIA", "SEGRED");
    AddStation("01", "MARIA", kStore, kDay);
    QStringList codes;
    for (int i = 0; i < kItems; ++i) {
      codes << QString("K%1").arg(i, 4, 10, QChar('0'));
      // Quotes are doubled for the SQL literal. Every third item, starting at 0, is in ML, the
      // rest in G.
      AddComponent(codes.last(), QString(Name(i)).replace("'", "''"), "MP", "N", i % 3 ? "G" : "ML");
      // Book stock is i times 1.25, for example 10 gives 12.5.
      Exec(QString("update COMPONEN set QDEESTOQUE = %1 where CODIGO = '%2'").arg(i * 1.25).arg(codes.last()));
    }
    AddInventory(kDay, kStore, codes);
    // Items 0, 3, … 129 are counted, 44 in all, which leaves 86 uncounted. Odd i gets i*1.25 and
    // even i gets i+0.5.
    for (int i = 0; i < kItems; i += 3)
      Exec(QString("update BALANCOS set QDE = %1 where CODIGO = '%2'").arg(i % 2 ? i * 1.25 : i + 0.5).arg(codes[i]));
    Login("maria", "segred");
    ASSERT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
    ASSERT_EQ(GridRows(), kItems);
  }

  // The inventory as a query gives it, one line per item in the grid's order, fields as the sheet writes them.
  QStringList InventoryLines() {
    const auto r = Query("select B.CODIGO, C.COMPONENTE, C.UNID, B.QDE, C.QDEESTOQUE from BALANCOS B join COMPONEN C "
                         "on C.CODIGO = B.CODIGO where B.LOJA = '" + kStore + "' and B.DATABALANCO = '" + kDay +
                         "' order by C.COMPONENTE");
    QStringList lines;
    for (const auto &row : r.rows) {
      const double stock = std::get<double>(row[4]);
      QString count, difference;
      if (!data::IsNull(row[3])) {
        const double q = std::get<data::Decimal>(row[3]).ToDouble();
        count = DecimalComma(q);
        // The difference is the count minus the book stock. Uncounted items leave both the count
        // and the difference empty.
        difference = DecimalComma(q - stock);
      }
      lines << QStringList({data::ValueToText(row[0]), data::ValueToText(row[1]), data::ValueToText(row[2]), count,
                            DecimalComma(stock), difference})
                   .join('\t');
    }
    return lines;
  }

  std::string Run(const QString &command) {
    const auto r = testsupport::RunCommand(command.toStdString());
    EXPECT_EQ(r.exitCode, 0) << command.toStdString();
    return r.output;
  }
};

TEST_F(CountSheetTest, CsvReadsBackAsTheInventoryQuery) {
  const QString path = folder.filePath("sheet.csv");
  form->CountingAids()->ExportTo(path);
  // utf-8-sig drops a leading byte-order mark if there is one. Rows are printed tab-joined so they
  // compare with InventoryLines.
  const QString script =
      "import csv,sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
      "  rows = list(csv.reader(f, delimiter=';'))\n"
      "for r in rows: print('\\t'.join(r))\n";
  const QStringList out = QString::fromStdString(Run("python3 -c " + QString::fromStdString(testsupport::Quote(script.toStdString())) +
                                                     " " + QString::fromStdString(testsupport::Quote(path.toStdString()))))
                              .split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(out.isEmpty());
  EXPECT_EQ(out[0], "Código\tComponente / Produto\tUnid.\tQuantidade\tEstoque\tDiferença");
  EXPECT_EQ(out.mid(1), InventoryLines());
  EXPECT_TRUE(out.join('\n').contains("EXTRATO \"SECO\"; PÓ"));
}

TEST_F(CountSheetTest, PdfHoldsEveryItemWithItsFiguresHeadingTotalsAndPages) {
  const QString path = folder.filePath("sheet.pdf");
  form->CountingAids()->ExportTo(path);
  // If COUNT_SHEET_KEEP is set, a copy of the PDF is kept at that path.
  if (qEnvironmentVariableIsSet("COUNT_SHEET_KEEP")) QFile::copy(path, qEnvironmentVariable("COUNT_SHEET_KEEP"));
  const std::string info = Run("pdfinfo " + QString::fromStdString(testsupport::Quote(path.toStdString())));
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  const QString text = QString::fromStdString(Run("pdftotext -layout " + QString::fromStdString(testsupport::Quote(path.toStdString())) + " -"));
  for (const QString &expected : {QString("Folha de contagem do inventário de 05/03/2024"), "Loja (CNPJ): " + kStore,
                                  QString("Estação: 01"), QString("Usuário: MARIA"), QString("Página 1 de 3"),
                                  QString("Página 3 de 3"), QString("Totais"), QString("Conferido por:"),
                                  QString("Itens: 130"), QString("Contados: 44"), QString("Não contados: 86")})
    EXPECT_TRUE(text.contains(expected)) << expected.toStdString();
  // Every line: code, name, unit, count, book stock, difference in that order, on one line of text.
  for (const QString &line : InventoryLines()) {
    const QStringList f = line.split('\t');
    // The fields are escaped and joined with \s+, so the spacing from -layout does not matter.
    // Empty count and difference fields are skipped.
    QString pattern = QRegularExpression::escape(f[0]) + "\\s+" + QRegularExpression::escape(f[1]) + "\\s+" +
                      QRegularExpression::escape(f[2]);
    for (int i = 3; i < 6; ++i)
      if (!f[i].isEmpty()) pattern += "\\s+" + QRegularExpression::escape(f[i]);
    EXPECT_TRUE(text.contains(QRegularExpression(pattern))) << line.toStdString();
  }
}

TEST(CountSheetFiles, StoppingOrAFolderThatCannotBeWrittenLeavesNoFile) {
  CountSheet sheet;
  for (int i = 0; i < 1000; ++i) sheet.lines.push_back({QString("K%1").arg(i), "NOME", "G", 1.0, 2.0});
  QTemporaryDir dir;
  using Writer = void (*)(const CountSheet &, const QString &, const ExportProgress &);
  for (Writer write : {&WriteCountSheetPdf, &WriteCountSheetCsv}) {
    const QString path = dir.filePath("stopped");
    int calls = 0;
    // The progress callback returns false on its first call, with done below total. The writer
    // then throws EAbort and leaves no file behind.
    EXPECT_THROW(write(sheet, path, [&](int done, int total) {
      ++calls;
      EXPECT_LT(done, total);
      return false;
    }), EAbort);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
    // A missing folder gives EInOutError even with no progress callback.
    EXPECT_THROW(write(sheet, "/nonexistent-folder/sheet", {}), EInOutError);
  }
}

TEST(CountSheetNumbers, DecimalCommaWithoutGroupingOrTrailingZeros) {
  const struct {
    double value;
    const char *text;
  } cases[] = {{0, "0"}, {12.5, "12,5"}, {-50, "-50"}, {1234567.125, "1234567,125"}, {0.000001, "0,000001"},
               {-0.0000001, "0"}, {2.0 / 3, "0,666667"}};
  for (const auto &c : cases) EXPECT_EQ(DecimalComma(c.value), c.text) << c.value;
}

TEST(CountSheetTotals, CountedItemsAloneMakeTheCountAndDifferenceSums) {
  CountSheet sheet;
  // Only counted items add to the count sum, 5+2=7, and to the difference sum, (5-3)+(2-2)=2. The
  // book stock sum covers all items, 3+4+2=9. Only A differs.
  sheet.lines = {{"A", "A", "G", 5.0, 3.0}, {"B", "B", "G", std::nullopt, 4.0}, {"C", "C", "G", 2.0, 2.0}};
  const CountSheetTotals t = sheet.Totals();
  EXPECT_EQ(t.items, 3);
  EXPECT_EQ(t.counted, 2);
  EXPECT_EQ(t.differing, 1);
  EXPECT_DOUBLE_EQ(t.countSum, 7);
  EXPECT_DOUBLE_EQ(t.bookStockSum, 9);
  EXPECT_DOUBLE_EQ(t.differenceSum, 2);
}

}  // namespace
