#pragma once
// A warning of the reporter: its code and message (the last one is kept; see processing/Warnings.h).
#include <string>

enum TZeriruVuvErrorCode : int {
  eeNone,
  eeShowError,
  eeLogError,
  eeEmailMAPIError,
  eeEmailShellError,
  eeEmailSMTPError,
  eeWebHTTPError,
  eeWebHTTPSError,
  eeWebFTPError,
  eeWebTrakerError
};
struct TZeriruWarning {
  TZeriruVuvErrorCode Code = eeNone;
  std::string Message;
};
