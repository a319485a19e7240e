/*
 * Carries one exception's screenshot from capture through a PNG file for the senders to deletion;
 * Finish, also run by the destructor, removes that file and releases the picture.
 */
#include "crash/processing/ScreenshotStep.h"

#include <unistd.h>

#include "crash/capture/OptionBits.h"
#include "crash/capture/ZeriruModuleOptions.h"

void TScreenshotStep::Capture(const TZeriruModuleOptionsEx &working, bool sendingOn, std::string &reportText) {
  if (!sendingOn || !(working.SendOptions() & kSendOptionsScreenshot)) return;
  // A successful capture leaves the report unchanged; a failed one appends the note, starting a
  // new line when the text does not already end with one.
  if (picture_.Capture(working.SendOptions())) return;
  if (!reportText.empty() && reportText.back() != '\n') reportText += "\r\n";
  reportText += std::string(kNoScreenshotNote) + "\r\n";
}

void TScreenshotStep::WriteForSending(const TZeriruModuleOptionsEx &working, bool screenshotChecked) {
  if (!screenshotChecked || !(working.SendOptions() & kSendOptionsScreenshot) || !picture_.Captured()) return;
  const std::string file = ScreenshotFileName(working.SendOptions());
  // A failure to write is ignored: the report goes without the picture.
  if (picture_.WritePng(file)) written_ = file;
}

void TScreenshotStep::Finish() {
  if (!written_.empty()) ::unlink(written_.c_str());
  written_.clear();
  picture_.Release();
}
