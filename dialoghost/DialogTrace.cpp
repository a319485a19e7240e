/*
 * Appends one tab-separated line per call to the file named by ZERIRU_DIALOG_TRACE. The line holds
 * the event name, the window title, then each visible label, button (with its check state for
 * checkable ones) and tab bar's current tab among the window's own descendants, and finally a
 * steady-clock time in nanoseconds.
 */
#include "dialoghost/DialogTrace.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QTabBar>
#include <QWidget>


#include <chrono>
#include <cstdlib>

void TraceWindow(const QWidget *window, const char *event) {
  const char *path = std::getenv("ZERIRU_DIALOG_TRACE");
  if (!path || !*path || !window) return;
  // Tabs and newlines become spaces, so that no text can split a field or end the record early.
  auto clean = [](QString text) {
    return text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  };
  // The monotonic clock, as the fault's moment is written by the program.
  const long long ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  QStringList fields{QStringLiteral("event=%1").arg(QLatin1String(event)), QStringLiteral("title=") + clean(window->windowTitle())};
  for (const QWidget *w : window->findChildren<QWidget *>()) {
    // Skips widgets hidden within the window and widgets that belong to another top-level window,
    // such as child dialogs.
    if (!w->isVisibleTo(window) || w->window() != window) continue;
    if (auto *label = qobject_cast<const QLabel *>(w); label && !label->text().isEmpty())
      fields << QStringLiteral("label=") + clean(label->text());
    else if (auto *button = qobject_cast<const QAbstractButton *>(w); button && !button->text().isEmpty())
      fields << QStringLiteral("button=") + clean(button->text()) +
                    (button->isCheckable() ? (button->isChecked() ? QStringLiteral(" [x]") : QStringLiteral(" [ ]")) : QString());
    else if (auto *tabs = qobject_cast<const QTabBar *>(w); tabs && tabs->count() > 0)
      fields << QStringLiteral("tab=") + clean(tabs->tabText(tabs->currentIndex()));
  }
  fields << QStringLiteral("t=%1").arg(ns);
  QFile file(QString::fromLocal8Bit(path));
  // The file is opened for appending on each call; if it fails to open, nothing is written and
  // nothing is reported.
  if (file.open(QIODevice::Append | QIODevice::Text)) file.write((fields.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
}
