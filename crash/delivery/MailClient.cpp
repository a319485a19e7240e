/*
 * Hands a report to the desktop's mail program in one of two ways. It either runs a compose
 * command with subject, body, attachments and recipients as arguments, or gives one mailto:
 * address to a URL opener. Both start a child through platform::PipedProcess and wait up to two
 * minutes for it to end. A start failure or a nonzero exit status becomes a warning of the
 * matching kind, and the function returns false.
 */
#include "crash/delivery/MailClient.h"

#include <cstdlib>
#include <sys/stat.h>

#include "crash/delivery/SmtpDelivery.h"
#include "platform/PipedProcess.h"

namespace {

// The mail client is the user's: its compose window may stay open a long while, but not for ever.
constexpr int kMailClientWaitMs = 120000;

// An unset variable and one set to the empty string both fall back to the default program.
std::string Program(const char *variable, const char *fallback) {
  const char *value = std::getenv(variable);
  return value && *value ? value : fallback;
}

bool FileExists(const std::string &path) {
  struct stat st{};
  // Only an existing regular file counts: an empty path, a directory or a missing file gives
  // false.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Example: "a b.c" becomes "a%20b%2Ec", because the byte 0x20 splits into the nibbles 2 and 0, and
// '.' is 0x2E. Bytes from 128 up pass unchanged, so UTF-8 sequences stay raw.
std::string MailtoEncode(const std::string &text) {
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 128) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string MailtoAddress(const std::string &recipients, const std::string &subject, const std::string &body) {
  // Only the subject and body are percent-encoded; the recipients go in as given. The subject
  // first loses its control characters through HeaderValue.
  return "mailto:" + recipients + "?Subject=" + MailtoEncode(HeaderValue(subject)) + "&Body=" + MailtoEncode(body);
}

bool SendMailClient(const std::string &recipients, const std::string &subject, const std::string &body,
                    const std::vector<MailAttachment> &files, const SendWarningSink &warn) {
  auto fail = [&](const std::string &message) {
    if (warn) warn(SendWarningKind::EmailMapi, message);
    return false;
  };
  // The subject is flattened to one line by HeaderValue, while the body keeps its line breaks.
  std::vector<std::string> argv = {Program("ZERIRU_MAIL_CLIENT", "xdg-email"), "--utf8", "--subject",
                                   HeaderValue(subject), "--body", body};
  for (const MailAttachment &file : files)
    if (FileExists(file.Path)) argv.insert(argv.end(), {"--attach", file.Path});
  // Recipients come last, one argument each, after every option.
  for (const std::string &recipient : SplitRecipients(recipients)) argv.push_back(recipient);
  platform::PipedProcess client;
  std::string error;
  if (!client.Start(argv, false, error)) return fail("Cannot open the MAPI dll.");
  // Apart from 0, 3 and 127, any status, including a Wait that ran out of time, is reported as a
  // send that failed.
  const int status = client.Wait(kMailClientWaitMs);
  // 3: no mail client is known to the desktop.
  if (status == 3 || status == 127) return fail("Cannot open the MAPI dll.");
  // The user closing the compose window without sending is no failure: the client ends well.
  if (status != 0) return fail("Cannot send the MAPI message.");
  return true;
}

bool SendMailShell(const std::string &recipients, const std::string &subject, const std::string &body,
                   const SendWarningSink &warn) {
  platform::PipedProcess handler;
  std::string error;
  const std::vector<std::string> argv = {Program("ZERIRU_MAILTO_HANDLER", "xdg-open"),
                                         MailtoAddress(recipients, subject, body)};
  // Unlike SendMailClient, which reports a fixed text, the warning here carries the error text
  // that Start returned.
  if (!handler.Start(argv, false, error)) {
    if (warn) warn(SendWarningKind::EmailShell, error);
    return false;
  }
  const int status = handler.Wait(kMailClientWaitMs);
  if (status != 0) {
    // A handler that could not open the address did not send anything.
    if (warn)
      warn(SendWarningKind::EmailShell,
           status < 0 ? "The mail handler did not end in time." : "The mail handler ended with code " + std::to_string(status) + ".");
    return false;
  }
  return true;
}
