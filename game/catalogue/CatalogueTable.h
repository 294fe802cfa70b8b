// The message catalogue's row table, built into the program by the catalogue generator.
//
// Internal to the catalogue and its tests: the rows come from game/catalogue/CatalogueRows.txt, sorted by key in
// plain UTF-16 code-unit order, all keys different. The table is constant-initialised, so it is usable during
// static initialisation. Every text is NUL-terminated just past its view.
#pragma once

#include <span>
#include <string_view>

namespace Game {

struct CatalogueRow {
    std::u16string_view key;       // the Japanese source text, as callers pass it
    std::u16string_view japanese;  // the Japanese text shown: the key, or this system's own wording of it
    std::u16string_view english;   // its English text
    std::string_view keyUtf8;
    std::string_view japaneseUtf8;
    std::string_view englishUtf8;
};

extern const std::span<const CatalogueRow> CatalogueTable;

}  // namespace Game
