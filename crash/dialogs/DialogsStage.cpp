/*
 * Finds the dialogs stage state kept by a reporter.
 */
#include "crash/dialogs/DialogsStage.h"

DialogsStage &DialogsStageOf(zeriru::Reporter &reporter) {
  return zeriru::StageStateOf<DialogsStage>(&zeriru::Reporter::DialogsStage, reporter);
}
