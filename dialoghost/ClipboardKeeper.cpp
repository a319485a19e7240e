/*
 * Hands the report text to a separate copy of this program so that the clipboard outlives the
 * host. StartClipboardKeeper writes the text to a temporary file, starts the keeper detached with
 * the switch and the file's path, and then polls until the file disappears. RunClipboardKeeper
 * runs in the keeper: it reads the file, takes the clipboard and removes the file as its signal
 * that the clipboard is set.
 */
#include "dialoghost/ClipboardKeeper.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>

namespace {

constexpr int kKeeperBoundMs = 5000;
constexpr int kLookEveryMs = 10;

}  // namespace

int RunClipboardKeeper(const QString &file) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return 1;
  const QString text = QString::fromUtf8(in.readAll());
  in.close();
  QClipboard *clipboard = QGuiApplication::clipboard();
  clipboard->setText(text, QClipboard::Clipboard);
  // Without ownership the file stays, so the host's polling runs out and it reports failure.
  if (!clipboard->ownsClipboard()) return 1;
  // The file gone tells the host that the clipboard is set.
  QFile::remove(file);
  // The keeper ends once another program takes the regular clipboard; changes to the selection are
  // ignored.
  QObject::connect(clipboard, &QClipboard::changed, [clipboard](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard()) QCoreApplication::quit();
  });
  return QCoreApplication::exec();
}

void StartClipboardKeeper(const QString &text, QObject *context, const std::function<void(bool ok)> &done) {
  QTemporaryFile file(QDir::tempPath() + QStringLiteral("/zeriru-clipboard-XXXXXX"));
  // The file must outlive this object, since the keeper reads it after it is closed.
  file.setAutoRemove(false);
  if (!file.open() || file.write(text.toUtf8()) < 0 || !file.flush()) {
    file.remove();
    return done(false);
  }
  const QString path = file.fileName();
  file.close();
  // Detached: the keeper is nobody's child here, so it leaves nothing to wait for behind it.
  if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kKeepClipboardSwitch), path})) {
    QFile::remove(path);
    return done(false);
  }
  auto *look = new QTimer(context);
  auto *waited = new QElapsedTimer;
  waited->start();
  QObject::connect(look, &QTimer::timeout, context, [look, waited, path, done] {
    const bool set = !QFile::exists(path);
    // Polls every 10 ms; if the file is still there after 5000 ms, done(false) is called.
    if (!set && waited->elapsed() < kKeeperBoundMs) return;
    if (!set) QFile::remove(path);  // the keeper failed; it ends on its own
    look->deleteLater();
    delete waited;
    done(set);
  });
  look->start(kLookEveryMs);
}
