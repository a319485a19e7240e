#pragma once
// How a channel tells its failures: the kind of warning (the reporter's warning code is chosen from it
// by the sender) and the message.
#include <functional>
#include <string>

enum class SendWarningKind { EmailMapi, EmailShell, EmailSmtp, WebHttp, WebHttps, WebFtp, WebTracker };

using SendWarningSink = std::function<void(SendWarningKind, const std::string &message)>;
