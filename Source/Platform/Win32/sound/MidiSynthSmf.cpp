// Reading standard MIDI files for the MIDI synthesiser module: chunks, tracks, events, the tempo map.
#include "Platform/Win32/sound/MidiSynthSmf.h"

#include <algorithm>

namespace Win32 {

namespace {

// Reads a big-endian 32-bit word, the byte order of every chunk header; callers make sure four
// bytes remain before they call it.
std::uint32_t Big32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t Big16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// A variable-length quantity of at most four bytes, within [*p, end).
bool ReadVarLength(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t* value) {
    std::uint32_t v = 0;
    // Each byte gives 7 bits, high bits first, and a clear top bit ends the value. For example,
    // 0x81 then 0x00 gives (1 << 7) | 0 = 128. Four bytes bound the value below 2^28.
    for (int i = 0; i < 4; ++i) {
        if (p >= end) return false;
        const std::uint8_t b = *p++;
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            *value = v;
            return true;
        }
    }
    // A fourth byte that still has its top bit set is refused, just as running past end is.
    return false;
}

// A set-tempo event taken from any track; it is sorted into the song's tempo map only after all
// tracks are read.
struct TempoChange {
    std::uint64_t Tick;
    std::uint32_t Microseconds;
};

// One track's events from `startTick`; the track's end tick goes to *endTick.
MidiFileError ReadTrack(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t startTick,
                        std::vector<MidiSongEvent>* events, std::vector<TempoChange>* tempo, std::uint64_t* endTick) {
    // Starting at startTick lets a format 2 track follow the end of the previous one.
    std::uint64_t tick = startTick;
    // Running status. Zero means none is in force, so a data byte standing where a status should
    // be is refused.
    std::uint8_t running = 0;
    while (p < end) {
        std::uint32_t delta = 0;
        if (!ReadVarLength(p, end, &delta)) return MidiFileError::TruncatedTrack;
        tick += delta;
        if (p >= end) return MidiFileError::TruncatedTrack;
        std::uint8_t status = *p;
        // A byte with its top bit set is a new status. Otherwise it is the first data byte under
        // running status, and p stays on it.
        if (status & 0x80) {
            ++p;
        } else if (running == 0) {
            return MidiFileError::BadEvent;
        } else {
            status = running;
        }
        if (status < 0xF0) {
            running = status;
            // Program change (0xC0) and channel pressure (0xD0) carry one data byte; the other
            // channel messages carry two.
            const int count = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            if (end - p < count) return MidiFileError::TruncatedTrack;
            MidiSongEvent e;
            e.Tick = tick;
            e.Status = status;
            e.Data1 = p[0];
            e.Data2 = count == 2 ? p[1] : 0;
            // Data bytes must be below 0x80; a status byte here means the event is malformed.
            if ((e.Data1 | e.Data2) & 0x80) return MidiFileError::BadEvent;
            p += count;
            events->push_back(e);
            continue;
        }
        // System and meta events cancel running status.
        running = 0;
        if (status == 0xF0 || status == 0xF7) {
            std::uint32_t length = 0;
            if (!ReadVarLength(p, end, &length) || static_cast<std::size_t>(end - p) < length)
                return MidiFileError::TruncatedTrack;
            p += length;  // system exclusive messages are not sent to the synthesiser
            continue;
        }
        // After channel and system exclusive events, only meta events (0xFF) are left; any other
        // 0xF1..0xFE byte refuses the file.
        if (status != 0xFF) return MidiFileError::BadEvent;
        if (p >= end) return MidiFileError::TruncatedTrack;
        const std::uint8_t type = *p++;
        std::uint32_t length = 0;
        if (!ReadVarLength(p, end, &length) || static_cast<std::size_t>(end - p) < length)
            return MidiFileError::TruncatedTrack;
        // Set-tempo holds three big-endian bytes of microseconds per quarter note. A zero is
        // dropped so that the milliseconds per tick never become zero.
        if (type == 0x51 && length >= 3) {
            const std::uint32_t us = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
            if (us > 0) tempo->push_back({tick, us});
        }
        p += length;
        // End of track stops reading even if bytes follow. A track without one ends at the tick of
        // its last event.
        if (type == 0x2F) break;  // end of track
    }
    *endTick = tick;
    return MidiFileError::None;
}

}  // namespace

// Outside SMPTE timing, this is microseconds per quarter / 1000 / ticks per quarter. For example,
// 500000 at division 480 gives 500 / 480 ≈ 1.042 ms per tick.
double MidiSong::MsPerTickAt(std::size_t tempoIndex) const {
    if (SmpteMsPerTick > 0) return SmpteMsPerTick;
    return Tempo[tempoIndex].MicrosecondsPerQuarter / 1000.0 / Division;
}

double MidiSong::TickToMs(std::uint64_t tick) const {
    // Tempo always holds at least the start point at tick 0, so the backward search stops at the
    // last point at or before tick.
    std::size_t i = Tempo.size() - 1;
    while (i > 0 && Tempo[i].Tick > tick) --i;
    return Tempo[i].TimeMs + static_cast<double>(tick - Tempo[i].Tick) * MsPerTickAt(i);
}

std::uint64_t MidiSong::MsToTick(double ms) const {
    // Zero or negative times map to tick 0. Within a segment the result is truncated toward zero.
    if (ms <= 0) return 0;
    std::size_t i = Tempo.size() - 1;
    while (i > 0 && Tempo[i].TimeMs > ms) --i;
    return Tempo[i].Tick + static_cast<std::uint64_t>((ms - Tempo[i].TimeMs) / MsPerTickAt(i));
}

MidiFileError ReadStandardMidiFile(const std::uint8_t* data, std::size_t size, MidiSong* song) {
    *song = MidiSong{};
    // 14 bytes is the smallest possible file: an 8-byte chunk header plus the 6 header fields. On
    // any refusal, *song stays an empty MidiSong.
    if (data == nullptr || size < 14 || Big32(data) != 0x4D546864) return MidiFileError::NoHeader;  // "MThd"
    const std::uint32_t headerLength = Big32(data + 4);
    // size is at least 14 here, so size - 8 cannot wrap. A longer header is accepted, and its
    // extra bytes are skipped through pos.
    if (headerLength < 6 || headerLength > size - 8) return MidiFileError::BadHeader;
    const int format = Big16(data + 8);
    const int declaredTracks = Big16(data + 10);
    const std::uint16_t division = Big16(data + 12);
    if (format > 2 || declaredTracks == 0 || division == 0) return MidiFileError::BadHeader;
    MidiSong s;
    s.Format = format;
    s.Division = division;
    // The high byte is the negated frame rate and the low byte is ticks per frame. For example,
    // 0xE728 gives -(int8)0xE7 = 25 fps and 0x28 = 40 ticks, so 1000 / (25 * 40) = 1 ms per tick.
    if (division & 0x8000) {
        const int frames = -static_cast<std::int8_t>(division >> 8);
        const int ticksPerFrame = division & 0xFF;
        if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || ticksPerFrame == 0)
            return MidiFileError::BadHeader;
        const double framesPerSecond = frames == 29 ? 29.97 : frames;
        s.SmpteMsPerTick = 1000.0 / (framesPerSecond * ticksPerFrame);
    }

    std::vector<TempoChange> tempo;
    std::size_t pos = 8 + static_cast<std::size_t>(headerLength);
    std::uint64_t formatTwoStart = 0;
    // Reading stops after the declared number of tracks or when no room remains for a chunk
    // header. Chunks of any other id are skipped.
    while (s.TrackCount < declaredTracks && size - pos >= 8) {
        const std::uint32_t id = Big32(data + pos);
        const std::uint32_t length = Big32(data + pos + 4);
        pos += 8;
        // pos never exceeds size, so size - pos cannot wrap.
        if (length > size - pos) {
            if (id == 0x4D54726B) return MidiFileError::TruncatedTrack;
            break;  // an unknown chunk running off the end: nothing after it can be a track
        }
        if (id == 0x4D54726B) {  // "MTrk"
            std::uint64_t endTick = 0;
            const MidiFileError e =
                ReadTrack(data + pos, data + pos + length, formatTwoStart, &s.Events, &tempo, &endTick);
            if (e != MidiFileError::None) return e;
            s.LengthTicks = std::max(s.LengthTicks, endTick);
            // For format 2, LengthTicks ends up as the last track's end, because every later track
            // starts where the previous one ended.
            if (format == 2) formatTwoStart = endTick;  // the tracks of format 2 play one after another
            ++s.TrackCount;
        }
        pos += length;
    }
    if (s.TrackCount == 0) return MidiFileError::NoTracks;
    // Fewer tracks than declared, with no bytes left for more, count as a cut-off file.
    if (s.TrackCount < declaredTracks) return MidiFileError::TruncatedTrack;

    // Tracks were read in file order, so a stable sort keeps track order among events on the same
    // tick.
    std::stable_sort(s.Events.begin(), s.Events.end(),
                     [](const MidiSongEvent& a, const MidiSongEvent& b) { return a.Tick < b.Tick; });
    // The start point has tick 0, time 0 and 500000 µs per quarter until a set-tempo event says
    // otherwise.
    s.Tempo.push_back({});
    // SMPTE timing has a fixed rate, so its set-tempo events are ignored.
    if (s.SmpteMsPerTick == 0) {
        std::stable_sort(tempo.begin(), tempo.end(),
                         [](const TempoChange& a, const TempoChange& b) { return a.Tick < b.Tick; });
        for (const TempoChange& t : tempo) {
            MidiTempoPoint& last = s.Tempo.back();
            // Several changes on one tick leave a single point; the last one in sorted (file)
            // order wins.
            if (t.Tick == last.Tick) {
                last.MicrosecondsPerQuarter = t.Microseconds;
                continue;
            }
            MidiTempoPoint next;
            next.Tick = t.Tick;
            // A new point's time is the previous point's time plus the ticks between them at the
            // previous point's rate.
            next.TimeMs = last.TimeMs + static_cast<double>(t.Tick - last.Tick) * s.MsPerTickAt(s.Tempo.size() - 1);
            next.MicrosecondsPerQuarter = t.Microseconds;
            s.Tempo.push_back(next);
        }
    }
    // Events are already sorted by tick, so the tempo index only moves forward, and one pass
    // serves all events.
    std::size_t t = 0;
    for (MidiSongEvent& e : s.Events) {
        while (t + 1 < s.Tempo.size() && s.Tempo[t + 1].Tick <= e.Tick) ++t;
        e.TimeMs = s.Tempo[t].TimeMs + static_cast<double>(e.Tick - s.Tempo[t].Tick) * s.MsPerTickAt(t);
    }
    s.LengthMs = s.TickToMs(s.LengthTicks);
    *song = std::move(s);
    return MidiFileError::None;
}

}  // namespace Win32
