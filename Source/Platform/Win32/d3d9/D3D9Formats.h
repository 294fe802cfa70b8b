// The Direct3D 9 stand-in's format table: each D3DFORMAT it serves with the GL format that stores it.
//
// Pixels are stored in Direct3D's own memory layout (GL's upload format and type read that layout as it is);
// channels a format lacks read through the swizzle (X channels as 1, luminance as grey).
#pragma once

#include <GL/glcorearb.h>

#include "Platform/Win32/d3d9/D3D9.h"

namespace Win32::D3D9 {

struct FormatInfo {
    D3DFORMAT Format;
    GLenum Internal;      // the GL internal format (compressed formats: the S3TC one)
    GLenum PixelFormat;   // upload/readback format (0 for compressed)
    GLenum PixelType;     // upload/readback type (0 for compressed)
    int BytesPerBlock;    // one pixel, or one 4x4 block when compressed
    bool Compressed;
    bool Depth;           // a depth or depth-stencil format
    bool Stencil;
    bool Lockable;        // may be locked at all (not true of most depth formats)
    bool Renderable;      // may be a render target
    GLint Swizzle[4];     // what red, green, blue and alpha read
};

// The row of the table, or null for a format the stand-in does not serve.
const FormatInfo* FindFormat(D3DFORMAT format);
// Every row, for the tests that walk the table.
const FormatInfo* Formats(int* count);

// Bytes of one row of pixels (of block rows when compressed), 4-byte aligned, and the number of such rows.
int RowPitch(const FormatInfo& info, int width);
int RowCount(const FormatInfo& info, int height);

}  // namespace Win32::D3D9
