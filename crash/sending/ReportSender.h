#pragma once
// The sender: the report's files written and packed, the e-mail and web channels run with the
// program's events around them, the outcome told, an unsent report kept, the temporary files removed.
// The channels run in zeriru-send when it can be found (see docs/sending.md), else here.
#include <cstdint>
#include <string>

#include "crash/capture/ExceptionDialog.h"
#include "crash/capture/Reporter.h"
#include "crash/delivery/HostProgressWindow.h"
#include "crash/delivery/SendProgress.h"

// SendOptions bits of the sending itself.
inline constexpr std::uint16_t kSendOptionsShowResult /* bit 1 */ = 1u << 1;
inline constexpr std::uint16_t kSendOptionsBackground /* bit 7 */ = 1u << 7;
// BehaviourOptions bits of a sending that failed.
inline constexpr std::uint16_t kBehaviourUnsentToClipboard /* bit 4 */ = 1u << 4;
inline constexpr std::uint16_t kBehaviourKeepUnsentArchive /* bit 5 */ = 1u << 5;
// Archives kept in the fault-log folder at most.
inline constexpr int kKeptArchives = 10;

class TReportSender final : public IReportSender {
 public:
  // StartSending: in a background TSendThread with SendOptions bit 7 (and not inline), else here.
  void SendReport(TZeriruExceptionRecord &record, TZeriruModuleOptionsEx &options) override;
  // The whole sending on this thread; true when every channel that ran succeeded.
  bool SendReportNow(TZeriruExceptionRecord &record, const TZeriruModuleOptionsEx &options);

  // The progress window (the dialog host's); none: NoProgressWindow.
  void SetProgressWindow(ISendProgressWindow *window) { window_ = window; }
  // The sending process; empty: found beside the program (ZERIRU_SEND_PROGRAM first); "-": none,
  // the channels run in this process.
  void SetSendProgram(std::string program) { program_ = std::move(program); }
  std::string SendProgram() const;

  bool Sent() const { return sent_; }

 private:
  ISendProgressWindow *window_ = nullptr;
  std::string program_;
  bool sent_ = false;
};

struct SendingStage : zeriru::StageState {
  TReportSender Sender;
  // The progress window, in a dialog host of its own.
  HostProgressWindow Progress;
};
SendingStage &SendingStageOf();
SendingStage &SendingStageOf(zeriru::Reporter &reporter);

// The name an unsent archive is kept under in the fault-log folder, and the trimming to the newest
// `keep` (by name) of its "*.zip" files.
void KeepUnsentArchive(const std::string &archive, const std::string &folder, const std::string &name, int keep);
