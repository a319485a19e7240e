#pragma once
// The expanded part of the detailed dialog: the tab control and the page of the selected tab
// (General, Call Stack, Modules, Processes, Assembler, CPU). Everything the pages show comes in one
// plain record that the reporter fills and the pipe carries.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "crash/report/ListRows.h"

class QTabBar;
class QLabel;

// Pages in index order; 6 and 7 are what a hidden pair maps to: no page.
enum TReportPage : int {
  kPageGeneral = 0,
  kPageCallStack = 1,
  kPageModules = 2,
  kPageProcesses = 3,
  kPageAssembler = 4,
  kPageCpu = 5,
  kPageCount = 6,
};

struct TReportPagesData {
  // The report texts (CR LF lines) shown as rich text on General, Assembler and CPU.
  std::string HeaderPart;
  std::string AssemblerText;
  std::string CpuText;
  std::vector<TListRow> CallStackRows;
  std::vector<TListRow> ModuleRows;
  std::vector<TListRow> ProcessRows;
  std::uint8_t LogOptions = 0x30;    // bit 4: Modules and Processes pages; bit 5: Assembler and CPU
  std::uint8_t DialogStartTab = 0;   // a page index 0..5
  std::uint16_t DialogOptions = 0x18F;  // bit 6: the owner-drawn caption's colours on the pages
  // Text slots by number (slot n at index n; missing slots read as empty): 5..16 tab captions and
  // page headings, 92..97, 126..132 and 133..140 column captions.
  std::vector<std::string> Texts;
  // DialogFonts: the fixed-pitch and list face and their point size; the message font is the
  // dialog's own.
  std::string FixedFontFace = "Lucida Console";
  std::string ListFontFace = "Lucida Console";
  int FontSize = 8;
  // The character set number written into the rich-text documents.
  int Charset = 0;
  // ZeriruVuv.ini, section "Coordinates": the list pages' column widths.
  std::string SettingsFile;

  const std::string &Text(int slot) const;
};

// The page a tab index shows: with LogOptions bit 4 clear, 2 and 3 become 4 and 5; then with bit 5
// clear, 4 and 5 become 6 and 7 (no page).
int PageOfTab(int tabIndex, std::uint8_t logOptions);
// The tab that shows a page; -1 when its pair is hidden.
int TabOfPage(int page, std::uint8_t logOptions);
// The page the dialog opens on: DialogStartTab, or General when it names a hidden or unknown page.
int StartPage(std::uint8_t dialogStartTab, std::uint8_t logOptions);
// Caption slots of the tabs shown, in tab order (5, 7, then 9, 11 with bit 4, then 13, 15 with bit 5).
std::vector<int> TabCaptionSlots(std::uint8_t logOptions);

class TListViewItems;
class TListView;
class QTextEdit;

class TReportPages : public QWidget {
  Q_OBJECT
 public:
  explicit TReportPages(TReportPagesData data, QWidget *parent = nullptr);
  ~TReportPages() override;  // saves the list page's column widths

  // Selects the tab and shows its page (the previous page is destroyed, its widths saved).
  void ShowPage(int tabIndex);
  // Shows a page given by its index, selecting its tab when it has one.
  void ShowPageIndex(int page);
  // The page shown now (kPageCount and above: none).
  int CurrentPage() const { return page_; }

  QTabBar *Tabs() const { return tabs_; }
  // The page widget shown now, its heading (static 102), and its text box or list (control 103).
  QWidget *PageWidget() const { return pageWidget_; }
  QLabel *PageHeading() const { return heading_; }
  QTextEdit *PageText() const { return text_; }
  TListView *PageList() const { return list_; }
  TListViewItems *PageItems() const { return items_.get(); }
  const TReportPagesData &Data() const { return data_; }
  // IDE source requests sent from activated stack rows (to any number of listeners).
  int IdeRequestsSent() const { return ideRequestsSent_; }
  // Activating a row (double-click, Enter): the IDE request for a row with a line, else a header's
  // group is folded or unfolded.
  void ActivateRow(int row);

 signals:
  // Any user input on the pages (clicks, keys, tab changes): restarts the dialog's auto-close count.
  void UserInput();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void SelectTab(int tab);
  void Show(int page);
  void DestroyPage();
  void CreateTextPage(int page);
  void CreateListPage(int page);
  void SaveColumnWidths();

  TReportPagesData data_;
  QTabBar *tabs_ = nullptr;
  QWidget *pageWidget_ = nullptr;
  QLabel *heading_ = nullptr;
  QTextEdit *text_ = nullptr;
  TListView *list_ = nullptr;
  std::unique_ptr<TListViewItems> items_;
  int page_ = kPageCount;
  bool selecting_ = false;
  int ideRequestsSent_ = 0;
};
