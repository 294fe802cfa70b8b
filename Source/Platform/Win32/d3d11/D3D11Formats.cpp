// The DXGI_FORMAT table of the Direct3D 11 stand-in: GL storage, upload layout, swizzle, family and what each
// format allows.
#include "Platform/Win32/d3d11/D3D11Formats.h"

namespace Win32::D3D11 {

namespace {

// Shorthand for the swizzle column: each of the four entries names the channel that red, green,
// blue and alpha read, and I (GL_ONE) makes that channel read as one, so a format without alpha
// reads it as opaque.
constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, I = GL_ONE;

// Family groups rows that share one GL storage and may view each other's resources. kOwn means no
// family: such a row matches only itself in SameFamily and has no family depth row.
enum Family { kOwn = 0, kRgba8, kBgra8, kR32, kR24G8, kR16, kBc7 };

// Columns: format, family, internal, upload format, upload type, bytes, compressed, depth, stencil, typeless,
// render target, BPTC, swizzle. Rows of a family list the colour storage first.
const FormatInfo kFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, kOwn, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false, false, false, false, true, false,
     {R, G, B, A}},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, kOwn, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false, false, false, false, true,
     false, {R, G, B, A}},
    {DXGI_FORMAT_R16G16B16A16_UNORM, kOwn, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, false, false, false, false, true,
     false, {R, G, B, A}},
    {DXGI_FORMAT_R32G32_FLOAT, kOwn, GL_RG32F, GL_RG, GL_FLOAT, 8, false, false, false, false, true, false,
     {R, G, I, I}},
    {DXGI_FORMAT_R8G8B8A8_TYPELESS, kRgba8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, false, true, true,
     false, {R, G, B, A}},
    {DXGI_FORMAT_R8G8B8A8_UNORM, kRgba8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, false, false, true,
     false, {R, G, B, A}},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, kOwn, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, false, false,
     true, false, {R, G, B, A}},
    {DXGI_FORMAT_R16G16_FLOAT, kOwn, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, false, false, false, false, true, false,
     {R, G, I, I}},
    {DXGI_FORMAT_R16G16_UNORM, kOwn, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, false, false, false, false, true, false,
     {R, G, I, I}},
    {DXGI_FORMAT_R32_TYPELESS, kR32, GL_R32F, GL_RED, GL_FLOAT, 4, false, false, false, true, true, false,
     {R, I, I, I}},
    {DXGI_FORMAT_R32_FLOAT, kR32, GL_R32F, GL_RED, GL_FLOAT, 4, false, false, false, false, true, false, {R, I, I, I}},
    {DXGI_FORMAT_D32_FLOAT, kR32, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, false, true, false, false,
     false, false, {R, I, I, I}},
    {DXGI_FORMAT_R24G8_TYPELESS, kR24G8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true,
     true, true, false, false, {R, I, I, I}},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, kR24G8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false,
     true, true, false, false, false, {R, I, I, I}},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, kR24G8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false,
     true, true, false, false, false, {R, I, I, I}},
    {DXGI_FORMAT_R8G8_UNORM, kOwn, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false, false, false, false, true, false,
     {R, G, I, I}},
    {DXGI_FORMAT_R16_TYPELESS, kR16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, false, false, false, true, true, false,
     {R, I, I, I}},
    {DXGI_FORMAT_R16_UNORM, kR16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, false, false, false, false, true, false,
     {R, I, I, I}},
    {DXGI_FORMAT_D16_UNORM, kR16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, true, false,
     false, false, false, {R, I, I, I}},
    {DXGI_FORMAT_R16_FLOAT, kOwn, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false, false, false, false, true, false,
     {R, I, I, I}},
    {DXGI_FORMAT_R8_UNORM, kOwn, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, false, false, true, false,
     {R, I, I, I}},
    {DXGI_FORMAT_BC1_UNORM, kOwn, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, true, false, false, false, false, false,
     {R, G, B, A}},
    {DXGI_FORMAT_BC2_UNORM, kOwn, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true, false, false, false, false, false,
     {R, G, B, A}},
    {DXGI_FORMAT_BC3_UNORM, kOwn, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true, false, false, false, false, false,
     {R, G, B, A}},
    {DXGI_FORMAT_B5G6R5_UNORM, kOwn, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false, false, false, true,
     false, {R, G, B, I}},
    {DXGI_FORMAT_B5G5R5A1_UNORM, kOwn, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false, false,
     false, true, false, {R, G, B, A}},
    {DXGI_FORMAT_B8G8R8A8_TYPELESS, kBgra8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, true, true,
     false, {R, G, B, A}},
    {DXGI_FORMAT_B8G8R8A8_UNORM, kBgra8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, false, true,
     false, {R, G, B, A}},
    {DXGI_FORMAT_B8G8R8X8_TYPELESS, kBgra8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, true, true,
     false, {R, G, B, I}},
    {DXGI_FORMAT_B8G8R8X8_UNORM, kBgra8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, false, true,
     false, {R, G, B, I}},
    {DXGI_FORMAT_BC7_TYPELESS, kBc7, GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0, 16, true, false, false, true, false, true,
     {R, G, B, A}},
    {DXGI_FORMAT_BC7_UNORM, kBc7, GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0, 16, true, false, false, false, false, true,
     {R, G, B, A}},
    {DXGI_FORMAT_BC7_UNORM_SRGB, kBc7, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0, 0, 16, true, false, false, false, false,
     true, {R, G, B, A}},
    {DXGI_FORMAT_B4G4R4A4_UNORM, kOwn, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false, false, false, false,
     true, false, {R, G, B, A}},
};

}  // namespace

// A linear scan over the static table that returns the first row with that format. The pointer is
// into the table and lives for the whole program, so callers may compare rows by address.
const FormatInfo* FindFormat(DXGI_FORMAT format) {
    for (const FormatInfo& info : kFormats)
        if (info.Format == format) return &info;
    // The format has no row here; callers must handle null before using the result.
    return nullptr;
}

// Example: R32_TYPELESS is not depth itself, so the scan finds D32_FLOAT, the one depth row of
// kR32; R16_UNORM gives D16_UNORM. When a family has several depth rows, as kR24G8 does, the first
// in table order wins, which is R24G8_TYPELESS.
const FormatInfo* DepthOfFamily(const FormatInfo& info) {
    // A depth row answers with itself, so R24_UNORM_X8_TYPELESS keeps its own row even though
    // R24G8_TYPELESS comes first in its family.
    if (info.Depth) return &info;
    // kOwn rows share a family number without being related, so a scan here would match unrelated
    // rows by that number.
    if (info.Family == kOwn) return nullptr;
    for (const FormatInfo& row : kFormats)
        if (row.Family == info.Family && row.Depth) return &row;
    // Families without a depth row (kRgba8, kBgra8, kBc7) end here.
    return nullptr;
}

// Rows match when they are the same row or share a family other than kOwn. For example,
// B8G8R8X8_UNORM and B8G8R8A8_TYPELESS match through kBgra8, but R8G8B8A8_UNORM_SRGB (kOwn) does
// not match R8G8B8A8_UNORM.
bool SameFamily(const FormatInfo& a, const FormatInfo& b) {
    // The address test only holds for rows taken from the table, such as those from FindFormat; a
    // copied FormatInfo never equals its table row.
    return &a == &b || (a.Family != kOwn && a.Family == b.Family);
}

int RowPitch(const FormatInfo& info, int width) {
    // Compressed widths round up to whole 4x4 blocks. A BC1 row 10 pixels wide is (10+3)/4 = 3
    // blocks of 8 bytes, giving 24; width 1 still takes one 8-byte block.
    const int units = info.Compressed ? (width + 3) / 4 : width;
    // Uncompressed rows are pixels times bytes per pixel, so an R16_UNORM row 10 pixels wide takes
    // 20 bytes, with no padding.
    return units * info.BytesPerBlock;
}

// Compressed heights count block rows, so BC7 with height 5 gives (5+3)/4 = 2. Multiplied by
// RowPitch, this gives the tight size of one 2D image, for example 2 x 32 = 64 bytes for a BC7
// image of 8x5.
int RowCount(const FormatInfo& info, int height) { return info.Compressed ? (height + 3) / 4 : height; }

}  // namespace Win32::D3D11
