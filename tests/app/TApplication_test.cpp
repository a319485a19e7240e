/*
 * Posts events to an object whose handler throws, to check the application's general error
 * handler. An exception that escapes an event handler becomes a critical box titled "Contorle de
 * Estoque" showing the exception's class name and message, and the event loop keeps running.
 * SetGeneralErrorHandler swaps out that whole reaction and is cleared with nullptr afterwards.
 */
#include <gtest/gtest.h>

#include "BoxWatcher.h"
#include "QtPrint.h"
#include "app/TApplication.h"
#include "platform/Exception.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

// An object whose event handler fails, as a workflow handler can.
class Failing : public QObject {
 public:
  // User throws a platform Exception subclass and User + 1 throws a standard library exception, so
  // both kinds of exception are covered.
  bool event(QEvent *e) override {
    if (e->type() == QEvent::User) throw EConvertError("'x' is not a valid integer value");
    if (e->type() == QEvent::User + 1) throw std::out_of_range("index 7");
    return QObject::event(e);
  }
};

TEST(GeneralErrorHandler, WhatEscapesAnEventHandlerIsShownAndTheLoopGoesOn) {
  Failing target;
  BoxWatcher boxes;
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  // Both events are posted before any processing, so one processEvents call dispatches them.
  QCoreApplication::postEvent(&target, new QEvent(QEvent::Type(QEvent::User + 1)));
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.Seen().size(), 2u);
  EXPECT_EQ(boxes.Seen()[0].title, "Contorle de Estoque");
  EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Critical);
  // The second event is dispatched while the first box is open: both are shown, the later on top.
  QStringList texts = boxes.Texts();
  // Sorted, so the check does not depend on which box was recorded first. Standard exceptions are
  // named by their type without the namespace.
  texts.sort();
  EXPECT_EQ(texts, QStringList({"EConvertError: 'x' is not a valid integer value", "out_of_range: index 7"}));
}

TEST(GeneralErrorHandler, IsReplaceableAsOnePiece) {
  std::vector<std::string> seen;
  // The replacement receives a std::exception_ptr, so it rethrows it to inspect it and records
  // only platform Exception class names.
  TApplication::SetGeneralErrorHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const Exception &x) {
      seen.push_back(x.ClassName());
    }
  });
  Failing target;
  BoxWatcher boxes;
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  // Cleared before the expectations run, so later tests get the default handler back.
  TApplication::SetGeneralErrorHandler(nullptr);
  EXPECT_EQ(seen, std::vector<std::string>({"EConvertError"}));
  // The replacement takes over reporting completely: no box appears.
  EXPECT_TRUE(boxes.Seen().empty());
}

}  // namespace
