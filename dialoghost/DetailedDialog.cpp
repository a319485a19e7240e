/*
 * Builds the detailed exception dialog: a message, a row of buttons, up to three check boxes and a
 * link, and a page area that can be expanded. The constructor creates the widgets from the rules
 * derived from the request. ShowDetailsState switches between a collapsed, fixed-size window
 * centred in the work area and an expanded, resizable one placed from the saved coordinates.
 * Layout positions every widget by hand after each switch or resize. Resize, move and state events
 * record the expanded window's normal geometry; SaveState writes it into the answer's settings,
 * and FillAnswer copies the check-box states.
 */
#include "dialoghost/DetailedDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTabBar>
#include <QUrl>

#include <algorithm>

#include "dialoghost/DialogTrace.h"
#include "dialoghost/ReportPages.h"
#include <cmath>

namespace {

constexpr int kCollapsedMaxWidth = 640;
constexpr int kDefaultWidth = 745, kDefaultHeight = 468;

QString WithoutMnemonic(QString text) { return text.remove(QLatin1Char('&')); }

// Reads "Coordinates/<key>" as a trimmed integer; an empty or non-numeric value yields the
// fallback, and found reports which case happened.
int SettingNumber(const TDialogShowRequest &r, const char *key, int fallback, bool *found = nullptr) {
  const std::string value = r.Setting(std::string("Coordinates/") + key, "");
  bool ok = false;
  const int n = QString::fromStdString(value).trimmed().toInt(&ok);
  if (found) *found = ok;
  return ok ? n : fallback;
}

QRect WorkArea(const QWidget *widget) {
  // With no screen at all, the area falls back to 1024x768 at the origin.
  QScreen *screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

TDetailedDialog::TDetailedDialog(const TDialogShowRequest &request) : THostDialog(request, true) {
  setObjectName("DetailedDialog");
  picture_ = new QLabel(this);
  picture_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  picture_->setGeometry(8, 8, 32, 32);
  text_ = new QLabel(this);
  text_->setObjectName("Message");
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setTextFormat(Qt::PlainText);
  ok_ = new QPushButton(Text(17), this);
  terminate_ = new QPushButton(Text(TerminateTextSlot(request.TerminateAction)), this);
  help_ = new QPushButton(Text(21), this);
  details_ = new QPushButton(this);
  for (QPushButton *b : {ok_, terminate_, help_, details_}) b->setAutoDefault(false);
  ok_->setDefault(true);
  send_ = new QCheckBox(Text(22), this);
  screenshot_ = new QCheckBox(Text(23), this);
  copy_ = new QCheckBox(Text(24), this);
  copy_->setLayoutDirection(Qt::RightToLeft);
  link_ = new QLabel(Text(25), this);
  link_->setTextFormat(Qt::PlainText);
  link_->setFont(underlinedBoldFont_);
  link_->setStyleSheet("color: rgb(0,0,128)");
  link_->setCursor(Qt::PointingHandCursor);
  link_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  link_->installEventFilter(this);

  // Check boxes: initial states and the hidden-box rules.
  send_->setChecked(rules_.SendBoxChecked);
  screenshot_->setChecked(rules_.ScreenshotBoxChecked);
  // The screenshot box is usable only while the send box is checked; the toggled connection below
  // keeps it that way.
  screenshot_->setEnabled(send_->isChecked());
  copy_->setChecked(false);
  send_->setVisible(rules_.SendOffered);
  screenshot_->setVisible(rules_.SendOffered && rules_.ScreenshotOffered);
  copy_->setVisible(rules_.CopyOffered);
  link_->setVisible(rules_.LinkOffered);
  terminate_->setVisible(rules_.TerminateShown);
  help_->setVisible(rules_.HelpShown);
  details_->setVisible(rules_.DetailsButtonShown);


  connect(ok_, &QPushButton::clicked, this, [this] { reject(); });
  connect(terminate_, &QPushButton::clicked, this, [this] {
    answer_.TerminateRequested = true;
    reject();
  });
  connect(details_, &QPushButton::clicked, this, [this] { ToggleDetails(); });
  connect(help_, &QPushButton::clicked, this, [this] {
    // Help stays disabled until CustomButtonDone re-enables it, so a second click cannot emit
    // again while the first is being handled.
    help_->setEnabled(false);
    emit customButtonClicked();
  });
  connect(send_, &QCheckBox::toggled, this, [this](bool on) { screenshot_->setEnabled(on); });
  // Ctrl+Tab and Ctrl+Shift+Tab turn the pages wherever the focus is, as in other tabbed dialogs.
  auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
  connect(next, &QShortcut::activated, this, [this] { TurnPage(1); });
  auto *previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
  connect(previous, &QShortcut::activated, this, [this] { TurnPage(-1); });

  // Copies the request's terminate flag into the answer, so closing with OK reports that value
  // unchanged.
  answer_.TerminateRequested = request.TerminateRequested;
  detailsShown_ = rules_.DetailsShownAtStart;
  ShowDetailsState();
  ok_->setFocus();
}

namespace {

TListRow ToListRow(const TDialogRow &row) {
  TListRow out;
  out.ColumnTexts = row.Cells;
  out.HeaderText = row.HeaderText;
  out.IsHeader = row.IsHeader;
  out.ColourCode = row.ColourCode;
  out.IconIndex = row.IconIndex;
  out.Line = row.Line;
  out.LineOffset = row.LineOffset;
  out.ModuleCompileDate = row.ModuleCompileDate;
  return out;
}

std::vector<TListRow> ToListRows(const std::vector<TDialogRow> &rows) {
  std::vector<TListRow> out;
  out.reserve(rows.size());
  for (const TDialogRow &row : rows) out.push_back(ToListRow(row));
  return out;
}

}  // namespace

void TDetailedDialog::BuildPages() {
  TReportPagesData data;
  const TDialogPages &p = request_.Pages;
  // An empty general text falls back to the whole report text.
  data.HeaderPart = p.GeneralText.empty() ? request_.ReportText : p.GeneralText;
  data.AssemblerText = p.AssemblerText;
  data.CpuText = p.CpuText;
  data.CallStackRows = ToListRows(p.CallStackRows);
  data.ModuleRows = ToListRows(p.ModuleRows);
  data.ProcessRows = ToListRows(p.ProcessRows);
  data.LogOptions = request_.LogOptions;
  data.DialogStartTab = request_.DialogStartTab;
  data.DialogOptions = request_.DialogOptions;
  data.Texts = request_.Texts;
  data.SettingsFile = request_.SettingsFile;
  pages_ = new TReportPages(std::move(data), this);
  pages_->setObjectName("Pages");
  pages_->ShowPageIndex(StartPage(request_.DialogStartTab, request_.LogOptions));
  connect(pages_, &TReportPages::UserInput, this, [this] { Touch(); });
  connect(pages_->Tabs(), &QTabBar::currentChanged, this, [this] {
    Touch();
    TraceWindow(this, "page");
  });
}

void TDetailedDialog::TurnPage(int step) {
  // Does nothing while the dialog is collapsed or has no tabs. Adding the count keeps the index
  // non-negative: with five tabs, index 0 and step -1 give (0 - 1 + 5) % 5 = 4, the last tab.
  if (!detailsShown_ || !pages_ || pages_->Tabs()->count() == 0) return;
  QTabBar *tabs = pages_->Tabs();
  pages_->ShowPage((tabs->currentIndex() + step + tabs->count()) % tabs->count());
}

int TDetailedDialog::ButtonWidth() const {
  const QFontMetrics metrics(ok_->font());
  // The width is at least 75 pixels, or else the widest of texts 17 to 21 plus one "O" and both
  // button margins, so that all buttons share one width.
  int width = 75;
  for (int slot = 17; slot <= 21; ++slot)
    width = std::max(width, metrics.horizontalAdvance(WithoutMnemonic(Text(slot)) + QLatin1Char('O')) +
                                2 * style()->pixelMetric(QStyle::PM_ButtonMargin));
  return width;
}

QSize TDetailedDialog::CollapsedSize() const {
  const QFontMetrics metrics(font());
  QStringList lines = QString::fromStdString(PlainText(request_.Message)).split(QLatin1Char('\n'));
  // The check-box captions count as one more line, so the window is wide enough for the send and
  // copy boxes side by side.
  lines << WithoutMnemonic(Text(22)) + QStringLiteral("    ") + WithoutMnemonic(Text(24));
  // 58 pixels are left beside the text, matching Layout's message width of w - 58. Each line
  // counts as many wrapped lines as its width needs: a 1016-pixel line over 582 pixels counts as
  // two.
  const int maxText = kCollapsedMaxWidth - 58;
  int widest = 0, count = 0;
  for (const QString &line : lines) {
    const int w = metrics.horizontalAdvance(line) + 16;
    widest = std::max(widest, w);
    count += std::max(1, static_cast<int>(std::ceil(static_cast<double>(w) / maxText)));
  }
  const int textWidth = std::min(widest, maxText);
  const int textHeight = count * metrics.lineSpacing();
  const int width = std::max(textWidth + 58, 340);
  // Text up to 39 pixels high fits within the base height of 86; only taller text grows the
  // window, to which the check-box rows are added.
  const int height = std::max(textHeight - 39, 0) + 86 + rules_.CheckRowsHeight;
  return {width, height};
}

void TDetailedDialog::ShowDetailsState() {
  const QString details = Text(20);
  if (!detailsShown_) {
    details_->setText(details + QStringLiteral(" >>"));
    text_->setText(QString::fromStdString(PlainText(request_.Message)));
    if (pages_) pages_->hide();
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // A maximized or minimized state is cleared first, since the fixed size and the centred
    // position apply to a normal window.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) setWindowState(Qt::WindowNoState);
    const QSize size = CollapsedSize();
    setFixedSize(size);
    const QRect area = WorkArea(this);
    move(area.center() - QPoint(size.width() / 2, size.height() / 2));
  } else {
    details_->setText(QStringLiteral("<< ") + details);
    text_->setText(Text(4));
    setMinimumSize(340, 200);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QRect area = WorkArea(this);
    int width = SettingNumber(request_, "Width", kDefaultWidth);
    // The saved height excludes the check-box rows, so they are added back here, matching what
    // SaveState subtracts.
    int height = SettingNumber(request_, "Height", kDefaultHeight) + rules_.CheckRowsHeight;
    width = std::clamp(width, 340, area.width());
    height = std::clamp(height, 200, area.height());
    bool hasLeft = false, hasTop = false;
    int left = SettingNumber(request_, "Left", 0, &hasLeft);
    int top = SettingNumber(request_, "Top", 0, &hasTop);
    // Without a saved position the window is centred: a width of 745 in a 1280-wide area starting
    // at 0 gives a left edge of 267.
    if (!hasLeft) left = area.left() + (area.width() - width) / 2;
    if (!hasTop) top = area.top() + (area.height() - height) / 2;
    // Keeps the whole window inside the work area; width and height were clamped to the area
    // first, so these upper bounds stay at or above the left and top edges.
    left = std::clamp(left, area.left(), area.right() + 1 - width);
    top = std::clamp(top, area.top(), area.bottom() + 1 - height);
    resize(width, height);
    move(left, top);
    // A saved state of 3, the value resizeEvent records for a maximized window, maximizes the
    // window again.
    const int state = SettingNumber(request_, "WindowsState", 1);
    if (state == 3) setWindowState(Qt::WindowMaximized);
    // The pages are made when first shown: a collapsed dialog comes up without them.
    if (!pages_) BuildPages();
    pages_->show();
  }
  Layout();
}

void TDetailedDialog::ToggleDetails() {
  Touch();
  // The geometry is saved while the window is still expanded, because collapsing replaces it with
  // the fixed collapsed size.
  if (detailsShown_) SaveState();
  detailsShown_ = !detailsShown_;
  ShowDetailsState();
  TraceWindow(this, "details");
}

void TDetailedDialog::Layout() {
  const int w = width(), h = height(), rows = rules_.CheckRowsHeight;
  const int bw = ButtonWidth(), bh = 25;
  // The buttons sit 32 pixels above the check-box rows, which fill the bottom of the window.
  const int row = h - rows - 32;
  terminate_->setGeometry(5, row, bw, bh);
  // Help moves to the right of Terminate when Terminate is in use; the rule is checked too,
  // because isVisible is false before the window is first shown.
  const int helpX = terminate_->isVisible() || rules_.TerminateShown ? 5 + bw + 8 : 5;
  help_->setGeometry(helpX, row, bw, bh);
  int okX = (w - bw) / 2;
  // OK is centred but pushed to the right of Help when they would overlap. For example, with a
  // width of 340 and 75-pixel buttons the centre is 132, Help at 88 ends at 163, so OK goes to
  // 171.
  if (rules_.HelpShown && okX < helpX + bw + 8) okX = helpX + bw + 8;
  ok_->setGeometry(okX, row, bw, bh);
  details_->setGeometry(w - bw - 5, row, bw, bh);
  send_->setGeometry(4, row + 34, w / 2 - 4, 16);
  copy_->setGeometry(w / 2, row + 34, w / 2 - 4, 16);
  screenshot_->setGeometry(23, row + 50, w / 2 - 23, 16);
  const int linkWidth = QFontMetrics(link_->font()).horizontalAdvance(link_->text()) + 2;
  // The link sits in the right column, one row lower when the copy box takes the first row.
  link_->setGeometry(w - 4 - linkWidth, row + 34 + (rules_.CopyOffered ? 16 : 0), linkWidth, 13 + 2);
  if (detailsShown_) {
    text_->setGeometry(48, 8, w - 56, 42);
    // The pages fill the space from below the message to above the buttons, and are never less
    // than 20 pixels high.
    if (pages_) pages_->setGeometry(4, 52, w - 8, std::max(h - 90 - rows, 20));
  } else {
    text_->setGeometry(48, 8, std::max(w - 58, 0), std::max(row - 12, 20));
  }
  laidOut_ = true;
}

void TDetailedDialog::resizeEvent(QResizeEvent *event) {
  THostDialog::resizeEvent(event);
  Layout();
  if (!detailsShown_) return;
  stateKnown_ = true;
  if (windowState() & Qt::WindowMaximized)
    showState_ = 3;
  else if (windowState() & Qt::WindowMinimized)
    showState_ = 6;
  else {
    showState_ = 1;
    // Only a normal window records its size, so a maximized or minimized window leaves the
    // restored size in place for saving.
    normalGeometry_.setSize(size());
  }
}

void TDetailedDialog::moveEvent(QMoveEvent *event) {
  THostDialog::moveEvent(event);
  if (detailsShown_ && !(windowState() & Qt::WindowMaximized)) normalGeometry_.moveTopLeft(pos());
}

void TDetailedDialog::changeEvent(QEvent *event) {
  THostDialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && detailsShown_) {
    stateKnown_ = true;
    showState_ = (windowState() & Qt::WindowMaximized) ? 3 : (windowState() & Qt::WindowMinimized) ? 6 : 1;
  }
}

bool TDetailedDialog::eventFilter(QObject *watched, QEvent *event) {
  // Acts only on a left-button release inside the link, so pressing and then dragging off the link
  // opens nothing.
  if (watched == link_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
      link_->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
    // The browser comes in front: the dialog stops being top-most.
    if (windowFlags() & Qt::WindowStaysOnTopHint) {
      setWindowFlag(Qt::WindowStaysOnTopHint, false);
      // Changing a window's flags hides it in Qt, so show() brings it back.
      show();
    }
    QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(Trimmed(request_.SupportUrl))));
    return true;
  }
  return THostDialog::eventFilter(watched, event);
}

void TDetailedDialog::SaveState() {
  // If no resize, move or state event has been seen, the current geometry counts as a normal
  // window.
  if (!stateKnown_) {
    normalGeometry_ = QRect(pos(), size());
    showState_ = 1;
  }
  auto put = [this](const char *key, int value) {
    answer_.Settings.emplace_back(std::string("Coordinates/") + key, std::to_string(value));
  };
  // Coordinates are written only for a normal window; a maximized or minimized close writes only
  // WindowsState.
  if (showState_ == 1 && normalGeometry_.isValid()) {
    put("Width", normalGeometry_.width());
    put("Height", normalGeometry_.height() - rules_.CheckRowsHeight);
    put("Left", normalGeometry_.left());
    put("Top", normalGeometry_.top());
  }
  put("WindowsState", showState_);
}

void TDetailedDialog::CustomButtonDone(bool close) {
  help_->setEnabled(true);
  if (close) reject();
}

void TDetailedDialog::FillAnswer() {
  // A collapsed close writes no coordinates.
  if (detailsShown_) SaveState();
  answer_.DialogKind = 0;
  answer_.SendChecked = send_->isChecked();
  answer_.ScreenshotChecked = screenshot_->isChecked();
  answer_.CopyChecked = copy_->isChecked();
}
