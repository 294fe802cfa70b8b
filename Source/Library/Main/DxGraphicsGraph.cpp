// Graph handles: records and shared images, creation options, texture formats and tiles, draw information,
// deletion and the queries on graphs.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

namespace {

// The cast treats the header as the start of a GraphRecord. It is used only on headers that belong
// to graph handles.
GraphRecord* AsGraph(HandleHeader* header) { return reinterpret_cast<GraphRecord*>(header); }

// Rounds up to the next multiple of 16: 40 gives 48, 48 stays 48, 0 stays 0.
constexpr std::size_t Align16(std::size_t n) { return (n + 15) / 16 * 16; }

// Room a record needs for `count` draw entries.
int GraphRecordSizeFor(int count) {
    // The size is the offset of the entry array plus `count` entries. It never drops below
    // sizeof(GraphRecord), so a small count, 0 included, still gives a full record.
    const std::size_t base = offsetof(GraphRecord, Draw.Hard.Entries);
    const std::size_t size = base + static_cast<std::size_t>(count) * sizeof(GraphDrawEntry);
    return static_cast<int>(std::max(size, sizeof(GraphRecord)));
}

}  // namespace

// ---- lookups and queries ----

GraphRecord* GetGraphRecord(int handle, int noWait) {
    // Negative handles and handles of any other type give null. So does every handle while the
    // graph manager is not initialized.
    if (handle < 0 || Handle_GetType(handle) != HandleType_Graph) return nullptr;
    if (!HandleManageArray[HandleType_Graph].InitializeFlag) return nullptr;
    // noWait is passed on to Handle_FinishPendingLoad, and a null result stays null for the
    // caller.
    return AsGraph(Handle_FinishPendingLoad(handle, noWait));
}

int IsValidGraphHandle(int handle) { return GetGraphRecord(handle) != nullptr ? 1 : 0; }

int GetGraphDimensions(int handle, int* width, int* height) {
    int w, h;
    // Handles -4 and -2 report the screen size instead of a record's size.
    if (handle == -4 || handle == -2) {
        w = GraphicsSys.ScreenWidth;
        h = GraphicsSys.ScreenHeight;
    } else if (GraphRecord* r = GetGraphRecord(handle)) {
        w = r->Width;
        h = r->Height;
    } else {
        // Shadow maps keep no size until their records are built.
        return -1;
    }
    // Either output pointer may be null. Only the non-null ones are written, and only on success.
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return 0;
}

int GetGraphTextureDimensions(int handle, int* width, int* height) {
    GraphRecord* r = GetGraphRecord(handle);
    if (r == nullptr || r->Image == nullptr) return -1;
    int w = r->Width, h = r->Height;
    // A hardware image with tiles reports its first tile's texture size. That size can be larger
    // than the graph, because tile sizes from ListTextureTileSizes are rounded up. Software images
    // report Width and Height.
    if (r->Image->Format.Hardware && r->Image->TileCount > 0) {
        w = r->Image->Tiles[0].TextureWidth;
        h = r->Image->Tiles[0].TextureHeight;
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return 0;
}

int CountGraphHandles() {
    const HandleManager& m = HandleManageArray[HandleType_Graph];
    // Gives 0 until the graph handle manager is initialized.
    return m.InitializeFlag ? m.Count : 0;
}

int IsGraphMultiSampled(int handle) {
    GraphRecord* r = GetGraphRecord(handle);
    if (r == nullptr || r->Image == nullptr) return 0;
    // Only hardware images can count as multisampled. A software image, or a record with no image,
    // gives 0.
    return r->Image->Format.Hardware && r->Image->Format.MultiSampleCount != 0 ? 1 : 0;
}

void DumpGraphHandle(HandleHeader* header) {
    GraphRecord* r = AsGraph(header);
    const char16_t* file = GetGraphLoadSourceFileName(r);
    // The file name shows as "None" when the source name is null or empty.
    Log_AddFormatUtf16(u"Handle:0x%08x Size:%dx%d UsePos:%d,%d File:%s", header->Handle, r->Width, r->Height, r->UseX,
                       r->UseY, file != nullptr && file[0] != 0 ? file : u"None");
}

// Deletion follows the current async-load use flag.
int ReleaseGraphHandle(int handle) { return Handle_Delete(handle, ASyncLoad_GetUseFlag(), 0); }

int SetGraphDeviceLostDelete(int handle, int flag) {
    // Fetches with noWait set, so the flag can be set on a graph that is still loading.
    GraphRecord* r = GetGraphRecord(handle, 1);
    if (r == nullptr) return -1;
    r->DeviceLostDelete = flag != 0;
    return 0;
}

int DeleteGraphsFlaggedDeviceLostDelete() {
    HandleManager& m = HandleManageArray[HandleType_Graph];
    if (!m.InitializeFlag) return 0;
    // Walks the slots from the lowest to the highest used index. It stops early once Count is 0.
    // Slots that are empty, or graphs with no image, are skipped.
    for (int i = m.LowestIndex; i <= m.HighestIndex && m.Count > 0; ++i) {
        GraphRecord* r = AsGraph(m.Slots[i]);
        if (r != nullptr && r->Image != nullptr && r->DeviceLostDelete) Handle_Delete(r->Header.Handle, 0, 0);
    }
    return 0;
}

int SetGraphLostNotify(int handle, int* lostFlag) {
    GraphRecord* r = GetGraphRecord(handle);
    if (r == nullptr) return -1;
    r->LostNotify = lostFlag;
    // The flag is cleared when it is registered. DestroyGraphRecord sets it to 1 when the graph
    // goes.
    if (lostFlag != nullptr) *lostFlag = 0;
    return 0;
}

int IsGraphKeptOnDeleteAll(HandleHeader* header) {
    const GraphRecord* r = AsGraph(header);
    // Protected graphs are always kept. Font-protected ones are kept only while the system is not
    // shutting down.
    return r->Protected || (r->FontProtected && !GraphicsSys.ShuttingDownFlag) ? 1 : 0;
}

int SetNewGraphsDeletedWithAll(int flag) {
    // The stored flag is the inverse: a nonzero flag clears CreateFontProtected, so new graphs go
    // with delete-all. The getter below inverts it back.
    GraphicsSys.CreateFontProtected = flag == 0;
    return 0;
}

int GetNewGraphsDeletedWithAll() { return GraphicsSys.CreateFontProtected ? 0 : 1; }

int SetGraphCreateOption24(int flag) {
    // A zero flag turns NoSeparateAlpha on for graphs created afterwards.
    GraphicsSys.CreateNoSeparateAlpha = flag == 0;
    return 0;
}

int SetGraphCreateOption25(const void* pointer) {
    // Only whether the pointer is null is used; what it points to is never read.
    // TransferTransColorOption below works the same way.
    GraphicsSys.CreateNoPaletteGraphs = pointer == nullptr;
    return 0;
}

int SetTransferTransColorOption(const void* pointer) {
    GraphicsSys.TransferTransColorOption = pointer == nullptr;
    return 0;
}

int SetTransparentColorRGB(int red, int green, int blue) {
    // In 8-bit colour mode the call is ignored but still returns 0, while GetTransparentColor
    // returns -1.
    if (GraphicsSys.ColorBitDepth == 8) return 0;
    // Each part is cut to 8 bits and packed as 0xRRGGBB. Red 0x12, green 0x34 and blue 0x56 give
    // 0x123456; a red of 300 is stored as 44.
    GraphicsSys.CreateTransColor = (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
    return 0;
}

int GetTransparentColor(int* red, int* green, int* blue) {
    if (GraphicsSys.ColorBitDepth == 8) return -1;
    const int c = GraphicsSys.CreateTransColor;
    if (red != nullptr) *red = c >> 16 & 0xFF;
    if (green != nullptr) *green = c >> 8 & 0xFF;
    if (blue != nullptr) *blue = c & 0xFF;
    return 0;
}

// ---- creation options ----

void InitGraphCreateParams(GraphCreateParams* p) {
    // The parameters are zeroed first. Fields with no global counterpart here, such as BlendGraph,
    // SingleTexture, Protected, ChannelCount, FloatChannels and Option10, stay 0.
    const GraphicsSystemState& g = GraphicsSys;
    *p = GraphCreateParams{};
    p->TransColor = g.CreateTransColor;
    p->ColorDepth = g.CreateColorDepth;
    p->ChannelBits = g.CreateChannelBits;
    p->AlphaTest = g.CreateAlphaTest;
    p->AlphaChannel = g.CreateAlphaChannel;
    p->CubeMap = g.CreateCubeMap;
    // The two "Off" globals are inverted, so Option9 and DrawTargetDepthBuffer are on while those
    // globals are 0.
    p->Option9 = g.CreateOption9Off == 0;
    p->Option11 = g.CreateOption11;
    p->DrawTarget = g.CreateDrawTarget;
    p->DrawTargetAlpha = g.CreateDrawTargetAlpha;
    p->DrawTargetFloat = g.CreateDrawTargetFloat;
    p->DrawTargetDepthBuffer = g.CreateDepthBufferOff == 0;
    p->DrawTargetMipLevels = g.CreateDrawTargetMipLevels;
    p->DrawTargetChannelCount = g.CreateDrawTargetChannelCount;
    p->DepthBufferBits = g.CreateDepthBufferBits;
    p->MultiSampleCount = g.CreateMultiSampleCount;
    p->MultiSampleQuality = g.CreateMultiSampleQuality;
    p->MipLevels = g.CreateMipLevels;
    p->MaxTextureSize = g.CreateMaxTextureSize;
    p->Option23 = g.CreateOption23;
    p->NoSeparateAlpha = g.CreateNoSeparateAlpha;
    p->NoPaletteGraphs = g.CreateNoPaletteGraphs;
    p->FontProtected = g.CreateFontProtected;
    p->WantedSlot = g.CreateWantedSlot;
}

// Fixed values that ignore the global create settings. Only the depth and the two alpha flags come
// from the caller.
void InitGraphCreateParamsDefault(GraphCreateParams* p, int colorDepth, int alphaTest, int alphaChannel) {
    *p = GraphCreateParams{};
    p->TransColor = 0xFF00FF;
    p->ColorDepth = colorDepth;
    p->AlphaTest = alphaTest;
    p->AlphaChannel = alphaChannel;
    p->Option9 = 1;
    p->MipLevels = 1;
    p->Option23 = 1;
    p->NoSeparateAlpha = 1;
}

// Like the default set, but the graph is a draw target with the caller's target alpha, and Option9
// and AlphaTest stay 0.
void InitGraphCreateParamsForTarget(GraphCreateParams* p, int colorDepth, int alphaChannel, int targetAlpha) {
    *p = GraphCreateParams{};
    p->TransColor = 0xFF00FF;
    p->ColorDepth = colorDepth;
    p->AlphaChannel = alphaChannel;
    p->DrawTarget = 1;
    p->DrawTargetAlpha = targetAlpha;
    p->MipLevels = 1;
    p->Option23 = 1;
    p->NoSeparateAlpha = 1;
}

void InitGraphLoadParams(GraphLoadParams* p) {
    *p = GraphLoadParams{};
    // Image-load settings come from FillImageLoadSettings, the create part from the current
    // globals, and the transfer flag from SetTransferTransColorOption.
    FillImageLoadSettings(&p->ImageLoad, 0);
    InitGraphCreateParams(&p->Create);
    p->TransferTransColor = GraphicsSys.TransferTransColorOption;
}

// ---- texture formats ----

void DeriveGraphTextureFormat(GraphFormatDescriptor* out, const GraphCreateParams* p, int width, int height,
                              int sourceAlpha, int sourcePalette, int paletteBits, int compressionKind,
                              int mipOverride) {
    // Every descriptor field is a byte, so values are clamped: 300 gives 255 and -1 gives 0.
    auto Byte = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    GraphFormatDescriptor& d = *out;
    d = GraphFormatDescriptor{};
    d.Hardware = Byte(GraphicsSys.HardwareFlag);
    d.CubeMap = Byte(p->CubeMap);
    d.Option5 = Byte(p->Option9);
    d.Option6 = Byte(p->Option10);
    d.Option7 = Byte(p->Option11);
    d.CompressionKind = Byte(compressionKind);

    int mips;
    // An override other than -1 wins. A MipLevels of -1 means a full chain, counting halvings
    // until both sides reach 1. For 256x64 the width goes 256→128→…→1, giving 9 levels. A
    // MipLevels of 0 means 1.
    if (mipOverride != -1) {
        mips = mipOverride;
    } else if (p->MipLevels == -1) {
        mips = 1;
        for (int w = std::max(width, 1), h = std::max(height, 1); w > 1 || h > 1; ++mips) {
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
        }
    } else {
        mips = p->MipLevels == 0 ? 1 : p->MipLevels;
    }
    d.MipLevels = Byte(mips);

    if (p->DrawTarget == 1) {
        d.DrawTarget = 1;
        d.Alpha = Byte(p->DrawTargetAlpha);
        d.MipLevels = 1;
        d.AlphaTest = 0;
        d.BlendGraph = 0;
        d.Option5 = 0;
    } else {
        d.Alpha = Byte(sourceAlpha);
        d.AlphaTest = Byte(p->AlphaTest);
        d.BlendGraph = Byte(p->BlendGraph);
    }

    // A software graph keeps only Alpha, BlendGraph, Option6 and Option7. Each software graph that
    // is not a blend graph is marked as a draw target, whatever p->DrawTarget says. Depth falls
    // back to the screen's.
    if (!d.Hardware) {
        const GraphFormatDescriptor keep = d;
        d = GraphFormatDescriptor{};
        d.Alpha = keep.Alpha;
        d.BlendGraph = keep.BlendGraph;
        d.Option6 = keep.Option6;
        d.Option7 = keep.Option7;
        d.ColorDepth = Byte(p->ColorDepth != 0 ? p->ColorDepth : GetScreenColorDepth());
        d.Palette = Byte(sourcePalette);
        d.Reserved4 = 1;
        d.DrawTarget = keep.BlendGraph ? 0 : 1;
        return;
    }

    // Without an explicit depth, a hardware graph with alpha gets 32 bits and any other gets the
    // screen depth.
    d.ColorDepth = Byte(p->ColorDepth != 0 ? p->ColorDepth : d.Alpha ? 32 : GetScreenColorDepth());
    d.ChannelCount = Byte(p->ChannelCount);
    // ChannelBits is kept only when a positive channel count asks for channels.
    d.ChannelBits = Byte(p->ChannelCount > 0 ? p->ChannelBits : 0);
    d.Float = Byte(p->FloatChannels);
    d.Reserved4 = 0;
    // Alpha wins over the alpha test.
    if (d.Alpha) d.AlphaTest = 0;
    // Blend graphs are forced to 32-bit with alpha, and they return before any draw-target or
    // palette settings apply.
    if (d.BlendGraph) {
        d.ColorDepth = 32;
        d.Alpha = 1;
        d.AlphaTest = 0;
        d.DrawTarget = 0;
        return;
    }
    // Draw targets replace the mip, channel and float values set above with the draw-target ones,
    // and they add multisampling.
    if (d.DrawTarget) {
        d.MipLevels = Byte(p->DrawTargetMipLevels > 0 ? p->DrawTargetMipLevels : 1);
        d.ChannelCount = Byte(p->DrawTargetChannelCount);
        d.ChannelBits = Byte(p->ChannelBits);
        d.Float = Byte(p->DrawTargetFloat);
        d.MultiSampleCount = Byte(p->MultiSampleCount);
        d.MultiSampleQuality = Byte(p->MultiSampleQuality);
    } else if (sourcePalette && p->ColorDepth == 0 && d.ChannelCount == 0 && !d.Float) {
        d.Palette = 1;
        d.ColorDepth = paletteBits == 4 ? 4 : 8;
    }
}

int ComputeTextureFormatCode(const GraphFormatDescriptor* f) {
    // Compression kinds 1 to 11 map to codes 12 to 22, before any other check.
    if (f->CompressionKind >= 1 && f->CompressionKind <= 11) return 11 + f->CompressionKind;
    const int bits = f->ChannelBits;
    const int depth = f->ColorDepth;
    // One- and two-channel formats start at 27 and 31, or at 41 and 45 for draw targets, then add
    // 2 for float and 1 for wide. For example, a two-channel float target with no bits and depth
    // 64 is wide, giving 45+2+1=48.
    if (f->ChannelCount == 1 || f->ChannelCount == 2) {
        bool wide;
        if (bits != 0) {
            wide = f->Float ? bits >= 32 : bits >= 16;
        } else if (f->ChannelCount == 1) {
            wide = f->Float ? depth >= 32 : depth >= 16;
        } else {
            wide = f->Float ? depth >= 64 : depth >= 32;
        }
        const int first = f->ChannelCount == 1 ? (f->DrawTarget ? 41 : 27) : (f->DrawTarget ? 45 : 31);
        return first + (f->Float ? 2 : 0) + (wide ? 1 : 0);
    }
    // Depths 4 and 8 map to codes 0 to 5, whether or not the graph is a draw target.
    if (depth == 4) return f->Alpha ? 2 : f->AlphaTest ? 4 : 0;
    if (depth == 8) return f->Alpha ? 3 : f->AlphaTest ? 5 : 1;
    // With explicit bits, float counts as wide from 32 bits; without them, from a depth of 128.
    const bool wideFloat = bits != 0 ? bits >= 32 : depth >= 128;
    // Draw targets use codes 35 to 40: float 39 or 40, more than 8 bits 38, alpha or alpha test
    // 37, otherwise 35 for 16-bit and 36 for anything else.
    if (f->DrawTarget) {
        if (f->Float) return wideFloat ? 40 : 39;
        if (bits > 8) return 38;
        if (f->Alpha || f->AlphaTest) return 37;
        return depth == 16 ? 35 : 36;
    }
    if (f->Float) return wideFloat ? 26 : 25;
    if (bits > 8) return 24;
    // Plain textures: 16-bit gives 6, 8 or 10, and any other depth gives 7, 9 or 11. For example,
    // 32-bit with alpha gives 9.
    if (depth == 16) return f->Alpha ? 8 : f->AlphaTest ? 10 : 6;
    return f->Alpha ? 9 : f->AlphaTest ? 11 : 7;
}

PixelFormat* FindTextureColorFormat(int code) {
    // The table is filled on the first call with a valid code and reused after that. Codes 0 to 5
    // and 23 are never set here and keep the static zero-initialized entry.
    static PixelFormat formats[GraphTextureFormatCount];
    static bool ready;
    if (code < 0 || code >= GraphTextureFormatCount) return nullptr;
    if (!ready) {
        auto Mask = [](int index, int bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
            SetupPixelFormat(&formats[index], bits, r, g, b, a, 0, 0, 0);
        };
        auto Channels = [](int index, int count, int bits, int isFloat) {
            SetupPixelFormat(&formats[index], 0, 0, 0, 0, 0, count, bits, isFloat);
        };
        // Codes 6/7 and 35/36 share the same 16-bit and 32-bit colour-mask layouts, so ordinary
        // textures and draw targets of those depths get identical formats.
        for (int base : {6, 35}) {
            Mask(base, 16, 0xF800, 0x7E0, 0x1F, 0);
            Mask(base + 1, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        }
        Mask(8, 16, 0xF00, 0xF0, 0xF, 0xF000);
        SetPixelFormatARGB8(&formats[9]);
        Mask(10, 16, 0x7C00, 0x3E0, 0x1F, 0x8000);
        SetPixelFormatARGB8(&formats[11]);
        SetPixelFormatARGB8(&formats[37]);
        // Compressed codes 12 to 22 take the 8-bit ARGB base plus the kind. Kind 1 counts as 4
        // bits per pixel and the rest as 8.
        for (int kind = 1; kind <= 11; ++kind) {
            PixelFormat& f = formats[11 + kind];
            SetPixelFormatARGB8(&f);
            f.compression = static_cast<std::uint8_t>(kind);
            f.bitsPerPixel = kind == 1 ? 4 : 8;
        }
        // These match the code choice: 24/38 are 16-bit integer, 25/39 are 16-bit float, and 26/40
        // are 32-bit float, all with four channels.
        for (int base : {24, 38}) {
            Channels(base, 4, 16, 0);
            Channels(base + 1, 4, 16, 1);
            Channels(base + 2, 4, 32, 1);
        }
        // For each one- or two-channel base, the four following codes are 8-bit, 16-bit, 16-bit
        // float and 32-bit float, which is the base plus float×2 plus wide.
        for (int base : {27, 31, 41, 45}) {
            const int count = base == 27 || base == 41 ? 1 : 2;
            Channels(base, count, 8, 0);
            Channels(base + 1, count, 16, 0);
            Channels(base + 2, count, 16, 1);
            Channels(base + 3, count, 32, 1);
        }
        ready = true;
    }
    return &formats[code];
}

// Builds a minimal descriptor with no channels, float or compression. For example, alpha on,
// 32-bit and not a target gives code 9.
PixelFormat* LookupTextureColorFormat(int alpha, int alphaTest, int is32Bit, int drawTarget) {
    GraphFormatDescriptor d{};
    d.Alpha = alpha != 0;
    d.AlphaTest = alphaTest != 0;
    d.ColorDepth = is32Bit ? 32 : 16;
    d.DrawTarget = drawTarget != 0;
    return FindTextureColorFormat(ComputeTextureFormatCode(&d));
}

// ---- tiles ----

int ListTextureTileSizes(int extent, int* out, int allowOneTexture, int forceSplit, int largestSize,
                         int blockCompressed) {
    const GraphicsSystemState& g = GraphicsSys;
    // The limit m is the caller's size when one is given, otherwise the device maximum.
    // Block-compressed textures never go below 4.
    const int m = largestSize != 0 ? largestSize : g.MaxTextureSize;
    const int d = blockCompressed ? 4 : 1;
    const bool powerOfTwo = g.PowerOfTwoRequired && !g.NonPowerOfTwoConditional;
    std::vector<int> sizes;
    // The extent fits one texture as it is, rounded up to a multiple of 4 when block-compressed:
    // 301 becomes 304.
    if (!forceSplit && !powerOfTwo && extent <= m) {
        sizes.push_back(blockCompressed ? (extent + 3) / 4 * 4 : extent);
    } else if (extent <= d || m <= 0) {
        sizes.push_back(d);
    } else {
        // e is m halved until it is no larger than the extent, or until it reaches d.
        int e = m;
        while (e > extent && e > d) e /= 2;
        // The extent is split when a single texture is not allowed and a size was given or the
        // extent is wider than the screen, or when e is still m. Otherwise one texture of e,
        // doubled when e is short, is used: m 2048 and extent 300 give e 256, then 512.
        const bool split =
            (!allowOneTexture && (largestSize != 0 || extent > g.ScreenWidth)) || static_cast<long long>(e) * 2 > m;
        // Greedy fill with m 1024 and extent 2500. 1024 is taken, 1476 remain, e stays. 1024 is
        // taken, 452 remain, e drops to 256. 256 is taken, 196 remain. 196 is more than 256*3/4,
        // so the last size becomes 512, giving 1024, 1024, 512.
        if (split) {
            int remaining = extent;
            for (;;) {
                sizes.push_back(e);
                remaining -= e;
                if (remaining <= 0) break;
                if (remaining > e * 3 / 4 && e < m) {
                    sizes.back() = e * 2;
                    break;
                }
                while (e > remaining && e > d) e /= 2;
            }
            const std::size_t n = sizes.size();
            // Two equal sizes at the end merge into one of twice the size when that still fits m.
            if (n >= 2 && sizes[n - 1] == sizes[n - 2] && static_cast<long long>(sizes[n - 1]) * 2 <= m) {
                sizes.pop_back();
                sizes.back() *= 2;
            }
        } else {
            sizes.push_back(e < extent ? e * 2 : e);
        }
    }
    // With out null, only the count is returned. Callers make a count call first, then a fill call
    // into an array of that size.
    if (out != nullptr) std::copy(sizes.begin(), sizes.end(), out);
    return static_cast<int>(sizes.size());
}

int ComputeMipLevelSize(int width, int height, int level, int* outWidth, int* outHeight) {
    // Integer halving per level, with a zero result reported as 1. For 100x30 at level 5, the
    // width goes to 3 and the height goes to 0, so the result is 3x1.
    for (int i = 0; i < level; ++i) {
        width /= 2;
        height /= 2;
    }
    if (outWidth != nullptr) *outWidth = width <= 0 ? 1 : width;
    if (outHeight != nullptr) *outHeight = height <= 0 ? 1 : height;
    return 0;
}

int ClipBlitRectsForTexture(const GraphTile* tile, const Win32::RECT* sourceRect, int destX, int destY, int width,
                            int height, Win32::RECT* outSource, Win32::RECT* outDest) {
    // Intersects the destination rectangle, in image coordinates, with the tile's used area. For a
    // tile at X 256 and a destination from 200 with width 100, the result is 256..300. outDest
    // becomes 0..44 within the tile, and the source becomes sx+56..sx+100.
    const int left = std::max(destX, tile->X);
    const int top = std::max(destY, tile->Y);
    const int right = std::min(destX + width, tile->X + tile->UsedWidth);
    const int bottom = std::min(destY + height, tile->Y + tile->UsedHeight);
    if (left >= right || top >= bottom) return -1;
    if (outDest != nullptr) *outDest = Win32::RECT{left - tile->X, top - tile->Y, right - tile->X, bottom - tile->Y};
    if (outSource != nullptr) {
        const int sx = sourceRect != nullptr ? sourceRect->left : 0;
        const int sy = sourceRect != nullptr ? sourceRect->top : 0;
        *outSource = Win32::RECT{sx + left - destX, sy + top - destY, sx + right - destX, sy + bottom - destY};
    }
    return 0;
}

int ClipBlitRectsForTexturePart(const GraphDrawEntry* entry, const Win32::RECT* sourceRect, int destX, int destY,
                                int width, int height, Win32::RECT* outSource, Win32::RECT* outDest) {
    // Same clipping against one draw entry's destination area. Here outDest is mapped into the
    // entry's source coordinates by way of SrcX and SrcY.
    const int left = std::max(destX, entry->DestX);
    const int top = std::max(destY, entry->DestY);
    const int right = std::min(destX + width, entry->DestX + entry->Width);
    const int bottom = std::min(destY + height, entry->DestY + entry->Height);
    if (left >= right || top >= bottom) return -1;
    if (outDest != nullptr)
        *outDest = Win32::RECT{entry->SrcX + left - entry->DestX, entry->SrcY + top - entry->DestY,
                               entry->SrcX + right - entry->DestX, entry->SrcY + bottom - entry->DestY};
    if (outSource != nullptr) {
        const int sx = sourceRect != nullptr ? sourceRect->left : 0;
        const int sy = sourceRect != nullptr ? sourceRect->top : 0;
        *outSource = Win32::RECT{sx + left - destX, sy + top - destY, sx + right - destX, sy + bottom - destY};
    }
    return 0;
}

// ---- set-up ----

int SetupGraphHandle(const GraphCreateParams* p, int handle, int width, int height, int sourceAlpha,
                     int sourcePalette, int paletteBits, int compressionKind, int mipOverride, int asyncFlag) {
    // noWait is set, and a graph needs a positive size and parameters.
    GraphRecord* r = GetGraphRecord(handle, 1);
    if (r == nullptr || p == nullptr || width <= 0 || height <= 0) return -1;
    GraphFormatDescriptor format;
    DeriveGraphTextureFormat(&format, p, width, height, sourceAlpha, sourcePalette, paletteBits, compressionKind,
                             mipOverride);

    std::vector<GraphTile> tiles;
    if (format.Hardware) {
        // A single-texture graph gets one tile of exactly its own size. Otherwise the sizes from
        // ListTextureTileSizes form a row-major grid, where each X and Y is the sum of the sizes
        // before it.
        if (p->SingleTexture) {
            tiles.push_back(GraphTile{nullptr, 0, 0, 0, 0, width, height});
        } else {
            const int blocks = compressionKind != 0;
            const int across = ListTextureTileSizes(width, nullptr, 1, 0, p->MaxTextureSize, blocks);
            const int down = ListTextureTileSizes(height, nullptr, 1, 0, p->MaxTextureSize, blocks);
            std::vector<int> xs(static_cast<std::size_t>(across)), ys(static_cast<std::size_t>(down));
            ListTextureTileSizes(width, xs.data(), 1, 0, p->MaxTextureSize, blocks);
            ListTextureTileSizes(height, ys.data(), 1, 0, p->MaxTextureSize, blocks);
            for (int y = 0, row = 0; row < down; y += ys[static_cast<std::size_t>(row)], ++row) {
                for (int x = 0, col = 0; col < across; x += xs[static_cast<std::size_t>(col)], ++col)
                    tiles.push_back(GraphTile{nullptr, x, y, 0, 0, xs[static_cast<std::size_t>(col)],
                                              ys[static_cast<std::size_t>(row)]});
            }
        }
        // A draw target that would need more than one tile is refused.
        if (format.DrawTarget && tiles.size() > 1) return -1;
        // Each non-square tile is cut to its shorter side, and square pieces are appended along
        // the longer one: 512x128 at X gives squares at X, X+128, X+256 and X+384. The loop stops
        // at `original`, so the appended pieces are not visited again.
        if (GraphicsSys.SquareTexturesRequired) {
            const std::size_t original = tiles.size();
            for (std::size_t i = 0; i < original; ++i) {
                GraphTile& t = tiles[i];
                if (t.TextureWidth == t.TextureHeight) continue;
                const int side = std::min(t.TextureWidth, t.TextureHeight);
                const bool wide = t.TextureWidth > t.TextureHeight;
                const int pieces = ((wide ? t.TextureWidth : t.TextureHeight) + side - 1) / side;
                const GraphTile first = t;
                tiles[i].TextureWidth = tiles[i].TextureHeight = side;
                for (int k = 1; k < pieces; ++k)
                    tiles.push_back(GraphTile{nullptr, first.X + (wide ? k * side : 0), first.Y + (wide ? 0 : k * side),
                                              0, 0, side, side});
            }
        }
        // The used area is the part of the graph inside the tile. With the 2500-wide split above,
        // the last tile at 2048 uses 452 of its 512, and a square piece wholly past the edge uses
        // 0.
        for (GraphTile& t : tiles) {
            t.UsedWidth = std::clamp(width - t.X, 0, t.TextureWidth);
            t.UsedHeight = std::clamp(height - t.Y, 0, t.TextureHeight);
        }
    }

    // One allocation holds the image, then the tile array at a 16-aligned offset, then one
    // back-end block per tile of TextureBlockSize rounded up to 16. A negative block size is
    // treated as 0.
    const std::size_t blockSize = Align16(static_cast<std::size_t>(std::max(ActiveGraphicsBackEnd().TextureBlockSize, 0)));
    const std::size_t tilesAt = Align16(sizeof(GraphImage));
    const std::size_t blocksAt = tilesAt + Align16(tiles.size() * sizeof(GraphTile));
    GraphImage* image = static_cast<GraphImage*>(DXCALLOC(blocksAt + tiles.size() * blockSize));
    if (image == nullptr) {
        Log_AddTextUtf16(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
        return -1;
    }
    // The image starts with one reference, and DestroyGraphRecord frees it when the count reaches
    // 0. A MovieHandle of -1 means there is no movie to delete.
    image->RefCount = 1;
    image->MovieHandle = -1;
    image->Format = format;
    image->TransColor = p->TransColor;
    image->Width = width;
    image->Height = height;
    image->SingleTexture = p->SingleTexture;
    // On failure the allocation is freed, and the record is left with no image.
    auto Fail = [&] {
        DXFREE(image);
        r->Image = nullptr;
        return -1;
    };

    if (format.Hardware) {
        image->FormatCode = ComputeTextureFormatCode(&format);
        image->MipLevels = format.MipLevels;
        image->TileCount = static_cast<int>(tiles.size());
        // The tiles live inside the image's own allocation, so freeing the image frees them too.
        // TextureBlock stays null when the back end asks for no block.
        image->Tiles = reinterpret_cast<GraphTile*>(reinterpret_cast<std::uint8_t*>(image) + tilesAt);
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            image->Tiles[i] = tiles[i];
            image->Tiles[i].TextureBlock =
                blockSize != 0 ? reinterpret_cast<std::uint8_t*>(image) + blocksAt + i * blockSize : nullptr;
        }
        if (format.DrawTarget && p->DrawTargetDepthBuffer) {
            image->DepthBuffer = 1;
            // 32 bits map to format 2 and 24 bits to 1; any other bit count maps to 0.
            image->DepthFormat = p->DepthBufferBits == 32 ? 2 : p->DepthBufferBits == 24 ? 1 : 0;
        }
        if (Graphics_Hardware_CreateGraphTextures(image, asyncFlag) < 0) return Fail();
    } else if (format.BlendGraph) {
        image->FormatCode = GraphFormat_Soft32;
        if (SetupMemImg(&image->MemImg, width, height, -1, 0, MemImgType_Value8, 0, 0, 1, nullptr) < 0) {
            Log_AddTextUtf16(u"ブレンド画像用メモリイメージの作成に失敗しました\n");
            return Fail();
        }
    } else {
        const bool wide = format.ColorDepth == 32;
        image->FormatCode = wide ? (format.Alpha ? GraphFormat_Soft32Alpha : GraphFormat_Soft32)
                                 : (format.Alpha ? GraphFormat_Soft16Alpha : GraphFormat_Soft16);
        const int type = wide ? MemImgType_X8R8G8B8 : MemImgType_R5G6B5;
        // A palette image uses 0xFFFF as its transparent value. Otherwise the transparent RGB
        // colour is packed into the memory image's pixel format, with alpha 255.
        const std::uint32_t trans =
            format.Palette ? 0xFFFFu
                           : PackPixelColor(GetMemImgPixelFormat(type, 0, 0), p->TransColor >> 16 & 0xFF,
                                            p->TransColor >> 8 & 0xFF, p->TransColor & 0xFF, 255);
        if (SetupMemImg(&image->MemImg, width, height, -1, trans, type, format.Palette, format.Alpha, 1, nullptr) < 0) {
            Log_AddTextUtf16(u"メモリイメージの作成に失敗しました\n");
            return Fail();
        }
    }

    // The record gets its image only after every creation step has succeeded. The use rectangle is
    // reset to the whole graph in both integer and float form.
    r->Image = image;
    r->Protected = p->Protected;
    r->FontProtected = p->FontProtected;
    r->UseX = r->UseY = 0;
    r->UseXF = r->UseYF = 0.0f;
    r->Width = width;
    r->Height = height;
    r->WidthF = static_cast<float>(width);
    r->HeightF = static_cast<float>(height);
    if (BuildTextureDrawInfo(handle, 0, asyncFlag) < 0) return -1;  // the image goes with the half-made handle
    return 0;
}

// A software graph becomes a sub-image of its use rectangle. A hardware graph gets one draw entry
// for each tile that overlaps the use rectangle, taken from the float fields when `fractional` is
// set. Only the first 256 tiles are examined.
int BuildTextureDrawInfo(int handle, int fractional, int /*asyncFlag*/) {
    GraphRecord* r = GetGraphRecord(handle, 1);
    if (r == nullptr || r->Image == nullptr) return -1;
    GraphImage* image = r->Image;
    if (!image->Format.Hardware) {
        MakeMemImgSubImage(&r->Draw.SoftImage, &image->MemImg, r->UseX, r->UseY, r->Width, r->Height);
        return IsMemImgValid(&r->Draw.SoftImage) ? 0 : -1;
    }

    const float left = fractional ? r->UseXF : static_cast<float>(r->UseX);
    const float top = fractional ? r->UseYF : static_cast<float>(r->UseY);
    const float w = fractional ? r->WidthF : static_cast<float>(r->Width);
    const float h = fractional ? r->HeightF : static_cast<float>(r->Height);
    const int examined = std::min(image->TileCount, 256);
    auto Overlaps = [&](const GraphTile& t) {
        return t.X < left + w && t.X + t.UsedWidth > left && t.Y < top + h && t.Y + t.UsedHeight > top;
    };
    int count = 0;
    for (int i = 0; i < examined; ++i) count += Overlaps(image->Tiles[i]) ? 1 : 0;
    // A use rectangle that touches no tile's used area is an error.
    if (count == 0) {
        Log_AddTextUtf16(u"テクスチャ描画情報の作成に失敗しました\n");
        return -1;
    }
    // When the entries outgrow the inline space and the current record size, the record is
    // resized, and r is looked up again instead of keeping the old pointer.
    if (count > GraphRecordDrawEntries && r->Header.RecordSize < GraphRecordSizeFor(count)) {
        if (Handle_ResizeRecord(handle, GraphRecordSizeFor(count)) < 0) {
            Log_AddTextUtf16(u"画像描画情報格納用メモリの確保に失敗しました\n");
            return -1;
        }
        r = GetGraphRecord(handle, 1);
    }
    r->Draw.Hard.Count = count;
    GraphDrawEntry* entry = GraphDrawEntries(r);
    for (int i = 0; i < examined; ++i) {
        GraphTile& t = image->Tiles[i];
        if (!Overlaps(t)) continue;
        const float x1 = std::max(left, static_cast<float>(t.X));
        const float y1 = std::max(top, static_cast<float>(t.Y));
        const float x2 = std::min(left + w, static_cast<float>(t.X + t.UsedWidth));
        const float y2 = std::min(top + h, static_cast<float>(t.Y + t.UsedHeight));
        GraphDrawEntry& e = *entry++;
        e = GraphDrawEntry{};
        // Destination values are relative to the use rectangle, and source values are relative to
        // the tile. The integer copies are truncations of the float ones.
        e.DestXF = x1 - left;
        e.DestYF = y1 - top;
        e.SrcXF = x1 - static_cast<float>(t.X);
        e.SrcYF = y1 - static_cast<float>(t.Y);
        e.WidthF = x2 - x1;
        e.HeightF = y2 - y1;
        e.DestX = static_cast<int>(e.DestXF);
        e.DestY = static_cast<int>(e.DestYF);
        e.SrcX = static_cast<int>(e.SrcXF);
        e.SrcY = static_cast<int>(e.SrcYF);
        e.Width = static_cast<int>(e.WidthF);
        e.Height = static_cast<int>(e.HeightF);
        // UVs are source positions divided by the texture size. With a tile at X 256 and a texture
        // 512 wide, a use rectangle from 0 that is 500 wide gives SrcXF 0 and WidthF 244, so u
        // runs from 0 to 244/512.
        const float tw = static_cast<float>(t.TextureWidth), th = static_cast<float>(t.TextureHeight);
        const float u1 = e.SrcXF / tw, v1 = e.SrcYF / th;
        const float u2 = (e.SrcXF + e.WidthF) / tw, v2 = (e.SrcYF + e.HeightF) / th;
        const float px1 = e.DestXF, py1 = e.DestYF, px2 = e.DestXF + e.WidthF, py2 = e.DestYF + e.HeightF;
        e.Corners[0] = GraphCorner{px1, py1, u1, v1};
        e.Corners[1] = GraphCorner{px2, py1, u2, v1};
        e.Corners[2] = GraphCorner{px1, py2, u1, v2};
        e.Corners[3] = GraphCorner{px2, py2, u2, v2};
        // Marks corners on, or above, the line from (0,h) to (w,0) of the use rectangle. With
        // w=h=100, corner (0,0) gives 1 and corner (100,100) gives 0.
        for (int c = 0; c < 4; ++c)
            e.AboveDiagonal[c] = e.Corners[c].Y <= h - e.Corners[c].X * h / w ? 1 : 0;
        // The entry points into the image's tile array, so it stays valid only while that image
        // lives.
        e.Tile = &t;
    }
    return 0;
}

// ---- deletion ----

int DestroyGraphRecord(HandleHeader* header) {
    // The handle is dropped as a draw target before its image is touched.
    ForgetDrawTargetGraph(header->Handle);
    GraphRecord* r = AsGraph(header);
    if (GraphImage* image = r->Image) {
        // The per-record software sub-image is always released. The shared image itself is freed,
        // along with its movie and textures or memory image, only when its last reference goes.
        if (!image->Format.Hardware) ReleaseMemImg(&r->Draw.SoftImage);
        if (--image->RefCount <= 0) {
            if (image->MovieHandle != -1) Handle_Delete(image->MovieHandle, 0, 0);
            if (image->Format.Hardware) {
                Graphics_Hardware_ReleaseGraphTextures(image);
            } else {
                ReleaseMemImg(&image->MemImg);
            }
            DXFREE(image);
        }
        r->Image = nullptr;
    }
    // Blocks the record owns are freed and nulled, so a second pass sees no stale pointers.
    for (void*& block : r->OwnedBlocks) {
        DXFREE(block);
        block = nullptr;
    }
    ReleaseGraphLoadSource(r);
    // Sets the flag registered by SetGraphLostNotify, so the holder can see that the graph is
    // gone.
    if (r->LostNotify != nullptr) *r->LostNotify = 1;
    return 0;
}

}  // namespace RaZod
