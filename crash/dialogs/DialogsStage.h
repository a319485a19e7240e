#pragma once
// What the dialogs stage keeps for one reporter: the exception dialog the processing calls. Owned by
// the reporter object; the start-up makes it and hands the dialog to the processing.
#include "crash/capture/Reporter.h"
#include "crash/dialogs/HostExceptionDialog.h"

struct DialogsStage : zeriru::StageState {
  THostExceptionDialog Dialog;
};

DialogsStage &DialogsStageOf(zeriru::Reporter &reporter);
