// The Direct3D 9 stand-in's resources: surfaces, 2D, cube and volume textures, vertex and index buffers, over GL.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "Platform/Win32/d3d9/D3D9Objects.h"

namespace Win32::D3D9 {

namespace {

// Implements the resource objects over a live GL context: surfaces, 2D, cube and volume textures,
// and vertex and index buffers. Default and managed pools keep pixels in a GL texture made by
// CreateGlTexture, while system-memory and scratch pools keep them in a zeroed byte vector laid
// out RowPitch apart; locking a GL-backed level copies the whole level into memory and unlocking
// writes it back. Texture level surfaces forward their reference counts to their container, and
// each standalone surface, texture and buffer holds the device until it is destroyed. Every pixel
// transfer first resets the pixel-store state and binds through the GL state shadow, and buffers
// upload their whole byte vector when the last lock ends.
int LevelSize(int size, int level) { return std::max(1, size >> level); }

// These two pools are the ones that get GL objects; the other pools live entirely in memory.
bool IsGlPool(D3DPOOL pool) { return pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED; }

// Relies on the order of the pool enumeration: any value numbered above scratch is rejected.
bool ValidPool(D3DPOOL pool) { return pool <= D3DPOOL_SCRATCH; }

// The pixel-store state every transfer here assumes: rows 4-byte aligned and tightly following each other.
void PlainPixelStore(const Gl::Functions& gl) {
    // An alignment of 4 matches RowPitch's padding, and a row length of 0 makes GL take rows at
    // the image width; WriteRect changes the unpack row length and puts it back to 0.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Reserves storage for one image without data (a null pointer). Compressed images must state their
// byte size: the RowPitch of the width times the block rows times the depth, e.g. DXT5 at 16x16
// gives 64 x 4 x 1 = 256 bytes.
void AllocateImage(const Gl::Functions& gl, GLenum target, const FormatInfo& info, int level, int w, int h, int d) {
    if (info.Compressed) {
        const GLsizei bytes = RowPitch(info, w) * RowCount(info, h) * d;
        if (target == GL_TEXTURE_3D)
            gl.glCompressedTexImage3D(target, level, info.Internal, w, h, d, 0, bytes, nullptr);
        else
            gl.glCompressedTexImage2D(target, level, info.Internal, w, h, 0, bytes, nullptr);
    } else if (target == GL_TEXTURE_3D) {
        // 3D targets take the slice count d; cube faces arrive here one at a time as 2D targets
        // with d of 1.
        gl.glTexImage3D(target, level, static_cast<GLint>(info.Internal), w, h, d, 0, info.PixelFormat, info.PixelType,
                        nullptr);
    } else {
        gl.glTexImage2D(target, level, static_cast<GLint>(info.Internal), w, h, 0, info.PixelFormat, info.PixelType,
                        nullptr);
    }
}

// Where a locked rectangle starts inside a level laid out RowPitch apart; false when it leaves the level or
// cuts through compressed blocks.
bool LockOffset(const FormatInfo& info, int width, int height, const RECT* rect, std::size_t* offset) {
    // A null rectangle locks the whole level from its first byte.
    if (rect == nullptr) {
        *offset = 0;
        return true;
    }
    // Rejects rectangles that leave the level and empty or inverted ones, so a zero-size rectangle
    // fails.
    if (rect->left < 0 || rect->top < 0 || rect->right > width || rect->bottom > height || rect->left >= rect->right ||
        rect->top >= rect->bottom)
        return false;
    // Compressed rectangles must start on a 4-pixel block corner.
    if (info.Compressed && ((rect->left | rect->top) & 3) != 0) return false;
    // The offset counts whole block rows and whole blocks: a DXT1 rectangle at (8, 4) in a 16-wide
    // level gives 1 x 32 + 2 x 8 = 48 bytes; for A8R8G8B8 at (3, 2) in a 10-wide level it is 2 x
    // 40 + 3 x 4 = 92.
    const int block = info.Compressed ? 4 : 1;
    *offset = static_cast<std::size_t>(rect->top / block) * RowPitch(info, width) +
              static_cast<std::size_t>(rect->left / block) * info.BytesPerBlock;
    return true;
}

}  // namespace

// Name 0 is ignored, and with no current context nothing is deleted; deletion goes through the
// state shadow rather than GL directly.
void DeleteGlTexture(GLuint name) {
    if (name == 0) return;
    if (Gl::Current() != nullptr) Gl::Shadow().DeleteTexture(name);
}

// Counts the full chain down to 1x1 from the largest dimension, then clamps the request, with 0 or
// less meaning the full chain. Example: 256x64x1 gives 9 levels, so a request of 12 gives 9 and a
// request of 3 gives 3.
int LevelCount(int levels, int width, int height, int depth) {
    int full = 1;
    for (int size = std::max({width, height, depth}); size > 1; size >>= 1) ++full;
    return levels <= 0 ? full : std::min(levels, full);
}

GLuint CreateGlTexture(GLenum bindTarget, const FormatInfo& info, int width, int height, int depth, int levels) {
    const Gl::Functions& gl = GL();
    // Drains errors left by earlier calls so the single glGetError at the end reports only this
    // texture's setup and allocation.
    while (gl.glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    Gl::Shadow().BindTextureForEdit(bindTarget, name);
    // Base and max level limit sampling to the levels allocated below, so a partial chain still
    // counts as complete.
    gl.glTexParameteri(bindTarget, GL_TEXTURE_BASE_LEVEL, 0);
    gl.glTexParameteri(bindTarget, GL_TEXTURE_MAX_LEVEL, levels - 1);
    // Nearest filtering by default, with a mipmapped filter only when there is more than one
    // level.
    gl.glTexParameteri(bindTarget, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    gl.glTexParameteri(bindTarget, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Depth formats skip the swizzle; colour formats get the table's swizzle, so for example
    // X8R8G8B8 alpha reads one and L8 reads grey.
    if (!info.Depth) {
        gl.glTexParameteri(bindTarget, GL_TEXTURE_SWIZZLE_R, info.Swizzle[0]);
        gl.glTexParameteri(bindTarget, GL_TEXTURE_SWIZZLE_G, info.Swizzle[1]);
        gl.glTexParameteri(bindTarget, GL_TEXTURE_SWIZZLE_B, info.Swizzle[2]);
        gl.glTexParameteri(bindTarget, GL_TEXTURE_SWIZZLE_A, info.Swizzle[3]);
    }
    // Each level halves every dimension, floored at 1; cube maps allocate all six faces per level,
    // counting up from the positive X face target.
    for (int level = 0; level < levels; ++level) {
        const int w = LevelSize(width, level), h = LevelSize(height, level), d = LevelSize(depth, level);
        if (bindTarget == GL_TEXTURE_CUBE_MAP) {
            for (int face = 0; face < 6; ++face)
                AllocateImage(gl, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, info, level, w, h, 1);
        } else {
            AllocateImage(gl, bindTarget, info, level, w, h, d);
        }
    }
    // Any error raised during setup or allocation deletes the texture and gives 0; the callers in
    // this file report that as out of video memory.
    if (gl.glGetError() != GL_NO_ERROR) {
        Gl::Shadow().DeleteTexture(name);
        return 0;
    }
    return name;
}

// ---- surfaces ----

Surface::Surface(Device* device, const FormatInfo& info, int width, int height, D3DPOOL pool, DWORD usage,
                 IUnknown* container, GLenum bindTarget, GLenum imageTarget, GLuint texture, int level,
                 bool ownsTexture, bool lockable)
    : Info(info), Width(width), Height(height), Pool(pool), Usage(usage), Pitch(RowPitch(info, width)),
      m_device(device), m_container(container), m_bindTarget(bindTarget), m_imageTarget(imageTarget),
      m_texture(texture), m_level(level), m_ownsTexture(ownsTexture), m_lockable(lockable) {
    // A process-wide counter gives each surface a serial that is never reused, unlike GL names;
    // FramebufferWith keys its cached depth attachment on it.
    static std::uint64_t serials = 0;
    m_serial = ++serials;
    // Only surfaces without a GL texture get memory: Pitch bytes per row (per block row when
    // compressed), zeroed.
    if (texture == 0) Memory.assign(static_cast<std::size_t>(Pitch) * RowCount(info, height), 0);
    // Standalone surfaces hold the device themselves; texture levels rely on their container's
    // hold.
    if (container == nullptr && device != nullptr) HoldDevice(device);
}

Surface::~Surface() {
    // GL objects are freed only while a context is current, and the texture only when the surface
    // owns it, which the texture levels made in this file never do.
    if (Gl::Current() != nullptr) {
        if (m_framebuffer != 0) Gl::Shadow().DeleteFramebuffer(m_framebuffer);
        if (m_pairFramebuffer != 0) Gl::Shadow().DeleteFramebuffer(m_pairFramebuffer);
        if (m_ownsTexture && m_texture != 0) Gl::Shadow().DeleteTexture(m_texture);
    }
    // Mirrors the constructor: the device is dropped only when this surface held it.
    if (m_container == nullptr && m_device != nullptr) DropDevice(m_device);
}

// Level surfaces share their container's count, so a level handed out keeps the whole texture
// alive, and releasing it releases the texture.
ULONG Surface::AddRef() { return m_container != nullptr ? m_container->AddRef() : ComObject::AddRef(); }
ULONG Surface::Release() { return m_container != nullptr ? m_container->Release() : ComObject::Release(); }

HRESULT Surface::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(m_device, device); }

// Reports the format, usage, pool and size the surface was built with; the multisample type and
// quality are zero.
HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{Info.Format, D3DRTYPE_SURFACE, Usage, Pool, 0, 0, static_cast<UINT>(Width),
                            static_cast<UINT>(Height)};
    return D3D_OK;
}

// Reads the whole level into out in GL's packed layout, which with the 4-byte pack alignment
// matches the RowPitch layout; out must hold Pitch times RowCount bytes, and compressed levels
// come back as raw blocks.
void Surface::ReadLevel(std::uint8_t* out) {
    const Gl::Functions& gl = GL();
    PlainPixelStore(gl);
    Gl::Shadow().BindTextureForEdit(m_bindTarget, m_texture);
    if (Info.Compressed)
        gl.glGetCompressedTexImage(m_imageTarget, m_level, out);
    else
        gl.glGetTexImage(m_imageTarget, m_level, Info.PixelFormat, Info.PixelType, out);
}

// A whole-level write with rows Pitch apart, which also sets the white flag afresh through
// WriteRect.
void Surface::WriteLevel(const std::uint8_t* data) { WriteRect(0, 0, Width, Height, data, Pitch); }

namespace {

// Whether a rectangle of pixels (rows `pitch` apart) reads white in every channel: 32-bit pixels of the two
// formats whose bytes are blue, green, red and alpha (alpha reads one without its byte).
bool RectIsWhite(const FormatInfo& info, int width, int height, const std::uint8_t* data, int pitch) {
    // Only A8R8G8B8 and X8R8G8B8 can be white; X8R8G8B8 masks out its unused byte because its
    // swizzle reads alpha as one. Every other format reports not white.
    std::uint32_t mask;
    if (info.Format == D3DFMT_A8R8G8B8)
        mask = 0xFFFFFFFFu;
    else if (info.Format == D3DFMT_X8R8G8B8)
        mask = 0x00FFFFFFu;
    else
        return false;
    // Each 32-bit pixel is copied out with memcpy, so the rows need no particular alignment.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, row + static_cast<std::size_t>(x) * 4, 4);
            if ((pixel & mask) != mask) return false;
        }
    }
    return true;
}

}  // namespace

void Surface::WriteRect(int x, int y, int width, int height, const std::uint8_t* data, int pitch) {
    const Gl::Functions& gl = GL();
    // A whole-level write decides the colour afresh; a part keeps the surface white only when it is white too.
    const bool whole = x == 0 && y == 0 && width == Width && height == Height;
    // Example: a partial write of white pixels keeps the flag only if it was already set, a
    // whole-level write sets it from this data alone, and once the surface has been drawn to the
    // flag stays false.
    m_white = !m_drawnTo && (whole || m_white) && RectIsWhite(Info, width, height, data, pitch);
    PlainPixelStore(gl);
    Gl::Shadow().BindTextureForEdit(m_bindTarget, m_texture);
    // Compressed data is repacked because pitch may exceed the width of a block row; x and y are
    // passed to GL as pixel positions.
    if (Info.Compressed) {
        // Compressed uploads read their block rows tightly packed.
        const int rowBytes = (width + 3) / 4 * Info.BytesPerBlock, rows = (height + 3) / 4;
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(rowBytes) * rows);
        for (int r = 0; r < rows; ++r)
            std::memcpy(packed.data() + static_cast<std::size_t>(r) * rowBytes, data + static_cast<std::size_t>(r) * pitch,
                        static_cast<std::size_t>(rowBytes));
        gl.glCompressedTexSubImage2D(m_imageTarget, m_level, x, y, width, height, Info.Internal,
                                     static_cast<GLsizei>(packed.size()), packed.data());
        return;
    }
    // The row length is in pixels: a pitch of 1024 at 4 bytes gives 256, so a source wider than
    // the rectangle is read correctly; it is reset to 0 afterwards for later transfers.
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / Info.BytesPerBlock);
    gl.glTexSubImage2D(m_imageTarget, m_level, x, y, width, height, Info.PixelFormat, Info.PixelType, data);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    // Fails on a second lock, on surfaces built unlockable (default-pool levels of non-dynamic
    // textures) and on formats the table marks unlockable.
    if (locked == nullptr || m_locked || !m_lockable || !Info.Lockable) return D3DERR_INVALIDCALL;
    std::size_t offset = 0;
    if (!LockOffset(Info, Width, Height, rect, &offset)) return D3DERR_INVALIDCALL;
    std::uint8_t* base = nullptr;
    // Memory surfaces hand out their own bytes, while GL surfaces get a whole-level copy, read
    // back unless the lock discards; either way Pitch and the offset apply the same.
    if (InMemory()) {
        base = Memory.data();
    } else {
        m_lockCopy.resize(static_cast<std::size_t>(Pitch) * RowCount(Info, Height));
        if ((flags & D3DLOCK_DISCARD) == 0) ReadLevel(m_lockCopy.data());
        base = m_lockCopy.data();
    }
    m_locked = true;
    // A read-only lock skips the write-back at unlock.
    m_lockReadOnly = (flags & D3DLOCK_READONLY) != 0;
    locked->Pitch = Pitch;
    // The pointer lies inside a whole-level buffer, so the rows of the locked rectangle are Pitch
    // apart.
    locked->pBits = base + offset;
    return D3D_OK;
}

HRESULT Surface::UnlockRect() {
    if (!m_locked) return D3DERR_INVALIDCALL;
    m_locked = false;
    if (!InMemory()) {
        // The whole level is written back, not only the locked rectangle.
        if (!m_lockReadOnly) WriteLevel(m_lockCopy.data());
        // Swapping with an empty vector frees the copy's storage, not just its contents.
        std::vector<std::uint8_t>().swap(m_lockCopy);
    }
    return D3D_OK;
}

GLuint Surface::Framebuffer() {
    // Memory surfaces cannot be attached and give 0. Asking for a framebuffer marks the surface
    // drawn to for good, ending any white status.
    if (InMemory()) return 0;
    m_drawnTo = true, m_white = false;
    const Gl::Functions& gl = GL();
    // The framebuffer is made and attached only once; later calls return it without binding it, so
    // the caller binds it.
    if (m_framebuffer == 0) {
        gl.glGenFramebuffers(1, &m_framebuffer);
        Gl::Shadow().BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        // Depth surfaces attach as depth-stencil when the format has stencil or shares D24S8's
        // internal format (as D24X8 does), and the framebuffer then draws and reads no colour.
        if (Info.Depth) {
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, Info.Stencil || Info.Internal == GL_DEPTH24_STENCIL8
                                                          ? GL_DEPTH_STENCIL_ATTACHMENT
                                                          : GL_DEPTH_ATTACHMENT,
                                      m_imageTarget, m_texture, m_level);
            gl.glDrawBuffer(GL_NONE);
            gl.glReadBuffer(GL_NONE);
        } else {
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, m_imageTarget, m_texture, m_level);
            gl.glDrawBuffer(GL_COLOR_ATTACHMENT0);
            gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
        }
    }
    return m_framebuffer;
}

GLuint Surface::FramebufferWith(Surface* depth) {
    // Gives 0 unless this is a GL-backed colour surface and depth is a GL-backed depth surface.
    if (InMemory() || Info.Depth || depth == nullptr || depth->InMemory() || !depth->Info.Depth) return 0;
    m_drawnTo = true, m_white = false;
    const Gl::Functions& gl = GL();
    // The colour attachment is set once when the framebuffer is made; resetting m_pairDepth forces
    // the depth attachment below.
    if (m_pairFramebuffer == 0) {
        gl.glGenFramebuffers(1, &m_pairFramebuffer);
        Gl::Shadow().BindFramebuffer(GL_FRAMEBUFFER, m_pairFramebuffer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, m_imageTarget, m_texture, m_level);
        gl.glDrawBuffer(GL_COLOR_ATTACHMENT0);
        gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
        m_pairDepth = 0;
    }
    // Kept by the depth surface's serial: a GL name can come back for another texture once deleted.
    if (m_pairDepth != depth->m_serial) {
        Gl::Shadow().BindFramebuffer(GL_FRAMEBUFFER, m_pairFramebuffer);
        const bool stencil = depth->Info.Stencil || depth->Info.Internal == GL_DEPTH24_STENCIL8;
        // Clearing the depth-stencil point first removes both depth and stencil, so switching from
        // a stencil format to a depth-only one leaves no old stencil attached.
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  depth->m_imageTarget, depth->m_texture, depth->m_level);
        m_pairDepth = depth->m_serial;
    }
    return m_pairFramebuffer;
}

// Attaches to whichever draw framebuffer is bound, so the caller binds it first; like Framebuffer,
// it marks the surface drawn to.
void Surface::AttachForDrawing(GLenum attachment) {
    m_drawnTo = true, m_white = false;
    GL().glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, m_imageTarget, m_texture, m_level);
}

// ---- 2D textures ----

HRESULT Texture::Create(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture9** out) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const FormatInfo* info = FindFormat(format);
    // Unknown formats, zero sizes and pools above scratch fail.
    if (info == nullptr || width == 0 || height == 0 || !ValidPool(pool)) return D3DERR_INVALIDCALL;
    // Render targets need a renderable format in the default pool; depth-stencil usage needs a
    // depth format in the default pool, and depth formats are accepted only with that usage.
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && (!info->Renderable || pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0 && (!info->Depth || pool != D3DPOOL_DEFAULT)) return D3DERR_INVALIDCALL;
    if (info->Depth && (usage & D3DUSAGE_DEPTHSTENCIL) == 0) return D3DERR_INVALIDCALL;
    // A level request of 0 gives the full chain (see LevelCount).
    const int count = LevelCount(static_cast<int>(levels), static_cast<int>(width), static_cast<int>(height), 1);
    GLuint name = 0;
    // Only default and managed pools get a GL texture; a GL refusal is reported as out of video
    // memory.
    if (IsGlPool(pool)) {
        name = CreateGlTexture(GL_TEXTURE_2D, *info, static_cast<int>(width), static_cast<int>(height), 1, count);
        if (name == 0) return D3DERR_OUTOFVIDEOMEMORY;
    }
    auto* texture = new Texture;
    texture->Owner = device;
    texture->Name = name;
    // A default-pool level is lockable only when the texture is dynamic.
    const bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0;
    // Every level surface shares the one GL texture without owning it, so only the texture deletes
    // it, and counts its references through the texture as container.
    for (int level = 0; level < count; ++level)
        texture->Levels.push_back(new Surface(device, *info, LevelSize(static_cast<int>(width), level),
                                              LevelSize(static_cast<int>(height), level), pool, usage, texture,
                                              GL_TEXTURE_2D, GL_TEXTURE_2D, name, level, false, lockable));
    // The texture holds the device; its level surfaces do not, since they have a container.
    HoldDevice(device);
    *out = texture;
    return D3D_OK;
}

Texture::~Texture() {
    // Level surfaces are deleted directly, not through their forwarded Release, and the GL texture
    // is deleted after them.
    for (Surface* s : Levels) delete s;
    DeleteGlTexture(Name);
    DropDevice(Owner);
}

HRESULT Texture::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(Owner, device); }

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= Levels.size()) return D3DERR_INVALIDCALL;
    return Levels[level]->GetDesc(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (surface == nullptr || level >= Levels.size()) return D3DERR_INVALIDCALL;
    *surface = Levels[level];
    // The level's references are the texture's, so the texture is the one AddRef'd for the caller.
    AddRef();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (level >= Levels.size()) return D3DERR_INVALIDCALL;
    return Levels[level]->LockRect(locked, rect, flags);
}

bool Texture::White() const {
    // A texture without levels never counts as white.
    if (Levels.empty()) return false;
    for (const Surface* level : Levels)
        if (!level->White()) return false;
    return true;
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level >= Levels.size()) return D3DERR_INVALIDCALL;
    return Levels[level]->UnlockRect();
}

// ---- cube textures ----

HRESULT CubeTexture::Create(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** out) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const FormatInfo* info = FindFormat(format);
    // Depth formats are refused for cube maps, as are zero edges and pools above scratch.
    if (info == nullptr || info->Depth || edge == 0 || !ValidPool(pool)) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && (!info->Renderable || pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    const int size = static_cast<int>(edge);
    const int count = LevelCount(static_cast<int>(levels), size, size, 1);
    GLuint name = 0;
    if (IsGlPool(pool)) {
        name = CreateGlTexture(GL_TEXTURE_CUBE_MAP, *info, size, size, 1, count);
        if (name == 0) return D3DERR_OUTOFVIDEOMEMORY;
    }
    auto* texture = new CubeTexture;
    texture->Owner = device;
    texture->Name = name;
    texture->LevelCountValue = count;
    const bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0;
    // Surfaces are pushed face-major, so Face finds face f at level l at f x levels + l; e.g. face
    // 2, level 1 of a 5-level cube is entry 11.
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < count; ++level)
            texture->Surfaces.push_back(new Surface(device, *info, LevelSize(size, level), LevelSize(size, level), pool,
                                                    usage, texture, GL_TEXTURE_CUBE_MAP,
                                                    GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, name, level, false,
                                                    lockable));
    HoldDevice(device);
    *out = texture;
    return D3D_OK;
}

CubeTexture::~CubeTexture() {
    for (Surface* s : Surfaces) delete s;
    DeleteGlTexture(Name);
    DropDevice(Owner);
}

Surface* CubeTexture::Face(UINT face, UINT level) const {
    // An out-of-range face or level gives null, which every caller below turns into an invalid
    // call.
    if (face >= 6 || level >= static_cast<UINT>(LevelCountValue)) return nullptr;
    return Surfaces[face * static_cast<UINT>(LevelCountValue) + level];
}

HRESULT CubeTexture::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(Owner, device); }

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    // All six faces share one size per level, so face 0 describes the level.
    Surface* s = Face(0, level);
    return s != nullptr ? s->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) {
    Surface* s = Face(face, level);
    if (surface == nullptr || s == nullptr) return D3DERR_INVALIDCALL;
    *surface = s;
    // As with 2D textures, faces forward their counts, so the cube texture is AddRef'd.
    AddRef();
    return D3D_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                              DWORD flags) {
    Surface* s = Face(face, level);
    return s != nullptr ? s->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
    Surface* s = Face(face, level);
    return s != nullptr ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

// ---- volume textures ----

HRESULT VolumeTexture::Create(Device* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** out) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const FormatInfo* info = FindFormat(format);
    // Volumes are plain colour formats here: GL offers no S3TC and no depth in three dimensions.
    if (info == nullptr || info->Depth || info->Compressed || width == 0 || height == 0 || depth == 0 ||
        !ValidPool(pool) || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0)
        return D3DERR_INVALIDCALL;
    // Each level halves every dimension, floored at 1, as in CreateGlTexture.
    const int w = static_cast<int>(width), h = static_cast<int>(height), d = static_cast<int>(depth);
    const int count = LevelCount(static_cast<int>(levels), w, h, d);
    GLuint name = 0;
    if (IsGlPool(pool)) {
        name = CreateGlTexture(GL_TEXTURE_3D, *info, w, h, d, count);
        if (name == 0) return D3DERR_OUTOFVIDEOMEMORY;
    }
    auto* texture = new VolumeTexture;
    texture->m_device = device;
    texture->m_name = name;
    texture->m_info = info;
    texture->m_pool = pool;
    texture->m_levels = count;
    for (int level = 0; level < count; ++level) {
        Level l{LevelSize(w, level), LevelSize(h, level), LevelSize(d, level), {}, false, false};
        // Memory-backed levels get zeroed storage of row pitch x height x depth; GL-backed levels
        // get memory only while locked.
        if (name == 0) l.Memory.assign(static_cast<std::size_t>(RowPitch(*info, l.Width)) * l.Height * l.Depth, 0);
        texture->m_level.push_back(std::move(l));
    }
    HoldDevice(device);
    *out = texture;
    return D3D_OK;
}

VolumeTexture::~VolumeTexture() {
    // Levels are plain structs, so only the GL texture and the device hold remain to be freed.
    DeleteGlTexture(m_name);
    DropDevice(m_device);
}

HRESULT VolumeTexture::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(m_device, device); }

HRESULT VolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
    // A level locks once at a time, and default-pool volumes cannot be locked at all.
    if (locked == nullptr || level >= m_level.size() || m_level[level].Locked) return D3DERR_INVALIDCALL;
    if (m_pool == D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    Level& l = m_level[level];
    // slice is the byte distance between depth slices, e.g. A8R8G8B8 at 8x4 gives a pitch of 32
    // and a slice of 128.
    const int pitch = RowPitch(*m_info, l.Width), slice = pitch * l.Height;
    std::size_t offset = 0;
    if (box != nullptr) {
        // Rejects empty or inverted ranges and boxes beyond the level; the box edges are unsigned,
        // so no lower bound check is needed.
        if (box->Left >= box->Right || box->Top >= box->Bottom || box->Front >= box->Back ||
            box->Right > static_cast<UINT>(l.Width) || box->Bottom > static_cast<UINT>(l.Height) ||
            box->Back > static_cast<UINT>(l.Depth))
            return D3DERR_INVALIDCALL;
        // Example: box front 1, top 2, left 3 in the 8x4 A8R8G8B8 level above gives 128 + 64 + 12
        // = 204 bytes.
        offset = static_cast<std::size_t>(box->Front) * slice + static_cast<std::size_t>(box->Top) * pitch +
                 static_cast<std::size_t>(box->Left) * m_info->BytesPerBlock;
    }
    // With default volumes refused above, a GL-backed level here is a managed one; its copy is
    // read back whole unless the lock discards.
    if (m_name != 0) {
        l.Memory.resize(static_cast<std::size_t>(slice) * l.Depth);
        if ((flags & D3DLOCK_DISCARD) == 0) {
            const Gl::Functions& gl = GL();
            PlainPixelStore(gl);
            Gl::Shadow().BindTextureForEdit(GL_TEXTURE_3D, m_name);
            gl.glGetTexImage(GL_TEXTURE_3D, static_cast<GLint>(level), m_info->PixelFormat, m_info->PixelType,
                             l.Memory.data());
        }
    }
    l.Locked = true;
    l.ReadOnly = (flags & D3DLOCK_READONLY) != 0;
    locked->RowPitch = pitch;
    locked->SlicePitch = slice;
    locked->pBits = l.Memory.data() + offset;
    return D3D_OK;
}

HRESULT VolumeTexture::UnlockBox(UINT level) {
    if (level >= m_level.size() || !m_level[level].Locked) return D3DERR_INVALIDCALL;
    Level& l = m_level[level];
    l.Locked = false;
    // Read-write locks write the whole level back; the copy is then freed, while memory pools keep
    // their bytes.
    if (m_name != 0) {
        if (!l.ReadOnly) {
            const Gl::Functions& gl = GL();
            PlainPixelStore(gl);
            Gl::Shadow().BindTextureForEdit(GL_TEXTURE_3D, m_name);
            gl.glTexSubImage3D(GL_TEXTURE_3D, static_cast<GLint>(level), 0, 0, 0, l.Width, l.Height, l.Depth,
                               m_info->PixelFormat, m_info->PixelType, l.Memory.data());
        }
        std::vector<std::uint8_t>().swap(l.Memory);
    }
    return D3D_OK;
}

bool VolumeTexture::UpdateFrom(const VolumeTexture& source) {
    // Needs a GL-backed default-pool destination and a system-memory source of the same table row
    // with at least as many levels; sizes and lock state are checked at every level before any
    // upload, so a mismatch copies nothing.
    if (m_pool != D3DPOOL_DEFAULT || source.m_pool != D3DPOOL_SYSTEMMEM || m_info != source.m_info ||
        source.m_levels < m_levels || m_name == 0)
        return false;
    for (int i = 0; i < m_levels; ++i) {
        const Level& from = source.m_level[static_cast<std::size_t>(i)];
        const Level& to = m_level[static_cast<std::size_t>(i)];
        if (from.Width != to.Width || from.Height != to.Height || from.Depth != to.Depth || from.Locked) return false;
    }
    const Gl::Functions& gl = GL();
    PlainPixelStore(gl);
    Gl::Shadow().BindTextureForEdit(GL_TEXTURE_3D, m_name);
    // Source levels are laid out RowPitch apart, which the plain pixel store's 4-byte alignment
    // reads as they are.
    for (int i = 0; i < m_levels; ++i) {
        const Level& from = source.m_level[static_cast<std::size_t>(i)];
        gl.glTexSubImage3D(GL_TEXTURE_3D, i, 0, 0, 0, from.Width, from.Height, from.Depth, m_info->PixelFormat,
                           m_info->PixelType, from.Memory.data());
    }
    return true;
}

bool VolumeTexture::ReadLevel(UINT level, std::vector<std::uint8_t>* out) {
    if (out == nullptr || level >= m_level.size()) return false;
    const Level& l = m_level[level];
    const std::size_t bytes = static_cast<std::size_t>(RowPitch(*m_info, l.Width)) * l.Height * l.Depth;
    // Memory levels return a copy of their bytes; GL levels are read back into a buffer sized from
    // RowPitch.
    if (m_name == 0) {
        *out = l.Memory;
        return true;
    }
    out->assign(bytes, 0);
    const Gl::Functions& gl = GL();
    PlainPixelStore(gl);
    Gl::Shadow().BindTextureForEdit(GL_TEXTURE_3D, m_name);
    gl.glGetTexImage(GL_TEXTURE_3D, static_cast<GLint>(level), m_info->PixelFormat, m_info->PixelType, out->data());
    return true;
}

// ---- buffers ----

template <class Interface, D3DRESOURCETYPE Kind>
Buffer<Interface, Kind>::Buffer(Device* device, UINT length, D3DPOOL pool)
    : Bytes(length, 0), Serial([] {
          // Serials come from an atomic counter starting at 1, so 0 never names a buffer.
          static std::atomic<std::uint64_t> next{1};
          return next.fetch_add(1, std::memory_order_relaxed);
      }()),
      m_device(device), m_pool(pool) {
    // Every buffer keeps its bytes in memory; default and managed pools also get a GL buffer of
    // the same length, with no data until the first unlock.
    if (IsGlPool(pool)) {
        const Gl::Functions& gl = GL();
        gl.glGenBuffers(1, &Name);
        // The copy target binds any buffer without touching the vertex-array state.
        gl.glBindBuffer(GL_COPY_WRITE_BUFFER, Name);
        gl.glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(length), nullptr, GL_DYNAMIC_DRAW);
    }
    HoldDevice(device);
}

template <class Interface, D3DRESOURCETYPE Kind>
Buffer<Interface, Kind>::~Buffer() {
    // The GL buffer is deleted only while a context is current.
    if (Name != 0)
        if (const Gl::Functions* gl = Gl::Current()) gl->glDeleteBuffers(1, &Name);
    DropDevice(m_device);
}

template <class Interface, D3DRESOURCETYPE Kind>
HRESULT Buffer<Interface, Kind>::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(m_device, device); }

template <class Interface, D3DRESOURCETYPE Kind>
HRESULT Buffer<Interface, Kind>::Lock(UINT offset, UINT size, void** data, DWORD) {
    if (data == nullptr) return D3DERR_INVALIDCALL;
    // Size 0 locks from the offset to the end, and an offset equal to the length is accepted;
    // comparing against the length minus the offset avoids overflowing offset plus size.
    if (offset > Bytes.size() || (size != 0 && size > Bytes.size() - offset)) return D3DERR_INVALIDCALL;
    // Locks are counted, not tracked one by one, so any number may be open at once; the lock flags
    // are not used.
    ++m_locks;
    m_boundsKnown = false;  // the lock may write any byte
    *data = Bytes.data() + offset;
    return D3D_OK;
}

template <class Interface, D3DRESOURCETYPE Kind>
void Buffer<Interface, Kind>::IndexBounds(int* smallest, int* largest) {
    // Reads every two bytes as one 16-bit index in native byte order, skipping a trailing odd
    // byte; an empty buffer gives smallest 0xFFFF and largest 0. Lock and Unlock both drop the
    // cached result.
    if (!m_boundsKnown) {
        m_smallest = 0xFFFF, m_largest = 0;
        for (std::size_t at = 0; at + 2 <= Bytes.size(); at += 2) {
            std::uint16_t index;
            std::memcpy(&index, Bytes.data() + at, 2);
            m_smallest = std::min<int>(m_smallest, index);
            m_largest = std::max<int>(m_largest, index);
        }
        m_boundsKnown = true;
    }
    *smallest = m_smallest, *largest = m_largest;
}

template <class Interface, D3DRESOURCETYPE Kind>
HRESULT Buffer<Interface, Kind>::Unlock() {
    // Unlocking with no open lock fails.
    if (m_locks == 0) return D3DERR_INVALIDCALL;
    // Cleared again in case IndexBounds ran while the lock was open, before its writes were final.
    m_boundsKnown = false;
    // The whole buffer goes up once the last lock ends: locks may overlap and nest.
    if (--m_locks == 0 && Name != 0) {
        const Gl::Functions& gl = GL();
        gl.glBindBuffer(GL_COPY_WRITE_BUFFER, Name);
        gl.glBufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(Bytes.size()), Bytes.data());
    }
    return D3D_OK;
}

// Explicit instantiation emits both buffer kinds here, since the member definitions are only in
// this file.
template class Buffer<IDirect3DVertexBuffer9, D3DRTYPE_VERTEXBUFFER>;
template class Buffer<IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER>;

}  // namespace Win32::D3D9
