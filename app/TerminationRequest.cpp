#include "app/TerminationRequest.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

void CloseOnTermination(QWidget *window) {
  QWidget *modal = QApplication::activeModalWidget();
  if (!modal) {
    window->close();
    return;
  }
  if (modal->property(kKeepOnTermination).toBool()) return;
  // Its Esc answer (a box's cancel, "No"); a box without one is rejected.
  if (!modal->close())
    if (auto *dialog = qobject_cast<QDialog *>(modal)) dialog->reject();
  // The box's loop returns once control is back in it; look again from the loop below it.
  QPointer<QWidget> guarded(window);
  QTimer::singleShot(0, window, [guarded] {
    if (guarded) CloseOnTermination(guarded);
  });
}
