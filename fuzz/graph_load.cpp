// Fuzz target: image bytes of any content made into graphs on the software renderer: whole, mirrored, cut into
// pieces from a header of the input, refilled into an existing graph, then restored and released.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Library/Main/DxBaseImageLoadInternal.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"

using namespace RaZod;

namespace {

int Start() {
    BaseImage_Initialize();
    ASyncLoad_Initialize(System_GetCurrentThreadId());
    GraphicsSys.SoftwareRequest = 1;
    GraphicsSys.ColorBitDepth = 32;
    return StartGraphicsSystem();
}

// Header: mode, pieces across, pieces down, piece width, piece height, step; the rest is the image file.
constexpr std::size_t HeaderSize = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int started = Start();
    if (started < 0 || size < HeaderSize) return 0;
    ImageDecodeByteLimit = 16u << 20;
    const std::uint8_t* h = data;
    data += HeaderSize;
    size -= HeaderSize;
    const int mode = h[0] % 4;
    const int mirror = (h[0] >> 2) & 1;
    std::vector<int> handles;
    if (mode == 0) {
        handles.push_back(CreateGraphFromMemoryImage(data, size, nullptr, 0, 0, mirror));
    } else if (mode == 1) {
        const int across = 1 + h[1] % 6, down = 1 + h[2] % 6;
        std::vector<int> pieces(static_cast<std::size_t>(across * down), -1);
        GraphLoadParams params;
        InitGraphLoadParams(&params);
        if (CreateDividedGraphsFromMemoryRequest(&params, data, size, nullptr, 0, across * down, across, down,
                                                 1 + h[3] % 40, 1 + h[4] % 40, h[5] % 8, h[5] % 5, pieces.data(), 0,
                                                 0, mirror, 0) == 0)
            handles = pieces;
    } else if (mode == 2) {
        const int target = CreatePlainGraph(1 + h[1] % 32, 1 + h[2] % 32, 0);
        RefillGraphFromMemoryImage(data, size, target, nullptr, 0, mirror);
        handles.push_back(target);
    } else {
        // The first half is the image, the second its alpha image.
        const std::size_t half = size / 2;
        handles.push_back(CreateGraphFromMemoryImage(data, half, data + half, size - half, 0, mirror));
        if (handles.back() > 0) handles.push_back(CreateGraphFromRegion(h[1] % 16, h[2] % 16, h[3], h[4], handles.back()));
    }
    for (int handle : handles)
        if (handle > 0) FillGraphRegion(handle, h[1] % 8, h[2] % 8, h[3] % 8, h[4] % 8, h[5], 1, 2, 3);
    RestoreAllGraphs();
    for (int handle : handles)
        if (handle > 0) ReleaseGraphHandle(handle);
    return 0;
}
