// Bringing picture images back after the graphics device was restored, or reloading them all.
#include <string>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "game/data/GameFiles.h"
#include "game/screen/MaskLayer.h"
#include "game/pictures/PictureImages.h"
#include "game/pictures/PictureValues.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

void CutCellsRowByRow(PictureRecord& rec) {
    rec.cellGraphs.clear();
    for (int j = 0; j < rec.divY; ++j)
        for (int i = 0; i < rec.divX; ++i)
            rec.cellGraphs.push_back(
                RaZod::CreateGraphFromRegion(rec.width * i, rec.height * j, rec.width, rec.height, rec.graph));
}

void ReloadCacheEntry(PictureImageEntry& entry, int kind) {
    const std::string path = GameFilePath(GameFolder + entry.name);  // empty when it leads outside: not loaded
    if (kind == 0) {
        RaZod::RefillGraphFromImageFile(path.c_str(), entry.graph, 0);
    } else {
        for (int cell : entry.cellGraphs) RaZod::ReleaseGraphHandle(cell);
        RaZod::ReleaseGraphHandle(entry.graph);
        entry.graph = RaZod::LoadGraphFromFileSimple(path.c_str(), 0);
    }
    int w = 0, h = 0;
    RaZod::GetGraphDimensions(entry.graph, &w, &h);
    if (kind != 1) return;
    entry.cellGraphs.clear();
    int across = entry.requestedDivX, down = entry.requestedDivY;
    // A division refused at the first load would give cells without width or height: such an entry is one cell.
    if (across < 1 || down < 1 || w / across < 1 || h / down < 1) across = down = 1;
    for (int j = 0; j < down; ++j)
        for (int i = 0; i < across; ++i)
            entry.cellGraphs.push_back(
                RaZod::CreateGraphFromRegion(w / across * i, h / down * j, w / across, h / down, entry.graph));
}

}  // namespace

void ReloadPictureImages(int kind) {
    // 1. The image cache. A full reload skips the captures and other bracketed names: their graphs are the
    // screen state's or none, and the capture pictures are re-pointed below.
    for (PictureImageEntry& entry : PictureImageCache) {
        if (kind == 1 && !entry.name.empty() && entry.name[0] == '<') continue;
        ReloadCacheEntry(entry, kind);
    }
    PictureTable& table = LivePictureTable();
    // 2. Movies take their position, rate, volume and play state back at their next update.
    for (PictureRecord& rec : table.records)
        if (rec.movieTime >= 0) rec.movieRestorePending = 1;
    // 3. The capture graphs, made again from their images.
    ScreenState& screen = LiveScreenState();
    if (static_cast<int>(screen.MapCaptureImage) != -1)
        screen.MapCaptureGraph = RaZod::CreateGraphFromSoftImage(screen.MapCaptureImage);
    if (static_cast<int>(screen.ScreenCaptureImage) != -1)
        screen.ScreenCaptureGraph = RaZod::CreateGraphFromSoftImage(screen.ScreenCaptureImage);
    // 4. A full reload loads every picture again, re-points the captures and re-applies the filters.
    if (kind == 1) {
        for (PictureRecord& rec : table.records) {
            // The filtered copy is made again from the new image below.
            DropFilteredCopy(rec);
            if (!rec.fileName.empty() && rec.fileName[0] != '<') {
                ReloadPictureImage(rec);
            }
            if (rec.captureKind >= 1) {
                if (rec.captureKind == 1) rec.graph = screen.MapCaptureGraph;
                if (rec.captureKind == 2) rec.graph = screen.ScreenCaptureGraph;
                CutCellsRowByRow(rec);
            }
            if (!rec.filters.empty()) {
                const std::vector<std::vector<int>> filters = rec.filters;
                for (const std::vector<int>& entry : filters) ApplyPictureFilter(rec, entry);
            }
        }
    }
    // 5. The mask screen.
    LiveMaskLayer().RebuildMaskScreen();
}

}  // namespace Game
