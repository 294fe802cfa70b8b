// The formatted-text record: construction, colours, restart, line metrics and measuring.
#include "game/screen/FormattedText.h"

#include <algorithm>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxBaseImage.h"
#include "game/data/Database.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"

namespace Game {

// Each construction also sets the library's default font type and thickness, which are global to
// the library and not kept in the record; type 34 is the same type MakeGameFontHandle uses for
// plain fonts when smoothing is 1.
FormattedText::FormattedText() {
    RaZod::SetDefaultFontType(34);
    RaZod::SetDefaultFontThickness(5);
}

std::uint32_t FormattedText::GetColor(int index) const {
    // A negative index, or any index before LoadColors has filled the list, gives black instead of
    // failing.
    if (index >= 0 && static_cast<std::size_t>(index) < colors.size()) return colors[static_cast<std::size_t>(index)];
    return RaZod::MakeScreenColorCode(0, 0, 0);
}

// The list is rebuilt from scratch and the database row becomes the colour index, so row 3 is
// colour 3; a negative channel value is clamped to 0.
void FormattedText::LoadColors() {
    colors.clear();
    const int rows = SystemDatabase.GetDatabaseDataCount(12);
    for (int row = 0; row < rows; ++row) {
        const int r = std::max(0, static_cast<int>(SystemDatabase.GetDatabaseNumber(12, row, 0)));
        const int g = std::max(0, static_cast<int>(SystemDatabase.GetDatabaseNumber(12, row, 1)));
        const int b = std::max(0, static_cast<int>(SystemDatabase.GetDatabaseNumber(12, row, 2)));
        colors.push_back(RaZod::MakeScreenColorCode(r, g, b));
    }
}

void FormattedText::Restart() {
    laidOutSource = source;
    lineWidths.clear();
    lineTops.clear();
    lineHeights.clear();
    widestLine = 0;
    widestLinePixels = 0;
    // With showAll the count is set far past any text length so every character shows at once;
    // previousShownCount is then left as it was.
    if (showAll) {
        shownCount = 1000000.0;
    } else {
        shownCount = 0.0;
        previousShownCount = 0.0;
    }
    text = source;
    waitEnd = waitCounter = pausePosition = codeBytes = 0;
    paused = autoClose = false;
    reportedItems.clear();
    // When the marker is present, the reveal speed is capped by its byte offset: at 5 with
    // FrameMultiplier 2 the cap is 6*30/2 = 90, so a speed of 240 becomes 90; the result never
    // drops below 1.
    const std::size_t at = text.find("\x01\x06\x0C");
    if (at != std::string::npos) {
        const int ticks = std::max(1, FrameMultiplier);
        revealSpeed = std::max(1.0, std::min(revealSpeed, static_cast<double>(at + 1) * 30.0 / ticks));
    }
    rubySize = LiveScreenState().TextLayoutValue;
}

// All four lists grow to hold the current line (a negative line counts as 0), padded with zeros.
// The stored width is penX*2/layoutScale (a scale of 0 counts as 1), e.g. penX 150 at scale 2
// gives 150. It only grows, and the pixel width changes with it.
int FormattedText::RecordLineMetrics(int height) {
    const std::size_t l = static_cast<std::size_t>(std::max(0, line));
    for (auto* list : {&lineWidths, &lineTops, &lineHeights, &linePixelWidths})
        if (list->size() < l + 1) list->resize(l + 1, 0);
    const int e0 = layoutScale != 0 ? layoutScale : 1;
    const int w = (penX * 2) / e0;
    if (lineWidths[l] < w) {
        lineWidths[l] = w;
        linePixelWidths[l] = penX;
        widestLine = std::max(widestLine, w);
        widestLinePixels = std::max(widestLinePixels, penX);
    }
    lineTops[l] = (penY * 2) / e0;
    lineHeights[l] = height;
    return height;
}

// A layout pass at scale 1 with no angle fills the line lists; the size is then the widest line
// and the lowest top plus height, or 0 by 0 when no line was recorded.
void FormattedText::Measure(int& width, int& height) {
    DrawMessageText(1.0, 1.0, 0, 0.0);
    width = 0;
    height = 0;
    for (std::size_t i = 0; i < lineWidths.size(); ++i) {
        width = std::max(width, lineWidths[i]);
        const int top = i < lineTops.size() ? lineTops[i] : 0;
        const int h = i < lineHeights.size() ? lineHeights[i] : 0;
        height = std::max(height, top + h);
    }
}

}  // namespace Game
