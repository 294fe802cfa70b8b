// Fuzz target: the replay part of a save body, read into a record and then played to its end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "game/data/DataStream.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ReplayRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    std::vector<std::uint8_t> image(data, data + size);
    FuzzInput::ReadSaveFrom(image);
    ReplayRecord record;
    const std::size_t before = record.types.size();
    bool ok = ReadReplayRecordFromSave(record);
    if (DataStream::SavePosition > DataStream::SaveSize || ok == (DataStream::Overflow != 0)) __builtin_trap();
    if (record.types.size() != record.values.size()) __builtin_trap();
    // Every entry takes two bytes or more: the lists never outgrow the part.
    if (record.types.size() != before && record.types.size() > image.size() / 2) __builtin_trap();
    DataStream::SaveBuffer = nullptr;
    if (!ok) return 0;
    // Played back, the record ends after at most one frame per run frame, plus the closing one.
    LiveReplayRecord() = record;
    std::int64_t limit = 1;
    for (std::uint8_t t : record.types) limit += t < 250 ? t : 0;
    ReplayStopFlag = 0;
    std::uint8_t f[8];
    for (std::int64_t i = 0; i < limit && ReplayStopFlag == 0; ++i) PlayReplayFrame(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
    if (ReplayStopFlag == 0) __builtin_trap();
    ReplayStopFlag = 0;
    return 0;
}
