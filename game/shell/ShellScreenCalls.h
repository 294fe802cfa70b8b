// The library calls the shell's own screens make: the error box, the function keys and the title bar.
//
// Each entry starts as the library's own call; tests replace entries with recorders or fakes and put the
// library's back with ResetShellScreenCalls. The pump and the waits of these screens go through SceneClock()
// (SceneHooks.h). Main thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace Game {

struct ShellScreenCallTable {
    int (*setTitle)(const char* text);  // UTF-8
    int (*mousePosition)(int* x, int* y);
    int (*countGraphHandles)();
    int (*setBlendMode)(int mode, int param);
    int (*setModulation)(int r, int g, int b);
    // A filled box from (x1, y1) to (x2, y2), the right and bottom edges left out.
    int (*fillBox)(int x1, int y1, int x2, int y2, int r, int g, int b);
    // The default font: text in a colour (edge colour black).
    int (*drawText)(int x, int y, const char* text, int r, int g, int b);
    int (*textWidth)(const char* text);
    int (*flip)();
    int (*maskScreenInUse)();
    int (*switchMaskOff)();
    int (*setDefaultFontSize)(int size);
    // The default font's face (UTF-8), size, type and thickness.
    int (*setDefaultFont)(const char* face, int size, int type, int thickness);
    void (*pollInput)();
    // Screenshots.
    int (*createDrawableGraph)(int width, int height, int alpha);
    int (*copyDrawTargetToGraph)(int x1, int y1, int x2, int y2, int graph);
    int (*savePng)(int graph, int width, int height, const char* fileName, int level);  // 0 on success
    int (*releaseGraph)(int handle);                                                      // graphs and fonts
    int (*createFont)(int size);  // default face and thickness, type 0; -1 on failure
    int (*fontTextWidth)(const char* text, int font);
    int (*drawFontText)(int x, int y, const char* text, int font);  // white
    bool (*localTime)(std::tm* out);
    bool (*fileExists)(const char* name);
    bool (*screenshotKeyDown)();  // the system's own Print Screen state
};

extern ShellScreenCallTable ShellScreenCalls;
void ResetShellScreenCalls();

}  // namespace Game
