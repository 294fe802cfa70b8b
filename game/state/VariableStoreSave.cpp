// The variable store's part of a save body: its writer and its bounded reader with the older forms.
#include "game/state/VariableStoreSave.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/data/CommonEvent.h"
#include "game/data/DataStream.h"
#include "game/data/EscapeCodes.h"
#include "game/state/GameRandom.h"

namespace Game {

namespace {

using S = DataStream;

// Save formats from which texts carry a 32-bit count, and from which they hold the present marker form.
constexpr int LongTextCountVersion = 111;
constexpr int PresentMarkerVersion = 125;
constexpr int MaxVariableSets = 9999;
constexpr int MaxSavedCommonEvents = 10000;

long long BytesLeft() { return static_cast<long long>(S::SaveSize) - S::SavePosition; }

// A count that the bytes left cannot hold, `entryBytes` bytes at least per entry: the data is cut short or
// damaged. Tested before any list grows, so a damaged count never asks for billions of entries.
bool Fits(long long count, long long entryBytes) {
    if (count * entryBytes > BytesLeft()) {
        S::Overflow = 1;
        return false;
    }
    return true;
}

// The least bytes a stored text takes: its count (the text's zero byte comes on top).
int TextCountBytes() { return S::SaveDataVersion >= LongTextCountVersion ? 4 : 2; }

bool GetStoreText(std::string& text) {
    const bool read = S::SaveDataVersion >= LongTextCountVersion ? S::GetText(text) : S::GetText16(text);
    if (!read) return false;
    if (S::SaveDataVersion < PresentMarkerVersion) text = DecodeStoredEscapeMarkers(std::move(text));
    return true;
}

bool GetInts(std::vector<std::int32_t>& values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!S::GetInt(values[i])) return false;
    return true;
}

}  // namespace

bool WriteVariableStoreToSave(const VariableStore& store) {
    S::PutInt(static_cast<std::int32_t>(GameRandom(RandomPeek)));

    S::PutInt(static_cast<std::int32_t>(store.mapSelfVariables.size()));
    for (const auto& map : store.mapSelfVariables) {
        S::PutInt(static_cast<std::int32_t>(map.size()));
        for (const auto& slots : map) {
            // An event holds at most 10 slots; the count is a byte.
            const std::size_t n = slots.size() < 255 ? slots.size() : 255;
            S::PutByte(static_cast<std::uint8_t>(n));
            for (std::size_t i = 0; i < n; ++i) S::PutInt(slots[i]);
        }
    }

    S::PutInt(static_cast<std::int32_t>(store.variableSets.size()));
    for (const auto& set : store.variableSets) {
        S::PutInt(static_cast<std::int32_t>(set.size()));
        S::PutInts(set.data(), set.size());
    }

    S::PutInt(static_cast<std::int32_t>(store.stringVariables.size()));
    for (const std::string& text : store.stringVariables) S::PutText(text);

    S::PutInt(static_cast<std::int32_t>(store.commonSelfNumbers.size()));
    for (const auto& numbers : store.commonSelfNumbers) {
        const std::size_t n = numbers.size() < 255 ? numbers.size() : 255;
        S::PutByte(static_cast<std::uint8_t>(n));
        for (std::size_t i = 0; i < n; ++i) S::PutInt(numbers[i]);
    }

    S::PutInt(static_cast<std::int32_t>(store.commonSelfStrings.size()));
    for (const auto& texts : store.commonSelfStrings) {
        const std::size_t m = texts.size() < 255 ? texts.size() : 255;
        S::PutByte(static_cast<std::uint8_t>(m));
        for (std::size_t i = 0; i < m; ++i) S::PutText(texts[i]);
    }
    return true;
}

bool ReadVariableStoreFromSave(VariableStore& store, bool restoreSeed) {
    std::int32_t seed = 0;
    if (!S::GetInt(seed)) return false;
    if (restoreSeed) GameRandom(RandomSetSeed, static_cast<std::uint32_t>(seed));

    // Map-event self variables: M maps of E events of S slots.
    std::int32_t maps = 0;
    if (!S::GetInt(maps)) return false;
    if (maps < 0) return false;
    if (!Fits(maps, 4)) return false;
    store.mapSelfVariables.resize(static_cast<std::size_t>(maps));
    for (auto& map : store.mapSelfVariables) {
        std::int32_t events = 0;
        if (!S::GetInt(events)) return false;
        if (events < 0) return false;
        if (!Fits(events, 1)) return false;
        map.resize(static_cast<std::size_t>(events));
        for (auto& slots : map) {
            std::uint8_t n = 0;
            if (!S::GetByte(n)) return false;
            if (!Fits(n, 4)) return false;
            slots.resize(n, 0);
            if (!GetInts(slots, n)) return false;
        }
    }

    // Variable sets: a set never gets shorter; entries past the saved ones become 0.
    std::int32_t sets = 0;
    if (!S::GetInt(sets)) return false;
    if (sets < 0 || sets > MaxVariableSets) return false;
    if (!Fits(sets, 4)) return false;
    store.variableSets.resize(static_cast<std::size_t>(sets));
    for (auto& set : store.variableSets) {
        std::int32_t length = 0;
        if (!S::GetInt(length)) return false;
        if (length < 0) return false;
        if (!Fits(length, 4)) return false;
        const auto saved = static_cast<std::size_t>(length);
        if (set.size() < saved) set.resize(saved, 0);
        if (!GetInts(set, saved)) return false;
        for (std::size_t i = saved; i < set.size(); ++i) set[i] = 0;
    }

    // String variables: the list never gets shorter; texts past the saved ones become empty.
    std::int32_t strings = 0;
    if (!S::GetInt(strings)) return false;
    if (strings < 0) return false;
    if (!Fits(strings, TextCountBytes())) return false;
    const auto savedStrings = static_cast<std::size_t>(strings);
    if (store.stringVariables.size() < savedStrings) store.stringVariables.resize(savedStrings);
    for (std::size_t i = 0; i < savedStrings; ++i)
        if (!GetStoreText(store.stringVariables[i])) return false;
    for (std::size_t i = savedStrings; i < store.stringVariables.size(); ++i) store.stringVariables[i].clear();

    // Common-event self variables: a save of fewer common events than are loaded leaves the rest with a full
    // set of 100 numbers and 5 texts, so that every loaded common event keeps its slots.
    const std::size_t loaded = CommonEventList.size();
    std::int32_t numbered = 0;
    if (!S::GetInt(numbered)) return false;
    if (numbered < 0 || numbered > MaxSavedCommonEvents) return false;
    if (!Fits(numbered, 1)) return false;
    if (static_cast<std::size_t>(numbered) < loaded) {
        store.commonSelfNumbers.resize(loaded);
        for (std::size_t i = static_cast<std::size_t>(numbered); i < loaded; ++i)
            store.commonSelfNumbers[i].resize(CommonSelfSlots, 0);
    } else {
        store.commonSelfNumbers.resize(static_cast<std::size_t>(numbered));
    }
    for (std::size_t c = 0; c < static_cast<std::size_t>(numbered); ++c) {
        std::uint8_t n = 0;
        if (!S::GetByte(n)) return false;
        if (!Fits(n, 4)) return false;
        auto& numbers = store.commonSelfNumbers[c];
        numbers.resize(n, 0);
        if (!GetInts(numbers, n)) return false;
    }

    std::int32_t texted = 0;
    if (!S::GetInt(texted)) return false;
    if (texted < 0 || texted > MaxSavedCommonEvents) return false;
    if (!Fits(texted, 1)) return false;
    if (static_cast<std::size_t>(texted) < loaded) {
        store.commonSelfStrings.resize(loaded);
        for (std::size_t i = static_cast<std::size_t>(texted); i < loaded; ++i)
            store.commonSelfStrings[i].resize(CommonSelfStringSlots);
    } else {
        store.commonSelfStrings.resize(static_cast<std::size_t>(texted));
    }
    for (std::size_t c = 0; c < static_cast<std::size_t>(texted); ++c) {
        std::uint8_t m = 0;
        if (!S::GetByte(m)) return false;
        if (!Fits(m, TextCountBytes())) return false;
        auto& texts = store.commonSelfStrings[c];
        texts.resize(m);
        for (auto& text : texts)
            if (!GetStoreText(text)) return false;
    }
    return true;
}

}  // namespace Game
