#pragma once
// The e-mail channel's own SMTP client at work: one conversation per recipient, to SmtpHost or to the
// MX host of each recipient's domain.
#include <cstdint>
#include <string>
#include <vector>

#include "crash/delivery/MailExchanger.h"
#include "crash/delivery/MailMessage.h"
#include "crash/delivery/SendProgress.h"
#include "crash/delivery/SendWarnings.h"

inline constexpr int kSmtpTimeoutMs = 30000;

struct SmtpJob {
  bool DirectToMx = false;
  std::string From;  // SmtpFrom
  std::string Host;  // SmtpHost
  std::vector<MailAttachment> Files;
  std::string Body, Subject;
  std::string Recipients;  // separated by "," or ";"
  std::string Password, User;
  std::uint16_t Port = 25;
  std::string OwnerName;  // the display name of the From header
  std::string HeloName;   // the local host name
  std::string Date;       // the Date header
  MailExchangerSettings Exchangers;
  int TimeoutMs = kSmtpTimeoutMs;
};

// Recipients split at "," and ";", each trimmed, blanks dropped.
std::vector<std::string> SplitRecipients(const std::string &recipients);

// True when any recipient's conversation succeeded; an MX that cannot be found fails the whole channel.
bool SendMailSmtp(const SmtpJob &job, SendProgress &progress, const SendWarningSink &warn);

// One conversation (the exceptions of the socket leave it).
void SmtpConversation(const SmtpJob &job, const std::string &host, const std::string &recipient, bool authenticate,
                      SendProgress &progress);
