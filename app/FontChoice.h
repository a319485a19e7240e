#pragma once
// The window's fonts on a machine without the families it names: "MS Sans Serif" and Arial fall back,
// in order, to installed families whose widths keep every text inside the window's fixed geometry.

#include <QStringList>

// The families tried, in order, for a family the window names; empty when it falls to Qt's default.
QStringList FontFallbacks(const QString &family);

// Registers the fallbacks with Qt; call before the first font of the window is resolved. Idempotent.
void ChooseFonts();
