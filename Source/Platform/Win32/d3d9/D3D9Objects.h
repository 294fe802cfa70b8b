// The Direct3D 9 stand-in's object classes, shared by its resource and device files (internal to d3d9/).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Platform/Win32/d3d9/D3D9.h"
#include "Platform/Win32/d3d9/D3D9Formats.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"
#include "Platform/Win32/gl/GlCore.h"
#include "Platform/Win32/gl/GlStateShadow.h"

namespace Win32::D3D9 {

class Device;

// The GL functions of the live context (a device exists whenever a resource does).
inline const Gl::Functions& GL() { return *Gl::Current(); }

// Makes a GL texture of `levels` levels (all six faces for a cube map, `depth` slices for a 3D texture), with the
// format's swizzle; the texture stays bound to `bindTarget`. 0 when GL refuses.
GLuint CreateGlTexture(GLenum bindTarget, const FormatInfo& info, int width, int height, int depth, int levels);
// Deletes a GL texture (0: none) while the context lives.
void DeleteGlTexture(GLuint name);
// The level count a request of 0 ("the whole chain") or n gives for a top level of this size.
int LevelCount(int levels, int width, int height, int depth);

// One two-dimensional image: a texture level (or a face of a cube level), a render target, a depth surface or an
// offscreen surface. Its pixels live in memory (system-memory and scratch pools) or in a GL texture level.
class Surface final : public ComObject<Surface, IDirect3DSurface9> {
public:
    static bool Answers(REFIID) { return false; }
    // `container` (a texture) owns the surface and counts its references; `texture` 0 keeps the pixels in memory.
    Surface(Device* device, const FormatInfo& info, int width, int height, D3DPOOL pool, DWORD usage,
            IUnknown* container, GLenum bindTarget, GLenum imageTarget, GLuint texture, int level, bool ownsTexture,
            bool lockable);
    ~Surface();

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    // A framebuffer with this surface attached (colour, or depth and stencil); made on first use.
    GLuint Framebuffer();
    // A framebuffer with this colour surface and the depth surface attached (0 when either cannot be).
    GLuint FramebufferWith(Surface* depth);
    // Attaches this colour surface at `attachment` of the framebuffer bound for drawing.
    void AttachForDrawing(GLenum attachment);
    bool InMemory() const { return m_texture == 0; }
    // Reads the whole level into `out` (rows top-down, RowPitch apart) / writes it back from `data`.
    void ReadLevel(std::uint8_t* out);
    void WriteLevel(const std::uint8_t* data);
    // Writes a rectangle of pixels (rows `pitch` apart) at (x, y); compressed rectangles are whole blocks.
    void WriteRect(int x, int y, int width, int height, const std::uint8_t* data, int pitch);
    // Whether every pixel is known to read (1, 1, 1, 1): written so from memory, and never drawn to (a surface
    // that has had a framebuffer never counts as white again).
    bool White() const { return m_white; }

    const FormatInfo& Info;
    const int Width, Height;
    const D3DPOOL Pool;
    const DWORD Usage;
    std::vector<std::uint8_t> Memory;  // in-memory pixels
    const int Pitch;

private:
    Device* m_device;
    IUnknown* m_container;
    GLenum m_bindTarget, m_imageTarget;
    GLuint m_texture;
    int m_level;
    bool m_ownsTexture;
    bool m_lockable;
    GLuint m_framebuffer = 0;
    GLuint m_pairFramebuffer = 0;   // with a depth surface attached as well
    std::uint64_t m_pairDepth = 0;  // the serial of that depth surface
    std::uint64_t m_serial = 0;     // names this surface for good
    bool m_locked = false;
    bool m_lockReadOnly = false;
    std::vector<std::uint8_t> m_lockCopy;
    bool m_white = false;
    bool m_drawnTo = false;
};

// The textures: 2D, cube and volume, each holding its level surfaces (a volume texture keeps slices whole).
class Texture final : public ComObject<Texture, IDirect3DTexture9> {
public:
    static bool Answers(REFIID) { return false; }
    static HRESULT Create(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** out);
    ~Texture();
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(Levels.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    // Whether every level is white (see Surface::White).
    bool White() const;

    std::vector<Surface*> Levels;
    Device* Owner = nullptr;
    GLuint Name = 0;
};

class CubeTexture final : public ComObject<CubeTexture, IDirect3DCubeTexture9> {
public:
    static bool Answers(REFIID) { return false; }
    static HRESULT Create(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DCubeTexture9** out);
    ~CubeTexture();
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(LevelCountValue); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;

    Surface* Face(UINT face, UINT level) const;
    std::vector<Surface*> Surfaces;  // face-major: face * levels + level
    int LevelCountValue = 0;
    Device* Owner = nullptr;
    GLuint Name = 0;
};

class VolumeTexture final : public ComObject<VolumeTexture, IDirect3DVolumeTexture9> {
public:
    static bool Answers(REFIID) { return false; }
    static HRESULT Create(Device* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** out);
    ~VolumeTexture();
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(m_levels); }
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
    HRESULT UnlockBox(UINT level) override;

    // UpdateTexture's copy: every level of this default-pool volume from the matching level of a system-memory
    // volume of the same format with at least as many levels; false (nothing copied) when they do not match.
    bool UpdateFrom(const VolumeTexture& source);
    // Reads a whole level, rows top-down and slices after each other (RowPitch apart); false for a bad level.
    bool ReadLevel(UINT level, std::vector<std::uint8_t>* out);

private:
    struct Level {
        int Width, Height, Depth;
        std::vector<std::uint8_t> Memory;  // system-memory pools, or the copy of a locked GL level
        bool Locked = false;
        bool ReadOnly = false;
    };
    const FormatInfo* m_info = nullptr;
    D3DPOOL m_pool = D3DPOOL_DEFAULT;
    int m_levels = 0;
    std::vector<Level> m_level;
    Device* m_device = nullptr;
    GLuint m_name = 0;
};

// A vertex or index buffer: its bytes in memory, mirrored into a GL buffer for the pools the device reads.
template <class Interface, D3DRESOURCETYPE Kind>
class Buffer final : public ComObject<Buffer<Interface, Kind>, Interface> {
public:
    static bool Answers(REFIID) { return false; }
    Buffer(Device* device, UINT length, D3DPOOL pool);
    ~Buffer();
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return Kind; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;

    std::vector<std::uint8_t> Bytes;
    GLuint Name = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;  // index buffers: D3DFMT_INDEX16 or D3DFMT_INDEX32
    const std::uint64_t Serial;         // never reused (GL reuses the names of deleted buffers)
    // The smallest and largest 16-bit index the whole buffer holds, worked out once per content.
    void IndexBounds(int* smallest, int* largest);

private:
    bool m_boundsKnown = false;
    int m_smallest = 0, m_largest = 0;
    Device* m_device;
    D3DPOOL m_pool;
    int m_locks = 0;
};

using VertexBuffer = Buffer<IDirect3DVertexBuffer9, D3DRTYPE_VERTEXBUFFER>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER>;

// The device as the resources see it: it is kept alive by each of them.
void HoldDevice(Device* device);
void DropDevice(Device* device);
// GetDevice of every resource: the device with a new reference.
HRESULT HandOutDevice(Device* device, IDirect3DDevice9** out);

}  // namespace Win32::D3D9

namespace Win32::D3D9 {

struct ShaderCode;

// Compiles one stage of shader code; the GL shader, or 0 when GL refuses it.
GLuint CompileShaderCode(const ShaderCode& code, bool flatColours = false, bool alphaTest = true,
                         unsigned whiteStages = 0);

// What both shader objects hold: the compiled stage and, for vertex code, the inputs it reads.
class ShaderObjectBase {
public:
    ShaderObjectBase();
    ~ShaderObjectBase();
    const std::uint64_t Serial;  // never reused: programs made with the shader are kept by it
    GLuint Name = 0;
    std::vector<std::pair<BYTE, BYTE>> Inputs;  // usage, usage index at attribute location k
    ShaderCode Code;
    // The pixel code with its colours passed flat (the flat shade mode) and / or without the alpha test (Name has
    // neither: smooth colours, with the test), compiled on first use; 0 when it cannot be compiled.
    GLuint VariantName(bool flatColours, bool alphaTest);
    // The pixel code with its colours smooth, with or without the alpha test, for draws whose stages
    // `whiteStages` hold white textures (see D3D9ShaderCode.h; only stages of WhiteAware count); compiled on first
    // use, 0 when it cannot be.
    GLuint WhiteVariantName(bool alphaTest, unsigned whiteStages);
    unsigned WhiteAware = 0;  // the stages the pixel code names as `D3DWhiteS<k>`

private:
    GLuint m_variants[4] = {};  // by flat colours x 2 + no alpha test; [0] unused (Name)
    bool m_tried[4] = {};
    std::map<unsigned, GLuint> m_whiteVariants;  // by white stages x 2 + no alpha test (0 when refused)
};

class VertexShader final : public ComObject<VertexShader, IDirect3DVertexShader9>, public ShaderObjectBase {
public:
    static bool Answers(REFIID) { return false; }
};

class PixelShader final : public ComObject<PixelShader, IDirect3DPixelShader9>, public ShaderObjectBase {
public:
    static bool Answers(REFIID) { return false; }
};

class VertexDeclaration final : public ComObject<VertexDeclaration, IDirect3DVertexDeclaration9> {
public:
    static bool Answers(REFIID) { return false; }
    static HRESULT Create(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out);
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
    std::vector<D3DVERTEXELEMENT9> Elements;  // with the end element
};

}  // namespace Win32::D3D9
