// Shared pieces of the graph filter pass tests of the Direct3D back ends: a filter archive of small marker shaders
// (each back end gives its own pixel-shader declarations), graphs of one or two colours and of a varied pattern, a
// graph's pixels read back, a blend pass, each built-in pass compared with its software form, and a movie frame
// converted on the device or by the decoder.
//
// The library must be started on the back end under test (its fixture's own start-up) before any of these run.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/DxGraphFilterHardware.h"
#include "Library/Main/DxGraphics.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"
#include "tests/common/MovieFramePaths.h"
#include "tools/archive/ArchiveWriter.h"

namespace FilterPassTesting {

using namespace RaZod;

// A pixel shader of ours: the back end's filter-pass `declarations`, then `main`.
inline ArchiveWriter::Bytes PixelShader(const std::string& declarations, const std::string& main) {
    const std::vector<Win32::DWORD> words =
        Win32::D3D9::WriteShaderCode(Win32::D3D9::ShaderStagePixel, {}, declarations + main);
    ArchiveWriter::Bytes bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// Marker shaders: the Gauss pass adds 64 to red (one step per pass); "Mono" takes the brightest of each pixel's
// 3 x 3 neighbourhood, so it shows any sample taken outside the graph; "Invert" (unless left out) inverts.
inline std::vector<char> FilterArchiveText(const std::string& declarations, bool withInvert) {
    ArchiveWriter::ArchiveBuilder builder;
    builder.AddFile("Gauss_08Pixel_PS.pso",
                    PixelShader(declarations, "void main() { vec4 t = texture(Texture0, vTransfer0);\n"
                                              "  Target0 = vec4(min(t.r + 64.0 / 255.0, 1.0), t.g, t.b, t.a); }\n"),
                    ArchiveWriter::Coding::Raw);
    builder.AddFile("Mono.pso",
                    PixelShader(declarations,
                                "void main() { vec2 s = 1.0 / vec2(textureSize(Texture0, 0)); vec4 m = vec4(0.0);\n"
                                "  for (int y = -1; y <= 1; ++y) for (int x = -1; x <= 1; ++x)\n"
                                "    m = max(m, texture(Texture0, vTransfer0 + vec2(x, y) * s));\n"
                                "  Target0 = m; }\n"),
                    ArchiveWriter::Coding::Raw);
    if (withInvert)
        builder.AddFile("Invert.pso",
                        PixelShader(declarations, "void main() { vec4 t = texture(Texture0, vTransfer0);\n"
                                                  "  Target0 = vec4(1.0 - t.rgb, t.a); }\n"),
                        ArchiveWriter::Coding::Raw);
    const std::string text = ArchiveWriter::Base64PackText(ArchiveWriter::LzEncode(builder.Build({})));
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

constexpr std::uint32_t kRed = 0xFF200000u, kBlue = 0xFF0000C0u;

// A graph of one colour (drawable or plain), or of a left half and a right half.
inline int Graph(int width, int height, bool drawable, std::uint32_t left, std::uint32_t right) {
    const int g = drawable ? CreateDrawableGraph(width, height, 1) : CreatePlainGraph(width, height, 0);
    EXPECT_GE(g, 0);
    BASEIMAGE image{};
    EXPECT_EQ(AllocBaseImageWithFormat(width, height, GetPresetColorFormat(4), &image), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) static_cast<std::uint32_t*>(image.pixels)[y * width + x] = x < width / 2 ? left : right;
    EXPECT_EQ(TransferBitmapToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, g), 0);
    ReleaseBaseImage(&image);
    return g;
}
inline int Graph(int width, int height, bool drawable, std::uint32_t colour) {
    return Graph(width, height, drawable, colour, colour);
}

// A plain graph of varied colours and alphas.
inline int PatternGraph(int width, int height) {
    const int g = CreatePlainGraph(width, height, 0);
    BASEIMAGE image{};
    EXPECT_EQ(AllocBaseImageWithFormat(width, height, GetPresetColorFormat(4), &image), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t a = 255 - (x * 7 + y * 3) % 90, r = (x * 37 + y * 11) % 256, gr = (y * 29 + 40) % 256,
                                b = (x * y * 5 + 90) % 256;
            static_cast<std::uint32_t*>(image.pixels)[y * width + x] = a << 24 | r << 16 | gr << 8 | b;
        }
    EXPECT_EQ(TransferBitmapToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, g), 0);
    ReleaseBaseImage(&image);
    return g;
}

// The graph's pixels as 0xAARRGGBB.
inline std::vector<std::uint32_t> Pixels(int graph) {
    BASEIMAGE image{};
    EXPECT_EQ(ReadGraphRegionToBaseImage(graph, &image, nullptr), 0);
    std::vector<std::uint32_t> p;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, static_cast<const std::uint8_t*>(image.pixels) + y * image.pitch + x * 4, 4);
            p.push_back(v);
        }
    ReleaseBaseImage(&image);
    return p;
}
inline std::uint32_t Red(std::uint32_t p) { return p >> 16 & 255; }

// A blend of `blendGraph` into the 24 x 20 `source` of the blend `kind`, its further words after `ratio`.
inline int Blend(int source, int blendGraph, int kind, int ratio, ...) {
    std::va_list list;
    va_start(list, ratio);
    const int result =
        GraphFilter_Run(1, source, blendGraph, source, ratio, kind, 0, 0, 24, 20, 0, 0, 0, 0, 0, 0, 0, 0, list);
    va_end(list);
    return result;
}

// One filter or blend call on a 24 x 20 pattern graph and another graph of the same size.
struct PassCase {
    const char* name;
    int (*apply)(int graph, int other);
};

// The calls both back ends have a built-in pass for.
inline std::vector<PassCase> BuiltInPassCases() {
    using K = GraphFilterKind;
    return {
        {"Invert", [](int g, int) { return ApplyGraphFilter(g, K::Invert); }},
        {"Mono", [](int g, int) { return ApplyGraphFilter(g, K::Mono, 30, -40); }},
        {"Gauss 8", [](int g, int) { return ApplyGraphFilter(g, K::Gauss, 8, 150); }},
        {"Gauss 32", [](int g, int) { return ApplyGraphFilter(g, K::Gauss, 32, 400); }},
        {"Hsb shift", [](int g, int) { return ApplyGraphFilter(g, K::Hsb, 0, 60, 50, 20); }},
        {"Hsb set", [](int g, int) { return ApplyGraphFilter(g, K::Hsb, 1, 200, -30, -10); }},
        {"Level", [](int g, int) { return ApplyGraphFilter(g, K::Level, 20, 230, 150, 10, 240); }},
        {"BrightClip", [](int g, int) { return ApplyGraphFilter(g, K::BrightClip, 5, 100, 1, 0xFF00FFu, 200); }},
        {"TwoColor", [](int g, int) { return ApplyGraphFilter(g, K::TwoColor, 128, 0x102030u, 255, 0xF0E0D0u, 128); }},
        {"Replacement", [](int g, int) { return ApplyGraphFilter(g, K::Replacement, 0, 40, 1, 255, 9, 9, 9, 9); }},
        {"PremultipliedAlpha", [](int g, int) { return ApplyGraphFilter(g, K::PremultipliedAlpha); }},
        {"HsbPma", [](int g, int) { return ApplyGraphFilter(g, K::HsbPma, 0, -90, 20, 0); }},
        {"DownScale into another", [](int g, int o) { return ApplyGraphFilterBlt(g, o, K::DownScale, 2); }},
        {"Rectangle elsewhere", [](int g, int o) { return ApplyGraphFilterRectBlt(g, o, 2, 3, 14, 15, 5, 1, K::Invert); }},
        {"Blend multiply", [](int g, int o) { return Blend(g, o, GraphBlendKind::Multiple, 200); }},
        {"Blend mix", [](int g, int o) { return Blend(g, o, GraphBlendKind::RgbaMix, 255, 4, 1, 2, 3); }},
    };
}

// Runs each case once in software and once as device passes, on fresh graphs, and expects both graphs of the two
// runs to agree within 2 levels in every channel; the passes must have run on the device.
inline void ExpectPassesAsSoftware(const std::vector<PassCase>& cases) {
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        int results[2][2];
        for (int hardware = 0; hardware < 2; ++hardware) {
            GraphFilter_SetHardwarePasses(hardware);
            const int g = PatternGraph(24, 20);
            const int other = Graph(24, 20, false, 0xC0406080u);
            ASSERT_EQ(c.apply(g, other), 0);
            results[hardware][0] = g;
            results[hardware][1] = other;
        }
        for (int k = 0; k < 2; ++k) {
            const std::vector<std::uint32_t> soft = Pixels(results[0][k]), hard = Pixels(results[1][k]);
            ASSERT_EQ(soft.size(), hard.size());
            int worst = 0;
            std::size_t at = 0;
            for (std::size_t i = 0; i < soft.size(); ++i)
                for (int shift = 0; shift < 32; shift += 8) {
                    const int d = std::abs(static_cast<int>(soft[i] >> shift & 255) - static_cast<int>(hard[i] >> shift & 255));
                    if (d > worst) worst = d, at = i;
                }
            EXPECT_LE(worst, 2) << (k == 0 ? "source" : "other") << " pixel " << at % 24 << "," << at / 24 << std::hex
                                << " soft " << soft[at] << " hard " << hard[at];
        }
        for (auto& r : results)
            for (int h : r) ReleaseGraphHandle(h);
    }
    EXPECT_GE(GraphFilter_ShaderEntry(23), 0) << "the passes ran on the device";
}

// The first frame of a Theora clip and of an MP4 clip of the media reader looks the same converted by the YUV
// filter on the device as converted by the decoder.
inline void ExpectMovieFramesAlikeOnDeviceAndDecoder() {
    for (const char16_t* mp4 : {static_cast<const char16_t*>(nullptr), u"clip.mp4"})
        for (const int hardware : {1, 0}) {
            SCOPED_TRACE(std::string(mp4 != nullptr ? "MP4 " : "Theora ") + (hardware ? "device" : "decoder"));
            GraphFilter_SetHardwarePasses(hardware);
            const TestSupport::MovieFrameResult r = TestSupport::ShowFirstMovieFrame(mp4);
            EXPECT_EQ(r.OnDevice, hardware == 1);
            TestSupport::ExpectFirstMovieFrame(r);
        }
}

}  // namespace FilterPassTesting
