/*
 * Uploads the report's files either as one multipart form POST over HTTP or HTTPS or as one FTP
 * store per file, with one libcurl easy handle per call set up by CommonOptions. ParseWebAddress
 * splits the configured address, and the job's own port and credentials override its parts.
 * HttpUpload builds the whole body in memory with NewFormBoundary and MultipartFormBody before
 * sending, while FtpUpload reads each file whole just before its transfer. Both report progress in
 * phases 0, 1 and 2 and turn curl or HTTP failures into an UploadResult, which SendUpload turns
 * into a warning named after the mode.
 */
#include "crash/delivery/WebUpload.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <random>

#include "crash/codecs/EBase64.h"
#include "crash/delivery/InternetErrors.h"

namespace {

// Code for a reply whose status is zero or missing, so that a failed HTTP exchange never reads as
// success, which is code 0.
constexpr int kStatusNotANumber = 2147483647;
// Error texts longer than this are cut, whatever their source.
constexpr std::size_t kMaxErrorText = 3000;

// Reads the whole file into bytes; false for an empty path, a missing file or anything that is not
// a regular file, such as a directory, so callers skip it.
bool ReadFile(const std::string &path, std::string &bytes) {
  struct stat st{};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Name characters: letters and digits as std::isalnum sees them, plus '-' and '.'.
bool NamePart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

// The text before separator when every character before it is a name character; it is cut off with it.
std::string TakeBefore(std::string &rest, const std::string &separator) {
  const auto at = rest.find(separator);
  if (at == std::string::npos) return {};
  // Any other character before the separator means the separator belongs to a later part, e.g. the
  // ':' in "host/a:b/" when looking for a user, so nothing is taken and rest is left whole.
  for (std::size_t i = 0; i < at; ++i)
    if (!NamePart(rest[i])) return {};
  std::string part = rest.substr(0, at);
  rest.erase(0, at + separator.size());
  return part;
}

// Passed to OnProgress as its user pointer: where to report, and the byte total that caps the
// reported count.
struct Transfer {
  SendProgress *progress;
  long long total;
};

// Reports phase 2 with the bytes sent so far, never more than total; returning 0 lets curl go on.
int OnProgress(void *data, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto *transfer = static_cast<Transfer *>(data);
  transfer->progress->UploadProgress(2, transfer->total, std::min<long long>(uploaded, transfer->total));
  return 0;
}

// Throws away any response body; returning the full size tells curl it was consumed, since any
// other count would abort the transfer.
std::size_t Discard(char *, std::size_t size, std::size_t count, void *) { return size * count; }

// What every transfer of ours shares: bounded waits, our agent, the proxy the options name.
void CommonOptions(CURL *curl, const WebJob &job, char *errorBuffer) {
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  // Keeps curl from using signals for its timeouts, as programs with several threads need.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "ZeriruVuv");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(job.TimeoutMs));
  // A server that stops answering must not hold the sender: less than one byte a second for the
  // timeout's length ends the transfer.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Example: 30000 ms gives 30 s; anything under 1000 ms still gives 1 s.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(job.TimeoutMs / 1000, 1)));
  // Redirects are not followed, so an HTTP upload answered with a 3xx status ends as a failure
  // with that status.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  if (!job.ProxyHost.empty()) {
    // A proxy port of 0 means 8080.
    curl_easy_setopt(curl, CURLOPT_PROXY, (job.ProxyHost + ":" + std::to_string(job.ProxyPort ? job.ProxyPort : 8080)).c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost");
    if (!job.ProxyUser.empty() || !job.ProxyPassword.empty()) {
      curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, job.ProxyUser.c_str());
      curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, job.ProxyPassword.c_str());
    }
  } else {
    // No proxy named: none, whatever the environment says.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
  }
  // Extra certificates are set only when a file is named; otherwise curl's default store is used.
  if (!job.CaFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, job.CaFile.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
}

// The text comes from curl's own error buffer when it holds anything, else from the internet error
// message for the mapped code, else from curl_easy_strerror.
UploadResult FailureOf(CURLcode code, const char *errorBuffer) {
  UploadResult result;
  result.Code = InternetErrorCode(code);
  result.ErrorText = errorBuffer && *errorBuffer ? std::string(errorBuffer) : InternetErrorMessage(result.Code);
  if (result.ErrorText.empty()) result.ErrorText = curl_easy_strerror(code);
  if (result.ErrorText.size() > kMaxErrorText) result.ErrorText.resize(kMaxErrorText);
  return result;
}

// Only the host goes into the URL: credentials travel in the Authorization header and the caller
// adds the port.
std::string HostForUrl(const WebAddress &address) { return address.Host; }

}  // namespace

WebAddress ParseWebAddress(const std::string &text) {
  WebAddress address;
  std::string rest = text;
  const auto first = rest.find_first_not_of(" \t");
  rest = first == std::string::npos ? std::string() : rest.substr(first, rest.find_last_not_of(" \t") - first + 1);
  // An empty or blank text becomes "/", which leaves every part empty.
  if (rest.empty() || rest.back() != '/') rest += '/';
  // A port only at the very end: digits after ":" just before the final "/".
  std::size_t digits = rest.size() - 1;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(rest[digits - 1]))) --digits;
  // digits > 0 keeps a text made only of digits from being read as a port; the erase removes the
  // colon and the digits but keeps the final slash.
  if (digits < rest.size() - 1 && digits > 0 && rest[digits - 1] == ':') {
    address.Port = static_cast<std::uint32_t>(std::stoul(rest.substr(digits, rest.size() - 1 - digits)));
    rest.erase(digits - 1, rest.size() - digits);
  }
  // The parts are taken in this order and each only when present, so a missing scheme or missing
  // credentials leave those fields empty and the text for the next part.
  address.Scheme = TakeBefore(rest, "://");
  address.User = TakeBefore(rest, ":");
  address.Password = TakeBefore(rest, "@");
  address.Host = TakeBefore(rest, "/");
  // A path keeps its inner slashes but loses the trailing one, e.g. "up/logs/" becomes "up/logs".
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  address.Path = rest;
  return address;
}

// The digits come from a Mersenne Twister seeded from random_device on each call.
std::string NewFormBoundary() {
  static const char *hex = "0123456789ABCDEF";
  std::random_device device;
  std::mt19937 random(device());
  std::string boundary = "---------------------------";
  for (int i = 0; i < 12; ++i) boundary += hex[random() % 16];
  return boundary;
}

// Fields come first, each "name=value" split at its first '='; a field without '=' is all name
// with an empty value. Files follow as binary parts named el_upload_file_ plus their position, and
// the closing boundary ends the body.
std::string MultipartFormBody(const std::string &boundary, const std::vector<std::string> &fields,
                              const std::vector<MailAttachment> &files) {
  std::string body;
  for (const std::string &field : fields) {
    const auto equals = field.find('=');
    const std::string name = field.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : field.substr(equals + 1);
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\";\r\n\r\n" + value + "\r\n";
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string bytes;
    // An unreadable file is left out, but the numbering keeps its position, so the second file is
    // el_upload_file_1 even when the first is skipped.
    if (!ReadFile(files[i].Path, bytes)) continue;
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"el_upload_file_" + std::to_string(i) +
            "\"; filename=\"" + files[i].Name + "\";\r\nContent-Type: application/octet-stream\r\n\r\n";
    body += bytes;
    body += "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return body;
}

UploadResult HttpUpload(const WebJob &job, SendProgress &progress) {
  bool any = false;
  for (const MailAttachment &file : job.Files) any = any || !file.Path.empty();
  // With no file path at all nothing is sent and the result is success, code 0.
  if (!any) return {};
  WebAddress address = ParseWebAddress(job.Url);
  const bool https = job.Mode == 2;
  // Port order: the job's, then the one in the address, then 443 for HTTPS or 80 otherwise.
  const std::uint32_t port = job.Port ? job.Port : address.Port ? address.Port : (https ? 443 : 80);
  // The address's credentials apply only when the job names neither a user nor a password.
  const std::string user = job.User.empty() && job.Password.empty() ? address.User : job.User;
  const std::string password = job.User.empty() && job.Password.empty() ? address.Password : job.Password;
  const std::string boundary = NewFormBoundary();
  const std::string body = MultipartFormBody(boundary, job.Fields, job.Files);
  // Phase 0 announces the body's full size before any connection is made.
  progress.UploadProgress(0, static_cast<long long>(body.size()), 0);

  CURL *curl = curl_easy_init();
  if (!curl) return {12004, InternetErrorMessage(12004)};
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CommonOptions(curl, job, errorBuffer);
  const std::string url = std::string(https ? "https" : "http") + "://" + HostForUrl(address) + ":" +
                          std::to_string(port) + "/" + address.Path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // curl reads the body from this buffer during the perform without copying it, so body must
  // outlive curl_easy_perform, which it does as a local of this call.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_slist *headers = nullptr;
  headers = curl_slist_append(headers, ("Content-Type: multipart/form-data; boundary=" + boundary).c_str());
  // Basic authentication is sent only when a user or a password is known.
  if (!user.empty() || !password.empty())
    headers = curl_slist_append(headers, ("Authorization: Basic " + EncodeBase64(user + ":" + password)).c_str());
  // The whole body goes at once: no round trip waiting for the server's "continue".
  headers = curl_slist_append(headers, "Expect:");
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // For HTTP the total is the body's size, boundaries and part headers included.
  Transfer transfer{&progress, static_cast<long long>(body.size())};
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  // The status line's text, which curl does not keep.
  std::string statusLine;
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, +[](char *data, std::size_t size, std::size_t count, void *user) {
    auto *line = static_cast<std::string *>(user);
    const std::string header(data, size * count);
    // Only lines starting with "HTTP/" are kept, each replacing the last, so after an interim 100
    // response the final status line remains.
    if (header.rfind("HTTP/", 0) == 0) *line = header;
    return size * count;
  });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &statusLine);
  progress.UploadProgress(1, transfer.total, 0);
  const CURLcode code = curl_easy_perform(curl);
  UploadResult result;
  if (code != CURLE_OK) {
    result = FailureOf(code, errorBuffer);
  } else {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Any status other than 200, 201 and 204 included, is a failure carrying that status as its
    // code.
    if (status != 200) {
      result.Code = status > 0 ? static_cast<int>(status) : kStatusNotANumber;
      // "HTTP/1.1 500 Internal Server Error": the text after the code.
      std::string text = statusLine;
      while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
      // Without a second blank the text stays empty and only the code is reported.
      const auto firstBlank = text.find(' ');
      const auto secondBlank = firstBlank == std::string::npos ? firstBlank : text.find(' ', firstBlank + 1);
      result.ErrorText = secondBlank == std::string::npos ? std::string() : text.substr(secondBlank + 1);
    }
  }
  // Headers and handle are freed on every path once the handle exists.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

UploadResult FtpUpload(const WebJob &job, SendProgress &progress) {
  // With no readable file nothing is sent and the result is success.
  WebAddress address = ParseWebAddress(job.Url);
  // Port order: the job's, then the address's, then 21.
  const std::uint32_t port = job.Port ? job.Port : address.Port ? address.Port : 21;
  const std::string user = job.User.empty() && job.Password.empty() ? address.User : job.User;
  const std::string password = job.User.empty() && job.Password.empty() ? address.Password : job.Password;
  // The total counts only regular files, matching what ReadFile accepts later.
  long long total = 0;
  for (const MailAttachment &file : job.Files) {
    struct stat st{};
    if (!file.Path.empty() && ::stat(file.Path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
  }
  progress.UploadProgress(0, total, 0);
  CURL *curl = curl_easy_init();
  if (!curl) return {12004, InternetErrorMessage(12004)};
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CommonOptions(curl, job, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 0L);  // plain passive mode
  // An empty user logs in as "anonymous" with the given password.
  curl_easy_setopt(curl, CURLOPT_USERNAME, user.empty() ? "anonymous" : user.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
  progress.UploadProgress(1, total, 0);
  UploadResult result;
  for (const MailAttachment &file : job.Files) {
    std::string bytes;
    if (!ReadFile(file.Path, bytes)) continue;
    std::string folder = address.Path;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string url = "ftp://" + address.Host + ":" + std::to_string(port) + "/" + folder + file.Name;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    struct Source {
      const std::string *bytes;
      std::size_t at;
    } source{&bytes, 0};
    // Hands curl at most 1024 bytes per call; returning 0 once every byte is copied ends the
    // upload.
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, +[](char *to, std::size_t size, std::size_t count, void *data) {
      auto *s = static_cast<Source *>(data);
      const std::size_t n = std::min({size * count, s->bytes->size() - s->at, std::size_t{1024}});
      std::copy_n(s->bytes->data() + s->at, n, to);
      s->at += n;
      return n;
    });
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    // Each file's progress is reported against the total of all files.
    Transfer transfer{&progress, total};
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(curl);
    // The first failing file ends the loop and its error is the result; later files are not tried.
    if (code != CURLE_OK) {
      result = FailureOf(code, errorBuffer);
      break;
    }
  }
  curl_easy_cleanup(curl);
  return result;
}

// Mode 3 is FTP, mode 2 HTTPS and every other mode plain HTTP.
bool SendUpload(const WebJob &job, SendProgress &progress, const SendWarningSink &warn) {
  UploadResult result;
  const char *name = "HTTP";
  SendWarningKind kind = SendWarningKind::WebHttp;
  if (job.Mode == 3) {
    name = "FTP";
    kind = SendWarningKind::WebFtp;
    result = FtpUpload(job, progress);
  } else {
    if (job.Mode == 2) {
      name = "HTTPS";
      kind = SendWarningKind::WebHttps;
    }
    result = HttpUpload(job, progress);
  }
  if (result.Code == 0) return true;
  // Example: "HTTPS error code: 404 (Not Found)"; without error text the parentheses are left out.
  std::string message = std::string(name) + " error code: " + std::to_string(result.Code);
  if (!result.ErrorText.empty()) message += " (" + result.ErrorText + ")";
  // With no sink set, the failure shows only as the false return.
  if (warn) warn(kind, message);
  return false;
}
