// The extra shape calls of the test play's inspection screens, as the library makes them.
#include "game/shell/DebugScreens.h"

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "game/data/TextHelpers.h"
#include "game/pictures/PictureValues.h"
#include "game/shell/FunctionKeys.h"

namespace Game {

namespace {
int OutlineBox(int x1, int y1, int x2, int y2, int r, int g, int b) {
    return RaZod::DrawBoxShape(x1, y1, x2, y2, RaZod::MakeScreenColorCode(r, g, b), 0);
}
int DrawLine(int x1, int y1, int x2, int y2, int r, int g, int b) {
    return RaZod::DrawLineSegment(x1, y1, x2, y2, RaZod::MakeScreenColorCode(r, g, b), 1);
}
int FillTriangle(int x1, int y1, int x2, int y2, int x3, int y3, int r, int g, int b) {
    return RaZod::DrawTriangleShape(x1, y1, x2, y2, x3, y3, RaZod::MakeScreenColorCode(r, g, b), 1);
}
bool PictureUnderMouse(PictureRecord& record) { return GetPictureValue(record, 8) == 1; }
const DebugScreenCallTable LibraryCalls = {RaZod::DrawGraphAt, OutlineBox, DrawLine, FillTriangle,
                                          PictureUnderMouse};
}  // namespace

DebugScreenCallTable DebugScreenCalls = LibraryCalls;
void ResetDebugScreenCalls() { DebugScreenCalls = LibraryCalls; }

std::string CutUtf8ToBytes(const std::string& text, std::size_t maxBytes) { return CutTextToBytes(text, maxBytes, 65001); }

void InstallDebugScreens() {
    FunctionKeyServices.ShowPictureList = ShowPictureListScreen;
    FunctionKeyServices.ShowVariableViewer = ShowVariableViewer;
}

}  // namespace Game
