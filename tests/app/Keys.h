#pragma once
// Keys typed into the focused control, delivered through the application as the platform would.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

inline void PressKey(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = {}) {
  QWidget *target = QApplication::focusWidget();
  if (!target) target = QApplication::activeWindow();
  if (!target) return;
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(target, &press);
  if (QWidget *after = QApplication::focusWidget()) target = after;
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(target, &release);
  QApplication::processEvents();
}

inline void TypeText(const QString &text) {
  for (QChar c : text) {
    const int key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
    PressKey(key, Qt::NoModifier, QString(c));
  }
}

// Lets pending events (activation, focus, painting) run.
inline void Settle(int rounds = 5) {
  for (int i = 0; i < rounds; ++i) QApplication::processEvents();
}
