/*
 * Maps tabs to pages according to the LogOptions bits, and builds one page at a time inside
 * TReportPages. Show destroys the previous page, saving a list's column widths to the settings
 * file first. It then creates a heading and either a read-only text box or a list. The text box
 * gets the report text rendered as rich text and read back with ReadRtf. The list gets the page's
 * rows and column widths read from settings. Tab changes made by code raise selecting_ so that
 * they do not count as user input, and an event filter turns clicks, wheel turns and keys into
 * UserInput.
 */
#include "dialoghost/ReportPages.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QTabBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "crash/capture/OptionBits.h"
#include "crash/capture/ZeriruSettings.h"
#include "crash/report/AssemblerRtf.h"
#include "crash/report/CpuRtf.h"
#include "crash/report/GeneralRtf.h"
#include "dialoghost/EListView.h"
#include "dialoghost/IdeSourceRequest.h"
#include "dialoghost/RtfReader.h"
#include "platform/WindowActivation.h"

const std::string &TReportPagesData::Text(int slot) const {
  static const std::string kEmpty;
  // Any slot out of range, negative ones included, yields the static empty string, so callers can
  // always hold a reference.
  return slot >= 0 && static_cast<std::size_t>(slot) < Texts.size() ? Texts[static_cast<std::size_t>(slot)] : kEmpty;
}

int PageOfTab(int tabIndex, std::uint8_t logOptions) {
  int page = tabIndex;
  // The two shifts run in order: with both bits clear, tab 2 becomes 4 and then 6 (no page); with
  // only bit 5 clear, tab 4 becomes 6.
  if (!(logOptions & kLogOptionsModulesAndProcesses) && (page == 2 || page == 3)) page += 2;
  if (!(logOptions & kLogOptionsListing) && (page == 4 || page == 5)) page += 2;
  return page;
}

int TabOfPage(int page, std::uint8_t logOptions) {
  // Inverts PageOfTab over the visible tabs only; with bit 4 clear, page 4 is tab 2 and page 2
  // gives -1.
  for (int tab = 0; tab < kPageCount; ++tab)
    if (tab < static_cast<int>(TabCaptionSlots(logOptions).size()) && PageOfTab(tab, logOptions) == page) return tab;
  return -1;
}

int StartPage(std::uint8_t dialogStartTab, std::uint8_t logOptions) {
  const int page = dialogStartTab;
  // A start tab of 9, or one naming a hidden page, gives no tab and so opens on General.
  return TabOfPage(page, logOptions) < 0 ? kPageGeneral : page;
}

std::vector<int> TabCaptionSlots(std::uint8_t logOptions) {
  // Tab captions are slot 5 + 2 x page; each page's heading is the slot after it.
  std::vector<int> captions{5, 7};
  if (logOptions & kLogOptionsModulesAndProcesses) captions.insert(captions.end(), {9, 11});
  if (logOptions & kLogOptionsListing) captions.insert(captions.end(), {13, 15});
  return captions;
}

namespace {

constexpr std::uint16_t kDialogOptionsOwnerDrawnCaption /* bit 6 */ = 1u << 6;
const char *const kCoordinates = "Coordinates";

// One column of a list page: caption slot, settings key, default width, alignment (1 right).
struct ListColumn {
  int CaptionSlot;
  const char *Key;
  int DefaultWidth;
  int Alignment;
};

// Address and handle columns hold 16 digits here, not 8: their default widths are wider.
const std::vector<ListColumn> &ColumnsOf(int page) {
  // Widths are stored under each column's key, and position i in a vector is header section i.
  static const std::vector<ListColumn> kCallStack = {{92, "Col0", 145, 0}, {93, "Col1", 92, 0},
                                                     {94, "Col2", 126, 0}, {95, "Col3", 126, 0},
                                                     {96, "Col4", 200, 0}, {97, "Col5", 61, 1}};
  static const std::vector<ListColumn> kModules = {{126, "ColMod0", 136, 0}, {127, "ColMod1", 96, 0},
                                                   {128, "ColMod2", 175, 0}, {129, "ColMod3", 50, 1},
                                                   {130, "ColMod4", 54, 1},  {131, "ColMod6", 80, 0},
                                                   {132, "ColMod5", 712, 0}};
  static const std::vector<ListColumn> kProcesses = {{133, "ColPro0", 48, 0},  {134, "ColPro1", 134, 0},
                                                     {135, "ColPro2", 232, 0}, {136, "ColPro3", 56, 1},
                                                     {137, "ColPro4", 57, 1},  {138, "ColPro5", 47, 1},
                                                     {139, "ColPro6", 52, 1},  {140, "ColPro7", 330, 0}};
  // Any other page gets no columns, so the width loops read and write nothing.
  static const std::vector<ListColumn> kNone;
  switch (page) {
    case kPageCallStack: return kCallStack;
    case kPageModules: return kModules;
    case kPageProcesses: return kProcesses;
    default: return kNone;
  }
}

QFont FixedFont(const std::string &face, int size) {
  QFont font(QString::fromStdString(face));
  // A size of 0 or below falls back to 8 points.
  font.setPointSize(size > 0 ? size : 8);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return font;
}

std::string SettingsFileOf(const TReportPagesData &data) {
  return data.SettingsFile.empty() ? std::string("ZeriruVuv.ini") : data.SettingsFile;
}

// A width read from the settings; anything but a positive number gives the default.
int ReadWidth(const std::string &file, const ListColumn &column) {
  // The default goes in as fallback text, so a missing key parses back to the default.
  const std::string text = ReadSetting(file, kCoordinates, column.Key, std::to_string(column.DefaultWidth));
  try {
    std::size_t used = 0;
    const int width = std::stoi(text, &used);
    // Requiring every character to be used rejects "120px"; stoi throws on text that is not a
    // number or is out of int range, and that case is caught below.
    if (used == text.size() && width > 0) return width;
  } catch (const std::exception &) {
  }
  return column.DefaultWidth;
}

}  // namespace

TReportPages::TReportPages(TReportPagesData data, QWidget *parent) : QWidget(parent), data_(std::move(data)) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  tabs_ = new QTabBar(this);
  tabs_->setDrawBase(true);
  tabs_->setExpanding(false);
  for (const int slot : TabCaptionSlots(data_.LogOptions)) tabs_->addTab(QString::fromStdString(data_.Text(slot)));
  layout->addWidget(tabs_);
  // The stretch holds index 1 until Show inserts a page in front of it.
  layout->addStretch(1);
  tabs_->installEventFilter(this);
  connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) {
    // SelectTab's own setCurrentIndex also emits currentChanged; selecting_ keeps that from
    // counting as input and from showing the page twice.
    if (selecting_) return;
    emit UserInput();
    ShowPage(tab);
  });
  ShowPageIndex(StartPage(data_.DialogStartTab, data_.LogOptions));
}

TReportPages::~TReportPages() { SaveColumnWidths(); }

void TReportPages::SelectTab(int tab) {
  selecting_ = true;
  // An invalid tab, such as -1 from TabOfPage, leaves the selection as it is.
  if (tab >= 0 && tab < tabs_->count()) tabs_->setCurrentIndex(tab);
  selecting_ = false;
}

void TReportPages::ShowPage(int tabIndex) {
  SelectTab(tabIndex);
  Show(PageOfTab(tabIndex, data_.LogOptions));
}

void TReportPages::ShowPageIndex(int page) {
  SelectTab(TabOfPage(page, data_.LogOptions));
  // A page without a tab is still shown.
  Show(page);
}

void TReportPages::Show(int page) {
  // The old list's widths are saved while page_ still names its page.
  DestroyPage();
  page_ = page;
  // Pages 6 and 7 from hidden pairs end here, with nothing built and page_ at kPageCount.
  if (page < 0 || page >= kPageCount) {
    page_ = kPageCount;
    return;
  }
  pageWidget_ = new QWidget(this);
  auto *layout = new QVBoxLayout(pageWidget_);
  layout->setContentsMargins(4, 2, 4, 4);
  layout->setSpacing(2);
  // Page 1's heading is slot 8; its tab caption is slot 7.
  heading_ = new QLabel(QString::fromStdString(data_.Text(6 + 2 * page)), pageWidget_);
  heading_->setTextFormat(Qt::PlainText);
  layout->addWidget(heading_);
  if (data_.DialogOptions & kDialogOptionsOwnerDrawnCaption) {
    QPalette colours = pageWidget_->palette();
    colours.setColor(QPalette::Window, QColor(212, 208, 200));
    colours.setColor(QPalette::WindowText, Qt::black);
    pageWidget_->setPalette(colours);
    pageWidget_->setAutoFillBackground(true);
  }
  if (page == kPageCallStack || page == kPageModules || page == kPageProcesses)
    CreateListPage(page);
  else
    CreateTextPage(page);
  // Index 0 is the heading, and index 1 the text box or list added just above.
  layout->setStretch(1, 1);  // the text box or list takes the height
  // Between the tab bar and the stretch that holds the place when no page is shown.
  auto *outer = static_cast<QVBoxLayout *>(this->layout());
  // The outer layout becomes tab bar, page, stretch; the stretch's factor drops to 0, so the page
  // takes the spare height.
  outer->insertWidget(1, pageWidget_, 1);
  outer->setStretch(2, 0);
  pageWidget_->show();
}

void TReportPages::CreateTextPage(int page) {
  text_ = new QTextEdit(pageWidget_);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QTextEdit::NoWrap);
  text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QPalette colours = text_->palette();
  colours.setColor(QPalette::Base, Qt::white);
  text_->setPalette(colours);
  const QFont fixed = FixedFont(data_.FixedFontFace, data_.FontSize);
  text_->document()->setDefaultFont(fixed);
  const TRtfFrame frame{data_.Charset, data_.FixedFontFace, data_.FontSize};
  std::string document;
  if (page == kPageGeneral) {
    document = RenderGeneralRtf(data_.HeaderPart, frame);
  } else if (page == kPageAssembler) {
    document = RenderAssemblerRtf(data_.AssemblerText, frame);
  } else {
    // The CPU renderer gets the pixel width of CpuTabStopDashes dashes in the fixed font.
    const int dashes = QFontMetrics(fixed).horizontalAdvance(QString(static_cast<int>(CpuTabStopDashes()), '-'));
    document = RenderCpuRtf(data_.CpuText, frame, dashes);
  }
  ReadRtf(document, *text_->document());
  // The view opens at the top of the document.
  text_->moveCursor(QTextCursor::Start);
  // Mouse events arrive at the viewport and keys at the widget, so both are filtered.
  text_->viewport()->installEventFilter(this);
  text_->installEventFilter(this);
  pageWidget_->layout()->addWidget(text_);
}

void TReportPages::CreateListPage(int page) {
  list_ = new TListView(pageWidget_);
  list_->setFont(FixedFont(data_.ListFontFace, data_.FontSize));
  items_ = std::make_unique<TListViewItems>(list_);
  const std::string file = SettingsFileOf(data_);
  const auto &columns = ColumnsOf(page);
  for (std::size_t i = 0; i < columns.size(); ++i)
    AddListColumn(list_, static_cast<int>(i), ReadWidth(file, columns[i]),
                  QString::fromStdString(data_.Text(columns[i].CaptionSlot)), columns[i].Alignment);
  // Only the three list pages reach this; any page other than the call stack and modules takes the
  // process rows.
  const auto &rows = page == kPageCallStack ? data_.CallStackRows
                     : page == kPageModules ? data_.ModuleRows
                                            : data_.ProcessRows;
  for (const auto &row : rows) items_->AddRow(row);
  connect(list_, &TListView::RowActivated, this, [this](int row) { ActivateRow(row); });
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  pageWidget_->layout()->addWidget(list_);
}

void TReportPages::ActivateRow(int row) {
  // Only call-stack rows act; other pages and rows out of range are ignored.
  if (!items_ || page_ != kPageCallStack || row < 0 || row >= items_->Count()) return;
  const auto &item = items_->Item(row);
  const auto &source = item.Source;
  // A row with text in its line column sends a request, a group header folds, and any other row
  // does nothing.
  if (!item.IsGroupHeader && source.ColumnTexts.size() > kCallStackLineColumn &&
      !source.ColumnTexts[kCallStackLineColumn].empty()) {
    platform::BringWindowOfClassToFront(kIdeMainWindowClass);
    SendIdeSourceRequest(IdeSourceRequestOfRow(source));
    // Counts sends made, even when no socket took the record.
    ++ideRequestsSent_;
  } else if (item.IsGroupHeader) {
    items_->ToggleRow(row, QPoint(), false);
  }
}

void TReportPages::SaveColumnWidths() {
  // With no list page shown, nothing is written.
  if (!list_) return;
  const std::string file = SettingsFileOf(data_);
  const auto &columns = ColumnsOf(page_);
  for (std::size_t i = 0; i < columns.size(); ++i)
    WriteSetting(file, kCoordinates, columns[i].Key, std::to_string(list_->header()->sectionSize(static_cast<int>(i))));
}

void TReportPages::DestroyPage() {
  SaveColumnWidths();
  // items_ goes first, before the page widget that holds list_ is deleted.
  items_.reset();
  delete pageWidget_;
  pageWidget_ = nullptr;
  heading_ = nullptr;
  text_ = nullptr;
  list_ = nullptr;
  page_ = kPageCount;
}

bool TReportPages::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    // UserInput is emitted but the event always passes on to its widget.
    case QEvent::KeyPress: emit UserInput(); break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}
