// The replay record: the player's per-frame input byte as run-length entries with the random seed, recorded
// while the game runs and played back frame by frame in place of the input devices.
//
// One global record (LiveReplayRecord) exists for the process; every game state holds another. The input
// poller records into the global one with RecordFrame while ReplayModeFlag is clear and asks PlayReplayFrame
// for the input while it is set. ReadReplayRecordFromSave reads at the save position of DataStream, whose
// save framing sets the buffer and size first. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace Game {

// Entry types besides runs (1 .. 249 frames; recording writes at most 240).
constexpr std::uint8_t ReplaySeedEntry = 250;
constexpr std::uint8_t ReplaySeedCheck = 251;
constexpr int ReplayLongestRun = 240;

class ReplayRecord {
public:
    // A new recording whose first entry is the current random seed.
    ReplayRecord();

    // Closes the open run: appends it as an entry when it holds frames.
    void FlushRun();
    // Records one frame's input byte (bit 0 to 7: up, down, left, right, confirm, cancel, sub, extra button).
    void RecordFrame(std::uint8_t input);

    std::uint8_t current = 0;        // input byte of the run being recorded
    std::int32_t runLength = 0;      // frames in that run so far; 0 = no run open
    std::vector<std::uint8_t> types;  // per entry: a run length, 250 a seed, 251 a seed check, 0 a run played out
    std::vector<std::int32_t> values;  // per entry: the input byte of a run, or a seed
    std::int32_t cursor = 0;         // entry being played
    std::int32_t framesPlayed = 0;   // frames handed out by playback
};

// The record of the running game (built on first use).
ReplayRecord& LiveReplayRecord();

// Plays one frame of the global record into the eight input flags (each 0 or 1). When the record has ended it
// reports so, sets ReplayStopFlag and leaves every flag 0.
void PlayReplayFrame(std::uint8_t& up, std::uint8_t& down, std::uint8_t& left, std::uint8_t& right,
                     std::uint8_t& confirm, std::uint8_t& cancel, std::uint8_t& sub, std::uint8_t& extra);

// Reads the replay part of a save body into `record`: a presence byte (1 when a record follows; anything else
// means none and the read succeeds), a count and the entries. Playback position and the open run are left
// as they were. False when the part ends early or its count cannot fit in the bytes left (the stream's
// overflow flag is set then).
bool ReadReplayRecordFromSave(ReplayRecord& record);

}  // namespace Game
