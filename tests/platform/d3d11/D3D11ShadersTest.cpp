// Tests of the Direct3D 11 stand-in's shaders, input layouts and draws: only our shader code is taken, a layout
// must feed every input the code names, and a draw runs the bound shaders over the bound vertex buffer.
#include <gtest/gtest.h>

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

// Usage codes each paired with index 0 in the input list given to ShaderBytes; the vertex GLSL
// reads these inputs as POSITION0, COLOR0 and TEXCOORD0, and the layouts below feed them by the
// semantic names POSITION, COLOR and TEXCOORD.
constexpr BYTE POSITION = 0, TEXCOORD = 5, COLOR = 10;

// Built once in a function-local static, so every test, and each layout checked against the code,
// uses the same bytes. The shader puts POSITION0.xy at depth 0 with w 1, so vertex X and Y are
// clip-space coordinates as written, and it passes the colour and texture coordinate on.
const std::vector<std::uint8_t>& VertexCode() {
    static const std::vector<std::uint8_t> code =
        ShaderBytes(D3D9::ShaderStageVertex, {{POSITION, 0}, {COLOR, 0}, {TEXCOORD, 0}},
              "out vec4 vColour;\nout vec2 vTex;\n"
              "void main() { gl_Position = vec4(POSITION0.xy, 0.0, 1.0); vColour = COLOR0; vTex = TEXCOORD0.xy; }\n");
    return code;
}

// The pixel output is vertex colour times the sampled texel times Scale. The tests bind the
// texture at resource slot 0 and the scale buffer at constant slot 1, and this code reads them as
// Texture0 and PSConstants1.
const std::vector<std::uint8_t>& PixelCode() {
    static const std::vector<std::uint8_t> code =
        ShaderBytes(D3D9::ShaderStagePixel, {},
              "in vec4 vColour;\nin vec2 vTex;\nuniform sampler2D Texture0;\n"
              "layout(std140) uniform PSConstants1 { vec4 Scale; };\n"
              "layout(location = 0) out vec4 Target0;\n"
              "void main() { Target0 = vColour * texture(Texture0, vTex) * Scale; }\n");
    return code;
}

// Twenty bytes with no padding: X at 0, Y at 4, Colour at 8, U at 12 and V at 16. Elements() uses
// these offsets, and sizeof(Vertex) is the stride every test binds.
struct Vertex {
    float X, Y;
    std::uint32_t Colour;  // read as B8G8R8A8: 0xAARRGGBB
    float U, V;
};

class D3D11Shaders : public DeviceTest {
protected:
    // The offsets 0, 8 and 12 must match Vertex. COLOR is read as B8G8R8A8_UNORM: on a
    // little-endian machine the word 0xAARRGGBB sits in memory as B, G, R, A, so the colours in
    // this file are written as 0xAARRGGBB.
    const D3D11_INPUT_ELEMENT_DESC* Elements() {
        static const D3D11_INPUT_ELEMENT_DESC e[3] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}};
        return e;
    }
    // The test's vertex and pixel shaders and the layout feeding the vertex shader.
    void MakeShaders(ID3D11VertexShader** vs, ID3D11PixelShader** ps, ID3D11InputLayout** layout) {
        const std::vector<std::uint8_t>& v = VertexCode();
        const std::vector<std::uint8_t>& p = PixelCode();
        // ASSERT_* inside a void helper only returns from the helper, so callers wrap MakeShaders
        // in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(device->CreateVertexShader(v.data(), v.size(), nullptr, vs), S_OK);
        ASSERT_EQ(device->CreatePixelShader(p.data(), p.size(), nullptr, ps), S_OK);
        // The layout is checked against the vertex code's bytes, and all three elements are needed
        // because the shader reads all three inputs.
        ASSERT_EQ(device->CreateInputLayout(Elements(), 3, v.data(), v.size(), layout), S_OK);
    }
    // A square texture of size x size with one mip level, one array slice and no multisampling. It
    // uses EXPECT rather than ASSERT because ASSERT_* cannot return a value; if creation fails,
    // the caller gets whatever t holds, and t starts as null.
    ID3D11Texture2D* Texture(UINT size, UINT bind, D3D11_USAGE usage, UINT access, const std::uint32_t* pixels) {
        D3D11_TEXTURE2D_DESC d{size, size, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, usage, bind, access, 0};
        // Each B8G8R8A8 texel is 4 bytes, so a row of size texels is size * 4 bytes; for example,
        // the 8-wide target has a pitch of 32.
        const D3D11_SUBRESOURCE_DATA data{pixels, size * 4, 0};
        ID3D11Texture2D* t = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&d, pixels != nullptr ? &data : nullptr, &t), S_OK);
        return t;
    }
    // The test's shaders drawing into an 8 x 8 target over a white texel, scaled by one, from a 64-vertex dynamic
    // buffer and a 4-entry index buffer {0, 1, 2, 3}, all bound; a staging copy of the target to read it back.
    struct Rig {
        ID3D11VertexShader* vs = nullptr;
        ID3D11PixelShader* ps = nullptr;
        ID3D11InputLayout* layout = nullptr;
        ID3D11Texture2D *source = nullptr, *target = nullptr, *staging = nullptr;
        ID3D11ShaderResourceView* view = nullptr;
        ID3D11RenderTargetView* rtv = nullptr;
        ID3D11Buffer *constants = nullptr, *vertices = nullptr, *indices = nullptr;
        // Releases run in reverse order of creation, so each view is dropped before the texture it
        // views and the buffers before the shaders.
        ~Rig() {
            Drop(indices), Drop(vertices), Drop(constants), Drop(rtv), Drop(view);
            Drop(staging), Drop(target), Drop(source), Drop(layout), Drop(ps), Drop(vs);
        }
    };
    void BindRig(Rig* r) {
        // Stops BindRig if the shaders could not be made, before any use of r->vs or r->layout.
        ASSERT_NO_FATAL_FAILURE(MakeShaders(&r->vs, &r->ps, &r->layout));
        const std::uint32_t white = 0xFFFFFFFFu;
        r->source = Texture(1, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, &white);
        r->target = Texture(8, D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0, nullptr);
        r->staging = Texture(8, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, nullptr);
        ASSERT_EQ(device->CreateShaderResourceView(r->source, nullptr, &r->view), S_OK);
        ASSERT_EQ(device->CreateRenderTargetView(r->target, nullptr, &r->rtv), S_OK);
        const float one[4] = {1, 1, 1, 1};
        // Sixteen bytes hold the single vec4 Scale. Setting it to one lets a draw's colour come
        // out as vertex colour times the white texel, which is the vertex colour itself.
        D3D11_BUFFER_DESC cd{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        const D3D11_SUBRESOURCE_DATA cdata{one, 0, 0};
        ASSERT_EQ(device->CreateBuffer(&cd, &cdata, &r->constants), S_OK);
        // Room for 64 vertices (1280 bytes), dynamic and CPU-writable, so the tests can fill it
        // with WRITE_DISCARD and WRITE_NO_OVERWRITE maps instead of initial data.
        D3D11_BUFFER_DESC bd{64 * sizeof(Vertex), D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                             D3D11_CPU_ACCESS_WRITE, 0, 0};
        ASSERT_EQ(device->CreateBuffer(&bd, nullptr, &r->vertices), S_OK);
        // The indices {0, 1, 2, 3} make DrawIndexed read four consecutive vertices starting at its
        // base vertex.
        const std::uint16_t quad[4] = {0, 1, 2, 3};
        D3D11_BUFFER_DESC id{sizeof quad, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
        const D3D11_SUBRESOURCE_DATA idata{quad, 0, 0};
        ASSERT_EQ(device->CreateBuffer(&id, &idata, &r->indices), S_OK);
        // No topology is set here; each test sets the topology its draws need.
        const UINT stride = sizeof(Vertex), offset = 0;
        context->IASetVertexBuffers(0, 1, &r->vertices, &stride, &offset);
        context->IASetIndexBuffer(r->indices, DXGI_FORMAT_R16_UINT, 0);
        context->IASetInputLayout(r->layout);
        context->VSSetShader(r->vs, nullptr, 0);
        context->PSSetShader(r->ps, nullptr, 0);
        context->PSSetShaderResources(0, 1, &r->view);
        // Slot 1 matches the shader's PSConstants1 block.
        context->PSSetConstantBuffers(1, 1, &r->constants);
        context->OMSetRenderTargets(1, &r->rtv, nullptr);
        // The viewport covers the whole 8 x 8 target, so clip x of -1..1 spans pixels 0..7 and
        // clip y of 1..-1 spans rows 0..7.
        const D3D11_VIEWPORT viewport{0, 0, 8, 8, 0, 1};
        context->RSSetViewports(1, &viewport);
    }
};

TEST_F(D3D11Shaders, OnlyOurCodeOfTheRightStageAndLengthIsTaken) {
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    const std::vector<std::uint8_t>& v = VertexCode();
    EXPECT_EQ(device->CreateVertexShader(v.data(), v.size(), nullptr, &vs), S_OK);
    EXPECT_EQ(device->CreateVertexShader(v.data(), v.size(), nullptr, nullptr), S_FALSE) << "a check without output";
    Drop(vs);
    struct Case {
        const char* What;
        std::vector<std::uint8_t> Code;
        bool Pixel;
    };
    // Starts with the four bytes 'D', 'X', 'B', 'C' of a compiled shader container instead of the
    // ShaderBytes form, so it must be refused even though its header is well formed.
    std::vector<std::uint8_t> foreign = {'D', 'X', 'B', 'C', 0x12, 0x34, 0x56, 0x78, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0, 0};
    // Drops the last 8 bytes; this relies on the code being at least 8 bytes long.
    std::vector<std::uint8_t> cut(v.begin(), v.begin() + static_cast<long>(v.size() - 8));
    std::vector<std::uint8_t> badGlsl = ShaderBytes(D3D9::ShaderStagePixel, {}, "void main() { this is not GLSL }\n");
    const Case cases[] = {{"a compiled Direct3D shader", foreign, false},
                          {"code cut short", cut, false},
                          {"vertex code as pixel shader", v, true},
                          {"GLSL that does not compile", badGlsl, true},
                          {"nothing", {}, false}};
    // Each refused case must return E_INVALIDARG and leave the output pointer null. vs and ps were
    // already null, or became null after Drop, before the loop.
    for (const Case& c : cases) {
        if (c.Pixel) {
            EXPECT_EQ(device->CreatePixelShader(c.Code.data(), c.Code.size(), nullptr, &ps), E_INVALIDARG) << c.What;
            EXPECT_EQ(ps, nullptr);
        } else {
            EXPECT_EQ(device->CreateVertexShader(c.Code.data(), c.Code.size(), nullptr, &vs), E_INVALIDARG) << c.What;
            EXPECT_EQ(vs, nullptr);
        }
    }
    // Geometry shaders are not supported at all, so even valid vertex code gets E_NOTIMPL instead
    // of E_INVALIDARG.
    ID3D11GeometryShader* gs = nullptr;
    EXPECT_EQ(device->CreateGeometryShader(v.data(), v.size(), nullptr, &gs), E_NOTIMPL);
}

TEST_F(D3D11Shaders, ALayoutMustFeedEveryInputOfTheCode) {
    const std::vector<std::uint8_t>& v = VertexCode();
    ID3D11InputLayout* layout = nullptr;
    EXPECT_EQ(device->CreateInputLayout(Elements(), 3, v.data(), v.size(), &layout), S_OK);
    Drop(layout);
    // The fourth slot is left empty for now; calls below pass a count of 2 or 3 until e[3] is
    // filled.
    D3D11_INPUT_ELEMENT_DESC e[4];
    std::memcpy(e, Elements(), sizeof(D3D11_INPUT_ELEMENT_DESC) * 3);
    // A count of 2 passes only POSITION and COLOR, so nothing feeds TEXCOORD0.
    EXPECT_EQ(device->CreateInputLayout(e, 2, v.data(), v.size(), &layout), E_INVALIDARG) << "TEXCOORD0 unfed";
    // Offset 20 lies just past the 20-byte Vertex, and the shader never reads NORMAL; the layout
    // may still name it.
    e[3] = {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0};
    EXPECT_EQ(device->CreateInputLayout(e, 4, v.data(), v.size(), &layout), S_OK) << "an extra element is fine";
    Drop(layout);
    struct Case {
        const char* What;
        D3D11_INPUT_ELEMENT_DESC Element;
    };
    // Each case replaces the accepted extra element in e[3], so only that one element changes
    // between a passing layout and a refused one. The per-instance case uses classification 1 with
    // a step rate of 1.
    const Case cases[] = {
        {"unknown semantic", {"WHATEVER", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0}},
        {"format not read", {"NORMAL", 0, DXGI_FORMAT_BC1_UNORM, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0}},
        {"a second TEXCOORD0", {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0}},
        {"per instance", {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 20, 1, 1}},
        {"slot 16", {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 16, 20, D3D11_INPUT_PER_VERTEX_DATA, 0}},
    };
    // A refused layout must also leave the output pointer null.
    for (const Case& c : cases) {
        e[3] = c.Element;
        EXPECT_EQ(device->CreateInputLayout(e, 4, v.data(), v.size(), &layout), E_INVALIDARG) << c.What;
        EXPECT_EQ(layout, nullptr);
    }
    const std::vector<std::uint8_t>& p = PixelCode();
    // The pixel code carries an empty input list, so there is no vertex input list to match the
    // layout against.
    EXPECT_EQ(device->CreateInputLayout(Elements(), 3, p.data(), p.size(), &layout), E_INVALIDARG)
        << "checked against vertex code only";
}

TEST_F(D3D11Shaders, ADrawRunsTheBoundShadersOverTheVertexBufferTopRowFirst) {
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ID3D11InputLayout* layout = nullptr;
    // Without the wrap, a failed assert inside MakeShaders would let the test go on with null
    // shaders.
    ASSERT_NO_FATAL_FAILURE(MakeShaders(&vs, &ps, &layout));
    // A 2 x 2 texture: top row red, green; bottom row blue, white.
    const std::uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    ID3D11Texture2D* source = Texture(2, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, texels);
    ID3D11Texture2D* target = Texture(4, D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0, nullptr);
    ID3D11Texture2D* staging = Texture(4, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, nullptr);
    ID3D11ShaderResourceView* view = nullptr;
    ID3D11RenderTargetView* rtv = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(source, nullptr, &view), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, &rtv), S_OK);
    // Clip-space corners, strip order top-left, top-right, bottom-left, bottom-right; a grey vertex colour.
    const Vertex quad[4] = {{-1, 1, 0xFF808080u, 0, 0}, {1, 1, 0xFF808080u, 1, 0}, {-1, -1, 0xFF808080u, 0, 1},
                            {1, -1, 0xFF808080u, 1, 1}};
    // A default-usage buffer filled at creation; this test does not map it.
    D3D11_BUFFER_DESC bd{sizeof quad, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA data{quad, 0, 0};
    ID3D11Buffer* vertices = nullptr;
    ASSERT_EQ(device->CreateBuffer(&bd, &data, &vertices), S_OK);
    // The vertex colour is grey (0x80/255, about 0.502), so scaling by 2 gives about 1.004 per
    // colour channel. For example, a red texel gives R = 1 × 0.502 × 2 ≈ 1.004, stored as 0xFF,
    // while zero channels stay 0. Alpha is multiplied by 1, so it stays at 0xFF.
    const float scale[4] = {2.0f, 2.0f, 2.0f, 1.0f};
    D3D11_BUFFER_DESC cd{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA cdata{scale, 0, 0};
    ID3D11Buffer* constants = nullptr;
    ASSERT_EQ(device->CreateBuffer(&cd, &cdata, &constants), S_OK);

    // This test does not use the Rig, so every binding is set by hand, including a triangle-strip
    // topology for the four-vertex quad.
    const UINT stride = sizeof(Vertex), offset = 0;
    context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    context->IASetInputLayout(layout);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->PSSetShaderResources(0, 1, &view);
    context->PSSetConstantBuffers(1, 1, &constants);
    context->OMSetRenderTargets(1, &rtv, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 4, 4, 0, 1};
    context->RSSetViewports(1, &viewport);
    // The counters are read before the draws and compared as differences, so work done by earlier
    // tests on the same counters does not matter.
    const unsigned long programs = D3D11Test_ProgramCount(), draws = D3D11Test_DrawCount();
    context->Draw(4, 0);
    context->Draw(4, 0);
    // Two draws with the same shader pair must add only one linked program, so the second draw
    // reuses the first one's program.
    EXPECT_EQ(D3D11Test_ProgramCount(), programs + 1) << "one program for the pair, linked once";
    EXPECT_EQ(D3D11Test_DrawCount(), draws + 2);

    // The render target has no CPU access, so its pixels are copied to the staging texture and
    // read from there.
    context->CopyResource(staging, target);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // RowPitch is in bytes and each pixel is one 32-bit word, so row y starts at word y * RowPitch
    // / 4; the pitch may be larger than width × 4.
    auto at = [&mapped](int x, int y) {
        return static_cast<const std::uint32_t*>(mapped.pData)[y * static_cast<int>(mapped.RowPitch) / 4 + x];
    };
    // Compares all four byte channels and allows each to differ by up to 2, to absorb the rounding
    // in the grey × 2 product.
    auto near = [](std::uint32_t a, std::uint32_t b) {
        for (int s = 0; s < 32; s += 8)
            if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > 2) return false;
        return true;
    };
    // Grey x texel x 2: the texel's colour again; Direct3D's top row is the first row read back.
    EXPECT_PRED2(near, at(0, 0), 0xFFFF0000u);
    // On the 4 x 4 target each 2 x 2 texel covers a 2 x 2 block of pixels, so each corner pixel
    // lies inside one texel's block: top-left red, top-right green, bottom-left blue, bottom-right
    // white.
    EXPECT_PRED2(near, at(3, 0), 0xFF00FF00u);
    EXPECT_PRED2(near, at(0, 3), 0xFF0000FFu);
    EXPECT_PRED2(near, at(3, 3), 0xFFFFFFFFu);
    context->Unmap(staging, 0);

    // A released pixel shader is never run: the draw does nothing.
    Drop(ps);
    // The draw count must stay at draws + 2 after this draw.
    context->Draw(4, 0);
    EXPECT_EQ(D3D11Test_DrawCount(), draws + 2);

    Drop(constants);
    Drop(vertices);
    Drop(rtv);
    Drop(view);
    Drop(staging);
    Drop(target);
    Drop(source);
    Drop(layout);
    Drop(vs);
}

TEST_F(D3D11Shaders, ListsStripsIndexedDrawsAndAppendsToAMappedBufferDrawWhatWasWritten) {
    // Rig's destructor releases everything BindRig made when the test ends, including after a
    // failed ASSERT.
    Rig r;
    ASSERT_NO_FATAL_FAILURE(BindRig(&r));
    ID3D11Buffer* vertices = r.vertices;
    ID3D11Texture2D *target = r.target, *staging = r.staging;
    const std::uint32_t white = 0xFFFFFFFFu;
    // Pixel centres of the 8 x 8 target in clip space.
    const auto cx = [](float x) { return (x + 0.5f) / 4.0f - 1.0f; };
    // For an 8-pixel axis, pixel p's centre is at (p + 0.5) / 4 - 1 in x and 1 - (p + 0.5) / 4 in
    // y. For example, cx(1) = 1.5 / 4 - 1 = -0.625 and cy(6) = 1 - 6.5 / 4 = -0.625.
    const auto cy = [](float y) { return 1.0f - (y + 0.5f) / 4.0f; };

    // A red triangle list over the whole target, written through a write-discard map.
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    auto* out = static_cast<Vertex*>(mapped.pData);
    // The triangle (-1, 1), (3, 1), (-1, -3) has a hypotenuse that passes outside (1, -1), so it
    // covers the whole clip square. This is why the target needs no clear: every pixel starts red.
    out[0] = {-1, 1, 0xFFFF0000u, 0, 0}, out[1] = {3, 1, 0xFFFF0000u, 0, 0}, out[2] = {-1, -3, 0xFFFF0000u, 0, 0};
    context->Unmap(vertices, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->Draw(3, 0);

    // Appended behind it with no-overwrite: a green point, a blue line along row 6 and a white quad strip (drawn
    // indexed from base vertex 6) over the right half of the top rows; the triangle's vertices stay.
    ASSERT_EQ(context->Map(vertices, 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &mapped), S_OK);
    // Vertices 0-2 must still hold the triangle, because an append map writes only past what
    // earlier draws use.
    out = static_cast<Vertex*>(mapped.pData);
    EXPECT_EQ(out[1].X, 3.0f) << "an append map keeps what was written";
    // A point at the centre of pixel (1, 1).
    out[3] = {cx(1), cy(1), 0xFF00FF00u, 0, 0};
    // A line from clip x -1 to 1 through the centres of row 6.
    out[4] = {-1, cy(6), 0xFF0000FFu, 0, 0}, out[5] = {1, cy(6), 0xFF0000FFu, 0, 0};
    // x from 0 to 1 and y from 1 to 0 cover pixels 4-7 of rows 0-3, the top-right quarter.
    out[6] = {0, 1, white, 0, 0}, out[7] = {1, 1, white, 0, 0}, out[8] = {0, 0, white, 0, 0}, out[9] = {1, 0, white, 0, 0};
    context->Unmap(vertices, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    // Draw(1, 3) reads vertex 3 only, the point.
    context->Draw(1, 3);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    // Draw(2, 4) reads vertices 4 and 5, the line.
    context->Draw(2, 4);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // Base vertex 6 shifts indices 0-3 to vertices 6-9, the white quad.
    context->DrawIndexed(4, 0, 6);

    context->CopyResource(staging, target);
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    auto at = [&mapped](int x, int y) {
        return static_cast<const std::uint32_t*>(mapped.pData)[y * static_cast<int>(mapped.RowPitch) / 4 + x];
    };
    EXPECT_EQ(at(2, 3), 0xFFFF0000u);
    EXPECT_EQ(at(1, 1), 0xFF00FF00u);
    // Pixel (0, 1) sits next to the green point and must remain red.
    EXPECT_EQ(at(0, 1), 0xFFFF0000u) << "a point lights one pixel";
    EXPECT_EQ(at(0, 6), 0xFF0000FFu);
    EXPECT_EQ(at(6, 6), 0xFF0000FFu);
    EXPECT_EQ(at(2, 7), 0xFFFF0000u);
    // Pixels (4, 0) and (7, 3) are opposite corners of the white quarter.
    EXPECT_EQ(at(4, 0), white);
    EXPECT_EQ(at(7, 3), white);
    // Pixel (3, 3) is just left of the quad and (5, 4) just below it, so both stay red from the
    // triangle.
    EXPECT_EQ(at(3, 3), 0xFFFF0000u);
    EXPECT_EQ(at(5, 4), 0xFFFF0000u);
    context->Unmap(staging, 0);

}

// A sampler reads the level its mip filter picks on a texture of several levels and the only level of a texture
// of one, whichever of the two the slot held before.
TEST_F(D3D11Shaders, MipSamplersReadTheRightLevelAsTheBoundTextureChanges) {
    // The Rig supplies the shaders, target and vertex buffer. This test maps its own vertices and
    // overrides the bound view, viewport and sampler.
    Rig r;
    ASSERT_NO_FATAL_FAILURE(BindRig(&r));
    // 4 x 4 with two levels: level 0 red, level 1 (2 x 2) green; and 4 x 4 of one level, blue.
    const std::vector<std::uint32_t> red(16, 0xFFFF0000u), green(4, 0xFF00FF00u), blue(16, 0xFF0000FFu);
    // Four by four with two mip levels; level 1 is 2 x 2.
    D3D11_TEXTURE2D_DESC d{4, 4, 2, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                           D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // Row pitches are 4 texels × 4 bytes = 16 for level 0 and 2 × 4 = 8 for level 1.
    const D3D11_SUBRESOURCE_DATA levels[2] = {{red.data(), 16, 0}, {green.data(), 8, 0}};
    ID3D11Texture2D *mipped = nullptr, *single = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&d, levels, &mipped), S_OK);
    single = Texture(4, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, blue.data());
    ID3D11ShaderResourceView *mippedView = nullptr, *singleView = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(mipped, nullptr, &mippedView), S_OK);
    ASSERT_EQ(device->CreateShaderResourceView(single, nullptr, &singleView), S_OK);
    // The whole 4 x 4 texture onto the 2 x 2 top-left corner of the target: one level down.
    const Vertex quad[4] = {{-1, 1, 0xFFFFFFFFu, 0, 0}, {1, 1, 0xFFFFFFFFu, 1, 0}, {-1, -1, 0xFFFFFFFFu, 0, 1},
                            {1, -1, 0xFFFFFFFFu, 1, 1}};
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(r.vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memcpy(mapped.pData, quad, sizeof quad);
    context->Unmap(r.vertices, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // Drawing the 4 x 4 texture into 2 x 2 pixels steps two texels per pixel, which selects level
    // 1 whenever the sampler allows it.
    const D3D11_VIEWPORT corner{0, 0, 2, 2, 0, 1};
    context->RSSetViewports(1, &corner);
    // Binds the view, draws the quad and returns the target's top-left pixel, or 0 if the staging
    // map gave no data. Each draw fully overwrites the 2 x 2 corner, so nothing is left over from
    // the previous call.
    auto drawnColour = [&](ID3D11ShaderResourceView* view) {
        context->PSSetShaderResources(0, 1, &view);
        context->Draw(4, 0);
        context->CopyResource(r.staging, r.target);
        D3D11_MAPPED_SUBRESOURCE read{};
        EXPECT_EQ(context->Map(r.staging, 0, D3D11_MAP_READ, 0, &read), S_OK);
        const std::uint32_t colour = read.pData != nullptr ? static_cast<const std::uint32_t*>(read.pData)[0] : 0;
        context->Unmap(r.staging, 0);
        return colour;
    };
    // Each filter runs the same checks. SCOPED_TRACE tags any failure with the filter's value.
    for (D3D11_FILTER filter : {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                static_cast<D3D11_FILTER>(0x10)}) {
        SCOPED_TRACE(static_cast<int>(filter));
        // The fields are: clamp addressing on all three axes, a mip bias of 0, anisotropy 1, a
        // comparison that is never used, a zero border colour, MinLOD 0, and MaxLOD set to the
        // largest float, so the level chosen is never capped.
        const D3D11_SAMPLER_DESC sd{filter, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                                    D3D11_TEXTURE_ADDRESS_CLAMP, 0, 1, D3D11_COMPARISON_NEVER, {0, 0, 0, 0}, 0,
                                    3.402823466e+38f};
        ID3D11SamplerState* sampler = nullptr;
        ASSERT_EQ(device->CreateSamplerState(&sd, &sampler), S_OK);
        context->PSSetSamplers(0, 1, &sampler);
        // Switching between the mipped and single-level views in both directions checks that
        // binding one view does not carry level settings over to the other.
        EXPECT_EQ(drawnColour(mippedView), 0xFF00FF00u) << "level 1";
        EXPECT_EQ(drawnColour(singleView), 0xFF0000FFu) << "the only level";
        EXPECT_EQ(drawnColour(mippedView), 0xFF00FF00u) << "level 1 again";
        // Capped at level 0, the texture of two levels reads its first.
        Drop(sampler);
        // Only MaxLOD changes from sd. The single-level texture still reads blue, but the mipped
        // one must now read level 0 (red) even though it is minified.
        D3D11_SAMPLER_DESC capped = sd;
        capped.MaxLOD = 0;
        ASSERT_EQ(device->CreateSamplerState(&capped, &sampler), S_OK);
        context->PSSetSamplers(0, 1, &sampler);
        EXPECT_EQ(drawnColour(singleView), 0xFF0000FFu);
        EXPECT_EQ(drawnColour(mippedView), 0xFFFF0000u) << "level 0";
        Drop(sampler);
    }
    // The sampler is already dropped in each pass. The Rig releases its own objects, including the
    // view bound last, which belongs to this test.
    Drop(singleView), Drop(mippedView), Drop(single), Drop(mipped);
}

// A write-discard map of a vertex buffer sends the bytes as the draws read them: every draw, plain or indexed,
// finds the vertices it reads, however far into the buffer, and the store holds every byte once asked.
TEST_F(D3D11Shaders, DrawsAfterAWriteDiscardMapReadEveryVertexTheyName) {
    Rig r;
    ASSERT_NO_FATAL_FAILURE(BindRig(&r));
    ID3D11Buffer* vertices = r.vertices;
    ID3D11Texture2D *target = r.target, *staging = r.staging;
    ID3D11RenderTargetView* rtv = r.rtv;
    // The target is cleared to zero, so every coloured pixel read below must come from this test's
    // draws.
    const float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(rtv, clear);

    // One mapping, three draws: the left half red (vertices 0-2 and 3-5), the right half's top green from
    // vertices 40-43 (indexed, base vertex 40) and its bottom blue from vertices 60-63 (a strip, the buffer's end).
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    auto* out = static_cast<Vertex*>(mapped.pData);
    const std::uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu;
    // Two triangles with vertices 0-2 and 3-5 cover clip x -1..0, which is pixel columns 0-3.
    out[0] = {-1, 1, red, 0, 0}, out[1] = {0, 1, red, 0, 0}, out[2] = {-1, -1, red, 0, 0};
    out[3] = {0, 1, red, 0, 0}, out[4] = {0, -1, red, 0, 0}, out[5] = {-1, -1, red, 0, 0};
    // A strip over x 0..1 and y 1..0, which is columns 4-7 and rows 0-3.
    out[40] = {0, 1, green, 0, 0}, out[41] = {1, 1, green, 0, 0}, out[42] = {0, 0, green, 0, 0}, out[43] = {1, 0, green, 0, 0};
    // Vertices 60-63 are the last four of the 64-vertex buffer, so this draw reads right up to its
    // end.
    out[60] = {0, 0, blue, 0, 0}, out[61] = {1, 0, blue, 0, 0}, out[62] = {0, -1, blue, 0, 0}, out[63] = {1, -1, blue, 0, 0};
    context->Unmap(vertices, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // Draw(3, 3) starts at vertex 3, the second red triangle.
    context->Draw(3, 0);
    context->Draw(3, 3);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // Base vertex 40 turns indices 0-3 into vertices 40-43.
    context->DrawIndexed(4, 0, 40);
    // The strip reads vertices 60-63 directly.
    context->Draw(4, 60);

    context->CopyResource(staging, target);
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    auto at = [&mapped](int x, int y) {
        return static_cast<const std::uint32_t*>(mapped.pData)[y * static_cast<int>(mapped.RowPitch) / 4 + x];
    };
    // The target is B8G8R8A8: a pixel read as a word is 0xAARRGGBB.
    for (int y : {0, 3, 7}) {
        EXPECT_EQ(at(0, y), red) << y;
        EXPECT_EQ(at(3, y), red) << y;
    }
    EXPECT_EQ(at(4, 0), green);
    EXPECT_EQ(at(7, 3), green);
    EXPECT_EQ(at(4, 4), blue);
    EXPECT_EQ(at(7, 7), blue);
    context->Unmap(staging, 0);

    // The next write-discard map gives new storage: a draw of its first vertices reads them, not the old ones.
    ASSERT_EQ(context->Map(vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    out = static_cast<Vertex*>(mapped.pData);
    // The same oversized triangle as the earlier test, covering the whole target in green over the
    // previous colours.
    out[0] = {-1, 1, green, 0, 0}, out[1] = {3, 1, green, 0, 0}, out[2] = {-1, -3, green, 0, 0};
    context->Unmap(vertices, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->Draw(3, 0);
    context->CopyResource(staging, target);
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // Opposite corners that earlier showed red and blue must now both be green.
    EXPECT_EQ(at(0, 0), green);
    EXPECT_EQ(at(7, 7), green);
    context->Unmap(staging, 0);
    std::vector<BYTE> stored;
    // Reads the buffer's stored bytes through the test hook instead of a draw.
    ASSERT_TRUE(D3D11Test_ReadBufferStore(vertices, &stored));
    // The store must hold the whole 64 × 20 bytes.
    ASSERT_EQ(stored.size(), 64 * sizeof(Vertex));
    Vertex last{};
    // Vertex 63 was written only by the first map. The second map wrote vertices 0-2, and vertex
    // 63 must still read blue.
    std::memcpy(&last, stored.data() + 63 * sizeof(Vertex), sizeof last);
    EXPECT_EQ(last.Colour, blue) << "the bytes no draw read are in the store when it is read";

}

}  // namespace
