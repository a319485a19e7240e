#pragma once
// The environment of the report in course (_MainModuleName, _ExceptMsg, _BugReport, ...): set by the
// processing for each exception, read by the event receivers and by the option texts' %NAME%
// references. The reporter keeps it; the process environment is not written, since the program's own
// threads read that while the processing thread would be changing it.
#include <optional>
#include <string>
#include <utility>
#include <vector>

using ReportVariableList = std::vector<std::pair<std::string, std::string>>;

void SetReportVariables(ReportVariableList variables);
// The value of the report's variable, none when the report has no such variable.
std::optional<std::string> ReportVariable(const std::string &name);
// %NAME% references replaced by the report's variables, else by the process environment.
std::string ExpandReportVariables(const std::string &text);
