/*
 * Builds the header part of a bug report. It uses a table of item names indexed by bit, a fixed
 * section layout of title and label text slots, and a value for each item taken from ReportInput.
 * BuildHeaderPart goes through every section in order and adds each item to a TLogItem; an item
 * whose bit is off in the options' report items gets an empty value. The banner is then put before
 * the rendered log.
 */
#include "crash/report/ReportHeader.h"

#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/report/LogItem.h"
#include "crash/report/ReportFormats.h"

namespace {

// The array index is the item's bit number. Each name has the form "Section|Item" and also serves
// as the key into SystemValues.
const char *const kItemNames[kReportItemCount] = {
    "Application|Start Date", "Application|Name", "Application|Version Number", "Application|Parameters",
    "Application|Compilation Date", "Application|Up Time", "Exception|Date", "Exception|Address",
    "Exception|Module Name", "Exception|Module Version", "Exception|Type", "Exception|Message",
    "Exception|ID", "Exception|Count", "Exception|Status", "Exception|Note", "User|ID", "User|Name",
    "User|Email", "User|Privileges", "User|Company", "Active Controls|Form Class",
    "Active Controls|Form Text", "Active Controls|Control Class", "Active Controls|Control Text",
    "Computer|Name", "Computer|Total Memory", "Computer|Free Memory", "Computer|Total Disk",
    "Computer|Free Disk", "Computer|System Up Time", "Computer|Processor", "Computer|Display Mode",
    "Computer|Display DPI", "Computer|Video Card", "Computer|Printer", "Operating System|Type",
    "Operating System|Build #", "Operating System|Update", "Operating System|Language",
    "Operating System|Charset", "Network|IP Address", "Network|Submask", "Network|Gateway",
    "Network|DNS 1", "Network|DNS 2", "Network|DHCP", "Custom Data|All"};

// "/opt/app/run" with description "Tool" gives "run - (Tool)"; with no description only the file
// name is returned.
std::string NameAndDescription(const std::string &path, const std::string &description) {
  std::string text = FileNameOf(path);
  if (!description.empty()) text += " - (" + description + ")";
  return text;
}

// Bits 21 to 24 are the Active Controls items.
bool IsActiveControlItem(int bit) { return bit >= 21 && bit <= 24; }

}  // namespace

const char *ReportItemName(int bit) { return bit >= 0 && bit < kReportItemCount ? kItemNames[bit] : ""; }

// Each section pairs a title text slot with its items, and each item pairs a bit with a label text
// slot. The table is built once, on the first call.
const std::vector<TReportSectionDef> &ReportSections() {
  // Company (bit 20) is printed before Privileges (bit 19).
  static const std::vector<TReportSectionDef> sections = {
      {37, {{0, 38}, {1, 39}, {2, 40}, {3, 41}, {4, 42}, {5, 43}}},
      {44, {{6, 45}, {7, 46}, {8, 47}, {9, 48}, {10, 49}, {11, 50}, {12, 51}, {13, 52}, {14, 53}, {15, 54}}},
      {55, {{16, 56}, {17, 57}, {18, 58}, {20, 59}, {19, 60}}},
      {61, {{21, 62}, {22, 63}, {23, 64}, {24, 65}}},
      {66, {{25, 67}, {26, 68}, {27, 69}, {28, 70}, {29, 71}, {30, 72}, {31, 73}, {32, 74}, {33, 75}, {34, 76},
            {35, 77}}},
      {78, {{36, 79}, {37, 80}, {38, 81}, {39, 82}, {40, 83}}},
      {84, {{41, 85}, {42, 86}, {43, 87}, {44, 88}, {45, 89}, {46, 90}}},
  };
  return sections;
}

std::string ReportItemValue(int bit, const ReportInput &in, const std::string &identifier) {
  switch (bit) {
    case 0: return FormatReportDate(in.StartTime);
    case 1: return NameAndDescription(in.MainModulePath, in.MainModuleDescription);
    case 2: return in.MainModuleVersion;
    case 3: {
      std::string text;
      // Each parameter is wrapped in double quotes, and the quoted parameters are separated by
      // blanks: {"a", "b c"} gives "a" "b c" in quotes.
      for (const auto &p : in.Parameters) text += (text.empty() ? "\"" : " \"") + p + "\"";
      return text;
    }
    // A CompileDate of 0 gives an empty value.
    case 4: return in.CompileDate == 0 ? std::string() : FormatReportDate(FromDayNumber(in.CompileDate));
    // The difference of two time points selects the duration overload.
    case 5: return FormatDuration(in.ExceptionTime - in.StartTime);
    case 6: return FormatReportDate(in.ExceptionTime);
    case 7: return in.ExceptionAddress == 0 ? std::string() : HexAddress(in.ExceptionAddress);
    case 8: return NameAndDescription(in.ExceptModulePath, in.ExceptModuleDescription);
    case 9: return in.ExceptModuleVersion;
    case 10: return in.ExceptionClassName;
    case 11: return WithFinalDot(in.ExceptionMessage);
    case 12: return identifier;
    // A report built here always shows a count of 1 and the status New.
    case 13: return "1";
    case 14: return "New";
    case 15: return {};
    case 18: return in.UserEmail;
    case 23: return in.ActiveControlClass;
    case 24: return CollapseControlChars(in.ActiveControlText);
    case 30: return in.SystemUpTimeDays ? FormatDuration(*in.SystemUpTimeDays) : std::string();
    // Every other bit, such as the user ID and name or the computer values, is looked up by its
    // item name; a missing entry gives an empty string.
    default: {
      const auto found = in.SystemValues.find(ReportItemName(bit));
      return found == in.SystemValues.end() ? std::string() : found->second;
    }
  }
}

std::string BuildHeaderPart(const ReportInput &input, const TZeriruModuleOptions &options,
                            const std::string &identifier) {
  TLogItem log(0);
  const auto items = options.ReportItems();
  for (const auto &section : ReportSections()) {
    log.AddSection(options.GetText(section.TitleSlot));
    for (const auto &item : section.Items) {
      // The item is shown only when its bit is set in ReportItems; with bit 3 set, for example,
      // Parameters is filled.
      bool enabled = (items >> item.Bit) & 1;
      // Active-control items also need MayShowWindows.
      if (IsActiveControlItem(item.Bit)) enabled = enabled && input.MayShowWindows;
      // A disabled item is still added, with an empty value and a false flag, so the section keeps
      // every label.
      log.AddItem(options.GetText(item.LabelSlot),
                  enabled ? ReportItemValue(item.Bit, input, identifier) : std::string(), enabled);
    }
  }
  // CRLF line ends: the banner, one blank line, then the rendered sections.
  return std::string(kReportBanner) + "\r\n\r\n" + log.Render();
}
