// The drawing the shell's own screens share (the error band, the function keys' notices, the debug overlay, the
// picture list and the variable viewer): filled boxes, and texts in the default font with black edges.
#pragma once

#include <string>

#include "Library/Main/DoDadaString.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphicsDrawCalls.h"

namespace Game {

// A filled box from (x1, y1) to (x2, y2), the right and bottom edges left out.
inline int FillShellBox(int x1, int y1, int x2, int y2, int r, int g, int b) {
    return RaZod::DrawBoxShape(x1, y1, x2, y2, RaZod::MakeScreenColorCode(r, g, b), 1);
}

// `text` (UTF-8) in the default font and a colour, edged black.
inline int DrawShellText(int x, int y, const std::string& text, int r, int g, int b) {
    return RaZod::DrawStringDefaultFont(x, y, text.c_str(), RaZod::MakeScreenColorCode(r, g, b),
                                        RaZod::MakeScreenColorCode(0, 0, 0));
}

inline int ShellTextWidth(const std::string& text) {
    return RaZod::GetStringWidthDefaultFont(text.c_str(), static_cast<int>(text.size()), 0);
}

}  // namespace Game
