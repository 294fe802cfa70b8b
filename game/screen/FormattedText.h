// The text record through which message-like texts reach the screen, and its renderer DrawMessageText.
//
// The owner writes `source` (UTF-8 with the internal markers of the escape expander) and the position, then runs a
// layout pass (flags 0) before drawing (flags 1): the draw pass aligns lines by the widths the layout recorded.
// GameFonts must have been set up (ChooseFallbackFont) before a pass. The record is a plain value: copies take
// every field. The drawing calls go through MessageTextServices (library functions by default). Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>
#include "game/shell/ServiceEntries.h"

namespace Game {

struct FormattedText {
    FormattedText();

    std::string text;             // working copy the renderer walks
    std::string source;           // the text to show, UTF-8, written by the owner
    std::string laidOutSource;    // the source at the last restart
    float x = 0.0f, y = 0.0f;     // screen position in pixels
    int penX = 0, penY = 0;       // pixels, relative to (x, y)
    int line = 0;
    int position = 0;
    int colorIndex = 0;
    int fontSize = 24;
    int edgeWidth = 0;
    double revealSpeed = 240.0;
    double shownCount = 0.0;
    double previousShownCount = 0.0;
    bool showAll = false;
    std::vector<int> lineWidths, lineTops, lineHeights, linePixelWidths;
    int fontSlot = 0;
    bool choiceMode = false;
    bool paused = false;
    bool autoClose = false;
    int waitEnd = 0;
    int waitCounter = 0;
    int pausePosition = 0;
    int widestLine = 0;
    int widestLinePixels = 0;
    int codeBytes = 0;
    int layoutScale = 1;
    bool colorsStale = true;
    int edgeColorIndex = -1;
    int shadowColorIndex = -1;
    std::vector<std::uint32_t> colors;
    int nearestSampling = 0;
    int rubySize = 10;
    int mapEvent = -1, commonEvent = -1, commandLine = -1;
    double revealSpeedCopy = 240.0;
    // Names and characters already reported since the last restart (each is reported once per message).
    std::set<std::string> reportedItems;

    std::uint32_t GetColor(int index) const;
    void Restart();
    int RecordLineMetrics(int height);
    void Measure(int& width, int& height);
    // flags 0: layout pass; any other value: draw pass. angle in radians (data version 230 and later).
    void DrawMessageText(double xScale, double yScale, int flags, double angle);
    // Reads the colour list from the system database (type 12).
    void LoadColors();
};

int ClampMessageFontSize(int size);
int GetMessageFontThickness();

// The library calls of the renderer.
struct MessageTextServicesRecord {
    Required<int(const char* text, int length, int handle, int vertical)> GetStringWidthWithFont;
    Required<int(int x, int y, const char* text, std::uint32_t color, int handle, std::uint32_t edge,
                 int vertical)> DrawStringWithFont;
    Required<int(float x, float y, double sx, double sy, const char* text, std::uint32_t color, int handle,
                 std::uint32_t edge, int vertical)> DrawExtendStringWithFont;
    Required<int(int x, int y, double sx, double sy, double cx, double cy, double angle, std::uint32_t color,
                 int handle, std::uint32_t edge, int vertical, const char* text)> DrawRotateStringWithFont;
    Required<int(int x1, int y1, int x2, int y2, int graph, int transFlag)> DrawGraphStretched;
    Required<int(int x, int y, int cx, int cy, double sx, double sy, double angle, int graph, int transFlag,
                 int mirrorX, int mirrorY)> DrawGraphRotatedAboutPoint;
    Required<int()> IsHardwareRenderingActive;
    Required<int(int handle)> IsFontCachedInTexture;
    Required<int(int handle)> IsFontHandleValid;
    Required<int(int mode)> SetTextureFilterMode;
    Required<int(int x, int y, int width, int height, int graph)> CreateGraphFromRegion;
    Required<int(int graph)> ReleaseGraphHandle;
    Required<int(int graph, int* width, int* height)> GetGraphDimensions;
    Required<bool(int columns, int rows, int mode, std::string fileName)> LoadGraphic;
    // The error report (ReportError with its save flush by default).
    Required<void(const std::string& line1, const std::string& line2, const std::string& line3)> Report;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("GetStringWidthWithFont", GetStringWidthWithFont);
        visit("DrawStringWithFont", DrawStringWithFont);
        visit("DrawExtendStringWithFont", DrawExtendStringWithFont);
        visit("DrawRotateStringWithFont", DrawRotateStringWithFont);
        visit("DrawGraphStretched", DrawGraphStretched);
        visit("DrawGraphRotatedAboutPoint", DrawGraphRotatedAboutPoint);
        visit("IsHardwareRenderingActive", IsHardwareRenderingActive);
        visit("IsFontCachedInTexture", IsFontCachedInTexture);
        visit("IsFontHandleValid", IsFontHandleValid);
        visit("SetTextureFilterMode", SetTextureFilterMode);
        visit("CreateGraphFromRegion", CreateGraphFromRegion);
        visit("ReleaseGraphHandle", ReleaseGraphHandle);
        visit("GetGraphDimensions", GetGraphDimensions);
        visit("LoadGraphic", LoadGraphic);
        visit("Report", Report);
    }
};
extern MessageTextServicesRecord MessageTextServices;

}  // namespace Game
