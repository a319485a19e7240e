// What the options decide about the dialogs: offered boxes, check-box rows, buttons, pages.
#include <gtest/gtest.h>

#include "dialoghost/DialogRules.h"
#include "tests/dialoghost/DialogFixture.h"

namespace {

using dialogtest::DefaultRequest;

// The boxes start checked from the outcome and the bits, whether shown or not: a hidden box keeps
// that state to the end.
TEST(DialogRules, OfferedBoxesRowsAndButtons) {
  // Each case changes one thing in the default request of kind 3 and lists every rule it expects;
  // the case name is printed with any failure.
  struct Case {
    const char *name;
    std::function<void(TDialogShowRequest &)> change;
    bool send, screenshot, copy, link;
    int rows;
    bool terminate, help, details, sendBox, screenshotBox;
  } cases[] = {
      {"defaults", [](auto &) {}, true, true, true, false, 34, false, false, true, true, true},
      {"no sending channel", [](auto &r) { r.MailMode = 0; }, false, false, true, false, 20, false, false, true, true, true},
      {"web only still sends", [](auto &r) { r.MailMode = 0; r.WebMode = 1; }, true, true, true, false, 34, false, false, true, true, true},
      {"a repeat is not sent", [](auto &r) { r.IsDuplicate = true; }, false, false, true, false, 20, false, false, true, true, true},
      {"bit 7 clear: send hidden", [](auto &r) { r.DialogOptions &= ~0x80; }, false, false, true, false, 20, false, false, true, true, true},
      {"bit 8 clear: no screenshot", [](auto &r) { r.DialogOptions &= ~0x100; }, true, false, true, false, 20, false, false, true, true, true},
      {"screenshot not sent", [](auto &r) { r.SendOptions &= ~0x10; }, true, false, true, false, 20, false, false, true, true, true},
      {"copy and link", [](auto &r) { r.MailMode = 0; r.SupportUrl = "http://127.0.0.1/"; }, false, false, true, true, 34, false, false, true, true, true},
      {"nothing offered", [](auto &r) { r.MailMode = 0; r.DialogOptions &= ~0x04; }, false, false, false, false, 0, false, false, true, true, true},
      {"blank link is none", [](auto &r) { r.MailMode = 0; r.DialogOptions &= ~0x04; r.SupportUrl = "  "; }, false, false, false, false, 0, false, false, true, true, true},
      {"fourth exception: Terminate", [](auto &r) { r.ExceptionCount = 4; }, true, true, true, false, 34, true, false, true, true, true},
      {"action 0: never Terminate", [](auto &r) { r.ExceptionCount = 9; r.TerminateAction = 0; }, true, true, true, false, 34, false, false, true, true, true},
      {"help and no details", [](auto &r) { r.DialogOptions = (r.DialogOptions | 0x200) & ~0x08; }, true, true, true, false, 34, false, true, false, true, true},
      {"details forced hides Details", [](auto &r) { r.DetailsForced = true; }, true, true, true, false, 34, false, false, false, true, true},
      {"bit 0 clear: send unchecked", [](auto &r) { r.DialogOptions &= ~0x01; }, true, true, true, false, 34, false, false, true, false, true},
      {"not checked before", [](auto &r) { r.SendChecked = false; r.ScreenshotChecked = false; }, true, true, true, false, 34, false, false, true, false, false},
  };
  // Each case starts from a fresh default request, so changes never carry over from one case to
  // the next.
  for (const Case &c : cases) {
    TDialogShowRequest r = DefaultRequest(3);
    c.change(r);
    const TDialogRules rules = DialogRulesOf(r);
    // In every case where sending is not offered, the screenshot is not offered either.
    EXPECT_EQ(rules.SendOffered, c.send) << c.name;
    EXPECT_EQ(rules.ScreenshotOffered, c.screenshot) << c.name;
    EXPECT_EQ(rules.CopyOffered, c.copy) << c.name;
    EXPECT_EQ(rules.LinkOffered, c.link) << c.name;
    // Across these cases the height is 34 whenever a screenshot box or a link is offered, 20 when
    // only other boxes are, and 0 when none is.
    EXPECT_EQ(rules.CheckRowsHeight, c.rows) << c.name;
    // Terminate shows only in the fourth-exception case, where ExceptionCount 4 is above the
    // default TerminateButtonAfter of 3; action 0 hides it even at 9.
    EXPECT_EQ(rules.TerminateShown, c.terminate) << c.name;
    EXPECT_EQ(rules.HelpShown, c.help) << c.name;
    EXPECT_EQ(rules.DetailsButtonShown, c.details) << c.name;
    EXPECT_EQ(rules.SendBoxChecked, c.sendBox) << c.name;
    EXPECT_EQ(rules.ScreenshotBoxChecked, c.screenshotBox) << c.name;
  }
}

TEST(DialogRules, TerminateText) {
  // Action 1 picks slot 18, '&Terminate' in the default texts, and action 2 picks slot 19,
  // '&Restart'.
  EXPECT_EQ(TerminateTextSlot(1), 18);
  EXPECT_EQ(TerminateTextSlot(2), 19);
}

TEST(DialogRules, EmailCheck) {
  EXPECT_EQ(CheckEmail(""), TEmailCheck::Empty);
  EXPECT_EQ(CheckEmail("ana@example.com"), TEmailCheck::Valid);
  EXPECT_EQ(CheckEmail("ana.example.com"), TEmailCheck::Invalid);
  EXPECT_EQ(CheckEmail("ana@example"), TEmailCheck::Invalid);
  // Trimmed strips spaces and CR LF at both ends; PlainText turns CR LF into LF but keeps a lone
  // CR.
  EXPECT_EQ(Trimmed("  a b \r\n"), "a b");
  EXPECT_EQ(PlainText("a\r\nb\rc"), "a\nb\rc");
}

}  // namespace
