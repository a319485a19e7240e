/*
 * Builds every message box on the active window with a default button and waits for the answer.
 * The title of information and application-error boxes is one process-wide string that can be
 * changed at run time.
 */
#include "app/Messages.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// A function-local static, so the title exists on first use whatever the order of static
// initialisation.
QString &Title() {
  static QString title = QStringLiteral("Contorle de Estoque");
  return title;
}

QMessageBox::StandardButton Show(QMessageBox::Icon icon, const QString &title, const QString &text,
                                 QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton defaultButton) {
  QWidget *owner = QApplication::activeWindow();
  QMessageBox box(icon, title, text, buttons, owner);
  box.setDefaultButton(defaultButton);
  // exec() runs a nested event loop until the box closes; its result is the standard button
  // pressed.
  const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
  // The window that owned the box becomes active again before the caller goes on, so its activation
  // handler runs now and a focus the caller sets afterwards is the one that stays.
  if (owner && owner->isVisible()) owner->activateWindow();
  // Delivers the events queued by activateWindow before the caller continues.
  QApplication::processEvents();
  return answer;
}

}  // namespace

QString ApplicationTitle() { return Title(); }
void SetApplicationTitle(const QString &title) { Title() = title; }

void ShowMessage(const QString &text) {
  Show(QMessageBox::Information, Title(), text, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowApplicationError(const QString &text) {
  Show(QMessageBox::Critical, Title(), text, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowErrorBox(const QString &text) {
  Show(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, QMessageBox::Ok);
}

bool ConfirmYesNo(const QString &text) {
  return Show(QMessageBox::Question, QStringLiteral("Confirm"), text,
              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

bool ConfirmOkCancel(const QString &text) {
  return Show(QMessageBox::Question, QStringLiteral("Confirm"), text,
              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
}
