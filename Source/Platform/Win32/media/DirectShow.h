// The DirectShow interfaces that the MP3 conversion's helpers and the movie layer call: media samples, media
// types, filters, their pin enumerators and pins, and the filter graph's control interfaces.
//
// Only declarations: no filter graph exists here (CoCreateInstance refuses CLSID_FilterGraph), so objects of
// these interfaces come from whoever builds the graph (the tests build their own). Every object is reference
// counted; Release what a call handed out.
#pragma once

#include "Platform/Win32/WinTypes.h"
#include "Platform/Win32/gdi/Gdi32Dib.h"
#include "Platform/Win32/shell/Com.h"
#include "Platform/Win32/user/User32.h"

namespace Win32 {

using REFERENCE_TIME = LONGLONG;  // 100 ns units

enum PIN_DIRECTION : int {
    PINDIR_INPUT = 0,
    PINDIR_OUTPUT = 1,
};

class IMediaSample {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // The sample's data; S_OK.
    virtual HRESULT GetPointer(BYTE** data) = 0;
    // Bytes of valid data.
    virtual LONG GetActualDataLength() = 0;

protected:
    virtual ~IMediaSample() = default;
};

class IPin {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;

protected:
    virtual ~IPin() = default;
};

class IEnumPins {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // Up to `count` pins, each with one reference; S_OK when all were given, S_FALSE when fewer.
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;

protected:
    virtual ~IEnumPins() = default;
};

class IBaseFilter {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // A new enumerator over the filter's pins, with one reference.
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;

protected:
    virtual ~IBaseFilter() = default;
};

// Media types: the major type, format type and subtypes the movie renderer accepts. The YUV subtypes carry
// their four-character code in the first field.
constexpr GUID MEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID FORMAT_VideoInfo = {0x3b1f7a60, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x10}};
constexpr GUID MEDIASUBTYPE_YV12 = {0x32315659, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID MEDIASUBTYPE_NV12 = {0x3231564E, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID MEDIASUBTYPE_YUY2 = {0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID MEDIASUBTYPE_UYVY = {0x59565955, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID MEDIASUBTYPE_YVYU = {0x55595659, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID MEDIASUBTYPE_NV11 = {0x3131564E, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID MEDIASUBTYPE_RGB24 = {0x3b1f7a61, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x18}};
constexpr GUID MEDIASUBTYPE_RGB32 = {0x3b1f7a61, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x20}};
constexpr GUID MEDIASUBTYPE_RGB565 = {0x3b1f7a61, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x16}};
constexpr GUID MEDIASUBTYPE_RGB555 = {0x3b1f7a61, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x15}};
constexpr GUID MEDIASUBTYPE_RGB8 = {0x3b1f7a61, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x08}};

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

// The format block of FORMAT_VideoInfo; an 8-bit format's 256 palette entries follow it.
struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

// The filter graph and its control interfaces.
constexpr CLSID CLSID_FilterGraph = {0x3b1f7a62, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x01}};
constexpr IID IID_IGraphBuilder = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x02}};
constexpr IID IID_IMediaControl = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x03}};
constexpr IID IID_IMediaSeeking = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x04}};
constexpr IID IID_IBasicAudio = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x05}};
constexpr GUID TIME_FORMAT_MEDIA_TIME = {0x3b1f7a64, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x06}};
constexpr GUID TIME_FORMAT_FRAME = {0x3b1f7a64, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x07}};

enum FILTER_STATE : int { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
constexpr DWORD AM_SEEKING_NoPositioning = 0;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 1;

class IGraphBuilder : public IUnknown {
public:
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
};

class IMediaControl : public IUnknown {
public:
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT GetState(LONG timeoutMilliseconds, FILTER_STATE* state) = 0;
};

class IMediaSeeking : public IUnknown {
public:
    virtual HRESULT SetTimeFormat(const GUID& format) = 0;
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
    virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
    virtual HRESULT SetRate(double rate) = 0;
};

class IBasicAudio : public IUnknown {
public:
    virtual HRESULT put_Volume(LONG volume) = 0;
};

}  // namespace Win32
