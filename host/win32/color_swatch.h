// The colour swatch of a settings window: an owner-drawn button filled with one colour and framed with the
// device context's current pen, the same in every state (no focus mark, no pressed look).
#pragma once

#include <windows.h>

inline void paintColorSwatch(const DRAWITEMSTRUCT& item, COLORREF color) {
    LOGBRUSH solid = {BS_SOLID, color, 0};
    HBRUSH brush = CreateBrushIndirect(&solid);
    HGDIOBJ previous = SelectObject(item.hDC, brush);
    Rectangle(item.hDC, item.rcItem.left, item.rcItem.top, item.rcItem.right, item.rcItem.bottom);
    SelectObject(item.hDC, previous);
    DeleteObject(brush);
}
