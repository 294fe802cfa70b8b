// render_check: draws named scenes (blend modes, the inverted-colour and weighted-multiply modes, stretched, turned
// and four-corner graphs, shapes, masked drawing, a movie graph, graph filters and graph blends) through the library on a chosen renderer and on the software renderer, and compares the two
// screens scene by scene. The last scene, "demo map", plays the demo game on each renderer in a process of its own
// (the game runs once per process) up to a fixed frame on the village, with its characters and pictures, and
// compares the back screens there.
//
// Usage: render_check [--api d3d11|d3d9|software] [--scene NAME] [--skip NAME]... [--tolerance LEVELS]
//                     [--share FRACTION] [--out DIR] [--demo GAME_FOLDER]
// Each scene prints its worst channel difference and the share of pixels further apart than the tolerance (2
// levels by default, more in a scene whose renderers round apart; a pixel is compared with the reference's pixel
// and its neighbours, so edges one pixel apart pass); a scene fails above the allowed share (0.5%). The last line is "scenes N, failed M"; the
// program ends with 1 when a scene failed. With --out the screens of failed scenes are written there as PPM files.
// The Direct3D renderers draw offscreen: set RAZOD_GL=offscreen (and SDL_VIDEODRIVER=dummy) to run headless.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxBaseImageSave.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWindow.h"
#include "game/shell/GameMain.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/SceneHooks.h"
#include "game/state/VariableStore.h"
#include "tools/movie/MovieWriter.h"

using namespace RaZod;

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct Graphs {
    int Opaque = -1;  // 32 x 32, a pattern of colours
    int Alpha = -1;   // 32 x 32 with an alpha ramp
    int Mask = -1;    // a mask handle, 96 x 96: stripes beside a blocked disc
    int Movie = -1;   // a movie graph held at its first frame
};

// Where the mask image is written before it is loaded (the run's private folder).
std::filesystem::path g_work;
// The movie's bytes, read by its graph while it lives.
std::vector<std::uint8_t> g_movie;

struct Scene {
    const char* Name;
    std::function<void(const Graphs&)> Draw;
    int ExtraLevels = 0;  // levels this scene may differ beyond the tolerance, where the renderers round apart
};

// A background of coloured bands that blends have something to work on.
void Bands() {
    const std::uint32_t colours[4] = {0x204060, 0x806020, 0x30A050, 0xC0C0C0};
    for (int i = 0; i < 4; ++i) DrawFilledBox(0, i * 120, kWidth, (i + 1) * 120, MakeScreenColorCode(
        static_cast<int>(colours[i] >> 16 & 0xFF), static_cast<int>(colours[i] >> 8 & 0xFF),
        static_cast<int>(colours[i] & 0xFF)));
}

std::uint32_t Colour(int r, int g, int b) { return MakeScreenColorCode(r, g, b); }

int MakeGraph(bool alpha);

// Graphs a scene made for itself, released once its screen is captured.
std::vector<int> g_sceneGraphs;

// A fresh copy of the opaque or the alpha pattern for a filter to work on.
int Fresh(bool alpha) {
    const int g = MakeGraph(alpha);
    g_sceneGraphs.push_back(g);
    return g;
}

// A blend of the whole 32 x 32 source with the blend graph into the destination, the kind's parameters last.
int Blend(int source, int blendGraph, int destination, int ratio, int kind, ...) {
    std::va_list list;
    va_start(list, kind);
    const int result = GraphFilter_Run(1, source, blendGraph, destination, ratio, kind, 0, 0, 32, 32, 0, 0, 0, 0, 0, 0,
                                       0, 0, list);
    va_end(list);
    return result;
}

// Each graph drawn at its size in a row from (x, y), the alpha ones blended.
void Row(int x, int y, const std::vector<int>& graphs, bool alpha) {
    SetDrawingBlendMode(alpha ? 1 : 0, 255);
    for (std::size_t i = 0; i < graphs.size(); ++i) DrawGraphAt(x + static_cast<int>(i) * 40, y, graphs[i], alpha ? 1 : 0);
    SetDrawingBlendMode(0, 255);
}

// A blend graph made from a colour image without alpha, as a game's transition images are: its blend value is each
// pixel's red. 8 x 8 squares of red 255 and red 0, green and blue the other way round, so that a renderer reading
// another channel, or none, shows the opposite squares or all of them; or, with `ramp`, every value from 0 to 255
// in red (green and blue its complement). Kept with the scene's graphs.
int ColourBlendGraph(bool ramp = false) {
    BASEIMAGE image{};
    if (AllocBaseImageRGB8(32, 32, &image) != 0) return -1;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The ramp runs through every blend value, four pixels each, row by row.
            const std::uint8_t on = ramp ? static_cast<std::uint8_t>((y * 32 + x) / 4)
                                         : (x / 8 + y / 8) % 2 ? 0xFF : 0;
            std::uint8_t* pixel = static_cast<std::uint8_t*>(image.pixels) + y * image.pitch + x * 3;
            pixel[0] = pixel[1] = static_cast<std::uint8_t>(0xFF - on);  // blue, green
            pixel[2] = on;                                                // red
        }
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    params.Create.BlendGraph = 1;
    const int handle = CreateGraphFromImagesWithParams(&params, -1, &image, nullptr, 0, 0, 0);
    ReleaseBaseImage(&image);
    g_sceneGraphs.push_back(handle);
    return handle;
}

const std::vector<Scene>& Scenes() {
    static const std::vector<Scene> scenes = {
        {"blend modes",
         [](const Graphs& g) {
             Bands();
             // No blend, alpha and additive blending of an opaque graph at part strength and of a graph with
             // alpha at full strength, on every band.
             for (int mode = 0; mode <= 2; ++mode)
                 for (int band = 0; band < 4; ++band) {
                     SetDrawingBlendMode(mode, mode == 0 ? 255 : 160);
                     DrawGraphAt(20 + mode * 120, 40 + band * 120, g.Opaque, 0);
                     SetDrawingBlendMode(mode, 255);
                     DrawGraphAt(60 + mode * 120, 40 + band * 120, g.Alpha, 1);
                 }
             SetDrawingBlendMode(0, 255);
         }},
        {"subtract",
         [](const Graphs& g) {
             Bands();
             // Subtraction at part and full strength of an opaque graph, a graph with alpha and boxes, on every band.
             for (int band = 0; band < 4; ++band) {
                 SetDrawingBlendMode(3, 160);
                 DrawGraphAt(20, 20 + band * 120, g.Opaque, 0);
                 DrawGraphAt(60, 20 + band * 120, g.Alpha, 1);
                 DrawFilledBox(100, 20 + band * 120, 132, 52 + band * 120, Colour(16, 96, 200));
                 SetDrawingBlendMode(3, 255);
                 DrawGraphAt(140, 20 + band * 120, g.Opaque, 0);
                 DrawGraphAt(180, 20 + band * 120, g.Alpha, 1);
                 DrawFilledBox(220, 20 + band * 120, 252, 52 + band * 120, Colour(16, 96, 200));
                 DrawCircleShape(300, 60 + band * 120, 30, Colour(120, 60, 30), 1, 1);
             }
             SetDrawingBlendMode(0, 255);
         },
         // The software renderer scales by shifts where the device divides by 255, and floors red and green at
         // seven bits in one packed subtraction: up to 4 levels apart.
         2},
        {"multiply",
         [](const Graphs& g) {
             Bands();
             // Multiplication has no strength: 160 and 255 draw alike. Opaque graphs, stretched, and boxes.
             for (int band = 0; band < 4; ++band) {
                 SetDrawingBlendMode(4, 160);
                 DrawGraphAt(20, 20 + band * 120, g.Opaque, 0);
                 DrawFilledBox(60, 20 + band * 120, 92, 52 + band * 120, Colour(16, 96, 200));
                 SetDrawingBlendMode(4, 255);
                 DrawGraphStretched(100, 20 + band * 120, 164, 84 + band * 120, g.Opaque, 0);
                 DrawFilledBox(180, 20 + band * 120, 212, 52 + band * 120, Colour(255, 255, 255));
                 DrawCircleShape(300, 60 + band * 120, 30, Colour(120, 200, 30), 1, 1);
             }
             SetDrawingBlendMode(0, 255);
         }},
        {"colour blend graph",
         [](const Graphs& g) {
             Bands();
             // An opaque graph drawn through a blend graph made from a colour image, as a transition draws the
             // screen (alpha blending at full strength), at three borders on every band (the squares are 0 and 255,
             // so each border shows the same half).
             const int blend = ColourBlendGraph();
             SetDrawingBlendMode(1, 255);
             for (int band = 0; band < 4; ++band)
                 for (int i = 0; i < 3; ++i)
                     DrawGraphWithBlendGraph(20 + i * 40, 20 + band * 120, g.Opaque, 0, blend, 64 + i * 64, 1);
             SetDrawingBlendMode(0, 255);
         }},
        {"blend graph at part strength",
         [](const Graphs& g) {
             Bands();
             // Alpha and additive blending at part strength through the checker blend graph: the blend value
             // weighs the strength, a hard border (range 1) as much as a soft one.
             const int blend = ColourBlendGraph();
             for (int band = 0; band < 4; ++band)
                 for (int m = 0; m < 2; ++m) {
                     SetDrawingBlendMode(m + 1, 160);
                     for (int i = 0; i < 3; ++i)
                         DrawGraphWithBlendGraph(20 + m * 160 + i * 40, 20 + band * 120, g.Opaque, 0, blend, 128,
                                                 i == 0 ? 1 : i == 1 ? 64 : 255);
                 }
             SetDrawingBlendMode(0, 255);
         }},
        {"alpha graph through a blend graph",
         [](const Graphs& g) {
             Bands();
             // A graph with its own alpha through the checker blend graph: both weights count, at full and part
             // strength, with a hard and two soft borders.
             const int blend = ColourBlendGraph();
             for (int band = 0; band < 4; ++band)
                 for (int k = 0; k < 2; ++k) {
                     SetDrawingBlendMode(1, k == 0 ? 255 : 160);
                     for (int i = 0; i < 3; ++i)
                         DrawGraphWithBlendGraph(20 + k * 160 + i * 40, 20 + band * 120, g.Alpha, 1, blend, 128,
                                                 i == 0 ? 1 : i == 1 ? 64 : 255);
                 }
             SetDrawingBlendMode(0, 255);
         }},
        {"no blending through a blend graph",
         [](const Graphs& g) {
             Bands();
             // Blend mode 0 through the checker blend graph: an opaque graph and a graph with alpha, with a hard
             // and two soft borders.
             const int blend = ColourBlendGraph();
             SetDrawingBlendMode(0, 255);
             for (int band = 0; band < 4; ++band)
                 for (int k = 0; k < 2; ++k)
                     for (int i = 0; i < 3; ++i)
                         DrawGraphWithBlendGraph(20 + k * 160 + i * 40, 20 + band * 120, k == 0 ? g.Opaque : g.Alpha,
                                                 k, blend, 128, i == 0 ? 1 : i == 1 ? 64 : 255);
         }},
        {"blend graph ramp",
         [](const Graphs& g) {
             Bands();
             // Every blend value through the border ramp a transition uses (range 64), a narrower and two wider
             // ones, at several borders, with alpha blending at full strength: how each renderer scales a value by
             // the border shows here.
             const int blend = ColourBlendGraph(true);
             SetDrawingBlendMode(1, 255);
             const int ranges[4] = {8, 64, 100, 200};
             for (int band = 0; band < 4; ++band)
                 for (int r = 0; r < 4; ++r)
                     for (int i = 0; i < 4; ++i)
                         DrawGraphWithBlendGraph(20 + r * 150 + i * 36, 20 + band * 120, g.Opaque, 0, blend,
                                                 40 + i * 60, ranges[r]);
             SetDrawingBlendMode(0, 255);
         }},
        {"invert and weigh",
         [](const Graphs& g) {
             Bands();
             // A wipe through a blend graph first: it leaves its border factor behind on the device. (The wipe
             // itself is covered again: this scene is about what follows it.) Then the inverted-colour blend (10)
             // and the parameter-weighted multiply (11) of an opaque graph, a graph with alpha and a box, at part
             // and full strength, on every band.
             DrawGraphWithBlendGraph(560, 20, g.Opaque, 0, g.Alpha, 128, 1);
             DrawFilledBox(560, 20, 592, 52, Colour(250, 200, 40));
             for (int band = 0; band < 4; ++band)
                 for (int m = 0; m < 2; ++m) {
                     const int x = 20 + m * 260, y = 20 + band * 120;
                     for (const int strength : {160, 255}) {
                         SetDrawingBlendMode(m == 0 ? 10 : 11, strength);
                         const int dx = strength == 255 ? 120 : 0;
                         DrawGraphAt(x + dx, y, g.Opaque, 0);
                         DrawGraphAt(x + dx + 40, y, g.Alpha, 1);
                         DrawFilledBox(x + dx + 80, y, x + dx + 112, y + 32, Colour(16, 96, 200));
                     }
                 }
             SetDrawingBlendMode(0, 255);
         }},
        {"masked",
         [](const Graphs& g) {
             Bands();
             // Masked drawing: the mask once copied in and once added to, then graphs, a box, a blended graph and
             // a circle drawn through it.
             SetupMaskScreen();
             FillMaskScreenUniform(0);
             DrawMaskImage(40, 40, g.Mask, 2);
             DrawMaskImage(300, 200, g.Mask, 2);
             DrawMaskImage(340, 240, g.Mask, 1);
             DrawGraphStretched(20, 20, 212, 212, g.Opaque, 0);
             DrawFilledBox(280, 180, 460, 380, Colour(250, 200, 40));
             SetDrawingBlendMode(1, 160);
             DrawGraphStretched(330, 190, 490, 350, g.Alpha, 1);
             SetDrawingBlendMode(0, 255);
             DrawCircleShape(120, 360, 70, Colour(40, 220, 220), 1, 1);
             ReleaseMaskScreen();
         }},
        {"movie",
         [](const Graphs& g) {
             Bands();
             DrawGraphAt(20, 20, g.Movie, 0);
             DrawGraphStretched(120, 20, 376, 212, g.Movie, 0);
             DrawGraphAt(420, 260, g.Movie, 0);
         }},
        {"stretched",
         [](const Graphs& g) {
             Bands();
             DrawGraphStretched(10, 10, 74, 74, g.Opaque, 0);
             DrawGraphStretched(100, 10, 196, 42, g.Opaque, 0);
             DrawGraphStretched(220, 10, 316, 106, g.Alpha, 1);
         }},
        {"turned half way",
         [](const Graphs& g) {
             Bands();
             DrawGraphRotatedF(100.0f, 100.0f, 1.0, 3.14159265358979323846, g.Opaque, 0, 0, 0);
             DrawGraphRotatedF(300.0f, 100.0f, 2.0, 3.14159265358979323846, g.Alpha, 1, 0, 0);
         }},
        {"four corners",
         [](const Graphs& g) {
             Bands();
             DrawGraphToQuad(10.0f, 10.0f, 74.0f, 10.0f, 74.0f, 74.0f, 10.0f, 74.0f, g.Opaque, 0);
             DrawGraphToQuad(100.0f, 200.0f, 164.0f, 200.0f, 164.0f, 232.0f, 100.0f, 232.0f, g.Alpha, 1);
         }},
        {"colour tone",
         [](const Graphs& g) {
             Bands();
             // A darkening tone modulates what is drawn; a brightening one is added as a box over the screen.
             SetDrawColorModulation(200, 150, 100);
             for (int i = 0; i < 4; ++i) DrawGraphStretched(20 + i * 150, 20, 148 + i * 150, 148, g.Opaque, 0);
             DrawFilledBox(20, 200, 300, 300, Colour(250, 250, 250));
             for (int i = 0; i < 4; ++i) DrawGraphAt(340 + i * 40, 220, i % 2 ? g.Alpha : g.Opaque, 1);
             // The blend mode chosen after the modulation keeps it.
             SetDrawingBlendMode(1, 255);
             SetDrawColorModulation(204, 217, 255);
             SetDrawingBlendMode(0, 255);
             for (int i = 0; i < 4; ++i) DrawGraphAt(340 + i * 40, 320, i % 2 ? g.Alpha : g.Opaque, 1);
             SetDrawColorModulation(255, 255, 255);
             SetDrawingBlendMode(2, 255);
             DrawBoxShape(0, 0, kWidth, kHeight, Colour(30, 10, 50), 1);
             SetDrawingBlendMode(0, 255);
         }},
        {"shapes",
         [](const Graphs&) {
             DrawFilledBox(10, 10, 90, 60, Colour(200, 40, 40));
             DrawBoxOutline(100, 10, 180, 60, Colour(40, 200, 40));
             DrawLineSegment(200, 10, 300, 60, Colour(250, 250, 250), 1);
             DrawLineSegment(200, 60, 300, 60, Colour(250, 250, 0), 1);
             DrawCircleShape(60, 150, 40, Colour(40, 40, 220), 1, 1);
             DrawCircleShape(180, 150, 40, Colour(220, 220, 40), 0, 1);
             DrawOvalShape(320, 150, 60, 30, Colour(40, 220, 220), 1, 1);
             DrawTriangleShape(400, 100, 500, 200, 380, 220, Colour(220, 120, 40), 1);
             SetDrawingBlendMode(1, 128);
             DrawFilledBox(40, 300, 300, 400, Colour(255, 255, 255));
             SetDrawingBlendMode(2, 128);
             DrawCircleShape(400, 350, 60, Colour(200, 0, 100), 1, 1);
             SetDrawingBlendMode(0, 255);
         }},
        {"blur",
         [](const Graphs&) {
             Bands();
             // Gaussian blurs of the three tap widths in place, of an opaque and an alpha graph, and a part of a
             // graph blurred into another.
             for (const bool alpha : {false, true}) {
                 std::vector<int> row;
                 for (const int taps : {8, 16, 32}) {
                     row.push_back(Fresh(alpha));
                     ApplyGraphFilter(row.back(), GraphFilterKind::Gauss, taps, 100 + taps * 20);
                 }
                 row.push_back(Fresh(alpha));
                 ApplyGraphFilterRectBlt(Fresh(alpha), row.back(), 4, 4, 28, 20, 8, 8, GraphFilterKind::Gauss, 16, 400);
                 Row(20, alpha ? 140 : 20, row, alpha);
             }
         }},
        {"hsb",
         [](const Graphs&) {
             Bands();
             // Hue turned with saturation and brightness changed, hue set, and a tint; opaque and alpha graphs.
             for (const bool alpha : {false, true}) {
                 std::vector<int> row;
                 static const int params[3][4] = {{0, 90, 60, -20}, {0, -150, -120, 40}, {1, 200, 30, 10}};
                 for (const auto& p : params) {
                     row.push_back(Fresh(alpha));
                     ApplyGraphFilter(row.back(), GraphFilterKind::Hsb, p[0], p[1], p[2], p[3]);
                 }
                 row.push_back(Fresh(alpha));
                 ApplyGraphFilter(row.back(), GraphFilterKind::Mono, 40, -60);
                 Row(20, alpha ? 140 : 20, row, alpha);
             }
         }},
        {"levels",
         [](const Graphs&) {
             Bands();
             // Levels with a gamma, brightness stretched, inverted and cut at two colours.
             for (const bool alpha : {false, true}) {
                 std::vector<int> row;
                 row.push_back(Fresh(alpha));
                 ApplyGraphFilter(row.back(), GraphFilterKind::Level, 30, 220, 150, 10, 245);
                 row.push_back(Fresh(alpha));
                 ApplyGraphFilter(row.back(), GraphFilterKind::Level, 0, 255, 60, 0, 255);
                 row.push_back(Fresh(alpha));
                 ApplyGraphFilter(row.back(), GraphFilterKind::BrightnessScale, 40, 200);
                 row.push_back(Fresh(alpha));
                 ApplyGraphFilter(row.back(), GraphFilterKind::Invert);
                 row.push_back(Fresh(alpha));
                 ApplyGraphFilter(row.back(), GraphFilterKind::TwoColor, 100, Colour(20, 40, 200), 255,
                                  Colour(250, 220, 100), 255);
                 Row(20, alpha ? 140 : 20, row, alpha);
             }
         }},
        {"graph blends",
         [](const Graphs&) {
             Bands();
             // The opaque pattern blended with the alpha one by several kinds, and a channel mix.
             std::vector<int> row;
             for (const int kind : {GraphBlendKind::Multiple, GraphBlendKind::Screen, GraphBlendKind::Overlay,
                                    GraphBlendKind::SoftLight, GraphBlendKind::NormalAlphaCh}) {
                 row.push_back(Fresh(false));
                 Blend(Fresh(false), Fresh(true), row.back(), 200, kind);
             }
             row.push_back(Fresh(false));
             Blend(Fresh(false), Fresh(true), row.back(), 255, GraphBlendKind::RgbaMix, 2, 5, 0, 3);
             Row(20, 20, row, false);
         }},
    };
    return scenes;
}

struct Screen {
    std::vector<std::uint32_t> Rgb;  // 0xRRGGBB, rows top-down
};

int MakeGraph(bool alpha) {
    BASEIMAGE image{};
    PixelFormat format{};
    SetPixelFormatARGB8(&format);
    if (AllocBaseImageWithFormat(32, 32, &format, &image) != 0) return -1;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const std::uint32_t a = alpha ? static_cast<std::uint32_t>(x * 8 + 7) : 255u;
            const std::uint32_t r = static_cast<std::uint32_t>(x * 8), g = static_cast<std::uint32_t>(y * 8);
            const std::uint32_t b = (x / 4 + y / 4) % 2 ? 200u : 40u;
            std::uint32_t* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch);
            row[x] = a << 24 | r << 16 | g << 8 | b;
        }
    const int handle = CreateGraphFromBitmap(&image, nullptr, 0, 0);
    ReleaseBaseImage(&image);
    return handle;
}

// A mask image written as a colour file (the mask value is its blue) and loaded: stripes 4 pixels wide on the left,
// a disc that blocks on the right. -1 when it cannot be made.
int MakeMask() {
    BASEIMAGE image{};
    if (AllocBaseImageRGB8(96, 96, &image) != 0) return -1;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            const int dx = x - 64, dy = y - 48;
            const bool blocked = x < 40 ? (x / 4) % 2 == 1 : dx * dx + dy * dy <= 24 * 24;
            std::uint8_t* pixel = static_cast<std::uint8_t*>(image.pixels) + y * image.pitch + x * 3;
            pixel[0] = pixel[1] = pixel[2] = blocked ? 0xFF : 0;
        }
    const std::u16string path = (g_work / "mask.bmp").u16string();
    const int saved = SaveBaseImageBMP(path.c_str(), &image);
    ReleaseBaseImage(&image);
    return saved == 0 ? LoadMaskImageWithParams(path.c_str(), 0) : -1;
}

// A movie graph of the writer's test movie, left at its first frame.
int MakeMovie() {
    if (g_movie.empty()) {
        MovieTools::MovieWriteOptions options;
        options.width = 80;
        options.height = 64;
        options.frames = 2;
        options.sound = false;
        g_movie = MovieTools::WriteMovie(options);
    }
    return g_movie.empty() ? -1 : CreateGraphFromMemoryImage(g_movie.data(), g_movie.size(), nullptr, 0, 0, 0);
}

// Starts the library on the renderer (0 software, 1 Direct3D 9, 2 Direct3D 11), draws every scene and keeps its
// screen.
bool DrawAll(int api, const std::string& only, const std::vector<std::string>& skip, std::vector<Screen>* screens,
             std::string* error) {
    ChangeWindowMode(1);
    // 32-bit colour, as the game draws.
    GraphicsSys.ColorBitDepth = 32;
    const int kinds[3] = {0, 1, 3};
    if (SelectGraphicsApi(kinds[api]) != 0 || InitializeLibrary() != 0) {
        *error = "the library did not start";
        return false;
    }
    if (GraphicsSys.GraphicsApiType != api) {
        const char* names[3] = {"the software renderer did not start", "the Direct3D 9 renderer did not start",
                                "the Direct3D 11 renderer did not start"};
        *error = names[api];
        TerminateLibrary();
        return false;
    }
    Graphs graphs;
    graphs.Opaque = MakeGraph(false);
    graphs.Alpha = MakeGraph(true);
    graphs.Mask = MakeMask();
    graphs.Movie = MakeMovie();
    if (graphs.Opaque < 0 || graphs.Alpha < 0 || graphs.Mask < 0 || graphs.Movie < 0) {
        *error = "the scenes' graphs could not be made";
        TerminateLibrary();
        return false;
    }
    // A movie graph that is a draw target on a device has its frames converted there by the YUV filter.
    if (const GraphRecord* movie = GetGraphRecord(graphs.Movie); api != 0 && movie != nullptr && movie->Image != nullptr)
        std::printf("movie frames converted %s\n",
                    movie->Image->Format.Hardware && movie->Image->Format.DrawTarget ? "on the device" : "by the decoder");
    BASEIMAGE captured{};
    AllocBaseImageWithFormat(kWidth, kHeight, GetPresetColorFormat(4), &captured);
    for (const Scene& scene : Scenes()) {
        Screen screen;
        if ((only.empty() || only == scene.Name) && std::find(skip.begin(), skip.end(), scene.Name) == skip.end()) {
            SetDrawTarget(DrawTarget_BackScreen);
            SetDrawClipRect(0, 0, kWidth, kHeight);
            SetDrawingBlendMode(0, 255);
            ClearWholeDrawTarget();
            scene.Draw(graphs);
            if (CaptureDrawScreenToImage(0, 0, kWidth, kHeight, &captured) == 0)
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) screen.Rgb.push_back(ReadBaseImagePixelARGB(&captured, x, y) & 0xFFFFFF);
            for (const int g : g_sceneGraphs) ReleaseGraphHandle(g);
            g_sceneGraphs.clear();
        }
        screens->push_back(std::move(screen));
    }
    ReleaseBaseImage(&captured);
    TerminateLibrary();
    System_ClearEndRequest();
    return true;
}

void WritePpm(const std::filesystem::path& path, const Screen& s) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    for (std::uint32_t v : s.Rgb) {
        const char rgb[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
        out.write(rgb, 3);
    }
}

int ChannelDistance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        d = std::max(d, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
    return d;
}

// How far the checked pixel at (x, y) is from the reference: the nearest of the reference's pixel there and its
// eight neighbours, so an edge that the two rasterisers put one pixel apart counts as equal while a wrong colour
// anywhere inside a shape does not.
int NearestDistance(const Screen& reference, const Screen& checked, int x, int y) {
    const std::uint32_t c = checked.Rgb[static_cast<std::size_t>(y * kWidth + x)];
    int best = 255;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight) continue;
            best = std::min(best, ChannelDistance(reference.Rgb[static_cast<std::size_t>(ny * kWidth + nx)], c));
        }
    return best;
}

std::string FileName(const char* scene) {
    std::string name = scene;
    std::replace(name.begin(), name.end(), ' ', '-');
    return name;
}

// Compares a scene's two screens, prints its line and, when it failed and `out` is set, writes both screens there.
// Pixels for which `leftOut` holds are not compared. True when the scene passed.
bool CompareScene(const char* name, const Screen& a, const Screen& b, int levels, double share, const std::string& out,
                  const std::string& api, const std::function<bool(int, int)>& leftOut) {
    int worst = 0, over = 0, compared = 0;
    bool ok = a.Rgb.size() == b.Rgb.size() && a.Rgb.size() == static_cast<std::size_t>(kWidth * kHeight);
    for (int y = 0; ok && y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (leftOut && leftOut(x, y)) continue;
            const int d = NearestDistance(a, b, x, y);
            worst = std::max(worst, d);
            over += d > levels;
            ++compared;
        }
    const double overShare = ok && compared > 0 ? static_cast<double>(over) / static_cast<double>(compared) : 1.0;
    ok = ok && overShare <= share;
    std::printf("%-18s worst %3d  over %.3f%%  %s\n", name, worst, overShare * 100.0, ok ? "ok" : "FAILED");
    std::fflush(stdout);
    if (!ok && !out.empty()) {
        std::filesystem::create_directories(out);
        if (!a.Rgb.empty()) WritePpm(std::filesystem::path(out) / (FileName(name) + "-software.ppm"), a);
        if (!b.Rgb.empty()) WritePpm(std::filesystem::path(out) / (FileName(name) + "-" + api + ".ppm"), b);
    }
    return ok;
}

// ---- the demo map ----

constexpr const char* kDemoScene = "demo map";
constexpr const char* kDemoChildFlag = "--demo-child";

// The frame at which the demo's screen is taken. The opening is skipped, so the picture show starts on the first
// frame: its pictures have faded in by frame 30, the village's arrival (a 90-frame transition with a tone change)
// is over by frame 120, and the four-cell strip shows its first cell again from frame 120 until the glide begins
// at frame 180.
constexpr int kDemoFrame = 150;
// Frames before the last few are stepped without drawing: the game's state moves by frames, not by what is drawn.
constexpr int kDemoDrawnFrames = 3;

// Left out of the demo's comparison: the lower right corner, where its two movie pictures play by the real clock,
// not by frames; and the text picture's glyphs, which the renderers draw apart by design (the software renderer's
// glyph cache keeps 16 coverage levels whose fullest pixel has alpha 240, a texture cache 64 levels up to full
// alpha). The window picture under the text is compared around it.
bool LeftOutOfDemo(int x, int y) { return (x >= 500 && y >= 376) || (x >= 186 && x < 400 && y >= 404 && y < 466); }

// The renderer numbers: 0 software, 1 Direct3D 9, 2 Direct3D 11.
int ApiNumber(const std::string& api) { return api == "d3d9" ? 1 : api == "d3d11" ? 2 : 0; }

// In the child: plays the game in the current folder (the parent's copy of the demo, whose Game.ini chooses the
// renderer) and writes the back screen of frame kDemoFrame to `outPath` as 640 x 480 words 0x00RRGGBB. The game's
// clock is replaced by one that moves only when the game waits, so every frame is stepped and the frames follow
// each other as fast as they are made; the opening is skipped by the variables it would leave behind. 0 when the screen
// was written from the renderer asked for.
int RunDemoChild(const std::string& api, const std::string& outPath) {
    const int wanted = ApiNumber(api);
    std::string failure = "the game ended before frame " + std::to_string(kDemoFrame);
    const auto install = [&] {
        auto now = std::make_shared<std::uint64_t>(1000000);
        Game::SceneClockFunctions& clock = Game::SceneClock();
        // Each reading moves the clock by a microsecond, so that no loop waits on it for ever.
        clock.tickMicroseconds = [now] { return ++*now; };
        clock.tickMilliseconds = [now] { return static_cast<int>(++*now / 1000 & 0x7FFFFFFF); };
        clock.waitMilliseconds = [now](int ms) { *now += static_cast<std::uint64_t>(std::max(ms, 0)) * 1000; };
        clock.sleepUntilMicroseconds = [now](std::uint64_t until) { *now = std::max(*now, until); };
        Game::SceneCallSlots& calls = Game::SceneCalls();
        // The frame loop's precise wait spins on the clock: keep it on the plain wait.
        calls.MeasuredFps = [] { return 0; };
        calls.MarkFrameStart = [installed = calls.MarkFrameStart, first = true]() mutable {
            if (first) {
                // "Count to ten", "Ticker" and "Opening" are done (V9 = 3) and the picture show's first wait
                // is behind it (V35 = 1).
                Game::LiveVariableStore().WriteInt(2000009, 3);
                Game::LiveVariableStore().WriteInt(2000035, 1);
                Game::SkipDrawingFlag = 1;
                first = false;
            }
            installed();
        };
        calls.UpdateFrameStatistics = [installed = calls.UpdateFrameStatistics, &failure, &outPath, wanted,
                                       frame = 0](int frames) mutable {
            installed(frames);
            ++frame;
            if (frame == kDemoFrame - kDemoDrawnFrames) Game::SkipDrawingFlag = 0;
            if (frame < kDemoFrame) return;
            Game::SceneMode = -1;
            if (GraphicsSys.GraphicsApiType != wanted) {
                failure = "the game did not draw on the renderer asked for";
                return;
            }
            BASEIMAGE captured{};
            SetDrawTarget(DrawTarget_BackScreen);
            if (AllocBaseImageWithFormat(kWidth, kHeight, GetPresetColorFormat(4), &captured) != 0 ||
                CaptureDrawScreenToImage(0, 0, kWidth, kHeight, &captured) != 0) {
                failure = "the back screen could not be read";
                ReleaseBaseImage(&captured);
                return;
            }
            std::vector<std::uint32_t> rgb;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) rgb.push_back(ReadBaseImagePixelARGB(&captured, x, y) & 0xFFFFFF);
            ReleaseBaseImage(&captured);
            std::ofstream file(outPath, std::ios::binary);
            file.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size() * 4));
            failure = file.good() ? "" : "the screen could not be written";
        };
    };
    char name[] = "Game";
    char* args[] = {name, nullptr};
    const int status = Game::GameMain(1, args, install);
    if (!failure.empty()) std::fprintf(stderr, "render_check: demo on %s: %s\n", api.c_str(), failure.c_str());
    // Nothing was started when a required call was missing; otherwise the child leaves as Game does, through the
    // game's shut-down, which releases what the game holds and ends the threads it started (the MIDI device's
    // among them) before the process ends.
    if (status == Game::GameMainMissingServices) return status;
    Game::ShutdownGame(failure.empty() ? 0 : 1);
}

// Plays the demo in `demo` on the renderer in a child process, in a copy of the game inside `work`, and reads the
// screen it took. False with `error` set when it could not.
bool DemoScreen(const std::string& api, const std::filesystem::path& demo, const std::filesystem::path& work,
                Screen* screen, std::string* error) {
    namespace fs = std::filesystem;
    const fs::path game = work / ("demo-" + api);
    std::error_code failed;
    fs::remove_all(game, failed);
    fs::create_directories(game, failed);
    if (!failed) fs::copy(demo / "Data", game / "Data", fs::copy_options::recursive, failed);
    if (failed || !fs::exists(game / "Data" / "BasicData" / "Game.dat")) {
        *error = "the demo game could not be copied from " + demo.string();
        return false;
    }
    const char* ini = api == "software" ? "SoftModeFlag=1" : api == "d3d9" ? "Old_DirectX_Use=1" : nullptr;
    if (ini != nullptr) std::ofstream(game / "Game.ini") << "[DEFAULT]\r\n" << ini << "\r\n";
    const std::string self = fs::read_symlink("/proc/self/exe", failed).string();
    const std::string out = (game / "screen.bin").string();
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        *error = "no child process could be started";
        return false;
    }
    if (child == 0) {
        if (chdir(game.c_str()) == 0)
            execl(self.c_str(), "render_check", kDemoChildFlag, api.c_str(), out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "the demo on " + api + " did not reach frame " + std::to_string(kDemoFrame) +
                 (WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                                    : " (signal " + std::to_string(WTERMSIG(status)) + ")");
        return false;
    }
    std::ifstream file(out, std::ios::binary);
    screen->Rgb.assign(static_cast<std::size_t>(kWidth * kHeight), 0);
    file.read(reinterpret_cast<char*>(screen->Rgb.data()), static_cast<std::streamsize>(screen->Rgb.size() * 4));
    if (!file || file.gcount() != static_cast<std::streamsize>(screen->Rgb.size() * 4)) {
        *error = "the demo's screen on " + api + " could not be read";
        screen->Rgb.clear();
        return false;
    }
    fs::remove_all(game, failed);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kDemoChildFlag) == 0) return RunDemoChild(argv[2], argv[3]);
#ifdef RAZOD_DEMO_DIR
    std::string demo = RAZOD_DEMO_DIR;
#else
    std::string demo;
#endif
    std::string api = "d3d9", only, out;
    std::vector<std::string> skip;
    int tolerance = 2;
    double share = 0.005;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--api") api = value;
        else if (key == "--scene") only = value;
        else if (key == "--skip") skip.push_back(value);
        else if (key == "--tolerance") tolerance = std::atoi(value.c_str());
        else if (key == "--share") share = std::atof(value.c_str());
        else if (key == "--out") out = value;
        else if (key == "--demo") demo = value;
        else {
            std::fprintf(stderr, "render_check: unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (api != "d3d11" && api != "d3d9" && api != "software") {
        std::fprintf(stderr, "render_check: --api takes d3d11, d3d9 or software\n");
        return 2;
    }
    // The library keeps its single-instance lock in the runtime folder: a private one lets checks run side by side.
    const std::filesystem::path runtime =
        std::filesystem::temp_directory_path() / ("render_check-" + std::to_string(System_GetPerformanceCount()));
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    g_work = runtime;

    std::vector<Screen> reference, checked;
    std::string error;
    const bool drawScenes = only != kDemoScene;
    const bool playDemo =
        (only.empty() || only == kDemoScene) && std::find(skip.begin(), skip.end(), kDemoScene) == skip.end();
    if (drawScenes && (!DrawAll(0, only, skip, &reference, &error) ||
                       !DrawAll(ApiNumber(api), only, skip, &checked, &error))) {
        std::fprintf(stderr, "render_check: %s\n", error.c_str());
        std::filesystem::remove_all(runtime);
        return 2;
    }
    int count = 0, failed = 0;
    for (std::size_t i = 0; drawScenes && i < Scenes().size(); ++i) {
        const Screen &a = reference[i], &b = checked[i];
        if (a.Rgb.empty() && b.Rgb.empty()) continue;
        ++count;
        failed += !CompareScene(Scenes()[i].Name, a, b, tolerance + Scenes()[i].ExtraLevels, share, out, api, {});
    }
    if (playDemo) {
        Screen a, b;
        if (demo.empty() || !DemoScreen("software", demo, runtime, &a, &error) ||
            !DemoScreen(api, demo, runtime, &b, &error)) {
            std::fprintf(stderr, "render_check: %s\n", demo.empty() ? "no demo game given (--demo)" : error.c_str());
            std::filesystem::remove_all(runtime);
            return 2;
        }
        ++count;
        failed += !CompareScene(kDemoScene, a, b, tolerance, share, out, api, LeftOutOfDemo);
    }
    std::filesystem::remove_all(runtime);
    std::printf("scenes %d, failed %d\n", count, failed);
    return failed == 0 ? 0 : 1;
}
