// The host's side of the conversation in this process, over a real socket pair: the message box and
// "no dialog" answers, the Help round trip, and a reporter that sends garbage or hangs up.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <string>

#include "crash/delivery/DialogProtocol.h"
#include "dialoghost/DetailedDialog.h"
#include "dialoghost/HostSession.h"
#include "platform/ConnectedSocket.h"
#include "tests/dialoghost/DialogFixture.h"

namespace {

using dialogtest::DefaultRequest;
using dialogtest::WaitFor;

class HostSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test keeps fds[0] as the reporter's end; the session gets fds[1].
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    session = std::make_unique<THostSession>(fds[1]);
  }
  void TearDown() override {
    // The session is destroyed before the test's end is closed.
    session.reset();
    ::close(fds[0]);
  }
  void Send(const TDialogMessage &m) { ASSERT_TRUE(platform::SendAll(fds[0], EncodeDialogMessage(m), 1000)); }
  // The next message other than the sign of life, while the session's events are served.
  bool Receive(TDialogMessage &m, int timeoutMs = 5000) {
    // Each poll first decodes every complete message already buffered, skipping dmAlive; only when
    // none is left does it read whatever is available without waiting.
    return WaitFor([&] {
      for (;;) {
        std::size_t consumed = 0;
        // Any result other than Complete leaves the buffer as it is and goes on to read more
        // bytes.
        if (DecodeDialogMessage(buffer, m, consumed) != TDialogDecode::Complete) break;
        buffer.erase(0, consumed);
        if (m.Type() != dmAlive) return true;
      }
      platform::ReceiveSome(fds[0], buffer, 0);
      return false;
    }, timeoutMs);
  }
  template <class T>
  static T *Window(const char *name) {
    // The first visible top-level window with that object name; the cast gives null if the window
    // is of another class.
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->objectName() == QLatin1String(name)) return qobject_cast<T *>(w);
    return nullptr;
  }

  int fds[2] = {-1, -1};
  std::unique_ptr<THostSession> session;
  std::string buffer;
};

TEST_F(HostSessionTest, MessageBoxAndNoDialog) {
  // Built with 1, the request is answered by a message box named ErrorMessageBox.
  TDialogShowRequest box = DefaultRequest(1);
  Send(ToMessage(box));
  TDialogMessage m;
  ASSERT_TRUE(Receive(m));
  EXPECT_EQ(m.Type(), dmPainted);
  QMessageBox *shown = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (shown = Window<QMessageBox>("ErrorMessageBox")) != nullptr; }));
  EXPECT_EQ(shown->windowTitle(), "Error occurred");
  EXPECT_EQ(shown->text().toStdString(), PlainText(box.Message));
  shown->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(Receive(m));
  TDialogAnswer answer;
  ASSERT_TRUE(FromMessage(m, answer));
  EXPECT_EQ(answer.DialogKind, 0);
  EXPECT_TRUE(answer.Painted);
  EXPECT_TRUE(answer.SendChecked);

  // Built with 0, no window is looked for, yet the answer still reports painted with kind 0.
  Send(ToMessage(DefaultRequest(0)));
  ASSERT_TRUE(Receive(m));
  ASSERT_TRUE(FromMessage(m, answer));
  EXPECT_TRUE(answer.Painted);
  EXPECT_EQ(answer.DialogKind, 0);
}

TEST_F(HostSessionTest, HelpRoundTrip) {
  TDialogShowRequest r = DefaultRequest(3);
  r.DialogOptions |= 0x200;
  Send(ToMessage(r));
  TDialogMessage m;
  ASSERT_TRUE(Receive(m));
  EXPECT_EQ(m.Type(), dmPainted);
  TDetailedDialog *dialog = Window<TDetailedDialog>("DetailedDialog");
  ASSERT_NE(dialog, nullptr);
  dialog->HelpButton()->click();
  ASSERT_TRUE(Receive(m));
  EXPECT_EQ(m.Type(), dmCustomButton);
  TDialogMessage done(dmCustomButtonDone);
  // Flag 1 set, and the dialog then ends with an answer, as close=true does in
  // HelpWaitsForTheReceivers.
  done.SetFlag(1, true);
  Send(done);
  ASSERT_TRUE(Receive(m));
  TDialogAnswer answer;
  ASSERT_TRUE(FromMessage(m, answer));
  EXPECT_EQ(answer.DialogKind, 0);
  EXPECT_FALSE(answer.TerminateRequested);
}

TEST_F(HostSessionTest, GarbageOrHangUpEndsTheSession) {
  // One round with bytes that are no dialog message, and one where the test shuts its write side
  // without sending anything.
  for (const std::string bytes : {std::string("GET / HTTP/1.0\r\n\r\n"), std::string()}) {
    // TearDown then SetUp gives each round a fresh socket pair and session.
    TearDown();
    SetUp();
    buffer.clear();
    if (bytes.empty())
      ::shutdown(fds[0], SHUT_WR);
    else
      ASSERT_TRUE(platform::SendAll(fds[0], bytes, 1000));
    // The host closes its end: our read sees the end of the stream.
    bool closed = false;
    // Reads without waiting until the host's close shows up as Closed; any bytes it sends first go
    // into buffer.
    EXPECT_TRUE(WaitFor([&] { return closed = platform::ReceiveSome(fds[0], buffer, 0) == platform::SocketWait::Closed; }));
    EXPECT_TRUE(closed);
  }
}

}  // namespace
