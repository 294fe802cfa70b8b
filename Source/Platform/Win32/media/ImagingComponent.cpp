// The imaging-component stand-in: factory, memory streams, decoders over GdkPixbuf's loaders, frames and the
// conversion to 32-bit BGRA.
#include "Platform/Win32/media/ImagingComponent.h"

#include "Platform/Win32/gdi/Gdi32Dib.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <vector>


namespace Win32 {

const GUID CLSID_WICImagingFactory = {0xCACAF262, 0x9370, 0x4615, {0xA1, 0x3B, 0x9F, 0x55, 0x39, 0xDA, 0x4C, 0x0A}};
const GUID IID_IWICImagingFactory = {0xEC5EC8A9, 0xC395, 0x4314, {0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF, 0x70}};
const GUID GUID_WICPixelFormat32bppBGRA = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0F}};
const GUID GUID_WICPixelFormat32bppRGBA = {0xF5C7AD2D, 0x6A8D, 0x43DD, {0xA7, 0xA8, 0xA2, 0x99, 0x35, 0x26, 0x1A, 0xE9}};
const GUID GUID_WICPixelFormat32bppBGR = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0E}};
const GUID GUID_WICPixelFormat32bppRGB = {0xD98C6B95, 0x3EFE, 0x47D6, {0xBB, 0x25, 0xEB, 0x17, 0x48, 0xAB, 0x0C, 0xF1}};
const GUID GUID_WICPixelFormat24bppBGR = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0C}};
const GUID GUID_WICPixelFormat24bppRGB = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0D}};

namespace {

// Images past this many pixel bytes (8192 x 8192 at four bytes) are not decoded; the formats that reach the
// imaging component (GIF, icons and the like) stay far below it.
constexpr std::uint64_t MaxImageBytes = std::uint64_t{1} << 28;

// Reference counting shared by every object here.
template <class Interface>
class Counted : public Interface {
public:
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

protected:
    ~Counted() override = default;

private:
    std::atomic<ULONG> m_references{1};
};

class MemoryStream final : public Counted<IWICStream> {
public:
    HRESULT InitializeFromMemory(BYTE* data, DWORD size) override {
        if (data == nullptr && size != 0) return E_INVALIDARG;
        if (Data != nullptr) return WINCODEC_ERR_WRONGSTATE;
        Data = data;
        Size = size;
        return S_OK;
    }
    const BYTE* Data = nullptr;
    DWORD Size = 0;
};

// Decoded pixels: RGB or RGBA rows, tightly packed.
struct Pixels {
    UINT Width = 0;
    UINT Height = 0;
    int Channels = 0;  // 3 or 4
    std::vector<BYTE> Rows;
};

HRESULT CopyRect(const Pixels& p, int channels, const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer,
                 bool toBgra) {
    WICRect all{0, 0, static_cast<INT>(p.Width), static_cast<INT>(p.Height)};
    const WICRect& r = rect != nullptr ? *rect : all;
    if (buffer == nullptr || r.X < 0 || r.Y < 0 || r.Width < 0 || r.Height < 0 ||
        static_cast<std::uint64_t>(r.X) + static_cast<std::uint64_t>(r.Width) > p.Width ||
        static_cast<std::uint64_t>(r.Y) + static_cast<std::uint64_t>(r.Height) > p.Height)
        return E_INVALIDARG;
    if (r.Width == 0 || r.Height == 0) return S_OK;
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(r.Width) * static_cast<std::uint64_t>(channels);
    if (stride < rowBytes ||
        static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(r.Height - 1) + rowBytes > bufferSize)
        return E_INVALIDARG;
    const std::size_t sourceRow = static_cast<std::size_t>(p.Width) * static_cast<std::size_t>(p.Channels);
    for (INT y = 0; y < r.Height; ++y) {
        const BYTE* in = p.Rows.data() + sourceRow * static_cast<std::size_t>(r.Y + y) +
                         static_cast<std::size_t>(r.X) * static_cast<std::size_t>(p.Channels);
        BYTE* out = buffer + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y);
        if (!toBgra) {
            std::memcpy(out, in, static_cast<std::size_t>(rowBytes));
            continue;
        }
        for (INT x = 0; x < r.Width; ++x, in += p.Channels, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = p.Channels == 4 ? in[3] : 255;
        }
    }
    return S_OK;
}

class Frame final : public Counted<IWICBitmapFrameDecode> {
public:
    explicit Frame(const Pixels* pixels, IWICBitmapDecoder* owner) : m_pixels(pixels), m_owner(owner) {
        m_owner->AddRef();
    }
    HRESULT GetSize(UINT* width, UINT* height) override {
        if (width == nullptr || height == nullptr) return E_INVALIDARG;
        *width = m_pixels->Width;
        *height = m_pixels->Height;
        return S_OK;
    }
    HRESULT GetPixelFormat(GUID* format) override {
        if (format == nullptr) return E_INVALIDARG;
        *format = m_pixels->Channels == 4 ? GUID_WICPixelFormat32bppRGBA : GUID_WICPixelFormat24bppRGB;
        return S_OK;
    }
    HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override {
        return CopyRect(*m_pixels, m_pixels->Channels, rect, stride, bufferSize, buffer, false);
    }
    const Pixels& Image() const { return *m_pixels; }

protected:
    ~Frame() override { m_owner->Release(); }

private:
    const Pixels* m_pixels;
    IWICBitmapDecoder* m_owner;  // keeps the pixels alive
};

class Decoder final : public Counted<IWICBitmapDecoder> {
public:
    HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
        if (frame == nullptr) return E_INVALIDARG;
        *frame = nullptr;
        if (index != 0) return E_INVALIDARG;
        *frame = new Frame(&Image, this);
        return S_OK;
    }
    Pixels Image;
};

class Converter final : public Counted<IWICFormatConverter> {
public:
    HRESULT CanConvert(const GUID& from, const GUID& to, BOOL* can) override {
        if (can == nullptr) return E_INVALIDARG;
        *can = IsEqualGUID(to, GUID_WICPixelFormat32bppBGRA) &&
               (IsEqualGUID(from, GUID_WICPixelFormat32bppRGBA) || IsEqualGUID(from, GUID_WICPixelFormat24bppRGB));
        return S_OK;
    }
    HRESULT Initialize(IWICBitmapSource* source, const GUID& format, int, void*, double, int) override {
        auto* frame = dynamic_cast<Frame*>(source);
        if (frame == nullptr || !IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) return E_INVALIDARG;
        if (m_source != nullptr) return WINCODEC_ERR_WRONGSTATE;
        frame->AddRef();
        m_source = frame;
        return S_OK;
    }
    HRESULT GetSize(UINT* width, UINT* height) override {
        if (m_source == nullptr) return WINCODEC_ERR_WRONGSTATE;
        return m_source->GetSize(width, height);
    }
    HRESULT GetPixelFormat(GUID* format) override {
        if (m_source == nullptr) return WINCODEC_ERR_WRONGSTATE;
        if (format == nullptr) return E_INVALIDARG;
        *format = GUID_WICPixelFormat32bppBGRA;
        return S_OK;
    }
    HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override {
        if (m_source == nullptr) return WINCODEC_ERR_WRONGSTATE;
        return CopyRect(m_source->Image(), 4, rect, stride, bufferSize, buffer, true);
    }

protected:
    ~Converter() override {
        if (m_source != nullptr) m_source->Release();
    }

private:
    Frame* m_source = nullptr;
};

std::uint32_t Be32(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint32_t Le32(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// What the checks below make of a file before the system loader sees it: refused, or given to the loader as it
// is or with a few bytes added after its end.
struct Feed {
    bool Accepted = false;
    std::uint64_t TailZeros = 0;   // zeros completing the padding of a BMP's last row
    bool TailEndOfImage = false;  // an end-of-image code after a JPEG's scan data
};

// A BMP whose info header is of no known size, longer than the file, whose sides are past the limit, or that
// states more palette colours than its depth can index or its file holds before the pixel data is refused
// before the system loader sees it: that loader grows its header buffer to the size the file states, sizes its
// palette from the stated count and allocates the image as soon as the header is read. So is one whose pixel
// data the file does not hold, as the files below are checked. Uncompressed rows must all be whole but the
// last, which needs only its pixels: its padding, when missing, is given to the loader as zeros (without it the
// loader would leave the row blank).
Feed CheckBmp(const BYTE* data, DWORD size) {
    Feed refused;
    if (size < 26) return refused;
    const std::uint32_t headerSize = Le32(data + 14);
    bool known = false;
    for (std::uint32_t k : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) known = known || headerSize == k;
    if (!known || headerSize > size - 14) return refused;
    // The pixel data starts after the info header and inside the file.
    const std::uint32_t dataOffset = Le32(data + 10);
    if (dataOffset < 14 + headerSize || dataOffset > size) return refused;
    std::uint64_t w = 0, h = 0;
    unsigned planes = 0, depth = 0;
    bool bottomUp = true;
    std::uint32_t compression = 0, colours = 0;
    if (headerSize == 12) {
        w = data[18] | data[19] << 8;
        h = data[20] | data[21] << 8;
        planes = data[22] | data[23] << 8;
        depth = data[24] | data[25] << 8;
    } else {
        if (size < 30) return refused;
        const auto sw = static_cast<std::int32_t>(Le32(data + 18)), sh = static_cast<std::int32_t>(Le32(data + 22));
        w = static_cast<std::uint64_t>(sw < 0 ? -static_cast<std::int64_t>(sw) : sw);
        h = static_cast<std::uint64_t>(sh < 0 ? -static_cast<std::int64_t>(sh) : sh);
        bottomUp = sh > 0;
        planes = data[26] | data[27] << 8;
        depth = data[28] | data[29] << 8;
        if (headerSize >= 40) {
            compression = Le32(data + 30);
            colours = Le32(data + 46);
        }
    }
    // One plane of a depth a BMP can have: the loader sizes its row buffers from the depth as stated.
    bool knownDepth = false;
    for (unsigned d : {1u, 4u, 8u, 16u, 24u, 32u}) knownDepth = knownDepth || depth == d;
    if (planes != 1 || !knownDepth) return refused;
    // A palette of at most as many colours as the depth indexes, each of four bytes between the headers and the
    // pixel data.
    if (depth <= 8 && colours > (1u << depth)) return refused;
    if (std::uint64_t{colours} * 4 > dataOffset - 14 - headerSize) return refused;
    const std::uint64_t rowBytes = (w * depth + 31) / 32 * 4;
    if (w == 0 || h == 0 || w * h * 4 > MaxImageBytes || rowBytes * h > MaxImageBytes) return refused;
    // The pixel data the header promises: every row of uncompressed data, run-length codes up to the end of the
    // bitmap. Other compressions are left to the loader, which refuses what it cannot read.
    const std::uint64_t available = size - dataOffset;
    Feed feed;
    switch (compression) {
        case 0:    // rows as they are
        case 3:    // rows with bit-field masks
        case 6: {  // rows with bit-field masks and alpha
            const std::uint64_t lastRowPixels = (w * depth + 7) / 8;
            if (rowBytes * (h - 1) + lastRowPixels > available) return refused;
            if (rowBytes * h > available) feed.TailZeros = rowBytes * h - available;
            break;
        }
        case 1:  // RLE8
        case 2:  // RLE4
            if (!ExpandDibRunLengths(data + dataOffset, static_cast<std::size_t>(available), compression == 2,
                                     static_cast<int>(w), static_cast<int>(h), bottomUp ? 1 : 0, nullptr, 0))
                return refused;
            break;
        default: break;
    }
    feed.Accepted = true;
    return feed;
}

// The system loader for the formats the imaging component decodes (BMP, GIF, PNG, JPEG, TIFF, icons and
// cursors), told by their signatures; null for anything else, which the system loader could otherwise take for
// one of its further formats (TGA, PNM, XPM and more) and decode what the component never would.
const char* PixbufTypeOf(const BYTE* data, DWORD size) {
    const auto starts = [data, size](std::initializer_list<int> bytes) {
        if (size < bytes.size()) return false;
        std::size_t i = 0;
        for (int b : bytes)
            if (data[i++] != static_cast<BYTE>(b)) return false;
        return true;
    };
    if (starts({'B', 'M'})) return "bmp";
    if (starts({'G', 'I', 'F', '8'})) return "gif";
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "png";
    if (starts({0xFF, 0xD8, 0xFF})) return "jpeg";
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return "tiff";
    if (starts({0, 0, 1, 0}) || starts({0, 0, 2, 0})) return "ico";
    return nullptr;
}

// ---- whole files ----
// The system loaders decode what they are given of a file cut short and leave the rest blank, without failing
// when closed; so for the formats the library's own readers know as well (PNG, BMP, JPEG) the bytes are first
// checked against what the file's own structure promises, and a file the library's reader would refuse is
// refused before a loader sees it.

// Every chunk whole, from the header chunk to the end chunk.
bool WholePng(const BYTE* data, DWORD size) {
    std::uint64_t at = 8;
    bool first = true;
    while (at + 12 <= size) {
        const std::uint32_t length = Be32(data + at);
        if (length > 0x7FFFFFFFu || at + 12 + length > size) return false;
        const BYTE* type = data + at + 4;
        if (first && std::memcmp(type, "IHDR", 4) != 0) return false;
        first = false;
        if (std::memcmp(type, "IEND", 4) == 0) return true;
        at += 12 + static_cast<std::uint64_t>(length);
    }
    return false;
}

// Marker segments whole up to a start of scan. Data that runs out inside the entropy-coded data after it (a file
// cut short, or one without its end-of-image marker) decodes as the library's JPEG reader decodes it: an
// end-of-image code is given after the data and the decoder fills in the rest. Data that runs out before a scan
// or inside a marker segment is refused, as that reader refuses it.
Feed CheckJpeg(const BYTE* data, DWORD size) {
    Feed refused, whole, cut;
    whole.Accepted = cut.Accepted = true;
    cut.TailEndOfImage = true;
    std::uint64_t at = 2;
    bool scanned = false;
    for (;;) {
        // Bytes between segments are skipped up to the next marker, as the decoder skips them.
        while (at < size && data[at] != 0xFF) ++at;
        while (at < size && data[at] == 0xFF) ++at;
        if (at >= size) return refused;
        const BYTE marker = data[at++];
        if (marker == 0xD9) return scanned ? whole : refused;
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (at + 2 > size) return refused;
        const std::uint32_t length = static_cast<std::uint32_t>(data[at]) << 8 | data[at + 1];
        if (length < 2 || at + length > size) return refused;
        at += length;
        if (marker != 0xDA) continue;
        scanned = true;
        // Entropy-coded data: a 0xFF in it is followed by a stuffed zero or a restart marker; any other code
        // ends it.
        for (;;) {
            while (at < size && data[at] != 0xFF) ++at;
            while (at + 1 < size && data[at + 1] == 0xFF) ++at;
            if (at + 1 >= size) return cut;
            const BYTE next = data[at + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                at += 2;
            } else {
                break;
            }
        }
    }
}

bool DecodeWithPixbuf(const BYTE* data, DWORD size, Pixels* out) {
    if (data == nullptr || size == 0) return false;
    const char* type = PixbufTypeOf(data, size);
    if (type == nullptr) return false;
    Feed feed;
    feed.Accepted = true;
    if (std::strcmp(type, "bmp") == 0) feed = CheckBmp(data, size);
    if (std::strcmp(type, "png") == 0) feed.Accepted = WholePng(data, size);
    if (std::strcmp(type, "jpeg") == 0) feed = CheckJpeg(data, size);
    if (!feed.Accepted) return false;
    // What the checks add after the file's own bytes, given to the loader as its last write.
    std::vector<BYTE> tail(static_cast<std::size_t>(feed.TailZeros), 0);
    if (feed.TailEndOfImage) tail.insert(tail.end(), {0xFF, 0xD9});
    // The GIF loader keeps everything until the end and only then makes its canvas, so its size is checked
    // here, from the logical screen.
    if (size >= 10 && std::memcmp(data, "GIF8", 4) == 0) {
        const std::uint64_t w = data[6] | data[7] << 8, h = data[8] | data[9] << 8;
        if (w * h * 4 > MaxImageBytes) return false;
    }
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
    if (error != nullptr) g_clear_error(&error);
    if (loader == nullptr) return false;
    // An image past the limit is stopped as soon as its size is known: loaders are asked for an empty image,
    // which they refuse to make, no further data is given, and the result is refused.
    bool tooLarge = false;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, gint w, gint h, gpointer flag) {
                         if (w <= 0 || h <= 0 ||
                             static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4 > MaxImageBytes) {
                             *static_cast<bool*>(flag) = true;
                             gdk_pixbuf_loader_set_size(l, 0, 0);
                         }
                     }),
                     &tooLarge);
    bool ok = true;
    constexpr DWORD chunk = 4096;
    for (DWORD at = 0; ok && !tooLarge && at < size; at += chunk) {
        ok = gdk_pixbuf_loader_write(loader, data + at, size - at < chunk ? size - at : chunk, &error) != FALSE;
        if (error != nullptr) g_clear_error(&error);
    }
    if (ok && !tooLarge && !tail.empty()) {
        ok = gdk_pixbuf_loader_write(loader, tail.data(), tail.size(), &error) != FALSE;
        if (error != nullptr) g_clear_error(&error);
    }
    ok = ok && !tooLarge;
    // Closing may report what the checks above let through; whatever was decoded before that is still refused.
    const bool closed = gdk_pixbuf_loader_close(loader, &error) != FALSE;
    if (error != nullptr) g_clear_error(&error);
    GdkPixbuf* pixbuf = ok && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    ok = false;
    if (pixbuf != nullptr && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
        gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
        const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
        const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
        if (width > 0 && height > 0 && (channels == 3 || channels == 4) && bytes <= MaxImageBytes &&
            rowstride >= width * channels) {
            out->Width = static_cast<UINT>(width);
            out->Height = static_cast<UINT>(height);
            out->Channels = channels;
            const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
            out->Rows.resize(row * static_cast<std::size_t>(height));
            const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
            for (int y = 0; y < height; ++y)
                std::memcpy(out->Rows.data() + row * static_cast<std::size_t>(y),
                            pixels + static_cast<std::size_t>(rowstride) * static_cast<std::size_t>(y), row);
            ok = true;
        }
    }
    g_object_unref(loader);
    return ok;
}

class Factory final : public Counted<IWICImagingFactory> {
public:
    HRESULT CreateStream(IWICStream** stream) override {
        if (stream == nullptr) return E_INVALIDARG;
        *stream = new MemoryStream;
        return S_OK;
    }
    HRESULT CreateDecoderFromStream(IWICStream* stream, const GUID* vendor, int, IWICBitmapDecoder** decoder) override {
        if (decoder == nullptr) return E_INVALIDARG;
        *decoder = nullptr;
        auto* memory = dynamic_cast<MemoryStream*>(stream);
        if (memory == nullptr || vendor != nullptr) return E_INVALIDARG;
        auto* made = new Decoder;
        if (!DecodeWithPixbuf(memory->Data, memory->Size, &made->Image)) {
            made->Release();
            return WINCODEC_ERR_COMPONENTNOTFOUND;
        }
        *decoder = made;
        return S_OK;
    }
    HRESULT CreateFormatConverter(IWICFormatConverter** converter) override {
        if (converter == nullptr) return E_INVALIDARG;
        *converter = new Converter;
        return S_OK;
    }
};

HRESULT CreateFactory(REFIID interfaceId, void** out) {
    if (!IsEqualGUID(interfaceId, IID_IWICImagingFactory)) return E_NOINTERFACE;
    *out = static_cast<IWICImagingFactory*>(new Factory);
    return S_OK;
}

const ComClassRegistration s_factoryClass{CLSID_WICImagingFactory, CreateFactory};

}  // namespace

}  // namespace Win32
