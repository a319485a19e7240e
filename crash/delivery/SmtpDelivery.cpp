/*
 * Sends a mail over SMTP, one conversation per recipient. SendMailSmtp splits the recipient list,
 * sets the progress counter, and picks either the configured host or each recipient's MX host.
 * SmtpConversation then connects, greets, logs in if needed and transfers the message built from
 * the job while reporting progress. A failed conversation is warned and the next recipient is
 * tried.
 */
#include "crash/delivery/SmtpDelivery.h"

#include <cmath>

#include "crash/codecs/EBase64.h"
#include "crash/delivery/ESockets.h"

namespace {

std::string Trim(const std::string &text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // Strips spaces, tabs and line ends at both ends, so "  a@b \r" gives "a@b"; all-blank text
  // gives an empty string.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void Warn(const SendWarningSink &warn, const std::string &message) {
  if (warn) warn(SendWarningKind::EmailSmtp, "[SMTP] " + message);
}

}  // namespace

std::vector<std::string> SplitRecipients(const std::string &recipients) {
  std::vector<std::string> list;
  std::size_t start = 0;
  // The <= lets the entry after the last separator be read. "a, b;;c" gives a, b and c; an empty
  // string gives an empty list, because its only entry is blank.
  while (start <= recipients.size()) {
    std::size_t end = recipients.find_first_of(",;", start);
    if (end == std::string::npos) end = recipients.size();
    const std::string entry = Trim(recipients.substr(start, end - start));
    if (!entry.empty()) list.push_back(entry);
    start = end + 1;
  }
  return list;
}

void SmtpConversation(const SmtpJob &job, const std::string &host, const std::string &recipient, bool authenticate,
                      SendProgress &progress) {
  const SendProgressTexts &texts = progress.Texts();
  progress.SetStatusWithCounter(texts.Connecting);
  TZeriruClientSMTP smtp(host, job.TimeoutMs, true, job.Port);
  smtp.Connect();
  const std::string from = FromHeader(job.From, job.OwnerName);
  const std::string envelope = EnvelopeSender(from);
  progress.SetStatusWithCounter(texts.Connected);
  if (authenticate) {
    // With credentials the greeting is EHLO and the login is AUTH LOGIN, with user and password
    // sent base64 encoded; the numbers are the reply codes each command accepts.
    smtp.Command("EHLO " + job.HeloName, {250});
    smtp.Command("RSET", {250});
    smtp.Command("AUTH LOGIN", {334});
    smtp.Command(EncodeBase64(job.User), {334});
    smtp.Command(EncodeBase64(job.Password), {235});
  } else {
    smtp.Command("HELO " + job.HeloName, {250});
    smtp.Command("RSET", {250});
  }
  smtp.Command("MAIL FROM:<" + envelope + ">", {250});
  progress.SetStatusWithCounter(texts.Sending);
  MailMessageParts parts;
  parts.Date = job.Date;
  parts.From = from;
  parts.Subject = job.Subject;
  parts.Recipient = recipient;
  parts.MessageId = NewMessageId();
  parts.Body = job.Body;
  parts.Attachments = job.Files;
  const std::string message = BuildMailMessage(parts);
  smtp.Command("RCPT TO:<" + recipient + ">", {250, 251});
  smtp.Command("DATA", {354});
  // Progress follows the message bytes: 512 of 2048 sent gives 25. SetProgress is called only when
  // the percentage changes, and a zero total is divided as 1.
  int lastPosition = -1;
  smtp.OnSent = [&](TZeriruClientSocket &, std::size_t sent, std::size_t total) {
    const int position = static_cast<int>(sent * 100 / (total ? total : 1));
    if (position != lastPosition) progress.SetProgress(position);
    lastPosition = position;
  };
  smtp.Command(message, {250});
  // The callback holds lastPosition and progress by reference, so it is cleared before they go out
  // of scope.
  smtp.OnSent = nullptr;
  progress.SetStatusWithCounter(texts.Sent);
  // No QUIT: the connection closes with the client.
}

bool SendMailSmtp(const SmtpJob &job, SendProgress &progress, const SendWarningSink &warn) {
  const std::vector<std::string> recipients = SplitRecipients(job.Recipients);
  bool sent = false;
  const int count = static_cast<int>(recipients.size());
  for (int i = 0; i < count; ++i) {
    progress.SetCounter(i + 1, count);
    progress.SetProgress(0);
    std::string host = job.Host;
    // Login is attempted when either a user or a password is set.
    bool authenticate = !job.User.empty() || !job.Password.empty();
    if (job.DirectToMx) {
      progress.SetStatusWithCounter(progress.Texts().ResolvingDns);
      try {
        host = FindMailExchanger(recipients[i], job.TimeoutMs, job.Exchangers);
      } catch (const std::exception &e) {
        // Outside the conversations: the whole channel fails, whatever came before.
        Warn(warn, e.what());
        return false;
      }
      authenticate = false;  // MX hosts take mail without credentials
    }
    try {
      SmtpConversation(job, host, recipients[i], authenticate, progress);
      sent = true;
    } catch (const std::exception &e) {
      Warn(warn, e.what());
    } catch (...) {
      // Exceptions not derived from std::exception also count as a failed conversation; they get a
      // fixed text and the loop goes on.
      if (warn) warn(SendWarningKind::EmailSmtp, "General 'SMTP' error.");
    }
  }
  // With no recipients the loop never runs and the result is false.
  return sent;
}
