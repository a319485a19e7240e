/*
 * Runs a send job in a separate process and carries its progress back as lines of escaped,
 * tab-separated fields. On the parent side, RunSendJobInHost writes the serialised job to the
 * child and closes its input, then reads lines until ReadLine fails. It replays open, status,
 * position and close onto the real window, passes warnings to the sink, and records closed-bug and
 * result in the outcome. On the child side, ServeSendJob reads the job and runs it against
 * PipedProgressWindow, which prints each window call as such a line. The child adds a closed-bug
 * line when it applies and always ends with a result line.
 */
#include "crash/delivery/SendHost.h"

#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

#include "platform/PipedProcess.h"

namespace {

// Every tab splits the line and each field is unescaped, so a tab inside a field must arrive
// escaped. A line without tabs gives one field, so parts[0] always exists.
std::vector<std::string> SplitTabs(const std::string &line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    parts.push_back(UnescapeField(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) return parts;
    start = tab + 1;
  }
}

// The sending process's window: every call becomes a line for the process that shows the real one.
class PipedProgressWindow final : public ISendProgressWindow {
 public:
  explicit PipedProgressWindow(std::ostream &out) : out_(out) {}
  bool Open(bool topMost, const std::string &caption, const std::string &status) override {
    // std::endl flushes each line, so the parent can read progress while the job runs.
    out_ << "open\t" << (topMost ? 1 : 0) << '\t' << EscapeField(caption) << '\t' << EscapeField(status) << std::endl;
    return true;
  }
  bool WaitForFocus(int) override { return true; }  // the showing side waits
  void SetStatus(const std::string &text) override { out_ << "status\t" << EscapeField(text) << std::endl; }
  void SetProgress(int percent) override { out_ << "position\t" << percent << std::endl; }
  void Close() override { out_ << "close" << std::endl; }

 private:
  std::ostream &out_;
};

}  // namespace

SendHostOutcome RunSendJobInHost(const std::string &program, const SendJob &job, ISendProgressWindow &window,
                                 const SendWarningSink &warn, int silenceMs) {
  SendHostOutcome outcome;
  platform::PipedProcess host;
  // When the start fails, Ran stays false and Error holds what Start reported.
  if (!host.Start({program}, true, outcome.Error)) return outcome;
  std::ostringstream request;
  WriteSendJob(request, job);
  if (!host.Write(request.str())) {
    outcome.Error = "the sending process did not take the job";
    return outcome;
  }
  // The job is written whole and the input closed before any line is read back.
  host.CloseInput();
  bool windowShown = false;
  std::string line;
  // Lines with an unknown first field or too few fields are skipped.
  while (host.ReadLine(line, silenceMs)) {
    const std::vector<std::string> parts = SplitTabs(line);
    const std::string &what = parts[0];
    if (what == "open" && parts.size() >= 4) {
      // Status, position and close reach the window only after an open it accepted; after a
      // refused open they do nothing.
      windowShown = window.Open(parts[1] == "1", parts[2], parts[3]);
      if (windowShown) window.WaitForFocus(kProgressFocusWaitMs);
    } else if (what == "status" && parts.size() >= 2) {
      if (windowShown) window.SetStatus(parts[1]);
    } else if (what == "position" && parts.size() >= 2) {
      if (windowShown) window.SetProgress(std::atoi(parts[1].c_str()));
    } else if (what == "close") {
      if (windowShown) window.Close();
      windowShown = false;
    } else if (what == "warning" && parts.size() >= 3) {
      // The kind travels as its integer value, as ServeSendJob writes it, and is cast back here.
      if (warn) warn(static_cast<SendWarningKind>(std::atoi(parts[1].c_str())), parts[2]);
    } else if (what == "closed-bug") {
      outcome.ClosedBug = true;
    } else if (what == "result" && parts.size() >= 2) {
      outcome.Ran = true;
      outcome.Sent = parts[1] == "1";
    }
  }
  // A child that ended without a close line still has its window closed here.
  if (windowShown) window.Close();
  // Told its result: it ends by itself. Silent too long: it is ended.
  host.Wait(outcome.Ran ? 5000 : 0);
  // Only a result line counts as having run: a child that started but ended without one is
  // reported through Error.
  if (!outcome.Ran) outcome.Error = "the sending process ended without a result";
  return outcome;
}

int ServeSendJob(std::istream &in, std::ostream &out) {
  SendJob job;
  // Exit status 2 when no job could be read, otherwise 0 whether or not anything was sent, since
  // the result line carries that.
  if (!ReadSendJob(in, job)) return 2;
  PipedProgressWindow window(out);
  bool closedBug = false;
  const bool sent = RunSendJob(
      job, window,
      [&](SendWarningKind kind, const std::string &message) {
        out << "warning\t" << static_cast<int>(kind) << '\t' << EscapeField(message) << std::endl;
      },
      &closedBug);
  if (closedBug) out << "closed-bug" << std::endl;
  out << "result\t" << (sent ? 1 : 0) << std::endl;
  return 0;
}
