#include "dialoghost/ReportPages.h"

#include "crash/capture/OptionBits.h"

const std::string &TReportPagesData::Text(int slot) const {
  static const std::string kEmpty;
  return slot >= 0 && static_cast<std::size_t>(slot) < Texts.size() ? Texts[static_cast<std::size_t>(slot)] : kEmpty;
}

int PageOfTab(int tabIndex, std::uint8_t logOptions) {
  int page = tabIndex;
  if (!(logOptions & kLogOptionsModulesAndProcesses) && (page == 2 || page == 3)) page += 2;
  if (!(logOptions & kLogOptionsListing) && (page == 4 || page == 5)) page += 2;
  return page;
}

int TabOfPage(int page, std::uint8_t logOptions) {
  for (int tab = 0; tab < kPageCount; ++tab)
    if (tab < static_cast<int>(TabCaptionSlots(logOptions).size()) && PageOfTab(tab, logOptions) == page) return tab;
  return -1;
}

int StartPage(std::uint8_t dialogStartTab, std::uint8_t logOptions) {
  const int page = dialogStartTab;
  return TabOfPage(page, logOptions) < 0 ? kPageGeneral : page;
}

std::vector<int> TabCaptionSlots(std::uint8_t logOptions) {
  std::vector<int> captions{5, 7};
  if (logOptions & kLogOptionsModulesAndProcesses) captions.insert(captions.end(), {9, 11});
  if (logOptions & kLogOptionsListing) captions.insert(captions.end(), {13, 15});
  return captions;
}
