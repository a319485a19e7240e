// The three renderers against documents written out by hand for small texts: the frame, the
// escaping (backslash, braces, characters beyond ASCII) and the colour codes of every kind of line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crash/report/AssemblerRtf.h"
#include "crash/report/CpuRtf.h"
#include "crash/report/GeneralRtf.h"

namespace {

// Charset 0 and 8 points: the head carries \fcharset0 and \fs16, the size in half points.
const TRtfFrame kFrame{0, "Lucida Console", 8};
// The colour table opens with an empty entry, so the seven colours are \cf1 to \cf7.
const std::string kHead =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Lucida Console;}}\r\n"
    "{\\colortbl ;\\red0\\green100\\blue100;\\red0\\green0\\blue0;\\red40\\green40\\blue40;\\red0\\green0\\blue160;"
    "\\red160\\green0\\blue0;\\red80\\green80\\blue80;\\red0\\green100\\blue0;}\r\n"
    "\\f0\\fs16\r\n";

// Each hand-written line ends with CR LF and the closing brace follows the last one, so a
// renderer's final line also ends with CR LF.
std::string Document(const std::vector<std::string> &lines) {
  std::string out = kHead;
  for (const auto &line : lines) out += line + "\r\n";
  return out + "}";
}

struct Case {
  const char *name;
  std::string text;
  std::vector<std::string> lines;
};

const std::string kAddress = "0000000000401000";  // addresses have 16 digits here

}  // namespace

TEST(RtfFrame, OtherCharsetFaceAndSize) {
  const TRtfFrame frame{238, "Courier New", 10};
  // Charset 238 and 10 points give \fcharset238 and \fs20; a one-line text is only the banner,
  // bold in \cf1, with no \par since nothing follows.
  EXPECT_EQ(RenderGeneralRtf("X", frame),
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset238 Courier New;}}\r\n"
            "{\\colortbl ;\\red0\\green100\\blue100;\\red0\\green0\\blue0;\\red40\\green40\\blue40;\\red0\\green0\\blue160;"
            "\\red160\\green0\\blue0;\\red80\\green80\\blue80;\\red0\\green100\\blue0;}\r\n"
            "\\f0\\fs20\r\n\\cf1\\b X\\b0\r\n}");
}

TEST(RtfRenderers, GeneralDocuments) {
  // The first line is the banner; an empty line or one such as "Application:" is a bold heading in
  // \cf3, a rule plain \cf3; an item has its number in \cf5, label in \cf2, value in \cf4; any
  // other line is written bare and keeps the colour before it.
  const std::vector<Case> cases = {
      {"sections and items",
       "ZeriruVuv 6.0.6\r\n\r\nApplication:\r\n------\r\n  1.1 Start Date: Sun\r\n  1.2 Name      : a{b}\\c\r\n"
       "               more",
       {"\\cf1\\b ZeriruVuv 6.0.6\\par\\b0", "\\cf3\\b \\par\\b0", "\\cf3\\b Application:\\par\\b0", "\\cf3 ------\\par",
        "\\cf5   1.1\\cf2  Start Date:\\cf4  Sun\\par", "\\cf5   1.2\\cf2  Name      :\\cf4  a\\{b\\}\\\\c\\par",
        "               more"}},
      {"characters beyond ASCII",
       "Relat\xC3\xB3rio\r\n  2.6 Message: A\xC3\xA7\xC3\xA3o inv\xC3\xA1lida \xE2\x9C\x93 \xF0\x9F\x98\x80",
       {"\\cf1\\b Relat\\u243?rio\\par\\b0",
        "\\cf5   2.6\\cf2  Message:\\cf4  A\\u231?\\u227?o inv\\u225?lida \\u10003? \\u-10179?\\u-8704?"}},
      {"an empty line is a heading and stays empty", "X\r\n\r\n", {"\\cf1\\b X\\par\\b0", "\\cf3\\b \\par\\b0"}},
      {"a byte that is not UTF-8", "X\r\nbad \xFF byte", {"\\cf1\\b X\\par\\b0", "bad \\u-3? byte"}},
      {"a lone line feed breaks the line too", "X\nY", {"\\cf1\\b X\\par\\b0", "Y"}},
  };
  for (const auto &c : cases) EXPECT_EQ(RenderGeneralRtf(c.text, kFrame), Document(c.lines)) << c.name;
}

TEST(RtfRenderers, AssemblerDocuments) {
  // An instruction gives the address in \cf5, the mnemonic bold in \cf4, operands in \cf7 and the
  // comment in \cf6; a bare mnemonic closes the bold only after \par.
  const std::vector<Case> cases = {
      {"header, instruction with operands and comment, bare mnemonic",
       "; Unit.Proc (Line=1 - Offset=2)\r\n" + kAddress + "  mov     eax, [$0010]  ; <-- EXCEPTION\r\n" + kAddress +
           "  ret\r\n",
       {"\\cf6 ; Unit.Proc (Line=1 - Offset=2)\\par",
        "\\cf5 " + kAddress + " \\cf4\\b  mov\\b0\\cf7      eax, [$0010]  \\cf6 ; <-- EXCEPTION\\par",
        "\\cf5 " + kAddress + " \\cf4\\b  ret\\par\\b0"}},
      {"braces in the operands", kAddress + "  call    {x}\\y\r\n",
       {"\\cf5 " + kAddress + " \\cf4\\b  call\\b0\\cf7     \\{x\\}\\\\y\\par"}},
  };
  for (const auto &c : cases) EXPECT_EQ(RenderAssemblerRtf(c.text, kFrame), Document(c.lines)) << c.name;
}

namespace {
// A CPU text as the report writes it: two columns of registers, the dump headings, the rules.
std::string CpuText(bool withDump) {
  const char *names[8][2] = {{"RAX", "RDI"}, {"RBX", "RSI"}, {"RCX", "RSP"}, {"RDX", "RIP"},
                             {"R8 ", "R12"}, {"R9 ", "R13"}, {"R10", "R14"}, {"R11", "R15"}};
  std::string text = "Registers:\r\n" + std::string(45, '-') + "\r\n";
  for (auto &pair : names)
    text += std::string(pair[0]) + ": 0000000000000001   " + pair[1] + ": 000000000000000A\r\n";
  text += "\r\nStack:" + std::string(31, ' ') + "Memory Dump:\r\n" + std::string(34, '-') + "   " +
          std::string(5, '-') + "\r\n";
  if (withDump)
    text += "00007FFC00000000: " + kAddress + "   " + kAddress +
            ": 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\r\n";
  return text;
}
}  // namespace

TEST(RtfRenderers, CpuDocuments) {
  const char *names[8][2] = {{"RAX", "RDI"}, {"RBX", "RSI"}, {"RCX", "RSP"}, {"RDX", "RIP"},
                             {"R8 ", "R12"}, {"R9 ", "R13"}, {"R10", "R14"}, {"R11", "R15"}};
  std::vector<std::string> lines = {"\\cf3\\b Registers:\\par\\cf2\\b0", "\\cf3 " + std::string(45, '-') + "\\par\\cf2"};
  for (auto &pair : names)
    lines.push_back(std::string(pair[0]) + ": \\cf4 0000000000000001\\cf2    " + pair[1] +
                    ": \\cf4 000000000000000A\\cf2 \\par");
  lines.push_back("\\par");
  // The dump headings start a paragraph with a tab stop at 259 times 15, 3885; the padding before
  // "Memory Dump:" and the blanks after the dashes become \tab.
  lines.push_back("\\pard\\tx3885\\cf3\\b Stack:\\tab Memory Dump:\\par\\cf2\\b0");
  lines.push_back("\\cf3 " + std::string(34, '-') + "\\tab -----\\par\\cf2");
  // Without dump rows the document ends with the rule line.
  EXPECT_EQ(RenderCpuRtf(CpuText(false), kFrame, 259), Document(lines));
  // In a dump row the first address and the bytes are \cf4, the gap before the second address is
  // \tab and the character column is \cf5.
  lines.push_back("00007FFC00000000: \\cf4 " + kAddress + "\\cf2 \\tab " + kAddress +
                  ": \\cf4 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50\\cf5   ABCDEFGHIJKLMNOP\\par\\cf2 ");
  EXPECT_EQ(RenderCpuRtf(CpuText(true), kFrame, 259), Document(lines));
}

TEST(RtfRenderers, ShortAndEmptyTextsGiveAFrame) {
  // Texts too short for a banner, heading or dump still give the full head first and a closing
  // brace last; rfind at 0 tests the prefix.
  for (const std::string text : {"", "\r\n", "R", "R\r\n-\r\nRAX"}) {
    for (const auto &doc : {RenderGeneralRtf(text, kFrame), RenderAssemblerRtf(text, kFrame), RenderCpuRtf(text, kFrame, 1)}) {
      EXPECT_EQ(doc.rfind(kHead, 0), 0u) << text;
      EXPECT_EQ(doc.back(), '}');
    }
  }
}
