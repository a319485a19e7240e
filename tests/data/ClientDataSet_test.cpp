#include "tests/data/DataSetFixture.h"

using namespace data;

// A posted row becomes the current row at its index place, also when the rows' storage had to grow
// for it (a fresh open fills its storage exactly).
TEST_F(DataModuleTest, PostedRowIsCurrentAtItsIndexPlace) {
  Connect();
  for (const char *code : {"B", "D", "F"})
    Exec(QStringLiteral("insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, UNID) values ('%1', 'X', 'MP', 'G')")
             .arg(QLatin1String(code)));
  struct Case {
    const char *code;
    int recNo;
  };
  for (const Case c : {Case{"A", 1}, Case{"C", 2}, Case{"E", 3}, Case{"G", 4}}) {
    TClientDataSet rows(QStringLiteral("Rows"), dm.sqlcon1(),
                        {{QStringLiteral("CODIGO"), FieldType::String, 20, 0, true},
                         {QStringLiteral("COMPONENTE"), FieldType::String, 60}},
                        QStringLiteral("CODIGO"));
    rows.SetCommandText(QStringLiteral("select CODIGO, COMPONENTE from COMPONEN order by CODIGO"));
    rows.Open();
    rows.Append();
    rows.SetFieldByName(QStringLiteral("CODIGO"), QString::fromLatin1(c.code));
    rows.Post();
    ASSERT_EQ(rows.RecNo(), c.recNo) << c.code;
    EXPECT_EQ(rows.FieldByName(QStringLiteral("CODIGO")), Value(QString::fromLatin1(c.code))) << c.code;
  }
}
