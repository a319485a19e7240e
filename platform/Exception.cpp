/*
 * Demangles an object's dynamic type name and strips its namespaces, giving the class name for
 * program and standard exceptions alike.
 */
#include "platform/Exception.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

std::string UnqualifiedTypeName(const std::type_info &type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  // If demangling fails, the raw name is kept.
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  // Cut namespaces, but not inside template arguments.
  const auto angle = name.find('<');
  // Searching back from the first '<' skips template arguments: "ns::T<std::string>" gives
  // "T<std::string>".
  const auto colon = name.rfind("::", angle);
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::string Exception::ClassName() const { return UnqualifiedTypeName(typeid(*this)); }

std::string ExceptionClassName(const std::exception &e) { return UnqualifiedTypeName(typeid(e)); }
