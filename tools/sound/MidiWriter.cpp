// Writing standard MIDI files: track encoding, the header, and the songs of sound_write.
#include "tools/sound/MidiWriter.h"

#include <algorithm>
#include <cmath>

namespace SoundTools {

namespace {

// Writes 32-bit values big-endian, as the MIDI chunk lengths require.
void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Writes a variable-length quantity: seven bits per byte, most significant group first, with the
// high bit set on every byte but the last. For example, 200 becomes 0x81 0x48, and a 32-bit value
// needs at most five bytes.
void PutVarLength(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t bytes[5];
    int n = 0;
    bytes[n++] = v & 0x7F;
    while (v >>= 7) bytes[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
    while (n > 0) out.push_back(bytes[--n]);
}

std::vector<std::uint8_t> EncodeTrack(const MidiTrack& track, bool runningStatus) {
    std::vector<const MidiTrack::Event*> order;
    for (const auto& e : track.Events) order.push_back(&e);
    // The stable sort keeps insertion order among events at the same tick. So a note off added
    // earlier stays ahead of a later note on at that tick, and a tempo added first stays first.
    std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->Tick < b->Tick; });
    std::vector<std::uint8_t> out;
    std::uint32_t tick = 0;
    std::uint8_t running = 0;
    for (const MidiTrack::Event* e : order) {
        // Writes the delta from the previous event, which the sort keeps from ever being negative.
        PutVarLength(out, e->Tick - tick);
        tick = e->Tick;
        const std::uint8_t status = e->Bytes[0];
        std::size_t from = 0;
        // A channel message (status below 0xF0) drops its status byte when it repeats the previous
        // one. Meta and system events clear the running status, so the next channel message writes
        // its status in full.
        if (status < 0xF0) {
            if (runningStatus && status == running) from = 1;
            running = status;
        } else {
            running = 0;
        }
        out.insert(out.end(), e->Bytes.begin() + static_cast<std::ptrdiff_t>(from), e->Bytes.end());
    }
    // The end-of-track event goes at EndTick, or right after the last event when EndTick is
    // earlier.
    PutVarLength(out, std::max(track.EndTick, tick) - tick);
    out.insert(out.end(), {0xFF, 0x2F, 0x00});
    return out;
}

}  // namespace

void MidiTrack::Channel(std::uint32_t tick, std::uint8_t status, std::uint8_t data1, int data2) {
    std::vector<std::uint8_t> bytes{status, data1};
    // A negative data2 makes a two-byte message, as Program uses.
    if (data2 >= 0) bytes.push_back(static_cast<std::uint8_t>(data2));
    Events.push_back({tick, std::move(bytes)});
}
void MidiTrack::NoteOn(std::uint32_t tick, int channel, int key, int velocity) {
    // The channel is ORed into the low nibble of the status byte.
    Channel(tick, static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key), velocity);
}
void MidiTrack::NoteOff(std::uint32_t tick, int channel, int key) {
    // A note off always uses release velocity 64.
    Channel(tick, static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 64);
}
void MidiTrack::Note(std::uint32_t tick, std::uint32_t length, int channel, int key, int velocity) {
    NoteOn(tick, channel, key, velocity);
    // The off event is added after the on, and the stable sort keeps that order even for a zero
    // length.
    NoteOff(tick + length, channel, key);
}
void MidiTrack::Program(std::uint32_t tick, int channel, int program) {
    Channel(tick, static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(program));
}
void MidiTrack::Controller(std::uint32_t tick, int channel, int controller, int value) {
    Channel(tick, static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(controller), value);
}
void MidiTrack::Tempo(std::uint32_t tick, std::uint32_t us) {
    // The tempo is microseconds per quarter note in three big-endian bytes; 500000 means 120
    // quarter notes per minute.
    Meta(tick, 0x51, {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
                      static_cast<std::uint8_t>(us)});
}
void MidiTrack::Meta(std::uint32_t tick, std::uint8_t type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes{0xFF, type};
    // A meta event is FF, the type, a variable-length data size, then the data.
    PutVarLength(bytes, static_cast<std::uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    Events.push_back({tick, std::move(bytes)});
}

// The header chunk has length 6, followed by the format, track count and division, each as 16-bit
// big-endian. A track count above 65535 wraps.
std::vector<std::uint8_t> WriteMidiFile(const std::vector<MidiTrack>& tracks, const MidiFileOptions& options) {
    std::vector<std::uint8_t> out{'M', 'T', 'h', 'd'};
    PutBig32(out, 6);
    out.push_back(static_cast<std::uint8_t>(options.Format >> 8));
    out.push_back(static_cast<std::uint8_t>(options.Format));
    out.push_back(static_cast<std::uint8_t>(tracks.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(tracks.size()));
    out.push_back(static_cast<std::uint8_t>(options.Division >> 8));
    out.push_back(static_cast<std::uint8_t>(options.Division));
    for (const MidiTrack& track : tracks) {
        const std::vector<std::uint8_t> body = EncodeTrack(track, options.RunningStatus);
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        PutBig32(out, static_cast<std::uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

std::vector<std::uint8_t> MidiNoteSong(int key, double seconds, int program) {
    MidiTrack track;
    track.Tempo(0, 500000);
    track.Program(0, 0, program);
    // Uses 960 ticks per second of sound, so 1.5 seconds gives 1440 ticks, and a negative duration
    // becomes zero.
    const auto ticks = static_cast<std::uint32_t>(std::lround(std::max(seconds, 0.0) * 960));
    track.Note(0, ticks, 0, key, 100);
    MidiFileOptions options;
    options.Format = 0;
    return WriteMidiFile({track}, options);
}

std::vector<std::uint8_t> MidiTune() {
    // Uses 480 ticks per quarter note, so a bar of four beats is 1920 ticks.
    constexpr std::uint32_t Q = 480, Bar = 4 * Q;
    MidiTrack tempo, melody, bass, strings, drums;
    tempo.Meta(0, 0x03, {'D', 'u', 'n', 'g', 'e', 'o', 'n'});
    // Meta 0x03 is the track name and 0x58 the time signature, here four beats with the
    // denominator given as a power of two.
    tempo.Meta(0, 0x58, {4, 2, 24, 8});
    tempo.Tempo(0, 600000);        // 100 beats per minute
    tempo.Tempo(4 * Bar, 454545);  // 132 beats per minute from bar 5
    // Every track is given an EndTick of 8 bars, 15360 ticks, so all of them end together.
    tempo.EndTick = 8 * Bar;

    melody.Program(0, 0, 73);  // flute
    bass.Program(0, 1, 32);    // acoustic bass
    strings.Program(0, 2, 48); // string ensemble
    strings.Controller(0, 2, 7, 80);
    // A minor: Am, F, G, E, twice; the melody follows each chord.
    const int roots[4] = {45, 41, 43, 40};
    const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 59, 62}, {52, 56, 59}};
    const int tunes[4][4] = {{69, 72, 76, 74}, {72, 69, 65, 67}, {71, 74, 67, 71}, {68, 71, 76, 68}};
    for (int bar = 0; bar < 8; ++bar) {
        const std::uint32_t at = static_cast<std::uint32_t>(bar) * Bar;
        const int c = bar % 4;
        // Melody notes stop 40 ticks before the next beat, and from bar 5 on they play an octave
        // higher.
        for (int beat = 0; beat < 4; ++beat) melody.Note(at + beat * Q, Q - 40, 0, tunes[c][beat] + (bar >= 4 ? 12 : 0), 90);
        bass.Note(at, 2 * Q - 20, 1, roots[c], 100);
        // The second half of each bar plays seven semitones above the root.
        bass.Note(at + 2 * Q, 2 * Q - 20, 1, roots[c] + 7, 90);
        for (int key : chords[c]) strings.Note(at, Bar - 10, 2, key, 60);
        // The drums use channel 9. Key 42 sounds on every eighth, at velocity 70 on the beats and
        // 50 between them, while keys 36 and 38 take alternate beats below.
        for (int eighth = 0; eighth < 8; ++eighth) drums.Note(at + eighth * Q / 2, Q / 4, 9, 42, eighth % 2 ? 50 : 70);
        drums.Note(at, Q / 2, 9, 36, 110);
        drums.Note(at + 2 * Q, Q / 2, 9, 36, 100);
        drums.Note(at + Q, Q / 2, 9, 38, 100);
        drums.Note(at + 3 * Q, Q / 2, 9, 38, 100);
    }
    for (MidiTrack* t : {&melody, &bass, &strings, &drums}) t->EndTick = 8 * Bar;
    MidiFileOptions options;
    // Running status is turned on, so repeated channel statuses in these tracks are written once.
    options.RunningStatus = true;
    return WriteMidiFile({tempo, melody, bass, strings, drums}, options);
}

}  // namespace SoundTools
