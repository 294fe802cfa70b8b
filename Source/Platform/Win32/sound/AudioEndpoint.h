// The audio endpoint interfaces (device enumerator, device, property store, audio client, render client, clock,
// notification client) over one SDL2 audio output device.
//
// CoCreateInstance (Com.h) of CLSID_MMDeviceEnumerator gives the enumerator. Its default render endpoint is the
// one SDL output device, opened on first need, asked for 48 kHz stereo 32-bit float; the format SDL obtains
// (16-bit or 32-bit integer or 32-bit float, two channels) is the endpoint's mix format, the only format a
// shared-mode client may initialise with. Every initialised client owns a ring (its endpoint buffer, at least
// two of SDL's buffers) that SDL's callback drains: the padding is the frames not yet taken, the device period
// is SDL's buffer, the clock counts frames taken at the sample rate. The started clients are summed into the
// device, as the system's shared-mode engine sums programs. SDL's output device added or removed events reach
// the registered notification clients as default-device changes of render for each role.
//
// Exclusive mode: a client may initialise in exclusive mode, event-driven, with a format of its own choosing
// that SDL can convert (16-bit or 32-bit integer or 32-bit float samples, two channels, any rate from 8000 to
// 384000 Hz; IsFormatSupported refuses the rest, 24-bit samples included). While an exclusive client is
// initialised it alone is heard on the device: SDL's callback converts its ring to the device's format and
// sets the client's event whenever a whole period of its buffer is free. Its buffer size is that period.
//
// The "no sound card" form: with RAZOD_AUDIO=null, or when SDL opens no device, there is no default endpoint
// (E_NOTFOUND). SDL's dummy and disk drivers are devices like any other.
#pragma once

#include "Platform/Win32/shell/Com.h"
#include "Platform/Win32/WinTypes.h"

namespace Win32 {

using REFERENCE_TIME = LONGLONG;  // 100-ns units

enum EDataFlow : int { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole : int { eConsole = 0, eMultimedia = 1, eCommunications = 2 };
enum AUDCLNT_SHAREMODE : int { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };

constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 2)
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    WORD wValidBitsPerSample;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {0x00000003, 0x0000, 0x0010,
                                                  {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

struct PROPERTYKEY {
    GUID fmtid;
    DWORD pid;
};
constexpr PROPERTYKEY PKEY_Device_FriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

constexpr CLSID CLSID_MMDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
constexpr IID IID_IMMDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
constexpr IID IID_IMMNotificationClient = {0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};
constexpr IID IID_IAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
constexpr IID IID_IAudioClock = {0xCD63314F, 0x3FBA, 0x4A1B, {0x81, 0x2C, 0xEF, 0x96, 0x58, 0x72, 0x8E, 0xE7}};
constexpr IID IID_IAudioRenderClient = {0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};

constexpr DWORD STGM_READ = 0;
constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 0x2;
constexpr DWORD AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x40000;

constexpr HRESULT E_NOTFOUND = static_cast<HRESULT>(0x80070490u);
constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = static_cast<HRESULT>(0x88890001u);
constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = static_cast<HRESULT>(0x88890002u);
constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88890004u);
constexpr HRESULT AUDCLNT_E_NOT_STOPPED = static_cast<HRESULT>(0x88890005u);
constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = static_cast<HRESULT>(0x88890006u);
constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = static_cast<HRESULT>(0x88890007u);
constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0x88890008u);
constexpr HRESULT AUDCLNT_E_INVALID_SIZE = static_cast<HRESULT>(0x88890009u);
constexpr HRESULT AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED = static_cast<HRESULT>(0x8889000Eu);
constexpr HRESULT AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED = static_cast<HRESULT>(0x88890019u);
constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED = static_cast<HRESULT>(0x88890014u);
constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_SET = static_cast<HRESULT>(0x88890015u);
constexpr HRESULT AUDCLNT_E_DEVICE_IN_USE = static_cast<HRESULT>(0x8889000Au);

class IMMNotificationClient : public IUnknown {
public:
    virtual HRESULT OnDeviceStateChanged(LPCWSTR deviceId, DWORD newState) = 0;
    virtual HRESULT OnDeviceAdded(LPCWSTR deviceId) = 0;
    virtual HRESULT OnDeviceRemoved(LPCWSTR deviceId) = 0;
    virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR deviceId) = 0;
    virtual HRESULT OnPropertyValueChanged(LPCWSTR deviceId, PROPERTYKEY key) = 0;

protected:
    ~IMMNotificationClient() = default;
};

class IPropertyStore : public IUnknown {
public:
    virtual HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) = 0;

protected:
    ~IPropertyStore() = default;
};

class IMMDevice : public IUnknown {
public:
    virtual HRESULT Activate(REFIID interfaceId, DWORD context, PROPVARIANT* parameters, void** out) = 0;
    virtual HRESULT OpenPropertyStore(DWORD access, IPropertyStore** out) = 0;

protected:
    ~IMMDevice() = default;
};

class IMMDeviceEnumerator : public IUnknown {
public:
    virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** out) = 0;
    virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
    virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;

protected:
    ~IMMDeviceEnumerator() = default;
};

class IAudioClient : public IUnknown {
public:
    virtual HRESULT Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                               REFERENCE_TIME periodicity, const WAVEFORMATEX* format, const GUID* sessionId) = 0;
    virtual HRESULT GetBufferSize(UINT* frames) = 0;
    virtual HRESULT GetCurrentPadding(UINT* frames) = 0;
    virtual HRESULT GetMixFormat(WAVEFORMATEX** format) = 0;  // a CoTaskMemAlloc block
    virtual HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT GetService(REFIID interfaceId, void** out) = 0;
    // Exclusive mode only: S_OK or AUDCLNT_E_UNSUPPORTED_FORMAT; the closest match is never offered.
    virtual HRESULT IsFormatSupported(AUDCLNT_SHAREMODE shareMode, const WAVEFORMATEX* format,
                                      WAVEFORMATEX** closest) = 0;
    virtual HRESULT SetEventHandle(HANDLE event) = 0;

protected:
    ~IAudioClient() = default;
};

class IAudioRenderClient : public IUnknown {
public:
    virtual HRESULT GetBuffer(UINT frames, BYTE** data) = 0;
    virtual HRESULT ReleaseBuffer(UINT frames, DWORD flags) = 0;

protected:
    ~IAudioRenderClient() = default;
};

class IAudioClock : public IUnknown {
public:
    virtual HRESULT GetFrequency(ULONGLONG* frequency) = 0;
    virtual HRESULT GetPosition(ULONGLONG* position, ULONGLONG* performanceCount) = 0;

protected:
    ~IAudioClock() = default;
};

// True when RAZOD_AUDIO=null asks every audio stand-in (this one, DirectSound, XAudio2, waveOut, ASIO) for its
// "no sound card" form.
bool NullAudioRequested();

// Test control: tells the registered notification clients that the default render device changed, as SDL's
// device events do.
void Stub_SignalDefaultAudioDeviceChange();
// Test control: with a filter, exclusive mode accepts only the formats it answers true for (and still none SDL
// cannot convert); null restores SDL's rule.
void Stub_SetExclusiveFormatFilter(bool (*accept)(const WAVEFORMATEXTENSIBLE& format));

}  // namespace Win32
