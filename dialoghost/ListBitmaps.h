#pragma once
// The list pages' pictures, drawn by code: the four 16 x 16 row icons (EL_DLL, EL_BPL, EL_VCL,
// EL_PAS) and the 13 x 13 signs of expanded and collapsed group headers (EL_MINUS, EL_PLUS).
#include <QPixmap>

QPixmap ListIcon(int iconIndex);  // 0..3; a null pixmap for any other index
QPixmap GroupSign(bool expanded);
