// The program's own thread class: its threads are registered with their object and class name.
#include <cxxabi.h>
#include <pthread.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "crash/ZeriruVuv.h"
#include "crash/capture/ZeriruThreadsList.h"

namespace zeriru {

namespace {
// Demangles through the C++ ABI. When the status is nonzero or no buffer comes back, the raw
// mangled name is returned instead. The unique_ptr hands the malloc'd result to std::free.
std::string Demangled(const char *name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}
}  // namespace

Thread::~Thread() = default;

bool Thread::Start() {
  if (started_) return false;
  pthread_t handle;
  if (pthread_create(&handle, nullptr, &Thread::Run, this) != 0) return false;
  handle_ = static_cast<unsigned long>(handle);
  started_ = true;
  return true;
}

void Thread::Join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

void *Thread::Run(void *self) {
  auto *thread = static_cast<Thread *>(self);
  // typeid on the dereferenced object yields its dynamic type, so the name registered is the
  // derived class's. This runs on the new thread before Execute is called.
  SetCurrentThreadObject(thread, Demangled(typeid(*thread).name()));
  thread->Execute();
  return nullptr;
}

}  // namespace zeriru
