// The drawing calls the map layers (tile renderer, character sprites, parallax and fog) make, as one table.
//
// The table starts out pointing at the library's drawing calls and at the game's error report; tests replace
// entries with recorders (and fill GraphicCache with their own handles) to see what a layer draws. Graph sizes
// come from here too, so a fake cache needs no real graphs. Main thread only.
#pragma once

#include <functional>
#include <string>
#include "game/shell/ServiceEntries.h"

namespace Game {

struct MapDrawCallTable {
    Required<int(int x, int y, int graph, int trans)> drawGraphAt;
    Required<int(int x1, int y1, int x2, int y2, int graph, int trans)> drawGraphStretched;
    Required<int(int x, int y, int srcX, int srcY, int w, int h, int graph, int trans)> drawGraphRegion;
    Required<int(int mode, int param)> setBlendMode;
    Required<int(int r, int g, int b)> setColorModulation;
    Required<int(int x, int y, int w, int h, int graph)> createGraphFromRegion;
    Required<int(int graph)> releaseGraph;
    Required<int(int graph, int* w, int* h)> graphSize;
    Required<bool()> maskInUse;          // the mask screen is in use for drawing
    Required<void(int on)> enableMask;
    Required<void(const std::string&, const std::string&, const std::string&)> report;
    Required<void(int code)> endProgram;  // a negative tile value on screen

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("drawGraphAt", drawGraphAt);
        visit("drawGraphStretched", drawGraphStretched);
        visit("drawGraphRegion", drawGraphRegion);
        visit("setBlendMode", setBlendMode);
        visit("setColorModulation", setColorModulation);
        visit("createGraphFromRegion", createGraphFromRegion);
        visit("releaseGraph", releaseGraph);
        visit("graphSize", graphSize);
        visit("maskInUse", maskInUse);
        visit("enableMask", enableMask);
        visit("report", report);
        visit("endProgram", endProgram);
    }
};

MapDrawCallTable& MapDrawCalls();
// Puts the library's calls back.
void UseLibraryMapDrawCalls();

// A catalogue text in the current language with its %d / %s placeholders filled in order.
std::string MapText(const char16_t* key, std::initializer_list<std::string> values = {});

}  // namespace Game
