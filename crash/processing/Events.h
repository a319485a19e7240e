#pragma once
// The events through which a program (and every library carrying the reporter) takes part in the
// processing of an exception. Each event goes first to the module the exception address lies in,
// through that module's export, then to the receivers (TZeriruVuv objects) from the last created to
// the first, then to the event's procedure variable.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "crash/capture/ZeriruExceptionRecord.h"

// Action codes of ExceptionActionNotify.
enum TZeriruAction : int {
  atShowingDialog = 0,
  atShowedDialog = 1,
  atSavingLog = 2,
  atSavedLog = 3,
  atSendingEmail = 4,
  atSentEmail = 5,
  atSendingWeb = 6,
  atSentWeb = 7,
  atTerminating = 8
};
// Error codes of ExceptionErrorNotify.
enum TZeriruActionError : int { aeSendingEmail = 5, aeSendingWeb = 7 };

struct TZeriruEventHandlers {
  // Handle starts true; clearing it makes the reporter skip its own handling.
  std::function<void(TZeriruExceptionRecord &, bool &handle)> OnExceptionNotify;
  std::function<void(TZeriruExceptionRecord &, bool &handle)> OnHandledExceptionNotify;
  // Execute starts true; clearing it cancels the announced step.
  std::function<void(TZeriruExceptionRecord &, int action, bool &execute)> OnExceptionActionNotify;
  // Retry starts false; setting it runs the failed sending again.
  std::function<void(TZeriruExceptionRecord &, int error, bool &retry)> OnExceptionErrorNotify;
  std::function<void(TZeriruExceptionRecord &, std::vector<std::string> &lines)> OnCustomDataRequest;
  std::function<void(TZeriruExceptionRecord &, std::vector<std::string> &files)> OnAttachedFilesRequest;
  std::function<void(TZeriruExceptionRecord &, std::vector<std::string> &fields)> OnCustomWebFieldsRequest;
  std::function<void(TZeriruExceptionRecord &, bool &closeDialog)> OnCustomButtonClick;
  // The password of enciphered debug data (at most 255 characters); the record is none when the
  // request does not come from the processing of an exception.
  std::function<void(TZeriruExceptionRecord *, std::string &password)> OnPasswordRequest;
};

// A receiver: registered in TZeriruVuvList while it lives.
class TZeriruVuv : public TZeriruEventHandlers {
 public:
  TZeriruVuv();
  ~TZeriruVuv();
  TZeriruVuv(const TZeriruVuv &) = delete;
  TZeriruVuv &operator=(const TZeriruVuv &) = delete;
};

// The procedure variables of the events: the program assigns the members it wants.
TZeriruEventHandlers &ZeriruVuvEvents();

// Delivery, in the order above. Each receiver runs on the faulting thread (through the pending call
// of the processing); a receiver that throws is passed over.
void FireExceptionNotify(TZeriruExceptionRecord &record, bool handledEvent, bool &handle);
bool FireExceptionActionNotify(TZeriruExceptionRecord &record, int action);  // the Execute flag
bool FireExceptionErrorNotify(TZeriruExceptionRecord &record, int error);    // the Retry flag
std::vector<std::string> FireCustomDataRequest(TZeriruExceptionRecord &record);
std::vector<std::string> FireAttachedFilesRequest(TZeriruExceptionRecord &record);
std::vector<std::string> FireCustomWebFieldsRequest(TZeriruExceptionRecord &record);
bool FireCustomButtonClick(TZeriruExceptionRecord &record);  // the CloseDialog flag
std::string FirePasswordRequest(TZeriruExceptionRecord *record);

// While the memory-leak report runs, events are not delivered.
void SetEventsSuspended(bool suspended);

// The exports every module carrying the reporter has: they run that module's receivers and procedure
// variables with the record as that module's current exception.
extern "C" {
void ZeriruVuv_ExceptionNotifyEvent(const TZeriruExceptionRecord *record, bool *handle);
void ZeriruVuv_HandledExceptionNotifyEvent(const TZeriruExceptionRecord *record, bool *handle);
void ZeriruVuv_ExceptionActionNotifyEvent(const TZeriruExceptionRecord *record, int action, bool *execute);
void ZeriruVuv_ExceptionErrorNotifyEvent(const TZeriruExceptionRecord *record, int error, bool *retry);
void ZeriruVuv_CustomDataRequestEventEx(const TZeriruExceptionRecord *record, std::vector<std::string> *lines);
void ZeriruVuv_AttachedFilesRequestEvent(const TZeriruExceptionRecord *record, std::vector<std::string> *files);
void ZeriruVuv_CustomWebFieldsRequestEvent(const TZeriruExceptionRecord *record, std::vector<std::string> *fields);
void ZeriruVuv_CustomButtonClickEvent(const TZeriruExceptionRecord *record, bool *closeDialog);
void ZeriruVuv_PasswordRequestEvent(char *buffer, int length);
void ZeriruVuv_PasswordRequestEventEx(const TZeriruExceptionRecord *record, char *buffer, int length);
}
