/*
 * Wraps a thrown C++ object, taken from a std::exception_ptr, and answers questions about its type
 * with the type_info __do_catch test, the same test a catch clause uses. The stored exception_ptr
 * keeps the object alive while the record exists. ClassName first tries the Exception base, then
 * std::exception, and falls back to the demangled type name.
 */
#include "crash/capture/ZeriruExceptionRecord.h"

#include <cxxabi.h>

#include <cstdlib>

#include "platform/Exception.h"

namespace {

// The object an exception_ptr refers to (libstdc++ keeps the thrown object's address in it).
void *ObjectOf(const std::exception_ptr &pointer) {
  if (!pointer) return nullptr;
  void *object;
  static_assert(sizeof(std::exception_ptr) == sizeof(void *));
  // The static_assert guards this copy, which reads the single pointer stored inside the
  // exception_ptr.
  __builtin_memcpy(&object, &pointer, sizeof object);
  return object;
}

// Adjusts object to the base class base when the thrown type derives from it.
template <class Base>
const Base *As(void *object, const std::type_info *type) {
  void *adjusted = object;
  // A match may move adjusted to the Base subobject within the thrown object. Without a match the
  // result is nullptr.
  if (!object || !type || !typeid(Base).__do_catch(type, &adjusted, 1)) return nullptr;
  return static_cast<const Base *>(adjusted);
}

}  // namespace

TRaisedObject TRaisedObject::FromPointer(const std::exception_ptr &pointer) {
  TRaisedObject result;
  if (!pointer) return result;
  result.Owner = pointer;
  result.Object = ObjectOf(pointer);
  result.Type = pointer.__cxa_exception_type();
  return result;
}

TRaisedObject TRaisedObject::Current() { return FromPointer(std::current_exception()); }

bool TRaisedObject::IsA(const std::type_info &type) const {
  void *adjusted = Object;
  return Valid() && type.__do_catch(Type, &adjusted, 1);
}

bool TRaisedObject::IsAbort() const { return IsA(typeid(EAbort)); }

std::string TRaisedObject::ClassName() const {
  if (!Valid()) return "";
  if (const auto *e = As<Exception>(Object, Type)) return e->ClassName();
  if (const auto *e = As<std::exception>(Object, Type)) return ExceptionClassName(*e);
  int status = 0;
  // The demangled buffer comes from malloc and is freed below. If demangling fails, the name is
  // null and the mangled name is used instead.
  char *name = abi::__cxa_demangle(Type->name(), nullptr, nullptr, &status);
  std::string text = status == 0 && name ? name : Type->name();
  std::free(name);
  return text;
}

std::string TRaisedObject::Message() const {
  // No Valid() check is needed here, because As returns nullptr for a null object or type.
  if (const auto *e = As<std::exception>(Object, Type)) return e->what();
  return "Unknown error message.";
}
