// The detailed, classic and reproduce dialogs offscreen: what they show for the options, where the
// controls go, and what each way of ending them answers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>

#include "dialoghost/ReportPages.h"
#include <QTimer>

#include <memory>

#include "dialoghost/ClassicDialog.h"
#include "dialoghost/DetailedDialog.h"
#include "dialoghost/ReproduceDialog.h"
#include "tests/dialoghost/DialogFixture.h"

namespace {

using dialogtest::DefaultRequest;
using dialogtest::WaitFor;

// True when the widget would be visible once its window is shown, so these checks work on dialogs
// that are built but never shown.
bool Shown(const QWidget *w) { return w->isVisibleTo(w->window()); }

// Runs the dialog to its answer, doing `act` once it is painted.
template <class Dialog>
TDialogAnswer RunDialog(Dialog &dialog, const std::function<void(Dialog &)> &act) {
  // The flag is set from the answered signal, and the connection is made before Start so that an
  // answer given early is still caught.
  bool answered = false;
  QObject::connect(&dialog, &THostDialog::answered, [&] { answered = true; });
  dialog.Start();
  // act runs only after the dialog reports it painted, so clicks land on a laid-out dialog; on
  // timeout the failure is recorded but act still runs.
  EXPECT_TRUE(WaitFor([&] { return dialog.Painted(); })) << "never painted";
  act(dialog);
  EXPECT_TRUE(WaitFor([&] { return answered; })) << "no answer";
  // Read after answered fired, or after WaitFor gave up, in which case it is whatever the dialog
  // holds at that moment.
  return dialog.Answer();
}

// Sends a left press and release straight to the label at its local point (2,2) with the matching
// global position, so the label reacts without a real pointer.
void Click(QLabel *label) {
  const QPointF at(2, 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, label->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // The release lists NoButton as still held, since the left button has just gone up.
  QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(label, &press);
  QApplication::sendEvent(label, &release);
}

// Each case edits the default request built with 3 and checks which controls show, whether details
// start expanded, and the tab count and current tab once the pages exist.
TEST(DetailedDialog, ControlsFollowTheOptions) {
  struct Case {
    const char *name;
    std::function<void(TDialogShowRequest &)> change;
    // Expected visibility of each control, the starting details state, and the number of tabs and
    // the current index once the pages are made.
    bool send, screenshot, copy, link, terminate, help, details, expanded;
    int tabs, currentTab;
  } cases[] = {
      {"defaults", [](auto &) {}, true, true, true, false, false, false, true, false, 6, 0},
      {"no channel", [](auto &r) { r.MailMode = 0; }, false, false, true, false, false, false, true, false, 6, 0},
      {"terminate after the third", [](auto &r) { r.ExceptionCount = 4; }, true, true, true, false, true, false, true, false, 6, 0},
      {"help, link, expanded", [](auto &r) { r.DialogOptions |= 0x210; r.SupportUrl = "http://127.0.0.1/"; }, true, true, true, true, false, true, true, true, 6, 0},
      {"forced from the classic", [](auto &r) { r.DetailsForced = true; }, true, true, true, false, false, false, false, true, 6, 0},
      {"two pages, start tab hidden", [](auto &r) { r.LogOptions = 0; r.DialogStartTab = 4; }, true, true, true, false, false, false, true, false, 2, 0},
      {"start on CPU", [](auto &r) { r.DialogStartTab = 5; }, true, true, true, false, false, false, true, false, 6, 5},
      {"assembler pair only", [](auto &r) { r.LogOptions = 0x20; r.DialogStartTab = 5; }, true, true, true, false, false, false, true, false, 4, 3},
  };
  for (const Case &c : cases) {
    // A fresh request per case, so one case's change never carries into the next.
    TDialogShowRequest r = DefaultRequest(3);
    c.change(r);
    TDetailedDialog dialog(r);
    EXPECT_EQ(Shown(dialog.SendBox()), c.send) << c.name;
    EXPECT_EQ(Shown(dialog.ScreenshotBox()), c.screenshot) << c.name;
    EXPECT_EQ(Shown(dialog.CopyBox()), c.copy) << c.name;
    EXPECT_EQ(Shown(dialog.SupportLink()), c.link) << c.name;
    EXPECT_EQ(Shown(dialog.TerminateButton()), c.terminate) << c.name;
    EXPECT_EQ(Shown(dialog.HelpButton()), c.help) << c.name;
    EXPECT_EQ(Shown(dialog.DetailsButton()), c.details) << c.name;
    EXPECT_EQ(dialog.DetailsShown(), c.expanded) << c.name;
    // A collapsed dialog comes up without its pages; they are made when first shown.
    EXPECT_EQ(dialog.Pages() != nullptr, c.expanded) << c.name;
    // The label shows the direction of the next toggle: << when expanded, >> when collapsed.
    EXPECT_EQ(dialog.DetailsButton()->text(), c.expanded ? "<< &Details" : "&Details >>") << c.name;
    // Expanded, the label shows r.Text(4); collapsed, it shows the message passed through
    // PlainText.
    EXPECT_EQ(dialog.MessageLabel()->text().toStdString(),
              c.expanded ? r.Text(4) : PlainText(r.Message)) << c.name;
    EXPECT_EQ(dialog.windowTitle(), "Error occurred") << c.name;
    EXPECT_EQ(dialog.TerminateButton()->text(), "&Restart") << c.name;
    // A collapsed dialog is expanded here, so the pages get made and the tab checks below apply to
    // every case.
    if (!c.expanded) dialog.DetailsButton()->click();
    ASSERT_NE(dialog.Pages(), nullptr) << c.name;
    EXPECT_TRUE(Shown(dialog.Pages())) << c.name;
    EXPECT_EQ(dialog.Pages()->Tabs()->count(), c.tabs) << c.name;
    // "two pages, start tab hidden" asks for tab 4 with only 2 tabs and lands on 0; "assembler
    // pair only" asks for 5 and lands on index 3 of 4 tabs.
    EXPECT_EQ(dialog.Pages()->Tabs()->currentIndex(), c.currentTab) << c.name;
    // A second click toggles back; whichever way the dialog started, the pages' visibility must
    // then match the details state.
    dialog.DetailsButton()->click();
    EXPECT_EQ(Shown(dialog.Pages()), dialog.DetailsShown()) << c.name;
  }
}

TEST(DetailedDialog, LayoutRules) {
  TDialogShowRequest r = DefaultRequest(3);
  // As in the "terminate after the third" case, a count of 4 shows the Restart button.
  r.ExceptionCount = 4;
  r.DialogOptions |= 0x200;
  TDetailedDialog dialog(r);
  // Collapsed: not resizable, at least 340 wide, buttons on the row above the check boxes.
  const QSize collapsed = dialog.CollapsedSize();
  EXPECT_GE(collapsed.width(), 340);
  EXPECT_EQ(dialog.size(), collapsed);
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  // The button row sits 34 + 32 above the bottom, leaving room for the send box at row + 34 and
  // the screenshot box at row + 50; a 200-high dialog puts the buttons at y 134.
  const int row = dialog.height() - 34 - 32;
  for (QPushButton *b : {dialog.OkButton(), dialog.TerminateButton(), dialog.HelpButton(), dialog.DetailsButton()}) {
    EXPECT_EQ(b->y(), row);
    EXPECT_EQ(b->height(), 25);
    EXPECT_GE(b->width(), 75);
  }
  // Restart hugs the left edge at 5, Help follows after an 8-pixel gap, OK keeps at least 8 clear
  // of Help, and Details ends 5 from the right edge.
  EXPECT_EQ(dialog.TerminateButton()->x(), 5);
  EXPECT_EQ(dialog.HelpButton()->x(), 5 + dialog.TerminateButton()->width() + 8);
  EXPECT_GE(dialog.OkButton()->x(), dialog.HelpButton()->geometry().right() + 1 + 8);
  EXPECT_EQ(dialog.DetailsButton()->geometry().right() + 1, dialog.width() - 5);
  // The send box spans the left half: for a 400-wide dialog that is x 4 and width 196, 16 high.
  EXPECT_EQ(dialog.SendBox()->geometry(), QRect(4, row + 34, dialog.width() / 2 - 4, 16));
  // The screenshot box is indented to x 23, one 16-pixel row under the send box.
  EXPECT_EQ(dialog.ScreenshotBox()->pos(), QPoint(23, row + 50));
  // A long message is capped at 640 wide.
  TDialogShowRequest wide = DefaultRequest(3);
  wide.Message = std::string(400, 'W');
  EXPECT_LE(TDetailedDialog(wide).CollapsedSize().width(), 640);
  // Expanded: the saved size, the pages under the message.
  dialog.DetailsButton()->click();
  EXPECT_TRUE(dialog.DetailsShown());
  // With no saved settings the expanded size is 745 by 468, plus the 34 of the check-box rows,
  // which the stored height leaves out.
  EXPECT_EQ(dialog.size(), QSize(745, 468 + 34));
  // The pages sit 4 in from each side and start at y 52, under the message; their height is 502 -
  // 90 - 34 = 378.
  EXPECT_EQ(dialog.Pages()->geometry(), QRect(4, 52, 745 - 8, 468 + 34 - 90 - 34));
  // The message is 42 high at y 8, with 48 free on the left and 8 on the right: 745 - 56 = 689
  // wide.
  EXPECT_EQ(dialog.MessageLabel()->geometry(), QRect(48, 8, 745 - 56, 42));
  // Without Help the OK button is centred.
  TDetailedDialog plain(DefaultRequest(3));
  // Centred: a 400-wide dialog with an 80-wide OK gives x = 160.
  EXPECT_EQ(plain.OkButton()->x(), (plain.width() - plain.OkButton()->width()) / 2);
}

TEST(DetailedDialog, SavedGeometryIsUsedAndWritten) {
  TDialogShowRequest r = DefaultRequest(3);
  r.DialogOptions |= 0x10;
  // The stored height of 500 becomes a window height of 534: the 34 of the check-box rows is added
  // on load and taken off again on save.
  r.Settings = {{"Coordinates/Width", "800"}, {"Coordinates/Height", "500"}, {"Coordinates/Left", "10"},
                {"Coordinates/Top", "20"}, {"Coordinates/WindowsState", "1"}};
  TDetailedDialog dialog(r);
  EXPECT_EQ(dialog.size(), QSize(800, 534));
  const TDialogAnswer a = RunDialog<TDetailedDialog>(dialog, [](TDetailedDialog &d) {
    // Resized to 700 by 480 before OK, so the answer should carry 700 and 480 - 34 = 446.
    d.resize(700, 480);
    d.OkButton()->click();
  });
  // The last matching key wins, and a missing key gives an empty string.
  auto value = [&](const std::string &key) {
    std::string found;
    for (const auto &[k, v] : a.Settings)
      if (k == "Coordinates/" + key) found = v;
    return found;
  };
  EXPECT_EQ(value("Width"), "700");
  EXPECT_EQ(value("Height"), "446");  // without the check-box rows
  EXPECT_EQ(value("WindowsState"), "1");
  // Only checks that Left was written, not its value.
  EXPECT_FALSE(value("Left").empty());
  // A value that is no number falls back to the default.
  r.Settings = {{"Coordinates/Width", "wide"}};
  EXPECT_EQ(TDetailedDialog(r).width(), 745);
}

// Every way out gives DialogKind 0 and the check boxes as they stand; in these cases only the
// Restart button sets TerminateRequested.
TEST(DetailedDialog, EveryWayOfEndingAnswers) {
  struct Case {
    const char *name;
    std::function<void(TDialogShowRequest &)> change;
    std::function<void(TDetailedDialog &)> act;
    bool send, screenshot, copy, terminate;
  } cases[] = {
      {"OK", [](auto &) {}, [](auto &d) { d.OkButton()->click(); }, true, true, false, false},
      {"Escape", [](auto &) {}, [](auto &d) {
         // Escape is sent to the dialog itself and is expected to end it with the same answer as
         // OK.
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&d, &esc);
       }, true, true, false, false},
      {"close box", [](auto &) {}, [](auto &d) { d.close(); }, true, true, false, false},
      {"Terminate", [](auto &r) { r.ExceptionCount = 5; }, [](auto &d) { d.TerminateButton()->click(); }, true, true, false, true},
      {"send unchecked, copy checked", [](auto &) {}, [](auto &d) {
         // Unchecking send disables the screenshot box, yet the answer still reports it checked:
         // the disabled box keeps its last state.
         d.SendBox()->click();
         EXPECT_FALSE(d.ScreenshotBox()->isEnabled());
         d.CopyBox()->click();
         d.OkButton()->click();
       }, false, true, true, false},
      {"details toggled twice", [](auto &) {}, [](auto &d) {
         // Two toggles build the pages and hide them again without changing the answer.
         d.DetailsButton()->click();
         d.DetailsButton()->click();
         d.OkButton()->click();
       }, true, true, false, false},
      // Hidden boxes keep what they started with: bit 7 clear leaves SendChecked and bit 0.
      {"hidden send keeps its state", [](auto &r) { r.DialogOptions &= ~0x80; }, [](auto &d) { d.OkButton()->click(); }, true, true, false, false},
      {"hidden and bit 0 clear", [](auto &r) { r.DialogOptions &= ~0x81; }, [](auto &d) { d.OkButton()->click(); }, false, true, false, false},
  };
  for (const Case &c : cases) {
    TDialogShowRequest r = DefaultRequest(3);
    c.change(r);
    TDetailedDialog dialog(r);
    const TDialogAnswer a = RunDialog<TDetailedDialog>(dialog, c.act);
    EXPECT_EQ(a.DialogKind, 0) << c.name;
    EXPECT_EQ(a.SendChecked, c.send) << c.name;
    EXPECT_EQ(a.ScreenshotChecked, c.screenshot) << c.name;
    EXPECT_EQ(a.CopyChecked, c.copy) << c.name;
    EXPECT_EQ(a.TerminateRequested, c.terminate) << c.name;
    // Painted holds because RunDialog waited for the paint before acting.
    EXPECT_TRUE(a.Painted) << c.name;
  }
}

TEST(DetailedDialog, SupportLinkOpensTheUrlAndDropsTopMost) {
  // Catches the URL instead of launching a browser; the handler is removed before the asserts, so
  // a failing assert cannot leave it installed.
  dialogtest::TUrlCatcher catcher;
  QDesktopServices::setUrlHandler("http", &catcher, "Open");
  TDialogShowRequest r = DefaultRequest(3);
  // The spaces around the URL are trimmed before it is opened, as the expected QUrl shows.
  r.SupportUrl = " http://127.0.0.1/suporte ";
  r.DialogOptions |= 0x20;  // top-most
  TDetailedDialog dialog(r);
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(dialog.SupportLink()->text(), "Go to the Support Page");
  EXPECT_EQ(dialog.SupportLink()->cursor().shape(), Qt::PointingHandCursor);
  dialog.Start();
  ASSERT_TRUE(WaitFor([&] { return dialog.Painted(); }));
  // One click opens the URL once and also clears the stay-on-top flag that the options set.
  Click(dialog.SupportLink());
  QDesktopServices::unsetUrlHandler("http");
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(catcher.opened.front(), QUrl("http://127.0.0.1/suporte"));
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
  // OK ends the dialog so it does not outlive the test.
  dialog.OkButton()->click();
}

TEST(DetailedDialog, HelpWaitsForTheReceivers) {
  // Both replies from the receiver: false keeps the dialog open, true ends it with an answer.
  for (bool close : {false, true}) {
    TDialogShowRequest r = DefaultRequest(3);
    r.DialogOptions |= 0x200;
    TDetailedDialog dialog(r);
    int clicks = 0;
    QObject::connect(&dialog, &THostDialog::customButtonClicked, [&] { ++clicks; });
    bool answered = false;
    QObject::connect(&dialog, &THostDialog::answered, [&] { answered = true; });
    dialog.Start();
    ASSERT_TRUE(WaitFor([&] { return dialog.Painted(); }));
    // The click emits customButtonClicked and leaves Help disabled until CustomButtonDone is
    // called.
    dialog.HelpButton()->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(dialog.HelpButton()->isEnabled());  // one request at a time
    dialog.CustomButtonDone(close);
    // Waits at most 300 ms; the result is not checked, since for close=false the wait is expected
    // to run out.
    WaitFor([&] { return answered; }, 300);
    EXPECT_EQ(answered, close);
    EXPECT_EQ(dialog.isVisible(), !close);
    // The dialog left open is ended with OK before the next round.
    if (!close) dialog.OkButton()->click();
  }
}

TEST(DetailedDialog, AutoCloseCountsFromTheLastKeyPress) {
  TDialogShowRequest r = DefaultRequest(3);
  r.AutoCloseSeconds = 2;
  TDetailedDialog dialog(r);
  bool answered = false;
  QObject::connect(&dialog, &THostDialog::answered, [&] { answered = true; });
  QElapsedTimer clock;
  clock.start();
  dialog.Start();
  // A key press after 1.2 s: the count starts again, so the dialog still stands at 2.5 s.
  QTimer::singleShot(1200, &dialog, [&] {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(dialog.OkButton(), &key);
  });
  WaitFor([&] { return answered; }, 2500);
  EXPECT_FALSE(answered);
  // Given up to 3 s more, the dialog must close on its own with a plain answer.
  ASSERT_TRUE(WaitFor([&] { return answered; }, 3000));
  EXPECT_GE(clock.elapsed(), 2500);  // without the key press it would have closed at 2 s
  EXPECT_EQ(dialog.Answer().DialogKind, 0);
  EXPECT_FALSE(dialog.Answer().TerminateRequested);
}

TEST(ClassicDialog, ControlsFollowTheOptions) {
  struct Case {
    const char *name;
    std::function<void(TDialogShowRequest &)> change;
    // Expected visibility of the terminate box, e-mail field, details link, description and Send
    // button, and the label of the other button.
    bool terminate, offer, link, describe, sendButton;
    const char *dontSendText;
  } cases[] = {
      {"defaults", [](auto &) {}, false, true, true, false, true, "&Don't Send"},
      {"no channel", [](auto &r) { r.MailMode = 0; }, false, false, true, false, false, "&OK"},
      {"not checked", [](auto &r) { r.SendChecked = false; }, false, true, true, false, true, "&OK"},
      {"terminate box", [](auto &r) { r.ExceptionCount = 4; }, true, true, true, false, true, "&Don't Send"},
      {"description", [](auto &r) { r.LogOptions |= 0x02; }, false, true, true, true, true, "&Don't Send"},
      {"no details link", [](auto &r) { r.DialogOptions &= ~0x08; }, false, true, false, false, true, "&Don't Send"},
  };
  for (const Case &c : cases) {
    // The classic dialog is built from the default request with 2.
    TDialogShowRequest r = DefaultRequest(2);
    c.change(r);
    TClassicDialog dialog(r);
    EXPECT_EQ(Shown(dialog.TerminateBox()), c.terminate) << c.name;
    EXPECT_EQ(Shown(dialog.Email()), c.offer) << c.name;
    EXPECT_EQ(Shown(dialog.DetailsLink()), c.link) << c.name;
    EXPECT_EQ(Shown(dialog.Description()), c.describe) << c.name;
    EXPECT_EQ(Shown(dialog.SendButton()), c.sendButton) << c.name;
    EXPECT_EQ(dialog.SendButton()->isEnabled(), c.sendButton) << c.name;
    // The second button reads "Don't Send" only while there is a send to decline; with no channel,
    // or with send unchecked, it reads OK.
    EXPECT_EQ(dialog.DontSendButton()->text(), c.dontSendText) << c.name;
    // The width of 419 and the message position at y 59 stay fixed in every case.
    EXPECT_EQ(dialog.width(), 419) << c.name;
    EXPECT_EQ(dialog.MessageLabel()->y(), 59) << c.name;
    EXPECT_EQ(dialog.windowTitle(), "Error occurred") << c.name;
    // The window type is the plain Dialog, with no other type bits set.
    EXPECT_EQ(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Dialog) << c.name;
  }
}

// kind 3 comes only from the details link; every other way of ending here gives 0.
TEST(ClassicDialog, EveryWayOfEndingAnswers) {
  struct Case {
    const char *name;
    std::function<void(TDialogShowRequest &)> change;
    std::function<void(TClassicDialog &)> act;
    int kind;
    bool send, terminate;
    const char *email, *reproduce;
  } cases[] = {
      {"Send", [](auto &) {}, [](auto &d) { d.SendButton()->click(); }, 0, true, false, "", ""},
      {"Don't Send", [](auto &) {}, [](auto &d) { d.DontSendButton()->click(); }, 0, false, false, "", ""},
      // Closing is no refusal: a report the user did not decline is still sent.
      {"close box", [](auto &) {}, [](auto &d) { d.close(); }, 0, true, false, "", ""},
      {"OK without a channel keeps the state", [](auto &r) { r.MailMode = 0; }, [](auto &d) { d.DontSendButton()->click(); }, 0, true, false, "", ""},
      {"details link", [](auto &) {}, [](auto &d) { Click(d.DetailsLink()); }, 3, true, false, "", ""},
      {"e-mail and description", [](auto &r) { r.LogOptions |= 0x02; }, [](auto &d) {
         // Surrounding spaces and blank lines are trimmed from both fields before they reach the
         // answer.
         d.Email()->setText("  ana@example.com ");
         d.Description()->setPlainText("\n  Cliquei em Compactar  \n");
         d.SendButton()->click();
       }, 0, true, false, "ana@example.com", "Cliquei em Compactar"},
      {"terminate box", [](auto &r) { r.ExceptionCount = 4; }, [](auto &d) {
         d.TerminateBox()->setChecked(true);
         d.DontSendButton()->click();
       }, 0, false, true, "", ""},
  };
  for (const Case &c : cases) {
    TDialogShowRequest r = DefaultRequest(2);
    c.change(r);
    TClassicDialog dialog(r);
    const TDialogAnswer a = RunDialog<TClassicDialog>(dialog, c.act);
    EXPECT_EQ(a.DialogKind, c.kind) << c.name;
    EXPECT_EQ(a.SendChecked, c.send) << c.name;
    EXPECT_EQ(a.TerminateRequested, c.terminate) << c.name;
    EXPECT_EQ(a.UserEmail, c.email) << c.name;
    EXPECT_EQ(a.ReproduceText, c.reproduce) << c.name;
    // The address is saved under User/Email only when one was given; an empty address writes no
    // such pair.
    const bool saved = std::find(a.Settings.begin(), a.Settings.end(),
                                 std::pair<std::string, std::string>("User/Email", c.email)) != a.Settings.end();
    // *c.email != 0 tests for a non-empty expected address.
    EXPECT_EQ(saved, *c.email != 0) << c.name;
  }
}

TEST(ClassicDialog, AddressWithoutAtKeepsTheDialogOpen) {
  TDialogShowRequest r = DefaultRequest(2);
  // A saved address without @ is put back into the field on start.
  r.Settings = {{"User/Email", "ana.example.com"}};
  TClassicDialog dialog(r);
  EXPECT_EQ(dialog.Email()->text(), "ana.example.com");
  bool answered = false;
  QObject::connect(&dialog, &THostDialog::answered, [&] { answered = true; });
  dialog.Start();
  ASSERT_TRUE(WaitFor([&] { return dialog.Painted(); }));
  QString boxText;
  // Reads and accepts whatever modal box is up 100 ms later; the click below is expected not to
  // return until that box is gone.
  QTimer::singleShot(100, [&] {
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      boxText = box->text();
      box->accept();
    }
  });
  dialog.SendButton()->click();
  EXPECT_EQ(boxText, "Invalid e-mail address.");
  EXPECT_FALSE(answered);
  EXPECT_TRUE(dialog.isVisible());
  // Emptied, it passes.
  dialog.Email()->clear();
  dialog.SendButton()->click();
  ASSERT_TRUE(WaitFor([&] { return answered; }));
  EXPECT_TRUE(dialog.Answer().SendChecked);
  EXPECT_EQ(dialog.Answer().UserEmail, "");
}

TEST(ReproduceDialog, DueAndAnswer) {
  struct Case {
    std::uint8_t logOptions;
    bool duplicate, send, saveLog, due;
  } cases[] = {{0x32, false, true, true, true},  {0x30, false, true, true, false}, {0x32, true, true, true, false},
               {0x32, false, false, true, true}, {0x32, false, true, false, true}, {0x32, false, false, false, false}};
  // From the table: due needs 0x32 rather than 0x30, a request that is no duplicate, and at least
  // one of SendChecked and SaveLog.
  for (const Case &c : cases) {
    TDialogShowRequest r = DefaultRequest(3);
    r.LogOptions = c.logOptions;
    r.IsDuplicate = c.duplicate;
    r.SendChecked = c.send;
    r.SaveLog = c.saveLog;
    EXPECT_EQ(ReproduceRequestDue(r), c.due);
  }
  TReproduceDialog dialog(DefaultRequest(3));
  EXPECT_EQ(dialog.windowTitle(), "Reproduce");
  // A lambda is no std::function, so Dialog cannot be deduced and is given explicitly.
  const TDialogAnswer a = RunDialog<TReproduceDialog>(dialog, [](TReproduceDialog &d) {
    d.Edit()->setPlainText("  abri o inventário  ");
    d.OkButton()->click();
  });
  // ReproduceAsked is set, and the text comes back with its surrounding spaces trimmed.
  EXPECT_TRUE(a.ReproduceAsked);
  EXPECT_EQ(a.ReproduceText, "abri o inventário");
}

}  // namespace

namespace {

// An exception message is the program's (or an attacker's) text: markup in it is shown, never read.
TEST(Dialogs, MessageMarkupIsShownAsText) {
  TDialogShowRequest r = DefaultRequest(3);
  // Image, bold, entity and link markup all in one message.
  r.Message = "<img src=\"file:///etc/passwd\"><b>bold</b> & <a href=\"http://127.0.0.1/\">link</a>";
  TDetailedDialog detailed(r);
  EXPECT_EQ(detailed.MessageLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(detailed.MessageLabel()->text().toStdString(), r.Message);
  // The same request with Kind 2 goes to the classic dialog.
  r.Kind = 2;
  TClassicDialog classic(r);
  EXPECT_EQ(classic.MessageLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(classic.MessageLabel()->text().toStdString(), r.Message);
  // Every label in the classic dialog, not just the message, must be plain text.
  for (QLabel *label : classic.findChildren<QLabel *>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  for (QLabel *label : {detailed.SupportLink(), detailed.MessageLabel()}) EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

}  // namespace
