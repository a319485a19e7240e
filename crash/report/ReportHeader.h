#pragma once
// The header part of the bug report: the banner and the seven numbered sections of general
// information, each item switched by its bit of ReportItems.
#include <string>
#include <vector>

#include "crash/report/ReportInput.h"

class TZeriruModuleOptions;

inline constexpr const char *kReportBanner = "ZeriruVuv 6.0.6";
inline constexpr int kReportItemCount = 48;
inline constexpr int kCustomDataBit = 47;

// "Application|Start Date" ... "Custom Data|All", by bit.
const char *ReportItemName(int bit);

// One printed item: its ReportItems bit and the text slot of its label.
struct TReportItemDef {
  int Bit;
  int LabelSlot;
};
struct TReportSectionDef {
  int TitleSlot;
  std::vector<TReportItemDef> Items;
};
// The seven sections in print order.
const std::vector<TReportSectionDef> &ReportSections();

// The value of an item as the report shows it; identifier is the value of "Exception|ID".
std::string ReportItemValue(int bit, const ReportInput &input, const std::string &identifier);

std::string BuildHeaderPart(const ReportInput &input, const TZeriruModuleOptions &options,
                            const std::string &identifier);
