// The dialog host's messages: records survive the trip; cut, foreign or damaged bytes are told apart
// from a frame still arriving, and never read past what arrived.
#include <gtest/gtest.h>

#include <string>

#include "crash/delivery/DialogMessage.h"
#include "crash/delivery/DialogProtocol.h"

namespace {

// Sets nearly every field to a non-default value so a field lost or swapped in encoding shows up.
// The texts include an empty string, an embedded NUL and non-ASCII UTF-8, the report is 200000
// bytes, and the call stack has a header row, an item row and a default row.
TDialogShowRequest SampleRequest() {
  TDialogShowRequest r;
  r.Kind = 3;
  r.Beep = true;
  r.DetailsForced = true;
  r.SendChecked = true;
  r.IsDuplicate = true;
  r.DialogOptions = 0x18F;
  r.SendOptions = 0x51;
  r.LogOptions = 0x30;
  r.MailMode = 2;
  r.WebMode = 1;
  r.TerminateAction = 2;
  r.DialogStartTab = 4;
  r.TerminateButtonAfter = -1;
  r.ExceptionCount = 7;
  r.AutoCloseSeconds = 5;
  r.SupportUrl = "http://127.0.0.1/suporte";
  r.Texts = {"Information.", "", std::string("nul\0inside", 10), "Erro na execução"};
  r.Message = "Access violation at address 0000000000401234.\r\nRead of address 0000000000000000.";
  r.ReportText = std::string(200000, 'x');
  r.ScreenshotPath = "/tmp/shot.png";
  r.ProgramPid = 4321;
  r.SettingsFile = "ZeriruVuv.ini";
  r.Settings = {{"Coordinates/Width", "800"}, {"User/Email", "ana@example.com"}};
  r.Pages.GeneralText = "1.1 Application";
  r.Pages.AssemblerText = "; listing";
  r.Pages.CpuText = "RAX: 0";
  TDialogRow header;
  header.IsHeader = true;
  header.HeaderText = "Exception Thread: ID=12; Priority=0; [Main]";
  header.ColourCode = 3;
  TDialogRow item;
  item.Cells = {"0000000000401234", "balancos", "UMirlon.cpp", "TForm", "Click", "42[3]"};
  item.IconIndex = 2;
  item.Line = 42;
  item.LineOffset = 3;
  item.ModuleCompileDate = 46000.5;
  r.Pages.CallStackRows = {header, item, TDialogRow{}};
  r.Pages.ModuleRows = {item};
  return r;
}

// Compares field by field so a failure names the field; ScreenshotChecked and ProcessRows are
// compared even though SampleRequest leaves them at their defaults.
void ExpectSame(const TDialogShowRequest &a, const TDialogShowRequest &b) {
  EXPECT_EQ(a.Kind, b.Kind);
  EXPECT_EQ(a.Beep, b.Beep);
  EXPECT_EQ(a.DetailsForced, b.DetailsForced);
  EXPECT_EQ(a.SendChecked, b.SendChecked);
  EXPECT_EQ(a.ScreenshotChecked, b.ScreenshotChecked);
  EXPECT_EQ(a.IsDuplicate, b.IsDuplicate);
  EXPECT_EQ(a.DialogOptions, b.DialogOptions);
  EXPECT_EQ(a.SendOptions, b.SendOptions);
  EXPECT_EQ(a.LogOptions, b.LogOptions);
  EXPECT_EQ(a.MailMode, b.MailMode);
  EXPECT_EQ(a.WebMode, b.WebMode);
  EXPECT_EQ(a.TerminateAction, b.TerminateAction);
  EXPECT_EQ(a.DialogStartTab, b.DialogStartTab);
  EXPECT_EQ(a.TerminateButtonAfter, b.TerminateButtonAfter);
  EXPECT_EQ(a.ExceptionCount, b.ExceptionCount);
  EXPECT_EQ(a.AutoCloseSeconds, b.AutoCloseSeconds);
  EXPECT_EQ(a.SupportUrl, b.SupportUrl);
  EXPECT_EQ(a.Texts, b.Texts);
  EXPECT_EQ(a.Message, b.Message);
  EXPECT_EQ(a.ReportText, b.ReportText);
  EXPECT_EQ(a.ScreenshotPath, b.ScreenshotPath);
  EXPECT_EQ(a.ProgramPid, b.ProgramPid);
  EXPECT_EQ(a.Settings, b.Settings);
  EXPECT_EQ(a.SettingsFile, b.SettingsFile);
  EXPECT_EQ(a.Pages.GeneralText, b.Pages.GeneralText);
  EXPECT_EQ(a.Pages.AssemblerText, b.Pages.AssemblerText);
  EXPECT_EQ(a.Pages.CpuText, b.Pages.CpuText);
  EXPECT_EQ(a.Pages.CallStackRows, b.Pages.CallStackRows);
  EXPECT_EQ(a.Pages.ModuleRows, b.Pages.ModuleRows);
  EXPECT_EQ(a.Pages.ProcessRows, b.Pages.ProcessRows);
}

TEST(DialogMessage, RequestSurvivesTheTrip) {
  const TDialogShowRequest sent = SampleRequest();
  // Here the message type comes from the caller, and the decoded Type must keep it.
  const std::string bytes = EncodeDialogMessage(ToMessage(sent, dmShowReproduce));
  TDialogMessage message;
  std::size_t consumed = 0;
  ASSERT_EQ(DecodeDialogMessage(bytes, message, consumed), TDialogDecode::Complete);
  // Consumed must cover the whole frame and no more, since a reader drops that many bytes from its
  // buffer before the next decode.
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(message.Type(), dmShowReproduce);
  TDialogShowRequest received;
  ASSERT_TRUE(FromMessage(message, received));
  ExpectSame(sent, received);
}

TEST(DialogMessage, AnswerAndProgressSurviveTheTrip) {
  TDialogAnswer answer;
  answer.DialogKind = 3;
  answer.SendChecked = true;
  answer.CopyChecked = true;
  answer.TerminateRequested = true;
  answer.Painted = true;
  answer.ReproduceAsked = true;
  answer.ReproduceText = "Cliquei em Compactar duas vezes";
  answer.UserEmail = "ana@example.com";
  answer.Settings = {{"Coordinates/WindowsState", "3"}};
  TProgressOpen open{true, 0x40, "Sending", "Connecting..."};
  TProgressStatus status{true, "Sending 1/2: ", 57};
  // Three frames back to back, as they come on the socket.
  const std::string stream =
      EncodeDialogMessage(ToMessage(answer)) + EncodeDialogMessage(ToMessage(open)) + EncodeDialogMessage(ToMessage(status));
  // Each decode reads only the first frame in the view. Removing consumed bytes moves on to the
  // next frame, and the view must be empty after three.
  std::string_view rest = stream;
  TDialogMessage m;
  std::size_t consumed = 0;
  ASSERT_EQ(DecodeDialogMessage(rest, m, consumed), TDialogDecode::Complete);
  rest.remove_prefix(consumed);
  TDialogAnswer a;
  ASSERT_TRUE(FromMessage(m, a));
  EXPECT_EQ(a.DialogKind, 3);
  EXPECT_TRUE(a.SendChecked && a.CopyChecked && a.TerminateRequested && a.Painted && a.ReproduceAsked);
  // Not set in the answer, so it must come back false rather than picking up a neighbouring flag.
  EXPECT_FALSE(a.ScreenshotChecked);
  EXPECT_EQ(a.ReproduceText, answer.ReproduceText);
  EXPECT_EQ(a.UserEmail, answer.UserEmail);
  EXPECT_EQ(a.Settings, answer.Settings);
  ASSERT_EQ(DecodeDialogMessage(rest, m, consumed), TDialogDecode::Complete);
  rest.remove_prefix(consumed);
  TProgressOpen o;
  ASSERT_TRUE(FromMessage(m, o));
  EXPECT_TRUE(o.TopMost);
  EXPECT_EQ(o.DialogOptions, 0x40);
  EXPECT_EQ(o.Caption, "Sending");
  EXPECT_EQ(o.Status, "Connecting...");
  ASSERT_EQ(DecodeDialogMessage(rest, m, consumed), TDialogDecode::Complete);
  rest.remove_prefix(consumed);
  TProgressStatus s;
  ASSERT_TRUE(FromMessage(m, s));
  EXPECT_TRUE(s.HasText);
  EXPECT_EQ(s.Text, "Sending 1/2: ");
  EXPECT_EQ(s.Percent, 57);
  EXPECT_TRUE(rest.empty());
  // A record read from a message of another type is refused.
  EXPECT_FALSE(FromMessage(TDialogMessage(dmPainted), a));
}

TEST(DialogMessage, EveryCutFrameWaitsForMore) {
  TDialogShowRequest request = SampleRequest();
  // A short report keeps the frame small, since every prefix length is tried below.
  request.ReportText = "short";
  const std::string bytes = EncodeDialogMessage(ToMessage(request));
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    TDialogMessage message;
    // Starts at 99 so the test can see consumed reset to zero on NeedMore.
    std::size_t consumed = 99;
    // Every prefix, the empty one included, must ask for more and never be refused, so the decoder
    // reads no further than cut.
    ASSERT_EQ(DecodeDialogMessage(std::string_view(bytes).substr(0, cut), message, consumed), TDialogDecode::NeedMore)
        << cut;
    EXPECT_EQ(consumed, 0u);
  }
}

TEST(DialogMessage, ForeignOrDamagedBytesAreRefused) {
  const std::string good = EncodeDialogMessage(ToMessage(SampleRequest()));
  // Overwrites bytes at an offset of a good frame, keeping its total length.
  auto with = [&](std::size_t at, std::string bytes) {
    std::string damaged = good;
    damaged.replace(at, bytes.size(), bytes);
    return damaged;
  };
  // Writes n as four little-endian bytes, the form these length fields take.
  auto lengthField = [](std::uint32_t n) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(n >> (8 * i)));
    return s;
  };
  // A field whose length runs past the frame: the first field's length made huge.
  std::string fieldPastFrame = good;
  // The frame length stays valid while the first field claims 0x7FFFFFF0 bytes, far beyond the
  // frame.
  fieldPastFrame.replace(kDialogFrameHeaderSize + 2, 4, lengthField(0x7FFFFFF0));
  // The cases: plain text, a single foreign byte, 2 written at offset 4, a frame length one over
  // kDialogMessageMaxPayload at offset 8, the oversized field above, and a frame declaring a
  // 3-byte payload, too short to hold a field header.
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"text", "GET / HTTP/1.0\r\n\r\n"},
      {"one wrong byte", "X"},
      {"other version", with(4, std::string("\x02\x00", 2))},
      {"frame too long", with(8, lengthField(kDialogMessageMaxPayload + 1))},
      {"field past its frame", fieldPastFrame},
      {"field cut inside its header", EncodeDialogMessage(TDialogMessage(1)).replace(8, 4, lengthField(3)) + "abc"},
  };
  for (const Case &c : cases) {
    TDialogMessage message;
    std::size_t consumed = 0;
    std::string error;
    // Each case must be refused outright rather than waiting for more bytes, even the single byte.
    // An error text must be given and nothing consumed.
    EXPECT_EQ(DecodeDialogMessage(c.bytes, message, consumed, &error), TDialogDecode::Invalid) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_EQ(consumed, 0u) << c.name;
  }
}

TEST(DialogMessage, MalformedListsAndUnknownFields) {
  TDialogMessage message(dmShowDialog);
  // A list that claims a billion items in eight bytes.
  message.SetBytes(20, std::string("\x00\xCA\x9A\x3B\x00\x00\x00\x00", 8));
  // A count that cannot fit in the bytes given yields no list rather than a huge allocation.
  // FromMessage then fails as a whole instead of filling a partial request.
  EXPECT_FALSE(message.List(20).has_value());
  TDialogShowRequest request;
  EXPECT_FALSE(FromMessage(message, request));
  // A field this version does not know is passed over.
  TDialogMessage later = ToMessage(SampleRequest());
  // Field 60000 is unknown to FromMessage; encode, decode and FromMessage must carry or skip it
  // and still yield the same request.
  later.SetBytes(60000, "from a later version");
  TDialogMessage decoded;
  std::size_t consumed = 0;
  ASSERT_EQ(DecodeDialogMessage(EncodeDialogMessage(later), decoded, consumed), TDialogDecode::Complete);
  ASSERT_TRUE(FromMessage(decoded, request));
  ExpectSame(SampleRequest(), request);
  // A number field of the wrong size reads as its default.
  TDialogMessage odd(dmProgressStatus);
  // A two-byte value where a number is read; FromMessage still succeeds and Percent keeps its
  // default of -1.
  odd.SetBytes(204, "12");
  TProgressStatus status;
  ASSERT_TRUE(FromMessage(odd, status));
  EXPECT_EQ(status.Percent, -1);
}

}  // namespace
