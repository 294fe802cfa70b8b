// Fuzz target: the escape-code scanner in both modes, the four marker conversions, and the expansion in both modes
// with and without wrap and the at-sign rule, over any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/OwnFolder.h"
#include "game/data/EscapeCodes.h"
#include "game/screen/EscapeExpand.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/VariableStore.h"

namespace {
std::size_t CountMarkerBytes(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\x01';
    return n;
}

// Reports are made as in the game (written to "Game_ErrorLog.txt" in the current folder) and dropped after each
// input.
void CaptureReports() { Game::SceneMode = 1; }

void DropReports() {
    std::remove("Game_ErrorLog.txt");
    Game::DebugLogText.clear();
    Game::LastErrorText.clear();
}

// Expansion against a store in its reset state; with only references no marker is made.
void Expand(const std::string& text, bool onlyReferences, bool wrapAndAtSign) {
    using namespace Game;
    LiveVariableStore() = VariableStore();
    const std::string result =
        ExpandTextEscapes(1, 2, 3, onlyReferences, wrapAndAtSign, std::string("\\v[1]<C>"), std::string("\\E\\sp[0]"),
                          wrapAndAtSign, text);
    if (onlyReferences && !wrapAndAtSign && CountMarkerBytes(result) > CountMarkerBytes(text)) std::abort();
}
}  // namespace

FUZZ_TARGET_IN_OWN_FOLDER("escape_codes")

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool onlyReferences : {false, true}) {
        std::vector<int> kinds, positions;
        SplitEscapeCodes(text, kinds, positions, onlyReferences);
        if (kinds.size() != positions.size()) std::abort();
        for (std::size_t i = 0; i < positions.size(); ++i) {
            // Entries stand inside the text, in text order, one per position.
            if (positions[i] < 0 || static_cast<std::size_t>(positions[i]) >= size) std::abort();
            if (i > 0 && positions[i] <= positions[i - 1]) std::abort();
            if (onlyReferences && !IsReferenceEscapeKind(kinds[i])) std::abort();
        }
    }
    // Widening adds one byte per marker at most; the restores never add a marker byte.
    if (DecodeStoredEscapeMarkers(text).size() > size + CountMarkerBytes(text)) std::abort();
    if (CountMarkerBytes(RestoreEscapeMarkers(text)) > CountMarkerBytes(text)) std::abort();
    if (CountMarkerBytes(EscapeLineBreaks(text)) > CountMarkerBytes(text)) std::abort();
    if (UnprotectBackslashes(text).size() > size) std::abort();

    CaptureReports();
    for (bool onlyReferences : {false, true})
        for (bool wrapAndAtSign : {false, true}) Expand(text, onlyReferences, wrapAndAtSign);
    DropReports();
    return 0;
}
