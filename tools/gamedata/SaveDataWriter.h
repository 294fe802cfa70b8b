// Writers of raw parts of a save body (the plain form, before scrambling): the variable-store part in its
// present and older layouts and the replay part. Written from the save layout alone, sharing no code with the
// runtime's readers, for test fixtures and fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/gamedata/GameDataWriter.h"

namespace DataWriter {

// The variable store as saved. Counts are written as the lists stand (a test builds damaged ones through
// the overrides).
struct StorePartContent {
    std::int32_t Seed = 1;
    std::vector<std::vector<std::vector<std::int32_t>>> MapSelf;  // [map][event][slot]
    std::vector<std::vector<std::int32_t>> Sets;
    std::vector<std::string> Strings;                 // bytes as stored (old marker form below version 125)
    std::vector<std::vector<std::int32_t>> CommonNumbers;
    std::vector<std::vector<std::string>> CommonStrings;
    // >= 0 (or any value when set): written instead of the real count, for damaged parts.
    bool OverrideMapCount = false;
    std::int32_t MapCount = 0;
    bool OverrideSetCount = false;
    std::int32_t SetCount = 0;
    bool OverrideStringCount = false;
    std::int32_t StringCount = 0;
    bool OverrideCommonCount = false;
    std::int32_t CommonCount = 0;
};

// The store part as a save of format `version` holds it: texts with a 32-bit count from version 111, with a
// 16-bit count below.
void WriteStorePart(ItemWriter& w, const StorePartContent& content, int version = 143);

// The replay part: presence byte, then (when it is 1) the count and each entry, a type byte and its value (an
// int32 for types 250 and above, else a byte).
struct ReplayPartContent {
    std::uint8_t Presence = 0;
    std::vector<std::pair<std::uint8_t, std::int32_t>> Entries;
};
void WriteReplayPart(ItemWriter& w, const ReplayPartContent& content);

// A text with a 16-bit count (count = bytes + 1, then the bytes and a zero byte).
void Text16(ItemWriter& w, const std::string& text);

}  // namespace DataWriter
