#include "app/FocusedControl.h"

#include <QApplication>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>

void ReadFocusedControl(std::string &className, std::string &text) {
  className.clear();
  text.clear();
  const QWidget *widget = QApplication::focusWidget();
  if (!widget) return;
  className = widget->metaObject()->className();
  // Edits, buttons and labels carry "text", lists "currentText", text editors "plainText".
  for (const char *property : {"text", "currentText", "plainText"}) {
    const QVariant value = widget->property(property);
    if (value.isValid() && value.canConvert<QString>()) {
      QString shown = value.toString();
      // A password box never gives its password away: one "*" per character.
      if (const auto *edit = qobject_cast<const QLineEdit *>(widget); edit && edit->echoMode() != QLineEdit::Normal)
        shown.fill(QLatin1Char('*'));
      text = shown.toStdString();
      return;
    }
  }
}
