// Pictures of the window in each state a clerk meets, on the demo database: login, the grid with
// counts, the inventory chooser, the new-inventory panel and the progress gauge half-way. They are
// written to $BALANCOS_SCREENSHOTS when set (scripts/screenshots puts them in docs/), otherwise to a
// temporary folder; either way each must be a valid PNG of the whole window.
#include "tests/app/WorkflowFixture.h"
#include "app/Gauge.h"
#include "tests/support/Command.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

namespace {

class ScreenshotsTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    QProcess builder;
    builder.start(PROJECT_BINARY_DIR "/tools/mkdemodb/mkdemodb", {});
    ASSERT_TRUE(builder.waitForFinished(300000));
    ASSERT_EQ(builder.exitCode(), 0) << builder.readAllStandardError().toStdString();
    const QString wanted = qEnvironmentVariable("BALANCOS_SCREENSHOTS");
    folder_ = wanted.isEmpty() ? scratch_.path() : wanted;
    QDir().mkpath(folder_);
  }

  // What the X server shows of the window, after pending painting has reached it.
  void Shot(const QString &name) {
    Settle(10);
    const QImage image = form->screen()->grabWindow(form->winId()).toImage();
    const QString file = QDir(folder_).filePath(name + ".png");
    ASSERT_TRUE(image.save(file)) << file.toStdString();
    files_ << file;
  }

  void ExpectValidPictures() {
    for (const QString &file : files_) {
      const auto check = testsupport::RunCommand("pngcheck -q " + testsupport::Quote(file.toStdString()) + " 2>&1");
      EXPECT_EQ(check.exitCode, 0) << file.toStdString() << ": " << check.output;
      const QImage image(file);
      EXPECT_EQ(image.size(), QSize(800, 600)) << file.toStdString();
      // A picture of a window, not an unpainted surface: more than a handful of colours.
      QSet<QRgb> colours;
      for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
      EXPECT_GT(colours.size(), 8) << file.toStdString();
    }
  }

  QTemporaryDir scratch_;
  QString folder_;
  QStringList files_;
};

TEST_F(ScreenshotsTest, EachStateOfTheWindow) {
  form->EditNome->setText("MARIA");
  form->EditSenhaU->setText("1234");
  form->EditSenhaU->setFocus();
  Shot("login");

  form->BotOkSenha->click();
  ASSERT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
  ASSERT_GT(GridRows(), 0);
  // Down to rows where some are counted and some not.
  form->DBGrid1->setFocus();
  form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(3, 3));
  Shot("grid");

  form->BitBtn5->click();
  ASSERT_TRUE(form->PainelMostrar->isVisible());
  Shot("chooser");
  form->BitBtn13->click();

  form->BitBtn9->click();
  ASSERT_TRUE(form->PainelCriarBalanco->isVisible());
  form->MaskEdit1->setText("15/07/25");
  form->RB3->setChecked(true);
  Shot("create");

  // Generation lets events run after each catalogue row: the picture is taken from there, once the
  // gauge has passed half of its maximum.
  bool taken = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const TGauge *g = form->Termometro;
    if (taken || !form->PainelTermometro->isVisible() || g->MaxValue() <= 0 || g->PercentDone() < 62) return;
    taken = true;
    Shot("gauge");
  });
  watch.start(0);
  form->BitBtn11->click();
  watch.stop();
  EXPECT_TRUE(taken);
  ASSERT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();

  ExpectValidPictures();
}

}  // namespace
