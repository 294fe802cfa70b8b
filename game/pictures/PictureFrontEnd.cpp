// The picture layer's table of library calls, filled with the library's own.
#include "game/pictures/PictureFrontEnd.h"

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxMask.h"
#include "game/screen/FormattedText.h"
#include "game/screen/MaskLayer.h"
#include "game/shell/ErrorReport.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

PictureFrontEndCalls LibraryCalls() {
    PictureFrontEndCalls calls;
    calls.OpenFileHandle = [](const char* path, int asyncRead) { return RaZod::OpenFileHandle(path, asyncRead); };
    calls.ReadFileHandle = [](void* destination, std::size_t bytes, int file) {
        return RaZod::ReadFileHandle(destination, bytes, file);
    };
    calls.GetFileSizeByPath = [](const char* path) { return RaZod::GetFileSizeByPath(path); };
    calls.CloseFileHandle = [](int file) { return RaZod::CloseFileHandle(file); };
    calls.LoadGraphFromFileSimple = [](const char* path, int flag) { return RaZod::LoadGraphFromFileSimple(path, flag); };
    calls.CreateGraphFromMemoryImage = [](const void* image, std::size_t size, const void* alphaImage,
                                          std::size_t alphaSize, int firstLoadOption, int mirrorX) {
        return RaZod::CreateGraphFromMemoryImage(image, size, alphaImage, alphaSize, firstLoadOption, mirrorX);
    };
    calls.CreateGraphFromRegion = [](int x, int y, int width, int height, int source) {
        return RaZod::CreateGraphFromRegion(x, y, width, height, source);
    };
    calls.ReleaseGraphHandle = [](int handle) { return RaZod::ReleaseGraphHandle(handle); };
    calls.GetGraphDimensions = [](int graph, int* width, int* height) {
        return RaZod::GetGraphDimensions(graph, width, height);
    };
    calls.CountGraphHandles = [] { return RaZod::CountGraphHandles(); };
    // The pictures tell a movie from a still image by PlayGraphMovie's -1, where the library answers 0 for a
    // graph without a movie: such a graph (no frame count) answers -1 here without being touched.
    calls.PlayGraphMovie = [](int graph, int playType, int resume) {
        if (RaZod::GetGraphMovieTotalFrames(graph) == 0) return -1;
        return RaZod::PlayGraphMovie(graph, playType, resume);
    };
    calls.PauseGraphMovie = [](int graph) { return RaZod::PauseGraphMovie(graph); };
    calls.SeekGraphMovie = [](int graph, int milliseconds) { return RaZod::SeekGraphMovie(graph, milliseconds); };
    calls.SetGraphMovieVolume = [](int volume, int graph) { return RaZod::SetGraphMovieVolume(graph, volume); };
    calls.SetGraphMovieSpeedRate = [](int graph, double rate) { return RaZod::SetGraphMovieSpeedRate(graph, rate); };
    calls.GetGraphMovieFrameTime = [](int graph) { return RaZod::GetGraphMovieFrameTime(graph); };
    calls.GetGraphMovieTotalFrames = [](int graph) { return RaZod::GetGraphMovieTotalFrames(graph); };
    calls.GetGraphMoviePosition = [](int graph) { return RaZod::GetGraphMoviePosition(graph); };
    calls.GetGraphMoviePlayState = [](int graph) { return RaZod::GetGraphMoviePlayState(graph); };

    calls.CreateDrawableGraph = [](int w, int h, int alpha) { return RaZod::CreateDrawableGraph(w, h, alpha); };
    calls.IsHardwareRenderingActive = [] { return RaZod::IsHardwareRenderingActive() != 0; };
    calls.GetDrawTargetHandle = [] { return RaZod::GetDrawTargetHandle(); };
    calls.SetDrawTarget = [](int handle) { return RaZod::SetDrawTarget(handle); };
    calls.DrawGraphAt = [](int x, int y, int graph, int trans) { return RaZod::DrawGraphAt(x, y, graph, trans); };
    calls.RefillGraphFromImageFile = [](const char* path, int graph, int mirrorX) {
        return RaZod::RefillGraphFromImageFile(path, graph, mirrorX);
    };
    calls.CreateGraphFromSoftImage = [](int softImage) { return RaZod::CreateGraphFromSoftImage(softImage); };
    calls.RebuildMaskScreen = [] { LiveMaskLayer().RebuildMaskScreen(); };
    calls.Report = [](const std::string& a, const std::string& b, const std::string& c) { ReportError(true, a, b, c); };
    calls.ApplyGraphFilter = [](int graph, int kind, const std::vector<int>& p) {
        auto at = [&p](std::size_t i) { return i < p.size() ? p[i] : 0; };
        return RaZod::ApplyGraphFilter(graph, kind, at(0), at(1), at(2), at(3), at(4));
    };

    calls.SetDrawingBlendMode = [](int mode, int param) { return RaZod::SetDrawingBlendMode(mode, param); };
    calls.SetDrawColorModulation = [](int r, int g, int b) { return RaZod::SetDrawColorModulation(r, g, b); };
    calls.SetTextureFilterMode = [](int mode) { return RaZod::SetTextureFilterMode(mode); };
    calls.EnableMaskScreen = [](int flag) { return RaZod::EnableMaskScreen(flag); };
    calls.MakeScreenColorCode = [](int r, int g, int b) { return RaZod::MakeScreenColorCode(r, g, b); };
    calls.DrawGraphStretched = [](int x1, int y1, int x2, int y2, int graph, int trans) {
        return RaZod::DrawGraphStretched(x1, y1, x2, y2, graph, trans);
    };
    calls.DrawGraphRotatedF = [](float x, float y, double rate, double angle, int graph, int trans, int mx, int my) {
        return RaZod::DrawGraphRotatedF(x, y, rate, angle, graph, trans, mx, my);
    };
    calls.DrawGraphRotatedAboutPointFast = [](int x, int y, int cx, int cy, float rateX, float rateY, float angle,
                                              int graph, int trans, int mx, int my) {
        return RaZod::DrawGraphRotatedAboutPointFast(static_cast<float>(x), static_cast<float>(y),
                                                     static_cast<float>(cx), static_cast<float>(cy), rateX, rateY,
                                                     angle, graph, trans, mx, my);
    };
    calls.DrawGraphToQuad = [](float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               int graph, int trans) {
        return RaZod::DrawGraphToQuad(x1, y1, x2, y2, x3, y3, x4, y4, graph, trans);
    };
    calls.DrawGraphTiled = [](int x1, int y1, int x2, int y2, int ox, int oy, double rate, double angle, int graph,
                              int trans) { return RaZod::DrawGraphTiled(x1, y1, x2, y2, ox, oy, rate, angle, graph, trans); };
    calls.DrawBoxShape = [](int x1, int y1, int x2, int y2, std::uint32_t color, int fill) {
        return RaZod::DrawBoxShape(x1, y1, x2, y2, color, fill);
    };
    calls.DrawLineSegment = [](int x1, int y1, int x2, int y2, std::uint32_t color, int thickness) {
        return RaZod::DrawLineSegment(x1, y1, x2, y2, color, thickness);
    };
    calls.DrawOvalShape = [](int cx, int cy, int rx, int ry, std::uint32_t color, int fill, int thickness) {
        return RaZod::DrawOvalShape(cx, cy, rx, ry, color, fill, thickness);
    };
    calls.DrawTriangleShape = [](int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fill) {
        return RaZod::DrawTriangleShape(x1, y1, x2, y2, x3, y3, color, fill);
    };

    calls.MaskLayerActive = [] { return LiveMaskLayer().MaskScreenCreated; };
    calls.ScreenTone = [] {
        const auto& tone = LiveScreenState().ToneCurrent;
        return std::array<int, 3>{tone[0], tone[1], tone[2]};
    };
    // A string picture is laid out once per text, then drawn by the message renderer.
    calls.DrawMessageText = [](FormattedText& text, double scaleX, double scaleY, int flags, double angle) {
        if (text.laidOutSource != text.source) text.DrawMessageText(1.0, 1.0, 0, 0.0);
        text.DrawMessageText(scaleX, scaleY, flags, angle);
    };
    return calls;
}

}  // namespace

PictureFrontEndCalls PictureFrontEnd = LibraryCalls();

void ResetPictureFrontEnd() { PictureFrontEnd = LibraryCalls(); }

}  // namespace Game
