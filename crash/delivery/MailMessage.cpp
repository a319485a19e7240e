/*
 * Builds the complete SMTP DATA payload for a report: headers, then a multipart/mixed body with a
 * plain-text part and one Base64 part per readable attachment, then dot-stuffing and the closing
 * "." line. BuildMailMessage flattens header values through HeaderValue and makes the body's line
 * ends CR LF with WithCrLf. Only after that does DotStuffed run over the whole message, finding
 * line starts by LF alone. EnvelopeSender takes back the address from the "\"name\" <address>"
 * form that FromHeader builds.
 */
#include "crash/delivery/MailMessage.h"

#include <chrono>
#include <fstream>
#include <iterator>

#include "crash/codecs/EBase64.h"

namespace {

// Encoded attachment data is cut into lines of 80 characters, each followed by CR LF.
constexpr std::size_t kBase64LineLength = 80;

// Binary mode keeps CR and LF bytes of the file unchanged; false when the file cannot be opened.
bool ReadWholeFile(const std::string &path, std::string &bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Example: "/tmp/shot.png" gives ".PNG", while "/tmp/a.d/file" gives an empty string, because its
// last dot lies before the last slash. Only ASCII letters are upper-cased.
std::string Extension(const std::string &name) {
  const auto slash = name.rfind('/');
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = name.substr(dot);
  for (char &c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext;
}

std::string AttachmentPart(const MailAttachment &file) {
  // A path that is empty or holds only blanks and tabs, or a file that cannot be read, yields an
  // empty part, so that attachment is left out of the message.
  if (file.Path.find_first_not_of(" \t") == std::string::npos) return {};
  std::string bytes;
  if (!ReadWholeFile(file.Path, bytes)) return {};
  const std::string name = HeaderValue(file.Name);
  // The leading CR LF belongs to the boundary delimiter line that opens this part.
  std::string part = "\r\n--" + std::string(kMailBoundary) + "\r\n";
  // Only a .png extension, in any letter case, is sent as image/png; every other file goes as
  // application/octet-stream.
  part += "Content-Type: " + std::string(Extension(file.Path) == ".PNG" ? "image/png" : "application/octet-stream") +
          ";\r\n";
  part += "        name=\"" + name + "\"\r\n";
  part += "Content-Transfer-Encoding: base64\r\n";
  part += "Content-Disposition: attachment;\r\n";
  part += "        filename=\"" + name + "\"\r\n\r\n";
  const std::string encoded = EncodeBase64(bytes);
  // Reserves room for the encoded text, a CR LF per full line, and a few bytes more.
  part.reserve(part.size() + encoded.size() + encoded.size() / kBase64LineLength * 2 + 4);
  std::size_t position = 0;
  // Example: 200 encoded characters give full lines at positions 0 and 80. The loop stops at 160,
  // because 240 exceeds 200, and the remaining 40 characters are appended after it, followed by
  // their CR LF.
  for (; position + kBase64LineLength <= encoded.size(); position += kBase64LineLength)
    part.append(encoded, position, kBase64LineLength).append("\r\n");
  part.append(encoded, position, std::string::npos);
  part += "\r\n";
  return part;
}

// SMTP transparency: every line that starts with "." gets one more in front.
std::string DotStuffed(const std::string &text) {
  std::string out;
  out.reserve(text.size() + 64);
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = c == '\n';
  }
  return out;
}

bool HasEightBitBytes(const std::string &text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 128) return true;
  return false;
}

}  // namespace

// Example: a subject holding any byte from 128 up is sent as "=?UTF-8?B?", its whole Base64, then
// "?=", as a single word that is never split. A pure ASCII subject is returned as is.
std::string EncodedHeaderText(const std::string &text) {
  if (!HasEightBitBytes(text)) return text;
  return "=?UTF-8?B?" + EncodeBase64(text) + "?=";
}

// Example: "a\r\n\tb" becomes "a b", with the three control bytes in a row giving one blank. DEL
// (127) and bytes from 128 up are kept.
std::string HeaderValue(const std::string &text) {
  std::string out;
  bool inRun = false;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32) {
      if (!inRun) out += ' ';
      inRun = true;
    } else {
      out += c;
      inRun = false;
    }
  }
  return out;
}

std::string FromHeader(const std::string &from, const std::string &ownerName) {
  // A value that already holds a quote or "<" is taken as a complete header and only flattened.
  if (from.find('"') != std::string::npos || from.find('<') != std::string::npos) return HeaderValue(from);
  return HeaderValue("\"" + ownerName + "\" <" + from + ">");
}

std::string EnvelopeSender(const std::string &fromHeader) {
  const auto start = fromHeader.find("\" <");
  if (start == std::string::npos) return fromHeader;
  std::string address = fromHeader.substr(start + 3);
  if (!address.empty()) address.pop_back();
  return address;
}

std::string NewMessageId() {
  // The monotonic clock counts from the system's start on this platform.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return std::to_string(ms) + "@" + kMessageIdDomain;
}

// Example: "a\rb\nc\r\nd" becomes "a\r\nb\r\nc\r\nd". A lone CR, a lone LF and a CR LF pair each
// give exactly one CR LF; the pair counts as one because its LF is skipped.
std::string WithCrLf(const std::string &text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string BuildMailMessage(const MailMessageParts &parts) {
  // The boundary is declared in Content-Type, then opens the text part and each attachment part,
  // and with "--" after it closes the message.
  const std::string boundary = kMailBoundary;
  std::string message;
  // Date and MessageId go in as given. From, Subject and Recipient are flattened through
  // HeaderValue, and only Subject is RFC 2047 encoded.
  message += "Date: " + parts.Date + "\r\n";
  message += "From: " + HeaderValue(parts.From) + "\r\n";
  message += "Subject: " + EncodedHeaderText(HeaderValue(parts.Subject)) + "\r\n";
  message += "To: <" + HeaderValue(parts.Recipient) + ">\r\n";
  message += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\";\r\n";
  message += "MIME-Version: 1.0\r\n";
  message += "Message-ID: <" + parts.MessageId + ">\r\n";
  message += "\r\n";
  message += "This is a multi-part message in MIME format\r\n\r\n";
  // A body of plain ASCII is 7-bit text; one with other bytes (a report of a program that speaks
  // Portuguese) says that it is UTF-8, or the recipient's client would show it garbled.
  message += "--" + boundary +
             (HasEightBitBytes(parts.Body) ? "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                                           : "\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\n");
  // The trailing CR LF ends the body's last line before the next part's delimiter begins.
  message += WithCrLf(parts.Body) + "\r\n";
  for (const MailAttachment &file : parts.Attachments) message += AttachmentPart(file);
  message += "--" + boundary + "--\r\n";
  // Dot-stuffing runs over the assembled message before the terminator is added, so the final "."
  // line stays single.
  return DotStuffed(message) + ".\r\n";
}
