/*
 * Fills the report's active-control fields, from the program's hook when it lends one and is
 * reachable, else from the X focused window.
 */
#include "crash/processing/ActiveControl.h"

#include "crash/capture/ECore.h"
#include "crash/capture/ProgramKind.h"
#include "crash/capture/ZeriruExceptionRecord.h"
#include "crash/processing/Processing.h"
#include "platform/X11Display.h"

void ReadActiveControl(TExceptNotifyParams &params, bool programReachable) {
  if (!MayShowWindows()) return;
  const auto focused = ProgramHooks().FocusedControl;
  // Once the hook runs, no X fallback follows, even if the hook leaves the fields empty.
  if (focused && programReachable) {
    RunPendingCall([&] { focused(params.ActiveControlClass, params.ActiveControlText); });
    return;
  }
  if (const auto window = platform::ReadFocusedWindow()) {
    params.ActiveControlClass = window->className;
    params.ActiveControlText = window->title;
  }
}
