// The DXGI format table of the Direct3D 11 stand-in: each DXGI_FORMAT it serves with the GL format that stores it.
//
// Pixels are stored in Direct3D's memory layout (GL's upload format and type read that layout as it is); channels
// a format lacks read through the swizzle. A typeless format and the formats its views use belong to one family
// and share one GL storage; a typeless resource bound as depth stencil takes its family's depth storage.
#pragma once

#include <GL/glcorearb.h>

#include "Platform/Win32/d3d11/DXGI.h"

namespace Win32::D3D11 {

struct FormatInfo {
    DXGI_FORMAT Format;
    int Family;           // formats whose resources and views may be mixed share the family
    GLenum Internal;      // the GL internal format (compressed formats: the compressed one)
    GLenum PixelFormat;   // upload/readback format (0 for compressed)
    GLenum PixelType;     // upload/readback type (0 for compressed)
    int BytesPerBlock;    // one pixel, or one 4x4 block when compressed
    bool Compressed;
    bool Depth;           // a depth or depth-stencil format
    bool Stencil;
    bool Typeless;
    bool Renderable;      // may be a render target
    bool Bptc;            // needs the driver's BPTC compression
    GLint Swizzle[4];     // what red, green, blue and alpha read
};

// The row of the table, or null for a format the stand-in does not serve.
const FormatInfo* FindFormat(DXGI_FORMAT format);
// The depth row of a format's family (the format itself when it is a depth format), or null.
const FormatInfo* DepthOfFamily(const FormatInfo& info);
// Whether two formats may view each other's storage.
bool SameFamily(const FormatInfo& a, const FormatInfo& b);

// Bytes of one row of pixels (of block rows when compressed), and the number of such rows.
int RowPitch(const FormatInfo& info, int width);
int RowCount(const FormatInfo& info, int height);

}  // namespace Win32::D3D11
