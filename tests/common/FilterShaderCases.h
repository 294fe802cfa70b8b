// The filter shaders against the software forms: a table of filter and blend calls on small test graphs, each
// run once by the software renderer and once as passes of the built-in shader with its constants, on a back end's
// stand-in device (the back end's test gives the device side as a FilterShaderDevice).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Library/Main/DxArchive_.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/DxGraphFilterInternal.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "tests/common/ImageFiles.h"

namespace FilterShaderTesting {

using namespace RaZod;
using Kind = GraphFilterKind;
using Blend = GraphBlendKind;

// Picks the register layout of each pass. Direct3D 9 takes one offset pair per register, and its
// Gauss and non-mix blend passes carry an extra register. Direct3D 11 packs two offset pairs per
// register, and its Hsb mode 0 is a single pass.
enum class Api { D3D9, D3D11 };

// Pixels 0xAARRGGBB, rows top-down.
struct Image {
    // When MakeImage builds the image, Pixels holds Width * Height entries. Read leaves Pixels
    // empty if nothing was read back, and ExpectClose's size check then fails.
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels;
};

// Each argument is masked to its low 8 bits, so out-of-range values wrap rather than clamp: 256
// gives 0 and -1 gives 255. For example, Argb(255, 0x12, 0x34, 0x56) is 0xFF123456.
inline std::uint32_t Argb(int a, int r, int g, int b) {
    return static_cast<std::uint32_t>(a & 255) << 24 | static_cast<std::uint32_t>(r & 255) << 16 |
           static_cast<std::uint32_t>(g & 255) << 8 | static_cast<std::uint32_t>(b & 255);
}

// Calls f once per pixel in row order with x running fastest, so Pixels[y * width + x] holds f(x,
// y).
inline Image MakeImage(int width, int height, const std::function<std::uint32_t(int, int)>& f) {
    Image image{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.Pixels.push_back(f(x, y));
    return image;
}

// Colours of every kind across a 16 x 8 graph: greys, saturated and mixed colours, alpha from 0 to 255.
inline Image Colours(int seed = 0) {
    // k numbers the pixels row by row, and each seed step shifts it by 37, so cases built with
    // different seeds get different colours from row 2 down.
    return MakeImage(16, 8, [seed](int x, int y) {
        const int k = y * 16 + x + seed * 37;
        // x * 17 runs from 0 at x = 0 up to 255 at x = 15.
        if (y == 0) return Argb(255, x * 17, x * 17, x * 17);  // greys
        if (y == 1) {
            // Row 1 repeats these eight colours twice across the 16 columns and does not depend on
            // the seed.
            static const std::uint32_t pure[8] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x804020, 0x20A0F0};
            return (255u << 24) | pure[x % 8];
        }
        // Row 7 has alpha x * 16, from 0 to 240. Rows 2 to 6 have alpha 255 - (k * 29) % 200, from
        // 56 to 255. For example, at seed 0, x = 0, y = 2: k = 32, alpha 255 - 128 = 127, red
        // (1696 + 11) % 256 = 171.
        return Argb(y == 7 ? (x * 16) : 255 - (k * 29) % 200, (k * 53 + 11) % 256, (k * 97 + 40) % 256, (k * 31 + 200) % 256);
    });
}

// The same colours premultiplied by their alpha.
inline Image Premultiplied(const Image& in) {
    Image out = in;
    for (std::uint32_t& p : out.Pixels) {
        const int a = static_cast<int>(p >> 24);
        // Integer division truncates. A channel of 200 at alpha 127 becomes 25400 / 255 = 99, not
        // 99.6. Alpha itself is kept.
        p = Argb(a, ((p >> 16) & 255) * a / 255, ((p >> 8) & 255) * a / 255, (p & 255) * a / 255);
    }
    return out;
}

// One pass: the shader (a file of the filter archive, or entry `Variant` of the variant table), its constant
// registers (four floats each), the sampling, the second texture (an index into the plan's textures, -1 none),
// the divisor of the destination size and, for resampling, explicit vertices with eight coordinate pairs.
struct Pass {
    // The name of a file in the filter archive; it is ignored in favour of the variant table when
    // Variant is 0 or more.
    std::string Shader;
    int Variant = -1;
    // Four floats per register, with register n at index 4n; Put and PutPairs grow the vector with
    // zeros.
    std::vector<float> Registers;
    bool Linear = false;
    // An index into Plan::Textures for the pass's second texture; -1 means the pass has none.
    int Second = -1;
    // The destination of the pass is the source size divided by this; only DownScale sets it above
    // 1.
    int Divisor = 1;
    bool Explicit = false;
};

// The passes run in order, and any pass whose Second is 0 or more refers to Textures.
struct Plan {
    std::vector<Pass> Passes;
    std::vector<Image> Textures;
    int SourceWidth = 0;  // 0: the whole source
};

// A call: its source, further graphs (blend, gradient, UV), the software call on their handles (source, others,
// destination) and the passes the filter layer draws for it.
struct Case {
    // Used as the gtest trace and in failure messages.
    std::string Name;
    Image Source;
    // Each image becomes a graph, and their handles reach Software in the same order.
    std::vector<Image> Others;
    // Arguments are the source handle, the other handles and the destination handle. A return of 0
    // means success, and RunCall expects it.
    std::function<int(int, const std::vector<int>&, int)> Software;
    // Called after Software has run, with the case itself, so that it can reach Source and Others.
    std::function<Plan(Api, const Case&)> Hardware;
    // Shrinks both result dimensions: DownScale(4) on a 16 x 8 source gives a 4 x 2 result.
    int Divisor = 1;
    // When not 0, this replaces the source width in ResultWidth. Compare copies it into
    // Plan::SourceWidth.
    int SourceWidth = 0;
};

// ---- the device side ----

class FilterShaderDevice {
public:
    // A virtual destructor lets a back end's device be deleted through this interface.
    virtual ~FilterShaderDevice() = default;
    // The code of a file of the back end's filter archive and of a variant-table entry (empty when missing).
    virtual std::vector<std::uint8_t> File(const std::string& name) = 0;
    // Looks up code by variant-table entry, as a Pass with Variant 0 or more asks for.
    virtual std::vector<std::uint8_t> VariantCode(int entry) = 0;
    // Runs the passes over the source and gives the final pixels (width x height of the last destination).
    virtual Image Run(const Image& source, const Plan& plan, int width, int height) = 0;
};

// Returns an empty vector for a null archive, a failed lookup or a size of 0 or less, which
// matches the "empty when missing" rule of FilterShaderDevice::File.
inline std::vector<std::uint8_t> ArchiveFileBytes(Archive* archive, const std::string& name) {
    std::int64_t offset = 0, size = 0;
    if (archive == nullptr ||
        Archive_GetFileLocation(archive, DX_CHARCODEFORMAT_ASCII, name.c_str(), &offset, &size) < 0 || size <= 0)
        return {};
    // The file's bytes are copied straight from the archive's memory image at the offset the
    // lookup returned.
    const auto* at = static_cast<const std::uint8_t*>(Archive_GetMemoryImage(archive)) + offset;
    return std::vector<std::uint8_t>(at, at + size);
}

// ---- the software side ----

// The software renderer started for one batch of calls (the back end's test state kept aside).
class SoftwareRenderer {
public:
    // The back end's graphics and draw settings are saved before anything is changed. The start-up
    // order is: asynchronous loading, then the base image tables, then a reset graphics state
    // asking for software rendering at 32 bits per pixel, then the start.
    SoftwareRenderer() : m_saved(GraphicsSys), m_settings(DrawSettings) {
        EXPECT_EQ(ASyncLoad_Initialize(System_GetCurrentThreadId()), 0);
        // The premultiplication tables of the software forms.
        m_tables = BaseImage_Initialize() == 0;
        // Starts from a default state, so nothing from the back end's own start-up reaches the
        // software renderer.
        GraphicsSys = GraphicsSystemState{};
        GraphicsSys.SoftwareRequest = 1;
        GraphicsSys.ColorBitDepth = 32;
        EXPECT_EQ(StartGraphicsSystem(), 0);
    }
    // Undoes the constructor in reverse order, then puts back the saved graphics and draw settings
    // so that the back end's test can go on.
    ~SoftwareRenderer() {
        ShutDownGraphicsSystem();
        if (m_tables) BaseImage_Terminate();
        ASyncLoad_Terminate();
        GraphicsSys = m_saved;
        DrawSettings = m_settings;
    }
    // The copy goes row by row because the base image's pitch may be wider than width * 4. Returns
    // -1 if the allocation fails, or otherwise the handle CreateGraphFromBitmap gives.
    static int Graph(const Image& in) {
        BASEIMAGE image{};
        if (AllocBaseImageARGB8(in.Width, in.Height, &image) < 0) return -1;
        for (int y = 0; y < in.Height; ++y)
            std::memcpy(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch, &in.Pixels[static_cast<std::size_t>(y) * in.Width],
                        static_cast<std::size_t>(in.Width) * 4);
        const int handle = CreateGraphFromBitmap(&image, nullptr, 1, 0);
        ReleaseBaseImage(&image);
        return handle;
    }
    // Reads only the rectangle from (0, 0) to (width, height), so a destination narrower than its
    // graph is cut to the result size.
    static Image Read(int handle, int width, int height) {
        Image out{width, height, {}};
        BASEIMAGE image{};
        const Win32::RECT rect{0, 0, width, height};
        EXPECT_EQ(ReadGraphRegionToBaseImage(handle, &image, &rect), 0);
        // Returns the image with empty Pixels when the read produced no pixels; the base image is
        // then not released.
        if (image.pixels == nullptr) return out;
        out.Pixels.resize(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(&out.Pixels[static_cast<std::size_t>(y) * width], static_cast<std::uint8_t*>(image.pixels) + y * image.pitch,
                        static_cast<std::size_t>(width) * 4);
        ReleaseBaseImage(&image);
        return out;
    }

private:
    // These hold the state the destructor restores.
    GraphicsSystemState m_saved;
    DrawSettingsState m_settings;
    bool m_tables = false;
};

// ---- constants ----

inline void Put(std::vector<float>& r, int reg, float x, float y = 0, float z = 0, float w = 0) {
    // Grows the vector up to register reg, filling with zeros, so registers that were skipped read
    // as zero. For example, Put(r, 2, ...) on an empty r gives 12 floats, with registers 0 and 1
    // all zero.
    if (r.size() < static_cast<std::size_t>(reg + 1) * 4) r.resize(static_cast<std::size_t>(reg + 1) * 4, 0.0f);
    r[static_cast<std::size_t>(reg) * 4] = x;
    r[static_cast<std::size_t>(reg) * 4 + 1] = y;
    r[static_cast<std::size_t>(reg) * 4 + 2] = z;
    r[static_cast<std::size_t>(reg) * 4 + 3] = w;
}
// These are the BT.601 luma weights, with w left at 0.
inline void PutLuma(std::vector<float>& r, int reg) { Put(r, reg, 0.299f, 0.587f, 0.114f, 0.0f); }
// Turns a 0xRRGGBB code and an alpha into four values from 0 to 1. For example, 0x3080C0 at alpha
// 200 gives (48, 128, 192, 200) / 255.
inline void PutColour(std::vector<float>& r, int reg, std::uint32_t code, int alpha) {
    Put(r, reg, static_cast<float>((code >> 16) & 255) / 255.0f, static_cast<float>((code >> 8) & 255) / 255.0f,
        static_cast<float>(code & 255) / 255.0f, static_cast<float>(alpha) / 255.0f);
}
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// Pma("Level", 1) gives "Level_PMA.pso" and Pma("Level", 0) gives "Level.pso".
inline std::string Pma(const std::string& stem, int pma) { return stem + (pma ? "_PMA.pso" : ".pso"); }

// Offsets of two-per-register packing (Direct3D 11) or one per register (Direct3D 9) from register `first`.
inline void PutPairs(Api api, std::vector<float>& r, int first, const std::vector<std::pair<float, float>>& pairs) {
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (api == Api::D3D9) {
            // On Direct3D 9, pair k fills x and y of register first + k, and z and w stay 0.
            Put(r, first + static_cast<int>(k), pairs[k].first, pairs[k].second);
        } else {
            // On Direct3D 11, pair k goes to register first + k / 2, in x and y when k is even and
            // in z and w when k is odd. With first = 4, the 16 Gauss offsets fill registers 4 to
            // 11; on Direct3D 9, with first = 5, they fill registers 5 to 20.
            const int reg = first + static_cast<int>(k / 2);
            if (r.size() < static_cast<std::size_t>(reg + 1) * 4) r.resize(static_cast<std::size_t>(reg + 1) * 4, 0.0f);
            r[static_cast<std::size_t>(reg) * 4 + (k % 2) * 2] = pairs[k].first;
            r[static_cast<std::size_t>(reg) * 4 + (k % 2) * 2 + 1] = pairs[k].second;
        }
    }
}

// ---- the table ----

inline Plan OnePass(std::string shader, std::vector<float> registers, bool linear = false) {
    // The single pass keeps its defaults: Variant -1, no second texture and divisor 1.
    Plan p;
    Pass pass;
    pass.Shader = std::move(shader);
    pass.Registers = std::move(registers);
    pass.Linear = linear;
    p.Passes.push_back(pass);
    return p;
}

// Others, Divisor and SourceWidth keep their defaults; the cases that need them set them after
// this call.
inline Case FilterCase(std::string name, Image source, std::function<int(int, const std::vector<int>&, int)> software,
                       std::function<Plan(Api, const Case&)> hardware) {
    Case c;
    c.Name = std::move(name);
    c.Source = std::move(source);
    c.Software = std::move(software);
    c.Hardware = std::move(hardware);
    return c;
}

inline Case Mono(int cb, int cr) {
    return FilterCase("Mono " + std::to_string(cb) + "," + std::to_string(cr), Colours(),
                      [=](int s, const std::vector<int>&, int d) { return ApplyGraphFilterBlt(s, d, Kind::Mono, cb, cr); },
                      [=](Api, const Case&) {
                          // The scale is 100 / 255 / 200. For cb = 60 that gives about 0.118. At
                          // ±255 the value is exactly ±0.5, so the clamp only matters beyond that.
                          const float u = Clamp(cb * 100.0f / 255.0f / 200.0f, -0.5f, 0.5f);
                          const float v = Clamp(cr * 100.0f / 255.0f / 200.0f, -0.5f, 0.5f);
                          std::vector<float> r;
                          PutLuma(r, 0);
                          // The offsets are multiplied by the full-range YCbCr-to-RGB factors,
                          // giving the red, green and blue shifts.
                          Put(r, 1, 1.402f * v, 0.34414f * u - 0.71414f * v, 1.772f * u, 0);
                          return OnePass("Mono.pso", r);
                      });
}

// The hardware plan reads GaussWeightTable, which the software call fills, so it must be built
// after Software has run; Compare keeps that order.
inline Case Gauss(int taps, int strength) {
    return FilterCase("Gauss " + std::to_string(taps) + " " + std::to_string(strength), Colours(),
                      [=](int s, const std::vector<int>&, int d) { return ApplyGraphFilterBlt(s, d, Kind::Gauss, taps, strength); },
                      [=](Api api, const Case& c) {
                          // The weights the software form made for the call.
                          const float* w = GaussWeightTable.Weights;
                          const int n = GaussWeightTable.TapWidth;
                          // A tap width of 16 or 32 picks its own shader; any other width, such as
                          // that of the Gauss(20, 300) case, uses the 8-pixel shader.
                          const char* name = n == 16 ? "Gauss_16Pixel_PS.pso" : n == 32 ? "Gauss_32Pixel_PS.pso" : "Gauss_08Pixel_PS.pso";
                          const float tw = static_cast<float>(c.Source.Width), th = static_cast<float>(c.Source.Height);
                          Plan plan;
                          // There are two passes with the same weights: pass 0 samples along x and
                          // pass 1 along y.
                          for (int pass = 0; pass < 2; ++pass) {
                              std::vector<float> r;
                              // Direct3D 9 keeps register 0 for the texture size, so the weights
                              // start at register 1. On Direct3D 11 they start at register 0.
                              const int first = api == Api::D3D9 ? 1 : 0;
                              if (api == Api::D3D9) Put(r, 0, tw, th);
                              for (int k = 0; k < 4; ++k) Put(r, first + k, w[k * 4], w[k * 4 + 1], w[k * 4 + 2], w[k * 4 + 3]);
                              std::vector<std::pair<float, float>> offsets;
                              for (int k = 0; k < 16; ++k) {
                                  // Tap k = 0 sits on the pixel; after that the offset is 2k - 0.5
                                  // texels: 1.5, 3.5, up to 29.5. Divided by the 16-pixel width,
                                  // 1.5 becomes 0.09375.
                                  const float o = k == 0 ? 0.0f : 2.0f * static_cast<float>(k) - 0.5f;
                                  offsets.emplace_back(pass == 0 ? o / tw : 0.0f, pass == 0 ? 0.0f : o / th);
                              }
                              PutPairs(api, r, first + 4, offsets);
                              Pass p;
                              p.Shader = name;
                              p.Registers = r;
                              p.Linear = true;
                              plan.Passes.push_back(p);
                          }
                          return plan;
                      });
}

// Both sides use the same divisor: the software call gets it as its parameter, and the device gets
// it through Pass::Divisor and the result size.
inline Case DownScale(int divisor) {
    Case c = FilterCase("DownScale " + std::to_string(divisor), Colours(),
                        [=](int s, const std::vector<int>&, int d) { return ApplyGraphFilterBlt(s, d, Kind::DownScale, divisor); },
                        [=](Api api, const Case& c) {
                            std::vector<std::pair<float, float>> taps;
                            const float tw = static_cast<float>(c.Source.Width), th = static_cast<float>(c.Source.Height);
                            // A divisor of 1 or 2 uses one tap at the centre. A divisor of 4 uses
                            // four taps at ±1 texel. A divisor of 8 uses sixteen taps at ±1 and
                            // ±3. Any other divisor gets no taps.
                            if (divisor <= 2) taps = {{0.0f, 0.0f}};
                            if (divisor == 4)
                                for (int y : {-1, 1})
                                    for (int x : {-1, 1}) taps.emplace_back(x / tw, y / th);
                            if (divisor == 8)
                                for (int y : {-3, -1, 1, 3})
                                    for (int x : {-3, -1, 1, 3}) taps.emplace_back(x / tw, y / th);
                            std::vector<float> r;
                            PutPairs(api, r, 0, taps);
                            Plan p = OnePass(divisor <= 2 ? "DownScaleX2.pso" : divisor == 4 ? "DownScaleX4.pso" : "DownScaleX8.pso", r,
                                             true);
                            p.Passes[0].Divisor = divisor;
                            return p;
                        });
    // This shrinks ResultWidth and ResultHeight: 16 x 8 becomes 2 x 1 for DownScale(8).
    c.Divisor = divisor;
    return c;
}

// A comparison of 5 picks the Greater shader and any other value picks Less. The fill colour is
// written to register 2 only for the Fill shaders.
inline Case BrightClip(int comparison, int threshold, int fill, int pma) {
    const std::uint32_t code = 0x3080C0;
    const int alpha = 200;
    // The premultiplied forms are given premultiplied input, as the software Pma kinds expect.
    Image source = pma ? Premultiplied(Colours()) : Colours();
    return FilterCase("BrightClip " + std::to_string(comparison) + " " + std::to_string(threshold) + " fill " + std::to_string(fill) +
                          " pma " + std::to_string(pma),
                      source,
                      [=](int s, const std::vector<int>&, int d) {
                          return ApplyGraphFilterBlt(s, d, pma ? Kind::BrightClipPma : Kind::BrightClip, comparison, threshold, fill,
                                                     code, alpha);
                      },
                      [=](Api, const Case&) {
                          // The threshold is normalised and repeated in all four components: 110
                          // becomes about 0.431.
                          const float t = Clamp(threshold / 255.0f, 0.0f, 1.0f);
                          std::vector<float> r;
                          Put(r, 0, t, t, t, t);
                          PutLuma(r, 1);
                          if (fill) PutColour(r, 2, code, alpha);
                          // For example, comparison 2 with fill 1 and pma 0 gives
                          // BrightClipFillLess.pso.
                          const std::string stem = std::string("BrightClip") + (fill ? "Fill" : "") + (comparison == 5 ? "Greater" : "Less");
                          return OnePass(Pma(stem, pma), r);
                      });
}

inline Case BrightnessScale(int minimum, int maximum, int pma) {
    return FilterCase("BrightnessScale " + std::to_string(minimum) + ".." + std::to_string(maximum) + " pma " + std::to_string(pma),
                      pma ? Premultiplied(Colours(1)) : Colours(1),
                      [=](int s, const std::vector<int>&, int d) {
                          return ApplyGraphFilterBlt(s, d, pma ? Kind::BrightnessScalePma : Kind::BrightnessScale, minimum, maximum);
                      },
                      [=](Api, const Case&) {
                          // lo is kept to 0 through 254 and hi to 1 through 255; when they meet,
                          // hi is moved one above, so the scale divides by at least 1.
                          const int lo = std::min(std::max(minimum, 0), 254);
                          int hi = std::min(std::max(maximum, 1), 255);
                          if (lo == hi) hi = lo + 1;
                          std::vector<float> r;
                          // For 30 to 200, register 0 is (30 / 255, 255 / 170 = 1.5).
                          Put(r, 0, lo / 255.0f, 255.0f / static_cast<float>(hi - lo));
                          return OnePass(Pma("BrightnessScale", pma), r);
                      });
}

inline Case Hsb(int mode, int hue, int saturation, int brightness, int pma) {
    return FilterCase("Hsb mode " + std::to_string(mode) + " " + std::to_string(hue) + "," + std::to_string(saturation) + "," +
                          std::to_string(brightness) + " pma " + std::to_string(pma),
                      pma ? Premultiplied(Colours(2)) : Colours(2),
                      [=](int s, const std::vector<int>&, int d) {
                          return ApplyGraphFilterBlt(s, d, pma ? Kind::HsbPma : Kind::Hsb, mode, hue, saturation, brightness);
                      },
                      [=](Api api, const Case&) {
                          // Hue in turns: mode 0 shifts it by at most half a turn either way, and
                          // mode 1 sets it within one turn. Times 6, 75 degrees gives 1.25 and 200
                          // degrees in mode 1 gives about 3.33.
                          float f = static_cast<float>(hue) / 360.0f;
                          f = mode == 0 ? Clamp(f, -0.5f, 0.5f) : Clamp(f, 0.0f, 1.0f);
                          // Saturation and brightness come down to value / 255, clamped to ±1. A
                          // positive saturation is then multiplied by 5, so 40 gives about 0.784,
                          // while -120 stays at about -0.471.
                          const float g = Clamp(saturation * 100.0f / 255.0f / 100.0f, -1.0f, 1.0f);
                          const float b = Clamp(brightness * 100.0f / 255.0f / 100.0f, -1.0f, 1.0f);
                          std::vector<float> r;
                          Put(r, 0, f * 6.0f, g > 0.0f ? 5.0f * g : g, b, 0.0f);
                          Put(r, 1, 0.5f, 0.5f, 0.5f, 0.5f);
                          Put(r, 2, 1.0f, 1.0f, 1.0f, 1.0f);
                          // Mode 1 is one HLOCK pass, and mode 0 on Direct3D 11 is one BASE pass.
                          // Mode 0 on Direct3D 9 is two passes, to HSB and back to RGB, with the
                          // same registers.
                          if (mode == 1) return OnePass(Pma("Hsb_HSB_HLOCK", pma), r);
                          if (api == Api::D3D11) return OnePass(Pma("Hsb_HSB_BASE", pma), r);
                          Plan p = OnePass(Pma("Hsb_RGB_TO_HSB", pma), r);
                          p.Passes.push_back(OnePass(Pma("Hsb_HSB_TO_RGB", pma), r).Passes[0]);
                          return p;
                      });
}

// The pass has no registers; premultiplied only changes the source the case is given.
inline Case Simple(const std::string& name, int kind, const std::string& shader, bool premultiplied = false) {
    return FilterCase(name, premultiplied ? Premultiplied(Colours(3)) : Colours(3),
                      [=](int s, const std::vector<int>&, int d) { return ApplyGraphFilterBlt(s, d, kind); },
                      [=](Api, const Case&) { return OnePass(shader, {}); });
}

inline Case Level(int lo, int hi, int gamma, int olo, int ohi, int pma) {
    return FilterCase("Level " + std::to_string(lo) + ".." + std::to_string(hi) + " gamma " + std::to_string(gamma) + " out " +
                          std::to_string(olo) + ".." + std::to_string(ohi) + " pma " + std::to_string(pma),
                      pma ? Premultiplied(Colours(4)) : Colours(4),
                      [=](int s, const std::vector<int>&, int d) {
                          return ApplyGraphFilterBlt(s, d, pma ? Kind::LevelPma : Kind::Level, lo, hi, gamma, olo, ohi);
                      },
                      [=](Api, const Case&) {
                          // If high is below low, low is lowered to high, and the same holds for
                          // the output range. For 20 to 220 out to 10 to 240, register 0 is about
                          // (0.078, 1.275, 0.039, 0.941).
                          float l = Clamp(lo / 255.0f, 0, 1), h = Clamp(hi / 255.0f, 0, 1);
                          float ol = Clamp(olo / 255.0f, 0, 1), oh = Clamp(ohi / 255.0f, 0, 1);
                          if (h < l) l = h;
                          if (oh < ol) ol = oh;
                          std::vector<float> r;
                          Put(r, 0, l, 1.0f / (h - l), ol, oh);
                          Plan p = OnePass(Pma("Level", pma), r, true);
                          // The gamma graph: the software form's table (made for this call) as grey levels.
                          p.Textures.push_back(MakeImage(256, 1, [](int x, int) {
                              const int t = LevelGammaTable.Table[x];
                              return Argb(t, t, t, t);
                          }));
                          // The gamma texture is the plan's first texture.
                          p.Passes[0].Second = 0;
                          return p;
                      });
}

inline Case TwoColor(int threshold, int pma) {
    const std::uint32_t low = 0x102030, high = 0xE0C0A0;
    return FilterCase("TwoColor " + std::to_string(threshold) + " pma " + std::to_string(pma), pma ? Premultiplied(Colours(5)) : Colours(5),
                      [=](int s, const std::vector<int>&, int d) {
                          return ApplyGraphFilterBlt(s, d, pma ? Kind::TwoColorPma : Kind::TwoColor, threshold, low, 90, high, 250);
                      },
                      [=](Api, const Case&) {
                          std::vector<float> r;
                          // The threshold sits in w next to the luma weights: 100 becomes about
                          // 0.392. The low and high colours, with alphas 90 and 250, match the
                          // software arguments.
                          Put(r, 0, 0.299f, 0.587f, 0.114f, static_cast<float>(threshold) / 255.0f);
                          PutColour(r, 1, low, 90);
                          PutColour(r, 2, high, 250);
                          return OnePass(Pma("TwoColor", pma), r);
                      });
}

inline Case GradientMap(int reverse, int pma) {
    Case c = FilterCase("GradientMap reverse " + std::to_string(reverse) + " pma " + std::to_string(pma),
                        pma ? Premultiplied(Colours(6)) : Colours(6),
                        [=](int s, const std::vector<int>& o, int d) {
                            // o[0] is the handle of the gradient graph added below.
                            return ApplyGraphFilterBlt(s, d, pma ? Kind::GradientMapPma : Kind::GradientMap, o[0], reverse);
                        },
                        [=](Api, const Case& c) {
                            std::vector<float> r;
                            PutLuma(r, 0);
                            Plan p = OnePass(Pma(reverse ? "GradientMapRev" : "GradientMap", pma), r);
                            // The device samples the same gradient image that the software call
                            // was given as a graph.
                            p.Textures.push_back(c.Others[0]);
                            p.Passes[0].Second = 0;
                            return p;
                        });
    // A 256 x 1 gradient whose alpha runs from 255 at x = 0 down to 128 at x = 255.
    c.Others.push_back(MakeImage(256, 1, [](int x, int) { return Argb(255 - x / 2, x, (x * 7) % 256, 255 - x); }));
    return c;
}

inline Case Replacement(int pma) {
    Image source = pma ? Premultiplied(Colours(7)) : Colours(7);
    // The colour looked for, as the software form compares it (unpremultiplied with pma).
    const std::uint32_t hit = Colours(7).Pixels[20];
    const int a = static_cast<int>(hit >> 24);
    int r = static_cast<int>((hit >> 16) & 255), g = static_cast<int>((hit >> 8) & 255), b = static_cast<int>(hit & 255);
    if (pma) {
        const std::uint32_t p = source.Pixels[20];
        // Reverses premultiplication; it returns 0 when alpha is 0 and is capped at 255.
        auto un = [a](int c) { return a == 0 ? 0 : std::min(255, c * 255 / a); };
        r = un(static_cast<int>((p >> 16) & 255)), g = un(static_cast<int>((p >> 8) & 255)), b = un(static_cast<int>(p & 255));
    }
    return FilterCase("Replacement pma " + std::to_string(pma), source,
                      [=](int s, const std::vector<int>&, int d) {
                          // A match is replaced by (12, 34, 56) at alpha 200; register 1 below
                          // carries the same values.
                          return ApplyGraphFilterBlt(s, d, pma ? Kind::ReplacementPma : Kind::Replacement, r, g, b, a, 12, 34, 56, 200);
                      },
                      [=](Api, const Case&) {
                          std::vector<float> reg;
                          Put(reg, 0, r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
                          Put(reg, 1, 12 / 255.0f, 34 / 255.0f, 56 / 255.0f, 200 / 255.0f);
                          return OnePass(Pma("Replacement", pma), reg);
                      });
}

// Luma in a grey 16 x 8 graph, U and V of an 8 x 4 graph.
inline Case YuvToRgb(bool rightAlpha) {
    // Luma is (x * 23 + y * 41) % 256, spread over grey channels.
    Image y = MakeImage(16, 8, [](int x, int yy) {
        const int v = (x * 23 + yy * 41) % 256;
        return Argb(255, v, v, v);
    });
    Case c = FilterCase(rightAlpha ? "YuvToRgb right alpha" : "YuvToRgb", y,
                        [=](int s, const std::vector<int>& o, int d) {
                            // The right-alpha form takes only the 8 x 8 rectangle at (0, 0) of the
                            // source and puts it at (0, 0) of the destination.
                            if (rightAlpha) return ApplyGraphFilterRectBlt(s, d, 0, 0, 8, 8, 0, 0, Kind::YuvToRgbWithUvRightAlpha, o[0]);
                            return ApplyGraphFilterBlt(s, d, Kind::YuvToRgbWithUv, o[0]);
                        },
                        [=](Api, const Case& c) {
                            std::vector<float> r;
                            Put(r, 0, 1.0f, 1.0f, 0.5f, 0.5f);  // textures as large as their graphs
                            Put(r, 1, 2.0f, 2.0f, 1.0f, 0.0f);  // Direct3D 11: luma, U, V in blue, blue, green
                            Plan p = OnePass(rightAlpha ? "Y2uv1ToRgb_RRA.pso" : "Y2uv1ToRgb.pso", r);
                            p.Textures.push_back(c.Others[0]);
                            p.Passes[0].Second = 0;
                            return p;
                        });
    // The second graph is half the luma size both ways; red is 0, and green and blue carry the two
    // chroma values.
    c.Others.push_back(MakeImage(8, 4, [](int x, int yy) {
        return Argb(255, 0, (x * 37 + yy * 90) % 256, (x * 61 + yy * 17 + 30) % 256);
    }));
    // This narrows the result to 8 x 8, matching the rectangle of the right-alpha call.
    if (rightAlpha) c.SourceWidth = 8;
    return c;
}

// A blend call of the whole 16 x 8 source at (0, 0), with the parameters of its kind as a list.
inline int BlendCall(int source, int blendGraph, int destination, int ratio, int kind, ...) {
    std::va_list list;
    va_start(list, kind);
    // The drawn region is (0, 0) to (16, 8), the size of Colours. The list carries any further
    // parameters of the kind.
    const int result = GraphFilter_Run(1, source, blendGraph, destination, ratio, kind, 0, 0, 16, 8, 0, 0, 0, 0, 0, 0, 0, 0, list);
    va_end(list);
    return result;
}

inline Case BlendCase(int kind, int ratio, std::vector<int> selectors = {}, std::string shader = "", int variant = -1) {
    // Kinds from PmaFirst on are the premultiplied forms; subtracting PmaFirst gives the base kind
    // that indexes names.
    const bool pma = kind >= Blend::PmaFirst;
    static const char* const names[17] = {"Normal", "", "Multiple", "Difference", "Add", "Screen", "Overlay", "Dodge", "Burn",
                                          "Darken", "Lighten", "SoftLight", "HardLight", "Exclusion", "Normal_AlphaCh",
                                          "Add_AlphaCh", "Multiple_AOnly"};
    const int base = pma ? kind - Blend::PmaFirst : kind;
    const bool mix = base == Blend::RgbaMix;
    // The default shader is used only when neither a file nor a variant is given. For example,
    // Multiple without pma gives BasBF_Multiple.pso.
    if (shader.empty() && variant < 0) shader = mix ? Pma("RGBAMix_Base", pma) : Pma(std::string("BasBF_") + names[base], pma);
    std::string name = "blend " + std::to_string(kind) + " ratio " + std::to_string(ratio);
    for (int s : selectors) {
        name += ' ';
        name += std::to_string(s);
    }
    Case c = FilterCase(
        name, pma ? Premultiplied(Colours(8)) : Colours(8),
        [=](int s, const std::vector<int>& o, int d) {
            // Mix cases pass four selectors, so selectors must have at least four entries for
            // them. Other kinds pass no further parameters.
            return mix ? BlendCall(s, o[0], d, ratio, kind, selectors[0], selectors[1], selectors[2], selectors[3])
                       : BlendCall(s, o[0], d, ratio, kind);
        },
        [=](Api api, const Case& c) {
            // The ratio, divided by 255, is repeated in all four components: 150 gives about
            // 0.588.
            const float t = static_cast<float>(ratio) / 255.0f;
            std::vector<float> r;
            Put(r, 0, t, t, t, t);
            // Mix cases put each selector plus 0.5 in register 1. Other kinds on Direct3D 9 set
            // register 1 to all ones. Other kinds on Direct3D 11 leave register 1 out.
            if (mix)
                Put(r, 1, selectors[0] + 0.5f, selectors[1] + 0.5f, selectors[2] + 0.5f, selectors[3] + 0.5f);
            else if (api == Api::D3D9)
                Put(r, 1, 1, 1, 1, 1);
            Plan p = OnePass(shader, r, true);
            p.Passes[0].Variant = variant;
            // Mix on Direct3D 9 samples by point; every other blend samples linearly.
            p.Passes[0].Linear = !(mix && api == Api::D3D9);
            p.Textures.push_back(c.Others[0]);
            p.Passes[0].Second = 0;
            return p;
        });
    // The blend graph has seed 9, so it differs from the seed-8 source, and it is premultiplied
    // for the Pma kinds.
    c.Others.push_back(pma ? Premultiplied(Colours(9)) : Colours(9));
    return c;
}

// Every filter kind and blend kind with a software form, each on its test graphs.
inline std::vector<Case> AllCases() {
    std::vector<Case> cases = {Mono(60, -90), Mono(-255, 255), Gauss(8, 150), Gauss(16, 400), Gauss(32, 1200), Gauss(20, 300),
                               DownScale(1), DownScale(2), DownScale(4), DownScale(8)};
    // Every filter in this loop is added once in its plain form and once in its premultiplied
    // form.
    for (int pma = 0; pma < 2; ++pma) {
        for (int cmp : {2, 5})
            for (int fill : {0, 1}) cases.push_back(BrightClip(cmp, 110, fill, pma));
        cases.push_back(BrightnessScale(30, 200, pma));
        cases.push_back(Hsb(0, 75, 40, -30, pma));
        cases.push_back(Hsb(0, -140, -120, 60, pma));
        cases.push_back(Hsb(1, 200, 90, 10, pma));
        cases.push_back(Simple(pma ? "Invert pma" : "Invert", pma ? Kind::InvertPma : Kind::Invert, Pma("Invert", pma), pma));
        cases.push_back(Level(20, 220, 160, 10, 240, pma));
        cases.push_back(Level(90, 90, 50, 0, 255, pma));
        cases.push_back(TwoColor(100, pma));
        for (int reverse = 0; reverse < 2; ++reverse) cases.push_back(GradientMap(reverse, pma));
        cases.push_back(Replacement(pma));
    }
    cases.push_back(Simple("PremultipliedAlpha", Kind::PremultipliedAlpha, "PremultipliedAlpha.pso"));
    cases.push_back(Simple("InterpolatedAlpha", Kind::InterpolatedAlpha, "InterpolatedAlpha.pso", true));
    cases.push_back(YuvToRgb(false));
    cases.push_back(YuvToRgb(true));
    // Each blend kind below Count except the two mix kinds is added, with ratio 255 when the kind
    // number is a multiple of 3 and 150 otherwise.
    for (int kind = 0; kind < Blend::Count; ++kind)
        if (kind != Blend::RgbaMix && kind != Blend::RgbaMixPma) cases.push_back(BlendCase(kind, kind % 3 == 0 ? 255 : 150));
    cases.push_back(BlendCase(Blend::RgbaMix, 255, {6, 0, 3, 5}));
    cases.push_back(BlendCase(Blend::RgbaMixPma, 255, {1, 9, 4, 7}));
    // A precompiled variant (every selector from the source) and a named one (one source channel, blend alpha).
    cases.push_back(BlendCase(Blend::RgbaMix, 255, {2, 0, 3, 1}, "", (((2 * 4 + 0) * 4 + 3) * 4 + 1) * 2));
    cases.push_back(BlendCase(Blend::RgbaMix, 255, {1, 1, 1, 7}, "RGBAMix_SGSGSGBA.pso"));
    cases.push_back(BlendCase(Blend::RgbaMix, 255, {0, 1, 2, 4}, "RGBAMix_SRSGSBBR.pso"));
    return cases;
}

// Every pixel of the device's result within 2 levels per channel of the software form's.
inline void ExpectClose(const Case& c, const Image& soft, const Image& hard) {
    SCOPED_TRACE(c.Name);
    // A size mismatch ends the comparison, because the indices below assume equal sizes.
    ASSERT_EQ(hard.Pixels.size(), soft.Pixels.size());
    const std::size_t width = static_cast<std::size_t>(soft.Width);
    int reported = 0;
    // A pixel fails when any channel differs by more than 2. Failures are added only for the first
    // four such pixels.
    for (std::size_t k = 0; k < soft.Pixels.size(); ++k)
        if (TestSupport::MaxChannelDistance(soft.Pixels[k], hard.Pixels[k]) > 2 && ++reported <= 4)
            ADD_FAILURE() << "pixel (" << k % width << ", " << k / width << "): software " << std::hex << soft.Pixels[k]
                          << ", device " << hard.Pixels[k] << " (source "
                          << c.Source.Pixels[(k / width) * static_cast<std::size_t>(c.Source.Width * c.Divisor) + (k % width) * c.Divisor]
                          << ")";
}

// For example, DownScale(8) gives 16 / 8 = 2, and YuvToRgb with right alpha gives 8 / 1 = 8.
inline int ResultWidth(const Case& c) { return (c.SourceWidth ? c.SourceWidth : c.Source.Width) / c.Divisor; }
inline int ResultHeight(const Case& c) { return c.Source.Height / c.Divisor; }

// Makes the case's graphs on the running renderer, makes its call into a new transparent graph and reads that.
inline Image RunCall(const Case& c) {
    // This needs a running SoftwareRenderer. The destination is fully transparent and has the
    // result size, so pixels the call leaves alone read as 0.
    const int source = SoftwareRenderer::Graph(c.Source);
    std::vector<int> others;
    for (const Image& o : c.Others) others.push_back(SoftwareRenderer::Graph(o));
    const int dest = SoftwareRenderer::Graph(MakeImage(ResultWidth(c), ResultHeight(c), [](int, int) { return 0u; }));
    EXPECT_EQ(c.Software(source, others, dest), 0) << c.Name;
    Image out = SoftwareRenderer::Read(dest, ResultWidth(c), ResultHeight(c));
    // Every graph this call made is released, so the next case starts with no handles left over.
    for (int g : others) ReleaseGraphHandle(g);
    ReleaseGraphHandle(source);
    ReleaseGraphHandle(dest);
    return out;
}

// Runs a case by the software form and as passes of its shader on the device; compares every pixel.
inline void Compare(FilterShaderDevice& device, Api api, const Case& c) {
    // The renderer's scope ends before device.Run, so the back end's graphics state is back in
    // place when the device runs the passes.
    Image soft;
    Plan plan;
    {
        SoftwareRenderer renderer;
        soft = RunCall(c);
        plan = c.Hardware(api, c);  // after the call: it may read the tables the software form made
    }
    // Hardware does not set this; it comes from the case, so the device knows how much of the
    // source the call used.
    plan.SourceWidth = c.SourceWidth;
    ExpectClose(c, soft, device.Run(c.Source, plan, ResultWidth(c), ResultHeight(c)));
}

// Every case by the software renderer: the results in order.
inline std::vector<Image> SoftwareResults(const std::vector<Case>& cases) {
    // One renderer serves every case. The tables the software forms fill are overwritten by each
    // following call, so only the images are kept.
    SoftwareRenderer renderer;
    std::vector<Image> out;
    for (const Case& c : cases) out.push_back(RunCall(c));
    return out;
}

}  // namespace FilterShaderTesting
