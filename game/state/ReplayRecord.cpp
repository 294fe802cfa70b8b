// The replay record: recording, playback of the global record, and the replay part of save bodies.
#include "game/state/ReplayRecord.h"

#include <cstdio>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/DataStream.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/GameRandom.h"

namespace Game {

namespace {
// Seed checks among the first ten entries are not compared.
constexpr int FirstComparedSeedCheck = 10;
}  // namespace

ReplayRecord::ReplayRecord() {
    // The seed is read before any run exists, so it becomes entry 0. FlushRun here adds nothing
    // and only zeroes current and runLength.
    std::int32_t seed = static_cast<std::int32_t>(GameRandom(RandomPeek));
    FlushRun();
    types.push_back(ReplaySeedEntry);
    values.push_back(seed);
    framesPlayed = 0;
}

// current is reset to 0, so a following RecordFrame(0) extends an empty run to length 1 rather
// than writing an entry.
void ReplayRecord::FlushRun() {
    if (runLength != 0) {
        types.push_back(static_cast<std::uint8_t>(runLength));
        values.push_back(current);
    }
    current = 0;
    runLength = 0;
}

void ReplayRecord::RecordFrame(std::uint8_t input) {
    if (input == current) {
        // At 240 frames the run is written out and runLength returns to 0 while current stays, so
        // 500 frames of one input give entries 240 and 240 plus an open run of 20.
        if (++runLength == ReplayLongestRun) {
            types.push_back(static_cast<std::uint8_t>(ReplayLongestRun));
            values.push_back(current);
            runLength = 0;
        }
        return;
    }
    // A changed input closes the open run and starts a new run of one frame.
    if (runLength != 0) {
        types.push_back(static_cast<std::uint8_t>(runLength));
        values.push_back(current);
    }
    current = input;
    runLength = 1;
}

ReplayRecord& LiveReplayRecord() {
    static ReplayRecord record;
    return record;
}

void PlayReplayFrame(std::uint8_t& up, std::uint8_t& down, std::uint8_t& left, std::uint8_t& right,
                     std::uint8_t& confirm, std::uint8_t& cancel, std::uint8_t& sub, std::uint8_t& extra) {
    std::uint8_t* flags[8] = {&up, &down, &left, &right, &confirm, &cancel, &sub, &extra};
    // Every flag is cleared first, so an ended record leaves all of them 0.
    for (std::uint8_t* flag : flags) *flag = 0;
    ReplayRecord& record = LiveReplayRecord();
    const std::int32_t count = static_cast<std::int32_t>(record.types.size());
    while (record.cursor >= 0 && record.cursor < count) {
        const std::size_t at = static_cast<std::size_t>(record.cursor);
        const std::uint8_t type = record.types[at];
        // A run's type counts its remaining frames. Each played frame decrements it, so a run of 3
        // serves three frames; the type then becomes 0, falls through and the cursor moves on.
        // Seed entries are skipped the same way.
        if (type >= 1 && type <= 249) {
            for (int k = 0; k < 8; ++k) *flags[k] = static_cast<std::uint8_t>((record.values[at] >> k) & 1);
            --record.types[at];
            ++record.framesPlayed;
            return;
        }
        // Seed checks at entries 0-9 are skipped. Later ones compare the current seed with the
        // stored one and report both values on a mismatch.
        if (type == ReplaySeedCheck && record.cursor >= FirstComparedSeedCheck) {
            std::uint32_t seed = GameRandom(RandomPeek);
            if (seed != static_cast<std::uint32_t>(record.values[at])) {
                char line[256];
                std::snprintf(line, sizeof line, LocalizeTextUtf8(u"乱数シードが違います 保存=%d 現在=%d"), record.values[at],
                              static_cast<int>(seed));
                ReportError(true, line, "", "");
            }
        }
        ++record.cursor;
    }
    ReportError(true, LocalizeTextUtf8(u"リプレイデータが終了しました"), "", "");
    ReplayStopFlag = 1;
    // This frame is counted even though no input was played.
    ++record.framesPlayed;
}

bool ReadReplayRecordFromSave(ReplayRecord& record) {
    std::uint8_t present = 0;
    if (!DataStream::GetByte(present)) return false;
    // Any presence value other than 1 succeeds with the record untouched.
    if (present != 1) return true;
    std::int32_t n = 0;
    if (!DataStream::GetInt(n)) return false;
    // Each entry takes at least two bytes: a count that cannot fit is a damaged part.
    const std::int64_t left = std::int64_t{DataStream::SaveSize} - DataStream::SavePosition;
    if (n < 0 || std::int64_t{n} * 2 > left) {
        DataStream::Overflow = 1;
        return false;
    }
    // The old entries are replaced; a read that fails later leaves the record partly filled.
    record.types.assign(static_cast<std::size_t>(n), 0);
    record.values.assign(static_cast<std::size_t>(n), 0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        std::uint8_t type = 0;
        if (!DataStream::GetByte(type)) return false;
        record.types[i] = type;
        // Seed entries and seed checks (250 and up) carry a four-byte value; runs carry one byte.
        if (type >= ReplaySeedEntry) {
            std::int32_t value = 0;
            if (!DataStream::GetInt(value)) return false;
            record.values[i] = value;
        } else {
            std::uint8_t value = 0;
            if (!DataStream::GetByte(value)) return false;
            record.values[i] = value;
        }
    }
    return true;
}

}  // namespace Game
