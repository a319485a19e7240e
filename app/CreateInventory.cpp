// Creating an inventory: one BALANCOS row per chosen catalogue item the inventory lacks, plus its
// DATASBAL row, with the progress gauge.
#include "app/CountingAids.h"
#include "app/DBGrid.h"
#include "app/DateText.h"
#include "app/Gauge.h"
#include "app/Messages.h"
#include "app/RepaintPacer.h"
#include "app/SessionState.h"
#include "app/UMirlon.h"
#include "data/DeferredRefresh.h"
#include "data/udm.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <optional>

namespace {
QString Text(const data::Value &v) {
  if (auto s = std::get_if<QString>(&v)) return *s;
  return data::IsNull(v) ? QString() : data::ValueToText(v);
}
}  // namespace

void TFormRelatAdministrativo::BitBtn9Click() {
  SetDefaultButton(BitBtn11);
  PainelCriarBalanco->setGeometry(182, 116, 235, 200);
  PainelCriarBalanco->show();
  PainelCriarBalanco->raise();
  RB1->setChecked(true);
  // Today's date, selected: what the clerk types replaces it.
  MaskEdit1->setText(FormatShortDate(QDate::currentDate()));
  MaskEdit1->setFocus();
  MaskEdit1->selectAll();
}

void TFormRelatAdministrativo::BitBtn10Click() {
  SetDefaultButton(nullptr);
  if (Module().Estacoes.Active()) Module().Estacoes.Cancel();
  BitBtn9->setFocus();
  DBGrid1->show();
  DBGrid1->setFocus();
  PainelCriarBalanco->hide();
}

void TFormRelatAdministrativo::BitBtn11Click() {
  data::TDM &dm = Module();
  TSessionState &session = SessionState();
  SetDefaultButton(nullptr);
  if (!MakeRequestedDateCurrent(MaskEdit1->text())) return;
  dm.OpenInventoryRows(session.CurrentInventoryDate, session.StoreCnpj);
  DBGrid1->show();
  DBGrid1->setFocus();
  dm.OpenInventoriesOfStore(session.StoreCnpj);
  dm.DatasBal.First();
  GenerateInventoryRows();
  DBGrid1->setFocus();
}

void TFormRelatAdministrativo::GenerateInventoryRows() {
  data::TDM &dm = Module();
  TSessionState &session = SessionState();
  // A second command in the middle of the generation would interleave its writes with these.
  generating_ = true;
  SetCommandsEnabled(false);
  struct Restore {
    TFormRelatAdministrativo *form;
    ~Restore() {
      form->generating_ = false;
      form->SetCommandsEnabled(true);
    }
  } restore{this};

  PainelCriarBalanco->hide();
  update();
  QApplication::processEvents();

  dm.Componentes.Open();
  PainelTermometro->setGeometry(120, 158, 519, 267);
  Termometro->SetMaxValue(dm.Componentes.RecordCount());
  Termometro->SetProgress(0);
  PainelTermometro->show();
  PainelTermometro->raise();
  Label1->setText(QStringLiteral("Carregando inventário"));
  PainelTermometro->repaint();

  const bool onlyControlled = chk_Controladas->isChecked();
  const int code = dm.Componentes.FieldIndex("CODIGO"), unit = dm.Componentes.FieldIndex("UNID"),
            group = dm.Componentes.FieldIndex("GRUPO"), controlled = dm.Componentes.FieldIndex("CONTROLADA"),
            name = dm.Componentes.FieldIndex("COMPONENTE");
  // Re-reading the whole inventory after every insert made the generation quadratic: each posted row
  // is completed from its catalogue row instead, and the inventory is read once at the end.
  data::TDeferredRefresh deferred(dm.Balancos, dm.sqlcon1());
  // The counting aids read every row at each change: brought up to date as often as the grid paints.
  TCountingAids *aids = CountingAids();
  struct Undefer {
    TCountingAids *aids;
    ~Undefer() {
      if (aids) aids->SetDeferred(false);
    }
  } undefer{aids};
  if (aids) aids->SetDeferred(true);
  std::optional<TRepaintPacer> pacer(std::in_place, std::vector<QWidget *>{DBGrid1, Termometro}, [aids] {
    if (aids) aids->CatchUp();
  });
  int added = 0;
  for (int row = 0; row < dm.Componentes.RecordCount(); ++row) {
    const QString controlledFlag = Text(dm.Componentes.FieldValue(row, controlled));
    const bool passesControlled = !onlyControlled || controlledFlag.left(1).toUpper() == QLatin1String("S");
    // BALANCOS keeps 13 characters of the code: the existence test looks for what was stored.
    const QString itemCode = Text(dm.Componentes.FieldValue(row, code)).left(13);
    if (passesControlled && dm.CountInventoryItem(session.StoreCnpj, itemCode, session.RequestedDate) == 0) {
      const QString g = Text(dm.Componentes.FieldValue(row, group));
      const bool passesGroup = RB1->isChecked()   ? g != QLatin1String("REV")
                               : RB2->isChecked() ? (g == QLatin1String("REV") || g == QLatin1String("LOC"))
                                                  : true;
      if (passesGroup) {
        ++added;
        Termometro->SetProgress(added);
        try {
          dm.Balancos.Append();
          dm.Balancos.SetFieldByName("DATABALANCO", session.CurrentInventoryDate);
          dm.Balancos.SetFieldByName("CODIGO", itemCode);
          dm.Balancos.SetFieldByName("UNID", dm.Componentes.FieldValue(row, unit));
          dm.Balancos.SetFieldByName("LOJA", session.StoreCnpj);
          dm.Balancos.Post();
          // What the re-read would bring: the catalogue's name, and the unit as written.
          dm.Balancos.CompleteField("COMPONENTE", dm.Componentes.FieldValue(row, name));
          dm.Balancos.CompleteField("UNID_1", dm.Componentes.FieldValue(row, unit));
        } catch (...) {
          // The row stays pending and goes again with the next one; counted at the end.
          if (dm.Balancos.State() != data::DataSetState::Browse) dm.Balancos.Cancel();
        }
      }
    }
    pacer->Step();
    QApplication::processEvents();
    // The window was closed meanwhile: its datasets are closed, nothing more is written.
    if (!isVisible()) return;
  }
  pacer.reset();
  deferred.Finish();
  // The re-read finds the rows as they were completed and resets nothing, so the view is put on the
  // dataset's current row here: otherwise a generation into an empty inventory ends without a current
  // cell, and one with a refused insert on a row other than the dataset's.
  DBGrid1->SyncToDataSet();
  if (aids) aids->SetDeferred(false);

  dm.DatasBal.Open();
  if (!dm.DatasBal.FindKey(session.CurrentInventoryDate)) {
    dm.DatasBal.Append();
    dm.DatasBal.SetFieldByName("DATABALANCO", session.CurrentInventoryDate);
    dm.DatasBal.SetFieldByName("LOJA", session.StoreCnpj);
    dm.DatasBal.Post();
    dm.DatasBal.FindKey(session.CurrentInventoryDate);
  }

  PainelTermometro->hide();
  DBGrid1->setFocus();
  PainelCriarBalanco->hide();
  DBGrid1->show();
  DBGrid1->setFocus();
  DBGrid1->viewport()->update();
  dm.WriteBackCurrentDate(session.CurrentInventoryDate, session.StoreCnpj);
  ComposeCaption();
  dm.DatasBal.Close();

  // Rows the server refused are still pending: say so instead of ending as if all went well.
  const int failed = dm.Balancos.ChangeCount();
  if (failed > 0) {
    const QStringList errors = dm.Balancos.LastApplyErrors();
    ShowMessage(QStringLiteral("%1 item(ns) não puderam ser incluídos no inventário.").arg(failed) +
                (errors.isEmpty() ? QString() : QStringLiteral("\r\n") + errors.first()));
  }
}
