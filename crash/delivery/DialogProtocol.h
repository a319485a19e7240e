#pragma once
// What the reporter and its dialog host say to each other, as records over TDialogMessage. The
// reporter asks; the host answers. Every record converts to a message and back; a message missing a
// field gives the field's default.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "crash/delivery/DialogMessage.h"

enum TDialogMessageType : std::uint16_t {
  // reporter -> host
  dmShowDialog = 1,        // TDialogShowRequest
  dmShowReproduce = 2,     // TDialogShowRequest (texts and options only)
  dmCustomButtonDone = 3,  // the Help button's receivers ran: tag 1 CloseDialog
  dmCopyToClipboard = 4,   // tag 1 the text
  dmOpenProgress = 5,      // TProgressOpen
  dmProgressStatus = 6,    // TProgressStatus
  dmCloseProgress = 7,
  dmQuit = 8,
  dmShowMessageBox = 9,    // tag 1 caption, tag 2 text, tag 3 error icon (else information)
  // host -> reporter
  dmHello = 100,         // the host runs: tag 1 its process id, tag 2 whether it has a display
  dmAlive = 101,         // sent every kHostAliveMs while the host runs
  dmPainted = 102,       // the dialog (or progress window) was painted once
  dmOutcome = 103,       // TDialogAnswer: the dialog ended
  dmCustomButton = 104,  // the Help button was pressed; the host waits for dmCustomButtonDone
  dmClipboardDone = 105, // tag 1 whether the text is on the clipboard
  dmProgressFocused = 106,
  dmFailed = 107,        // tag 1 why: the host cannot show what it was asked
  dmMessageBoxClosed = 108,
};

// The host says it lives this often; the reporter gives it up after kHostSilenceMs without a word.
inline constexpr int kHostAliveMs = 500;
inline constexpr int kHostSilenceMs = 5000;

// One row of a list page as the pages draw it: a header row carries HeaderText and no cells.
struct TDialogRow {
  std::vector<std::string> Cells;
  std::string HeaderText;
  bool IsHeader = false;
  std::int32_t ColourCode = 0;
  std::int32_t IconIndex = -1;
  // Call-stack rows: what a request to open the source names besides the cells.
  std::int32_t Line = 0;
  std::int32_t LineOffset = -1;
  double ModuleCompileDate = 0;
  friend bool operator==(const TDialogRow &, const TDialogRow &) = default;
};

// The texts and rows the detailed dialog's pages show.
struct TDialogPages {
  std::string GeneralText;    // the header part of the report
  std::string AssemblerText;  // the listing
  std::string CpuText;
  std::vector<TDialogRow> CallStackRows, ModuleRows, ProcessRows;
};

struct TDialogShowRequest {
  std::uint8_t Kind = 0;  // 1 message box, 2 classic dialog, 3 detailed dialog
  bool Beep = false;
  bool DetailsForced = false;
  bool SendChecked = false;
  bool ScreenshotChecked = false;
  bool TerminateRequested = false;
  bool IsDuplicate = false;
  bool SaveLog = false;
  // The options that shape the dialogs.
  std::uint16_t DialogOptions = 0;
  std::uint16_t SendOptions = 0;
  std::uint8_t LogOptions = 0;
  std::uint8_t MailMode = 0, WebMode = 0;
  std::uint8_t TerminateAction = 0;
  std::uint8_t DialogStartTab = 0;
  std::int32_t TerminateButtonAfter = 0;
  std::int32_t ExceptionCount = 0;
  std::int32_t AutoCloseSeconds = 0;
  std::string SupportUrl;
  std::vector<std::string> Texts;  // the text slots, references expanded
  std::string Message;             // the exception message
  std::string ReportText;
  std::string ScreenshotPath;
  std::uint32_t ProgramPid = 0;  // whose windows the top-most keeper keeps behind the dialog
  // The settings file, where the list pages keep their column widths.
  std::string SettingsFile;
  // Settings read from ZeriruVuv.ini: ("Section/Key", value).
  std::vector<std::pair<std::string, std::string>> Settings;
  TDialogPages Pages;

  const std::string &Text(int slot) const;
  std::string Setting(const std::string &sectionKey, const std::string &fallback) const;
};

// The dialog's decisions, and the settings it changed.
struct TDialogAnswer {
  std::uint8_t DialogKind = 0;
  bool SendChecked = false;
  bool ScreenshotChecked = false;
  bool CopyChecked = false;
  bool TerminateRequested = false;
  bool Painted = false;
  bool ReproduceAsked = false;  // the answer carries a reproduce text to add to the report
  std::string ReproduceText;
  std::string UserEmail;
  std::vector<std::pair<std::string, std::string>> Settings;
};

struct TProgressOpen {
  bool TopMost = false;
  std::uint16_t DialogOptions = 0;
  std::string Caption;
  std::string Status;
};

struct TProgressStatus {
  bool HasText = false;
  std::string Text;
  std::int32_t Percent = -1;  // -1: unchanged
};

TDialogMessage ToMessage(const TDialogShowRequest &request, std::uint16_t type = dmShowDialog);
bool FromMessage(const TDialogMessage &message, TDialogShowRequest &request);
TDialogMessage ToMessage(const TDialogAnswer &answer);
bool FromMessage(const TDialogMessage &message, TDialogAnswer &answer);
TDialogMessage ToMessage(const TProgressOpen &open);
bool FromMessage(const TDialogMessage &message, TProgressOpen &open);
TDialogMessage ToMessage(const TProgressStatus &status);
bool FromMessage(const TDialogMessage &message, TProgressStatus &status);
