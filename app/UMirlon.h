#pragma once
// TFormRelatAdministrativo, the program's one window: every workflow is a panel of it that is shown,
// moved into place and hidden again.
#include "app/AppConfig.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TDBGrid;
class TGauge;

namespace data {
class TDM;
}

class TFormRelatAdministrativo : public QWidget {
 public:
  // Runs FormCreate: geometry, then LoadAppConfig from programFolder. A missing VELTRANO.INI throws
  // EHalt; other errors of the file go to the general error handler and creation goes on.
  explicit TFormRelatAdministrativo(const QString &programFolder = ExecutableFolder());
  ~TFormRelatAdministrativo() override;

  // The data module created after the window (the entry sequence's order); binds the grid to Balancos.
  void SetDataModule(data::TDM *dm);
  data::TDM *DM() const { return dm_; }
  // The data module for a handler; raises an error when none was set.
  data::TDM &Module() const;

  // Panels.
  QFrame *PainelRelatorios, *PainelEstinic, *PainelCriarBalanco, *PainelMostrar, *PainelTermometro, *PainelLogin;
  // Stock-taking panel.
  QPushButton *BitBtn5, *BitBtn9, *BitBtn1, *BitBtn3, *BitBtn2;
  QFrame *GroupPesquisa;
  QLabel *LabelPesquisa;
  QLineEdit *EditPesqComBal;
  TDBGrid *DBGrid1;
  // Login panel.
  QLineEdit *EditNome, *EditSenhaU;
  QPushButton *BotOkSenha, *BotCancSenha;
  // Choosing an inventory.
  QComboBox *DBLookupComboBox1;
  QPushButton *BitBtn13;
  // Creating an inventory.
  QLineEdit *MaskEdit1;
  QRadioButton *RB1, *RB2, *RB3;
  QCheckBox *chk_Controladas;
  QPushButton *BitBtn11, *BitBtn10;
  // Progress of generation.
  TGauge *Termometro;
  QLabel *Label1;

  // Form events.
  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormClose();
  void ComposeCaption(bool withDate = false);

  // Closing commands.
  void BitBtn2Click();
  void BotCancSenhaClick();

  // Login.
  void BotOkSenhaClick();
  void EditNomeExit();
  // Choosing an inventory.
  void BitBtn5Click();
  void BitBtn13Click();
  void DBLookupComboBox1Change(int index);
  // Creating an inventory.
  void BitBtn9Click();
  void BitBtn10Click();
  void BitBtn11Click();
  void GenerateInventoryRows();
  // Deleting and compacting.
  void BitBtn1Click();
  void BitBtn3Click();
  // Count entry and search.
  void EditPesqComBalChange();
  void EditPesqComBalKeyPress();

  // Code lookup, progress, stock difference and count sheet around the grid.
  class TCountingAids *CountingAids() const { return countingAids_; }

  // True while GenerateInventoryRows runs; the commands are disabled meanwhile.
  bool Generating() const { return generating_; }

  // Leaving the program: the row in editing is posted and pending counts are sent; when some are
  // still not saved the clerk is asked to retry, leave anyway or stay. True: the window may close.
  bool SaveBeforeLeaving();
  // The link to the server is gone: "sem conexão" in the caption, attaching again with a bounded
  // back-off; once back, the pending counts go in the order typed.
  void ConnectionLost();
  bool Offline() const { return offline_; }
  // Runs after every attach made by the window (the program puts its signal handlers back there).
  void SetAfterAttach(std::function<void()> work) { afterAttach_ = std::move(work); }

  // The button that Enter presses while the focus is in its panel (none: 0), and the one Esc presses.
  void SetDefaultButton(QPushButton *button) { defaultButton_ = button; }
  void SetCancelButton(QPushButton *button) { cancelButton_ = button; }
  QPushButton *DefaultButton() const { return defaultButton_; }
  QPushButton *CancelButton() const { return cancelButton_; }

 protected:
  bool event(QEvent *e) override;
  void showEvent(QShowEvent *e) override;
  void closeEvent(QCloseEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *e) override;

 private:
  // The date typed or chosen becomes the requested and current inventory date of every station of the
  // store; false after "Data Inválida." when it is not a date.
  bool MakeRequestedDateCurrent(const QString &typed);
  void BuildStockTakingPanel();
  void BuildLoginPanel();
  void BuildChooserPanel();
  void BuildCreatePanel();
  void BuildProgressPanel();
  void BuildTabOrder();
  bool DialogKey(QWidget *focus, int key);
  void TryReconnect();
  void SendPendingCounts();

  void SetCommandsEnabled(bool enabled);
  void FillInventoryList();

  QString programFolder_;
  class TBalancosGridModel *gridModel_ = nullptr;
  class TCountingAids *countingAids_ = nullptr;
  bool generating_ = false;
  bool fillingList_ = false;
  data::TDM *dm_ = nullptr;
  QPushButton *defaultButton_ = nullptr;
  QPushButton *cancelButton_ = nullptr;
  bool shown_ = false;
  QList<QWidget *> enterToNext_;
  bool offline_ = false;
  bool captionWithDate_ = false;
  int reconnectDelayMs_ = 0;
  class QTimer *reconnectTimer_ = nullptr;
  std::function<void()> afterAttach_;
};
