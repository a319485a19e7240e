#pragma once
// Dates as the user sees and types them, in the system's short date format.
#include <QChar>
#include <QDate>
#include <QString>

#include <optional>

// The day count zero: 30 December 1899, "no date".
QDate ZeroDate();
// A date stored as zero (or not stored) reads as ZeroDate().
inline QDate OrZeroDate(const QDate &d) { return d.isValid() ? d : ZeroDate(); }

// The system's date separator (the first non-letter of the locale's short date format).
QChar DateSeparator();
// dd/mm/yy with the system's separator.
QString FormatShortDate(const QDate &date);
// Reads a date typed in the order of the system's short date format (day, month, year for pt_BR):
// two or three numbers separated by the date separator, blanks allowed around them. A missing year
// is the current year; a year of one or two digits falls in the 100 years around today. Nothing for
// text that is not a valid date.
std::optional<QDate> StrToDate(const QString &text, const QDate &today = QDate::currentDate());
