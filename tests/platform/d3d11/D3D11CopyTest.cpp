// Tests of the Direct3D 11 stand-in's copies between textures that live on GL: whole resources, regions (of 2D
// levels, array slices and volume layers) and resolves keep every byte of every format, stay whole whatever
// scissor the pipeline set, and read no pixels back unless the format cannot be attached (block-compressed
// formats, and formats that share GL storage but not its byte order).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Win32/d3d11/D3D11.h"
#include "D3D11TestDevice.h"

using namespace Win32;
using namespace D3D11Tests;

namespace {

// Bytes that read as normal, finite numbers in every float format (each byte 0x20-0x3F) and differ from texel to
// texel; `seed` tells the textures apart.
std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    unsigned state = seed * 2654435761u + 1u;
    for (std::uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(0x20 | (state >> 16 & 0x1F));
    }
    return bytes;
}

struct Format {
    DXGI_FORMAT Dxgi;
    UINT Bytes;  // one pixel, or one 4 x 4 block
    bool Blocks;
    const char* Name;
};

constexpr Format kFormats[] = {
    {DXGI_FORMAT_R8G8B8A8_UNORM, 4, false, "R8G8B8A8_UNORM"},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 4, false, "R8G8B8A8_UNORM_SRGB"},
    {DXGI_FORMAT_B8G8R8A8_UNORM, 4, false, "B8G8R8A8_UNORM"},
    {DXGI_FORMAT_B5G6R5_UNORM, 2, false, "B5G6R5_UNORM"},
    {DXGI_FORMAT_B5G5R5A1_UNORM, 2, false, "B5G5R5A1_UNORM"},
    {DXGI_FORMAT_R8_UNORM, 1, false, "R8_UNORM"},
    {DXGI_FORMAT_R16_UNORM, 2, false, "R16_UNORM"},
    {DXGI_FORMAT_R16G16B16A16_UNORM, 8, false, "R16G16B16A16_UNORM"},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, 8, false, "R16G16B16A16_FLOAT"},
    {DXGI_FORMAT_R32_FLOAT, 4, false, "R32_FLOAT"},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 16, false, "R32G32B32A32_FLOAT"},
    {DXGI_FORMAT_BC1_UNORM, 8, true, "BC1_UNORM"},
    {DXGI_FORMAT_BC3_UNORM, 16, true, "BC3_UNORM"},
};

class D3D11Copy : public DeviceTest {
protected:
    // Rows (of pixels, or of blocks) and their bytes in a level of side `side`.
    static UINT Rows(const Format& f, UINT side) { return f.Blocks ? std::max(1u, (side + 3) / 4) : side; }
    static UINT Pitch(const Format& f, UINT side) { return Rows(f, side) * f.Bytes; }

    // A default texture of `levels` levels and `slices` slices whose subresource i holds Pattern(.., seed + i).
    ID3D11Texture2D* Make(const Format& f, UINT side, UINT levels, UINT slices, unsigned seed) {
        std::vector<std::vector<std::uint8_t>> bytes;
        std::vector<D3D11_SUBRESOURCE_DATA> data;
        for (UINT sub = 0; sub < levels * slices; ++sub) {
            const UINT s = std::max(1u, side >> (sub % levels));
            bytes.push_back(Pattern(static_cast<std::size_t>(Pitch(f, s)) * Rows(f, s), seed + sub));
        }
        for (UINT sub = 0; sub < levels * slices; ++sub)
            data.push_back({bytes[sub].data(), Pitch(f, std::max(1u, side >> (sub % levels))), 0});
        const D3D11_TEXTURE2D_DESC desc{side, side, levels, slices, f.Dxgi, {1, 0}, D3D11_USAGE_DEFAULT,
                                        D3D11_BIND_SHADER_RESOURCE, 0, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, data.data(), &texture), S_OK) << f.Name;
        return texture;
    }
    // The bytes of one subresource, rows tight, through a staging copy.
    std::vector<std::uint8_t> Read(const Format& f, ID3D11Texture2D* texture, UINT sub) {
        D3D11_TEXTURE2D_DESC d{};
        texture->GetDesc(&d);
        const UINT side = std::max(1u, d.Width >> (sub % d.MipLevels));
        const D3D11_TEXTURE2D_DESC sd{side, side, 1, 1, f.Dxgi, {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
        ID3D11Texture2D* staging = nullptr;
        std::vector<std::uint8_t> out;
        EXPECT_EQ(device->CreateTexture2D(&sd, nullptr, &staging), S_OK);
        if (staging == nullptr) return out;
        context->CopySubresourceRegion(staging, 0, 0, 0, 0, texture, sub, nullptr);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        for (UINT row = 0; row < Rows(f, side) && mapped.pData != nullptr; ++row) {
            const auto* from = static_cast<const std::uint8_t*>(mapped.pData) + row * mapped.RowPitch;
            out.insert(out.end(), from, from + Pitch(f, side));
        }
        context->Unmap(staging, 0);
        staging->Release();
        return out;
    }
    // What Make put into subresource `sub` of a texture of `levels` levels made with `seed`.
    static std::vector<std::uint8_t> Made(const Format& f, UINT side, UINT levels, UINT sub, unsigned seed) {
        const UINT s = std::max(1u, side >> (sub % levels));
        return Pattern(static_cast<std::size_t>(Pitch(f, s)) * Rows(f, s), seed + sub);
    }
};

// Every format: a whole copy of a texture of two levels and two slices, then a region of one subresource into
// another at an offset (a region of whole blocks), byte for byte; only block-compressed formats and the one
// whose GL storage has another byte order than its twin read anything back.
TEST_F(D3D11Copy, WholeResourcesAndRegionsKeepEveryByteOfEveryFormat) {
    constexpr UINT side = 8, levels = 2, slices = 2;
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.Name);
        ID3D11Texture2D* source = Make(f, side, levels, slices, 1);
        ID3D11Texture2D* dest = Make(f, side, levels, slices, 100);
        ASSERT_NE(source, nullptr);
        ASSERT_NE(dest, nullptr);
        const unsigned long before = D3D11Test_ReadBackCount();
        context->CopyResource(dest, source);
        EXPECT_EQ(D3D11Test_ReadBackCount() - before, f.Blocks ? levels * slices : 0u) << "levels read back";
        for (UINT sub = 0; sub < levels * slices; ++sub)
            EXPECT_EQ(Read(f, dest, sub), Made(f, side, levels, sub, 1)) << "subresource " << sub;

        // Source slice 1 level 0, its box (4, 0)-(8, 4), into dest slice 0 level 0 at (0, 4).
        ID3D11Texture2D* other = Make(f, side, levels, slices, 200);
        const D3D11_BOX box{4, 0, 0, 8, 4, 1};
        context->CopySubresourceRegion(other, 0, 0, 4, 0, source, levels, &box);
        const std::vector<std::uint8_t> got = Read(f, other, 0);
        std::vector<std::uint8_t> want = Made(f, side, levels, 0, 200);
        const std::vector<std::uint8_t> from = Made(f, side, levels, levels, 1);
        const UINT pitch = Pitch(f, side), unit = f.Blocks ? 4 : 1;
        for (UINT row = 0; row < 4 / unit; ++row)
            std::memcpy(&want[(4 / unit + row) * pitch], &from[row * pitch + 4 / unit * f.Bytes], 4 / unit * f.Bytes);
        EXPECT_EQ(got, want) << "region";
        // Level 1 of slice 0 into level 1 of slice 1 of the same texture.
        context->CopySubresourceRegion(other, 1 + levels, 0, 0, 0, other, 1, nullptr);
        EXPECT_EQ(Read(f, other, 1 + levels), Made(f, side, levels, 1, 200)) << "between subresources of one texture";
        Drop(other);
        Drop(dest);
        Drop(source);
    }
}

// A copy between formats of one size is a copy of bytes: within a family (typeless into typed), and between the
// BGRA and RGBA formats, whose GL storage is the same while their bytes are laid out otherwise.
TEST_F(D3D11Copy, AFormatWithAnotherByteOrderGetsTheBytesAsTheyAre) {
    const Format typeless{DXGI_FORMAT_B8G8R8A8_TYPELESS, 4, false, "B8G8R8A8_TYPELESS"};
    const Format unorm{DXGI_FORMAT_B8G8R8A8_UNORM, 4, false, "B8G8R8A8_UNORM"};
    const Format rgba{DXGI_FORMAT_R8G8B8A8_UNORM, 4, false, "R8G8B8A8_UNORM"};
    ID3D11Texture2D* source = Make(typeless, 4, 1, 1, 7);
    ID3D11Texture2D* same = Make(unorm, 4, 1, 1, 8);
    ID3D11Texture2D* swapped = Make(rgba, 4, 1, 1, 9);
    context->CopyResource(same, source);
    EXPECT_EQ(Read(unorm, same, 0), Made(unorm, 4, 1, 0, 7));
    context->CopyResource(swapped, source);
    EXPECT_EQ(Read(rgba, swapped, 0), Made(rgba, 4, 1, 0, 7));
    Drop(swapped);
    Drop(same);
    Drop(source);
}

// A rasterizer state with the scissor test on (and no scissor rectangle: GL's box is empty) cuts draws, never
// copies or resolves.
TEST_F(D3D11Copy, CopiesAndResolvesStayWholeUnderTheScissorTest) {
    const Format& f = kFormats[0];
    D3D11_RASTERIZER_DESC rd{};
    rd.FillMode = D3D11_FILL_SOLID;
    rd.CullMode = D3D11_CULL_NONE;
    rd.DepthClipEnable = 1;
    rd.ScissorEnable = 1;
    ID3D11RasterizerState* raster = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&rd, &raster), S_OK);
    context->RSSetState(raster);

    ID3D11Texture2D* source = Make(f, 8, 1, 1, 3);
    ID3D11Texture2D* dest = Make(f, 8, 1, 1, 4);
    context->CopyResource(dest, source);
    EXPECT_EQ(Read(f, dest, 0), Made(f, 8, 1, 0, 3)) << "copy";

    D3D11_TEXTURE2D_DESC md{8, 8, 1, 1, f.Dxgi, {4, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
    ID3D11Texture2D* multi = nullptr;
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&md, nullptr, &multi), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(multi, nullptr, &view), S_OK);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    context->ClearRenderTargetView(view, colour);
    // The clear turned the scissor test off and made the pipeline send its rasterizer state again.
    context->RSSetState(raster);
    context->ResolveSubresource(dest, 0, multi, 0, f.Dxgi);
    const std::vector<std::uint8_t> resolved = Read(f, dest, 0);
    ASSERT_EQ(resolved.size(), 8u * 8u * 4u);
    EXPECT_EQ(resolved[0], 0x40);
    EXPECT_EQ(resolved[resolved.size() - 2], 0xBF) << "the last pixel's blue";
    Drop(view);
    Drop(multi);
    Drop(dest);
    Drop(source);
    context->ClearState();
    Drop(raster);
}

// A region of a volume texture: layers front to back of the box land from layer z on, each in its place.
TEST_F(D3D11Copy, AVolumeRegionLandsLayerByLayer) {
    constexpr UINT side = 4, depth = 4;
    const std::vector<std::uint8_t> a = Pattern(side * side * depth, 11), b = Pattern(side * side * depth, 12);
    D3D11_TEXTURE3D_DESC desc{side, side, depth, 1, DXGI_FORMAT_R8_UNORM, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE, 0, 0};
    const D3D11_SUBRESOURCE_DATA da{a.data(), side, side * side}, db{b.data(), side, side * side};
    ID3D11Texture3D* source = nullptr;
    ID3D11Texture3D* dest = nullptr;
    ASSERT_EQ(device->CreateTexture3D(&desc, &da, &source), S_OK);
    ASSERT_EQ(device->CreateTexture3D(&desc, &db, &dest), S_OK);
    // Box x 1-3, y 0-2, layers 1-3 to (2, 1, 0).
    const D3D11_BOX box{1, 0, 1, 3, 2, 3};
    const unsigned long before = D3D11Test_ReadBackCount();
    context->CopySubresourceRegion(dest, 0, 2, 1, 0, source, 0, &box);
    EXPECT_EQ(D3D11Test_ReadBackCount(), before);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture3D* readable = nullptr;
    ASSERT_EQ(device->CreateTexture3D(&desc, nullptr, &readable), S_OK);
    context->CopyResource(readable, dest);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(readable, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    std::vector<std::uint8_t> want = b;
    for (UINT k = 0; k < 2; ++k)
        for (UINT y = 0; y < 2; ++y)
            for (UINT x = 0; x < 2; ++x)
                want[(k * side + 1 + y) * side + 2 + x] = a[((1 + k) * side + y) * side + 1 + x];
    std::vector<std::uint8_t> got(side * side * depth);
    for (UINT z = 0; z < depth; ++z)
        for (UINT y = 0; y < side; ++y)
            std::memcpy(&got[(z * side + y) * side],
                        static_cast<const std::uint8_t*>(mapped.pData) + z * mapped.DepthPitch + y * mapped.RowPitch,
                        side);
    context->Unmap(readable, 0);
    EXPECT_EQ(got, want);
    Drop(readable);
    Drop(dest);
    Drop(source);
}

}  // namespace
