/*
 * Checks the session record and the date helpers without any window. ComposeCaption builds the
 * window caption from a TSessionState, the setters cut fields to fixed lengths, and
 * FormatShortDate, StrToDate and ShortDateMask turn dates into text and back in the default
 * locale's short-date form. Every test that formats or reads a date first pins a locale with
 * ScopedLocale, because the results follow QLocale's default.
 */
#include <gtest/gtest.h>

#include "QtPrint.h"
#include "ScopedLocale.h"

#include "app/DateText.h"
#include "app/SessionState.h"

#include <QLineEdit>

namespace {

// The text fields go through the setters, so their length limits apply, while the date is put
// straight into the public field.
TSessionState Session(QString cnpj, QString user, QString station, QDate date) {
  TSessionState s;
  s.SetStoreCnpj(cnpj);
  s.SetUserName(user);
  s.SetStationCode(station);
  s.CurrentInventoryDate = date;
  return s;
}

// One row of the caption table; name becomes the gtest case name through the instantiation lambda,
// so it must be a valid identifier.
struct CaptionCase {
  const char *name;
  TSessionState session;
  QString caption;
};

// The rows bracket the cut-off for showing a date: ZeroDate and 1 January 2001 both give "Nenhum
// inventário selecionado", and 2 January 2001 shows "02/01/01". Empty fields still produce their
// labels and quotes, and an empty station gives "()".
std::vector<CaptionCase> Cases() {
  return {
      {"NoInventory", Session("12345678000190", "MARIA", "01", ZeroDate()),
       QStringLiteral("  INVENTÁRIOS  CNPJ: 12345678000190  Usuário: \"MARIA\" (01)  Nenhum inventário selecionado")},
      {"FirstOfJanuary2001IsNoInventory", Session("1", "A", "02", QDate(2001, 1, 1)),
       QStringLiteral("  INVENTÁRIOS  CNPJ: 1  Usuário: \"A\" (02)  Nenhum inventário selecionado")},
      {"SecondOfJanuary2001HasTheDate", Session("1", "A", "02", QDate(2001, 1, 2)),
       QStringLiteral("  INVENTÁRIOS  CNPJ: 1  Usuário: \"A\" (02)  Invent. corrente: 02/01/01")},
      {"EmptyStationGivesEmptyParentheses", Session("", "", "", QDate(2024, 3, 10)),
       QStringLiteral("  INVENTÁRIOS  CNPJ:   Usuário: \"\" ()  Invent. corrente: 10/03/24")},
  };
}

class Caption : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(Caption, IsComposedFromTheSession) {
  // Pinned because the inventory date in the caption is written in the locale's short form.
  ScopedLocale pt("pt_BR");
  EXPECT_EQ(ComposeCaption(GetParam().session), GetParam().caption);
}

INSTANTIATE_TEST_SUITE_P(Table, Caption, ::testing::ValuesIn(Cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// With true as the second argument the date form is forced, so 30 December 1999 is shown even
// though it falls before the cut-off the table shows.
TEST(Caption, ForcedDateFormShowsEvenAnOldDate) {
  ScopedLocale pt("pt_BR");
  EXPECT_EQ(ComposeCaption(Session("9", "B", "03", QDate(1999, 12, 30)), true),
            QStringLiteral("  INVENTÁRIOS  CNPJ: 9  Usuário: \"B\" (03)  Invent. corrente: 30/12/99"));
}

// The limits are 60 characters for user and login names, 20 for the access string, 2 for the
// station code and 14 for the CNPJ. Longer input keeps its leading characters, so "ABC" becomes
// "AB".
TEST(SessionState, FieldsAreCutToTheirLimits) {
  TSessionState s;
  s.SetUserName(QString(70, 'u'));
  s.SetLoginName(QString(70, 'l'));
  s.SetAccessString(QString(100, 'a'));
  s.SetStationCode("ABC");
  s.SetStoreCnpj("123456789012345678");
  EXPECT_EQ(s.UserName.size(), 60);
  EXPECT_EQ(s.LoginName.size(), 60);
  EXPECT_EQ(s.AccessString.size(), 20);
  EXPECT_EQ(s.StationCode, "AB");
  EXPECT_EQ(s.StoreCnpj, "12345678901234");
  // A default record holds 30 December 1899, the same date ZeroDate gives (it formats as
  // "30/12/99" below).
  EXPECT_EQ(TSessionState().CurrentInventoryDate, QDate(1899, 12, 30));
}

struct DateCase {
  const char *text;
  // std::nullopt means the text must be rejected.
  std::optional<QDate> date;
};

class ReadDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(ReadDate, FollowsTheShortDateFormat) {
  ScopedLocale pt("pt_BR");
  // The reference date 12 December 2026 supplies the year when it is left out, so "10/03" reads as
  // 10 March 2026.
  EXPECT_EQ(StrToDate(QString::fromUtf8(GetParam().text), QDate(2026, 12, 12)), GetParam().date) << GetParam().text;
}

// Two-digit years split at 75/76: "76" is 1976 and "75" is 2075. Padding spaces inside a field are
// allowed, and so is a four-digit year. Impossible dates, a blank mask, the wrong separator and
// letters all give nullopt.
INSTANTIATE_TEST_SUITE_P(Table, ReadDate,
                         ::testing::Values(DateCase{"10/03/24", QDate(2024, 3, 10)},
                                           DateCase{"05/01/99", QDate(1999, 1, 5)},
                                           DateCase{"01/01/76", QDate(1976, 1, 1)},
                                           DateCase{"01/01/75", QDate(2075, 1, 1)},
                                           DateCase{"1 /3 /24", QDate(2024, 3, 1)},
                                           DateCase{"10/03/2024", QDate(2024, 3, 10)},
                                           DateCase{"10/03", QDate(2026, 3, 10)},
                                           DateCase{"29/02/24", QDate(2024, 2, 29)},
                                           DateCase{"31/02/24", std::nullopt},
                                           DateCase{"  /  /  ", std::nullopt}, DateCase{"", std::nullopt},
                                           DateCase{"10-03-24", std::nullopt}, DateCase{"a/b/c", std::nullopt},
                                           DateCase{"13/13/24", std::nullopt}));

TEST(DateText, ShortDateIsTwoDigitsEach) {
  ScopedLocale pt("pt_BR");
  // The day and month are padded to two digits and the year is cut to two, so 5 March 2024 gives
  // "05/03/24".
  EXPECT_EQ(FormatShortDate(QDate(2024, 3, 5)), "05/03/24");
  EXPECT_EQ(FormatShortDate(ZeroDate()), "30/12/99");
  EXPECT_EQ(DateSeparator(), QChar(u'/'));
}

// What is shown is what is read back, in every locale; a locale whose short date has a month name or
// a blank separator (C, POSIX) shows and reads Brazilian dates.
struct LocaleDateCase {
  const char *locale;
  const char *shown;  // 30 November 2026
};

class DateInLocale : public ::testing::TestWithParam<LocaleDateCase> {};

// The output follows each locale's order: en_US puts the month first ("11/30/26") and ja_JP puts
// the year first. Reading must use the same order.
TEST_P(DateInLocale, ShownIsReadBack) {
  ScopedLocale locale(GetParam().locale);
  const QDate date(2026, 11, 30);
  EXPECT_EQ(FormatShortDate(date), QString::fromUtf8(GetParam().shown));
  EXPECT_EQ(StrToDate(FormatShortDate(date), QDate(2026, 12, 12)), date);
  // Day 5 and month 3 could each be read as the other, so only a parser that keeps the locale's
  // order gets 5 March back instead of 3 May.
  EXPECT_EQ(StrToDate(FormatShortDate(QDate(2024, 3, 5)), QDate(2026, 12, 12)), QDate(2024, 3, 5));
  // Typed into the date box through its mask, the shown date comes out as it went in.
  QLineEdit box;
  // The mask comes from the same locale, so text set through it keeps the separators where
  // StrToDate expects them.
  box.setInputMask(ShortDateMask());
  box.setText(FormatShortDate(date));
  EXPECT_EQ(StrToDate(box.text(), QDate(2026, 12, 12)), date) << box.text().toStdString();
}

// fr_CA shows "26-11-30" and reads it back, while the pt_BR table rejects "10-03-24": which
// separator is accepted depends on the locale.
INSTANTIATE_TEST_SUITE_P(Table, DateInLocale,
                         ::testing::Values(LocaleDateCase{"C", "30/11/26"}, LocaleDateCase{"pt_BR", "30/11/26"},
                                           LocaleDateCase{"en_US", "11/30/26"}, LocaleDateCase{"de_DE", "30.11.26"},
                                           LocaleDateCase{"ja_JP", "26/11/30"}, LocaleDateCase{"fr_CA", "26-11-30"},
                                           LocaleDateCase{"en_GB", "30/11/26"}),
                         [](const auto &info) { return std::string(info.param.locale); });

}  // namespace
