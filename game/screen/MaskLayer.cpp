// The transition mask: mask screen, mask-image cache and the operation log that rebuilds it.
#include "game/screen/MaskLayer.h"

#include <algorithm>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxMask.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/GameFiles.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"

namespace Game {

namespace {

// One above FillMarker: DrawMaskFile clamps a stamp's screen x to no less than this.
// RebuildMaskScreen tells fills from stamps by the x field alone, so a stamp is never replayed as
// a fill.
constexpr int kLowestStampX = -9998;  // a stamp's x never reads as the fill marker

}  // namespace

// Drops any mask screen and every mask handle the library holds, so the library agrees with
// MaskScreenCreated 0 and the empty cache this record starts with.
MaskLayer::MaskLayer() {
    RaZod::ReleaseMaskScreen();
    RaZod::DeleteAllMaskHandles();
}

MaskLayer& LiveMaskLayer() {
    static MaskLayer live;
    return live;
}

// Nothing is logged while MaskRecording is 0 or below, as RebuildMaskScreen sets it during replay.
// A fill covers the whole screen, so kind -1 throws away the earlier log and starts again with one
// fill entry and an empty name, which keeps the two vectors the same length; other kinds are
// ignored.
void MaskLayer::RecordMaskOperation(int kind, int a, int b, int c, const std::string& name) {
    if (MaskRecording <= 0) return;
    if (kind == -1) {
        MaskOperations.clear();
        MaskOperationNames.clear();
        MaskOperations.push_back({FillMarker, -1, c});
        MaskOperationNames.emplace_back();
    } else if (kind == 1) {
        MaskOperations.push_back({a, b, c});
        MaskOperationNames.push_back(name);
    }
}

void MaskLayer::ClearMaskCache() {
    // An entry of -1 is a failed load and holds no graph to release.
    for (const auto& [name, handle] : MaskCache)
        if (handle != -1) RaZod::ReleaseGraphHandle(handle);
    MaskCache.clear();
    if (MaskScreenCreated == 1) {
        RaZod::FillMaskScreenUniform(0);
        RecordMaskOperation(-1, 0, 0, 0, "");
    }
}

void MaskLayer::EnsureMaskScreen() {
    if (MaskScreenCreated != 0) return;
    // Marked as made only when it was: a failed set-up is tried again by the next operation.
    if (RaZod::SetupMaskScreen() != 0) return;
    MaskScreenCreated = 1;
    RecordMaskOperation(-1, 0, 0, 0, "");
}

void MaskLayer::FillMask(int flag) {
    EnsureMaskScreen();
    // The library gets the flag as given, while the log keeps 1 for any nonzero flag and 0
    // otherwise.
    RaZod::FillMaskScreenUniform(flag);
    RecordMaskOperation(-1, 0, 0, flag != 0 ? 1 : 0, "");
}

int MaskLayer::CachedMask(const std::string& name) {
    const auto found = MaskCache.find(name);
    if (found != MaskCache.end()) return found->second;
    // A failed load is cached as -1 too, so it is reported once per name until the cache is
    // emptied. A name beginning with "<<" does not get the game folder prefix.
    const std::string path = name.size() >= 2 && name.compare(0, 2, "<<") == 0 ? name : DataFolder + name;
    const std::string opened = GameFilePath(path);  // empty when it leads outside: missing
    const int handle = opened.empty() ? -1 : RaZod::LoadMaskImage(opened.c_str());
    MaskCache[name] = handle;
    if (handle == -1) ReportUnloadableImage(name, path);
    return handle;
}

void MaskLayer::DrawMaskFile(int x, int y, int mode, int centred, const std::string& name) {
    EnsureMaskScreen();
    const int handle = CachedMask(name);
    // Game pixels become screen pixels in 64 bits, and centring takes half the image's own size: x
    // 100 at scale 2 on a 64-wide image gives 168. The log keeps these clamped screen coordinates,
    // so replay needs no scaling.
    const long long scale = std::max(1, ScreenScale);
    long long sx = x * scale, sy = y * scale;
    if (centred == 1) {
        int width = 0, height = 0;
        RaZod::GetMaskImageSize(&width, &height, handle);
        sx -= width / 2;
        sy -= height / 2;
    }
    sx = std::clamp<long long>(sx, kLowestStampX, 0x7FFFFFFF);
    sy = std::clamp<long long>(sy, -0x7FFFFFFFLL - 1, 0x7FFFFFFF);
    // Any other mode still makes the mask screen and loads the image, but draws and logs nothing.
    if (mode != 0 && mode != 1) return;
    RaZod::DrawMaskImage(static_cast<int>(sx), static_cast<int>(sy), handle, mode);
    RecordMaskOperation(1, static_cast<int>(sx), static_cast<int>(sy), mode, name);
}

void MaskLayer::RebuildMaskScreen() {
    // The cache is emptied without releasing because DeleteAllMaskHandles drops every mask handle;
    // replay loads each image again through CachedMask. A failed set-up leaves MaskScreenCreated
    // at 0, but the log is still replayed and kept.
    MaskRecording = 0;
    MaskCache.clear();
    RaZod::ReleaseMaskScreen();
    RaZod::DeleteAllMaskHandles();
    MaskScreenCreated = 0;
    if (RaZod::SetupMaskScreen() == 0) MaskScreenCreated = 1;
    // The log may be read again while it is replayed: take its length at every step.
    for (std::size_t i = 0; i < MaskOperations.size(); ++i) {
        const MaskOperation op = MaskOperations[i];
        if (op.a == FillMarker) {
            RaZod::FillMaskScreenUniform(op.c);
        } else {
            const std::string name = i < MaskOperationNames.size() ? MaskOperationNames[i] : std::string();
            RaZod::DrawMaskImage(op.a, op.b, CachedMask(name), op.c);
        }
    }
    MaskRecording = 1;
}

}  // namespace Game
