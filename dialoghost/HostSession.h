#pragma once
// The host's side of the conversation: reads the reporter's messages from the socket, opens the
// windows they ask for, and answers; it ends when the reporter says so or hangs up.
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <string>

#include "crash/delivery/DialogProtocol.h"

class QSocketNotifier;
class THostDialog;
class TProgressWindow;

class THostSession : public QObject {
  Q_OBJECT
 public:
  explicit THostSession(int fd);
  void Send(const TDialogMessage &message);

 private:
  void Readable();
  void Handle(const TDialogMessage &message);
  void ShowDialog(const TDialogShowRequest &request);
  void ShowReproduce(const TDialogShowRequest &request);
  void Adopt(THostDialog *dialog);
  // The sending's outcome box; dmMessageBoxClosed once the user closed it.
  void ShowMessageBox(const std::string &caption, const std::string &text, bool error);
  void End();

  int fd_;
  QSocketNotifier *notifier_;
  QTimer alive_;
  std::string buffer_;
  QPointer<THostDialog> dialog_;
  QPointer<TProgressWindow> progress_;
};
