// zeriru-dialog: the reporter's windows, in a process of their own. Started by the reporter of a
// faulting program with its end of a socket pair as descriptor 3; nothing of the faulting program
// (its locks, its heap, its frozen event loop) reaches the windows. Started by itself with
// --keep-clipboard, it serves a copied report on the clipboard after the dialogs are gone.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <cstring>
#include <string>


#include "crash/delivery/DialogProtocol.h"
#include "dialoghost/ClipboardKeeper.h"
#include "dialoghost/HostSession.h"
#include "platform/ChildProcess.h"
#include "platform/ConnectedSocket.h"

namespace {

constexpr int kReporterFd = 3;

// Whether a user can see the windows. A program that runs offscreen (a test, a service) has nobody to
// answer a dialog there: the host refuses rather than wait for an answer that cannot come, unless
// $ZERIRU_DIALOG_OFFSCREEN asks for it (pictures of the dialogs, benchmarks).
bool HasDisplay() {
  const char *platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0 && std::strncmp(platform, "wayland", 7) != 0) {
    const char *offscreen = std::getenv("ZERIRU_DIALOG_OFFSCREEN");
    return offscreen && *offscreen == '1';
  }
  const char *x = std::getenv("DISPLAY");
  const char *w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// The host is started when a fault is taken and waits while the reporter takes the stacks and writes
// the report. Meanwhile the font configuration is read, the fonts loaded and a dialog's widgets
// polished, which the first dialog would otherwise pay for before its first paint.
void WarmUp() {
  QDialog dialog;
  auto *layout = new QVBoxLayout(&dialog);
  auto *label = new QLabel(QStringLiteral("Access violation at address 0000000000000000 in module"), &dialog);
  QFont bold = label->font();
  bold.setBold(true);
  auto *heading = new QLabel(QStringLiteral("Error occurred"), &dialog);
  heading->setFont(bold);
  layout->addWidget(heading);
  layout->addWidget(label);
  layout->addWidget(new QCheckBox(QStringLiteral("Send this error report"), &dialog));
  layout->addWidget(new QPushButton(QStringLiteral("OK"), &dialog));
  dialog.ensurePolished();
  for (QWidget *w : dialog.findChildren<QWidget *>()) w->ensurePolished();
  (void)dialog.sizeHint();
  (void)QFontMetrics(bold).horizontalAdvance(heading->text());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], kKeepClipboardSwitch) == 0) {
    QApplication app(argc, argv);
    return RunClipboardKeeper(QString::fromLocal8Bit(argv[2]));
  }
  if (!platform::AdoptInheritedDescriptor(kReporterFd)) {
    std::fprintf(stderr, "zeriru-dialog: started by the crash reporter only (descriptor 3 is not open)\n");
    return 2;
  }
  TDialogMessage hello(dmHello);
  hello.SetNumber(1, platform::OwnProcessId());
  if (!HasDisplay()) {
    TDialogMessage failed(dmFailed);
    failed.SetBytes(1, "no display (DISPLAY is not set)");
    platform::SendAll(kReporterFd, EncodeDialogMessage(failed), 2000);
    return 3;
  }
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  THostSession session(kReporterFd);
  hello.SetFlag(2, true);
  session.Send(hello);
  WarmUp();
  return app.exec();
}
