/*
 * Wraps a platform client socket with errors that throw and a running conversation log, then adds
 * SMTP reply checking. Connect starts the log, ReadAvailable appends what arrives and SMTP Command
 * appends what it sends, so Fail can attach the exchange to every error. A reply is awaited up to
 * the timeout for its first bytes, then read until ReplyComplete accepts it, the peer closes, or a
 * quiet second passes.
 */
#include "crash/delivery/ESockets.h"

#include <chrono>
#include <cstdio>

namespace {

// How long a reply may pause before it counts as complete, when its end cannot be told from its text.
constexpr int kQuietMs = 1000;

// The last line of a reply, without its line end.
std::string LastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Trailing CR and LF are stripped first, so "250-A\r\n250 OK\r\n" yields "250 OK".
  const std::size_t eol = text.rfind('\n');
  return eol == std::string::npos ? text : text.substr(eol + 1);
}

// At most nine digits are read so the value fits an int; "250 OK" gives 250, and text not starting
// with a digit gives -1.
int LeadingCode(const std::string &reply) {
  int code = 0;
  std::size_t i = 0;
  while (i < reply.size() && reply[i] >= '0' && reply[i] <= '9' && i < 9) code = code * 10 + (reply[i++] - '0');
  return i ? code : -1;
}

}  // namespace

TZeriruClientSocket::TZeriruClientSocket(std::string host, int timeoutMs, bool stream, std::uint16_t port)
    : host_(std::move(host)), port_(port), timeoutMs_(timeoutMs), stream_(stream) {}

TZeriruClientSocket::~TZeriruClientSocket() {
  std::string ignored;
  socket_.Close(ignored);
}

void TZeriruClientSocket::Connect() {
  if (connected_) return;
  std::string error;
  if (!socket_.Open(stream_ ? platform::ClientSocket::Kind::Stream : platform::ClientSocket::Kind::Datagram, error))
    Fail("Invalid socket: \"" + error + "\".");
  // A host that does not resolve is tried as address 0.
  address_ = platform::ClientSocket::Resolve(host_).value_or(0);
  if (!socket_.Connect(address_, port_, timeoutMs_, error)) Fail("Connection error: \"" + error + "\"");
  connected_ = true;
  char line[80];
  // The log restarts with the address written high byte first: 0x7F000001 prints as 127.0.0.1.
  std::snprintf(line, sizeof line, "Connected to %u.%u.%u.%u port %u\r\n", address_ >> 24, (address_ >> 16) & 255,
                (address_ >> 8) & 255, address_ & 255, port_);
  log_ = line;
}

void TZeriruClientSocket::Disconnect() {
  std::string error;
  const bool closed = socket_.Close(error);
  address_ = 0;
  connected_ = false;
  log_.clear();
  if (!closed) Fail("Cannot close the socket: \"" + error + "\"");
}

long TZeriruClientSocket::Send(const void *bytes, std::size_t length) {
  std::string error;
  const long sent = socket_.Send(bytes, length, error);
  if (sent < 0) {
    // Disconnect clears the log, so it is saved and restored to keep the exchange in the error
    // Fail raises.
    const std::string keep = log_;
    Disconnect();
    log_ = keep;
    Fail("Error into \"send\": \"" + error + "\"");
  }
  return sent;
}

std::size_t TZeriruClientSocket::SendText(const std::string &text) {
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t piece = std::min<std::size_t>(1024, text.size() - position);
    const long sent = Send(text.data() + position, piece);
    // Send throws on error, so this stops only on a zero-byte send; the shortfall shows in the
    // returned count.
    if (sent <= 0) break;
    position += static_cast<std::size_t>(sent);
    // position is cumulative: when each piece goes whole, a 2500-byte text reports 1024, 2048,
    // then 2500.
    if (OnSent) OnSent(*this, position, text.size());
  }
  return position;
}

long TZeriruClientSocket::Receive(void *buffer, long size) {
  if (size < 0) return socket_.Available();
  std::string error;
  const long got = socket_.Receive(buffer, static_cast<std::size_t>(size), error);
  if (got < 0) {
    const std::string keep = log_;
    Disconnect();
    log_ = keep;
    Fail("Error into \"recv\": \"" + error + "\"");
  }
  return got;
}

void TZeriruClientSocket::ReadAvailable(std::string &text) {
  for (;;) {
    const long waiting = Receive(nullptr, -1);
    if (waiting > 0) {
      std::string piece(static_cast<std::size_t>(waiting), '\0');
      const long got = Receive(piece.data(), waiting);
      piece.resize(static_cast<std::size_t>(std::max(got, 0L)));
      text += piece;
      log_ += piece;
    }
    // For a stream the base ReplyComplete is always false, so a plain stream reply ends only on a
    // quiet second or a close.
    if (ReplyComplete(text)) return;
    // No data within kQuietMs is taken as the end of the reply.
    if (!socket_.WaitReadable(kQuietMs)) return;
    // Readable with nothing waiting: the peer closed the connection.
    if (Receive(nullptr, -1) == 0) return;
  }
}

bool TZeriruClientSocket::ReadReply(std::string &text) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // The whole wait is bounded by timeoutMs_; anything read before it runs out still counts as a
    // reply.
    if (left.count() <= 0) return !text.empty();
    if (!socket_.WaitReadable(static_cast<int>(left.count()))) return !text.empty();
    if (Receive(nullptr, -1) == 0) return !text.empty();  // closed by the peer
    ReadAvailable(text);
    if (!text.empty()) return true;
  }
}

void TZeriruClientSocket::ReadReplyOrFail(std::string &text) {
  if (!ReadReply(text)) Fail("Socket timeout.");
}

void TZeriruClientSocket::Fail(const std::string &message) {
  std::string full = message;
  // The log is left off when the message already contains it, as when SMTP passes ConversationLog
  // itself.
  if (!log_.empty() && full.find(log_) == std::string::npos) full += "\r\nSocket log:\r\n" + log_;
  if (OnError) OnError(*this, -1, full);
  throw RIdevovIzodidErevo(full);
}

// ---- SMTP ----

void TZeriruClientSMTP::Connect() {
  TZeriruClientSocket::Connect();
  if (!ExpectReply({220})) Fail(ConversationLog());
}

bool TZeriruClientSMTP::ExpectReply(const std::vector<int> &codes) {
  std::string reply;
  ReadReplyOrFail(reply);
  // The code of a multi-line reply is that of its lines; the last one is the one that counts.
  const int code = LeadingCode(LastLine(reply));
  for (int wanted : codes)
    if (code == wanted) return true;
  return false;
}

void TZeriruClientSMTP::Command(const std::string &text, const std::vector<int> &codes) {
  std::string line = text;
  if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) line += "\r\n";
  const std::size_t sent = SendText(line);
  if (sent != line.size()) Fail(ConversationLog());
  // Outgoing lines are logged here because ReadAvailable logs only received bytes.
  AppendLog(line);
  if (!ExpectReply(codes)) Fail(ConversationLog());
}

bool TZeriruClientSMTP::ReplyComplete(const std::string &text) const {
  // A reply ends with a line "ddd text" (a blank, not "-", after the code) and CR LF.
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
  const std::string last = LastLine(text);
  // "250-SIZE\r\n" is incomplete, while "250-SIZE\r\n250 OK\r\n" and "250\r\n" are complete; a
  // dash after the code marks a continuation line.
  return last.size() >= 3 && LeadingCode(last) >= 0 && (last.size() == 3 || last[3] != '-');
}
