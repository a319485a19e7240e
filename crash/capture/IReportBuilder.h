#pragma once
// The report builder as the processing calls it; the report stage's builder plugs in here.
#include <string>
#include <vector>

#include "crash/capture/ZeriruExceptionRecord.h"

class TZeriruModuleOptionsEx;

// Builds the bug report text of the exception in course.
class IReportBuilder {
 public:
  virtual ~IReportBuilder() = default;
  // withLists: the module and process tables are wanted (LogOptions bit 4).
  virtual std::string BuildReport(const TZeriruExceptionRecord &record, const TExceptNotifyParams &params,
                                  const TZeriruModuleOptionsEx &options, const std::string &identifier,
                                  bool withLists) = 0;
  // Adds a section of "name=value" lines to the report.
  virtual void AddCustomSection(std::string &report, const std::string &title,
                                const std::vector<std::string> &lines) = 0;
};
