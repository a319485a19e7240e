#pragma once
// Answers the modal message boxes that code under test opens, and keeps what they said.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <vector>

struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

class BoxWatcher {
 public:
  // Boxes are answered with the given buttons in turn; when they run out, with the box's default.
  explicit BoxWatcher(std::deque<QMessageBox::StandardButton> answers = {}) : answers_(std::move(answers)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }

  void SetAnswers(std::deque<QMessageBox::StandardButton> answers) { answers_ = std::move(answers); }
  const std::vector<SeenBox> &Seen() const { return seen_; }
  QStringList Texts() const {
    QStringList out;
    for (const auto &b : seen_) out << b.text;
    return out;
  }

 private:
  void Poll() {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || box->property("boxWatcherSeen").toBool() || !box->isVisible()) return;
    box->setProperty("boxWatcherSeen", true);
    seen_.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
    QAbstractButton *button = box->defaultButton();
    if (!answers_.empty()) {
      button = box->button(answers_.front());
      answers_.pop_front();
    }
    if (!button) button = box->buttons().value(0);
    button->click();
  }

  QTimer timer_;
  std::deque<QMessageBox::StandardButton> answers_;
  std::vector<SeenBox> seen_;
};
