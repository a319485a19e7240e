#pragma once
// Root of the program's exception classes: a message and a class name, as the reporter and the
// message boxes show them. The class name is the C++ class name without namespaces.
#include <stdexcept>
#include <string>
#include <typeinfo>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string &message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
  // Name of the most derived class, e.g. "EDatabaseError".
  std::string ClassName() const;
};

// Class name of any exception object: ours, a standard one ("std::bad_alloc" becomes "bad_alloc").
std::string ExceptionClassName(const std::exception &e);
// Demangled name of a type without its namespaces.
std::string UnqualifiedTypeName(const std::type_info &type);

#define DECLARE_EXCEPTION(Name, Base)                                  \
  class Name : public Base {                                           \
   public:                                                             \
    using Base::Base;                                                  \
  };

DECLARE_EXCEPTION(EInOutError, Exception)
DECLARE_EXCEPTION(EConvertError, Exception)
DECLARE_EXCEPTION(EAbort, Exception)
