// The login panel as it is drawn over the empty grid at start-up: opaque in the button face, with a
// lowered bevel whose every side stands out from what lies around the panel.
#include <gtest/gtest.h>

#include "Keys.h"
#include "app/SessionState.h"
#include "app/UMirlon.h"

#include <QFile>
#include <QFrame>
#include <QImage>
#include <QTemporaryDir>

namespace {

TEST(LoginPanelLook, OpaqueInTheButtonFaceWithALoweredBevelOnEverySide) {
  QTemporaryDir folder;
  QFile ini(folder.filePath("VELTRANO.INI"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("IP DO SERVIDOR CENTRAL.........................: 127.0.0.1\r\n");
  ini.close();
  SessionState() = TSessionState{};
  TFormRelatAdministrativo form(folder.path() + "/");
  form.show();
  Settle();
  ASSERT_TRUE(form.PainelLogin->isVisible());
  const QImage window = form.grab().toImage();
  const QRect panel = form.PainelLogin->geometry();
  const QColor face = form.palette().color(QPalette::Button);
  auto at = [&](int x, int y) { return QColor(window.pixel(x, y)); };

  // A spot of the panel with no control on it, below "Cancela".
  EXPECT_EQ(at(panel.left() + 280, panel.top() + 115).name(), face.name());

  // Each side, read from outside inwards at its middle: the pixel around the panel, the outer and the
  // inner ring of the bevel. Lowered: the inner ring is darker than the face on the top and left and
  // lighter on the bottom and right. Seen: some ring pixel contrasts with the surroundings.
  const QPoint mid = panel.center();
  const struct Side {
    const char *name;
    QPoint outside, outer, inner;
    bool innerDark;
  } sides[] = {
      {"top", {mid.x(), panel.top() - 1}, {mid.x(), panel.top()}, {mid.x(), panel.top() + 1}, true},
      {"left", {panel.left() - 1, mid.y()}, {panel.left(), mid.y()}, {panel.left() + 1, mid.y()}, true},
      {"bottom", {mid.x(), panel.bottom() + 1}, {mid.x(), panel.bottom()}, {mid.x(), panel.bottom() - 1}, false},
      {"right", {panel.right() + 1, mid.y()}, {panel.right(), mid.y()}, {panel.right() - 1, mid.y()}, false},
  };
  for (const Side &s : sides) {
    SCOPED_TRACE(s.name);
    const int inner = at(s.inner.x(), s.inner.y()).lightness();
    if (s.innerDark)
      EXPECT_LT(inner, face.lightness());
    else
      EXPECT_GT(inner, face.lightness());
    const int outside = at(s.outside.x(), s.outside.y()).lightness();
    const int contrast = std::max(std::abs(at(s.outer.x(), s.outer.y()).lightness() - outside),
                                  std::abs(inner - outside));
    EXPECT_GE(contrast, 48) << "the edge does not stand out from its surroundings";
  }
}

}  // namespace
