// The Direct3D 11 stand-in's resource and view classes, shared by its device, context and DXGI files (internal
// to d3d11/).
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Win32/d3d11/D3D11.h"
#include "Platform/Win32/d3d11/D3D11Formats.h"
#include "Platform/Win32/gl/GlCore.h"

namespace Win32::D3D11 {

// The GL functions of the live context (a device exists whenever a resource does).
inline const Gl::Functions& GL() { return *Gl::Current(); }

// Whether the driver decodes a compressed format (tried once per context with a one-block texture).
bool DriverDecodes(const FormatInfo& info);

// What every resource and view shares: a reference on its device.
template <class Derived, class Interface>
class Child : public ComObject<Derived, Interface> {
public:
    explicit Child(ID3D11Device* device) : m_device(device) { m_device->AddRef(); }
    void GetDevice(ID3D11Device** device) override {
        if (device == nullptr) return;
        m_device->AddRef();
        *device = m_device;
    }
    ID3D11Device* Owner() const { return m_device; }

protected:
    ~Child() { m_device->Release(); }

private:
    ID3D11Device* m_device;
};

// A resource's storage: bytes in memory (buffers, staging textures) or a GL object, and the level sizes.
struct Storage {
    const FormatInfo* Info = nullptr;
    GLenum Target = 0;  // GL_TEXTURE_2D or GL_TEXTURE_3D; 0 for buffers
    GLuint Name = 0;    // GL texture or buffer; 0 for staging textures
    int Width = 0, Height = 0, Depth = 1, Levels = 1;
    bool Staging = false;
    std::vector<std::vector<std::uint8_t>> Memory;  // staging levels, or each mapped level's copy
    std::vector<D3D11_MAP> Mapped;                  // per level: 0 when not mapped

    int LevelWidth(int level) const { return Width >> level > 0 ? Width >> level : 1; }
    int LevelHeight(int level) const { return Height >> level > 0 ? Height >> level : 1; }
    int LevelDepth(int level) const {
        return Target == GL_TEXTURE_3D ? (Depth >> level > 0 ? Depth >> level : 1) : 1;
    }
    std::size_t LevelBytes(int level) const;
    // Reads / writes a whole level (tight rows, top-down); a write of a region goes through ReadLevel first.
    void ReadLevel(int level, std::uint8_t* out) const;
    void WriteLevel(int level, const std::uint8_t* data);
};

class Buffer final : public Child<Buffer, ID3D11Buffer> {
public:
    static bool Answers(REFIID id) { return IsEqualGUID(id, IID_ID3D11Resource); }
    Buffer(ID3D11Device* device, const D3D11_BUFFER_DESC& desc);
    ~Buffer();
    void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_BUFFER; }
    void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = Desc; }
    // Sends the bytes to the GL buffer.
    void Upload();

    D3D11_BUFFER_DESC Desc;
    std::vector<std::uint8_t> Bytes;
    GLuint Name = 0;
    bool Mapped = false;
};

class Texture2D final : public Child<Texture2D, ID3D11Texture2D> {
public:
    static bool Answers(REFIID id) {
        return IsEqualGUID(id, IID_ID3D11Resource) || IsEqualGUID(id, IID_ID3D11Texture2D);
    }
    Texture2D(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& desc) : Child(device), Desc(desc) {}
    ~Texture2D();
    void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D; }
    void GetDesc(D3D11_TEXTURE2D_DESC* desc) override { *desc = Desc; }

    D3D11_TEXTURE2D_DESC Desc;
    Storage Store;
};

class Texture3D final : public Child<Texture3D, ID3D11Texture3D> {
public:
    static bool Answers(REFIID id) { return IsEqualGUID(id, IID_ID3D11Resource); }
    Texture3D(ID3D11Device* device, const D3D11_TEXTURE3D_DESC& desc) : Child(device), Desc(desc) {}
    ~Texture3D();
    void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D; }
    void GetDesc(D3D11_TEXTURE3D_DESC* desc) override { *desc = Desc; }

    D3D11_TEXTURE3D_DESC Desc;
    Storage Store;
};

// The storage of a texture resource, or null (buffers, foreign objects).
Storage* StorageOf(ID3D11Resource* resource);

// A view: the resource it holds a reference on, its format and the mip (and slice) it sees.
template <class Derived, class Interface, class Desc>
class View : public Child<Derived, Interface> {
public:
    static bool Answers(REFIID) { return false; }
    View(ID3D11Device* device, ID3D11Resource* resource, const Desc& desc, const FormatInfo& info)
        : Child<Derived, Interface>(device), Description(desc), Info(info), m_resource(resource) {
        m_resource->AddRef();
    }
    void GetResource(ID3D11Resource** resource) override {
        if (resource == nullptr) return;
        m_resource->AddRef();
        *resource = m_resource;
    }
    void GetDesc(Desc* desc) override { *desc = Description; }
    Storage* Store() const { return StorageOf(m_resource); }

    Desc Description;
    const FormatInfo& Info;

protected:
    ~View() {
        if (m_framebuffer != 0 && Gl::Current() != nullptr) GL().glDeleteFramebuffers(1, &m_framebuffer);
        m_resource->Release();
    }
    GLuint m_framebuffer = 0;

private:
    ID3D11Resource* m_resource;
};

class ShaderResourceView final
    : public View<ShaderResourceView, ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC> {
public:
    using View::View;
};

class RenderTargetView final
    : public View<RenderTargetView, ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC> {
public:
    using View::View;
    // A framebuffer with the viewed level (slice) attached as colour; made on first use.
    GLuint Framebuffer();
};

class DepthStencilView final
    : public View<DepthStencilView, ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC> {
public:
    using View::View;
    GLuint Framebuffer();
};

// Makes a GL texture for the storage's format and sizes (Store.Info, Target, sizes and Levels set); false when GL
// refuses. Initial data, when given, fills the levels.
bool CreateStorage(Storage* store, const D3D11_SUBRESOURCE_DATA* data);
void DeleteStorage(Storage* store);

}  // namespace Win32::D3D11
