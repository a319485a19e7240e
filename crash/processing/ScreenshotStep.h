#pragma once
// The screenshot's part of processing one exception: captured when the report may travel with one,
// written for the senders when it does, deleted and released after the sending.
#include <string>

#include "crash/report/Screenshot.h"

class TZeriruModuleOptionsEx;

class TScreenshotStep {
 public:
  // Without a display the report says that there is no screenshot, and nothing else changes.
  void Capture(const TZeriruModuleOptionsEx &working, bool sendingOn, std::string &reportText);
  // "Screenshot.png" in the temporary folder, when the report is sent with the screenshot.
  void WriteForSending(const TZeriruModuleOptionsEx &working, bool screenshotChecked);
  void Finish();
  ~TScreenshotStep() { Finish(); }

 private:
  TScreenshot picture_;
  std::string written_;
};
