// The parallax and fog layers: image changes by number and by file name, the scroll step and the drawing.
#include "game/map/ParallaxFog.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "game/data/Database.h"
#include "game/data/EscapeCodes.h"
#include "game/map/MapDrawApi.h"
#include "game/map/MapEntry.h"
#include "game/map/MapState.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/CharacterMath.h"
#include "game/state/MapShellFlags.h"
#include "game/state/ScreenState.h"

namespace Game {

// Both start as null and do not own their layers; the free functions at the end do nothing while
// they are null.
ParallaxLayer* LiveParallaxLayer = nullptr;
FogLayer* LiveFogLayer = nullptr;

namespace {

// The system database type read by Change for the image name, the two speeds and the divisor.
constexpr int ImageListType = 13;

using CharacterMath::Clamp32;

}  // namespace

// Each accessor returns a reference into the live screen state, or into the parallax follow
// divisor, so writing through it changes the shared setting itself.
int& ImageLayer::Number() const { return isFog ? LiveScreenState().FogNumber : LiveScreenState().ParallaxNumber; }
int& ImageLayer::SpeedX() const { return isFog ? LiveScreenState().FogScrollX : LiveScreenState().ParallaxScrollX; }
int& ImageLayer::SpeedY() const { return isFog ? LiveScreenState().FogScrollY : LiveScreenState().ParallaxScrollY; }
// The fog's follow divisor is the screen state's fog setting (the scene's reset sets it to 0).
int& ImageLayer::Divisor() const { return isFog ? LiveScreenState().FogSetting : ParallaxFollowDivisor; }
std::string& ImageLayer::FileName() const {
    return isFog ? LiveScreenState().FogFileName : LiveScreenState().ParallaxFileName;
}
// Map entry sets ParallaxFileGiven, the system-string writer the reload flags; either asks for a Load.
bool ImageLayer::FileGiven() const { return isFog ? FogReloadFlag != 0 : (ParallaxFileGiven != 0 || ParallaxReloadFlag != 0); }
// Parallax clears both of its flags together.
void ImageLayer::ClearFileGiven() const {
    if (isFog) {
        FogReloadFlag = 0;
    } else {
        ParallaxFileGiven = 0;
        ParallaxReloadFlag = 0;
    }
}

// With shownNumber at −1 and the number setting also at −1, Draw does not call Change.
void ImageLayer::Reset() {
    shownNumber = -1;
    imageEntry = -1;
    imageWidth = imageHeight = 0;
    drawOffsetX = drawOffsetY = scrollAccumX = scrollAccumY = 0;
}

// When the cache has no handle for the name the size stays 0×0, and UpdateScroll then does
// nothing.
void ImageLayer::TakeImage(const std::string& name) {
    imageEntry = GraphicCache.FindEntry(name);
    int w = 0, h = 0;
    const int whole = GraphicCache.Handle(name, 0);
    if (whole != -1) RaZod::GetGraphDimensions(whole, &w, &h);
    imageWidth = w;
    imageHeight = h;
}

void ImageLayer::Change() {
    // imageEntry is −1 until a load succeeds, so a failed or empty change leaves a layer that Draw
    // skips.
    drawOffsetX = drawOffsetY = scrollAccumX = scrollAccumY = 0;
    imageEntry = -1;
    imageWidth = imageHeight = 2;
    const int n = Number();
    std::string name;
    // −1 means no image and clears the file name; −2 reloads the image named by the file-name
    // setting with escape markers restored. Any other number reads name and speeds from the image
    // list, and reads the divisor only when the database has type 13 with at least four fields.
    if (n == -1) {
        FileName().clear();
    } else if (n == -2) {
        name = RestoreEscapeMarkers(FileName());
    } else {
        name = SystemDatabase.GetDatabaseString(ImageListType, n, 0);
        SpeedX() = SystemDatabase.GetDatabaseNumber(ImageListType, n, 1);
        SpeedY() = SystemDatabase.GetDatabaseNumber(ImageListType, n, 2);
        if (SystemDatabase.typeEntries.size() >= 14 && SystemDatabase.GetDatabaseFieldCount(ImageListType) >= 4)
            Divisor() = SystemDatabase.GetDatabaseNumber(ImageListType, n, 3);
    }
    if (!name.empty()) {
        // After a failed load the name is cleared and shownNumber is still set to n, so Draw does
        // not retry every frame.
        if (!LoadGraphic(1, 1, 0, name)) {
            ReportError(true, MapText(isFog ? u"フォグ画像%d番に変更されましたが、画像がありません！"
                                                : u"遠景画像%d番に変更されましたが、画像がありません！",
                                          {std::to_string(n)}),
                                  name, "");
            FileName().clear();
            shownNumber = n;
            return;
        }
        TakeImage(name);
        FileName() = name;
    }
    // The first scroll step runs at once, so the draw offsets are set for this frame.
    shownNumber = n;
    UpdateScroll();
}

void ImageLayer::Load() {
    // The flags are cleared first, so a failed load is not retried until a setting is given again.
    ClearFileGiven();
    std::string name;
    const std::string setting = FileName();
    // A setting with a newline is read line by line with carriage returns dropped: the first line
    // is the file name, then speed X, speed Y and the divisor clamped to ±999; later lines are
    // ignored. 'a.png\n2\n-1' sets name a.png and speeds 2 and −1, and leaves the divisor.
    if (setting.find('\n') != std::string::npos) {
        std::string text;
        for (char ch : setting)
            if (ch != '\r') text += ch;
        std::size_t start = 0;
        int line = 0;
        while (true) {
            const std::size_t end = text.find('\n', start);
            const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (line == 0) {
                name = RestoreEscapeMarkers(part);
                FileName() = name;
            } else if (line == 1) {
                SpeedX() = ReadSettingNumber(part);
            } else if (line == 2) {
                SpeedY() = ReadSettingNumber(part);
            } else if (line == 3) {
                Divisor() = std::clamp(ReadSettingNumber(part), -999, 999);
            }
            if (end == std::string::npos || line == 3) break;
            start = end + 1;
            ++line;
        }
    } else {
        name = RestoreEscapeMarkers(setting);
    }
    // An empty name turns the layer off through number −1; Draw then stops at its number check.
    if (name.empty()) {
        Number() = -1;
        return;
    }
    if (!LoadGraphic(1, 1, 0, name)) {
        ReportError(true, MapText(isFog ? u"フォグ画像が変更されましたが、以下の画像はありません！"
                                            : u"遠景画像が変更されましたが、以下の画像はありません！"),
                              name, "");
        // On a failed load the number setting is left as it was.
        imageEntry = -1;
        return;
    }
    TakeImage(name);
    // The image must cover the screen in unscaled pixels; a smaller image is reported but still
    // used.
    const int screenW = ScreenWidth / std::max(1, ScreenScale);
    const int screenH = ScreenHeight / std::max(1, ScreenScale);
    if (screenW > imageWidth || screenH > imageHeight)
        ReportError(true,
            MapText(isFog ? u"変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"
                          : u"変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)",
                    {std::to_string(imageWidth), std::to_string(imageHeight), std::to_string(screenW),
                     std::to_string(screenH)}),
            name, MapText(u"このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"));
    drawOffsetX = drawOffsetY = scrollAccumX = scrollAccumY = 0;
    // Number and shownNumber both become −2, so the next Draw calls neither Change nor Load until
    // a new setting arrives.
    Number() = -2;
    shownNumber = -2;
}

void ImageLayer::UpdateScroll() {
    if (Number() == -1 || imageEntry == -1) return;
    const MapState& map = LiveMapState();
    // Accumulators and offsets are in eighths of a pixel, so w8 and h8 are the image size times 8.
    const std::int64_t w8 = static_cast<std::int64_t>(imageWidth) * 8;
    const std::int64_t h8 = static_cast<std::int64_t>(imageHeight) * 8;
    if (w8 <= 0 || h8 <= 0) return;
    const int step = std::max(1, FrameMultiplier);
    // The fog divides its speed by the frame multiplier while the parallax multiplies by it: speed
    // 6 with multiplier 2 gives 3 for fog and 12 for parallax.
    auto stepOf = [&](int v) -> std::int64_t { return isFog ? v / step : static_cast<std::int64_t>(step) * v; };
    // Adding w8 keeps the sum positive when a negative speed is smaller than one image width.
    scrollAccumX = Clamp32(scrollAccumX + stepOf(SpeedX()) + w8);
    scrollAccumY = Clamp32(scrollAccumY + stepOf(SpeedY()) + h8);
    const int divisor = Divisor();
    // The camera part is −2 × camera / divisor, and divisor 0 means no following: cameraX 400 with
    // divisor 4 gives −200.
    const std::int64_t followX = divisor != 0 ? (-2 * static_cast<std::int64_t>(map.cameraX)) / divisor : 0;
    const std::int64_t followY = divisor != 0 ? (-2 * static_cast<std::int64_t>(map.cameraY)) / divisor : 0;
    const std::int64_t tX = scrollAccumX + followX + map.shakeOffsetX + w8;
    const std::int64_t tY = scrollAccumY + followY + map.shakeOffsetY + h8;
    // Once the total passes one image size, the accumulator is pulled back so that the next total
    // starts from the remainder, which keeps it from growing without bound.
    if (tX > w8) scrollAccumX = Clamp32(scrollAccumX - tX + tX % w8);
    if (tY > h8) scrollAccumY = Clamp32(scrollAccumY - tY + tY % h8);
    // The draw offset is the total modulo the image size; a total still below zero gives a
    // negative offset because the remainder keeps the sign.
    drawOffsetX = static_cast<int>(tX % w8);
    drawOffsetY = static_cast<int>(tY % h8);
}

void ImageLayer::Draw() {
    // Draw first takes over number and file-name changes, so settings written between frames apply
    // on the next draw.
    if (shownNumber != Number()) Change();
    if (FileGiven()) Load();
    if (Number() == -1 || imageEntry == -1) return;
    const MapState& map = LiveMapState();
    const ScreenState& screen = LiveScreenState();
    if (!isFog) {
        // SoftModeFlag values other than 0 and 1 keep whatever blend mode is current.
        if (SoftModeFlag == 0) RaZod::SetDrawingBlendMode(0, 255);
        else if (SoftModeFlag == 1) RaZod::SetDrawingBlendMode(1, 254);
    } else {
        const int b = screen.FogDrawMode;
        // FogDrawMode 0 or less gives mode 1, 1 gives 2, 2 gives 3 and anything higher 4; opacity
        // is clamped to 0..255 − SoftModeFlag.
        const int mode = b <= 0 ? 1 : b == 1 ? 2 : b == 2 ? 3 : 4;
        RaZod::SetDrawingBlendMode(mode, std::clamp(screen.FogOpacity, 0, 255 - SoftModeFlag));
    }
    // The fog draws with the transparency flag set and the parallax without it.
    const int trans = isFog ? 1 : 0;
    int whole = -1;
    // The whole-image handle is the first handle of the cache entry; a missing entry or an empty
    // list skips the draw.
    if (imageEntry >= 0 && imageEntry < static_cast<int>(GraphicCache.HandleLists.size()) &&
        !GraphicCache.HandleLists[static_cast<std::size_t>(imageEntry)].empty())
        whole = GraphicCache.HandleLists[static_cast<std::size_t>(imageEntry)][0];
    if (whole == -1) return;
    const int W = imageWidth, H = imageHeight;
    const int s = std::max(1, ScreenScale);
    // At an effective scale of 100 the image is drawn unscaled as four regions split at the pixel
    // offset (fx, fy).
    if (static_cast<std::int64_t>(map.viewScale) * s == 100) {
        const int fx = drawOffsetX / 8, fy = drawOffsetY / 8;
        RaZod::DrawGraphRegion(fx, fy, 0, 0, W - fx, H - fy, whole, trans, 0, 0);
        RaZod::DrawGraphRegion(0, 0, W - fx, H - fy, fx, fy, whole, trans, 0, 0);
        RaZod::DrawGraphRegion(0, fy, W - fx, 0, fx, H - fy, whole, trans, 0, 0);
        RaZod::DrawGraphRegion(fx, 0, 0, H - fy, W - fx, fy, whole, trans, 0, 0);
        return;
    }
    // Only offsets of 4–7 eighths are rounded up to 8, so an offset just under one pixel becomes
    // fx = 1 before stretching.
    if (drawOffsetX >= 4 && drawOffsetX <= 7) drawOffsetX = 8;
    if (drawOffsetY >= 4 && drawOffsetY <= 7) drawOffsetY = 8;
    const int fx = drawOffsetX / 8, fy = drawOffsetY / 8;
    // k is the zoom above 100 percent; each edge shifts by its distance from the view point times
    // k/100 and the screen scale, so at k = 0 x0 is 0 and x2 is W × s.
    const std::int64_t k = map.viewScale - 100;
    const int x0 = Clamp32(-((static_cast<std::int64_t>(map.viewX) * k * s) / 100));
    const int x1 = Clamp32(((static_cast<std::int64_t>(fx) - map.viewX) * k * s) / 100 + (static_cast<std::int64_t>(drawOffsetX) * s) / 8);
    const int x2 = Clamp32(static_cast<std::int64_t>(W) * s + ((static_cast<std::int64_t>(W) - map.viewX) * k * s) / 100);
    const int y0 = Clamp32(-((static_cast<std::int64_t>(map.viewY) * k * s) / 100));
    const int y1 = Clamp32(((static_cast<std::int64_t>(fy) - map.viewY) * k * s) / 100 + (static_cast<std::int64_t>(drawOffsetY) * s) / 8);
    const int y2 = Clamp32(static_cast<std::int64_t>(H) * s + ((static_cast<std::int64_t>(H) - map.viewY) * k * s) / 100);
    // Four sub-images are cut from the whole image, each stretched into one quadrant of the split
    // and released at the end of the call.
    const int parts[4] = {
        RaZod::CreateGraphFromRegion(0, 0, W - fx, H - fy, whole),
        RaZod::CreateGraphFromRegion(W - fx, H - fy, fx, fy, whole),
        RaZod::CreateGraphFromRegion(W - fx, 0, fx, H - fy, whole),
        RaZod::CreateGraphFromRegion(0, H - fy, W - fx, fy, whole),
    };
    if (parts[0] != -1) RaZod::DrawGraphStretched(x1, y1, x2, y2, parts[0], trans);
    if (parts[1] != -1) RaZod::DrawGraphStretched(x0, y0, x1, y1, parts[1], trans);
    if (parts[2] != -1) RaZod::DrawGraphStretched(x0, y1, x1, y2, parts[2], trans);
    if (parts[3] != -1) RaZod::DrawGraphStretched(x1, y0, x2, y1, parts[3], trans);
    for (int g : parts)
        if (g != -1) RaZod::ReleaseGraphHandle(g);
}

void ChangeParallaxImage() { if (LiveParallaxLayer) LiveParallaxLayer->Change(); }
void ChangeFogImage() { if (LiveFogLayer) LiveFogLayer->Change(); }
void LoadParallaxImage() { if (LiveParallaxLayer) LiveParallaxLayer->Load(); }
void LoadFogImage() { if (LiveFogLayer) LiveFogLayer->Load(); }
void UpdateParallaxScroll() { if (LiveParallaxLayer) LiveParallaxLayer->UpdateScroll(); }
void UpdateFogScroll() { if (LiveFogLayer) LiveFogLayer->UpdateScroll(); }
void DrawParallax() { if (LiveParallaxLayer) LiveParallaxLayer->Draw(); }
void DrawFog() { if (LiveFogLayer) LiveFogLayer->Draw(); }

}  // namespace Game
