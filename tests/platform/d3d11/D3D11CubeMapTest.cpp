// Tests of the Direct3D 11 stand-in's cube maps and 2D arrays: each subresource (mip + slice x mips) keeps its own
// pixels through creation, copies, updates and maps; a render-target view draws into one face and mip; a shader
// samples the cube the way Direct3D lays out its faces; and what is not built is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Win32/d3d11/D3D11.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"
#include "Platform/Win32/gl/GlCore.h"
#include "D3D11TestDevice.h"

using namespace Win32;
using namespace D3D11Tests;

namespace {

// Usage index handed to ShaderBytes for the vertex stage with semantic index 0, so the vertex body
// can read POSITION0; the input layout's element "POSITION" with index 0 feeds it.
constexpr BYTE POSITION = 0;

// The texel every subresource starts with: slice in the red byte, level in the green one (R8G8B8A8 in memory).
std::uint32_t Texel(int slice, int level) {
    // << binds tighter than |, so red is slice * 30 + 20, green is level * 40 + 10, blue 0 and
    // alpha 0xFF. Example: Texel(1, 2) = 0xFF000000 | 90 << 8 | 50 = 0xFF005A32. Each byte stays
    // below 256 only while slice <= 7 and level <= 6; the tests use at most slice 5 and level 2.
    return 0xFF000000u | static_cast<std::uint32_t>(level * 40 + 10) << 8 | static_cast<std::uint32_t>(slice * 30 + 20);
}

// Relies on device, context, Drop and ShaderBytes from DeviceTest; the helpers release what they
// make, except the textures Filled returns, which the caller drops.
class D3D11CubeMap : public DeviceTest {
protected:

    // A square R8G8B8A8 texture with one sample. Only staging usage gets CPU read and write
    // access, and callers pass bind 0 with it, since Direct3D 11 refuses bind flags on staging
    // resources. cube only sets the TEXTURECUBE flag; the slice count must still be 6.
    static D3D11_TEXTURE2D_DESC Desc(UINT side, UINT levels, UINT slices, bool cube, UINT usage = D3D11_USAGE_DEFAULT,
                                     UINT bind = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET) {
        return D3D11_TEXTURE2D_DESC{side,   side, levels, slices, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0},
                                    usage,  bind, usage == D3D11_USAGE_STAGING ? D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE : 0u,
                                    cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0u};
    }
    // A texture whose every subresource is filled with Texel(slice, level).
    ID3D11Texture2D* Filled(const D3D11_TEXTURE2D_DESC& desc) {
        // One vector per subresource, pushed level by level inside each slice, so entry i is
        // subresource level + slice x MipLevels. Example: Width 4 with 3 levels gives sides 4, 2,
        // 1 for each slice; max keeps a level at least 1 texel wide.
        std::vector<std::vector<std::uint32_t>> pixels;
        std::vector<UINT> sides;
        for (UINT slice = 0; slice < desc.ArraySize; ++slice)
            for (UINT level = 0; level < desc.MipLevels; ++level) {
                sides.push_back(std::max(1u, desc.Width >> level));
                pixels.emplace_back(sides.back() * sides.back(), Texel(static_cast<int>(slice), static_cast<int>(level)));
            }
        std::vector<D3D11_SUBRESOURCE_DATA> data;
        // Row pitch is the level's side times 4 bytes; slice pitch 0 because a 2D subresource has
        // one slice. pixels stays alive until CreateTexture2D has read it.
        for (std::size_t i = 0; i < pixels.size(); ++i) data.push_back({pixels[i].data(), sides[i] * 4, 0});
        ID3D11Texture2D* texture = nullptr;
        // With no subresources nullptr is passed instead of a pointer into an empty vector; a
        // failed creation is recorded as a test failure, not a throw.
        EXPECT_EQ(device->CreateTexture2D(&desc, data.empty() ? nullptr : data.data(), &texture), S_OK);
        return texture;
    }
    // The pixels of one subresource, through a single-level staging texture and CopySubresourceRegion.
    std::vector<std::uint32_t> Read(ID3D11Texture2D* texture, UINT subresource) {
        D3D11_TEXTURE2D_DESC d{};
        texture->GetDesc(&d);
        // Subresource numbers run level + slice x MipLevels, so the remainder is the level.
        // Example: subresource 4 of a 3-level texture is level 1 of slice 1, 2 x 2 when Width is
        // 4.
        const UINT level = subresource % d.MipLevels;
        const UINT width = std::max(1u, d.Width >> level), height = std::max(1u, d.Height >> level);
        // Desc builds a square, so Height is set from the source level afterwards; this matters
        // for the 12 x 1 target read later.
        D3D11_TEXTURE2D_DESC sd = Desc(width, 1, 1, false, D3D11_USAGE_STAGING, 0);
        sd.Height = height;
        ID3D11Texture2D* staging = nullptr;
        // Pre-filled with 0xDEADBEEF so a failed staging creation, copy or map shows as
        // mismatching texels rather than plausible zeros.
        std::vector<std::uint32_t> out(width * height, 0xDEADBEEFu);
        EXPECT_EQ(device->CreateTexture2D(&sd, nullptr, &staging), S_OK);
        if (staging == nullptr) return out;
        context->CopySubresourceRegion(staging, 0, 0, 0, 0, texture, subresource, nullptr);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        // Rows are copied one at a time at the mapped RowPitch, which may exceed width x 4; a null
        // pData skips the copy and keeps the fill value.
        for (UINT y = 0; y < height && mapped.pData != nullptr; ++y)
            std::memcpy(&out[y * width], static_cast<const std::uint8_t*>(mapped.pData) + y * mapped.RowPitch, width * 4);
        context->Unmap(staging, 0);
        staging->Release();
        return out;
    }
    // Draws a quad over a target of width x height with the pixel body given (and a view in slot 0).
    void DrawQuad(ID3D11RenderTargetView* target, float width, float height, const std::string& pixelBody,
                  ID3D11ShaderResourceView* view = nullptr) {
        // The vertex body passes each 2D position straight to clip space with z 0 and w 1.
        const std::vector<std::uint8_t> v = ShaderBytes(D3D9::ShaderStageVertex, {{POSITION, 0}},
                                                 "void main() { gl_Position = vec4(POSITION0.xy, 0.0, 1.0); }\n");
        const std::vector<std::uint8_t> p = ShaderBytes(D3D9::ShaderStagePixel, {}, pixelBody);
        ID3D11VertexShader* vs = nullptr;
        ID3D11PixelShader* ps = nullptr;
        ID3D11InputLayout* layout = nullptr;
        ID3D11Buffer* vertices = nullptr;
        ASSERT_EQ(device->CreateVertexShader(v.data(), v.size(), nullptr, &vs), S_OK);
        ASSERT_EQ(device->CreatePixelShader(p.data(), p.size(), nullptr, &ps), S_OK);
        const D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0,
                                               D3D11_INPUT_PER_VERTEX_DATA, 0};
        ASSERT_EQ(device->CreateInputLayout(&element, 1, v.data(), v.size(), &layout), S_OK);
        // Corners in triangle-strip order (top-left, top-right, bottom-left, bottom-right)
        // spanning clip space -1..1, so the two triangles cover the whole viewport; stride 8 is
        // two floats per vertex.
        const float quad[8] = {-1, 1, 1, 1, -1, -1, 1, -1};
        const D3D11_BUFFER_DESC bd{sizeof quad, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        const D3D11_SUBRESOURCE_DATA data{quad, 0, 0};
        ASSERT_EQ(device->CreateBuffer(&bd, &data, &vertices), S_OK);
        const UINT stride = 8, offset = 0;
        context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
        context->IASetInputLayout(layout);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        context->VSSetShader(vs, nullptr, 0);
        context->PSSetShader(ps, nullptr, 0);
        if (view != nullptr) context->PSSetShaderResources(0, 1, &view);
        context->OMSetRenderTargets(1, &target, nullptr);
        // The viewport must match the size of the view's level, for example 2 x 2 for mip 1 of a
        // 4-wide face, or the quad would not cover exactly that level.
        const D3D11_VIEWPORT viewport{0, 0, width, height, 0, 1};
        context->RSSetViewports(1, &viewport);
        context->Draw(4, 0);
        // ClearState unbinds shaders, buffers, the resource view and the target before they are
        // dropped, so the next draw, copy or test starts from an empty pipeline.
        context->ClearState();
        Drop(vertices);
        Drop(layout);
        Drop(ps);
        Drop(vs);
    }

};

TEST_F(D3D11CubeMap, EachSubresourceOfACubeOrAnArrayKeepsItsOwnPixels) {
    struct Case {
        const char* What;
        UINT Slices;
        bool Cube;
    };
    // The cube has the six slices a cube needs; the 2D array uses three, so the same subresource
    // arithmetic runs at another count.
    for (const Case& c : {Case{"cube", 6, true}, Case{"2D array", 3, false}}) {
        SCOPED_TRACE(c.What);
        const UINT levels = 3, side = 4;
        ID3D11Texture2D* texture = Filled(Desc(side, levels, c.Slices, c.Cube));
        ASSERT_NE(texture, nullptr);
        D3D11_TEXTURE2D_DESC got{};
        texture->GetDesc(&got);
        EXPECT_EQ(got.ArraySize, c.Slices);
        EXPECT_EQ(got.MiscFlags, c.Cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0u);

        // Initial data went to subresource mip + slice x mips; a whole copy into a staging twin keeps every one.
        ID3D11Texture2D* twin = nullptr;
        const D3D11_TEXTURE2D_DESC twinDesc = Desc(side, levels, c.Slices, c.Cube, D3D11_USAGE_STAGING, 0);
        ASSERT_EQ(device->CreateTexture2D(&twinDesc, nullptr, &twin), S_OK);
        context->CopyResource(twin, texture);
        for (UINT slice = 0; slice < c.Slices; ++slice)
            for (UINT level = 0; level < levels; ++level) {
                // Example: slice 2, level 1 of 3 levels is subresource 7, of size 4 >> 1 = 2, so a
                // packed RowPitch of 8 bytes.
                const UINT sub = level + slice * levels, size = side >> level;
                D3D11_MAPPED_SUBRESOURCE mapped{};
                ASSERT_EQ(context->Map(twin, sub, D3D11_MAP_READ, 0, &mapped), S_OK) << sub;
                EXPECT_EQ(mapped.RowPitch, size * 4);
                const auto* p = static_cast<const std::uint32_t*>(mapped.pData);
                EXPECT_EQ(p[0], Texel(static_cast<int>(slice), static_cast<int>(level))) << "subresource " << sub;
                // Checking the last texel as well as the first catches a level copied from a wrong
                // offset or cut short.
                EXPECT_EQ(p[size * size - 1], Texel(static_cast<int>(slice), static_cast<int>(level)));
                context->Unmap(twin, sub);
            }
        D3D11_MAPPED_SUBRESOURCE none{};
        // levels x slices is one past the last subresource: 18 for the cube, 9 for the array.
        EXPECT_EQ(context->Map(twin, levels * c.Slices, D3D11_MAP_READ, 0, &none), E_INVALIDARG) << "past the last";

        // An update of one texel of slice 1, level 1 changes that subresource only.
        const std::uint32_t mark = 0xFF00FF00u;
        // Left 1 to right 2, top 0 to bottom 1, front 0 to back 1 covers only texel (1, 0) of the
        // 2 x 2 level; for one texel a 4-byte row pitch is enough.
        const D3D11_BOX box{1, 0, 0, 2, 1, 1};
        context->UpdateSubresource(texture, 1 + 1 * levels, &box, &mark, 4, 0);
        // Subresource 1 + 1 x levels is level 1 of slice 1, 2 x 2, so Read returns four texels in
        // row order with the mark second.
        EXPECT_EQ(Read(texture, 1 + 1 * levels), (std::vector<std::uint32_t>{Texel(1, 1), mark, Texel(1, 1), Texel(1, 1)}));
        EXPECT_EQ(Read(texture, 1 + 2 * levels)[1], Texel(2, 1)) << "the next slice";
        EXPECT_EQ(Read(texture, 0 + 1 * levels)[0], Texel(1, 0)) << "the slice's other level";

        // A write through a map of the staging twin, copied back into the last slice's level 0.
        const UINT last = (c.Slices - 1) * levels;
        // last is level 0 of the last slice: subresource 15 for the cube, 6 for the array.
        D3D11_MAPPED_SUBRESOURCE mapped{};
        ASSERT_EQ(context->Map(twin, last, D3D11_MAP_WRITE, 0, &mapped), S_OK);
        // Index 5 of the 4-wide level is texel (1, 1); the rest of the twin still holds the start
        // texels from CopyResource, so copying the whole subresource back changes only that texel.
        static_cast<std::uint32_t*>(mapped.pData)[5] = mark;
        context->Unmap(twin, last);
        context->CopySubresourceRegion(texture, last, 0, 0, 0, twin, last, nullptr);
        const std::vector<std::uint32_t> back = Read(texture, last);
        EXPECT_EQ(back[5], mark);
        // Texel 4 is (0, 1), beside the mark on the same row.
        EXPECT_EQ(back[4], Texel(static_cast<int>(c.Slices) - 1, 0));
        // A region lands at its place; one that does not fit copies nothing.
        const D3D11_BOX corner{0, 0, 0, 2, 2, 1};
        // Copies the 2 x 2 top-left corner of slice 1, level 0 (all Texel(1, 0)) to x 2..3, y 2..3
        // of subresource 0, which fits inside 4 x 4.
        context->CopySubresourceRegion(texture, 0, 2, 2, 0, twin, 1 * levels, &corner);
        // Placed at (3, 3), the 2 x 2 region from slice 2 would reach x 4 and y 4, past the 4 x 4
        // level, so none of it lands and (3, 3) keeps Texel(1, 0) from the previous copy instead
        // of Texel(2, 0).
        context->CopySubresourceRegion(texture, 0, 3, 3, 0, twin, 2 * levels, &corner);
        const std::vector<std::uint32_t> first = Read(texture, 0);
        EXPECT_EQ(first[0], Texel(0, 0));
        EXPECT_EQ(first[2 * 4 + 2], Texel(1, 0));
        EXPECT_EQ(first[3 * 4 + 3], Texel(1, 0)) << "the second copy would overrun";
        Drop(twin);
        Drop(texture);
    }
}

TEST_F(D3D11CubeMap, BlockCompressedFacesAndSlicesKeepTheirBlocks) {
    for (const bool cube : {true, false}) {
        SCOPED_TRACE(cube ? "cube" : "2D array");
        const UINT slices = cube ? 6 : 3;
        // One 8-byte BC1 block per 4 x 4 face, its bytes telling the slice.
        std::vector<std::vector<std::uint8_t>> blocks;
        std::vector<D3D11_SUBRESOURCE_DATA> data;
        // Slice bytes are 0x11 x (slice + 1), from all 0x11 for slice 0 to all 0x66 for slice 5; 8
        // bytes is one BC1 block, and the pitch of 8 is one row of blocks.
        for (UINT slice = 0; slice < slices; ++slice) blocks.emplace_back(8, static_cast<std::uint8_t>(0x11 * (slice + 1)));
        for (const auto& b : blocks) data.push_back({b.data(), 8, 0});
        D3D11_TEXTURE2D_DESC desc = Desc(4, 1, slices, cube, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
        desc.Format = DXGI_FORMAT_BC1_UNORM;
        ID3D11Texture2D* texture = nullptr;
        const HRESULT made = device->CreateTexture2D(&desc, data.data(), &texture);
        // GTEST_SKIP returns from the whole test, so a refusal in the cube pass also skips the 2D
        // array pass.
        if (made == E_INVALIDARG) GTEST_SKIP() << "the GL driver does not decode BC1";
        ASSERT_EQ(made, S_OK);
        D3D11_TEXTURE2D_DESC twinDesc = Desc(4, 1, slices, cube, D3D11_USAGE_STAGING, 0);
        twinDesc.Format = DXGI_FORMAT_BC1_UNORM;
        ID3D11Texture2D* twin = nullptr;
        ASSERT_EQ(device->CreateTexture2D(&twinDesc, nullptr, &twin), S_OK);
        context->CopyResource(twin, texture);
        for (UINT slice = 0; slice < slices; ++slice) {
            D3D11_MAPPED_SUBRESOURCE mapped{};
            // With a single level, the subresource number equals the slice number.
            ASSERT_EQ(context->Map(twin, slice, D3D11_MAP_READ, 0, &mapped), S_OK);
            EXPECT_EQ(mapped.RowPitch, 8u);
            EXPECT_EQ(std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(mapped.pData),
                                                static_cast<const std::uint8_t*>(mapped.pData) + 8),
                      blocks[slice])
                << "slice " << slice;
            context->Unmap(twin, slice);
        }
        Drop(twin);
        Drop(texture);
    }
}

TEST_F(D3D11CubeMap, CreationAndViewsRefuseWhatIsNotBuilt) {
    ID3D11Texture2D* texture = nullptr;
    D3D11_TEXTURE2D_DESC oblong = Desc(8, 1, 6, true);
    oblong.Height = 4;
    D3D11_TEXTURE2D_DESC multisampled = Desc(8, 1, 2, false);
    multisampled.SampleDesc.Count = 4;
    D3D11_TEXTURE2D_DESC depth = Desc(8, 1, 6, true, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL);
    depth.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    struct Case {
        const char* What;
        D3D11_TEXTURE2D_DESC Desc;
    };
    // Each description breaks one rule: a cube needs exactly six slices (so five and twelve fail),
    // square faces, one sample and no depth-stencil binding; multisampled arrays fail too, and
    // 2049 slices is one past the 2048 Direct3D 11 allows.
    for (const Case& c : {Case{"no slices", Desc(8, 1, 0, false)}, Case{"a cube of five faces", Desc(8, 1, 5, true)},
                          Case{"an array of cubes", Desc(8, 1, 12, true)}, Case{"a cube of oblong faces", oblong},
                          Case{"multisampled slices", multisampled}, Case{"a depth cube", depth},
                          Case{"too many slices", Desc(8, 1, 2049, false)}}) {
        EXPECT_EQ(device->CreateTexture2D(&c.Desc, nullptr, &texture), E_INVALIDARG) << c.What;
        // Each refusal must leave the out pointer nullptr.
        EXPECT_EQ(texture, nullptr);
    }

    // Two levels on the cube let the view checks refuse mip 2; plain has one slice, so it serves
    // neither as an array nor as a cube.
    ID3D11Texture2D* cube = Filled(Desc(4, 2, 6, true));
    ID3D11Texture2D* array = Filled(Desc(4, 1, 3, false));
    ID3D11Texture2D* plain = Filled(Desc(4, 1, 1, false));
    ASSERT_NE(cube, nullptr);
    ID3D11ShaderResourceView* srv = nullptr;
    // With no description the view covers the whole resource.
    ASSERT_EQ(device->CreateShaderResourceView(cube, nullptr, &srv), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC sd{};
    srv->GetDesc(&sd);
    EXPECT_EQ(sd.ViewDimension, D3D11_SRV_DIMENSION_TEXTURECUBE) << "a cube is seen as a cube";
    EXPECT_EQ(sd.MipLevels, 2u);
    Drop(srv);
    ID3D11RenderTargetView* rtv = nullptr;
    struct ViewCase {
        const char* What;
        ID3D11Texture2D* Texture;
        UINT Dimension, Mip, First, Count;
        HRESULT Expected;
    };
    // After the texture come dimension, mip slice, first slice and slice count. A face view is a
    // one-slice Texture2DArray view; the cube has mips 0..1 and slices 0..5, so mip 2 and slice 6
    // are out of range, two slices are refused, and a cube cannot be viewed as one plain 2D
    // texture.
    const ViewCase views[] = {
        {"a face", cube, D3D11_VIEW_DIMENSION_TEXTURE2DARRAY, 1, 5, 1, S_OK},
        {"an array slice", array, D3D11_VIEW_DIMENSION_TEXTURE2DARRAY, 0, 2, 1, S_OK},
        {"a cube as one 2D texture", cube, D3D11_VIEW_DIMENSION_TEXTURE2D, 0, 0, 1, E_INVALIDARG},
        {"two faces at once", cube, D3D11_VIEW_DIMENSION_TEXTURE2DARRAY, 0, 0, 2, E_INVALIDARG},
        {"a seventh face", cube, D3D11_VIEW_DIMENSION_TEXTURE2DARRAY, 0, 6, 1, E_INVALIDARG},
        {"a third mip", cube, D3D11_VIEW_DIMENSION_TEXTURE2DARRAY, 2, 0, 1, E_INVALIDARG},
        {"a plain texture as an array", plain, D3D11_VIEW_DIMENSION_TEXTURE2DARRAY, 0, 0, 1, E_INVALIDARG},
    };
    for (const ViewCase& c : views) {
        // Fields in order: format, dimension, mip slice, first array slice and slice count, the
        // ones later set by name as MipSlice and FirstArraySlice.
        D3D11_RENDER_TARGET_VIEW_DESC d{DXGI_FORMAT_R8G8B8A8_UNORM, c.Dimension, c.Mip, {c.First}, {c.Count}};
        EXPECT_EQ(device->CreateRenderTargetView(c.Texture, &d, &rtv), c.Expected) << c.What;
        Drop(rtv);
    }
    EXPECT_EQ(device->CreateRenderTargetView(cube, nullptr, &rtv), E_INVALIDARG) << "all six faces at once";
    // A cube may only be sampled as a cube: both of these ask for two mips from the top, once as
    // Texture2D and once as Texture2DArray.
    const D3D11_SHADER_RESOURCE_VIEW_DESC wrong[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_VIEW_DIMENSION_TEXTURE2D, 0, 2},
        {DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_VIEW_DIMENSION_TEXTURE2DARRAY, 0, 2}};
    for (const auto& d : wrong) EXPECT_EQ(device->CreateShaderResourceView(cube, &d, &srv), E_INVALIDARG);
    const D3D11_SHADER_RESOURCE_VIEW_DESC asCube{DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURECUBE, 0, 1};
    // A cube view needs a cube resource: plain has one slice and array three, neither flagged as a
    // cube.
    EXPECT_EQ(device->CreateShaderResourceView(plain, &asCube, &srv), E_INVALIDARG);
    EXPECT_EQ(device->CreateShaderResourceView(array, &asCube, &srv), E_INVALIDARG);
    Drop(plain);
    Drop(array);
    Drop(cube);
}

TEST_F(D3D11CubeMap, AFaceViewClearsAndDrawsIntoItsFaceAndMipOnly) {
    const UINT levels = 2;
    ID3D11Texture2D* cube = Filled(Desc(4, levels, 6, true));
    ASSERT_NE(cube, nullptr);
    ID3D11RenderTargetView* faceTwoTop = nullptr;
    ID3D11RenderTargetView* faceFourSmall = nullptr;
    // Face 2 at mip 0 (4 x 4) here, and face 4 at mip 1 (2 x 2) below.
    D3D11_RENDER_TARGET_VIEW_DESC d{DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_VIEW_DIMENSION_TEXTURE2DARRAY, 0, {2}, {1}};
    ASSERT_EQ(device->CreateRenderTargetView(cube, &d, &faceTwoTop), S_OK);
    d.MipSlice = 1;
    d.FirstArraySlice = 4;
    ASSERT_EQ(device->CreateRenderTargetView(cube, &d, &faceFourSmall), S_OK);

    const float blue[4] = {0, 0, 1, 1};
    // Blue {0, 0, 1, 1} stores bytes 00 00 FF FF, read as 0xFFFF0000; the green draw reads
    // 0xFF00FF00.
    context->ClearRenderTargetView(faceTwoTop, blue);
    // The 2 x 2 viewport matches mip 1 of the 4-wide face.
    ASSERT_NO_FATAL_FAILURE(DrawQuad(faceFourSmall, 2, 2,
                                     "layout(location = 0) out vec4 Target0;\n"
                                     "void main() { Target0 = vec4(0.0, 1.0, 0.0, 1.0); }\n"));
    for (UINT face = 0; face < 6; ++face)
        for (UINT level = 0; level < levels; ++level) {
            SCOPED_TRACE("face " + std::to_string(face) + " level " + std::to_string(level));
            std::uint32_t want = Texel(static_cast<int>(face), static_cast<int>(level));
            if (face == 2 && level == 0) want = 0xFFFF0000u;
            if (face == 4 && level == 1) want = 0xFF00FF00u;
            // ASSERT ends the test at the first wrong texel, so one stray clear or draw is
            // reported once rather than once per texel.
            for (std::uint32_t p : Read(cube, level + face * levels)) ASSERT_EQ(p, want);
        }

    // A multisampled picture resolves into one face.
    D3D11_TEXTURE2D_DESC ms = Desc(4, 1, 1, false, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
    // A single-level 4 x 4 target with four samples, the size of each face's level 0 that it is
    // resolved into.
    ms.SampleDesc.Count = 4;
    ID3D11Texture2D* picture = nullptr;
    ID3D11RenderTargetView* pictureView = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&ms, nullptr, &picture), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(picture, nullptr, &pictureView), S_OK);
    const float red[4] = {1, 0, 0, 1};
    context->ClearRenderTargetView(pictureView, red);
    context->ResolveSubresource(cube, 0 + 5 * levels, picture, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    // Red stores bytes FF 00 00 FF, read as 0xFF0000FF; face 4 level 0 is the neighbouring level 0
    // and must keep its start texel.
    EXPECT_EQ(Read(cube, 5 * levels)[0], 0xFF0000FFu);
    EXPECT_EQ(Read(cube, 4 * levels)[0], Texel(4, 0));
    Drop(pictureView);
    Drop(picture);
    Drop(faceFourSmall);
    Drop(faceTwoTop);
    Drop(cube);
}

TEST_F(D3D11CubeMap, AShaderSamplesEachFaceWithDirect3DsLayout) {
    // Each 2 x 2 face: its top-left texel a marker (blue byte 0xFF), the rest the face's colour.
    std::vector<std::vector<std::uint32_t>> faces;
    std::vector<D3D11_SUBRESOURCE_DATA> data;
    for (int face = 0; face < 6; ++face) {
        const std::uint32_t colour = Texel(face, 0);
        // OR-ing 0x00FF0000 sets the blue byte, which Texel leaves 0, so the marker differs from
        // the face colour in that byte only.
        faces.push_back({colour | 0x00FF0000u, colour, colour, colour});
    }
    // Pitch 8 is two texels of 4 bytes.
    for (const auto& f : faces) data.push_back({f.data(), 8, 0});
    const D3D11_TEXTURE2D_DESC desc = Desc(2, 1, 6, true, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
    ID3D11Texture2D* cube = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, data.data(), &cube), S_OK);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(cube, nullptr, &view), S_OK);
    // A 12 x 1 target gives one pixel per direction sampled.
    D3D11_TEXTURE2D_DESC wide = Desc(12, 1, 1, false, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
    wide.Height = 1;
    ID3D11Texture2D* target = nullptr;
    ID3D11RenderTargetView* rtv = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&wide, nullptr, &target), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, &rtv), S_OK);
    // Pixels 0-5 look along +X, -X, +Y, -Y, +Z, -Z leaning towards the face's top-left texel (Direct3D's
    // u = 0, v = 0 corner); pixels 6-11 lean the other way.
    ASSERT_NO_FATAL_FAILURE(DrawQuad(rtv, 12, 1,
                                     "uniform samplerCube Texture0;\n"
                                     "layout(location = 0) out vec4 Target0;\n"
                                     "const vec3 axis[6] = vec3[6](vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0),\n"
                                     "    vec3(0, -1, 0), vec3(0, 0, 1), vec3(0, 0, -1));\n"
                                     "const vec3 topLeft[6] = vec3[6](vec3(0, 0.5, 0.5), vec3(0, 0.5, -0.5),\n"
                                     "    vec3(-0.5, 0, -0.5), vec3(-0.5, 0, 0.5), vec3(-0.5, 0.5, 0), vec3(0.5, 0.5, 0));\n"
                                     "void main() {\n"
                                     "    int i = int(gl_FragCoord.x);\n"
                                     "    int f = i % 6;\n"
                                     "    Target0 = texture(Texture0, axis[f] + (i < 6 ? topLeft[f] : -topLeft[f]));\n"
                                     "}\n",
                                     view));
    // Pixel i had gl_FragCoord.x = i + 0.5, so int gives i and i % 6 picks the axis. Each offset
    // moves half a unit along both face axes, onto the centre of one quadrant of the 2 x 2 face,
    // one texel, so filtering cannot mix the marker with the colour. Example: +X with (0, 0.5,
    // 0.5) reads u = v = 0.25, the top-left texel; the negated offset reads u = v = 0.75.
    const std::vector<std::uint32_t> seen = Read(target, 0);
    for (int i = 0; i < 12; ++i) {
        const std::uint32_t colour = Texel(i % 6, 0);
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i < 6 ? colour | 0x00FF0000u : colour) << "pixel " << i;
    }
    Drop(rtv);
    Drop(target);
    Drop(view);
    Drop(cube);
}

}  // namespace
