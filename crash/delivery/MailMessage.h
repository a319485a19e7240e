#pragma once
// The e-mail the SMTP channel sends: headers, the MIME multipart body with Base64 attachments, and the
// transparency of lines starting with ".".
#include <string>
#include <vector>

inline constexpr const char *kMailBoundary = "=_xcjvnxkbhvfkxzhfdbvzldjhfv";
inline constexpr const char *kMessageIdDomain = "zeriruvuv.invalid";

// A file that travels with the mail, and the name it travels under.
struct MailAttachment {
  std::string Path;
  std::string Name;
};

struct MailMessageParts {
  std::string Date;     // the report's date form: "Sun, 13 Dec 2026 05:00:00 +0100"
  std::string From;     // the From header (FromHeader)
  std::string Subject;
  std::string Recipient;
  std::string MessageId;  // without the angle brackets
  std::string Body;
  std::vector<MailAttachment> Attachments;  // missing or blank entries add nothing
};

// Control characters of a header value replaced, a run of them by one blank.
std::string HeaderValue(const std::string &text);
// Text with bytes from 128 up as one RFC 2047 word ("=?UTF-8?B?...?="), else unchanged.
std::string EncodedHeaderText(const std::string &text);
// `from` unchanged when it holds a double quote or "<", else "\"owner\" <from>".
std::string FromHeader(const std::string &from, const std::string &ownerName);
// The address of the envelope: what follows "\" <" without the last character, else the whole header.
std::string EnvelopeSender(const std::string &fromHeader);
// Milliseconds since the system started, "@" and the reporter's domain.
std::string NewMessageId();
// Line ends made CR LF (a lone LF or CR would let a "." line end the data early).
std::string WithCrLf(const std::string &text);
// The whole message as sent after DATA, ending with the line "." (lines starting with "." doubled).
std::string BuildMailMessage(const MailMessageParts &parts);
