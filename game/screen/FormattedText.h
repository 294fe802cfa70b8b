// The text record through which message-like texts reach the screen, and its renderer DrawMessageText.
//
// The owner writes `source` (UTF-8 with the internal markers of the escape expander) and the position, then runs a
// layout pass (flags 0) before drawing (flags 1): the draw pass aligns lines by the widths the layout recorded.
// GameFonts must have been set up (ChooseFallbackFont) before a pass. The record is a plain value: copies take
// every field. Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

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

}  // namespace Game
