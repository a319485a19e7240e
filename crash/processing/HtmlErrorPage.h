#pragma once
// The error page of web programs: the visitor whose request failed gets an HTML page made from the
// HtmlLayout template instead of a dialog. On this platform the web program is a CGI program (see
// docs/web-error-page.md for the other kinds).
#include <cstdint>
#include <cstdio>
#include <string>

class TZeriruModuleOptionsEx;

inline constexpr const char *kHtmlTag = "<%HTML_TAG%>";
inline constexpr const char *kHtmlOkButton =
    "<br><input type=button value=\"Ok\" OnClick=\"history.go(-1)\" "
    "style=\"width:75;height:25;z-index:100;font-style:normal;font-size:10pt;text-decoration:none;\">";

// "&", double quote, "'", "<", ">" as entities, two blanks as "&nbsp;&nbsp;", each line break as
// "<br>" followed by the line break.
std::string TextToHtml(const std::string &text);

// The page for a text: the body put into the template (HtmlLayout, or the default one when it holds
// nothing but blanks and control characters) at every marker, a title put in front when the
// template has none, and a fresh identifier comment at the end, returned in identifierComment.
std::string MakeErrorPage(const std::string &text, bool addOkButton, const std::string &layout, const std::string &title,
                          std::string &identifierComment);

// The CGI response: "Status: 200 Error", content type and length, then the page.
std::string CgiResponse(const std::string &page);

// Makes the page of the message and delivers it to the web program's visitor (a CGI program's
// standard output, out); remembers the identifier comment and whether it was sent. A failure is a
// warning eeShowError, never an exception. Does nothing (false) outside a web program.
bool ShowHtmlError(const std::string &message, const TZeriruModuleOptionsEx &options, std::uintptr_t address,
                   std::FILE *out = stdout);
// Whether the last page was sent, its identifier comment and the page itself.
bool HtmlErrorSent();
std::string LastHtmlIdentifierComment();
std::string LastHtmlErrorPage();
