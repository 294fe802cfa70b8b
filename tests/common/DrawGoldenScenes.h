// The golden scenes of the Direct3D graph and shape draws: one table of scenes, each drawn by the software
// renderer through the front end (or computed here, for turned and four-corner graphs) and by a Direct3D back end
// through its entries of the back-end table, compared pixel by pixel on a 96 x 96 target. A failing scene writes
// both pictures and their difference as PPM files into the build folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/RoDizOdu.h"
#include "tests/common/SoftwareScreen.h"

namespace DrawGolden {

using namespace RaZod;

inline constexpr int Size = 96;
inline constexpr std::uint32_t Background = 0x202020u;

// The graphs of the scenes: a smooth gradient of each size (A 12 x 10, B 11 x 9, C 11 x 10, D 20 x 8 in tiles of
// 8, 8 and 4 on the Direct3D side).
struct GraphShape {
    int Width, Height;
    std::vector<int> Tiles;
};
inline const GraphShape Graphs[4] = {{12, 10, {}}, {11, 9, {}}, {11, 10, {}}, {20, 8, {8, 8, 4}}};

inline std::uint32_t GraphPixel(int x, int y) {
    return 0xFF000000u | static_cast<std::uint32_t>(40 + x * 9) << 16 | static_cast<std::uint32_t>(30 + y * 16) << 8 |
           static_cast<std::uint32_t>(200 - (x + y) * 5);
}

inline std::vector<std::uint32_t> GraphPixels(const GraphShape& g) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < g.Height; ++y)
        for (int x = 0; x < g.Width; ++x) pixels.push_back(GraphPixel(x, y));
    return pixels;
}

// Where a scene may differ: Exact scenes allow no pixel off by more than 2 levels; Loose ones allow 0.5% of the
// pixels (edges on the other side of a rasterisation rule). Unshifted scenes are shapes drawn at their integer
// corners as given, which Direct3D 11 (pixel centres at +0.5) covers half a pixel up and left of Direct3D 9 and
// the software renderer: loose, and on Direct3D 11 1.5% of the pixels (a one-pixel seam along every edge).
enum class Tolerance { Exact, Loose, Unshifted };

struct Scene {
    const char* Name;
    Tolerance Allowed;
    int Filter;                // texture filter mode
    Win32::RECT Clip;          // empty: the whole target
    std::function<void(const int* graphs)> Software;          // front-end calls on graph handles
    std::function<void(const GraphicsBackEnd& b, GraphRecord* const* graphs)> Hardware;  // the back end's entries
    // Scenes whose reference is computed here instead: the graph, and the graph position (texels, from its
    // top-left corner) that the centre of pixel (px, py) shows on Direct3D 9 or 11, false where the graph does
    // not cover it.
    int ReferenceGraph = -1;
    std::function<bool(double px, double py, bool d3d11, double* tx, double* ty)> Map;
};

inline const std::uint32_t Red = 0xE03020u, Green = 0x30C060u, Blue = 0x4070F0u, White = 0xFFFFFFu;

inline std::vector<Scene> Scenes() {
    std::vector<Scene> s;
    const auto graph = [&](const char* name, Tolerance t, int filter, Win32::RECT clip,
                           std::function<void(const int*)> soft, std::function<void(const GraphicsBackEnd&, GraphRecord* const*)> hard) {
        s.push_back(Scene{name, t, filter, clip, std::move(soft), std::move(hard), -1, {}});
    };
    const Win32::RECT whole{0, 0, 0, 0}, inner{6, 5, 40, 38};
    graph("unscaled", Tolerance::Exact, 0, whole, [](const int* g) { DrawGraphAt(5, 7, g[0], 0); },
          [](const GraphicsBackEnd& b, GraphRecord* const* g) { b.DrawGraphAt(5, 7, 5, 7, g[0], nullptr, 0, 1); });
    graph("unscaled clipped", Tolerance::Exact, 0, inner, [](const int* g) { DrawGraphAt(1, 33, g[0], 0); },
          [](const GraphicsBackEnd& b, GraphRecord* const* g) { b.DrawGraphAt(1, 33, 1, 33, g[0], nullptr, 0, 1); });
    graph("stretched", Tolerance::Exact, 0, whole, [](const int* g) { DrawGraphStretched(4, 6, 28, 26, g[0], 0); },
          [](const GraphicsBackEnd& b, GraphRecord* const* g) {
              b.DrawGraphStretched(4, 6, 28, 26, 4, 6, 28, 26, g[0], nullptr, 0, 1);
          });
    graph("stretched clipped", Tolerance::Exact, 0, inner,
          [](const int* g) { DrawGraphStretched(-2, 20, 46, 40, g[0], 0); },
          [](const GraphicsBackEnd& b, GraphRecord* const* g) {
              b.DrawGraphStretched(-2, 20, 46, 40, -2, 20, 46, 40, g[0], nullptr, 0, 1);
          });
    graph("multi-tile unscaled", Tolerance::Exact, 0, whole, [](const int* g) { DrawGraphAt(9, 12, g[3], 0); },
          [](const GraphicsBackEnd& b, GraphRecord* const* g) { b.DrawGraphAt(9, 12, 9, 12, g[3], nullptr, 0, 1); });
    graph("multi-tile stretched", Tolerance::Exact, 0, whole,
          [](const int* g) { DrawGraphStretched(2, 4, 42, 20, g[3], 0); },
          [](const GraphicsBackEnd& b, GraphRecord* const* g) {
              b.DrawGraphStretched(2, 4, 42, 20, 2, 4, 42, 20, g[3], nullptr, 0, 1);
          });
    // Turned graphs: the software renderer samples a turned graph at the turned integer position of each pixel,
    // the device at its centre, so the two agree only unturned; turned scenes are checked against the placement
    // the draw promises: texel centres turned about the centre (cx, cy) with the half extents (hw, hh), in
    // pixels whose centres lie at integer positions. Direct3D 11 places point-filtered graphs of odd sizes at its
    // own centres (the last four numbers).
    struct Turn {
        const char* Name;
        int Graph, Filter;
        float X, Y;
        double Scale, Angle;
        double Cx, Cy, Hw, Hh;
        double Cx11, Cy11, Hw11, Hh11;
    };
    const Turn turns[] = {
        {"rotated point even", 0, 0, 20, 21, 1.0, 0.5, 19.5, 20.5, 6, 5, 19.5, 20.5, 6, 5},
        {"rotated point odd", 1, 0, 20, 21, 1.0, 0.5, 20, 21, 5.5, 4.5, 19, 20, 5.5, 4.5},
        {"rotated point odd and even", 2, 0, 20, 21, 1.0, 0.5, 20, 21, 5.5, 4.5, 19.5, 20.5, 5, 5},
        {"rotated point scale 1.5", 0, 0, 22, 20, 1.5, 0.8, 21.5, 19.5, 6, 5, 21.5, 19.5, 6, 5},
        {"rotated point fractional centre", 1, 0, 20.5f, 21.25f, 1.0, 0.4, 20, 21, 5.5, 4.5, 20, 21, 5.5, 4.5},
        {"rotated linear even", 0, 1, 20, 21, 1.0, 0.5, 19.5, 20.5, 6, 5, 19.5, 20.5, 6, 5},
        {"rotated linear odd", 1, 1, 20.25f, 21, 1.0, 0.5, 19.75, 20.5, 5.5, 4.5, 19.75, 20.5, 5.5, 4.5},
        {"rotated linear scale 1.5", 2, 1, 22, 20, 1.5, 2.2, 21.5, 19.5, 5.5, 5, 21.5, 19.5, 5.5, 5},
        {"rotated multi-tile", 3, 0, 24, 24, 1.0, 0.3, 23.5, 23.5, 10, 4, 23.5, 23.5, 10, 4},
    };
    for (const Turn& t : turns) {
        graph(t.Name, Tolerance::Loose, t.Filter, whole, nullptr, [t](const GraphicsBackEnd& b, GraphRecord* const* g) {
            b.DrawGraphRotated(static_cast<int>(t.X), static_cast<int>(t.Y), t.X, t.Y, t.Scale, t.Angle,
                                           g[t.Graph], nullptr, 0, 0, 0, 0);
        });
        s.back().ReferenceGraph = t.Graph;
        s.back().Map = [t](double px, double py, bool d3d11, double* tx, double* ty) {
            const double sine = std::sin(t.Angle), cosine = std::cos(t.Angle);
            const double dx = px - (d3d11 ? t.Cx11 : t.Cx), dy = py - (d3d11 ? t.Cy11 : t.Cy);
            *tx = (dx * cosine + dy * sine) / t.Scale + (d3d11 ? t.Hw11 : t.Hw);
            *ty = (dy * cosine - dx * sine) / t.Scale + (d3d11 ? t.Hh11 : t.Hh);
            return true;
        };
    }
    graph("unturned point even", Tolerance::Loose, 0, whole,
          [](const int* g) { DrawGraphRotatedF(20, 21, 1.0, 0.0, g[0], 0, 0, 0); },
          [](const GraphicsBackEnd& b, GraphRecord* const* g) { b.DrawGraphRotated(20, 21, 20, 21, 1.0, 0.0, g[0], nullptr, 0, 0, 0, 0); });

    // Four corners (clockwise from the top-left for the front end, top-left, top-right, bottom-left, bottom-right
    // for the back end): the graph spread bilinearly over the quadrilateral, each tile's texture pulled in by a
    // sixteenth of a texel on a parallelogram.
    struct Quad {
        const char* Name;
        int Graph;
        double P[8];  // top-left, top-right, bottom-left, bottom-right
        bool Inset;
    };
    const Quad quads[] = {
        {"four corners parallelogram", 0, {6.3, 4.2, 30.4, 10.1, 6.1, 34.3, 30.2, 40.2}, true},
        {"four corners trapezoid", 0, {14.3, 6.2, 30.1, 6.4, 4.2, 40.3, 42.4, 40.1}, false},
        {"four corners multi-tile", 3, {4.3, 8.2, 44.1, 8.4, 4.2, 30.3, 44.0, 30.5}, true},
    };
    for (const Quad& q : quads) {
        graph(q.Name, Tolerance::Loose, 0, whole, nullptr, [q](const GraphicsBackEnd& b, GraphRecord* const* g) {
            const auto f = [&](int k) { return static_cast<float>(q.P[k]); };
            b.DrawGraphToQuad(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), g[q.Graph], nullptr, 0, 0);
        });
        s.back().ReferenceGraph = q.Graph;
        s.back().Map = [q](double px, double py, bool d3d11, double* tx, double* ty) {
            // The corners are given in the device's own pixels: Direct3D 11's pixel centres lie at +0.5.
            if (d3d11) px += 0.5, py += 0.5;
            // The inverse of the bilinear map by Newton steps from the middle.
            const double* P = q.P;
            double a = 0.5, b = 0.5;
            for (int i = 0; i < 20; ++i) {
                const double x = (1 - b) * ((1 - a) * P[0] + a * P[2]) + b * ((1 - a) * P[4] + a * P[6]) - px;
                const double y = (1 - b) * ((1 - a) * P[1] + a * P[3]) + b * ((1 - a) * P[5] + a * P[7]) - py;
                const double xa = (1 - b) * (P[2] - P[0]) + b * (P[6] - P[4]), xb = (1 - a) * (P[4] - P[0]) + a * (P[6] - P[2]);
                const double ya = (1 - b) * (P[3] - P[1]) + b * (P[7] - P[5]), yb = (1 - a) * (P[5] - P[1]) + a * (P[7] - P[3]);
                const double det = xa * yb - xb * ya;
                if (det == 0) return false;
                a -= (x * yb - y * xb) / det;
                b -= (y * xa - x * ya) / det;
            }
            const GraphShape& g = Graphs[q.Graph];
            if (a < 0 || a >= 1 || b < 0 || b >= 1) return false;
            *tx = a * g.Width, *ty = b * g.Height;
            if (q.Inset) {
                // Within its tile, a position runs from a sixteenth of a texel in to a sixteenth short of the end.
                int left = 0, width = g.Width;
                for (int w : g.Tiles.empty() ? std::vector<int>{g.Width} : g.Tiles) {
                    if (*tx < left + w) {
                        width = w;
                        break;
                    }
                    left += w;
                }
                *tx = left + 1.0 / 16 + (*tx - left) / width * (width - 1.0 / 8);
                *ty = 1.0 / 16 + *ty / g.Height * (g.Height - 1.0 / 8);
            }
            return true;
        };
    }

    const auto shape = [&](const char* name, Tolerance t, std::function<void()> soft, std::function<void(const GraphicsBackEnd&)> hard) {
        s.push_back(Scene{name, t, 0, whole, [soft](const int*) { soft(); }, [hard](const GraphicsBackEnd& b, GraphRecord* const*) { hard(b); }, -1, {}});
    };
    shape("boxes", Tolerance::Exact,
          [] {
              DrawBoxShape(3, 4, 20, 18, Red, 1);
              DrawBoxShape(10, 22, 30, 30, Green, 0);
              DrawBoxShape(40, 2, 44, 46, Blue, 1);
          },
          [](const GraphicsBackEnd& b) {
              b.DrawFilledBox(3, 4, 20, 18, Red);
              b.DrawBoxOutline(10, 22, 30, 30, Green);
              b.DrawFilledBox(40, 2, 44, 46, Blue);
          });
    shape("lines", Tolerance::Loose,
          [] {
              DrawLineSegment(2, 3, 40, 3, Red, 1);
              DrawLineSegment(40, 8, 2, 8, Green, 1);
              DrawLineSegment(5, 10, 5, 44, Blue, 1);
              DrawLineSegment(9, 44, 9, 10, White, 1);
              DrawLineSegment(12, 12, 44, 30, Red, 1);
              DrawLineSegment(44, 44, 14, 16, Green, 1);
          },
          [](const GraphicsBackEnd& b) {
              b.DrawLine(2, 3, 40, 3, Red);
              b.DrawLine(40, 8, 2, 8, Green);
              b.DrawLine(5, 10, 5, 44, Blue);
              b.DrawLine(9, 44, 9, 10, White);
              b.DrawLine(12, 12, 44, 30, Red);
              b.DrawLine(44, 44, 14, 16, Green);
          });
    shape("triangle filled", Tolerance::Unshifted, [] { DrawTriangleShape(4, 4, 40, 10, 12, 30, Red, 1); },
          [](const GraphicsBackEnd& b) { b.DrawTriangle(4, 4, 40, 10, 12, 30, Red, 1); });
    shape("triangle filled turned the other way", Tolerance::Unshifted,
          [] { DrawTriangleShape(44, 20, 20, 44, 40, 44, Green, 1); },
          [](const GraphicsBackEnd& b) { b.DrawTriangle(44, 20, 20, 44, 40, 44, Green, 1); });
    shape("triangle outline", Tolerance::Unshifted, [] { DrawTriangleShape(6, 34, 30, 26, 16, 46, White, 0); },
          [](const GraphicsBackEnd& b) { b.DrawTriangle(6, 34, 30, 26, 16, 46, White, 0); });
    shape("circles filled", Tolerance::Loose,
          [] {
              DrawCircleShape(16, 16, 10, Red, 1, 1);
              DrawCircleShape(34, 34, 13, Green, 1, 1);
              DrawCircleShape(44, 6, 3, Blue, 1, 1);
          },
          [](const GraphicsBackEnd& b) {
              b.DrawCircle(16, 16, 10, Red, 1, 0, 0);
              b.DrawCircle(34, 34, 13, Green, 1, 0, 0);
              b.DrawCircle(44, 6, 3, Blue, 1, 0, 0);
          });
    shape("circles thin", Tolerance::Loose,
          [] {
              DrawCircleShape(16, 16, 10, Red, 0, 1);
              DrawCircleShape(34, 30, 15, Green, 0, 1);
          },
          [](const GraphicsBackEnd& b) {
              b.DrawCircle(16, 16, 10, Red, 0, 0, 0);
              b.DrawCircle(34, 30, 15, Green, 0, 0, 0);
          });
    shape("circles thick", Tolerance::Loose,
          [] {
              DrawCircleShape(18, 18, 12, Red, 0, 4);
              DrawCircleShape(36, 36, 9, Green, 0, 3);
          },
          [](const GraphicsBackEnd& b) {
              b.DrawCircleThick(18, 18, 12, Red, 4);
              b.DrawCircleThick(36, 36, 9, Green, 3);
          });
    shape("ovals filled", Tolerance::Loose,
          [] {
              DrawOvalShape(20, 12, 16, 7, Red, 1, 1);
              DrawOvalShape(34, 32, 8, 14, Green, 1, 1);
          },
          [](const GraphicsBackEnd& b) {
              b.DrawOval(20, 12, 16, 7, Red, 1, 0, 0);
              b.DrawOval(34, 32, 8, 14, Green, 1, 0, 0);
          });
    shape("ovals thin", Tolerance::Loose,
          [] {
              DrawOvalShape(20, 12, 16, 7, Red, 0, 1);
              DrawOvalShape(34, 32, 8, 14, Green, 0, 1);
          },
          [](const GraphicsBackEnd& b) {
              b.DrawOval(20, 12, 16, 7, Red, 0, 0, 0);
              b.DrawOval(34, 32, 8, 14, Green, 0, 0, 0);
          });
    shape("ovals thick", Tolerance::Loose,
          [] {
              DrawOvalShape(22, 14, 18, 10, Red, 0, 3);
              DrawOvalShape(32, 32, 9, 14, Green, 0, 4);
          },
          [](const GraphicsBackEnd& b) {
              b.DrawOvalThick(22, 14, 18, 10, Red, 3);
              b.DrawOvalThick(32, 32, 9, 14, Green, 4);
          });
    return s;
}

// The picture a scene with its own reference should give: each pixel centre shows the texel its position maps
// to (point filtering) or the four texels around it weighed by distance (linear filtering), the edges repeated.
inline std::vector<std::uint32_t> Reference(const Scene& scene, bool d3d11) {
    const GraphShape& g = Graphs[scene.ReferenceGraph];
    std::vector<std::uint32_t> out(static_cast<std::size_t>(Size * Size), Background);
    const auto texel = [&](int x, int y) {
        return GraphPixel(std::clamp(x, 0, g.Width - 1), std::clamp(y, 0, g.Height - 1));
    };
    for (int py = 0; py < Size; ++py)
        for (int px = 0; px < Size; ++px) {
            double tx, ty;
            if (!scene.Map(px, py, d3d11, &tx, &ty) || tx < 0 || ty < 0 || tx >= g.Width || ty >= g.Height) continue;
            std::uint32_t colour;
            if (scene.Filter == 0) {
                colour = texel(static_cast<int>(std::floor(tx)), static_cast<int>(std::floor(ty)));
            } else {
                const double x = tx - 0.5, y = ty - 0.5;
                const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
                const double fx = x - x0, fy = y - y0;
                colour = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const auto c = [&](int dx, int dy) { return static_cast<double>((texel(x0 + dx, y0 + dy) >> shift) & 0xFF); };
                    const double v = (1 - fy) * ((1 - fx) * c(0, 0) + fx * c(1, 0)) + fy * ((1 - fx) * c(0, 1) + fx * c(1, 1));
                    colour |= static_cast<std::uint32_t>(std::lround(v)) << shift;
                }
            }
            out[static_cast<std::size_t>(py * Size + px)] = colour & 0xFFFFFFu;
        }
    return out;
}

inline void WritePpm(const std::string& path, const std::vector<std::uint32_t>& pixels) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << Size << ' ' << Size << "\n255\n";
    for (std::uint32_t p : pixels) {
        const char rgb[3] = {static_cast<char>((p >> 16) & 0xFF), static_cast<char>((p >> 8) & 0xFF),
                             static_cast<char>(p & 0xFF)};
        out.write(rgb, 3);
    }
}

// Where two pixels differ by more than 2 levels in a channel.
inline bool Off(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return true;
    return false;
}

// The expected picture of every scene (RGB): the software renderer's through the front end, or the computed
// reference. Runs the software screen for the time it draws.
inline std::vector<std::vector<std::uint32_t>> ExpectedPictures(const std::vector<Scene>& scenes, bool d3d11) {
    std::vector<std::vector<std::uint32_t>> pictures;
    EXPECT_TRUE(TestSupport::StartSoftwareScreen(Size, Size));
    int handles[4];
    for (int k = 0; k < 4; ++k) {
        const GraphShape& g = Graphs[k];
        BASEIMAGE image{};
        EXPECT_EQ(AllocBaseImageARGB8(g.Width, g.Height, &image), 0);
        const std::vector<std::uint32_t> pixels = GraphPixels(g);
        for (int y = 0; y < g.Height; ++y)
            std::memcpy(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch, &pixels[y * g.Width],
                        static_cast<std::size_t>(g.Width) * 4);
        handles[k] = CreateGraphFromBitmap(&image, nullptr, 1, 0);
        ReleaseBaseImage(&image);
        EXPECT_GE(handles[k], 0);
    }
    MEMIMG* screen = GetDrawTargetMemImg();
    EXPECT_NE(screen, nullptr);
    for (const Scene& scene : scenes) {
        if (scene.ReferenceGraph >= 0 || screen == nullptr) {
            pictures.push_back(Reference(scene, d3d11));
            continue;
        }
        SetDrawClipRect(0, 0, Size, Size);
        const Win32::RECT all{0, 0, Size, Size};
        FillMemImgRect(screen, &all, Background);
        if (scene.Clip.right > 0) SetDrawClipRect(scene.Clip.left, scene.Clip.top, scene.Clip.right, scene.Clip.bottom);
        SetTextureFilterMode(scene.Filter);
        scene.Software(handles);
        std::vector<std::uint32_t> out;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x) {
                std::uint32_t v = 0;
                std::memcpy(&v, screen->pixels + static_cast<std::ptrdiff_t>(y) * screen->base->pitch + x * 4, 4);
                out.push_back(v & 0xFFFFFFu);
            }
        pictures.push_back(std::move(out));
    }
    SetTextureFilterMode(0);
    TestSupport::StopSoftwareScreen();
    return pictures;
}

// Writes the two pictures and their difference (white where a channel is off by more than 2 levels).
inline void WriteFailure(const char* device, const Scene& scene, const std::vector<std::uint32_t>& drawn,
                         const std::vector<std::uint32_t>& expected) {
    std::string name = scene.Name;
    for (char& ch : name)
        if (ch == ' ') ch = '_';
    const std::filesystem::path folder = std::filesystem::path(RAZOD_BINARY_DIR) / "golden-failures";
    std::filesystem::create_directories(folder);
    std::vector<std::uint32_t> difference;
    for (std::size_t k = 0; k < drawn.size(); ++k) difference.push_back(Off(drawn[k], expected[k]) ? 0xFFFFFFu : 0u);
    WritePpm((folder / (std::string(device) + "_" + name + ".ppm")).string(), drawn);
    WritePpm((folder / (std::string(device) + (scene.ReferenceGraph >= 0 ? "_reference_" : "_software_") + name +
                        ".ppm")).string(),
             expected);
    WritePpm((folder / (std::string(device) + "_difference_" + name + ".ppm")).string(), difference);
}

// Draws every scene with draw(scene) (which returns the device's picture, RGB) and compares it with the
// expected one within the scene's tolerance.
inline void CheckScenes(const char* device, bool d3d11, const std::vector<Scene>& scenes,
                        const std::vector<std::vector<std::uint32_t>>& expected,
                        const std::function<std::vector<std::uint32_t>(const Scene&)>& draw) {
    ASSERT_EQ(expected.size(), scenes.size());
    for (std::size_t k = 0; k < scenes.size(); ++k) {
        const Scene& scene = scenes[k];
        const std::vector<std::uint32_t> drawn = draw(scene);
        int bad = 0;
        std::string first;
        for (std::size_t i = 0; i < drawn.size(); ++i)
            if (Off(drawn[i], expected[k][i]) && bad++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "first at (%d, %d): drawn %06X, expected %06X",
                              static_cast<int>(i % Size), static_cast<int>(i / Size), drawn[i], expected[k][i]);
                first = text;
            }
        const double share = scene.Allowed == Tolerance::Exact                  ? 0.0
                             : scene.Allowed == Tolerance::Unshifted && d3d11 ? 0.015
                                                                              : 0.005;
        const int allowed = static_cast<int>(Size * Size * share);
        EXPECT_LE(bad, allowed) << scene.Name << ": " << bad << " pixels off, " << first;
        if (bad > allowed) WriteFailure(device, scene, drawn, expected[k]);
    }
}

}  // namespace DrawGolden
