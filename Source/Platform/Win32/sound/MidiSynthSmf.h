// The standard MIDI file reader of the MIDI synthesiser module: events in playing order, the tempo map, the length.
//
// ReadStandardMidiFile takes a whole file image (format 0, 1 or 2) and either fills a song or refuses the file;
// it never reads outside the image, and every count and length it keeps is bounded by the image's size. The
// events of all tracks are merged by tick (a tie keeps track order); every time is in milliseconds through the
// song's own tempo map (ticks per quarter note with set-tempo events, or a fixed SMPTE frame rate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Win32 {

// One channel event: status 0x80..0xEF with its data bytes.
struct MidiSongEvent {
    double TimeMs = 0;
    std::uint64_t Tick = 0;
    std::uint8_t Status = 0;
    std::uint8_t Data1 = 0;
    std::uint8_t Data2 = 0;
};

struct MidiTempoPoint {
    std::uint64_t Tick = 0;
    double TimeMs = 0;
    std::uint32_t MicrosecondsPerQuarter = 500000;
};

struct MidiSong {
    int Format = 0;
    int TrackCount = 0;           // tracks read
    int Division = 0;             // the header's division word as stored
    std::uint64_t LengthTicks = 0;  // the latest end of a track
    double LengthMs = 0;
    std::vector<MidiSongEvent> Events;
    std::vector<MidiTempoPoint> Tempo;  // at least the start point; SMPTE songs have only that one

    double TickToMs(std::uint64_t tick) const;
    std::uint64_t MsToTick(double ms) const;
    double MsPerTickAt(std::size_t tempoIndex) const;
    double SmpteMsPerTick = 0;  // above 0 for SMPTE timing
};

// Why a file was refused.
enum class MidiFileError { None, NoHeader, BadHeader, NoTracks, TruncatedTrack, BadEvent };

MidiFileError ReadStandardMidiFile(const std::uint8_t* data, std::size_t size, MidiSong* song);

}  // namespace Win32
