/*
 * Drives the main window with no data module attached: where each panel and control sits, button
 * texts and colours, which panels show at start, and the keyboard handling of Esc, Enter and the
 * default button. It also covers the create panel's date box, focus after a message box, the
 * caption, and construction from the program folder's VELTRANO.INI. The MainWindow fixture gives
 * each test a fresh process session and a folder whose INI names only the server, then shows and
 * activates a new window. Creation tests build the window themselves with a chosen INI.
 */
#include <gtest/gtest.h>

#include "BoxWatcher.h"
#include "Keys.h"
#include "QtPrint.h"
#include "app/DBGrid.h"
#include "app/Gauge.h"
#include "app/Halt.h"
#include "app/LogonName.h"
#include "app/Messages.h"
#include "app/SessionState.h"
#include "app/DateText.h"
#include "app/UMirlon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <memory>

namespace {

// A program folder holding a VELTRANO.INI with the given lines.
class ProgramFolder {
 public:
  // A null QByteArray writes no file at all, which sets up the missing-configuration case. An
  // empty but non-null array would still create an empty file.
  explicit ProgramFolder(const QByteArray &ini = "IP DO SERVIDOR CENTRAL.........................: 127.0.0.1\r\n") {
    if (ini.isNull()) return;
    QFile f(dir_.filePath("VELTRANO.INI"));
    f.open(QIODevice::WriteOnly);
    f.write(ini);
  }
  // Ends in '/', the form the window constructor is given throughout these tests.
  QString Path() const { return dir_.path() + "/"; }

 private:
  QTemporaryDir dir_;
};

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process-wide session is reset so a name or store from an earlier test cannot leak in;
    // the window fills UserName while it starts.
    SessionState() = TSessionState{};
    form = std::make_unique<TFormRelatAdministrativo>(folder.Path());
    form->show();
    form->activateWindow();
    Settle();
  }
  void TearDown() override {
    form.reset();
    Settle();
  }
  template <class W>
  W *Child(const char *name) {
    // findChild searches by object name at any depth. A miss is recorded as a failure but still
    // returns null, so callers must ASSERT before using the result.
    auto *w = form->findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  ProgramFolder folder;
  std::unique_ptr<TFormRelatAdministrativo> form;
};

struct Place {
  const char *name;
  const char *parent;
  QRect geometry;
};

TEST_F(MainWindow, PanelsAndControlsSitWhereTheSuitePutsThem) {
  const Place places[] = {
      {"PainelEstinic", "PainelRelatorios", {4, 6, 774, 550}},
      {"PainelTermometro", "PainelRelatorios", {120, 158, 519, 267}},
      {"PainelCriarBalanco", "PainelEstinic", {182, 116, 235, 200}},
      {"PainelMostrar", "PainelEstinic", {214, 120, 235, 109}},
      {"PainelLogin", "FormRelatAdministrativo", {152, 109, 331, 130}},
      {"BitBtn5", "PainelEstinic", {7, 7, 150, 25}},
      {"BitBtn9", "PainelEstinic", {158, 7, 150, 25}},
      {"BitBtn1", "PainelEstinic", {310, 7, 150, 25}},
      {"BitBtn3", "PainelEstinic", {461, 7, 150, 25}},
      {"BitBtn2", "PainelEstinic", {613, 7, 150, 25}},
      {"EditPesqComBal", "PainelEstinic", {17, 53, 393, 21}},
      {"DBGrid1", "PainelEstinic", {7, 88, 761, 455}},
      {"EditNome", "PainelLogin", {57, 48, 166, 21}},
      {"EditSenhaU", "PainelLogin", {57, 80, 73, 21}},
      {"BotOkSenha", "PainelLogin", {236, 47, 88, 25}},
      {"BotCancSenha", "PainelLogin", {236, 76, 88, 25}},
      {"DBLookupComboBox1", "PainelMostrar", {9, 38, 215, 26}},
      {"BitBtn13", "PainelMostrar", {58, 73, 130, 25}},
      {"MaskEdit1", "PainelCriarBalanco", {56, 46, 57, 19}},
      {"RB1", "PainelCriarBalanco", {20, 76, 164, 17}},
      {"RB2", "PainelCriarBalanco", {20, 95, 175, 17}},
      {"RB3", "PainelCriarBalanco", {20, 114, 113, 17}},
      {"chk_Controladas", "PainelCriarBalanco", {45, 139, 148, 17}},
      {"BitBtn11", "PainelCriarBalanco", {97, 165, 121, 25}},
      {"BitBtn10", "PainelCriarBalanco", {13, 165, 80, 25}},
      {"Termometro", "PainelTermometro", {43, 50, 430, 183}},
      {"Label1", "PainelTermometro", {170, 246, 183, 13}},
  };
  for (const Place &p : places) {
    auto *w = Child<QWidget>(p.name);
    ASSERT_NE(w, nullptr);
    // Geometry is relative to the parent, so the parent's name is checked as well.
    EXPECT_EQ(w->parentWidget()->objectName(), p.parent) << p.name;
    EXPECT_EQ(w->geometry(), p.geometry) << p.name;
  }
  EXPECT_EQ(form->size(), QSize(800, 600));
  // The outer panel covers the window's whole client area.
  EXPECT_EQ(form->PainelRelatorios->geometry(), form->rect());
}

struct Look {
  const char *name;
  const char *text;
  QColor color;
};

TEST_F(MainWindow, ButtonsCarryTheirTextsAndColours) {
  const QColor navy(0, 0, 128), green(0, 128, 0), purple(128, 0, 128), red(255, 0, 0);
  const Look looks[] = {
      {"BitBtn5", "Selecionar Inventário", navy}, {"BitBtn9", "Novo Inventário", green},
      {"BitBtn1", "Excluir Inventário", purple},  {"BitBtn3", "Compactar", purple},
      {"BitBtn2", "Sair", red},                   {"BotOkSenha", "OK", navy},
      {"BotCancSenha", "Cancela", red},           {"BitBtn13", "Ok", navy},
      {"BitBtn11", "Criar inventário", navy},     {"BitBtn10", "Cancelar", red},
  };
  for (const Look &l : looks) {
    auto *b = Child<QPushButton>(l.name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), QString::fromUtf8(l.text)) << l.name;
    EXPECT_EQ(b->palette().color(QPalette::ButtonText), l.color) << l.name;
    EXPECT_TRUE(b->font().bold()) << l.name;
  }
  EXPECT_EQ(form->BitBtn1->toolTip(), QStringLiteral("Apagar Balanço"));
  EXPECT_EQ(form->LabelPesquisa->text(), QStringLiteral("  Pesquisar Componente   "));
  EXPECT_EQ(form->RB1->text(), QStringLiteral("Somente &Componentes"));
  EXPECT_EQ(form->RB2->text(), QStringLiteral("Somente Produtos &Prontos"));
  EXPECT_EQ(form->RB3->text(), QStringLiteral("&Tudo"));
  EXPECT_EQ(form->chk_Controladas->text(), QStringLiteral("Somente Controladas"));
  EXPECT_EQ(form->EditSenhaU->echoMode(), QLineEdit::Password);
  // The password mask character comes from the widget's style hint.
  EXPECT_EQ(form->EditSenhaU->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, form->EditSenhaU),
            '#');
}

TEST_F(MainWindow, EachSecondaryPanelHasItsTitleBar) {
  const std::pair<const char *, QString> titles[] = {
      {"PainelCriarBalanco", QStringLiteral("Criar novo inventário")},
      {"PainelMostrar", QStringLiteral("Selecione o Inventário Desejado")},
      {"PainelTermometro", QStringLiteral("Progresso")},
      {"PainelLogin", QStringLiteral("Identificação do Usuário")},
  };
  for (const auto &[panel, text] : titles) {
    // Each title bar is named "Titulo" plus its panel's name, for example "TituloPainelLogin".
    auto *bar = Child<QLabel>((QByteArray("Titulo") + panel).constData());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), text);
    EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(0, 0, 128));
    EXPECT_EQ(bar->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_TRUE(bar->font().bold());
    // Across the top, inside the panel's border or bevel.
    const QRect inside = bar->parentWidget()->contentsRect();
    // The bar is 26 pixels high and spans the full width of the panel's contents rectangle.
    EXPECT_EQ(bar->geometry(), QRect(inside.topLeft(), QSize(inside.width(), 26)));
  }
}

TEST_F(MainWindow, StartsWithTheLoginPanelOverAnEmptyGridFocused) {
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Balanços"));
  EXPECT_TRUE(form->PainelRelatorios->isVisible());
  EXPECT_TRUE(form->PainelEstinic->isVisible());
  EXPECT_TRUE(form->PainelLogin->isVisible());
  EXPECT_FALSE(form->PainelCriarBalanco->isVisible());
  EXPECT_FALSE(form->PainelMostrar->isVisible());
  EXPECT_FALSE(form->PainelTermometro->isVisible());
  // The name box starts with the operating system user name, which also goes into the session
  // record.
  EXPECT_EQ(form->EditNome->text(), OperatingSystemUserName());
  EXPECT_EQ(SessionState().UserName, OperatingSystemUserName());
  // The grid has focus even though the login panel is over it, and it has no model until a login
  // loads one.
  EXPECT_EQ(QApplication::focusWidget(), form->DBGrid1);
  EXPECT_EQ(form->CancelButton(), form->BotCancSenha);
  EXPECT_EQ(form->DBGrid1->model(), nullptr);
}

TEST_F(MainWindow, EscBeforeLoginClosesThroughCancela) {
  form->EditNome->setFocus();
  // Before login Esc goes to BotCancSenha, which closes the window.
  PressKey(Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->PainelLogin->isVisible());
}

TEST_F(MainWindow, EscAfterLoginClosesThroughSair) {
  form->PainelLogin->hide();
  // After login the cancel button becomes Sair, so Esc clicks it exactly once.
  form->SetCancelButton(form->BitBtn2);
  int sair = 0;
  QObject::connect(form->BitBtn2, &QPushButton::clicked, [&] { ++sair; });
  form->EditPesqComBal->setFocus();
  PressKey(Qt::Key_Escape);
  EXPECT_EQ(sair, 1);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindow, SairAndTheCloseBoxCloseTheWindow) {
  form->BitBtn2->click();
  EXPECT_FALSE(form->isVisible());
  form->show();
  Settle();
  form->close();
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindow, EnterEnterEnterFromTheNameBoxPressesOk) {
  BoxWatcher boxes;  // without a data module the login reports that
  int ok = 0;
  QObject::connect(form->BotOkSenha, &QPushButton::clicked, [&] { ++ok; });
  form->EditNome->setFocus();
  // Return moves from the name box to the password box, and keypad Enter moves on to OK without
  // pressing it. Only the third key clicks OK.
  PressKey(Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), form->EditSenhaU);
  PressKey(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(QApplication::focusWidget(), form->BotOkSenha);
  EXPECT_EQ(ok, 0);
  PressKey(Qt::Key_Return);
  EXPECT_EQ(ok, 1);
}

TEST_F(MainWindow, EnterInTheDateListMovesToOk) {
  form->PainelMostrar->show();
  form->DBLookupComboBox1->setFocus();
  // Return in the date list moves focus to OK instead of confirming the list.
  PressKey(Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), form->BitBtn13);
}

TEST_F(MainWindow, DefaultButtonTakesEnterWhileItCanFocus) {
  BoxWatcher boxes;  // without a data module the creation reports that
  int create = 0;
  QObject::connect(form->BitBtn11, &QPushButton::clicked, [&] { ++create; });
  form->PainelCriarBalanco->show();
  // The default button takes Enter only while it can take focus, so hiding its panel gives Enter
  // back to the focused control.
  form->SetDefaultButton(form->BitBtn11);
  form->MaskEdit1->setFocus();
  PressKey(Qt::Key_Return);
  EXPECT_EQ(create, 1);
  form->PainelCriarBalanco->hide();
  form->EditPesqComBal->setFocus();
  PressKey(Qt::Key_Return);
  EXPECT_EQ(create, 1);  // hidden: Enter is the control's again
}

TEST_F(MainWindow, EnterInTheGridIsNotTheCreatePanelsDefaultButton) {
  BoxWatcher boxes;
  int create = 0;
  QObject::connect(form->BitBtn11, &QPushButton::clicked, [&] { ++create; });
  form->BitBtn9->click();
  ASSERT_TRUE(form->PainelCriarBalanco->isVisible());
  form->DBGrid1->setFocus();
  // The create panel is open, yet Return in the grid does not reach its default button; from the
  // date box inside the panel it does.
  PressKey(Qt::Key_Return);
  EXPECT_EQ(create, 0);
  form->MaskEdit1->setFocus();
  PressKey(Qt::Key_Return);
  EXPECT_EQ(create, 1);
}

TEST_F(MainWindow, TheCreatePanelOpensOnTodaySelectedAndTypingReplacesIt) {
  // An old date is left in the box to show that opening the panel puts today's date back.
  form->MaskEdit1->setText(FormatShortDate(QDate(2020, 1, 2)));  // left from an earlier opening
  form->BitBtn9->click();
  EXPECT_EQ(QApplication::focusWidget(), form->MaskEdit1);
  EXPECT_EQ(form->MaskEdit1->text(), FormatShortDate(QDate::currentDate()));
  EXPECT_EQ(form->MaskEdit1->selectedText(), form->MaskEdit1->text());
  const QString typed = FormatShortDate(QDate(2024, 8, 9));
  // The separators are removed before typing, since the mask supplies them; typing replaces the
  // selected text.
  TypeText(QString(typed).remove(DateSeparator()));
  EXPECT_EQ(form->MaskEdit1->text(), typed);
  EXPECT_EQ(StrToDate(form->MaskEdit1->text()), QDate(2024, 8, 9));
}

// A station without a window manager never activates the window: the application has no focused
// control, the window still has its own, and the keys reach it.
TEST_F(MainWindow, LoginKeysWorkWhenNothingActivatedTheWindow) {
  BoxWatcher boxes;  // without a data module the login reports that
  int ok = 0;
  QObject::connect(form->BotOkSenha, &QPushButton::clicked, [&] { ++ok; });
  form->EditNome->setFocus();
  form->EditNome->clear();
  // With no active window the application has no focused widget, but the window keeps its own.
  QApplication::setActiveWindow(nullptr);
  Settle();
  ASSERT_EQ(QApplication::focusWidget(), nullptr);
  auto press = [&](int key, const QString &text = {}) {
    QWidget *target = form->focusWidget();
    ASSERT_NE(target, nullptr);
    // Each key is sent straight to the window's own focus widget. The character code is used as
    // the key code, which for capital letters and digits matches the Qt::Key values.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &event);
  };
  for (QChar c : QStringLiteral("MARIA")) press(c.unicode(), QString(c));
  press(Qt::Key_Return);
  for (QChar c : QStringLiteral("1234")) press(c.unicode(), QString(c));
  EXPECT_EQ(form->EditNome->text(), "MARIA");
  EXPECT_EQ(form->EditSenhaU->text(), "1234");
  // As in the Enter chain above, the first Return moves from the password box to OK and the second
  // presses it.
  press(Qt::Key_Return);
  press(Qt::Key_Return);
  EXPECT_EQ(ok, 1);
}

TEST_F(MainWindow, ClosingAMessageBoxActivatesTheWindowBeforeTheCallerGoesOn) {
  form->EditNome->setFocus();
  BoxWatcher boxes;
  // ShowMessage returns only after the box is closed, and by then the activation handler has
  // already moved focus to the grid.
  ShowMessage(QStringLiteral("teste"));
  EXPECT_EQ(QApplication::focusWidget(), form->DBGrid1);  // the activation handler ran
  form->EditNome->setFocus();
  Settle();
  EXPECT_EQ(QApplication::focusWidget(), form->EditNome);  // and the caller's focus stays
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].title, "Contorle de Estoque");
}

TEST_F(MainWindow, ComposeCaptionSetsTheWindowCaption) {
  SessionState().SetStoreCnpj("11222333000181");
  SessionState().SetUserName("ANA");
  SessionState().SetStationCode("07");
  // The caption is built from the process session; with no inventory date set it says that no
  // inventory is selected.
  form->ComposeCaption();
  EXPECT_EQ(form->windowTitle(),
            QStringLiteral("  INVENTÁRIOS  CNPJ: 11222333000181  Usuário: \"ANA\" (07)  Nenhum inventário selecionado"));
}

TEST(MainWindowCreation, MissingConfigurationShowsTheBoxAndHalts) {
  ProgramFolder empty{QByteArray()};
  BoxWatcher boxes;
  // The constructor shows the box and then throws EHalt, so no window is created.
  EXPECT_THROW(TFormRelatAdministrativo form(empty.Path()), EHalt);
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_TRUE(boxes.Seen()[0].text.startsWith("Arquivo VELTRANO.INI não encontrado."));
}

TEST(MainWindowCreation, MalformedColourIsReportedAndCreationGoesOn) {
  ProgramFolder folder("IP DA ESTACAO DO USUARIO.......................: 10.1.1.1\r\n"
                       "COR DE FUNDO DAS TELAS.........................: azul\r\n"
                       "IP DO SERVIDOR CENTRAL.........................: 10.0.0.5\r\n");
  // The global configuration is cleared so values from an earlier test cannot satisfy the
  // expectations.
  AppConfig() = TAppConfig{};
  BoxWatcher boxes;
  TFormRelatAdministrativo form(folder.Path());
  EXPECT_EQ(AppConfig().StationIp, "10.1.1.1");
  // The server line comes after the bad colour and is not taken in, so the server address stays
  // empty while the station address before it is set.
  EXPECT_EQ(AppConfig().CentralServerIp, "");
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].title, "Contorle de Estoque");
  EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(boxes.Seen()[0].text, "EConvertError: 'azul' is not a valid integer value");
}

}  // namespace
