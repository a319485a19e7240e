#pragma once
// Which files travel with a report, under which names, packed into one archive "BugReport.zip".
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Full file names, in order; one list per sending, owned by the sender.
using AttachmentList = std::vector<std::string>;

// Bits of the SendOptions option that concern the attachments.
enum : std::uint16_t {
  kSendAttachXml = 1u << 3,         // the fault log as an XML file
  kSendAttachScreenshot = 1u << 4,  // "Screenshot.png"
  kSendAttachLastHtmlPage = 1u << 6,
  kSendNameWithTime = 1u << 8,      // attachment names carry the time of the exception
  kSendNameWithComputer = 1u << 9,  // ... and the computer name
};

// What the packaging reads from the working options and the exception being processed.
struct AttachmentSettings {
  std::string AttachedFiles;  // further files, separated by ";"
  bool AttachToWeb = false;   // the e-mail carries the report text in its body instead of a file
  std::uint16_t SendOptions = 0;
  std::string ZipPassword;  // empty: the archive is not encrypted
  std::string LogFileName;  // the fault log's name; its file part names the report file
  bool ScreenshotChecked = false;
  bool LastHtmlPageKnown = false;
  std::time_t ProcessingTime = 0;  // when processing of the exception began
  std::string TempFolder;          // with a trailing "/"; empty means the platform's TempFolder()
};

// The attached-files event: receivers may add, remove or replace entries of the list. Exception
// processing implements it (with the exception record at hand).
class TAttachedFilesEvent {
 public:
  virtual ~TAttachedFilesEvent() = default;
  virtual void AttachedFilesRequest(AttachmentList &files) = 0;
};

// The temporary files of a sending, all in the temporary folder.
std::string AttachmentTempFolder(const AttachmentSettings &settings);
std::string ReportFileName(const AttachmentSettings &settings);  // file part of LogFileName
std::string XmlReportFileName(const AttachmentSettings &settings);
std::string ScreenshotFileName(const AttachmentSettings &settings);
std::string LastHtmlPageFileName(const AttachmentSettings &settings);
std::string ArchiveFileName(const AttachmentSettings &settings);  // "BugReport.zip"

void CollectAttachments(const AttachmentSettings &settings, bool forMail, AttachmentList &list);

// Collects, runs the event, drops missing files, packs what is left into "BugReport.zip" and leaves
// only the archive's name in the list (also when no archive could be written).
void PrepareAttachments(const AttachmentSettings &settings, bool forMail, AttachmentList &list,
                        TAttachedFilesEvent *event);

// The name under which a file travels: its file part, with "__" + computer name (bit 9) and then
// "__" + yyyymmddhhnnss of the processing time (bit 8) inserted before the extension.
std::string AttachmentName(const AttachmentSettings &settings, const std::string &fileName);
