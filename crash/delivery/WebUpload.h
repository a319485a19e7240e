#pragma once
// The web channel's uploads over libcurl: the attachments posted as a multipart form to an HTTP or
// HTTPS address, or stored in an FTP folder.
#include <cstdint>
#include <string>
#include <vector>

#include "crash/delivery/MailMessage.h"
#include "crash/delivery/SendProgress.h"
#include "crash/delivery/SendWarnings.h"
#include "crash/delivery/Trackers.h"

struct WebAddress {
  std::string Scheme, User, Password, Host, Path;
  std::uint32_t Port = 0;
};
// The reporter's own address parsing: a port only at the very end, each part taken only when made of
// letters, digits, "-" and ".".
WebAddress ParseWebAddress(const std::string &address);

struct WebJob {
  int Mode = 0;     // 1 HTTP, 2 HTTPS, 3 FTP (4-6 trackers)
  std::string Url;  // WebUrl
  std::uint32_t Port = 0;
  std::string User, Password;
  std::string ProxyHost, ProxyUser, ProxyPassword;
  std::uint16_t ProxyPort = 8080;
  std::vector<MailAttachment> Files;
  std::vector<std::string> Fields;  // "name=value"
  std::string CaFile;               // certificates to trust besides the system's (ZERIRU_CA_FILE)
  int TimeoutMs = 30000;
  // Modes 4 to 6: the tracker's address, proxy and fields (the archive is Files' first entry).
  TrackerJob Tracker;
};

struct UploadResult {
  int Code = 0;  // 0 success, an HTTP status, an internet error code, 2147483647 for a status that is no number
  std::string ErrorText;
};

// "---------------------------" and three groups of four random upper-case hexadecimal digits.
std::string NewFormBoundary();
std::string MultipartFormBody(const std::string &boundary, const std::vector<std::string> &fields,
                              const std::vector<MailAttachment> &files);

UploadResult HttpUpload(const WebJob &job, SendProgress &progress);
UploadResult FtpUpload(const WebJob &job, SendProgress &progress);
// One upload of the job's mode, its failure given as a warning "HTTP error code: 500 (Internal ...)".
bool SendUpload(const WebJob &job, SendProgress &progress, const SendWarningSink &warn);
