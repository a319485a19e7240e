#pragma once
// What the options decide about the dialogs, apart from any widget: which boxes and buttons there
// are, how high the check-box rows are, which pages are shown and which one first.
#include <cstdint>
#include <string>
#include <vector>

#include "crash/delivery/DialogProtocol.h"

// DialogOptions bits.
inline constexpr std::uint16_t kDialogSendChecked = 1u << 0;
inline constexpr std::uint16_t kDialogScreenshotChecked = 1u << 1;
inline constexpr std::uint16_t kDialogCopyOffered = 1u << 2;
inline constexpr std::uint16_t kDialogDetailsButton = 1u << 3;
inline constexpr std::uint16_t kDialogDetailsShown = 1u << 4;
inline constexpr std::uint16_t kDialogTopMost = 1u << 5;
inline constexpr std::uint16_t kDialogOwnCaption = 1u << 6;
inline constexpr std::uint16_t kDialogSendOffered = 1u << 7;
inline constexpr std::uint16_t kDialogScreenshotOffered = 1u << 8;
inline constexpr std::uint16_t kDialogHelpButton = 1u << 9;
// LogOptions bits the dialogs read.
inline constexpr std::uint8_t kLogReproduceRequest = 1u << 1;
inline constexpr std::uint8_t kLogModulesAndProcesses = 1u << 4;
inline constexpr std::uint8_t kLogAssemblerAndCpu = 1u << 5;
// SendOptions bit of the screenshot.
inline constexpr std::uint16_t kSendScreenshot = 1u << 4;

struct TDialogRules {
  bool SendOffered = false;
  bool ScreenshotOffered = false;
  bool CopyOffered = false;
  bool LinkOffered = false;
  int CheckRowsHeight = 0;  // 0, 20 or 34 pixels
  bool TerminateShown = false;
  bool HelpShown = false;
  bool DetailsButtonShown = false;
  bool DetailsShownAtStart = false;
  // Initial states of the check boxes.
  bool SendBoxChecked = false;
  bool ScreenshotBoxChecked = false;
};

TDialogRules DialogRulesOf(const TDialogShowRequest &request);

// The text of the Terminate/Restart button: text 18 for action 1, else text 19.
int TerminateTextSlot(std::uint8_t terminateAction);

// The classic dialog's e-mail check: empty passes; otherwise it needs both "@" and ".".
enum class TEmailCheck { Empty, Valid, Invalid };
TEmailCheck CheckEmail(const std::string &trimmed);

// Texts of the options: CR LF line ends to LF.
std::string PlainText(const std::string &text);
std::string Trimmed(const std::string &text);
