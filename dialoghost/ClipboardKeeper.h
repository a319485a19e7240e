#pragma once
// The report copied to the clipboard outlives the dialog host. An X11 clipboard is served by the
// program that set it and is gone when that program ends; the host ends with the exception's
// processing. So the text is handed to a keeper, this program started again on its own (detached: no
// child of the faulting program), which serves the clipboard until another program takes it.
#include <QString>

#include <functional>

class QObject;

// The keeper's switch and its run: sets the clipboard to the text of `file`, deletes the file once
// the clipboard is its own, and runs until the clipboard belongs to another program.
inline constexpr const char *kKeepClipboardSwitch = "--keep-clipboard";
int RunClipboardKeeper(const QString &file);

// Starts a keeper for `text`; `done(ok)` is called once the keeper holds the clipboard (ok) or has
// not within a few seconds, or could not start (not ok).
void StartClipboardKeeper(const QString &text, QObject *context, const std::function<void(bool ok)> &done);
