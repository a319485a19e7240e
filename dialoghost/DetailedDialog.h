#pragma once
// The detailed dialog: the exception message, OK / Terminate or Restart / Help / Details, the send,
// screenshot and clipboard boxes, the support link, and when expanded the report's pages.
#include <QRect>

#include "dialoghost/HostDialog.h"

class QCheckBox;
class QLabel;
class QPushButton;
class TReportPages;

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
  TReportPages *Pages() const { return pages_; }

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
  void TurnPage(int step);

  QLabel *picture_, *text_, *link_;
  TReportPages *pages_ = nullptr;
  QPushButton *ok_, *terminate_, *help_, *details_;
  QCheckBox *send_, *screenshot_, *copy_;
  bool detailsShown_ = false;
  bool laidOut_ = false;
  // The state kept for the settings file.
  int showState_ = 1;
  QRect normalGeometry_;
  bool stateKnown_ = false;
};
