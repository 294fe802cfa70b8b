// Fuzz target: game values of any size handed to the image and shape drawing calls on the software renderer, with
// the clip rectangle, blend mode, draw target and mask changed between them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "fuzz/FuzzInput.h"

using namespace RaZod;

namespace {

// The handles stay -1 until Start fills them in.
int g_graphs[3] = {-1, -1, -1};  // plain 16 x 12, with alpha 40 x 30, a drawable 64 x 48 target

// Runs once per process, through the static in the entry point. The software and colour-depth
// requests are set before StartGraphicsSystem so they take effect when it starts.
int Start() {
    BaseImage_Initialize();
    ASyncLoad_Initialize(System_GetCurrentThreadId());
    GraphicsSys.SoftwareRequest = 1;
    GraphicsSys.ColorBitDepth = 32;
    if (StartGraphicsSystem() < 0) return -1;
    g_graphs[0] = CreatePlainGraph(16, 12, 0);
    BASEIMAGE image{};
    if (AllocBaseImageARGB8(40, 30, &image) < 0) return -1;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // The top byte is x*6, bits 8 to 15 hold y and the low byte holds x. At x=10, y=5 this
            // gives 0x3C00050A, written 4 bytes per pixel at row offset y*pitch.
            const std::uint32_t v = static_cast<std::uint32_t>(x * 6) << 24 | static_cast<std::uint32_t>(y) << 8 | x;
            std::memcpy(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch + x * 4, &v, 4);
        }
    g_graphs[1] = CreateGraphFromBitmap(&image, nullptr, 1, 0);
    ReleaseBaseImage(&image);
    g_graphs[2] = CreatePlainGraph(64, 48, 0);
    // The mask screen is set up here but left disabled; only input case 2 turns it on.
    SetupMaskScreen();
    EnableMaskScreen(0);
    return 0;
}

// Reads the input front to back; past its end every value is 0.
struct Reader : FuzzInput::Bytes {
    int Int() { return SmallInt(); }
    // An integer divided by 1 to 16, the divisor taken from the low four bits of a byte. An
    // integer of 10 with a byte of 0x13 gives 10/4 = 2.5.
    float Float() { return static_cast<float>(Int()) / static_cast<float>(1 + (Byte() & 15)); }
    int Graph() {
        const std::uint8_t b = Byte();
        // A byte below 250 picks one of the three made graphs by its remainder mod 3; 250 gives
        // UserPrimitiveNoTexture; 251 to 255 give handles that were never made, for example 251
        // gives 0xFB00FB.
        return b < 250 ? g_graphs[b % 3] : b == 250 ? UserPrimitiveNoTexture : static_cast<int>(b) * 0x10001;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int started = Start();
    if (started < 0) return 0;
    Reader in{{data, size}};
    // The draw state is reset on each input, so the target, clip, blend and mask set by one input
    // never carry into the next.
    SetDrawTarget(DrawTarget_BackScreen);
    SetDrawClipRect(0, 0, 640, 480);
    SetDrawingBlendMode(0, 255);
    EnableMaskScreen(0);
    // At most 24 operations per input, stopping early once the bytes run out.
    for (int step = 0; step < 24 && in.More(); ++step) {
        const std::uint8_t op = in.Byte();
        // The top bit of the op byte is the flag passed to the draw calls, and the same byte's
        // remainder mod 28 picks the case: 133 (0x85) gives flag 1 and case 21.
        const int t = op >> 7;
        switch (op % 28) {
            case 0: SetDrawClipRect(in.Int(), in.Int(), in.Int(), in.Int()); break;
            case 1: SetDrawingBlendMode(in.Byte() % 14, in.Int()); break;
            case 2: EnableMaskScreen(in.Byte() & 1); break;
            case 3: SetDrawTarget(in.Byte() & 1 ? g_graphs[2] : DrawTarget_BackScreen); break;
            case 4: DrawGraphAt(in.Int(), in.Int(), in.Graph(), t); break;
            case 5: DrawGraphAtF(in.Float(), in.Float(), in.Graph(), t); break;
            case 6: DrawGraphStretched(in.Int(), in.Int(), in.Int(), in.Int(), in.Graph(), t); break;
            case 7: DrawGraphMirroredF(in.Float(), in.Float(), in.Graph(), t, in.Byte() & 1, in.Byte() & 1); break;
            case 8:
                DrawGraphRegion(in.Int(), in.Int(), in.Int(), in.Int(), in.Int(), in.Int(), in.Graph(), t, in.Byte() & 1,
                                in.Byte() & 1);
                break;
            case 9:
                DrawGraphRegionF(in.Float(), in.Float(), in.Int(), in.Int(), in.Int(), in.Int(), in.Graph(), t,
                                 in.Byte() & 1, in.Byte() & 1);
                break;
            case 10: DrawGraphRotatedF(in.Float(), in.Float(), in.Float(), in.Float(), in.Graph(), t, 0, 1); break;
            case 11:
                DrawGraphRotatedAboutPoint(in.Int(), in.Int(), in.Int(), in.Int(), in.Float(), in.Float(), in.Float(),
                                           in.Graph(), t, in.Byte() & 1, in.Byte() & 1);
                break;
            case 12:
                DrawGraphToQuad(in.Float(), in.Float(), in.Float(), in.Float(), in.Float(), in.Float(), in.Float(),
                                in.Float(), in.Graph(), t);
                break;
            case 13:
                DrawGraphTiled(in.Int(), in.Int(), in.Int(), in.Int(), in.Int(), in.Int(), in.Float(), in.Float(),
                               in.Graph(), t);
                break;
            case 14: DrawBoxShape(in.Int(), in.Int(), in.Int(), in.Int(), in.Int(), in.Byte() & 1); break;
            // The last argument runs from -2 to 6.
            case 15: DrawLineSegment(in.Int(), in.Int(), in.Int(), in.Int(), in.Int(), in.Byte() % 9 - 2); break;
            // The radius is masked to 0 to 4095.
            case 16: DrawCircleShape(in.Int(), in.Int(), in.Int() & 0xFFF, in.Int(), in.Byte() & 1, in.Byte() % 9 - 2);
                break;
            case 17:
                // Both radii are masked to 0 to 65535.
                DrawOvalShape(in.Int(), in.Int(), in.Int() & 0xFFFF, in.Int() & 0xFFFF, in.Int(), in.Byte() & 1,
                              in.Byte() % 9 - 2);
                break;
            case 18:
                DrawTriangleShape(in.Int(), in.Int(), in.Int(), in.Int(), in.Int(), in.Int(), in.Int(), in.Byte() & 1);
                break;
            case 19: GetDrawTargetPixel(in.Int(), in.Int()); break;
            // The thickness runs from 0 to 39.
            case 20: DrawThickLine(in.Int(), in.Int(), in.Int(), in.Int(), in.Int(), in.Byte() % 40); break;
            // Either the plain graph becomes the blend graph, or -1 turns blending with a graph
            // off.
            case 21: ChooseBlendGraph(in.Byte() & 1 ? g_graphs[0] : -1, 0, in.Int()); break;
            case 22: DrawGraphRegionStretchedF(in.Float(), in.Float(), in.Float(), in.Float(), in.Int(), in.Int(),
                                               in.Int(), in.Int(), in.Graph(), t);
                break;
            case 23:
                DrawGraphRotatedAboutPointFast(in.Float(), in.Float(), in.Float(), in.Float(), in.Float(), in.Float(),
                                               in.Float(), in.Graph(), t, in.Byte() & 1, in.Byte() & 1);
                break;
            case 24: {
                // The four corners take texture coordinates at the corners of the unit square.
                const GraphQuadVertex v[4] = {{in.Float(), in.Float(), 0, 0}, {in.Float(), in.Float(), 1, 0},
                                              {in.Float(), in.Float(), 0, 1}, {in.Float(), in.Float(), 1, 1}};
                const GraphQuadRecord quad{1, v, in.Graph(), t};
                DrawGraphQuadF(&quad);
                break;
            }
            case 25: {
                // Three zeroed vertices; only the graph and flag come from the input.
                const UserVertex2D v[3] = {};
                DrawPrimitive2DWithGraph(v, 3, 4, in.Graph(), t);
                break;
            }
            case 26: DrawGraphStretchedF(in.Float(), in.Float(), in.Float(), in.Float(), in.Graph(), t); break;
            // Covers case 27, the last remainder.
            default: DrawGraphRotatedFastF(in.Float(), in.Float(), in.Float(), in.Float(), in.Graph(), t, 1, 0); break;
        }
    }
    // Turns the blend graph off, so a blend graph chosen in case 21 is not left set after the
    // input.
    ChooseBlendGraph(-1, 0, 0);
    return 0;
}
