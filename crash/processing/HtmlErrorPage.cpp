/*
 * Builds the HTML error page a web application sends for an exception and writes it as a CGI
 * response. TextToHtml escapes the message. MakeErrorPage places it at the template marker and
 * tags the page with a random identifier comment. ShowHtmlError writes headers and page, then
 * stores the page, identifier and outcome in the processing stage under its lock for the three
 * readers at the end.
 */
#include "crash/processing/HtmlErrorPage.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "crash/capture/ProgramKind.h"
#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/processing/ProcessingStage.h"
#include "crash/processing/Warnings.h"

namespace {

// Text index passed to GetText for the page title.
constexpr int kTextErrorOccurred = 3;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

void ReplaceAll(std::string &s, const std::string &from, const std::string &to) {
  // The search resumes after the inserted text, so a replacement containing from, as "&amp;"
  // contains "&", is not rescanned.
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// The template with control characters collapsed and blanks trimmed holds nothing.
bool IsBlankTemplate(const std::string &layout) {
  return std::all_of(layout.begin(), layout.end(), [](unsigned char c) { return c <= ' '; });
}

std::uint32_t RandomNumber() {
  // One generator per thread, seeded once.
  static thread_local std::mt19937 rng{std::random_device{}()};
  return static_cast<std::uint32_t>(rng());
}

}  // namespace

std::string TextToHtml(const std::string &text) {
  std::string html = text;
  // "&" goes first; done later, it would turn the "&" of "&lt;" and the other entities into
  // "&amp;".
  ReplaceAll(html, "&", "&amp;");
  ReplaceAll(html, "\"", "&quot;");
  ReplaceAll(html, "'", "&#039;");
  ReplaceAll(html, "<", "&lt;");
  ReplaceAll(html, ">", "&gt;");
  // Pairs only: three spaces become "&nbsp;&nbsp; ", one ordinary space remaining.
  ReplaceAll(html, "  ", "&nbsp;&nbsp;");
  // CR LF, and the bare LF of texts written on this platform, keep their break after the "<br>".
  std::string out;
  out.reserve(html.size());
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '\r' && i + 1 < html.size() && html[i + 1] == '\n') {
      out += "<br>\r\n";
      ++i;
    } else if (html[i] == '\n') {
      out += "<br>\n";
    } else {
      out += html[i];
    }
  }
  return out;
}

std::string MakeErrorPage(const std::string &text, bool addOkButton, const std::string &layout, const std::string &title,
                          std::string &identifierComment) {
  std::string body = TextToHtml(text);
  if (addOkButton) body += kHtmlOkButton;
  std::string page = IsBlankTemplate(layout) ? std::string(kDefaultHtmlLayout) : layout;
  const std::string lower = Lower(page);
  // Only the first marker is rewritten to the exact case of kHtmlTag; ReplaceAll below matches
  // exact case, so other markers in a different case stay.
  if (const auto marker = lower.find(Lower(kHtmlTag)); marker != std::string::npos)
    page.replace(marker, std::string(kHtmlTag).size(), kHtmlTag);
  // Searched in the lowered copy, so title tags in any case count.
  const auto open = lower.find("<title>");
  if (open == std::string::npos || lower.find("</title>", open) == std::string::npos)
    page.insert(0, "<title>" + title + "</title>");
  char id[16];
  // Eight uppercase hex digits plus the terminator fit in id[16].
  std::snprintf(id, sizeof id, "%08X", RandomNumber());
  identifierComment = std::string("<!-- ZeriruVuv ID: ") + id + " -->";
  ReplaceAll(page, kHtmlTag, body);
  // The identifier comment goes after the page, outside the template.
  return page + identifierComment;
}

std::string CgiResponse(const std::string &page) {
  // Content-Length counts only the page bytes after the blank line.
  return "Status: 200 Error\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
         "\r\nContent:\r\n\r\n" + page;
}

bool ShowHtmlError(const std::string &message, const TZeriruModuleOptionsEx &options, std::uintptr_t address,
                   std::FILE *out) {
  if (!IsWebApplication()) return false;
  std::string comment;
  std::string page = MakeErrorPage(message, true, options.HtmlLayout(), options.GetText(kTextErrorOccurred), comment);
  // A template without the marker loses the body and its button, so the button is appended then.
  if (Lower(page).find(Lower(kHtmlOkButton)) == std::string::npos) page += kHtmlOkButton;
  const std::string response = CgiResponse(page);
  // Header and page go out in two writes; a failed header write skips the page.
  const std::size_t headerSize = response.size() - page.size();
  bool sent = std::fwrite(response.data(), 1, headerSize, out) == headerSize && std::fflush(out) == 0;
  if (!sent) {
    ZeriruWarning(eeShowError, "CGI: Cannot write in the ouput file.", address);
  } else {
    sent = std::fwrite(page.data(), 1, page.size(), out) == page.size() && std::fflush(out) == 0;
    if (!sent) {
      const std::string why = "cannot write the page to the standard output";
      ZeriruWarning(eeShowError, WarningMessage("CGI", &why), address);
    }
  }
  // Stored even when sending failed, so HtmlErrorSent then reports false.
  ProcessingStage &stage = ProcessingStageOf();
  std::lock_guard<std::mutex> hold(stage.HtmlPageLock);
  stage.HtmlIdentifierComment = comment;
  stage.HtmlPage = page;
  stage.HtmlPageSent = sent;
  return sent;
}

bool HtmlErrorSent() {
  ProcessingStage &stage = ProcessingStageOf();
  std::lock_guard<std::mutex> hold(stage.HtmlPageLock);
  return stage.HtmlPageSent;
}

std::string LastHtmlIdentifierComment() {
  ProcessingStage &stage = ProcessingStageOf();
  std::lock_guard<std::mutex> hold(stage.HtmlPageLock);
  return stage.HtmlIdentifierComment;
}

std::string LastHtmlErrorPage() {
  ProcessingStage &stage = ProcessingStageOf();
  std::lock_guard<std::mutex> hold(stage.HtmlPageLock);
  return stage.HtmlPage;
}
