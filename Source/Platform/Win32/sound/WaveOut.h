// The multimedia waveOut device ("winmm.dll"): queued PCM headers played in turn through one SDL2 audio device.
//
// waveOutOpen opens its own SDL output device with the format asked for (PCM, 8 or 16 bits, one or two
// channels; any other format is WAVERR_BADFORMAT) and starts it. Headers must be prepared before they are
// written; SDL's callback plays the written headers in order and, once a header is used up, marks it done and
// calls the open's callback function with WOM_DONE on SDL's thread (outside every lock of this file, so the
// callback may write headers again). Without queued headers the device plays silence. waveOutReset hands every
// queued header back as done; waveOutClose refuses while headers are queued and joins SDL's thread, after which
// no callback runs any more.
//
// The "no sound card" form: with RAZOD_AUDIO=null, or when SDL opens no device, waveOutOpen answers
// MMSYSERR_NODRIVER.
#pragma once

#include "Platform/Win32/sound/AudioCompression.h"
#include "Platform/Win32/WinTypes.h"

namespace Win32 {

struct WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;

struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};

constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
constexpr DWORD CALLBACK_NULL = 0x00000;
constexpr DWORD CALLBACK_FUNCTION = 0x30000;
constexpr UINT WOM_OPEN = 0x3BB;
constexpr UINT WOM_CLOSE = 0x3BC;
constexpr UINT WOM_DONE = 0x3BD;
constexpr DWORD WHDR_DONE = 0x1;
constexpr DWORD WHDR_PREPARED = 0x2;
constexpr DWORD WHDR_INQUEUE = 0x10;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

using WaveOutCallback = void (*)(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR first,
                                 DWORD_PTR second);

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutReset(HWAVEOUT device);
MMRESULT waveOutClose(HWAVEOUT device);

}  // namespace Win32
