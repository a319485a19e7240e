/*
 * Decides which files travel with a report and packs them. CollectAttachments builds the list from
 * the ";"-separated AttachedFiles and the option bits. PrepareAttachments runs it, lets the event
 * edit the list, drops entries that are not regular files, zips the rest under their file parts
 * and replaces the list with the archive's path. Every temporary name is AttachmentTempFolder
 * joined directly to a file name, with no separator added.
 */
#include "crash/delivery/Attachments.h"

#include <filesystem>

#include "crash/codecs/EZip.h"
#include "platform/ComputerName.h"
#include "platform/TempFolder.h"

namespace {

std::string FilePart(const std::string &name) {
  // Only "/" separates folders here: the text after the last one is returned, or the whole name
  // when there is none.
  const auto slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string Trim(const std::string &s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Position of the extension's "." in a file part, or its end when it has none.
std::size_t ExtensionStart(const std::string &filePart) {
  const auto dot = filePart.find_last_of('.');
  return dot == std::string::npos ? filePart.size() : dot;
}

std::string WithExtension(const std::string &name, const std::string &extension) {
  const auto slash = name.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = name.find_last_of('.');
  // A dot inside a folder name is ignored: "/tmp/v1.0/fault" gives "/tmp/v1.0/fault.xml", while
  // "/tmp/fault.log" gives "/tmp/fault.xml".
  return (dot == std::string::npos || dot < start ? name : name.substr(0, dot)) + extension;
}

}  // namespace

std::string AttachmentTempFolder(const AttachmentSettings &settings) {
  return settings.TempFolder.empty() ? TempFolder() : settings.TempFolder;
}

std::string ReportFileName(const AttachmentSettings &settings) {
  return AttachmentTempFolder(settings) + FilePart(settings.LogFileName);
}

std::string XmlReportFileName(const AttachmentSettings &settings) {
  return WithExtension(ReportFileName(settings), ".xml");
}

std::string ScreenshotFileName(const AttachmentSettings &settings) {
  return AttachmentTempFolder(settings) + "Screenshot.png";
}

std::string LastHtmlPageFileName(const AttachmentSettings &settings) {
  return AttachmentTempFolder(settings) + "LastHTMLPage.html";
}

std::string ArchiveFileName(const AttachmentSettings &settings) {
  return AttachmentTempFolder(settings) + "BugReport.zip";
}

void CollectAttachments(const AttachmentSettings &settings, bool forMail, AttachmentList &list) {
  list.clear();
  std::size_t start = 0;
  for (;;) {
    const auto end = settings.AttachedFiles.find(';', start);
    // "a; b" yields "a" and "b". When end is npos, end - start reaches the rest of the string. A
    // trailing ";" leaves an empty entry, which PrepareAttachments later drops.
    list.push_back(Trim(settings.AttachedFiles.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (list.size() == 1 && list.front().empty()) list.clear();  // no AttachedFiles at all
  // When a mail carries the report in its body, the report file itself is left out.
  if (!(forMail && settings.AttachToWeb)) list.push_back(ReportFileName(settings));
  if (settings.ScreenshotChecked && (settings.SendOptions & kSendAttachScreenshot))
    list.push_back(ScreenshotFileName(settings));
  if ((settings.SendOptions & kSendAttachLastHtmlPage) && settings.LastHtmlPageKnown)
    list.push_back(LastHtmlPageFileName(settings));
  if (settings.SendOptions & kSendAttachXml) list.push_back(XmlReportFileName(settings));
}

void PrepareAttachments(const AttachmentSettings &settings, bool forMail, AttachmentList &list,
                        TAttachedFilesEvent *event) {
  CollectAttachments(settings, forMail, list);
  if (event) event->AttachedFilesRequest(list);
  std::erase_if(list, [](const std::string &name) {
    std::error_code ec;
    // A blank entry would name the working folder; only files can be packed.
    return Trim(name).empty() || !std::filesystem::is_regular_file(name, ec);
  });
  const std::string archive = ArchiveFileName(settings);
  if (!list.empty()) {
    // The writer's destructor at the end of this block writes the archive, so the archive is
    // complete before the list is replaced.
    TZipWriter zip(archive, settings.ZipPassword);
    for (const auto &file : list) zip.AddFile(file, FilePart(file));
  }
  // The list ends with this one entry even when nothing was packed, whether or not that file
  // exists.
  list.assign(1, archive);
}

std::string AttachmentName(const AttachmentSettings &settings, const std::string &fileName) {
  const std::string filePart = FilePart(fileName);
  // The extension is found once: a computer name may hold a "." of its own.
  const std::size_t extension = ExtensionStart(filePart);
  std::string name = filePart.substr(0, extension);
  if (settings.SendOptions & kSendNameWithComputer) name += "__" + ComputerName();
  if (settings.SendOptions & kSendNameWithTime) {
    std::tm tm{};
    localtime_r(&settings.ProcessingTime, &tm);
    char digits[32];
    std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &tm);
    name += std::string("__") + digits;
  }
  // For "dir/log.txt" with computer name "pc.lan" and only bit 9 set, the result is
  // "log__pc.lan.txt".
  return name + filePart.substr(extension);
}
