// The standard MIDI file writer of our tools: tracks of timed events into a format 0, 1 or 2 file in memory,
// and the songs sound_write makes (one held note, a tune with drums and a tempo change).
//
// Events are given with absolute ticks; the writer orders each track by tick (a tie keeps the order of adding),
// writes the deltas as variable-length quantities, optionally with running status, and ends every track with
// an end-of-track event at its end tick.
#pragma once

#include <cstdint>
#include <vector>

namespace SoundTools {

struct MidiTrack {
    struct Event {
        std::uint32_t Tick;
        std::vector<std::uint8_t> Bytes;  // a channel message, or 0xFF type length data
    };
    std::vector<Event> Events;
    std::uint32_t EndTick = 0;  // the end-of-track tick; at least the last event's

    void Channel(std::uint32_t tick, std::uint8_t status, std::uint8_t data1, int data2 = -1);
    void NoteOn(std::uint32_t tick, int channel, int key, int velocity);
    void NoteOff(std::uint32_t tick, int channel, int key);
    void Note(std::uint32_t tick, std::uint32_t length, int channel, int key, int velocity);
    void Program(std::uint32_t tick, int channel, int program);
    void Controller(std::uint32_t tick, int channel, int controller, int value);
    void Tempo(std::uint32_t tick, std::uint32_t microsecondsPerQuarter);
    void Meta(std::uint32_t tick, std::uint8_t type, const std::vector<std::uint8_t>& data);
};

struct MidiFileOptions {
    int Format = 1;
    std::uint16_t Division = 480;  // ticks per quarter note (or an SMPTE word with bit 15 set)
    bool RunningStatus = false;
};

std::vector<std::uint8_t> WriteMidiFile(const std::vector<MidiTrack>& tracks, const MidiFileOptions& options = {});

// One note held for `seconds` at 120 beats per minute (format 0, 480 ticks per quarter), with `program`.
std::vector<std::uint8_t> MidiNoteSong(int key, double seconds, int program = 0);
// Our tune: format 1 with a tempo track (100 then 132 beats per minute), melody, bass, strings and drums
// (channel 10), eight bars in A minor.
std::vector<std::uint8_t> MidiTune();

}  // namespace SoundTools
