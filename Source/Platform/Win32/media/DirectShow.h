// The filter-graph interfaces: media samples and allocators, pins, filters and their enumerators, the pull
// reader, the filter graph with its control, seeking, event and audio interfaces, and the media types.
//
// The graph itself (CLSID_FilterGraph), its file source, its splitter-decoder over FFmpeg, the audio renderer and
// the null renderer are made by CoCreateInstance (DirectShowGraph.cpp); the base classes that filters are built
// on are in DirectShowBase.h. Every object is reference counted; Release what a call handed out. Methods that a
// stand-in object has no use for answer E_NOTIMPL unless it overrides them.
#pragma once

#include "Platform/Win32/WinTypes.h"
#include "Platform/Win32/gdi/Gdi32Dib.h"
#include "Platform/Win32/media/MediaFoundation.h"
#include "Platform/Win32/shell/Com.h"
#include "Platform/Win32/user/User32.h"

namespace Win32 {

using REFERENCE_TIME = LONGLONG;  // 100 ns units

enum PIN_DIRECTION : int {
    PINDIR_INPUT = 0,
    PINDIR_OUTPUT = 1,
};

// Results of the graph and its filters.
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
constexpr HRESULT VFW_S_PARTIAL_RENDER = 0x00040242;
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT VFW_E_NO_ALLOCATOR = static_cast<HRESULT>(0x8004020Au);
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
constexpr HRESULT VFW_E_INVALID_DIRECTION = static_cast<HRESULT>(0x80040208u);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = static_cast<HRESULT>(0x80040207u);
constexpr HRESULT VFW_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80040217u);
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
constexpr HRESULT VFW_E_NOT_COMMITTED = static_cast<HRESULT>(0x80040211u);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = static_cast<HRESULT>(0x8004020Fu);
constexpr HRESULT VFW_E_SIZENOTSET = static_cast<HRESULT>(0x80040212u);
constexpr HRESULT VFW_E_BADALIGN = static_cast<HRESULT>(0x8004020Eu);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = static_cast<HRESULT>(0x80040225u);
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
constexpr HRESULT VFW_E_TIMEOUT = static_cast<HRESULT>(0x8004022Eu);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025Fu);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265u);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT OLE_S_FIRST = 0x00040000;

// Event codes of IMediaEvent.
constexpr LONG EC_COMPLETE = 1;
constexpr LONG EC_USERABORT = 2;
constexpr LONG EC_ERRORABORT = 3;
constexpr LONG INFINITE_WAIT = -1;

// Media types: the major types, subtypes and format types of the graph. The FourCC-based ones carry their
// four-character code (or wave format tag) in the first field.
constexpr GUID MEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID MEDIATYPE_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID MEDIATYPE_Stream = {0x3b1f7a65, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x30}};
constexpr GUID MEDIASUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID MEDIASUBTYPE_MPEG1Audio = {0x3b1f7a65, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x31}};
constexpr GUID FORMAT_VideoInfo = {0x3b1f7a60, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x10}};
constexpr GUID FORMAT_WaveFormatEx = {0x3b1f7a60, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x11}};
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
    BYTE* pbFormat;  // a CoTaskMemAlloc block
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

struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
};

class IBaseFilter;
class IFilterGraph;

struct PIN_INFO {
    IBaseFilter* pFilter;  // holds a reference
    PIN_DIRECTION dir;
    WCHAR achName[128];
};

struct FILTER_INFO {
    WCHAR achName[128];
    IFilterGraph* pGraph;  // holds a reference when not null
};

enum FILTER_STATE : int { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

class IMediaSample : public IUnknown {
public:
    // The sample's data; S_OK.
    virtual HRESULT GetPointer(BYTE** data) = 0;
    virtual LONG GetSize() { return 0; }
    virtual HRESULT GetTime(REFERENCE_TIME*, REFERENCE_TIME*) { return E_NOTIMPL; }
    virtual HRESULT SetTime(REFERENCE_TIME*, REFERENCE_TIME*) { return E_NOTIMPL; }
    virtual HRESULT IsDiscontinuity() { return S_FALSE; }
    virtual HRESULT SetDiscontinuity(BOOL) { return E_NOTIMPL; }
    // Bytes of valid data.
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG) { return E_NOTIMPL; }
};

class IMemAllocator : public IUnknown {
public:
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    // Waits for a free sample while the allocator is committed.
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

class IEnumMediaTypes : public IUnknown {
public:
    // Up to `count` types, each a CoTaskMemAlloc block (with its format) the caller frees with DeleteMediaType.
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
};

class IPin : public IUnknown {
public:
    virtual HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) { return E_NOTIMPL; }
    virtual HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_NOTIMPL; }
    virtual HRESULT Disconnect() { return E_NOTIMPL; }
    virtual HRESULT ConnectedTo(IPin** pin) {
        if (pin != nullptr) *pin = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) { return VFW_E_NOT_CONNECTED; }
    virtual HRESULT QueryPinInfo(PIN_INFO*) { return E_NOTIMPL; }
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE*) { return E_NOTIMPL; }
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes**) { return E_NOTIMPL; }
    virtual HRESULT EndOfStream() { return E_NOTIMPL; }
    virtual HRESULT BeginFlush() { return E_NOTIMPL; }
    virtual HRESULT EndFlush() { return E_NOTIMPL; }
    virtual HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return E_NOTIMPL; }
};

class IMemInputPin : public IUnknown {
public:
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) = 0;
    virtual HRESULT Receive(IMediaSample* sample) = 0;
};

// The pull model: an output pin of a source that a downstream pin reads bytes from. Sample times are byte
// positions x 10,000,000.
class IAsyncReader : public IUnknown {
public:
    virtual HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                     IMemAllocator** actual) = 0;
    virtual HRESULT Request(IMediaSample* sample, DWORD_PTR user) = 0;
    virtual HRESULT WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) = 0;
    virtual HRESULT SyncReadAligned(IMediaSample* sample) = 0;
    virtual HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
    virtual HRESULT Length(LONGLONG* total, LONGLONG* available) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
};

class IEnumPins : public IUnknown {
public:
    // Up to `count` pins, each with one reference; S_OK when all were given, S_FALSE when fewer.
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
};

class IReferenceClock : public IUnknown {
public:
    virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
};

class IMediaFilter : public IUnknown {
public:
    virtual HRESULT Stop() { return E_NOTIMPL; }
    virtual HRESULT Pause() { return E_NOTIMPL; }
    virtual HRESULT Run(REFERENCE_TIME) { return E_NOTIMPL; }
    virtual HRESULT GetState(DWORD, FILTER_STATE*) { return E_NOTIMPL; }
    virtual HRESULT SetSyncSource(IReferenceClock*) { return E_NOTIMPL; }
    virtual HRESULT GetSyncSource(IReferenceClock**) { return E_NOTIMPL; }
};

class IBaseFilter : public IMediaFilter {
public:
    // A new enumerator over the filter's pins, with one reference.
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    virtual HRESULT FindPin(LPCWSTR, IPin**) { return E_NOTIMPL; }
    virtual HRESULT QueryFilterInfo(FILTER_INFO*) { return E_NOTIMPL; }
    virtual HRESULT JoinFilterGraph(IFilterGraph*, LPCWSTR) { return E_NOTIMPL; }
};

class IEnumFilters : public IUnknown {
public:
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
};

// The graph's side that its filters report events to (EC_COMPLETE at a renderer's end of stream).
class IMediaEventSink : public IUnknown {
public:
    virtual HRESULT Notify(LONG code, LONG_PTR first, LONG_PTR second) = 0;
};

// The filter graph and its control interfaces.
constexpr CLSID CLSID_FilterGraph = {0x3b1f7a62, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x01}};
constexpr CLSID CLSID_NullRenderer = {0x3b1f7a62, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x40}};
constexpr CLSID CLSID_AudioRenderer = {0x3b1f7a62, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x41}};
constexpr CLSID CLSID_MediaSplitter = {0x3b1f7a62, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x42}};
constexpr CLSID CLSID_AsyncFileReader = {0x3b1f7a62, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x43}};
constexpr IID IID_IGraphBuilder = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x02}};
constexpr IID IID_IMediaControl = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x03}};
constexpr IID IID_IMediaSeeking = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x04}};
constexpr IID IID_IBasicAudio = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x05}};
constexpr IID IID_IMediaEvent = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x08}};
constexpr IID IID_IMediaFilter = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x09}};
constexpr IID IID_IBaseFilter = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x0a}};
constexpr IID IID_IPin = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x0b}};
constexpr IID IID_IMemInputPin = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x0c}};
constexpr IID IID_IAsyncReader = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x0d}};
constexpr IID IID_IMemAllocator = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x0e}};
constexpr IID IID_IMediaEventSink = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x0f}};
constexpr IID IID_IFilterGraph = {0x3b1f7a63, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x12}};
constexpr GUID TIME_FORMAT_MEDIA_TIME = {0x3b1f7a64, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x06}};
constexpr GUID TIME_FORMAT_FRAME = {0x3b1f7a64, 0x91c4, 0x4e1d, {0x9a, 0x2e, 0x61, 0x0d, 0x53, 0x7c, 0x44, 0x07}};

constexpr DWORD AM_SEEKING_NoPositioning = 0;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 1;

class IFilterGraph : public IUnknown {
public:
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter*) { return E_NOTIMPL; }
    virtual HRESULT EnumFilters(IEnumFilters**) { return E_NOTIMPL; }
    virtual HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) { return E_NOTIMPL; }
    virtual HRESULT Reconnect(IPin*) { return E_NOTIMPL; }
    virtual HRESULT Disconnect(IPin*) { return E_NOTIMPL; }
};

class IGraphBuilder : public IFilterGraph {
public:
    virtual HRESULT Connect(IPin*, IPin*) { return E_NOTIMPL; }
    virtual HRESULT Render(IPin*) { return E_NOTIMPL; }
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
};

class IMediaControl : public IUnknown {
public:
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() { return E_NOTIMPL; }
    virtual HRESULT GetState(LONG timeoutMilliseconds, FILTER_STATE* state) = 0;
};

class IMediaEvent : public IUnknown {
public:
    // The next event, waiting up to the timeout (ms; INFINITE_WAIT without limit); E_ABORT when none came.
    virtual HRESULT GetEvent(LONG*, LONG_PTR*, LONG_PTR*, LONG) { return E_NOTIMPL; }
    // Waits up to the timeout for the end of the stream (EC_COMPLETE, EC_USERABORT or EC_ERRORABORT into
    // `code`); E_ABORT when the time ran out.
    virtual HRESULT WaitForCompletion(LONG, LONG*) { return E_NOTIMPL; }
    virtual HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) { return S_OK; }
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
    // Hundredths of a decibel, -10000 (silent) to 0 (full).
    virtual HRESULT put_Volume(LONG volume) = 0;
    virtual HRESULT get_Volume(LONG*) { return E_NOTIMPL; }
};

// Media type blocks: a copy owns a new format block; FreeMediaType releases the format (and pUnk) and clears it.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
void FreeMediaType(AM_MEDIA_TYPE& type);
// A CoTaskMemAlloc'ed copy, or null; DeleteMediaType frees such a block with its format.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);
void DeleteMediaType(AM_MEDIA_TYPE* type);

}  // namespace Win32
