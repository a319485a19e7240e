#pragma once
// Exception filters of a module's options: which exceptions get which dialog, handler and action.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

class TZeriruModuleOptions;

struct TZeriruExceptionFilter {
  bool Enabled = true;
  std::string ExceptionClass;
  std::string ReplacementMessage;
  std::uint8_t ExceptionKind = 0;  // 0 every exception, 1 handled only, 2 unhandled only
  std::uint8_t DialogChoice = 0;   // 0 none, 1 the options' DialogType, 2 message box, 3 classic, 4 detailed
  std::uint8_t HandlerChoice = 0;  // 0 nobody (dropped), 1 run-time library only, 2 the reporter
  std::uint8_t ActionChoice = 0;   // 0 nothing, 1 terminate, 2 restart
  bool operator==(const TZeriruExceptionFilter &) const = default;
};

class TZeriruExceptionsFilters {
 public:
  explicit TZeriruExceptionsFilters(TZeriruModuleOptions *owner) : owner_(owner) {}
  TZeriruExceptionsFilters(const TZeriruExceptionsFilters &) = delete;
  TZeriruExceptionsFilters &operator=(const TZeriruExceptionsFilters &) = delete;

  void Add(const TZeriruExceptionFilter &filter);
  void Delete(int index);
  void Clear();
  const TZeriruExceptionFilter &Item(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  int Count() const { return static_cast<int>(items_.size()); }
  void AssignFrom(const TZeriruExceptionsFilters &source);

  // Index of the first enabled filter whose kind fits and whose class is the exception's class or one
  // of its ancestors (trimmed, without regard to case); -1 when none matches.
  int Match(const std::vector<std::string> &classAndAncestors, bool handled) const;
  int Match(const std::exception &e, bool handled) const;

 private:
  void Changed();
  TZeriruModuleOptions *owner_;
  std::vector<TZeriruExceptionFilter> items_;
};

// The class name of the exception object followed by its ancestors' (unqualified, most derived first,
// each once), read from the C++ run-time type information.
std::vector<std::string> ExceptionClassAndAncestors(const std::exception &e);
