// Fuzz target: the escape-code scanner in both modes and the four marker conversions over any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/screen/EscapeCodes.h"

namespace {
std::size_t CountMarkerBytes(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\x01';
    return n;
}
}  // namespace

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
    return 0;
}
