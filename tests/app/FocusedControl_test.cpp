// What the crash report names as the active control of Balanços: the focused widget's class and text.
#include "app/FocusedControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Five widgets sit in a shown window. For each one that takes the focus, ReadFocusedControl must
// report the class name and what the widget shows: the line edit's text, the button's caption, the
// combo's current item, the plain text including its newline, and a six-character password as six
// asterisks. Once the window is hidden, both outputs must be empty.
TEST(FocusedControl, ClassAndTextOfTheWidgetWithTheFocus) {
  QWidget window;
  auto *layout = new QVBoxLayout(&window);
  auto *edit = new QLineEdit("Lote 42");
  auto *button = new QPushButton("Gravar");
  auto *combo = new QComboBox;
  combo->addItems({"Matriz", "Filial"});
  combo->setCurrentIndex(1);
  auto *notes = new QPlainTextEdit("conferir\nvalidade");
  auto *password = new QLineEdit("senha1");
  password->setEchoMode(QLineEdit::Password);
  for (QWidget *w : {static_cast<QWidget *>(edit), static_cast<QWidget *>(button), static_cast<QWidget *>(combo),
                     static_cast<QWidget *>(notes), static_cast<QWidget *>(password)})
    layout->addWidget(w);
  window.show();
  // Focus only lands in the active window, so the test retries activation, waiting up to 10 ms per
  // round for at most 1000 rounds.
  for (int i = 0; i < 1000 && !window.isActiveWindow(); ++i) {
    window.activateWindow();
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  ASSERT_TRUE(window.isActiveWindow());

  struct Case {
    QWidget *widget;
    const char *className;
    const char *text;
  };
  for (const Case &c : {Case{edit, "QLineEdit", "Lote 42"}, Case{button, "QPushButton", "Gravar"},
                        Case{combo, "QComboBox", "Filial"}, Case{notes, "QPlainTextEdit", "conferir\nvalidade"},
                        Case{password, "QLineEdit", "******"}}) {
    c.widget->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), c.widget) << c.className;
    // Starting from "stale" shows that ReadFocusedControl overwrites both outputs, including with
    // empty strings.
    std::string className = "stale", text = "stale";
    ReadFocusedControl(className, text);
    EXPECT_EQ(className, c.className);
    EXPECT_EQ(text, c.text);
  }

  // With the window hidden, no widget has the focus, so both strings must come back empty.
  window.hide();
  QApplication::processEvents();
  std::string className = "stale", text = "stale";
  ReadFocusedControl(className, text);
  EXPECT_EQ(className, "");
  EXPECT_EQ(text, "");
}

}  // namespace
