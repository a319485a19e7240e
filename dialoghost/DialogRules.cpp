/*
 * Derives the dialogs' decisions from a show request and provides the e-mail check and text
 * helpers; none of this touches a widget.
 */
#include "dialoghost/DialogRules.h"

#include <algorithm>

TDialogRules DialogRulesOf(const TDialogShowRequest &r) {
  TDialogRules rules;
  // Sending needs a mail or web mode, a request not marked duplicate, and the option bit.
  rules.SendOffered = (r.MailMode != 0 || r.WebMode != 0) && !r.IsDuplicate && (r.DialogOptions & kDialogSendOffered);
  rules.ScreenshotOffered = (r.SendOptions & kSendScreenshot) && rules.SendOffered &&
                            (r.DialogOptions & kDialogScreenshotOffered);
  rules.CopyOffered = (r.DialogOptions & kDialogCopyOffered) != 0;
  rules.LinkOffered = !Trimmed(r.SupportUrl).empty();
  // 34 pixels give two stacked rows, either send over screenshot on the left or copy over the link
  // on the right; any single item needs 20.
  if ((rules.SendOffered && rules.ScreenshotOffered) || (rules.CopyOffered && rules.LinkOffered))
    rules.CheckRowsHeight = 34;
  else if (rules.SendOffered || rules.ScreenshotOffered || rules.CopyOffered || rules.LinkOffered)
    rules.CheckRowsHeight = 20;
  // The comparison is strict: with TerminateButtonAfter set to 1, the button appears from the
  // second exception on.
  rules.TerminateShown = r.TerminateAction != 0 && r.ExceptionCount > r.TerminateButtonAfter;
  rules.HelpShown = (r.DialogOptions & kDialogHelpButton) != 0;
  // Forced details hide the button, so the pages cannot be collapsed.
  rules.DetailsButtonShown = (r.DialogOptions & kDialogDetailsButton) && !r.DetailsForced;
  rules.DetailsShownAtStart = r.DetailsForced || (r.DialogOptions & kDialogDetailsShown);
  rules.SendBoxChecked = r.SendChecked && (r.DialogOptions & kDialogSendChecked);
  rules.ScreenshotBoxChecked = r.ScreenshotChecked && (r.DialogOptions & kDialogScreenshotChecked);
  return rules;
}

int TerminateTextSlot(std::uint8_t terminateAction) { return terminateAction == 1 ? 18 : 19; }

TEmailCheck CheckEmail(const std::string &trimmed) {
  if (trimmed.empty()) return TEmailCheck::Empty;
  // Neither the order nor the position of the characters is checked: "a.b@c" passes while "a@b"
  // fails.
  return trimmed.find('@') != std::string::npos && trimmed.find('.') != std::string::npos ? TEmailCheck::Valid
                                                                                            : TEmailCheck::Invalid;
}

std::string PlainText(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

std::string Trimmed(const std::string &text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // A string of only whitespace gives an empty result.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}
