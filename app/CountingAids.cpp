/*
 * Adds extra widgets to the administrative form at fixed positions and keeps them in step with the
 * inventory grid. Bind attaches a data module and grid model, creates the catalogue reader, stock
 * difference and code lookup over them, and connects model and selection signals to RowsChanged or
 * to the filter and figures. RowsChanged resets the stock figures, then refreshes the progress
 * line, the hiding of counted rows and the stock panel in that order. The print button asks for a
 * file and hands the sheet from CurrentSheet to the PDF or CSV writer behind a cancellable
 * progress dialog.
 */
#include "app/CountingAids.h"

#include "app/BalancosGridModel.h"
#include "app/CatalogueReader.h"
#include "app/CodeLookup.h"
#include "app/CountProgress.h"
#include "app/CountSheet.h"
#include "app/DBGrid.h"
#include "app/Messages.h"
#include "app/SessionState.h"
#include "app/StockDifference.h"
#include "app/TApplication.h"
#include "app/UMirlon.h"
#include "data/udm.h"
#include "platform/Exception.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>

namespace {
const QColor kNavy(0, 0, 128);
constexpr int kDiferencaWidth = 80;
constexpr int kNameColumn = 2;
// The difference column never narrows the name column below this width.
constexpr int kNarrowestName = 150;

// The label is created with parent as its Qt parent, so it is deleted along with the parent; the
// only styling is the optional bold font.
QLabel *Caption(QWidget *parent, const QString &text, QRect geometry, bool bold = false) {
  auto *l = new QLabel(text, parent);
  l->setGeometry(geometry);
  if (bold) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  return l;
}
}  // namespace

TCountingAids::TCountingAids(TFormRelatAdministrativo &form) : QObject(&form), form_(form) { BuildWidgets(); }

TCountingAids::~TCountingAids() = default;

// The stock panel takes the room right of the search frame (which ends at 420); the line under the
// grid takes the strip below the stock-taking panel (which ends at 556 of the window's 600).
void TCountingAids::BuildWidgets() {
  PainelEstoque = new QFrame(form_.PainelEstinic);
  PainelEstoque->setObjectName(QStringLiteral("PainelEstoque"));
  PainelEstoque->setFrameShape(QFrame::Box);
  PainelEstoque->setFrameShadow(QFrame::Sunken);
  PainelEstoque->setGeometry(428, 40, 339, 41);
  auto *title = new QLabel(QStringLiteral("  Estoque do item   "), form_.PainelEstinic);
  title->setObjectName(QStringLiteral("LabelPainelEstoque"));
  // The title sits at y 35, over the frame's top edge at 40; the filled background and raise let
  // it cover that edge like a group box title.
  title->move(436, 35);
  title->adjustSize();
  title->setAutoFillBackground(true);
  QPalette pal = title->palette();
  pal.setColor(QPalette::WindowText, kNavy);
  title->setPalette(pal);
  title->raise();
  LabelEstoque = Caption(PainelEstoque, QString(), {8, 14, 110, 20});
  LabelEstoque->setObjectName(QStringLiteral("LabelEstoque"));
  LabelContado = Caption(PainelEstoque, QString(), {120, 14, 105, 20});
  LabelContado->setObjectName(QStringLiteral("LabelContado"));
  LabelDiferenca = Caption(PainelEstoque, QString(), {227, 14, 108, 20}, true);
  LabelDiferenca->setObjectName(QStringLiteral("LabelDiferenca"));
  // Plain text, so figures and names taken from the data are never read as markup.
  for (QLabel *l : {LabelEstoque, LabelContado, LabelDiferenca}) l->setTextFormat(Qt::PlainText);

  QWidget *strip = form_.PainelRelatorios;
  LabelProgresso = Caption(strip, QString(), {12, 563, 250, 20}, true);
  LabelProgresso->setObjectName(QStringLiteral("LabelProgresso"));
  ChkNaoContados = new QCheckBox(QStringLiteral("Só não contados"), strip);
  ChkNaoContados->setObjectName(QStringLiteral("ChkNaoContados"));
  ChkNaoContados->setGeometry(270, 563, 140, 20);
  ChkDiferenca = new QCheckBox(QStringLiteral("Coluna Diferença"), strip);
  ChkDiferenca->setObjectName(QStringLiteral("ChkDiferenca"));
  ChkDiferenca->setGeometry(415, 563, 150, 20);
  BtnImprimir = new QPushButton(QStringLiteral("Imprimir / Exportar"), strip);
  BtnImprimir->setObjectName(QStringLiteral("BtnImprimir"));
  BtnImprimir->setGeometry(617, 561, 150, 25);
  BtnImprimir->setAutoDefault(false);
  QFont f = BtnImprimir->font();
  f.setBold(true);
  BtnImprimir->setFont(f);
  pal = BtnImprimir->palette();
  pal.setColor(QPalette::ButtonText, kNavy);
  BtnImprimir->setPalette(pal);
  // Out of the panel's own tab chain: the described order stays as it is.
  for (QWidget *w : {static_cast<QWidget *>(ChkNaoContados), static_cast<QWidget *>(ChkDiferenca),
                     static_cast<QWidget *>(BtnImprimir)})
    w->setFocusPolicy(Qt::ClickFocus);

  connect(ChkNaoContados, &QCheckBox::toggled, this, [this] { Guarded([this] { ApplyFilter(); }); });
  connect(ChkDiferenca, &QCheckBox::toggled, this,
          [this](bool on) { Guarded([this, on] { ShowDifferenceColumn(on); }); });
  connect(BtnImprimir, &QPushButton::clicked, this, [this] { Guarded([this] { ImprimirClick(); }); });
}

void TCountingAids::Bind(data::TDM *dm, TBalancosGridModel *model) {
  // Old connections are dropped first so a model that is no longer bound can't call back into
  // these aids.
  for (const auto &c : connections_) disconnect(c);
  connections_.clear();
  // The lookup and stock objects are freed before the reader because both were built over
  // *reader_.
  lookup_.reset();
  stock_.reset();
  reader_.reset();
  dm_ = dm;
  model_ = model;
  nameWidthTaken_ = 0;  // a new model has the grid's own widths
  if (!dm_ || !model_) {
    // With nothing bound, RowsChanged empties the progress line and the stock labels, and
    // ApplyFilter does nothing.
    RowsChanged();
    return;
  }
  reader_ = std::make_unique<TCatalogueReader>(*dm_);
  stock_ = std::make_unique<TStockDifference>(*reader_, dm_->Balancos);
  lookup_ = std::make_unique<TCodeLookup>(form_, *reader_);
  // After the grid's own handlers: the view has taken the new rows when these run. Whole resets and
  // changes of single rows alike, so either way of telling the view keeps the aids current.
  auto rows = [this] { Guarded([this] { RowsChanged(); }); };
  connections_ << connect(model_, &QAbstractItemModel::modelReset, this, rows)
               << connect(model_, &QAbstractItemModel::rowsInserted, this, rows)
               << connect(model_, &QAbstractItemModel::rowsRemoved, this, rows)
               << connect(model_, &QAbstractItemModel::layoutChanged, this, rows)
               << connect(model_, &QAbstractItemModel::dataChanged, this, rows);
  // The grid may have no selection model yet; in that case only row changes update the panel.
  if (QItemSelectionModel *selection = form_.DBGrid1->selectionModel())
    connections_ << connect(selection, &QItemSelectionModel::currentChanged, this, [this] {
      Guarded([this] {
        // The filter runs again because the current row is never hidden, so moving it can change
        // which rows are hidden.
        ApplyFilter();
        ShowFigures();
      });
    });
  // Re-applied for the new model; ShowDifferenceColumn adjusts widths only if the column is not
  // there yet.
  if (ChkDiferenca->isChecked()) ShowDifferenceColumn(true);
  RowsChanged();
}

// Without a binding there is no lookup, and false means the key was not dealt with.
bool TCountingAids::SearchEnter() { return lookup_ && lookup_->Enter(); }

void TCountingAids::RowsChanged() {
  // The stock figures are reset before the progress line, filter and panel read them.
  if (stock_) stock_->RowsReset();
  ShowProgress();
  ApplyFilter();
  ShowFigures();
}

void TCountingAids::ShowProgress() {
  const bool open = dm_ && dm_->Balancos.Active();
  LabelProgresso->setText(open ? CountProgressText(TallyCounts(dm_->Balancos)) : QString());
}

// Counted rows leave the view; they stay rows of the dataset, so positions and posts are unchanged.
// The grid's current row stays in view, counted or not: a code looked up to count it again lands there.
void TCountingAids::ApplyFilter() {
  if (!model_ || !dm_) return;
  const data::TClientDataSet &balancos = dm_->Balancos;
  // With the box unticked or the dataset closed no row is hidden, and rows hidden earlier are
  // shown again.
  const bool only = ChkNaoContados->isChecked() && balancos.Active();
  const int rows = model_->rowCount();
  const int posted = balancos.Active() ? balancos.RecordCount() : 0;
  QTableView *grid = form_.DBGrid1;
  const int current = grid->currentIndex().isValid() ? grid->currentIndex().row() : -1;
  for (int row = 0; row < rows; ++row) {
    // Only rows below posted are dataset rows that RowCounted can read, so model rows past them
    // always stay visible: with 10 posted and 11 model rows, row 10 is never hidden.
    const bool hide = only && row < posted && row != current && RowCounted(balancos, row);
    // Only changes are applied, so a pass in which nothing moved leaves the view untouched.
    if (grid->isRowHidden(row) != hide) grid->setRowHidden(row, hide);
  }
}

void TCountingAids::ShowFigures() {
  const QModelIndex current = form_.DBGrid1->currentIndex();
  // Without a stock object, a current cell or figures for that row, all three labels are emptied.
  const auto figures = stock_ && current.isValid() ? stock_->ForRow(current.row()) : std::nullopt;
  if (!figures) {
    LabelEstoque->clear();
    LabelContado->clear();
    LabelDiferenca->clear();
    return;
  }
  LabelEstoque->setText(QStringLiteral("Estoque: ") + ShownNumber(figures->bookStock));
  LabelContado->setText(QStringLiteral("Contado: ") + (figures->count ? ShownNumber(*figures->count) : QStringLiteral("—")));
  LabelDiferenca->setText(QStringLiteral("Diferença: ") +
                          (figures->difference ? ShownNumber(*figures->difference) : QStringLiteral("—")));
  QPalette pal = LabelDiferenca->palette();
  const double d = figures->difference.value_or(0);
  // Red below minus half a millionth, blue above plus half a millionth, black otherwise, which
  // includes an uncounted item because its missing difference is taken as 0.
  pal.setColor(QPalette::WindowText, d < -5e-7 ? QColor(192, 0, 0) : d > 5e-7 ? QColor(0, 0, 160) : QColor(0, 0, 0));
  LabelDiferenca->setPalette(pal);
}

// The column takes its room from the name column, so the grid still shows every column at once.
void TCountingAids::ShowDifferenceColumn(bool shown) {
  if (!model_) return;
  QTableView *grid = form_.DBGrid1;
  if (!shown) {
    // If the last column is not the extra one there is nothing to remove, so a repeated untick
    // does not widen the name column twice.
    if (!model_->IsExtraColumn(model_->columnCount() - 1)) return;
    model_->ClearExtraColumn();
    grid->setColumnWidth(kNameColumn, grid->columnWidth(kNameColumn) + nameWidthTaken_);
    nameWidthTaken_ = 0;
    return;
  }
  // The column's content function is set either way, but widths change only when the column is
  // new, so a repeated call does not narrow the name column again.
  const bool adding = !model_->IsExtraColumn(model_->columnCount() - 1);
  model_->SetExtraColumn(QStringLiteral("Diferença"), kDiferencaWidth,
                         [this](int row) { return stock_ ? stock_->DifferenceText(row) : QString(); });
  if (!adding) return;
  grid->setColumnWidth(model_->columnCount() - 1, kDiferencaWidth);
  const int name = grid->columnWidth(kNameColumn);
  // Takes up to 80 points without going below 150: a name column of 300 gives up 80 and keeps 220,
  // one of 190 gives up 40, and one of 120 gives up nothing.
  nameWidthTaken_ = std::min(kDiferencaWidth, std::max(0, name - kNarrowestName));
  grid->setColumnWidth(kNameColumn, name - nameWidthTaken_);
}

CountSheet TCountingAids::CurrentSheet() {
  CountSheet sheet;
  const TSessionState &session = SessionState();
  sheet.storeCnpj = session.StoreCnpj;
  sheet.stationCode = session.StationCode;
  sheet.userName = session.UserName;
  sheet.inventoryDate = session.CurrentInventoryDate;
  sheet.issuedAt = QDateTime::currentDateTime();
  // Without a binding the sheet has its heading and no lines.
  if (dm_ && stock_) sheet.lines = CountSheetLines(dm_->Balancos, stock_->BookStock());
  return sheet;
}

void TCountingAids::ExportTo(const QString &path) {
  const CountSheet sheet = CurrentSheet();
  QProgressDialog progress(QStringLiteral("Gerando ") + QDir::toNativeSeparators(path) + QStringLiteral("..."),
                           QStringLiteral("Cancelar"), 0, static_cast<int>(sheet.lines.size()), &form_);
  progress.setWindowTitle(ApplicationTitle());
  progress.setWindowModality(Qt::WindowModal);
  // The dialog appears only if writing takes longer than 400 ms, and being window-modal, setValue
  // lets it handle events so a Cancel click is noticed between progress calls.
  progress.setMinimumDuration(400);
  auto report = [&progress](int done, int) {
    progress.setValue(done);
    // False after Cancel makes the writer discard its output and throw EAbort.
    return !progress.wasCanceled();
  };
  // The format is chosen from the name alone, ignoring case; any ending other than .pdf gives CSV.
  if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
    WriteCountSheetPdf(sheet, path, report);
  else
    WriteCountSheetCsv(sheet, path, report);
}

void TCountingAids::ImprimirClick() {
  if (!dm_ || !dm_->Balancos.Active()) {
    ShowMessage(QStringLiteral("Nenhum inventário aberto."));
    return;
  }
  const TSessionState &session = SessionState();
  // The suggested name carries no extension; the chosen filter supplies one below.
  const QString suggested = QDir::home().filePath(
      QStringLiteral("inventario-%1-%2").arg(session.StoreCnpj, session.CurrentInventoryDate.toString(QStringLiteral("yyyy-MM-dd"))));
  QString filter;
  QString path = QFileDialog::getSaveFileName(
      &form_, QStringLiteral("Imprimir / Exportar"), suggested,
      QStringLiteral("Folha de contagem em PDF (*.pdf);;Planilha CSV (*.csv)"), &filter, QFileDialog::DontUseNativeDialog);
  if (path.isEmpty()) return;
  // A typed .pdf or .csv ending wins over the filter: "inv" with the CSV filter becomes inv.csv,
  // while inv.pdf stays a PDF.
  const QString suffix = filter.contains(QStringLiteral("*.csv")) ? QStringLiteral(".csv") : QStringLiteral(".pdf");
  if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) && !path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
    path += suffix;
  // Only EAbort is caught here; write errors propagate out of this method.
  try {
    ExportTo(path);
  } catch (const EAbort &) {
    return;  // stopped by the user: nothing written
  }
  ShowMessage(QStringLiteral("Arquivo gravado: ") + QDir::toNativeSeparators(path));
}
