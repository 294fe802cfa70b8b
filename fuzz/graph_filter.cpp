// Fuzz target: filter and blend calls with parameters of any size on the software renderer, between graphs of
// several sizes, with and without alpha, in place, into other graphs and into the back screen.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "fuzz/FuzzInput.h"

using namespace RaZod;

namespace {

// plain 16 x 12, with alpha 40 x 30, 20 x 15 (a half-size UV graph of the second), 7 x 1, 1 x 1
int g_graphs[5] = {-1, -1, -1, -1, -1};

int AlphaGraph(int w, int h) {
    BASEIMAGE image{};
    if (AllocBaseImageARGB8(w, h, &image) < 0) return -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = static_cast<std::uint32_t>(x * 6) << 24 | static_cast<std::uint32_t>(x * y) << 16 |
                                    static_cast<std::uint32_t>(y * 9) << 8 | static_cast<std::uint32_t>(x * 5);
            std::memcpy(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch + x * 4, &v, 4);
        }
    const int handle = CreateGraphFromBitmap(&image, nullptr, 1, 0);
    ReleaseBaseImage(&image);
    return handle;
}

int Start() {
    BaseImage_Initialize();
    ASyncLoad_Initialize(System_GetCurrentThreadId());
    GraphicsSys.SoftwareRequest = 1;
    GraphicsSys.ColorBitDepth = 32;
    if (StartGraphicsSystem() < 0) return -1;
    g_graphs[0] = CreatePlainGraph(16, 12, 0);
    g_graphs[1] = AlphaGraph(40, 30);
    g_graphs[2] = AlphaGraph(20, 15);
    g_graphs[3] = AlphaGraph(7, 1);
    g_graphs[4] = AlphaGraph(1, 1);
    return 0;
}

// Reads the input front to back; past its end every value is 0.
struct Reader : FuzzInput::Bytes {
    int Int() { return SmallInt(); }
    double Double() { return static_cast<double>(Int()) / 16.0; }
    // One of the graphs, the back screen (as a destination), or any value.
    int Handle() {
        const std::uint8_t b = Byte();
        if (b < 200) return g_graphs[b % 5];
        if (b < 230) return -2;
        return Int();
    }
};

int Run(int blend, int source, int blendGraph, int dest, int ratio, int kind, const int r[8], ...) {
    std::va_list list;
    va_start(list, r);
    const int result =
        GraphFilter_Run(blend, source, blendGraph, dest, ratio, kind, r[0], r[1], r[2], r[3], r[4], r[5], 0, 0, 0, 0,
                        r[6], r[7], list);
    va_end(list);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int started = Start();
    if (started < 0) return 0;
    Reader in{{data, size}};
    for (int step = 0; step < 16 && in.More(); ++step) {
        const std::uint8_t op = in.Byte();
        const int blend = op & 1;
        const int kind = (op >> 1) % 36 - 1;
        const int source = in.Handle(), dest = in.Handle();
        const int blendGraph = blend ? in.Handle() : -1;
        const int ratio = blend ? in.Int() : 0;
        int r[8];
        if (in.Byte() & 1) {
            int w = 0, h = 0;
            GetGraphDimensions(source, &w, &h);
            const int rect[8] = {0, 0, w, h, 0, 0, 0, 0};
            std::memcpy(r, rect, sizeof(r));
        } else {
            for (int& v : r) v = in.Int();
        }
        if (!blend && (kind == GraphFilterKind::Ssao || kind == GraphFilterKind::FloatColorScale)) {
            const int first = kind == GraphFilterKind::Ssao ? in.Handle() : 0;
            if (kind == GraphFilterKind::Ssao)
                Run(0, source, -1, dest, 0, kind, r, first, in.Double(), in.Double(), in.Double(), in.Double(),
                    static_cast<unsigned>(in.Int()), in.Double());
            else
                Run(0, source, -1, dest, 0, kind, r, in.Double(), in.Double(), in.Double(), in.Double(), in.Double(),
                    in.Double(), in.Double(), in.Double());
            continue;
        }
        // Every other kind reads at most eight ints (graph handles among them for kinds 9, 14 and 16).
        int p[8];
        for (int& v : p) v = in.Byte() & 1 ? in.Handle() : in.Int();
        Run(blend, source, blendGraph, dest, ratio, kind, r, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    }
    return 0;
}
