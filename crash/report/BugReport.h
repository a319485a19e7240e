#pragma once
// The texts of one exception's bug report, kept in step: the header part, the full text (also the
// exception record's ReportText), the sendable copy, the listing with its heading, and the CPU text.
#include <string>
#include <vector>

#include "crash/report/ReportInput.h"

class TZeriruModuleOptions;

class TBugReport {
 public:
  // Clears every text, then builds them all from the input.
  void BuildReport(const ReportInput &input, const TZeriruModuleOptions &options);
  void Clear();

  // Insert one further numbered section (numbered 8, after the header part and those inserted
  // before it) into the full text; the header part grows to include it.
  void AddReportSection(const std::string &title, const std::string &text);
  // One item per "name=value" line; nothing is added for no lines.
  void AddCustomSection(const std::string &title, const std::vector<std::string> &lines);
  // Replaces the value of one header item (the dialog's e-mail address, item 3.3) everywhere.
  bool ReplaceItemValue(const std::string &itemNumber, const std::string &value);

  // Kept equal to the full text: the exception record's ReportText, while bound.
  void BindReportText(std::string *reportText);

  const std::string &HeaderPart() const { return header_; }
  const std::string &FullText() const { return full_; }
  const std::string &SendableText() const { return sendable_; }
  const std::string &AssemblerHeading() const { return assemblerHeading_; }
  const std::string &AssemblerText() const { return assemblerText_; }
  const std::string &CpuText() const { return cpu_; }
  const std::string &Identifier() const { return identifier_; }

 private:
  void InsertSection(const std::string &rendered);
  void Published();

  std::string header_, full_, sendable_, assemblerHeading_, assemblerText_, cpu_, identifier_;
  std::string *reportText_ = nullptr;
};

// The report of the exception in course (processing runs one exception at a time).
TBugReport &CurrentBugReport();
