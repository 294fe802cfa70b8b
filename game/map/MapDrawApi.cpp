// The map layers' drawing-call table and its library defaults.
#include "game/map/MapDrawApi.h"

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxMask.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/GameMain.h"

namespace Game {

namespace {

MapDrawCallTable LibraryCalls() {
    MapDrawCallTable t;
    t.drawGraphAt = [](int x, int y, int g, int trans) { return RaZod::DrawGraphAt(x, y, g, trans); };
    t.drawGraphStretched = [](int x1, int y1, int x2, int y2, int g, int trans) {
        return RaZod::DrawGraphStretched(x1, y1, x2, y2, g, trans);
    };
    t.drawGraphRegion = [](int x, int y, int sx, int sy, int w, int h, int g, int trans) {
        return RaZod::DrawGraphRegion(x, y, sx, sy, w, h, g, trans, 0, 0);
    };
    t.setBlendMode = [](int mode, int param) { return RaZod::SetDrawingBlendMode(mode, param); };
    t.setColorModulation = [](int r, int g, int b) { return RaZod::SetDrawColorModulation(r, g, b); };
    t.createGraphFromRegion = [](int x, int y, int w, int h, int g) { return RaZod::CreateGraphFromRegion(x, y, w, h, g); };
    t.releaseGraph = [](int g) { return RaZod::ReleaseGraphHandle(g); };
    t.graphSize = [](int g, int* w, int* h) { return RaZod::GetGraphDimensions(g, w, h); };
    t.maskInUse = [] { return RaZod::MaskScreen.Created != 0; };
    t.enableMask = [](int on) { RaZod::EnableMaskScreen(on); };
    t.report = [](const std::string& a, const std::string& b, const std::string& c) { ReportError(true, a, b, c); };
    t.endProgram = [](int code) { ShutdownGame(code); };
    return t;
}

}  // namespace

MapDrawCallTable& MapDrawCalls() {
    static MapDrawCallTable table = LibraryCalls();
    return table;
}

void UseLibraryMapDrawCalls() { MapDrawCalls() = LibraryCalls(); }

std::string MapText(const char16_t* key, std::initializer_list<std::string> values) {
    return FillPlaceholders(LocalizeTextUtf8(key), values);
}

}  // namespace Game
