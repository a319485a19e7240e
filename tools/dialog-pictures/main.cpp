// zeriru-dialog-pictures FOLDER: pictures of the reporter's windows other than the detailed dialog
// (whose pictures come from a real fault, scripts/dialog-screenshots), made with the options' default
// texts and a sample message, each as the host shows it.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>

#include <cstdio>
#include <functional>

#include "crash/capture/ZeriruModuleOptions.h"
#include "dialoghost/ClassicDialog.h"
#include "dialoghost/DetailedDialog.h"
#include "dialoghost/DialogRules.h"
#include "dialoghost/ProgressWindow.h"
#include "dialoghost/ReproduceDialog.h"

namespace {

// Builds a request of the given kind from one options object: all its default texts, its dialog,
// send and terminate options, and its log options plus the reproduce-request flag. Fixed sample
// values fill the rest, so every picture shows the same content.
TDialogShowRequest SampleRequest(std::uint8_t kind) {
  TZeriruModuleOptions options("balancos", false);
  TDialogShowRequest r;
  r.Kind = kind;
  for (int i = 0; i < kZeriruTextCount; ++i) r.Texts.push_back(options.GetText(i));
  r.DialogOptions = options.DialogOptions();
  r.SendOptions = options.SendOptions();
  r.LogOptions = options.LogOptions() | kLogReproduceRequest;
  r.MailMode = 1;
  r.TerminateAction = options.TerminateAction();
  r.TerminateButtonAfter = 0;
  r.ExceptionCount = 1;
  r.SendChecked = true;
  r.SaveLog = true;
  r.SupportUrl = "http://127.0.0.1/suporte";
  r.Message = "Access violation at address 000055D4C2A3A1F2 in module 'balancos'. Read of address 0000000000000010.";
  r.Settings = {{"User/Email", "joana@farmacia.example"}};
  return r;
}

bool Save(QWidget &window, const QString &file) {
  window.show();
  // Twenty rounds of event processing let layout and painting settle before the grab.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  const bool ok = window.grab().save(file);
  // The path is printed even when saving failed; a failure shows only in the returned value.
  std::printf("%s\n", file.toLocal8Bit().constData());
  window.hide();
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  // Uses offscreen unless the caller chose a platform, so the tool runs without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  bool ok = true;

  TClassicDialog classic(SampleRequest(2));
  // ok &= carries on after a failed picture and only turns the exit status into 1.
  ok &= Save(classic, folder + "/dialog-classic.png");

  const TDialogShowRequest boxRequest = SampleRequest(1);
  // The message box is built directly from a kind-1 request, with text 3 as its title and the
  // message as its body, both passed through PlainText.
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(PlainText(boxRequest.Text(3))),
                  QString::fromStdString(PlainText(boxRequest.Message)), QMessageBox::Ok);
  // Plain text so that any markup characters in the message are shown as typed.
  box.setTextFormat(Qt::PlainText);
  ok &= Save(box, folder + "/dialog-messagebox.png");

  TDetailedDialog detailed(SampleRequest(3));
  ok &= Save(detailed, folder + "/dialog-detailed-all-options.png");

  TReproduceDialog reproduce(SampleRequest(3));
  ok &= Save(reproduce, folder + "/dialog-reproduce.png");

  TProgressOpen open;
  open.Caption = PlainText(SampleRequest(3).Text(110));
  open.Status = "Connecting to 127.0.0.1...";
  TProgressWindow progress(open);
  TProgressStatus status;
  status.Percent = 40;
  // A status of 40 percent so that the picture shows a partly filled bar.
  progress.Apply(status);
  ok &= Save(progress, folder + "/dialog-progress.png");
  return ok ? 0 : 1;
}
