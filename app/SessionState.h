#pragma once
// Who is logged in, at which store and station, and which inventory is current: filled by the login,
// changed by the inventory workflows, read by every store-scoped statement and by the caption.
#include <QDate>
#include <QString>

struct TSessionState {
  QString UserName;      // at most 60
  QString LoginName;     // at most 60
  QString AccessString;  // at most 20
  QString StationCode;   // at most 2
  QString StoreCnpj;     // at most 14
  QDate CurrentInventoryDate;  // ZeroDate() when none
  QDate RequestedDate;

  TSessionState();

  // Setters keep each field within its limit (first characters kept).
  void SetUserName(const QString &v) { UserName = v.left(60); }
  void SetLoginName(const QString &v) { LoginName = v.left(60); }
  void SetAccessString(const QString &v) { AccessString = v.left(20); }
  void SetStationCode(const QString &v) { StationCode = v.left(2); }
  void SetStoreCnpj(const QString &v) { StoreCnpj = v.left(14); }
};

// The one record of the process.
TSessionState &SessionState();

// The window caption for a session: store, user, station, and the current inventory when its date is
// after 1 January 2001 (withDate forces the form with the date).
QString ComposeCaption(const TSessionState &session, bool withDate = false);
