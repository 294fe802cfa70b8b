// Fuzz target: the variable-store part and the replay part of a save body, in every save format's form.
// The first byte picks the format version (100 to 143) and the text flag; the rest is the part.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "game/data/CommonEvent.h"
#include "game/data/DataStream.h"
#include "game/state/ReplayRecord.h"
#include "game/state/VariableStoreSave.h"

namespace {

void Open(std::vector<std::uint8_t>& image, int version, int utf8) {
    using Game::DataStream;
    FuzzInput::ReadSaveFrom(image);
    DataStream::SaveDataVersion = static_cast<std::int16_t>(version);
    DataStream::SaveTextIsUtf8 = utf8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    if (size < 1) return 0;
    const int version = 100 + data[0] % 44;
    const int utf8 = (data[0] & 0x80) ? 0 : 1;
    std::vector<std::uint8_t> image(data + 1, data + size);
    static bool loaded = [] {
        CommonEventList.assign(3, CommonEvent());
        return true;
    }();
    (void)loaded;

    // The store part: a failure either set the overflow flag or met a count out of range; the lists never
    // outgrow what the part can hold.
    VariableStore store;
    store.owner = nullptr;
    Open(image, version, utf8);
    const bool ok = ReadVariableStoreFromSave(store, false);
    if (DataStream::SavePosition > DataStream::SaveSize) __builtin_trap();
    if (ok && DataStream::Overflow != 0) __builtin_trap();
    if (store.mapSelfVariables.size() > image.size() / 4 + 1) __builtin_trap();
    if (store.variableSets.size() > 9999 + 10) __builtin_trap();
    if (store.commonSelfNumbers.size() > 10000) __builtin_trap();
    if (ok) {
        // What was read writes back in as many bytes in both passes.
        DataStream::SaveBuffer = nullptr;
        DataStream::Counting = 1;
        DataStream::SavePosition = 0;
        WriteVariableStoreToSave(store);
        const int counted = DataStream::SavePosition;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(counted));
        DataStream::SaveBuffer = out.data();
        DataStream::Counting = 0;
        DataStream::SavePosition = 0;
        WriteVariableStoreToSave(store);
        if (DataStream::SavePosition != counted) __builtin_trap();
    }

    // The replay part on the same bytes.
    ReplayRecord record;
    Open(image, version, utf8);
    const bool replayOk = ReadReplayRecordFromSave(record);
    if (replayOk == (DataStream::Overflow != 0)) __builtin_trap();
    if (record.types.size() != record.values.size()) __builtin_trap();
    DataStream::SaveBuffer = nullptr;
    return 0;
}
