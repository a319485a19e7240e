/*
 * Builds the inventory window in code, with fixed geometry for each panel and control. Its buttons
 * run through Guarded so their errors reach the general handler. The login panel comes first; once
 * BotOkSenhaClick accepts the user, the stock-taking panel takes over, and the grid edits the rows
 * of the data module given to SetDataModule. An application-wide event filter routes Enter and Esc
 * before the focused control sees them. A lost server link switches to offline mode and retries
 * the attach on a timer with a doubling delay, then sends the counts kept meanwhile; leaving the
 * window first tries to save them.
 */
#include "app/UMirlon.h"

#include "app/BalancosGridModel.h"
#include "app/BevelPanel.h"
#include "app/CountingAids.h"
#include "app/DBGrid.h"
#include "app/DateText.h"
#include "app/FontChoice.h"
#include "app/Gauge.h"
#include "app/LogonName.h"
#include "app/Messages.h"
#include "app/SessionState.h"
#include "app/TApplication.h"
#include "app/TerminationRequest.h"
#include "data/udm.h"
#include "platform/Exception.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>

namespace {

// Attaching again after a lost link: first after this, doubling up to the last.
constexpr int kFirstReconnectDelayMs = 250;
// Starting at 250 and doubling, the retries wait 250, 500, 1000 and 2000 ms, then 4000 ms each
// after that.
constexpr int kLastReconnectDelayMs = 4000;

const QColor kNavy(0, 0, 128);
const QColor kGreen(0, 128, 0);
const QColor kPurple(128, 0, 128);
const QColor kRed(255, 0, 0);
const QColor kMaroon(128, 0, 0);
const QColor kSilver(192, 192, 192);

// The password box shows every character as '#'.
class HashPasswordStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                QStyleHintReturn *ret) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '#';
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

// A lowered panel is a TBevelPanel, otherwise a flat one-pixel box. An invalid colour leaves the
// background unfilled, as inherited.
QFrame *Panel(QWidget *parent, const char *name, bool lowered, const QColor &color) {
  QFrame *p = lowered ? new TBevelPanel(parent) : new QFrame(parent);
  p->setObjectName(name);
  if (!lowered) {
    p->setFrameShape(QFrame::Box);
    p->setFrameShadow(QFrame::Plain);
    p->setLineWidth(1);
  }
  if (color.isValid()) {
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, color);
    p->setPalette(pal);
    p->setAutoFillBackground(true);
  }
  return p;
}

// The tooltip background of the application palette, used as the fill of the pop-up panels.
QColor InfoColor() { return QApplication::palette().color(QPalette::ToolTipBase); }

QLabel *TitleBar(QFrame *panel, const QString &text) {
  auto *t = new QLabel(text, panel);
  t->setObjectName(QStringLiteral("Titulo") + panel->objectName());
  // Spans the top of the panel's contents rectangle, 26 pixels high, so the panel's frame stays
  // visible around it.
  t->setGeometry(panel->contentsRect().x(), panel->contentsRect().y(), panel->contentsRect().width(), 26);
  t->setAlignment(Qt::AlignCenter);
  QPalette pal = t->palette();
  pal.setColor(QPalette::Window, kNavy);
  pal.setColor(QPalette::WindowText, Qt::white);
  t->setPalette(pal);
  t->setAutoFillBackground(true);
  QFont f = t->font();
  f.setBold(true);
  t->setFont(f);
  return t;
}

// SP_CustomBase means no image. arial switches the bold font to the Arial family, which
// ChooseFonts maps to an installed one.
QPushButton *Button(QWidget *parent, const char *name, const QString &text, QRect geometry, const QColor &color,
                    bool arial = false, QStyle::StandardPixmap image = QStyle::SP_CustomBase) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setGeometry(geometry);
  QFont f = b->font();
  if (arial) f.setFamily(QStringLiteral("Arial"));
  f.setBold(true);
  b->setFont(f);
  // Disabled buttons keep the style's grey text, as while an inventory is generated.
  QPalette pal = b->palette();
  pal.setColor(QPalette::Active, QPalette::ButtonText, color);
  pal.setColor(QPalette::Inactive, QPalette::ButtonText, color);
  b->setPalette(pal);
  if (image != QStyle::SP_CustomBase) b->setIcon(b->style()->standardIcon(image));
  // Not auto-default: DialogKey routes Enter itself, so no button becomes the default by taking
  // the focus.
  b->setAutoDefault(false);
  return b;
}

QLabel *Label(QWidget *parent, const QString &text, QPoint at, bool bold) {
  auto *l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(bold);
  l->setFont(f);
  l->move(at);
  // Sized to its text after the font is set, so the bold width counts.
  l->adjustSize();
  return l;
}

QFrame *Frame(QWidget *parent, QRect geometry) {
  auto *f = new QFrame(parent);
  f->setFrameShape(QFrame::Box);
  f->setFrameShadow(QFrame::Sunken);
  f->setGeometry(geometry);
  return f;
}

void Bold(QWidget *w) {
  QFont f = w->font();
  f.setBold(true);
  w->setFont(f);
}

}  // namespace

TFormRelatAdministrativo::TFormRelatAdministrativo(const QString &programFolder) : programFolder_(programFolder) {
  setObjectName(QStringLiteral("FormRelatAdministrativo"));
  setWindowTitle(QStringLiteral("Balanços"));
  // Called before the first font is set, so the substitutions are in place when MS Sans Serif is
  // resolved.
  ChooseFonts();
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  // Closing hides the window without deleting it, so the form and its members outlive close().
  setAttribute(Qt::WA_DeleteOnClose, false);

  // The stock-taking and progress panels sit inside the reports panel, while the login panel sits
  // directly on the window. All of them except the stock-taking panel start hidden.
  PainelRelatorios = Panel(this, "PainelRelatorios", true, kSilver);
  PainelRelatorios->hide();
  PainelEstinic = Panel(PainelRelatorios, "PainelEstinic", true, QColor());
  PainelEstinic->setGeometry(4, 6, 774, 550);
  PainelTermometro = Panel(PainelRelatorios, "PainelTermometro", true, InfoColor());
  PainelTermometro->setGeometry(120, 158, 519, 267);
  PainelTermometro->hide();
  PainelLogin = Panel(this, "PainelLogin", true, QColor());
  PainelLogin->setGeometry(152, 109, 331, 130);
  PainelLogin->hide();

  BuildStockTakingPanel();
  BuildChooserPanel();
  BuildCreatePanel();
  BuildProgressPanel();
  BuildLoginPanel();
  BuildTabOrder();
  // Constructed on the form once every control has been built.
  countingAids_ = new TCountingAids(*this);

  // Drawn above the stock-taking panel.
  PainelLogin->raise();
  // Esc presses Sair until FormShow hands it to the login panel's Cancela.
  cancelButton_ = BitBtn2;
  // Installed on the application, so key presses and the name box's focus-out reach eventFilter
  // before the controls.
  qApp->installEventFilter(this);
  reconnectTimer_ = new QTimer(this);
  // Single-shot: each failed attempt starts it again with the next delay.
  reconnectTimer_->setSingleShot(true);
  connect(reconnectTimer_, &QTimer::timeout, this, [this] { TryReconnect(); });
  DBGrid1->OnConnectionLost = [this] { ConnectionLost(); };
  // The session ends: what is typed is written before the program is told to go.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] {
    // Counts are sent only when the grid's open edit could be finished.
    if (DBGrid1->FinishEditing()) SendPendingCounts();
  });

  // Called last, so sizing and the configuration load find every panel built.
  FormCreate();
}

TFormRelatAdministrativo::~TFormRelatAdministrativo() {
  // The filter goes first so no event reaches the form while its members are torn down.
  qApp->removeEventFilter(this);
  countingAids_->Bind(nullptr, nullptr);
  if (dm_) dm_->sqlcon1().SetLostHandler(nullptr);
  // The counting aids drop their bindings first, then the grid drops the model before it is
  // deleted.
  DBGrid1->setModel(nullptr);
  delete gridModel_;
}

void TFormRelatAdministrativo::SetDataModule(data::TDM *dm) {
  // The old module's lost handler captures this form, so it is cleared before the module changes.
  if (dm_) dm_->sqlcon1().SetLostHandler(nullptr);
  dm_ = dm;
  // The old bindings and model go before the new module is bound; a null module leaves the grid
  // without a model.
  countingAids_->Bind(nullptr, nullptr);
  DBGrid1->setModel(nullptr);
  delete gridModel_;
  gridModel_ = nullptr;
  if (!dm_) return;
  gridModel_ = new TBalancosGridModel(dm_->Balancos);
  gridModel_->SetStoreCheck([this](const QString &cnpj) {
    try {
      return dm_->StoreKnown(cnpj);
    } catch (const ENetworkError &) {
      ConnectionLost();
      return false;
    }
  });
  DBGrid1->SetGridModel(gridModel_);
  countingAids_->Bind(dm_, gridModel_);
  // Whatever statement finds the link gone (a workflow's as well as a count's) starts the reconnection.
  dm_->sqlcon1().SetLostHandler([this] { ConnectionLost(); });
}

void TFormRelatAdministrativo::ConnectionLost() {
  // Only the first loss resets the delay and marks the caption; later losses while offline just
  // make sure the timer runs.
  if (!offline_) {
    offline_ = true;
    reconnectDelayMs_ = kFirstReconnectDelayMs;
    // Recomposed with the same date choice, now ending in "sem conexão".
    ComposeCaption(captionWithDate_);
  }
  if (!reconnectTimer_->isActive()) reconnectTimer_->start(reconnectDelayMs_);
}

void TFormRelatAdministrativo::TryReconnect() {
  if (!dm_ || !offline_) return;
  try {
    dm_->sqlcon1().Reopen();
  } catch (const std::exception &) {
    // A failed attempt doubles the wait up to the cap: 2000 becomes 4000, and 4000 stays.
    reconnectDelayMs_ = std::min(reconnectDelayMs_ * 2, kLastReconnectDelayMs);
    reconnectTimer_->start(reconnectDelayMs_);
    return;
  }
  if (afterAttach_) afterAttach_();
  offline_ = false;
  ComposeCaption(captionWithDate_);
  SendPendingCounts();
}

// The counts posted while the server was away, in the order typed, then the rows as the server has them.
void TFormRelatAdministrativo::SendPendingCounts() {
  if (!dm_ || offline_) return;
  data::TClientDataSet &rows = dm_->Balancos;
  if (!rows.Active() || rows.ChangeCount() == 0) return;
  try {
    // Refreshes only when ApplyUpdates returns 0 and the rows are in browse state, so a row being
    // edited is not replaced by the server's rows.
    if (rows.ApplyUpdates() == 0 && rows.State() == data::DataSetState::Browse) rows.Refresh();
  } catch (const ENetworkError &) {
    ConnectionLost();
  }
}

bool TFormRelatAdministrativo::SaveBeforeLeaving() {
  if (!dm_) return true;
  data::TClientDataSet &rows = dm_->Balancos;
  // Loops until nothing is unsaved, the user discards, or the user goes back; Retry goes round
  // again, reconnecting first when offline.
  for (;;) {
    if (offline_) TryReconnect();
    const bool posted = DBGrid1->FinishEditing();
    SendPendingCounts();
    // A row the grid could not post counts as one more: two pending changes and an unfinished edit
    // give 3.
    const int unsaved = rows.ChangeCount() + (posted ? 0 : 1);
    if (unsaved == 0) return true;
    QMessageBox box(QMessageBox::Warning, ApplicationTitle(),
                    unsaved == 1 ? QStringLiteral("1 contagem não está salva no servidor.")
                                 : QStringLiteral("%1 contagens não estão salvas no servidor.").arg(unsaved),
                    QMessageBox::Retry | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.button(QMessageBox::Retry)->setText(QStringLiteral("Tentar de novo"));
    box.button(QMessageBox::Discard)->setText(QStringLiteral("Sair sem salvar"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Voltar"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setProperty(kKeepOnTermination, true);
    const int answer = box.exec();
    // Discard lets the window close; any answer other than Retry or Discard keeps it open.
    if (answer == QMessageBox::Discard) return true;
    if (answer != QMessageBox::Retry) return false;
  }
}

data::TDM &TFormRelatAdministrativo::Module() const {
  // Throws when used before SetDataModule, or after it was given null.
  if (!dm_) throw Exception("The data module has not been created");
  return *dm_;
}

// These are the panel commands but not Sair, so the window can still be closed while they are off.
void TFormRelatAdministrativo::SetCommandsEnabled(bool enabled) {
  for (QWidget *w : {static_cast<QWidget *>(BitBtn5), static_cast<QWidget *>(BitBtn9),
                     static_cast<QWidget *>(BitBtn1), static_cast<QWidget *>(BitBtn3),
                     static_cast<QWidget *>(BitBtn13), static_cast<QWidget *>(BitBtn11),
                     static_cast<QWidget *>(BitBtn10)})
    w->setEnabled(enabled);
}

void TFormRelatAdministrativo::BuildStockTakingPanel() {
  // Fixed pixel geometry inside PainelEstinic; the font fallbacks keep the texts within it.
  BitBtn5 = Button(PainelEstinic, "BitBtn5", QStringLiteral("Selecionar Inventário"), {7, 7, 150, 25}, kNavy, true);
  BitBtn9 = Button(PainelEstinic, "BitBtn9", QStringLiteral("Novo Inventário"), {158, 7, 150, 25}, kGreen, true,
                   QStyle::SP_FileIcon);
  BitBtn1 = Button(PainelEstinic, "BitBtn1", QStringLiteral("Excluir Inventário"), {310, 7, 150, 25}, kPurple, false,
                   QStyle::SP_TrashIcon);
  BitBtn1->setToolTip(QStringLiteral("Apagar Balanço"));
  BitBtn3 = Button(PainelEstinic, "BitBtn3", QStringLiteral("Compactar"), {461, 7, 150, 25}, kPurple, false,
                   QStyle::SP_DialogResetButton);
  BitBtn2 = Button(PainelEstinic, "BitBtn2", QStringLiteral("Sair"), {613, 7, 150, 25}, kRed, true);

  GroupPesquisa = Frame(PainelEstinic, {9, 40, 411, 41});
  // Placed over the frame's top edge with its background filled, so it reads as the frame's
  // caption cutting its line.
  LabelPesquisa = new QLabel(QStringLiteral("  Pesquisar Componente   "), PainelEstinic);
  LabelPesquisa->setObjectName(QStringLiteral("LabelPesquisa"));
  LabelPesquisa->move(17, 35);
  LabelPesquisa->adjustSize();
  LabelPesquisa->setAutoFillBackground(true);
  QPalette pal = LabelPesquisa->palette();
  pal.setColor(QPalette::WindowText, kNavy);
  LabelPesquisa->setPalette(pal);
  LabelPesquisa->raise();

  EditPesqComBal = new QLineEdit(PainelEstinic);
  EditPesqComBal->setObjectName(QStringLiteral("EditPesqComBal"));
  EditPesqComBal->setGeometry(17, 53, 393, 21);

  DBGrid1 = new TDBGrid(PainelEstinic);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->setGeometry(7, 88, 761, 455);

  // Each handler runs inside Guarded, so an exception goes to the general error handler and the
  // event loop goes on.
  connect(BitBtn2, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn2Click(); }); });
  connect(BitBtn5, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn5Click(); }); });
  connect(BitBtn9, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn9Click(); }); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn1Click(); }); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn3Click(); }); });
  connect(EditPesqComBal, &QLineEdit::textChanged, this, [this] { Guarded([this] { EditPesqComBalChange(); }); });
}

void TFormRelatAdministrativo::BuildChooserPanel() {
  PainelMostrar = Panel(PainelEstinic, "PainelMostrar", false, InfoColor());
  PainelMostrar->setGeometry(214, 120, 235, 109);
  PainelMostrar->hide();
  TitleBar(PainelMostrar, QStringLiteral("Selecione o Inventário Desejado"));
  DBLookupComboBox1 = new QComboBox(PainelMostrar);
  DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
  DBLookupComboBox1->setGeometry(9, 38, 215, 26);
  QFont f = DBLookupComboBox1->font();
  f.setPointSize(12);
  f.setBold(true);
  DBLookupComboBox1->setFont(f);
  QPalette pal = DBLookupComboBox1->palette();
  pal.setColor(QPalette::Text, kMaroon);
  pal.setColor(QPalette::ButtonText, kMaroon);
  DBLookupComboBox1->setPalette(pal);
  BitBtn13 = Button(PainelMostrar, "BitBtn13", QStringLiteral("Ok"), {58, 73, 130, 25}, kNavy);
  // Enter in the combo moves the focus on along the tab chain.
  enterToNext_ << DBLookupComboBox1;
  connect(BitBtn13, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn13Click(); }); });
  // activated fires on a user's choice only, not on index changes made by code.
  connect(DBLookupComboBox1, &QComboBox::activated, this,
          [this](int index) { Guarded([this, index] { DBLookupComboBox1Change(index); }); });
}

void TFormRelatAdministrativo::BuildCreatePanel() {
  PainelCriarBalanco = Panel(PainelEstinic, "PainelCriarBalanco", false, InfoColor());
  PainelCriarBalanco->setGeometry(182, 116, 235, 200);
  PainelCriarBalanco->hide();
  TitleBar(PainelCriarBalanco, QStringLiteral("Criar novo inventário"));
  Frame(PainelCriarBalanco, {13, 32, 206, 131});
  Label(PainelCriarBalanco, QStringLiteral("Data"), {21, 49}, true);
  MaskEdit1 = new QLineEdit(PainelCriarBalanco);
  MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
  MaskEdit1->setGeometry(56, 46, 57, 19);
  // Two digits, separator, two digits, separator, two digits, as dates are shown.
  MaskEdit1->setInputMask(ShortDateMask());
  Bold(MaskEdit1);
  auto radio = [this](const char *name, const QString &text, QRect g) {
    auto *r = new QRadioButton(text, PainelCriarBalanco);
    r->setObjectName(name);
    r->setGeometry(g);
    Bold(r);
    return r;
  };
  // The ampersands make Alt shortcuts of the letters after them.
  RB1 = radio("RB1", QStringLiteral("Somente &Componentes"), {20, 76, 164, 17});
  RB2 = radio("RB2", QStringLiteral("Somente Produtos &Prontos"), {20, 95, 175, 17});
  RB3 = radio("RB3", QStringLiteral("&Tudo"), {20, 114, 113, 17});
  chk_Controladas = new QCheckBox(QStringLiteral("Somente Controladas"), PainelCriarBalanco);
  chk_Controladas->setObjectName(QStringLiteral("chk_Controladas"));
  chk_Controladas->setGeometry(45, 139, 148, 17);
  Bold(chk_Controladas);
  QPalette pal = chk_Controladas->palette();
  pal.setColor(QPalette::WindowText, kRed);
  chk_Controladas->setPalette(pal);
  BitBtn11 = Button(PainelCriarBalanco, "BitBtn11", QStringLiteral("Criar inventário"), {97, 165, 121, 25}, kNavy,
                    false, QStyle::SP_DialogApplyButton);
  BitBtn10 = Button(PainelCriarBalanco, "BitBtn10", QStringLiteral("Cancelar"), {13, 165, 80, 25}, kRed, false,
                    QStyle::SP_DialogCancelButton);
  // Enter in the date box goes to chk_Controladas, the next control in the tab chain.
  enterToNext_ << MaskEdit1;
  connect(BitBtn11, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn11Click(); }); });
  connect(BitBtn10, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn10Click(); }); });
}

void TFormRelatAdministrativo::BuildProgressPanel() {
  TitleBar(PainelTermometro, QStringLiteral("Progresso"));
  Termometro = new TGauge(PainelTermometro);
  Termometro->setObjectName(QStringLiteral("Termometro"));
  Termometro->setGeometry(43, 50, 430, 183);
  Label1 = new QLabel(PainelTermometro);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(170, 246, 183, 13);
  Label1->setAlignment(Qt::AlignCenter);
}

void TFormRelatAdministrativo::BuildLoginPanel() {
  TitleBar(PainelLogin, QStringLiteral("Identificação do Usuário"));
  Frame(PainelLogin, {8, 33, 220, 89});
  Label(PainelLogin, QStringLiteral("Nome"), {18, 51}, true);
  Label(PainelLogin, QStringLiteral("Senha"), {17, 82}, true);
  EditNome = new QLineEdit(PainelLogin);
  EditNome->setObjectName(QStringLiteral("EditNome"));
  EditNome->setGeometry(57, 48, 166, 21);
  Bold(EditNome);
  EditSenhaU = new QLineEdit(PainelLogin);
  EditSenhaU->setObjectName(QStringLiteral("EditSenhaU"));
  EditSenhaU->setGeometry(57, 80, 73, 21);
  EditSenhaU->setEchoMode(QLineEdit::Password);
  // setStyle does not take ownership, so the edit is made the style's parent and deletes it.
  auto *hashStyle = new HashPasswordStyle;
  hashStyle->setParent(EditSenhaU);
  EditSenhaU->setStyle(hashStyle);
  Bold(EditSenhaU);
  BotOkSenha = Button(PainelLogin, "BotOkSenha", QStringLiteral("OK"), {236, 47, 88, 25}, kNavy, false,
                      QStyle::SP_DialogOkButton);
  BotCancSenha = Button(PainelLogin, "BotCancSenha", QStringLiteral("Cancela"), {236, 76, 88, 25}, kRed, false,
                        QStyle::SP_DialogCancelButton);
  // Enter in the name box moves to the password box, and there to OK, which a second Enter
  // presses.
  enterToNext_ << EditNome << EditSenhaU;
  connect(BotCancSenha, &QPushButton::clicked, this, [this] { Guarded([this] { BotCancSenhaClick(); }); });
  connect(BotOkSenha, &QPushButton::clicked, this, [this] { Guarded([this] { BotOkSenhaClick(); }); });
}

void TFormRelatAdministrativo::BuildTabOrder() {
  // The window's tab order: each container's controls by their tab order, containers in place.
  const QList<QWidget *> chain = {DBGrid1, BitBtn2, BitBtn1, BitBtn5, BitBtn9,
                                  RB1, RB2, RB3, BitBtn11, BitBtn10, MaskEdit1, chk_Controladas,
                                  DBLookupComboBox1, BitBtn13,
                                  EditPesqComBal, BitBtn3,
                                  EditNome, EditSenhaU, BotOkSenha, BotCancSenha};
  // Links the list in sequence; the controls of hidden panels are skipped while they are hidden.
  for (int i = 0; i + 1 < chain.size(); ++i) setTabOrder(chain[i], chain[i + 1]);
  // StrongFocus lets the buttons take the focus by click and Tab, so Enter can reach a focused
  // button in DialogKey.
  for (QWidget *w : {static_cast<QWidget *>(BitBtn5), static_cast<QWidget *>(BitBtn9), static_cast<QWidget *>(BitBtn1),
                     static_cast<QWidget *>(BitBtn3), static_cast<QWidget *>(BitBtn2),
                     static_cast<QWidget *>(BitBtn13), static_cast<QWidget *>(BitBtn11),
                     static_cast<QWidget *>(BitBtn10), static_cast<QWidget *>(BotOkSenha),
                     static_cast<QWidget *>(BotCancSenha)})
    w->setFocusPolicy(Qt::StrongFocus);
}

void TFormRelatAdministrativo::FormCreate() {
  resize(800, 600);
  if (const QScreen *screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centres the 800 by 600 window in the primary screen's available area; without a screen the
    // window stays where it was placed.
    move(area.center() - QPoint(400, 300));
  }
  PainelRelatorios->setGeometry(0, 0, 800, 600);
  try {
    LoadAppConfig(programFolder_);
  } catch (const std::exception &) {
    // As any creation handler's error: reported, and creation goes on with what was read.
    TApplication::HandleException(std::current_exception());
  }
}

void TFormRelatAdministrativo::FormShow() {
  PainelRelatorios->show();
  TSessionState &session = SessionState();
  // The name box is filled in advance with the operating-system user, at most 49 characters.
  session.SetUserName(OperatingSystemUserName());
  EditNome->setText(session.UserName);
  PainelLogin->setGeometry(152, 109, 331, 130);
  PainelLogin->show();
  PainelLogin->raise();
  if (EditNome->isEnabled() && EditNome->isVisible()) EditNome->setFocus();
  // Esc belongs to the login panel until the login succeeds.
  cancelButton_ = BotCancSenha;
}

void TFormRelatAdministrativo::FormActivate() {
  // Runs on every activation, not just the first, setting the panel's geometry and the grid's
  // focus each time.
  PainelEstinic->setGeometry(4, 6, 774, 550);
  PainelEstinic->show();
  DBGrid1->setFocus();
}

void TFormRelatAdministrativo::FormClose() {
  if (!dm_) return;
  // Closed without saving: SaveBeforeLeaving has already sent or discarded the counts, or a
  // generation was running.
  dm_->DatasBal.Close();
  dm_->Estacoes.Close();
  dm_->Balancos.Close();
}

void TFormRelatAdministrativo::ComposeCaption(bool withDate) {
  captionWithDate_ = withDate;
  // The session's caption, with "  - sem conexão" added while offline; withDate is kept for the
  // recompositions when the link is lost or regained.
  setWindowTitle(::ComposeCaption(SessionState(), withDate) + (offline_ ? QStringLiteral("  - sem conexão") : QString()));
}

void TFormRelatAdministrativo::BitBtn2Click() { close(); }

// With no module set, closeEvent lets the window close at once.
void TFormRelatAdministrativo::BotCancSenhaClick() {
  PainelLogin->hide();
  close();
}

bool TFormRelatAdministrativo::event(QEvent *e) {
  if (e->type() == QEvent::WindowActivate) FormActivate();
  return QWidget::event(e);
}

void TFormRelatAdministrativo::showEvent(QShowEvent *e) {
  QWidget::showEvent(e);
  // Only the first show the program asks for runs FormShow; spontaneous shows from the window
  // system do not.
  if (!shown_ && !e->spontaneous()) {
    shown_ = true;
    FormShow();
  }
}

void TFormRelatAdministrativo::closeEvent(QCloseEvent *e) {
  // A generation checks for the hidden window itself; its rows are posted one by one.
  if (!generating_ && !SaveBeforeLeaving()) {
    e->ignore();
    return;
  }
  // The retry timer stops so no reconnection runs after the window's data sets are closed.
  reconnectTimer_->stop();
  FormClose();
  e->accept();
}

bool TFormRelatAdministrativo::eventFilter(QObject *watched, QEvent *e) {
  // The name is upper-cased each time it loses the focus; the event still reaches the box.
  if (e->type() == QEvent::FocusOut && watched == EditNome) {
    EditNomeExit();
    return false;
  }
  if (e->type() != QEvent::KeyPress) return false;
  auto *w = qobject_cast<QWidget *>(watched);
  // Only the first delivery, to the focused control of this window; not its propagation to parents.
  // The window's own focus: without a window manager nothing activates it and the application has none.
  if (!w || w->window() != this || w != focusWidget()) return false;
  const auto *key = static_cast<QKeyEvent *>(e);
  // The keypad flag is ignored, so keypad Enter counts; any other modifier, such as Shift+Enter,
  // leaves the key to the control.
  const auto mods = key->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::NoModifier) return false;
  return DialogKey(w, key->key());
}

// Enter and Esc before the focused control sees them: a focused button takes Enter itself, then the
// default button, then Enter-to-next; Esc presses the cancel button unless the grid is editing a row.
bool TFormRelatAdministrativo::DialogKey(QWidget *focus, int key) {
  auto canFocus = [](QWidget *b) { return b && b->isVisible() && b->isEnabled(); };
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (auto *button = qobject_cast<QPushButton *>(focus)) {
      // Enter on a focused button presses it, as the space bar would.
      button->click();
      return true;
    }
    // The default button belongs to its panel: Enter elsewhere (the grid under it) is not for it.
    if (canFocus(defaultButton_) && defaultButton_->parentWidget()->isAncestorOf(focus)) {
      defaultButton_->click();
      return true;
    }
    if (enterToNext_.contains(focus)) {
      // Follows the tab chain set in BuildTabOrder.
      focusNextPrevChild(true);
      return true;
    }
    // The search box runs its own Enter handler, guarded like a click.
    if (focus == EditPesqComBal) {
      Guarded([this] { EditPesqComBalKeyPress(); });
      return true;
    }
    return false;
  }
  if (key == Qt::Key_Escape) {
    const bool inGrid = focus == DBGrid1 || DBGrid1->isAncestorOf(focus);
    // While the grid edits a row, Esc stays with the grid; otherwise the cancel button of the
    // current phase takes it, Sair or Cancela.
    if (inGrid && DBGrid1->WantsEscape()) return false;
    if (canFocus(cancelButton_)) {
      cancelButton_->click();
      return true;
    }
  }
  // Other keys, and Esc with no usable cancel button, go on to the control.
  return false;
}
