// The drawing calls the map layers (tile renderer, character sprites, parallax and fog) make, as one table.
//
// The table starts out pointing at the library's drawing calls and at the game's error report; tests replace
// entries with recorders (and fill GraphicCache with their own handles) to see what a layer draws. Graph sizes
// come from here too, so a fake cache needs no real graphs. Main thread only.
#pragma once

#include <functional>
#include <string>

namespace Game {

struct MapDrawCallTable {
    std::function<int(int x, int y, int graph, int trans)> drawGraphAt;
    std::function<int(int x1, int y1, int x2, int y2, int graph, int trans)> drawGraphStretched;
    std::function<int(int x, int y, int srcX, int srcY, int w, int h, int graph, int trans)> drawGraphRegion;
    std::function<int(int mode, int param)> setBlendMode;
    std::function<int(int r, int g, int b)> setColorModulation;
    std::function<int(int x, int y, int w, int h, int graph)> createGraphFromRegion;
    std::function<int(int graph)> releaseGraph;
    std::function<int(int graph, int* w, int* h)> graphSize;
    std::function<bool()> maskInUse;          // the mask screen is in use for drawing
    std::function<void(int on)> enableMask;
    std::function<void(const std::string&, const std::string&, const std::string&)> report;
    std::function<void(int code)> endProgram;  // a negative tile value on screen
};

MapDrawCallTable& MapDrawCalls();
// Puts the library's calls back.
void UseLibraryMapDrawCalls();

// A catalogue text in the current language with its %d / %s placeholders filled in order.
std::string MapText(const char16_t* key, std::initializer_list<std::string> values = {});

}  // namespace Game
