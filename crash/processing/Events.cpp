/*
 * Delivers reporter events to the program and to other modules carrying the reporter. Each Fire
 * function packs its flag or list into a TExportCall and passes it to Deliver. Unless events are
 * suspended, Deliver runs inside RunPendingCall: first the export of the module that raised the
 * exception, then this module's receivers from newest to oldest, then the procedure variable.
 * Flags and lists pass by reference through every step, so each handler sees what the earlier ones
 * set. The extern "C" exports are the receiving end of the first step: they make a copy of the
 * record the current exception and run only the local handlers.
 */
#include "crash/processing/Events.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "crash/capture/CurrentModule.h"
#include "crash/capture/ECore.h"
#include "crash/capture/Reporter.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/processing/ProcessingStage.h"

namespace {

// Every access to this list here is made under the reporter's ReceiverListLock.
std::vector<TZeriruVuv *> &ReceiverList() { return ProcessingStageOf().Receivers; }

// The receivers, last created first.
std::vector<TZeriruEventHandlers *> ReceiversLastToFirst() {
  std::lock_guard lock(TheReporter().ReceiverListLock);
  // A snapshot is taken under the lock, so the lock is not held while handlers run.
  std::vector<TZeriruEventHandlers *> result(ReceiverList().rbegin(), ReceiverList().rend());
  return result;
}

// The event's export of the module holding the exception address, when that is another module.
void *ModuleExport(const TZeriruExceptionRecord &record, const char *name) {
  TZeriruModuleInfo *module = FindModuleOfAddress(record.RaiseAddress);
  // No export is looked up for an address in this module, because DeliverLocal already covers it;
  // an address in no known module gives none either.
  if (!module || module->ModuleHandle == CurrentModuleHandle()) return nullptr;
  // With RTLD_NOLOAD, a handle comes back only for a module already loaded; nothing new is loaded.
  void *handle = dlopen(module->FileName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return nullptr;
  void *symbol = dlsym(handle, name);
  dlclose(handle);  // NOLOAD only raised the count of a module that stays loaded
  return symbol;
}

template <class Call>
void Guard(Call &&call) {
  // An exception from a handler is swallowed so the rest of the chain still runs.
  try {
    call();
  } catch (...) {
  }
}

// Runs the local receivers and the procedure variable of one event (in this module).
template <class Member, class... Args>
void DeliverLocal(Member member, Args &&...args) {
  // args reach each handler as lvalues, so a bool& or vector& argument is the same object for
  // every handler.
  for (TZeriruEventHandlers *receiver : ReceiversLastToFirst())
    if (receiver->*member) Guard([&] { (receiver->*member)(args...); });
  TZeriruEventHandlers &procedures = ZeriruVuvEvents();
  if (procedures.*member) Guard([&] { (procedures.*member)(args...); });
}

// The whole delivery on the faulting thread: the module's export, then the local receivers.
template <class Export, class Member, class... Args>
void Deliver(TZeriruExceptionRecord &record, const char *exportName, Export exportCall, Member member,
             Args &&...args) {
  // Suspended delivery leaves flags and lists as the caller set them: Execute stays true, Retry
  // false.
  if (TheReporter().EventsSuspended.load()) return;
  RunPendingCall([&] {
    if (void *symbol = ModuleExport(record, exportName))
      Guard([&] { exportCall(reinterpret_cast<decltype(exportCall.Type)>(symbol)); });
    DeliverLocal(member, record, args...);
  });
}

template <class F>
struct TExportCall {
  // Never called; only its type is used, through decltype in Deliver, to cast the looked-up
  // symbol.
  F Type = nullptr;
  // The Call lambdas capture the caller's flag or list by reference, so the export writes into the
  // same variable the local handlers then see.
  std::function<void(F)> Call;
  void operator()(F f) const { Call(f); }
};

// Makes a copy of the record this module's current exception while its receivers run.
template <class Call>
void AsCurrentException(const TZeriruExceptionRecord *record, Call &&call) {
  if (!record) return;
  // The copy lives on this frame, and CurrentException points at it only during the call.
  TZeriruExceptionRecord copy = *record;
  TReporterState &state = ReporterState();
  // The previous value is restored afterwards; Guard keeps a throwing call from skipping the
  // restore.
  TZeriruExceptionRecord *previous = state.CurrentException.exchange(&copy);
  Guard([&] { call(copy); });
  state.CurrentException.store(previous);
}

}  // namespace

TZeriruVuv::TZeriruVuv() {
  std::lock_guard lock(TheReporter().ReceiverListLock);
  ReceiverList().push_back(this);
}

TZeriruVuv::~TZeriruVuv() {
  std::lock_guard lock(TheReporter().ReceiverListLock);
  auto &list = ReceiverList();
  // Removes every entry equal to this, under the same lock used when adding.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

TZeriruEventHandlers &ZeriruVuvEvents() { return ProcessingStageOf().Events; }

void SetEventsSuspended(bool suspended) { TheReporter().EventsSuspended = suspended; }

void FireExceptionNotify(TZeriruExceptionRecord &record, bool handledEvent, bool &handle) {
  using F = void (*)(const TZeriruExceptionRecord *, bool *);
  TExportCall<F> call{nullptr, [&](F f) { f(&record, &handle); }};
  if (handledEvent)
    Deliver(record, "ZeriruVuv_HandledExceptionNotifyEvent", call, &TZeriruEventHandlers::OnHandledExceptionNotify,
            handle);
  else
    Deliver(record, "ZeriruVuv_ExceptionNotifyEvent", call, &TZeriruEventHandlers::OnExceptionNotify, handle);
}

bool FireExceptionActionNotify(TZeriruExceptionRecord &record, int action) {
  // Starts true: the announced step runs unless a handler clears it.
  bool execute = true;
  using F = void (*)(const TZeriruExceptionRecord *, int, bool *);
  TExportCall<F> call{nullptr, [&](F f) { f(&record, action, &execute); }};
  Deliver(record, "ZeriruVuv_ExceptionActionNotifyEvent", call, &TZeriruEventHandlers::OnExceptionActionNotify,
          action, execute);
  return execute;
}

bool FireExceptionErrorNotify(TZeriruExceptionRecord &record, int error) {
  // Starts false: the send is retried only if a handler sets it.
  bool retry = false;
  using F = void (*)(const TZeriruExceptionRecord *, int, bool *);
  TExportCall<F> call{nullptr, [&](F f) { f(&record, error, &retry); }};
  Deliver(record, "ZeriruVuv_ExceptionErrorNotifyEvent", call, &TZeriruEventHandlers::OnExceptionErrorNotify, error,
          retry);
  return retry;
}

namespace {
std::vector<std::string> FireListRequest(TZeriruExceptionRecord &record, const char *exportName,
                                         std::function<void(TZeriruExceptionRecord &, std::vector<std::string> &)>
                                             TZeriruEventHandlers::*member) {
  // Lines accumulate: the module export appends first, then each local handler in delivery order.
  std::vector<std::string> lines;
  using F = void (*)(const TZeriruExceptionRecord *, std::vector<std::string> *);
  TExportCall<F> call{nullptr, [&](F f) { f(&record, &lines); }};
  Deliver(record, exportName, call, member, lines);
  return lines;
}
}  // namespace

std::vector<std::string> FireCustomDataRequest(TZeriruExceptionRecord &record) {
  return FireListRequest(record, "ZeriruVuv_CustomDataRequestEventEx", &TZeriruEventHandlers::OnCustomDataRequest);
}

std::vector<std::string> FireAttachedFilesRequest(TZeriruExceptionRecord &record) {
  return FireListRequest(record, "ZeriruVuv_AttachedFilesRequestEvent", &TZeriruEventHandlers::OnAttachedFilesRequest);
}

std::vector<std::string> FireCustomWebFieldsRequest(TZeriruExceptionRecord &record) {
  return FireListRequest(record, "ZeriruVuv_CustomWebFieldsRequestEvent",
                         &TZeriruEventHandlers::OnCustomWebFieldsRequest);
}

bool FireCustomButtonClick(TZeriruExceptionRecord &record) {
  bool closeDialog = false;
  using F = void (*)(const TZeriruExceptionRecord *, bool *);
  TExportCall<F> call{nullptr, [&](F f) { f(&record, &closeDialog); }};
  Deliver(record, "ZeriruVuv_CustomButtonClickEvent", call, &TZeriruEventHandlers::OnCustomButtonClick, closeDialog);
  return closeDialog;
}

std::string FirePasswordRequest(TZeriruExceptionRecord *record) {
  std::string password;
  // The same suspension check as in Deliver; the password stays empty.
  if (TheReporter().EventsSuspended.load()) return password;
  RunPendingCall([&] {
    // Without a record there is no exception address to find a module from, so only local handlers
    // run.
    if (record) {
      using F = void (*)(const TZeriruExceptionRecord *, char *, int);
      if (void *symbol = ModuleExport(*record, "ZeriruVuv_PasswordRequestEventEx")) {
        // 256 zeroed bytes, with 255 passed as the length, keep a terminator even if the export
        // fills all it is given.
        char buffer[256] = {};
        Guard([&] { reinterpret_cast<F>(symbol)(record, buffer, sizeof buffer - 1); });
        password = buffer;
      }
    }
    // Local handlers get the export's password and may replace it.
    DeliverLocal(&TZeriruEventHandlers::OnPasswordRequest, record, password);
  });
  // The result is capped at 255 characters, the limit CopyPassword also applies.
  if (password.size() > 255) password.resize(255);
  return password;
}

// ---- exports ----

extern "C" void ZeriruVuv_ExceptionNotifyEvent(const TZeriruExceptionRecord *record, bool *handle) {
  // A null out-pointer ends the call with nothing delivered; a null record does the same inside
  // AsCurrentException.
  if (!handle) return;
  AsCurrentException(record, [&](TZeriruExceptionRecord &r) {
    DeliverLocal(&TZeriruEventHandlers::OnExceptionNotify, r, *handle);
  });
}

extern "C" void ZeriruVuv_HandledExceptionNotifyEvent(const TZeriruExceptionRecord *record, bool *handle) {
  if (!handle) return;
  AsCurrentException(record, [&](TZeriruExceptionRecord &r) {
    DeliverLocal(&TZeriruEventHandlers::OnHandledExceptionNotify, r, *handle);
  });
}

extern "C" void ZeriruVuv_ExceptionActionNotifyEvent(const TZeriruExceptionRecord *record, int action, bool *execute) {
  if (!execute) return;
  AsCurrentException(record, [&](TZeriruExceptionRecord &r) {
    DeliverLocal(&TZeriruEventHandlers::OnExceptionActionNotify, r, action, *execute);
  });
}

extern "C" void ZeriruVuv_ExceptionErrorNotifyEvent(const TZeriruExceptionRecord *record, int error, bool *retry) {
  if (!retry) return;
  AsCurrentException(record, [&](TZeriruExceptionRecord &r) {
    DeliverLocal(&TZeriruEventHandlers::OnExceptionErrorNotify, r, error, *retry);
  });
}

extern "C" void ZeriruVuv_CustomDataRequestEventEx(const TZeriruExceptionRecord *record,
                                                   std::vector<std::string> *lines) {
  if (!lines) return;
  AsCurrentException(record,
                     [&](TZeriruExceptionRecord &r) { DeliverLocal(&TZeriruEventHandlers::OnCustomDataRequest, r, *lines); });
}

extern "C" void ZeriruVuv_AttachedFilesRequestEvent(const TZeriruExceptionRecord *record,
                                                    std::vector<std::string> *files) {
  if (!files) return;
  AsCurrentException(record, [&](TZeriruExceptionRecord &r) {
    DeliverLocal(&TZeriruEventHandlers::OnAttachedFilesRequest, r, *files);
  });
}

extern "C" void ZeriruVuv_CustomWebFieldsRequestEvent(const TZeriruExceptionRecord *record,
                                                      std::vector<std::string> *fields) {
  if (!fields) return;
  AsCurrentException(record, [&](TZeriruExceptionRecord &r) {
    DeliverLocal(&TZeriruEventHandlers::OnCustomWebFieldsRequest, r, *fields);
  });
}

extern "C" void ZeriruVuv_CustomButtonClickEvent(const TZeriruExceptionRecord *record, bool *closeDialog) {
  if (!closeDialog) return;
  AsCurrentException(record, [&](TZeriruExceptionRecord &r) {
    DeliverLocal(&TZeriruEventHandlers::OnCustomButtonClick, r, *closeDialog);
  });
}

namespace {
void CopyPassword(const std::string &password, char *buffer, int length) {
  if (!buffer || length <= 0) return;
  // At most 255 characters, and never more than the buffer length.
  std::size_t n = std::min<std::size_t>({password.size(), static_cast<std::size_t>(length), 255});
  std::memcpy(buffer, password.data(), n);
  // The terminator is written only when room is left after the copied characters.
  if (n < static_cast<std::size_t>(length)) buffer[n] = 0;
}
}  // namespace

extern "C" void ZeriruVuv_PasswordRequestEvent(char *buffer, int length) {
  std::string password;
  // With no record, handlers get a null record pointer and no current exception is set.
  DeliverLocal(&TZeriruEventHandlers::OnPasswordRequest, static_cast<TZeriruExceptionRecord *>(nullptr), password);
  CopyPassword(password, buffer, length);
}

extern "C" void ZeriruVuv_PasswordRequestEventEx(const TZeriruExceptionRecord *record, char *buffer, int length) {
  std::string password;
  // A null record still writes the empty password, so the buffer starts with a terminator when its
  // length is positive.
  if (record) {
    AsCurrentException(record, [&](TZeriruExceptionRecord &r) {
      TZeriruExceptionRecord *p = &r;
      DeliverLocal(&TZeriruEventHandlers::OnPasswordRequest, p, password);
    });
  }
  CopyPassword(password, buffer, length);
}
