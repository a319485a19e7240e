#pragma once
// The detailed dialog: the exception message, OK / Terminate or Restart / Help / Details, the send,
// screenshot and clipboard boxes, the support link, and when expanded the report's pages.
#include <QRect>

#include "dialoghost/HostDialog.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;

class TDetailedDialog : public THostDialog {
  Q_OBJECT
 public:
  explicit TDetailedDialog(const TDialogShowRequest &request);

  bool DetailsShown() const { return detailsShown_; }
  void CustomButtonDone(bool close) override;
  // The size of the collapsed dialog's client area, from the message and the check-box rows.
  QSize CollapsedSize() const;

  QPushButton *OkButton() const { return ok_; }
  QPushButton *TerminateButton() const { return terminate_; }
  QPushButton *HelpButton() const { return help_; }
  QPushButton *DetailsButton() const { return details_; }
  QCheckBox *SendBox() const { return send_; }
  QCheckBox *ScreenshotBox() const { return screenshot_; }
  QCheckBox *CopyBox() const { return copy_; }
  QLabel *MessageLabel() const { return text_; }
  QLabel *SupportLink() const { return link_; }
  QTabWidget *Pages() const { return tabs_; }
  // The page numbers (0 General ... 5 CPU) of the tabs, in order.
  const std::vector<int> &PageNumbers() const { return pageNumbers_; }

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void moveEvent(QMoveEvent *event) override;
  void changeEvent(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void FillAnswer() override;

 private:
  void ShowDetailsState();
  void ToggleDetails();
  void SaveState();
  void Layout();
  int ButtonWidth() const;
  void BuildPages();

  QLabel *picture_, *text_, *link_;
  QTabWidget *tabs_;
  QPushButton *ok_, *terminate_, *help_, *details_;
  QCheckBox *send_, *screenshot_, *copy_;
  std::vector<int> pageNumbers_;
  bool detailsShown_ = false;
  bool laidOut_ = false;
  // The state kept for the settings file.
  int showState_ = 1;
  QRect normalGeometry_;
  bool stateKnown_ = false;
};
