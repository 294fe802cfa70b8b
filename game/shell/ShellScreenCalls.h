// The library calls the shell's own screens make: the error box, the function keys and the title bar's overlay.
// The screenshot (its file name from the library's local time), the debug screens' copy of the game screen and
// the report's mask switch call the library directly.
//
// Each entry starts as the library's own call; tests replace entries with recorders or fakes and put the
// library's back with ResetShellScreenCalls. The pump and the waits of these screens go through SceneClock()
// (SceneHooks.h). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include "game/shell/ServiceEntries.h"

namespace Game {

struct ShellScreenCallTable {
    Required<int(int mode, int param)> setBlendMode;
    Required<int(int r, int g, int b)> setModulation;
    // A filled box from (x1, y1) to (x2, y2), the right and bottom edges left out.
    Required<int(int x1, int y1, int x2, int y2, int r, int g, int b)> fillBox;
    // The default font: text in a colour (edge colour black).
    Required<int(int x, int y, const char* text, int r, int g, int b)> drawText;
    Required<int(const char* text)> textWidth;
    Required<int()> flip;
    Required<int(int size)> setDefaultFontSize;
    // The default font's face (UTF-8), size, type and thickness.
    Required<int(const char* face, int size, int type, int thickness)> setDefaultFont;
    Required<void()> pollInput;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("setBlendMode", setBlendMode);
        visit("setModulation", setModulation);
        visit("fillBox", fillBox);
        visit("drawText", drawText);
        visit("textWidth", textWidth);
        visit("flip", flip);
        visit("setDefaultFontSize", setDefaultFontSize);
        visit("setDefaultFont", setDefaultFont);
        visit("pollInput", pollInput);
    }
};

extern ShellScreenCallTable ShellScreenCalls;
void ResetShellScreenCalls();

}  // namespace Game
