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

// Short dates follow the system's locale where its short format is numbers with a visible separator
// (dd.MM.yy, M/d/yy, yyyy-MM-dd); otherwise (C, POSIX, names of months) Brazilian Portuguese, dd/mm/yy.
// What FormatShortDate shows, StrToDate reads back.
QChar DateSeparator();
// Two digits for each of day, month and year, in the short date's order and with its separator.
QString FormatShortDate(const QDate &date);
// Input mask of a box where a short date is typed (blanks shown as underscores).
QString ShortDateMask();
// Reads a date typed in the order of the short date format (day, month, year for pt_BR):
// two or three numbers separated by the date separator, blanks allowed around them. A missing year
// is the current year; a year of one or two digits falls in the 100 years around today. Nothing for
// text that is not a valid date.
std::optional<QDate> StrToDate(const QString &text, const QDate &today = QDate::currentDate());
