#pragma once
// The desktop's mail client: the message handed to `xdg-email` with its attachments, and as a fallback
// a "mailto:" address opened with `xdg-open`. The programs can be changed through ZERIRU_MAIL_CLIENT
// and ZERIRU_MAILTO_HANDLER.
#include <string>
#include <vector>

#include "crash/delivery/MailMessage.h"
#include "crash/delivery/SendWarnings.h"

// What the mail client is given; the user may still change or cancel the message there.
bool SendMailClient(const std::string &recipients, const std::string &subject, const std::string &body,
                    const std::vector<MailAttachment> &files, const SendWarningSink &warn);
// "mailto:" + recipients + "?Subject=" + subject + "&Body=" + body, encoded.
bool SendMailShell(const std::string &recipients, const std::string &subject, const std::string &body,
                   const SendWarningSink &warn);

// Keeps "-", digits, letters and bytes from 128 up; every other byte "%XX".
std::string MailtoEncode(const std::string &text);
std::string MailtoAddress(const std::string &recipients, const std::string &subject, const std::string &body);
