// Every text the window is given is shown whole in the rectangle it is given, measured with the fonts
// this machine resolves for the window's families, in the rooms that the style leaves for text.
#include "tests/app/WorkflowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QStyleOption>

namespace {

struct Misfit {
  QString what;
  QSize need, room;
};

QString Describe(const QWidget *w, const QString &text) {
  return w->objectName() + " \"" + text + "\" (" + QFontInfo(w->font()).family() + " " +
         QString::number(w->font().pointSize()) + (w->font().bold() ? " bold" : "") + ")";
}

QSize TextSize(const QFont &font, const QString &text) {
  const QRect r = QFontMetrics(font).boundingRect(QRect(), Qt::TextShowMnemonic, text);
  return {r.width(), QFontMetrics(font).height()};
}

class TextFitTest : public WorkflowTest {
 protected:
  void Check(const QString &what, QSize need, QSize room) {
    if (need.width() > room.width() || need.height() > room.height()) misfits.push_back({what, need, room});
  }

  // Push buttons: the label (image, 4 pixels, text) inside the style's contents rectangle.
  void CheckButton(QPushButton *b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    QSize need = TextSize(b->font(), b->text());
    if (!b->icon().isNull()) need = {need.width() + b->iconSize().width() + 4, std::max(need.height(), b->iconSize().height())};
    Check(Describe(b, b->text()), need, room.size());
  }

  // Radio buttons and check boxes: the text beside the indicator.
  void CheckIndicatorButton(QAbstractButton *b, QStyle::SubElement contents) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const QRect room = b->style()->subElementRect(contents, &opt, b);
    Check(Describe(b, b->text()), TextSize(b->font(), b->text()), room.size());
  }

  // Labels: within their own rectangle, and that rectangle clear of the controls beside them.
  void CheckLabel(QLabel *l) {
    if (l->text().isEmpty()) return;
    Check(Describe(l, l->text()), TextSize(l->font(), l->text()), l->contentsRect().size());
    for (QObject *o : l->parent()->children()) {
      auto *sibling = qobject_cast<QWidget *>(o);
      const bool control = qobject_cast<QLineEdit *>(sibling) || qobject_cast<QAbstractButton *>(sibling) ||
                           qobject_cast<QComboBox *>(sibling) || qobject_cast<QAbstractItemView *>(sibling);
      if (control && l->geometry().intersects(sibling->geometry()))
        misfits.push_back({Describe(l, l->text()) + " runs into " + sibling->objectName(), l->size(), {}});
    }
  }

  // Edit boxes: the shown text between the box's margins, with room for the cursor.
  void CheckLineEdit(QLineEdit *e) {
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e);
    opt.state |= QStyle::State_Sunken;
    const QRect contents = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    const int horizontalMargin = 2, verticalMargin = 1, cursor = 1;  // QLineEdit's own
    const QSize room(contents.width() - 2 * horizontalMargin - cursor, contents.height() - 2 * verticalMargin);
    Check(Describe(e, e->displayText()), TextSize(e->font(), e->displayText()), room);
  }

  void CheckComboBox(QComboBox *c) {
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.currentText = c->currentText();
    const QRect room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    Check(Describe(c, c->currentText()), TextSize(c->font(), c->currentText()), room.size());
  }

  // Column titles between the header's margins; cells in the item view's text rectangle, unelided.
  void CheckGrid(TDBGrid *grid) {
    QHeaderView *header = grid->horizontalHeader();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
      const QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
      Check("DBGrid1 title \"" + title + "\"", TextSize(header->font(), title),
            {header->sectionSize(c) - 2 * margin, header->height()});
    }
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
      const QModelIndex index = grid->model()->index(0, c);
      QStyleOptionViewItem opt;
      opt.initFrom(grid);
      opt.rect = grid->visualRect(index);
      opt.font = grid->font();
      opt.features = QStyleOptionViewItem::HasDisplay;
      opt.text = index.data().toString();
      opt.index = index;
      const int textMargin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, grid) + 1;
      const QRect text = grid->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, grid);
      const QFontMetrics fm(grid->font());
      const int room = text.width() - 2 * textMargin;
      if (fm.elidedText(opt.text, Qt::ElideRight, room) != opt.text)
        misfits.push_back({"DBGrid1 cell \"" + opt.text + "\" (" + QFontInfo(grid->font()).family() + ")",
                           {fm.horizontalAdvance(opt.text), fm.height()}, {room, text.height()}});
    }
  }

  void CheckWindow() {
    for (QPushButton *b : form->findChildren<QPushButton *>()) CheckButton(b);
    for (QRadioButton *r : form->findChildren<QRadioButton *>()) CheckIndicatorButton(r, QStyle::SE_RadioButtonContents);
    for (QCheckBox *c : form->findChildren<QCheckBox *>()) CheckIndicatorButton(c, QStyle::SE_CheckBoxContents);
    for (QLabel *l : form->findChildren<QLabel *>()) CheckLabel(l);
    for (QLineEdit *e : form->findChildren<QLineEdit *>())
      if (!e->displayText().isEmpty()) CheckLineEdit(e);
    for (QComboBox *c : form->findChildren<QComboBox *>()) CheckComboBox(c);
    CheckGrid(form->DBGrid1);
  }

  std::vector<Misfit> misfits;
};

TEST_F(TextFitTest, EveryGivenTextFitsItsRectangleAndACnpjItsColumn) {
  AddUser("MARIA", "1234");
  AddStation("01", "MARIA", "12345678000190", "07/15/25");
  AddComponent("12345", "ACIDO ASCORBICO", "MP", "N", "G");
  AddInventory("07/15/25", "12345678000190", {"12345"});
  form->EditNome->setText("MARIA");
  form->EditSenhaU->setText("1234");
  form->BotOkSenha->click();
  Settle();
  ASSERT_EQ(Cell(0, 0), "12345678000190");

  // Texts the workflows put in at run time, at their longest: the progress label, a date in the date
  // box and the inventory list, a full password and a name of the longest allowed length.
  form->Label1->setText("Carregando inventário");
  form->MaskEdit1->setText("28/08/88");
  form->DBLookupComboBox1->addItem("28/08/88");
  form->EditSenhaU->setText("123456");
  form->EditNome->setText("MARIA APARECIDA");
  ASSERT_EQ(form->MaskEdit1->displayText(), "28/08/88");
  ASSERT_EQ(form->EditSenhaU->displayText(), "######");

  CheckWindow();
  for (const Misfit &m : misfits)
    ADD_FAILURE() << m.what.toStdString() << ": needs " << m.need.width() << "x" << m.need.height() << ", has "
                  << m.room.width() << "x" << m.room.height();
}

}  // namespace
