// Fuzz target: picture records with field values of any size (as a damaged or hostile save can hold them)
// placed and drawn in every kind, with the map scroll, loop flags and pixel scale from the input, on the
// headless software screen; a region graph made for a clipped picture must be released again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "game/data/GameInfo.h"
#include "game/map/MapState.h"
#include "game/pictures/PictureDraw.h"
#include "game/screen/MaskLayer.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"

namespace {

// These hold graph handles made in Start; each record takes the first 0 to 15 of them.
constexpr int CellCount = 16;
int Cells[CellCount];

// The software renderer on a small headless screen, the mask screen in use, and sixteen 8 x 8 cell graphs.
int Start() {
    // Every setup failure aborts, so a broken start cannot pass as a finding in the draw code.
    if (RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId()) != 0) std::abort();
    RaZod::ASyncLoad_SetUseFlag(0);
    RaZod::GraphicsSys = RaZod::GraphicsSystemState{};
    RaZod::GraphicsSys.SoftwareRequest = 1;
    RaZod::GraphicsSys.ColorBitDepth = 32;
    RaZod::StoreScreenSize(160, 120);
    if (RaZod::StartGraphicsSystem() != 0) std::abort();
    RaZod::SetDrawTarget(RaZod::DrawTarget_BackScreen);
    RaZod::SetupMaskScreen();
    Game::LiveMaskLayer().MaskScreenCreated = 1;
    for (int i = 0; i < CellCount; ++i) {
        Cells[i] = RaZod::CreateDrawableGraph(8, 8, 0);
        if (Cells[i] < 0) std::abort();
    }
    Game::ScreenWidth = 160;
    Game::ScreenHeight = 120;
    Game::ChipSize = 32;
    // A list shorter than 16 entries grows to 23, so index 15, set from each input, exists.
    if (Game::GameInfo.WordSettings.size() < 16) Game::GameInfo.WordSettings.resize(23);
    Game::LiveScreenState().ToneCurrent = {-30, 0, 40};
    return 0;
}

// Reader takes four bytes per value; once fewer remain it copies only those into the low-address
// bytes of a zeroed int, and after the data runs out every value is 0.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    int Int() {
        std::int32_t v = 0;
        const std::size_t n = size < 4 ? size : 4;
        std::memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
    // Mostly small values, sometimes anything.
    int Small() {
        const int v = Int();
        // Negative values pass unchanged; others are reduced below 1000, e.g. 123456 becomes 456.
        return (v & 0x80000000u) != 0 ? v : v % 1000;
    }
    double Double() {
        const int a = Int(), b = Int();
        // One pair in eight (low three bits of a all set) is taken as a raw double bit pattern,
        // allowing NaN, infinities and extreme values. Otherwise a = 123456, b = 57 gives 23456 +
        // 0.57 = 23456.57.
        if ((a & 7) == 7) {
            double d;
            // a supplies the high 32 bits and b the low 32.
            const std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32 | static_cast<std::uint32_t>(b);
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        return static_cast<double>(a % 100000) + b % 100 / 100.0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int started = Start();
    (void)started;
    Reader in{data, size};
    // The pixel scale is 1 or 2.
    Game::ScreenScale = 1 + (in.Int() & 1);
    Game::SoftModeFlag = in.Int() & 1;
    Game::GameInfo.WordSettings[15] = static_cast<std::int16_t>(in.Int());
    Game::MapState& map = Game::LiveMapState();
    map.cameraX = in.Int();
    map.cameraY = in.Int();
    map.loopX = static_cast<std::uint8_t>(in.Int() & 1);
    map.loopY = static_cast<std::uint8_t>(in.Int() & 1);
    map.map.settings.width = in.Small();
    map.map.settings.height = in.Small();

    Game::PictureRecord rec;
    rec.notLoaded = 0;
    rec.number = in.Small();
    // Kind 1 is a string picture, 2 and 3 generated, 4 four-corner, the rest plain. Kind 2 fixes
    // generatedKind at -1 without reading; other kinds read a value whose remainder by 8 lies in
    // -7 .. 7.
    const int kind = in.Int() & 7;
    rec.isString = kind == 1;
    rec.isGenerated = kind == 2 || kind == 3;
    rec.isFourCorner = kind == 4;
    rec.generatedKind = kind == 2 ? -1 : in.Small() % 8;
    rec.shapeParam = in.Int();
    rec.shapeFill = in.Small();
    rec.tiledFrame = static_cast<std::uint8_t>(in.Int() & 1);
    rec.x = in.Double();
    rec.startX = in.Double();
    rec.y = in.Double();
    rec.startY = in.Double();
    rec.zoomX = in.Double();
    rec.startZoomX = in.Double();
    rec.zoomY = in.Double();
    rec.startZoomY = in.Double();
    for (int i = 0; i < 4; ++i) {
        rec.cornerX[static_cast<std::size_t>(i)] = in.Double();
        rec.cornerY[static_cast<std::size_t>(i)] = in.Double();
    }
    // Start corners copy the current ones, so the two sets hold equal values.
    rec.startCornerX = rec.cornerX;
    rec.startCornerY = rec.cornerY;
    rec.angle = in.Int();
    // One value decides whether startAngle equals angle or is read separately.
    rec.startAngle = (in.Int() & 1) != 0 ? rec.angle : in.Int();
    rec.width = in.Small();
    rec.startWidth = in.Small();
    rec.height = in.Small();
    rec.startHeight = in.Small();
    rec.divX = in.Small();
    rec.divY = in.Small();
    rec.anchor = rec.startAnchor = static_cast<std::int16_t>(in.Int());
    rec.opacity = in.Small();
    rec.startOpacity = in.Small();
    rec.remainingFrames = in.Int();
    rec.totalFrames = in.Int();
    rec.blendMode = in.Int();
    rec.colorR = in.Small();
    rec.startColorG = in.Small();
    rec.colorB = in.Int();
    rec.erasing = static_cast<std::uint8_t>(in.Int() & 1);
    rec.scrollLinked = static_cast<std::uint8_t>(in.Int() & 1);
    rec.nearestFilter = in.Int() & 1;
    rec.useMaskScreen = in.Small();
    rec.pattern = in.Int();
    rec.animFrames = in.Small();
    rec.animCell = in.Int();
    // The mask keeps the count at 0 .. 15, inside the 16 entries of Cells.
    const int cells = in.Int() & 15;
    for (int i = 0; i < cells; ++i) rec.cellGraphs.push_back(Cells[i]);
    rec.clipEnabled = in.Int() & 1;
    // Effects.
    int* effects[] = {&rec.flashColor, &rec.flashFrames, &rec.flashLeft, &rec.pulseColor, &rec.pulseFrames,
                      &rec.pulseLeft, &rec.tone, &rec.startTone, &rec.toneFrames, &rec.toneLeft, &rec.shiftX,
                      &rec.startShiftX, &rec.shiftY, &rec.startShiftY, &rec.shiftFrames, &rec.shiftLeft,
                      &rec.shakeAmplitudeX, &rec.shakeAmplitudeY, &rec.shakeSwings, &rec.shakeHalfPeriod,
                      &rec.shakeCounter, &rec.pointZoomX, &rec.startPointZoomX, &rec.pointZoomY,
                      &rec.startPointZoomY, &rec.pointZoom, &rec.startPointZoom, &rec.pointZoomFrames,
                      &rec.pointZoomLeft, &rec.cycleColor, &rec.cyclePeriod, &rec.cyclePhase, &rec.cycleMode,
                      &rec.zoomPulseX, &rec.zoomPulseY, &rec.zoomPulseCounter, &rec.zoomPulseHalfPeriod,
                      &rec.orbitX, &rec.startOrbitX, &rec.orbitY, &rec.startOrbitY, &rec.orbitFrames,
                      &rec.orbitLeft, &rec.zoomFactorX, &rec.startZoomFactorX, &rec.zoomFactorY,
                      &rec.startZoomFactorY, &rec.zoomFactorFrames, &rec.zoomFactorLeft, &rec.angleShift,
                      &rec.startAngleShift, &rec.angleShiftFrames, &rec.angleShiftLeft, &rec.opacityShift,
                      &rec.startOpacityShift, &rec.opacityShiftFrames, &rec.opacityShiftLeft};
    // Fields are set only while input remains; after that they keep the record's defaults instead
    // of becoming 0.
    for (int* field : effects)
        if (in.size > 0) *field = in.Small();
    rec.scaleActive = static_cast<std::uint8_t>(in.Int() & 1);
    rec.offsetActive = static_cast<std::uint8_t>(in.Int() & 1);
    rec.orbitActive = static_cast<std::uint8_t>(in.Int() & 1);

    // Handles are counted before the draw so the check below can see a leaked region graph.
    const int graphs = RaZod::CountGraphHandles();
    // The flag is true for three of the four values of the low two bits, and false once the input
    // is exhausted.
    Game::DrawPicture(rec, (in.Int() & 3) != 0);
    // A clipped picture's region graph lives for its draw alone.
    if (RaZod::CountGraphHandles() != graphs) std::abort();
    return 0;
}
