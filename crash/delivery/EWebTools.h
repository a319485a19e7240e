#pragma once
// One logged-in conversation with a web server, as a browser holds it (cookies kept between requests),
// and the reading of form values from the pages it gets: what the bug trackers are driven with.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct THTTPResponse {
  int StatusCode = 0;
  std::string StatusText, RawHeaders;
  std::string Body;      // control characters replaced by blanks
  std::string PageName;  // the file part of the last requested path ("login.php")
  int ErrorCode = 0;
  std::string ErrorText;
};

// Progress kinds: 0 connecting, 1 connected, 2 login, 3 project, 4 search, 5 modify (percent),
// 6 sending (percent), 7 sent, 8 disconnecting, 9 disconnected.
using TrackerNotify = std::function<void(int kind, int percent)>;

class THTTPConnection {
 public:
  enum Method { kGet = 0, kPostForm = 1, kPostMultipart = 2 };

  // The address "scheme://user:password@host/folder/:port" and the proxy the same way (":" first: none).
  THTTPConnection(const std::string &address, const std::string &proxyAddress, TrackerNotify notify,
                  std::string caFile = {}, int timeoutMs = 30000);
  ~THTTPConnection();
  THTTPConnection(const THTTPConnection &) = delete;
  THTTPConnection &operator=(const THTTPConnection &) = delete;

  void SetRequest(const std::string &page, Method method);
  void AddFormField(const std::string &name, const std::string &value);
  void AddFile(const std::string &name, const std::string &fileName);
  bool CopyInputField(const std::string &name);
  bool CopyTextareaField(const std::string &name);
  bool CopySelectedField(const std::string &name);
  bool SelectOptionField(const std::string &name, const std::string &text);
  void AddSummaryField(const std::string &name, const std::string &version, const std::string &className,
                       const std::string &identifier);
  void AddSearchField(const std::string &name, const std::string &className, const std::string &identifier);
  // Raises the occurrence count of the summary input `name`; false at 9999 (nothing added).
  bool IncrementSummaryField(const std::string &name);
  bool Request(bool notify);
  bool ResponseMatches(const std::string &page, const std::string &mustHave = {}, const std::string &mustNotHave = {}) const;
  // The text after the n-th occurrence of marker (without case) up to a blank, quote, "&", "<", ">" or "\".
  std::string ValueAfter(const std::string &marker, int occurrence = 1) const;

  const THTTPResponse &Response() const { return response_; }
  const std::string &Host() const { return host_; }
  void Notify(int kind, int percent) {
    if (notify_) notify_(kind, percent);
  }

 private:
  struct Impl;
  Impl *impl_;
  THTTPResponse response_;
  std::string path_, basePath_, host_, user_, password_, scheme_;
  std::uint32_t port_ = 0;
  Method method_ = kGet;
  std::vector<std::pair<std::string, std::string>> fields_, files_;
  TrackerNotify notify_;
};

// The page's readings, public for their tests.
std::string DecodeHtmlEntities(const std::string &text);
// The texts of the tags opened by `opener` ("<input "), each up to its terminator outside quotes.
std::vector<std::string> HtmlTags(const std::string &html, const std::string &opener);
// An attribute's value in a tag's text (quotes removed); empty when absent.
std::string HtmlAttribute(const std::string &tag, const std::string &name);
std::string UrlEncode(const std::string &text);
