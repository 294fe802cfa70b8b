// The media reader ("Mfplat.dll", "Mfreadwrite.dll"): a source reader that decodes the audio of a file to PCM
// and its video to planar YUV.
//
// MFStartup first. A reader is made over an IMFByteStream (read synchronously through Read, Seek and GetLength)
// or a file path; it demuxes and decodes through libavformat and libavcodec. The first audio stream hands out
// 16-bit PCM at the stream's own rate and channels once the caller has set a PCM media type on it; the first
// video stream describes its frame size, rate and pixel aspect in its native type and hands out IYUV frames (the
// Y plane, then the U and V planes, unpadded) once the caller has set an IYUV type. A reader serves the kind of
// stream that the caller first asks about; the other kind's packets are skipped. Samples carry one contiguous
// buffer; times are in 100-ns units. Objects count their references; Release deletes at 0.
// Only the calls the library makes are provided; the interfaces list only those methods.
#pragma once

#include <cstdint>

#include "Platform/Win32/shell/Com.h"
#include "Platform/Win32/WinTypes.h"

namespace Win32 {

using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;
using QWORD = std::uint64_t;
using MFTIME = std::int64_t;

constexpr WORD VT_I8 = 20;
constexpr WORD VT_UI8 = 21;

constexpr HRESULT MF_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0xC00D36B4u);
constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = static_cast<HRESULT>(0xC00D36E6u);
constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = static_cast<HRESULT>(0xC00D36B3u);
constexpr HRESULT MF_E_UNSUPPORTED_BYTESTREAM_TYPE = static_cast<HRESULT>(0xC00D36C4u);
constexpr HRESULT MF_E_NOTACCEPTING = static_cast<HRESULT>(0xC00D36B5u);
constexpr HRESULT MF_E_INVALIDINDEX = static_cast<HRESULT>(0xC00D36BFu);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);

constexpr ULONG MF_VERSION = 0x00020070;
constexpr DWORD MFSTARTUP_FULL = 0;

constexpr DWORD MF_SOURCE_READER_FIRST_VIDEO_STREAM = 0xFFFFFFFC;
constexpr DWORD MF_SOURCE_READER_FIRST_AUDIO_STREAM = 0xFFFFFFFD;
constexpr DWORD MF_SOURCE_READER_ALL_STREAMS = 0xFFFFFFFE;
constexpr DWORD MF_SOURCE_READER_MEDIASOURCE = 0xFFFFFFFF;
constexpr DWORD MF_SOURCE_READERF_ERROR = 0x1;
constexpr DWORD MF_SOURCE_READERF_ENDOFSTREAM = 0x2;
constexpr DWORD MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED = 0x20;

constexpr DWORD MFBYTESTREAM_IS_READABLE = 0x1;
constexpr DWORD MFBYTESTREAM_IS_SEEKABLE = 0x4;
constexpr DWORD MFWaveFormatExConvertFlag_Normal = 0;

enum MFBYTESTREAM_SEEK_ORIGIN { msoBegin = 0, msoCurrent = 1 };

// Our own identifiers: major type and subtypes, attribute keys and interfaces.
constexpr GUID MFMediaType_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID MFAudioFormat_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID MF_MT_MAJOR_TYPE = {0x48eba18e, 0xf8c9, 0x4687, {0xbf, 0x11, 0x0a, 0x74, 0xc9, 0xf9, 0x6a, 0x8f}};
constexpr GUID MF_MT_SUBTYPE = {0xf7e34c9a, 0x42e8, 0x4714, {0xb7, 0x4b, 0xcb, 0x29, 0xd7, 0x2c, 0x35, 0xe5}};
constexpr GUID MF_MT_AUDIO_NUM_CHANNELS = {0x52a9e0f0, 0x1c43, 0x4a3b, {0x9a, 0x2f, 0x2e, 0x53, 0x5d, 0xd0, 0x4f, 0x01}};
constexpr GUID MF_MT_AUDIO_SAMPLES_PER_SECOND = {0x52a9e0f0, 0x1c43, 0x4a3b, {0x9a, 0x2f, 0x2e, 0x53, 0x5d, 0xd0, 0x4f, 0x02}};
constexpr GUID MF_MT_AUDIO_BITS_PER_SAMPLE = {0x52a9e0f0, 0x1c43, 0x4a3b, {0x9a, 0x2f, 0x2e, 0x53, 0x5d, 0xd0, 0x4f, 0x03}};
constexpr GUID MF_MT_AUDIO_BLOCK_ALIGNMENT = {0x52a9e0f0, 0x1c43, 0x4a3b, {0x9a, 0x2f, 0x2e, 0x53, 0x5d, 0xd0, 0x4f, 0x04}};
constexpr GUID MF_MT_AUDIO_AVG_BYTES_PER_SECOND = {0x52a9e0f0, 0x1c43, 0x4a3b, {0x9a, 0x2f, 0x2e, 0x53, 0x5d, 0xd0, 0x4f, 0x05}};
constexpr GUID MFMediaType_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// Planar 4:2:0, Y then U then V ("IYUV").
constexpr GUID MFVideoFormat_IYUV = {0x56555949, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// What a video stream holds before decoding (the native type's subtype).
constexpr GUID MFVideoFormat_Coded = {0x64657463, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// UINT64 attributes: width in the high 32 bits and height in the low; rate and aspect numerator high, denominator low.
constexpr GUID MF_MT_FRAME_SIZE = {0x9a7d1c40, 0x5e21, 0x4b0f, {0x8f, 0x31, 0x52, 0x0c, 0x7e, 0x44, 0xa1, 0x01}};
constexpr GUID MF_MT_FRAME_RATE = {0x9a7d1c40, 0x5e21, 0x4b0f, {0x8f, 0x31, 0x52, 0x0c, 0x7e, 0x44, 0xa1, 0x02}};
constexpr GUID MF_MT_PIXEL_ASPECT_RATIO = {0x9a7d1c40, 0x5e21, 0x4b0f, {0x8f, 0x31, 0x52, 0x0c, 0x7e, 0x44, 0xa1, 0x03}};
constexpr GUID MF_MT_DEFAULT_STRIDE = {0x9a7d1c40, 0x5e21, 0x4b0f, {0x8f, 0x31, 0x52, 0x0c, 0x7e, 0x44, 0xa1, 0x04}};
constexpr GUID MF_MT_ALL_SAMPLES_INDEPENDENT = {0x9a7d1c40, 0x5e21, 0x4b0f, {0x8f, 0x31, 0x52, 0x0c, 0x7e, 0x44, 0xa1, 0x05}};
constexpr GUID MF_PD_DURATION = {0x6c990d33, 0xbb8e, 0x477a, {0x85, 0x98, 0x0d, 0x5d, 0x96, 0xfc, 0xd8, 0x8a}};
constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr IID IID_IMFAttributes = {0x2cd2d921, 0xc447, 0x44a7, {0xa1, 0x3c, 0x4a, 0xda, 0xbf, 0xc2, 0x47, 0xe3}};
constexpr IID IID_IMFByteStream = {0xad4c1b00, 0x4bf7, 0x422f, {0x91, 0x75, 0x75, 0x66, 0x93, 0xd9, 0x13, 0x0d}};

class IMFAttributes : public IUnknown {
public:
    virtual HRESULT GetUINT32(const GUID& key, UINT32* value) = 0;
    virtual HRESULT GetUINT64(const GUID& key, UINT64* value) = 0;
    virtual HRESULT GetGUID(const GUID& key, GUID* value) = 0;
    virtual HRESULT SetUINT32(const GUID& key, UINT32 value) = 0;
    virtual HRESULT SetUINT64(const GUID& key, UINT64 value) = 0;
    virtual HRESULT SetGUID(const GUID& key, const GUID& value) = 0;
    virtual HRESULT GetCount(UINT32* count) = 0;
};

class IMFMediaType : public IMFAttributes {};

class IMFAsyncResult;
class IMFAsyncCallback : public IUnknown {
public:
    virtual HRESULT GetParameters(DWORD* flags, DWORD* queue) = 0;
    virtual HRESULT Invoke(IMFAsyncResult* result) = 0;
};

class IMFAsyncResult : public IUnknown {
public:
    virtual HRESULT GetState(IUnknown** state) = 0;
    virtual HRESULT GetStatus() = 0;
    virtual HRESULT SetStatus(HRESULT status) = 0;
    virtual HRESULT GetObject(IUnknown** object) = 0;
    virtual IUnknown* GetStateNoAddRef() = 0;
};

class IMFByteStream : public IUnknown {
public:
    virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
    virtual HRESULT GetLength(QWORD* length) = 0;
    virtual HRESULT SetLength(QWORD length) = 0;
    virtual HRESULT GetCurrentPosition(QWORD* position) = 0;
    virtual HRESULT SetCurrentPosition(QWORD position) = 0;
    virtual HRESULT IsEndOfStream(BOOL* end) = 0;
    virtual HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) = 0;
    virtual HRESULT BeginRead(BYTE* buffer, ULONG count, IMFAsyncCallback* callback, IUnknown* state) = 0;
    virtual HRESULT EndRead(IMFAsyncResult* result, ULONG* read) = 0;
    virtual HRESULT Write(const BYTE* buffer, ULONG count, ULONG* written) = 0;
    virtual HRESULT BeginWrite(const BYTE* buffer, ULONG count, IMFAsyncCallback* callback, IUnknown* state) = 0;
    virtual HRESULT EndWrite(IMFAsyncResult* result, ULONG* written) = 0;
    virtual HRESULT Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD flags, QWORD* position) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT Close() = 0;
};

class IMFMediaBuffer : public IUnknown {
public:
    virtual HRESULT Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetCurrentLength(DWORD* length) = 0;
};

class IMFSample : public IUnknown {
public:
    virtual HRESULT GetSampleTime(LONGLONG* time) = 0;
    virtual HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) = 0;
    // Buffer 0 is the sample's one buffer (with a reference); any other index MF_E_INVALIDINDEX.
    virtual HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) = 0;
};

class IMFSourceReader : public IUnknown {
public:
    virtual HRESULT GetStreamSelection(DWORD stream, BOOL* selected) = 0;
    virtual HRESULT SetStreamSelection(DWORD stream, BOOL selected) = 0;
    virtual HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) = 0;
    virtual HRESULT SetCurrentMediaType(DWORD stream, DWORD* reserved, IMFMediaType* type) = 0;
    virtual HRESULT SetCurrentPosition(const GUID& format, const PROPVARIANT& position) = 0;
    virtual HRESULT ReadSample(DWORD stream, DWORD controlFlags, DWORD* actualStream, DWORD* streamFlags,
                               LONGLONG* timestamp, IMFSample** sample) = 0;
    virtual HRESULT GetPresentationAttribute(DWORD stream, const GUID& key, PROPVARIANT* value) = 0;
};

HRESULT MFStartup(ULONG version, DWORD flags);
HRESULT MFShutdown();
HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32 initialSize);
HRESULT MFCreateMediaType(IMFMediaType** type);
HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* type, WAVEFORMATEX** format, UINT32* size, UINT32 flags);
HRESULT MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state, IMFAsyncResult** result);
HRESULT MFInvokeCallback(IMFAsyncResult* result);
HRESULT MFCreateSourceReaderFromByteStream(IMFByteStream* stream, IMFAttributes* attributes, IMFSourceReader** reader);
HRESULT MFCreateSourceReaderFromURL(LPCWSTR url, IMFAttributes* attributes, IMFSourceReader** reader);

// Test control: the `count`-th ReadSample from now (1 = the next one), on any reader, fails with E_FAIL; 0 off.
void Stub_FailReadSampleAfter(int count);
// Test control: how many times MFStartup and MFShutdown were called since the process started.
int Stub_MFStartupCount();
int Stub_MFShutdownCount();

}  // namespace Win32
