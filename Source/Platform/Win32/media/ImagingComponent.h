// The imaging component: a factory, streams over memory, decoders of any format the system's image loaders
// read, their first frame, and a converter to 32-bit BGRA.
//
// CoCreateInstance (Com.h) makes the factory: CLSID_WICImagingFactory with IID_IWICImagingFactory. A decoder decodes the whole image
// when it is made (CreateDecoderFromStream fails for data no loader takes); its frame reports
// GUID_WICPixelFormat32bppRGBA when the image has alpha and GUID_WICPixelFormat24bppRGB otherwise. The
// stream's memory must stay valid until the decoder is made. Objects are reference counted (Release what a
// call handed out) and may be used from any thread, one object by one thread at a time.
#pragma once

#include "Platform/Win32/shell/Com.h"
#include "Platform/Win32/WinTypes.h"

namespace Win32 {

extern const GUID CLSID_WICImagingFactory;
extern const GUID IID_IWICImagingFactory;
extern const GUID GUID_WICPixelFormat32bppBGRA;
extern const GUID GUID_WICPixelFormat32bppRGBA;
extern const GUID GUID_WICPixelFormat32bppBGR;
extern const GUID GUID_WICPixelFormat32bppRGB;
extern const GUID GUID_WICPixelFormat24bppBGR;
extern const GUID GUID_WICPixelFormat24bppRGB;

constexpr int WICDecodeMetadataCacheOnDemand = 0;
constexpr int WICBitmapDitherTypeErrorDiffusion = 8;
constexpr int WICBitmapPaletteTypeMedianCut = 1;
constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = static_cast<HRESULT>(0x88982F50u);
constexpr HRESULT WINCODEC_ERR_WRONGSTATE = static_cast<HRESULT>(0x88982F04u);

struct WICRect {
    INT X;
    INT Y;
    INT Width;
    INT Height;
};

class IWICStream {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT InitializeFromMemory(BYTE* data, DWORD size) = 0;

protected:
    virtual ~IWICStream() = default;
};

class IWICBitmapSource {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT GetSize(UINT* width, UINT* height) = 0;
    virtual HRESULT GetPixelFormat(GUID* format) = 0;
    // The rectangle (null: the whole image) into `buffer`, rows `stride` bytes apart; E_INVALIDARG when the
    // rectangle leaves the image or the buffer is too small.
    virtual HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) = 0;

protected:
    virtual ~IWICBitmapSource() = default;
};

class IWICBitmapFrameDecode : public IWICBitmapSource {
protected:
    ~IWICBitmapFrameDecode() override = default;
};

class IWICBitmapDecoder {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // Only frame 0 exists.
    virtual HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) = 0;

protected:
    virtual ~IWICBitmapDecoder() = default;
};

class IWICFormatConverter : public IWICBitmapSource {
public:
    // Whether the converter turns `from` into `to`: into 32bppBGRA from any format a frame reports.
    virtual HRESULT CanConvert(const GUID& from, const GUID& to, BOOL* can) = 0;
    // Converts `source` into `format`; dithering, palette and threshold do not apply to that conversion.
    virtual HRESULT Initialize(IWICBitmapSource* source, const GUID& format, int dither, void* palette,
                               double alphaThreshold, int paletteType) = 0;

protected:
    ~IWICFormatConverter() override = default;
};

class IWICImagingFactory {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT CreateStream(IWICStream** stream) = 0;
    // `vendor` must be null.
    virtual HRESULT CreateDecoderFromStream(IWICStream* stream, const GUID* vendor, int options,
                                            IWICBitmapDecoder** decoder) = 0;
    virtual HRESULT CreateFormatConverter(IWICFormatConverter** converter) = 0;

protected:
    virtual ~IWICImagingFactory() = default;
};

}  // namespace Win32
