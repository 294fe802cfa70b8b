// The transition mask: the game's record of the library's mask screen — whether it exists, the mask images
// loaded by file name, and the log of the fills and stamps that made its contents, so that a rebuild after a
// graphics reset or a picture reload reproduces it exactly.
//
// One live record, LiveMaskLayer(), built on first use. The operations need the graphics front end (and its mask
// system) started; errors are reported through ReportError. Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Game {

struct MaskOperation {
    int a = 0, b = 0, c = 0;  // a fill: (-9999, -1, flag); a stamp: (x, y, combine mode)
    bool operator==(const MaskOperation&) const = default;
};

class MaskLayer {
public:
    static constexpr int FillMarker = -9999;

    MaskLayer();

    // Kind -1 starts a new log with a fill of flag c; kind 1 appends a stamp (a, b, c) of file `name`.
    void RecordMaskOperation(int kind, int a, int b, int c, const std::string& name);
    // Deletes the cached mask images; a mask screen that exists is filled with 0 (a new log).
    void ClearMaskCache();
    // Makes the mask screen when missing, then fills it with 0 (flag 0) or 0xFF and starts a new log.
    void FillMask(int flag);
    // Stamps a mask image file at (x, y) game pixels with combine mode 0 or 1, centred on the point when
    // `centred` is 1; makes the mask screen first when missing.
    void DrawMaskFile(int x, int y, int mode, int centred, const std::string& name);
    // Makes the mask screen again and replays the log onto it.
    void RebuildMaskScreen();

    int MaskScreenCreated = 0;
    std::map<std::string, int> MaskCache;  // file name as given -> mask handle (-1: failed to load)
    std::vector<MaskOperation> MaskOperations;
    std::vector<std::string> MaskOperationNames;  // parallel to MaskOperations; empty for a fill
    int MaskRecording = 1;

private:
    void EnsureMaskScreen();
    int CachedMask(const std::string& name);
};

MaskLayer& LiveMaskLayer();

}  // namespace Game
