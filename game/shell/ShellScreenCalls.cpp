// The library calls of the shell's own screens, as the library makes them.
#include "game/shell/ShellScreenCalls.h"

#include "Library/Main/DoDada.h"
#include "Library/Main/DoDadaString.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxWindow.h"
#include "game/data/TextHelpers.h"
#include "game/shell/InputPoll.h"

namespace Game {

namespace {

// Adapts the table's r, g, b box entry to the library call: the three components become one screen
// colour code, and the trailing 1 is the fill flag this entry always passes.
int FillBox(int x1, int y1, int x2, int y2, int r, int g, int b) {
    return RaZod::DrawBoxShape(x1, y1, x2, y2, RaZod::MakeScreenColorCode(r, g, b), 1);
}
int DrawText(int x, int y, const char* text, int r, int g, int b) {
    // The second colour code is the text's edge colour, fixed at black here, so callers of the
    // table's drawText never choose it.
    return RaZod::DrawStringDefaultFont(x, y, text, RaZod::MakeScreenColorCode(r, g, b),
                                        RaZod::MakeScreenColorCode(0, 0, 0));
}
int TextWidth(const char* text) {
    // The length is counted in bytes up to the terminating NUL, so the text must be non-null and
    // NUL-terminated.
    return RaZod::GetStringWidthDefaultFont(text, static_cast<int>(std::char_traits<char>::length(text)), 0);
}
int SetDefaultFont(const char* face, int size, int type, int thickness) {
    // The UTF-8 face name is widened to UTF-16 for the library's wide-character call; the answer
    // is the result of the last call, the thickness setting.
    RaZod::SetDefaultFontNameW(Utf8ToUtf16String(face).c_str(), -1);
    RaZod::SetDefaultFontSize(size);
    RaZod::SetDefaultFontType(type);
    return RaZod::SetDefaultFontThickness(thickness);
}

// Aggregate initialisation fills the entries in the order of ShellScreenCallTable's fields, so
// this list must follow that order exactly.
const ShellScreenCallTable LibraryCalls = {
    RaZod::SetDrawingBlendMode,
    RaZod::SetDrawColorModulation,
    FillBox,
    DrawText,
    TextWidth,
    RaZod::FlipScreenBase,
    RaZod::SetDefaultFontSize,
    SetDefaultFont,
    PollInput,
};

}  // namespace

// The live table every shell screen calls through; tests overwrite single entries, and
// ResetShellScreenCalls copies the constant table back.
ShellScreenCallTable ShellScreenCalls = LibraryCalls;

void ResetShellScreenCalls() { ShellScreenCalls = LibraryCalls; }

}  // namespace Game
