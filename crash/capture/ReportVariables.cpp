/*
 * Keeps the current report's name-value list under the reporter's lock, and expands %NAME%
 * references against that list before the process environment.
 */
#include "crash/capture/ReportVariables.h"

#include <cstdlib>
#include <mutex>

#include "crash/capture/Reporter.h"
#include "platform/Environment.h"

void SetReportVariables(ReportVariableList variables) {
  zeriru::Reporter &reporter = TheReporter();
  std::lock_guard lock(reporter.ReportVariablesLock);
  // The whole list is replaced at once, so readers see either the old set or the new one, never a
  // mix.
  reporter.ReportVariables = std::move(variables);
}

std::optional<std::string> ReportVariable(const std::string &name) {
  zeriru::Reporter &reporter = TheReporter();
  std::lock_guard lock(reporter.ReportVariablesLock);
  // A linear search in which the first pair with the name wins when a name appears twice.
  for (const auto &[key, value] : reporter.ReportVariables)
    if (key == name) return value;
  return std::nullopt;
}

std::string ExpandReportVariables(const std::string &text) {
  return platform::ExpandEnvironmentRefs(text, [](const std::string &name) -> std::optional<std::string> {
    // Report variables take precedence over environment variables of the same name.
    if (auto value = ReportVariable(name)) return value;
    const char *value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
}
