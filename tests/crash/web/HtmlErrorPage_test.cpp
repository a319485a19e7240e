// The error page of web programs: the text in HTML, the page made from the template, and the CGI
// response on the program's standard output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>

#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/processing/HtmlErrorPage.h"
#include "crash/processing/Warnings.h"

namespace {

TEST(TextToHtml, Cases) {
  struct Case {
    const char *text, *html;
  } cases[] = {
      {"a & b", "a &amp; b"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it&#039;s"},
      {"<b>", "&lt;b&gt;"},
      {"&lt;", "&amp;lt;"},  // "&" first: entities already in the text stay visible
      {"a  b   c", "a&nbsp;&nbsp;b&nbsp;&nbsp; c"},
      {"one\r\ntwo", "one<br>\r\ntwo"},
      {"one\ntwo", "one<br>\ntwo"},
      {"lone\rcr", "lone\rcr"},
  };
  for (const auto &c : cases) EXPECT_EQ(TextToHtml(c.text), c.html) << c.text;
}

std::string Page(const std::string &text, const std::string &layout, bool ok = false) {
  std::string comment;
  return MakeErrorPage(text, ok, layout, "Error occurred", comment);
}

TEST(MakeErrorPage, TitlesMarkersAndTheIdentifierComment) {
  const std::regex comment(R"(<!-- ZeriruVuv ID: [0-9A-F]{8} -->$)");
  struct Case {
    const char *what, *layout, *starts;
  } cases[] = {
      // Without a title one goes in front of everything, before any doctype.
      {"no title", "<!DOCTYPE html><html><%HTML_TAG%></html>", "<title>Error occurred</title><!DOCTYPE html><html>x<br>\r\ny</html>"},
      {"title kept", "<html><TITLE>Ours</Title><%HTML_TAG%></html>", "<html><TITLE>Ours</Title>x<br>\r\ny</html>"},
      // A closing tag before the opening one is no title.
      {"closing first", "</title><title><%HTML_TAG%>", "<title>Error occurred</title></title><title>x<br>\r\ny"},
      // The first marker in another case takes the body; later ones in other spellings stay.
      {"marker case", "<title>t</title><%html_tag%>|<%Html_Tag%>|<%HTML_TAG%>", "<title>t</title>x<br>\r\ny|<%Html_Tag%>|x<br>\r\ny"},
  };
  for (const auto &c : cases) {
    const std::string page = Page("x\r\ny", c.layout);
    EXPECT_EQ(page.substr(0, std::string(c.starts).size()), c.starts) << c.what;
    EXPECT_TRUE(std::regex_search(page, comment)) << c.what;
  }
}

TEST(MakeErrorPage, ABlankTemplateGivesTheDefaultOne) {
  for (const char *layout : {"", "  \r\n\t "}) {
    const std::string page = Page("message", layout);
    EXPECT_EQ(page.find("<title>Error occurred</title><html>"), 0u) << page;
    EXPECT_NE(page.find("message"), std::string::npos);
    EXPECT_EQ(page.find("<%HTML_TAG%>"), std::string::npos);
  }
}

TEST(MakeErrorPage, EveryPageDrawsAFreshIdentifier) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string comment;
    const std::string page = MakeErrorPage("m", false, "<%HTML_TAG%>", "t", comment);
    EXPECT_EQ(page.substr(page.size() - comment.size()), comment);
    seen.insert(comment);
  }
  EXPECT_GT(seen.size(), 15u);
}

TEST(MakeErrorPage, TheButtonFollowsTheBody) {
  EXPECT_NE(Page("m", "<%HTML_TAG%>", true).find(std::string("m") + kHtmlOkButton), std::string::npos);
}

class CgiProgram : public testing::Test {
 protected:
  void SetUp() override { ::setenv("REQUEST_METHOD", "GET", 1); }
  void TearDown() override { ::unsetenv("REQUEST_METHOD"); }
};

std::string Contents(std::FILE *f) {
  std::rewind(f);
  std::string s;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) s.append(buffer, n);
  return s;
}

TEST_F(CgiProgram, TheResponseBeginsWithTheStatusLineAndCountsThePageInBytes) {
  TZeriruModuleOptionsEx options("", false);
  options.SetHtmlLayout("<title>T</title><p><%HTML_TAG%></p>");
  std::FILE *out = std::tmpfile();
  ASSERT_TRUE(ShowHtmlError("Falha ao ler \"ação\"\r\nsegunda linha", options, 0x1234, out));
  const std::string response = Contents(out);
  std::fclose(out);
  const std::string page = LastHtmlErrorPage();
  EXPECT_EQ(response, "Status: 200 Error\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
                          "\r\nContent:\r\n\r\n" + page);
  EXPECT_NE(page.find("Falha ao ler &quot;ação&quot;<br>\r\nsegunda linha"), std::string::npos);
  EXPECT_NE(page.find(kHtmlOkButton), std::string::npos);
  EXPECT_TRUE(HtmlErrorSent());
  EXPECT_EQ(page.substr(page.size() - LastHtmlIdentifierComment().size()), LastHtmlIdentifierComment());
}

TEST_F(CgiProgram, AnOutputThatCannotBeWrittenIsAWarningAndNotSent) {
  TZeriruModuleOptionsEx options("", false);
  std::FILE *out = std::fopen("/dev/null", "r");
  ASSERT_NE(out, nullptr);
  EXPECT_FALSE(ShowHtmlError("m", options, 0x1234, out));
  std::fclose(out);
  EXPECT_FALSE(HtmlErrorSent());
  EXPECT_EQ(LastWarning().Message, "CGI: Cannot write in the ouput file.");
}

TEST(NoWebProgram, NothingIsWritten) {
  ::unsetenv("REQUEST_METHOD");
  TZeriruModuleOptionsEx options("", false);
  std::FILE *out = std::tmpfile();
  EXPECT_FALSE(ShowHtmlError("m", options, 0, out));
  EXPECT_EQ(Contents(out), "");
  std::fclose(out);
}

}  // namespace
