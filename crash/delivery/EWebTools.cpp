#include "crash/delivery/EWebTools.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "crash/codecs/EBase64.h"
#include "crash/delivery/InternetErrors.h"
#include "crash/delivery/WebUpload.h"

namespace {

constexpr int kMaxRedirects = 10;

std::string Lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::size_t FindNoCase(const std::string &text, const std::string &what, std::size_t from = 0) {
  if (what.empty()) return from <= text.size() ? from : std::string::npos;
  const auto it = std::search(text.begin() + static_cast<long>(std::min(from, text.size())), text.end(), what.begin(),
                              what.end(), [](char a, char b) {
                                return std::tolower(static_cast<unsigned char>(a)) ==
                                       std::tolower(static_cast<unsigned char>(b));
                              });
  return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
}

std::string Trim(const std::string &text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool EqualNoCase(const std::string &a, const std::string &b) { return Lower(a) == Lower(b); }

// Up to the first of the terminators outside quotes.
std::size_t FindOutsideQuotes(const std::string &text, std::size_t from, const std::vector<std::string> &terminators) {
  char quote = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    for (const std::string &t : terminators)
      if (text.size() - i >= t.size() && EqualNoCase(text.substr(i, t.size()), t)) return i;
  }
  return std::string::npos;
}

std::vector<std::string> TerminatorsOf(const std::string &opener) {
  const std::string o = Lower(opener);
  if (o == "<input ") return {"/>", ">"};
  if (o == "<textarea ") return {"</textarea>", "/>"};
  if (o == "<option ") return {"</option>"};
  return {"</select>"};
}

// Blanks around "=" removed.
std::string Tidy(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' || text[i] == '\t') {
      std::size_t j = i;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
      if ((j < text.size() && text[j] == '=') || (!out.empty() && out.back() == '=')) {
        i = j - 1;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::size_t Collect(char *data, std::size_t size, std::size_t count, void *user) {
  static_cast<std::string *>(user)->append(data, size * count);
  return size * count;
}

bool ReadFile(const std::string &path, std::string &bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

std::string UrlEncode(const std::string &text) {
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string DecodeHtmlEntities(const std::string &text) {
  static const std::pair<const char *, unsigned char> named[] = {
      {"&Aacute;", 0xC1}, {"&Eacute;", 0xC9}, {"&Iacute;", 0xCD}, {"&Oacute;", 0xD3}, {"&Uacute;", 0xDA},
      {"&Yacute;", 0xDD}, {"&aacute;", 0xE1}, {"&eacute;", 0xE9}, {"&iacute;", 0xED}, {"&oacute;", 0xF3},
      {"&uacute;", 0xFA}, {"&yacute;", 0xFD}, {"&Acirc;", 0xC2},  {"&Ecirc;", 0xCA},  {"&Icirc;", 0xCE},
      {"&Ocirc;", 0xD4},  {"&Ucirc;", 0xDB},  {"&acirc;", 0xE2},  {"&ecirc;", 0xEA},  {"&icirc;", 0xEE},
      {"&ocirc;", 0xF4},  {"&ucirc;", 0xFB},  {"&Agrave;", 0xC0}, {"&Egrave;", 0xC8}, {"&Igrave;", 0xCC},
      {"&Ograve;", 0xD2}, {"&Ugrave;", 0xD9}, {"&agrave;", 0xE0}, {"&egrave;", 0xE8}, {"&igrave;", 0xEC},
      {"&ograve;", 0xF2}, {"&ugrave;", 0xF9}, {"&Auml;", 0xC4},   {"&Euml;", 0xCB},   {"&Iuml;", 0xCF},
      {"&Ouml;", 0xD6},   {"&auml;", 0xE4},   {"&euml;", 0xEB},   {"&iuml;", 0xEF},   {"&ouml;", 0xF6},
      {"&uuml;", 0xFC},   {"&yuml;", 0xFF},   {"&Atilde;", 0xC3}, {"&atilde;", 0xE3}, {"&Otilde;", 0xD5},
      {"&otilde;", 0xF5}, {"&aring;", 0xE5},  {"&Aring;", 0xC5},  {"&Oslash;", 0xD8}, {"&oslash;", 0xF8},
      {"&AElig;", 0xC6},  {"&aelig;", 0xE6},  {"&Ntilde;", 0xD1}, {"&ntilde;", 0xF1}, {"&Ccedil;", 0xC7},
      {"&ccedil;", 0xE7}, {"&szlig;", 0xDF},  {"&THORN;", 0xDE},  {"&thorn;", 0xFE},  {"&ETH;", 0xD0},
      {"&eth;", 0xF0},    {"&amp;", '&'},     {"&quot;", '"'},    {"&lt;", '<'},      {"&gt;", '>'},
      {"&nbsp;", ' '}};
  std::string out = text;
  for (const auto &[entity, byte] : named) {
    const std::string name = entity;
    for (std::size_t at; (at = out.find(name)) != std::string::npos;) out.replace(at, name.size(), 1, static_cast<char>(byte));
  }
  for (std::size_t at = 0; (at = out.find("&#", at)) != std::string::npos;) {
    std::size_t end = at + 2;
    while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end]))) ++end;
    if (end > at + 2 && end < out.size() && out[end] == ';') {
      out.replace(at, end + 1 - at, 1, static_cast<char>(std::stoi(out.substr(at + 2, end - at - 2)) & 255));
    }
    ++at;
  }
  return out;
}

std::vector<std::string> HtmlTags(const std::string &html, const std::string &opener) {
  std::vector<std::string> tags;
  const std::vector<std::string> terminators = TerminatorsOf(opener);
  for (std::size_t at = 0; (at = FindNoCase(html, opener, at)) != std::string::npos;) {
    const std::size_t start = at + opener.size();
    const std::size_t end = FindOutsideQuotes(html, start, terminators);
    if (end == std::string::npos) break;
    tags.push_back(Tidy(Trim(html.substr(start, end - start))));
    at = end;
  }
  return tags;
}

std::string HtmlAttribute(const std::string &tag, const std::string &name) {
  // The attribute at the start of the tag or after a blank (so "name=" is not found in "filename=").
  for (std::size_t at = 0; (at = FindNoCase(tag, name + "=", at)) != std::string::npos; ++at) {
    if (at > 0 && tag[at - 1] != ' ' && tag[at - 1] != '\t' && tag[at - 1] != '\n') continue;
    const std::size_t start = at + name.size() + 1;
    std::size_t end = FindOutsideQuotes(tag, start, {" ", "/>", ">", "\t", "\n"});
    std::string value = tag.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

// ---- the connection ----

struct THTTPConnection::Impl {
  CURL *curl = nullptr;
  std::string proxy, proxyUser, proxyPassword, caFile;
  int timeoutMs = 30000;
};

THTTPConnection::THTTPConnection(const std::string &address, const std::string &proxyAddress, TrackerNotify notify,
                                 std::string caFile, int timeoutMs)
    : impl_(new Impl), notify_(std::move(notify)) {
  WebAddress parsed = ParseWebAddress(address);
  scheme_ = Lower(parsed.Scheme);
  user_ = parsed.User;
  password_ = parsed.Password;
  host_ = parsed.Host;
  basePath_ = parsed.Path;
  if (const auto query = basePath_.find('?'); query != std::string::npos) basePath_.erase(query);
  if (!basePath_.empty() && basePath_.back() != '/') basePath_ += '/';
  port_ = parsed.Port ? parsed.Port : scheme_ == "https" ? 443 : 80;
  if (!proxyAddress.empty() && proxyAddress[0] != ':') {
    WebAddress proxy = ParseWebAddress(proxyAddress);
    impl_->proxy = proxy.Host + ":" + std::to_string(proxy.Port ? proxy.Port : 8080);
    impl_->proxyUser = proxy.User;
    impl_->proxyPassword = proxy.Password;
  }
  impl_->caFile = std::move(caFile);
  impl_->timeoutMs = timeoutMs;
  Notify(0, 0);
  impl_->curl = curl_easy_init();
  if (!impl_->curl) {
    delete impl_;
    throw std::runtime_error("Cannot create an HTTP connection with the host: " + host_);
  }
  // A conversation as a browser holds it: the session's cookies go with every request.
  curl_easy_setopt(impl_->curl, CURLOPT_COOKIEFILE, "");
  Notify(1, 0);
}

THTTPConnection::~THTTPConnection() {
  Notify(8, 0);
  curl_easy_cleanup(impl_->curl);
  delete impl_;
  Notify(9, 0);
}

void THTTPConnection::SetRequest(const std::string &page, Method method) {
  path_ = "/" + basePath_ + page;
  method_ = method;
  fields_.clear();
  files_.clear();
}

void THTTPConnection::AddFormField(const std::string &name, const std::string &value) { fields_.emplace_back(name, value); }
void THTTPConnection::AddFile(const std::string &name, const std::string &fileName) { files_.emplace_back(name, fileName); }

bool THTTPConnection::CopyInputField(const std::string &name) {
  for (const std::string &tag : HtmlTags(response_.Body, "<input "))
    if (EqualNoCase(HtmlAttribute(tag, "name"), name)) {
      const std::string value = DecodeHtmlEntities(HtmlAttribute(tag, "value"));
      if (value.empty()) continue;
      AddFormField(name, value);
      return true;
    }
  return false;
}

bool THTTPConnection::CopyTextareaField(const std::string &name) {
  for (const std::string &tag : HtmlTags(response_.Body, "<textarea "))
    if (EqualNoCase(HtmlAttribute(tag, "name"), name)) {
      const auto gt = tag.find('>');
      AddFormField(name, DecodeHtmlEntities(Trim(gt == std::string::npos ? std::string() : tag.substr(gt + 1))));
      return true;
    }
  return false;
}

bool THTTPConnection::CopySelectedField(const std::string &name) {
  for (const std::string &select : HtmlTags(response_.Body, "<select "))
    if (EqualNoCase(HtmlAttribute(select, "name"), name)) {
      for (const std::string &option : HtmlTags(select + "</select>", "<option "))
        if (FindNoCase(option.substr(0, option.find('>')), "selected") != std::string::npos) {
          AddFormField(name, DecodeHtmlEntities(HtmlAttribute(option.substr(0, option.find('>')), "value")));
          return true;
        }
      return false;
    }
  return false;
}

bool THTTPConnection::SelectOptionField(const std::string &name, const std::string &text) {
  for (const std::string &select : HtmlTags(response_.Body, "<select "))
    if (EqualNoCase(HtmlAttribute(select, "name"), name)) {
      for (const std::string &option : HtmlTags(select + "</select>", "<option ")) {
        const auto gt = option.find('>');
        std::string shown = gt == std::string::npos ? std::string() : option.substr(gt + 1);
        if (const auto amp = shown.find('&'); amp != std::string::npos) {
          const auto blank = shown.find(' ', amp);
          shown.erase(amp, blank == std::string::npos ? std::string::npos : blank - amp);
        }
        if (EqualNoCase(Trim(shown), Trim(text))) {
          AddFormField(name, DecodeHtmlEntities(HtmlAttribute(option.substr(0, gt), "value")));
          return true;
        }
      }
      AddFormField(name, "");
      return true;
    }
  return CopySelectedField(name);
}

void THTTPConnection::AddSummaryField(const std::string &name, const std::string &version, const std::string &className,
                                      const std::string &identifier) {
  AddFormField(name, "[v" + version + " - 1]: " + className + " (" + identifier + ")");
}

void THTTPConnection::AddSearchField(const std::string &name, const std::string &className,
                                     const std::string &identifier) {
  AddFormField(name, className + " (" + identifier + ")");
}

bool THTTPConnection::IncrementSummaryField(const std::string &name) {
  std::string value;
  bool found = false;
  for (const std::string &tag : HtmlTags(response_.Body, "<input "))
    if (EqualNoCase(HtmlAttribute(tag, "name"), name)) {
      value = DecodeHtmlEntities(HtmlAttribute(tag, "value"));
      found = true;
      break;
    }
  if (!found) return true;
  const auto dash = value.find(" - ");
  if (dash != std::string::npos) {
    const std::size_t start = dash + 3;
    const auto close = value.find(']', start);
    const std::string digits = value.substr(start, close == std::string::npos ? std::string::npos : close - start);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 10) {
      const long count = std::stol(digits);
      if (count >= 9999) return false;
      value.replace(start, digits.size(), std::to_string(count + 1));
    }
  }
  AddFormField(name, value);
  return true;
}

bool THTTPConnection::Request(bool notify) {
  for (int redirect = 0; redirect <= kMaxRedirects; ++redirect) {
    response_ = {};
    std::string folderAndPage = path_, query;
    if (const auto q = folderAndPage.find('?'); q != std::string::npos) {
      query = folderAndPage.substr(q);
      folderAndPage.erase(q);
    }
    response_.PageName = folderAndPage.substr(folderAndPage.rfind('/') + 1);
    std::string body, contentType;
    if (method_ == kGet) {
      for (const auto &[name, value] : fields_) query += (query.empty() ? "?" : "&") + UrlEncode(name) + "=" + UrlEncode(value);
    } else if (method_ == kPostForm) {
      for (const auto &[name, value] : fields_) body += (body.empty() ? "" : "&") + name + "=" + UrlEncode(value);
      contentType = "application/x-www-form-urlencoded";
    } else {
      const std::string boundary = NewFormBoundary();
      contentType = "multipart/form-data; boundary=" + boundary;
      for (const auto &[name, value] : fields_)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\";\r\n\r\n" + value + "\r\n";
      for (const auto &[name, file] : files_) {
        std::string bytes;
        if (ReadFile(file, bytes))
          body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
                  file.substr(file.rfind('/') + 1) + "\";\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes +
                  "\r\n";
        else
          body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                  "\"; filename=\"\";\r\nContent-Type: application/octet-stream\r\n\r\n\r\n";
      }
      body += "--" + boundary + "--\r\n";
    }
    const bool absolute = folderAndPage.rfind("http://", 0) == 0 || folderAndPage.rfind("https://", 0) == 0;
    const std::string url = absolute ? folderAndPage + query
                                     : (scheme_ == "https" ? "https://" : "http://") + host_ + ":" +
                                           std::to_string(port_) + folderAndPage + query;
    CURL *curl = impl_->curl;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "ZeriruVuv");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(impl_->timeoutMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(impl_->timeoutMs / 1000, 1)));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROXY, impl_->proxy.c_str());
    if (!impl_->proxy.empty()) {
      curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, impl_->proxyUser.c_str());
      curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, impl_->proxyPassword.c_str());
    }
    if (!impl_->caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, impl_->caFile.c_str());
    if (method_ == kGet) {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_slist *headers = curl_slist_append(nullptr, "Expect:");
    if (!contentType.empty()) headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
    if (!user_.empty() || !password_.empty())
      headers = curl_slist_append(headers, ("Authorization: Basic " + EncodeBase64(user_ + ":" + password_)).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    std::string received, rawHeaders;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &rawHeaders);
    if (notify) Notify(6, 0);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    if (code != CURLE_OK) {
      response_.ErrorCode = InternetErrorCode(code);
      response_.ErrorText = *errorBuffer ? errorBuffer : InternetErrorMessage(response_.ErrorCode);
      return false;
    }
    if (notify) Notify(6, 100);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response_.StatusCode = static_cast<int>(status);
    response_.RawHeaders = rawHeaders;
    if (const auto line = rawHeaders.rfind("HTTP/"); line != std::string::npos) {
      const auto eol = rawHeaders.find("\r\n", line);
      const std::string statusLine = rawHeaders.substr(line, eol - line);
      const auto blank = statusLine.find(' ', statusLine.find(' ') + 1);
      if (blank != std::string::npos) response_.StatusText = statusLine.substr(blank + 1);
    }
    auto header = [&](const std::string &name) -> std::string {
      const auto at = FindNoCase(rawHeaders, "\n" + name + ":");
      if (at == std::string::npos) return {};
      const auto start = at + name.size() + 2;
      return Trim(rawHeaders.substr(start, rawHeaders.find('\n', start) - start));
    };
    std::string next;
    if (status == 200) {
      const std::string refresh = header("Refresh");
      if (const auto url = FindNoCase(refresh, "url="); url != std::string::npos) next = Trim(refresh.substr(url + 4));
    } else if (status == 301 || status == 302 || status == 303) {
      next = header("Location");
    }
    if (!next.empty()) {
      // Followed as a browser does: a GET, the form left behind.
      path_ = next.rfind("http", 0) == 0 || next[0] == '/' ? next : "/" + basePath_ + next;
      method_ = kGet;
      fields_.clear();
      files_.clear();
      continue;
    }
    if (notify) Notify(7, 0);
    for (char &c : received)
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    response_.Body = std::move(received);
    return true;
  }
  response_.ErrorCode = 12160;
  response_.ErrorText = InternetErrorMessage(12160);
  return false;
}

bool THTTPConnection::ResponseMatches(const std::string &page, const std::string &mustHave,
                                      const std::string &mustNotHave) const {
  if (!page.empty() && !EqualNoCase(response_.PageName, page)) return false;
  if (!mustHave.empty() && FindNoCase(response_.Body, mustHave) == std::string::npos) return false;
  if (!mustNotHave.empty() && FindNoCase(response_.Body, mustNotHave) != std::string::npos) return false;
  return true;
}

std::string THTTPConnection::ValueAfter(const std::string &marker, int occurrence) const {
  std::size_t at = 0;
  for (int i = 0; i < occurrence; ++i) {
    at = FindNoCase(response_.Body, marker, i ? at + 1 : 0);
    if (at == std::string::npos) return {};
  }
  const std::size_t start = at + marker.size();
  const std::size_t end = response_.Body.find_first_of(" \"&'<>\\", start);
  return response_.Body.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
