// The colour swatch of a settings window: an owner-drawn button filled with one colour and framed with the
// device context's current pen, the same in every state (no focus mark, no pressed look); and the colour
// chooser that a click on it runs.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "host/platform_color.h"

inline void paintColorSwatch(const DRAWITEMSTRUCT& item, COLORREF color) {
    LOGBRUSH solid = {BS_SOLID, color, 0};
    HBRUSH brush = CreateBrushIndirect(&solid);
    HGDIOBJ previous = SelectObject(item.hDC, brush);
    Rectangle(item.hDC, item.rcItem.left, item.rcItem.top, item.rcItem.right, item.rcItem.bottom);
    SelectObject(item.hDC, previous);
    DeleteObject(brush);
}

// Runs the colour chooser, owned by `owner`, from `initial` with its custom-colour part open on `customColors`,
// which keep what the user changed there even when cancelled. The chosen colour, or nothing when cancelled.
inline std::optional<std::uint32_t> runColorChooser(HWND owner, std::uint32_t initial, CustomColors& customColors) {
    COLORREF custom[16];
    std::copy(customColors.begin(), customColors.end(), custom);
    CHOOSECOLORA chooser = {};
    chooser.lStructSize = sizeof chooser;
    chooser.hwndOwner = owner;
    chooser.rgbResult = initial;
    chooser.lpCustColors = custom;
    chooser.Flags = CC_RGBINIT | CC_FULLOPEN;
    const bool confirmed = ChooseColorA(&chooser) != FALSE;
    std::copy(custom, custom + 16, customColors.begin());
    if (!confirmed) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(chooser.rgbResult);
}
