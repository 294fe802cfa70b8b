// Fuzz target: a MIDI file image added to the MIDI module's list, its information record, and a short
// render from a seek point, with a key shift and tempo taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Platform/Win32/sound/MidiSynth.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("RAZOD_AUDIO", "null", 1);
    Win32::Stub_MidiManualRender(true);
    Win32::GGS4OpenDevice(-1, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    const int option = size > 0 ? data[0] & 1 : 0;
    const int keyShift = size > 1 ? static_cast<std::int8_t>(data[1]) % 30 : 0;
    const int seek = size > 2 ? data[2] * 40 : 0;
    const float tempo = size > 3 ? 0.25f + (data[3] & 15) * 0.25f : 1.0f;
    if (Win32::GGS4AddListFromMemory(data, static_cast<int>(size), 1, 1) != Win32::GGS4NoError) return 0;
    Win32::GGS4SmfInformation info;
    if (Win32::GGS4GetSmfInformation(&info, 36, 1) != Win32::GGS4NoError) __builtin_trap();
    if (info.TotalTime < 0 || info.TotalTick < 0 || info.TempoCount < 1) __builtin_trap();
    Win32::GGS4SetMasterTempo(tempo);
    if (Win32::GGS4Play(option, 1, seek, 0, keyShift) != Win32::GGS4NoError) __builtin_trap();
    static std::vector<float> out(2 * 4096);
    Win32::Stub_MidiRender(out.data(), 4096);
    Win32::GGS4PlayerStatus status;
    Win32::GGS4GetPlayerStatus(&status, 20);
    if (status.Time < 0) __builtin_trap();
    Win32::GGS4Stop(0);
    Win32::GGS4ClearList();
    return 0;
}
