#pragma once
// The reporter's blocking client socket and the SMTP conversation built on it: no mail library and no
// mail client needed. Every failure raises RIdevovIzodidErevo, whose message carries the conversation
// so far ("Socket log:").
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ClientSocket.h"

class RIdevovIzodidErevo : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TZeriruClientSocket {
 public:
  using ErrorCallback = std::function<void(TZeriruClientSocket &, int code, const std::string &message)>;
  using SentCallback = std::function<void(TZeriruClientSocket &, std::size_t sent, std::size_t total)>;

  TZeriruClientSocket(std::string host, int timeoutMs, bool stream, std::uint16_t port);
  virtual ~TZeriruClientSocket();

  virtual void Connect();
  virtual void Disconnect();

  long Send(const void *bytes, std::size_t length);
  // In pieces of 1024 bytes, telling OnSent after each; the bytes sent.
  std::size_t SendText(const std::string &text);
  // size -1: the bytes waiting, nothing read.
  long Receive(void *buffer, long size);
  void ReadAvailable(std::string &text);
  bool ReadReply(std::string &text);
  void ReadReplyOrFail(std::string &text);
  [[noreturn]] void Fail(const std::string &message);

  bool Connected() const { return connected_; }
  const std::string &ConversationLog() const { return log_; }
  const std::string &Host() const { return host_; }
  std::uint16_t Port() const { return port_; }
  int Timeout() const { return timeoutMs_; }

  ErrorCallback OnError;
  SentCallback OnSent;

 protected:
  // Whether what came so far is a whole reply, so that reading need not wait for a quiet second.
  // A datagram always comes whole.
  virtual bool ReplyComplete(const std::string &text) const { return !stream_ && !text.empty(); }
  void AppendLog(const std::string &text) { log_ += text; }

 private:
  std::string host_;
  std::uint16_t port_;
  int timeoutMs_;
  bool stream_;
  bool connected_ = false;
  platform::ClientSocket socket_;
  std::uint32_t address_ = 0;
  std::string log_;
};

class TZeriruClientSMTP : public TZeriruClientSocket {
 public:
  using TZeriruClientSocket::TZeriruClientSocket;
  // Connects and expects the greeting 220.
  void Connect() override;
  // Reads one reply; true when its code is one of codes.
  bool ExpectReply(const std::vector<int> &codes);
  // Sends text (CR LF added unless it ends so) and checks the reply; a wrong or missing one fails with
  // the conversation.
  void Command(const std::string &text, const std::vector<int> &codes);

 protected:
  bool ReplyComplete(const std::string &text) const override;
};
