// Writers of raw save-body parts: the variable-store part (present and older layouts) and the replay part.
#include "tools/gamedata/SaveDataWriter.h"

namespace DataWriter {

namespace {

// Version 111 and later store a 32-bit count, older ones the 16-bit count of Text16.
void SaveText(ItemWriter& w, const std::string& text, int version) {
    if (version >= 111)
        w.Text(text);
    else
        Text16(w, text);
}

}  // namespace

// "abc" becomes 04 00 'a' 'b' 'c' 00; the count includes the zero byte.
void Text16(ItemWriter& w, const std::string& text) {
    w.Word(static_cast<std::int16_t>(text.size() + 1));
    for (char c : text) w.Byte(static_cast<std::uint8_t>(c));
    w.Byte(0);
}

void WriteStorePart(ItemWriter& w, const StorePartContent& c, int version) {
    w.Int(c.Seed);
    // With an override the given count is stored, yet every map in MapSelf is still written.
    w.Int(c.OverrideMapCount ? c.MapCount : static_cast<std::int32_t>(c.MapSelf.size()));
    for (const auto& map : c.MapSelf) {
        w.Int(static_cast<std::int32_t>(map.size()));
        for (const auto& slots : map) {
            // Slot and common-list counts are single bytes, so lists of 256 or more store only the
            // low 8 bits.
            w.Byte(static_cast<std::uint8_t>(slots.size()));
            for (std::int32_t v : slots) w.Int(v);
        }
    }
    w.Int(c.OverrideSetCount ? c.SetCount : static_cast<std::int32_t>(c.Sets.size()));
    for (const auto& set : c.Sets) {
        w.Int(static_cast<std::int32_t>(set.size()));
        for (std::int32_t v : set) w.Int(v);
    }
    w.Int(c.OverrideStringCount ? c.StringCount : static_cast<std::int32_t>(c.Strings.size()));
    for (const auto& text : c.Strings) SaveText(w, text, version);
    w.Int(c.OverrideCommonCount ? c.CommonCount : static_cast<std::int32_t>(c.CommonNumbers.size()));
    for (const auto& numbers : c.CommonNumbers) {
        w.Byte(static_cast<std::uint8_t>(numbers.size()));
        for (std::int32_t v : numbers) w.Int(v);
    }
    // CommonStrings has no override: its count always matches the list.
    w.Int(static_cast<std::int32_t>(c.CommonStrings.size()));
    for (const auto& texts : c.CommonStrings) {
        w.Byte(static_cast<std::uint8_t>(texts.size()));
        for (const auto& text : texts) SaveText(w, text, version);
    }
}

void WriteReplayPart(ItemWriter& w, const ReplayPartContent& c) {
    w.Byte(c.Presence);
    // Any presence other than 1 writes the presence byte alone.
    if (c.Presence != 1) return;
    w.Int(static_cast<std::int32_t>(c.Entries.size()));
    for (const auto& [type, value] : c.Entries) {
        w.Byte(type);
        // Types 250 and above carry a 32-bit value; below that, only the value's low byte is
        // written.
        if (type >= 250)
            w.Int(value);
        else
            w.Byte(static_cast<std::uint8_t>(value));
    }
}

}  // namespace DataWriter
