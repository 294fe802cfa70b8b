// DirectSound ("DSound.DLL" and the COM class CLSID_DirectSound): a primary buffer and secondary sound buffers
// mixed by the stand-in into one SDL2 audio device.
//
// CoCreateInstance of CLSID_DirectSound for IID_IDirectSound gives an uninitialised object; Initialize opens the
// SDL output device (16-bit stereo at 44100 Hz until the primary buffer's SetFormat asks for another format; SDL
// converts to what the hardware takes). Secondary buffers hold PCM of 8 or 16 bits, one or two channels; SDL's
// callback sums every playing one at its frequency, volume and pan into the device, moving its play cursor and
// stopping it at its end unless it loops. Lock hands out a copy of the regions asked for and Unlock writes them
// back, so a program never touches data that the callback is reading. A buffer created without the frequency
// control refuses SetFrequency (DSERR_CONTROLUNAVAIL); one without volume or pan control refuses those.
// DirectSoundEnumerateW lists the one device.
//
// The "no sound card" form: with RAZOD_AUDIO=null, or when SDL opens no device, Initialize answers
// DSERR_NODRIVER.
#pragma once

#include "Platform/Win32/shell/Com.h"
#include "Platform/Win32/WinTypes.h"

namespace Win32 {

constexpr CLSID CLSID_DirectSound = {0x47D4D946, 0x62E8, 0x11CF, {0x93, 0xBC, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr IID IID_IDirectSound = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr DWORD DSBCAPS_STATIC = 0x2;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x8;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr DWORD DSBCAPS_CTRLPAN = 0x40;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr DWORD DSBPLAY_LOOPING = 0x1;
constexpr DWORD DSBSTATUS_PLAYING = 0x1;
constexpr DWORD DSBSTATUS_LOOPING = 0x4;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x2;
constexpr DWORD DSCAPS_PRIMARYMONO = 0x1;
constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x2;
constexpr DWORD DSCAPS_PRIMARY8BIT = 0x4;
constexpr DWORD DSCAPS_PRIMARY16BIT = 0x8;
constexpr DWORD DSCAPS_SECONDARYMONO = 0x100;
constexpr DWORD DSCAPS_SECONDARYSTEREO = 0x200;
constexpr DWORD DSCAPS_SECONDARY8BIT = 0x400;
constexpr DWORD DSCAPS_SECONDARY16BIT = 0x800;

constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x88780082u);
constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AAu);

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;
    GUID guid3DAlgorithm;
};

struct DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
};

class IDirectSoundBuffer : public IUnknown {
public:
    virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
    virtual HRESULT GetFrequency(DWORD* frequency) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second,
                         DWORD* secondBytes, DWORD flags) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;  // 0: the data's own rate
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void* first, DWORD firstBytes, void* second, DWORD secondBytes) = 0;

protected:
    ~IDirectSoundBuffer() = default;
};

class IDirectSound : public IUnknown {
public:
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** out, IUnknown* outer) = 0;
    virtual HRESULT GetCaps(DSCAPS* caps) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT Initialize(const GUID* device) = 0;

protected:
    ~IDirectSound() = default;
};

using LPDSENUMCALLBACKW = BOOL (*)(GUID* device, LPCWSTR description, LPCWSTR module, void* context);
HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, void* context);

// A source that an initialised DirectSound object mixes in after its buffers (the DirectMusic synthesiser):
// MixInto adds `frames` stereo float frames at the device's `rate` to `mix`. It is called on the device's
// thread (or by Stub_DirectSoundRender) with the device's lock held, so it must not call into DirectSound.
class DirectSoundMixSource {
public:
    virtual void MixInto(float* mix, int frames, int rate) = 0;

protected:
    ~DirectSoundMixSource() = default;
};
// Adds the source to an object made by this stand-in (E_INVALIDARG for any other or a null source). Once
// DirectSoundDetachSource returns, the source is no longer called; a source must be detached before it goes.
HRESULT DirectSoundAttachSource(IDirectSound* object, DirectSoundMixSource* source);
void DirectSoundDetachSource(IDirectSound* object, DirectSoundMixSource* source);

// Test control: the secondary buffers that the next creations refuse when they ask for these flags (0: none).
void Stub_RefuseDirectSoundBufferFlags(DWORD flags);
// Test and benchmark control: while manual rendering is on, an initialised DirectSound object opens no SDL device
// and its buffers are mixed only when Stub_DirectSoundRender asks for `frames` stereo float frames (silence when
// no such object exists).
void Stub_DirectSoundManualRender(bool manual);
void Stub_DirectSoundRender(float* stereo, int frames);

}  // namespace Win32
