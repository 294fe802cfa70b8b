// Tests of the Direct3D 9 stand-in's shaders and declarations: our shader code is compiled, anything else is
// refused, constants are kept per register, shaded draws read what was set for them (white textures through the
// white copy of the pixel code), and the adapter's test controls and identifier.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Win32/d3d9/D3D9.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"
#include "Platform/Win32/gl/GlCore.h"
#include "D3D9BackBuffer.h"

using namespace Win32;
using namespace Win32::D3D9;

namespace {

// The fixture makes a windowless 8 x 8 device with software vertex processing. D3D9Test_Reset is
// called before the device is made and again before it is released, so each test starts from and
// ends in the same reset state.
class D3D9Shaders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Gl::RequestedMode(), Gl::Mode::Offscreen) << "the tests run with RAZOD_GL=offscreen";
        D3D9Test_Reset();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 8;
        p.BackBufferHeight = 8;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.Windowed = TRUE;
        // No window is given, so drawing goes to render targets that ReadRenderTarget reads back.
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
    }
    // Both Release calls must return 0. Any shader, buffer or target a test leaves bound fails the
    // test here.
    void TearDown() override {
        D3D9Test_Reset();
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (d3d != nullptr) {
            EXPECT_EQ(d3d->Release(), 0u);
        }
    }
    // Makes the shader pair from its code and sets it (the device holds it).
    void UseShaders(const std::vector<DWORD>& vertex, const std::vector<DWORD>& pixel) {
        IDirect3DVertexShader9* vs = nullptr;
        IDirect3DPixelShader9* ps = nullptr;
        ASSERT_EQ(device->CreateVertexShader(vertex.data(), &vs), D3D_OK);
        ASSERT_EQ(device->CreatePixelShader(pixel.data(), &ps), D3D_OK);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        vs->Release();
        ps->Release();
    }
    // Sets a quad over the whole target as stream 0: its four corners, each followed by `colour` when one is given.
    void UseQuad(const D3DCOLOR* colour) {
        // A stride of 12 bytes holds a three-float position; 16 adds a 4-byte D3DCOLOR after it.
        const UINT stride = colour != nullptr ? 16 : 12;
        device->SetStreamSource(0, nullptr, 0, 0);  // the last quad's buffer goes, its GL name free again
        IDirect3DVertexBuffer9* buffer = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(4 * stride, 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr), D3D_OK);
        void* at = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &at, 0), D3D_OK);
        for (UINT k = 0; k < 4; ++k) {
            // For k = 0..3 the corners come out as (-1,-1), (1,-1), (1,1) and (-1,1), all at z
            // 0.5. The indices 0,1,2 and 0,2,3 then cover the target with two triangles.
            const float p[3] = {k == 1 || k == 2 ? 1.0f : -1.0f, k >= 2 ? 1.0f : -1.0f, 0.5f};
            std::memcpy(static_cast<char*>(at) + k * stride, p, 12);
            if (colour != nullptr) std::memcpy(static_cast<char*>(at) + k * stride + 12, colour, 4);
        }
        buffer->Unlock();
        device->SetStreamSource(0, buffer, 0, stride);
        buffer->Release();  // the device holds it
    }
    // The target and the buffers keep the device: puts the back buffer back and lets them go.
    void LetGo(IDirect3DSurface9* target) {
        IDirect3DSurface9* back = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        device->SetRenderTarget(0, back);
        back->Release();
        target->Release();
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
    }
    // Makes the declaration and sets it (the device holds it).
    void UseDeclaration(const D3DVERTEXELEMENT9* elements) {
        IDirect3DVertexDeclaration9* declaration = nullptr;
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        device->SetVertexDeclaration(declaration);
        declaration->Release();
    }
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

// The vertex body reads the declared inputs POSITION0, COLOR0 and TEXCOORD0 together with c[0].
// The pixel body reads c[223], the last of the 224 pixel registers that the generated source
// declares.
const char* const kVertexBody = "void main() { gl_Position = POSITION0 * c[0]; D3DColor0 = COLOR0; D3DTex[0] = TEXCOORD0; }";
const char* const kPixelBody = "void main() { oC0 = texture(s0, D3DTex[0].xy) * D3DColor0 + c[223]; }";

TEST_F(D3D9Shaders, OurCodeCompilesForItsOwnStageOnly) {
    const std::vector<DWORD> vertex = WriteShaderCode(
        ShaderStageVertex, {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_COLOR, 0}, {D3DDECLUSAGE_TEXCOORD, 0}},
        kVertexBody);
    const std::vector<DWORD> pixel = WriteShaderCode(ShaderStagePixel, {}, kPixelBody);
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vertex.data(), &vs), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(pixel.data(), &ps), D3D_OK);
    EXPECT_EQ(device->SetVertexShader(vs), D3D_OK);
    EXPECT_EQ(device->SetPixelShader(ps), D3D_OK);
    vs->Release();
    ps->Release();  // the device keeps the ones it has set

    // A non-null starting value, so expecting nullptr afterwards shows that the refused call
    // clears the out pointer.
    IDirect3DPixelShader9* wrong = reinterpret_cast<IDirect3DPixelShader9*>(0x1);
    // The pixel stage is handed vertex code and refuses it.
    EXPECT_EQ(device->CreatePixelShader(vertex.data(), &wrong), D3DERR_INVALIDCALL);
    EXPECT_EQ(wrong, nullptr);
    IDirect3DVertexShader9* wrongVs = nullptr;
    // The vertex stage is handed pixel code and refuses it in the same way.
    EXPECT_EQ(device->CreateVertexShader(pixel.data(), &wrongVs), D3DERR_INVALIDCALL);
}

TEST_F(D3D9Shaders, AnythingButWellFormedCodeIsRefused) {
    std::vector<std::vector<DWORD>> bad;
    // A compiled Direct3D shader: version token, a declaration, the end token.
    bad.push_back({0xFFFE0101u, 0x0000001Fu, 0x80000000u, 0x900F0000u, 0x0000FFFFu, 0, 0, 0, 0});
    bad.push_back(WriteShaderCode(ShaderStageVertex, {{D3DDECLUSAGE_POSITION, 0}}, "this is not GLSL"));
    bad.push_back(WriteShaderCode(ShaderStageVertex, {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_POSITION, 0}},
                                  "void main() { gl_Position = POSITION0; }"));  // the same input twice
    bad.push_back(WriteShaderCode(3, {}, "void main() {}"));                           // no such stage
    std::vector<DWORD> longer = WriteShaderCode(ShaderStageVertex, {}, "void main() { gl_Position = c[1]; }");
    longer[3] += 1;  // the length says one byte more than the body holds
    bad.push_back(longer);
    std::vector<DWORD> shorter = WriteShaderCode(ShaderStageVertex, {}, "void main() { gl_Position = c[1]; }");
    shorter[3] -= 1;  // the body runs on past its length
    bad.push_back(shorter);
    std::vector<DWORD> inputs = WriteShaderCode(ShaderStageVertex, {}, "void main() {}");
    // As these edits use them, word 2 of the header is the input count and word 3 is the body
    // length.
    inputs[2] = 17;  // too many inputs
    bad.push_back(inputs);
    // Magic, vertex stage, no inputs and a body length of zero.
    bad.push_back({ShaderCodeMagic, ShaderStageVertex, 0, 0, 0});  // an empty body
    // Each case must both be refused and leave the out pointer null; `k` in the message identifies
    // the case that failed.
    for (std::size_t k = 0; k < bad.size(); ++k) {
        IDirect3DVertexShader9* vs = nullptr;
        EXPECT_EQ(device->CreateVertexShader(bad[k].data(), &vs), D3DERR_INVALIDCALL) << k;
        EXPECT_EQ(vs, nullptr) << k;
    }
    IDirect3DVertexShader9* vs = nullptr;
    EXPECT_EQ(device->CreateVertexShader(nullptr, &vs), D3DERR_INVALIDCALL);
    ShaderCode read;
    // Reading written code back yields the body unchanged. ShaderSource then builds the full pixel
    // source with a 224-entry constant array, which c[223] in kPixelBody relies on.
    EXPECT_TRUE(ReadShaderCode(WriteShaderCode(ShaderStagePixel, {}, kPixelBody).data(), &read));
    EXPECT_EQ(read.Body, kPixelBody);
    EXPECT_NE(ShaderSource(read).find("vec4 c[224];"), std::string::npos);
}

TEST_F(D3D9Shaders, ConstantsAreKeptPerRegisterWithinEachKindsCount) {
    const float f[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Registers 254 and 255 fit among the vertex float registers, but starting at 255 with a count
    // of 2 would need register 256.
    EXPECT_EQ(device->SetVertexShaderConstantF(254, f, 2), D3D_OK);
    EXPECT_EQ(device->SetVertexShaderConstantF(255, f, 2), D3DERR_INVALIDCALL);
    // In the same way, 222 + 2 fits the 224 pixel float registers and 223 + 2 does not.
    EXPECT_EQ(device->SetPixelShaderConstantF(222, f, 2), D3D_OK);
    EXPECT_EQ(device->SetPixelShaderConstantF(223, f, 2), D3DERR_INVALIDCALL);
    const BOOL b[2] = {TRUE, FALSE};
    // Pixel bool registers 14 and 15 are accepted; an integer register starting at 16 is refused.
    EXPECT_EQ(device->SetPixelShaderConstantB(14, b, 2), D3D_OK);
    EXPECT_EQ(device->SetVertexShaderConstantI(16, reinterpret_cast<const int*>(f), 1), D3DERR_INVALIDCALL);
    float read[8] = {};
    // Kind 0 reads back the vertex float registers just set, and kind 5 the pixel bool registers.
    ASSERT_TRUE(D3D9Test_ReadShaderConstants(device, 0, 254, 2, read));
    EXPECT_EQ(std::memcmp(read, f, sizeof f), 0);
    BOOL readB[2] = {};
    ASSERT_TRUE(D3D9Test_ReadShaderConstants(device, 5, 14, 2, readB));
    EXPECT_EQ(readB[0], TRUE);
    EXPECT_EQ(readB[1], FALSE);
    // There were three accepted sets and three refused ones, so only accepted calls are counted.
    EXPECT_EQ(D3D9Test_ShaderConstantCalls(device), 3);
}

// Each shaded draw reads the registers, buffers and alpha test set before it, however little changed since the
// draw before: a changed register, a buffer made where a released one was, indices rewritten, the test switched.
TEST_F(D3D9Shaders, ShadedDrawsReadWhatWasSetBeforeEach) {
    // The vertex code multiplies the colour by c[4], and the pixel code adds c[3].
    const std::vector<DWORD> vertex = WriteShaderCode(
        ShaderStageVertex, {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_COLOR, 0}},
        "void main() { gl_Position = vec4(POSITION0.xyz, 1.0); D3DColor0 = COLOR0 * c[4]; }");
    const std::vector<DWORD> pixel = WriteShaderCode(ShaderStagePixel, {}, "void main() { oC0 = D3DColor0 + c[3]; }");
    ASSERT_NO_FATAL_FAILURE(UseShaders(vertex, pixel));
    // The declaration matches UseQuad's 16-byte layout: a float3 position at offset 0 and a
    // D3DCOLOR at offset 12.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END};
    ASSERT_NO_FATAL_FAILURE(UseDeclaration(elements));
    // A quad over the whole target in one colour.
    auto quad = [&](D3DCOLOR colour) { UseQuad(&colour); };
    IDirect3DIndexBuffer9* indices = nullptr;
    // 12 bytes hold six 16-bit indices, which make two triangles.
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, nullptr), D3D_OK);
    // The caller picks the last index: 3 closes the quad, while 4 lies past the four vertices the
    // draw names.
    auto writeIndices = [&](std::uint16_t last) {
        const std::uint16_t list[6] = {0, 1, 2, 0, 2, last};
        void* at = nullptr;
        ASSERT_EQ(indices->Lock(0, 0, &at, 0), D3D_OK);
        std::memcpy(at, list, sizeof list);
        indices->Unlock();
    };
    writeIndices(3);
    device->SetIndices(indices);
    // writeIndices keeps locking this buffer after the Release, using the reference that
    // SetIndices took.
    indices->Release();
    auto registers = [&](float vertexAlpha, const float (&add)[4]) {
        const float scale[4] = {1.0f, 1.0f, 1.0f, vertexAlpha};
        device->SetVertexShaderConstantF(4, scale, 1);
        device->SetPixelShaderConstantF(3, add, 1);
    };
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, 0, 0, FALSE, &target, nullptr), D3D_OK);
    device->SetRenderTarget(0, target);
    // With culling off, the winding of the two triangles does not matter.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The centre pixel after clearing to black and drawing (the draw's result is checked too).
    auto draw = [&](HRESULT expected = D3D_OK) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), expected);
        return ReadRenderTarget(device, target, 8, 8)[4 * 8 + 4] & 0xFFFFFFu;
    };

    quad(0xFFFF0000u);
    registers(1.0f, {0, 0, 0, 0});
    EXPECT_EQ(draw(), 0xFF0000u);
    registers(1.0f, {0, 0, 1, 0});  // one pixel register changed
    // Red scaled by (1,1,1,1), plus (0,0,1,0), gives 0xFF00FF.
    EXPECT_EQ(draw(), 0xFF00FFu);
    const float none[4] = {0, 0, 0, 1};
    // A scale of (0,0,0,1) zeroes the vertex colour, so only the added blue remains.
    device->SetVertexShaderConstantF(4, none, 1);  // one vertex register changed
    EXPECT_EQ(draw(), 0x0000FFu);
    registers(1.0f, {0, 0, 0, 0});
    // UseQuad unbinds and releases the red buffer before making the green one, so the new buffer
    // can take the freed GL name; the draw must still read green.
    quad(0xFF00FF00u);
    EXPECT_EQ(draw(), 0x00FF00u);
    writeIndices(4);  // past the four vertices
    EXPECT_EQ(draw(D3DERR_INVALIDCALL), 0u);
    writeIndices(3);
    EXPECT_EQ(draw(), 0x00FF00u);

    // Output alpha 0 against "greater than 128": discarded while the test is on.
    registers(0.0f, {0, 0, 0, 0});
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 128);
    for (const bool on : {true, false, true}) {
        device->SetRenderState(D3DRS_ALPHATESTENABLE, on);
        EXPECT_EQ(draw(), on ? 0u : 0x00FF00u) << on;
    }
    // The alpha test is still enabled from the loop's last pass, but ALWAYS lets the pixel
    // through.
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    EXPECT_EQ(draw(), 0x00FF00u);
    LetGo(target);
}

// Pixel code that names D3DWhiteS0 runs as its white copy only while stage 0 holds a texture that reads white
// everywhere: the copy draws green here, the ordinary code the texel it samples.
TEST_F(D3D9Shaders, TheWhiteCopyIsDrawnOnlyForTexturesWhiteEverywhere) {
    const std::vector<DWORD> vertex = WriteShaderCode(ShaderStageVertex, {{D3DDECLUSAGE_POSITION, 0}},
                                                      "void main() { gl_Position = vec4(POSITION0.xyz, 1.0); }");
    const std::vector<DWORD> pixel = WriteShaderCode(
        ShaderStagePixel, {}, "void main() { oC0 = D3DWhiteS0 ? vec4(0.0, 1.0, 0.0, 1.0) : texture(s0, vec2(0.5)); }");
    ASSERT_NO_FATAL_FAILURE(UseShaders(vertex, pixel));
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END};
    ASSERT_NO_FATAL_FAILURE(UseDeclaration(elements));
    // This quad carries no colour, so its 12-byte stride matches the position-only declaration.
    ASSERT_NO_FATAL_FAILURE(UseQuad(nullptr));
    void* at = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, nullptr), D3D_OK);
    const std::uint16_t list[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(indices->Lock(0, 0, &at, 0), D3D_OK);
    std::memcpy(at, list, sizeof list);
    indices->Unlock();
    device->SetIndices(indices);
    indices->Release();
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, 0, 0, FALSE, &target, nullptr), D3D_OK);
    device->SetRenderTarget(0, target);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    // A 2 x 2 texture of one pixel value, then (with a corner) one texel rewritten away from the sampled one.
    struct Case {
        const char* Name;
        D3DFORMAT Format;
        std::uint32_t Pixel;
        DWORD AddressU;
        bool RewriteCorner;
        std::uint32_t Corner;
        std::uint32_t Expected;
    };
    // The expected value is green when the white copy runs and the sampled texel otherwise. An
    // alpha of 0xFE is not white everywhere. X8R8G8B8 ignores its top byte and reads as white.
    // Border addressing can bring in the border colour. A black corner away from the sample still
    // rules the copy out.
    const Case cases[] = {
        {"white", D3DFMT_A8R8G8B8, 0xFFFFFFFFu, D3DTADDRESS_CLAMP, false, 0, 0x00FF00u},
        {"white but for alpha", D3DFMT_A8R8G8B8, 0xFEFFFFFFu, D3DTADDRESS_CLAMP, false, 0, 0xFFFFFFu},
        {"grey", D3DFMT_A8R8G8B8, 0xFF808080u, D3DTADDRESS_WRAP, false, 0, 0x808080u},
        {"white without an alpha byte", D3DFMT_X8R8G8B8, 0x00FFFFFFu, D3DTADDRESS_WRAP, false, 0, 0x00FF00u},
        {"white with a border colour", D3DFMT_A8R8G8B8, 0xFFFFFFFFu, D3DTADDRESS_BORDER, false, 0, 0xFFFFFFu},
        {"white with a black corner", D3DFMT_A8R8G8B8, 0xFFFFFFFFu, D3DTADDRESS_CLAMP, true, 0xFF000000u, 0xFFFFFFu},
        {"white with a white corner", D3DFMT_A8R8G8B8, 0xFFFFFFFFu, D3DTADDRESS_CLAMP, true, 0xFFFFFFFFu, 0x00FF00u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, c.Format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                std::memcpy(static_cast<char*>(locked.pBits) + y * locked.Pitch + x * 4, &c.Pixel, 4);
        texture->UnlockRect(0);
        if (c.RewriteCorner) {
            const RECT corner{0, 0, 1, 1};
            // Locking only the corner rectangle {0,0,1,1} makes pBits point straight at texel
            // (0,0).
            ASSERT_EQ(texture->LockRect(0, &locked, &corner, 0), D3D_OK);
            std::memcpy(locked.pBits, &c.Corner, 4);
            texture->UnlockRect(0);
        }
        device->SetTexture(0, texture);
        // Only the U addressing mode changes between cases; the white copy depends on it as well
        // as on the texels.
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.AddressU);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        EXPECT_EQ(ReadRenderTarget(device, target, 8, 8)[4 * 8 + 4] & 0xFFFFFFu, c.Expected);
        // The texture is unbound before release, so each case starts with stage 0 empty.
        device->SetTexture(0, nullptr);
        texture->Release();
    }
    LetGo(target);
}

TEST_F(D3D9Shaders, DeclarationsAreCheckedAndKept) {
    const D3DVERTEXELEMENT9 good[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                      {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                      D3DDECL_END};
    IDirect3DVertexDeclaration9* d = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(good, &d), D3D_OK);
    D3DVERTEXELEMENT9 back[3];
    UINT count = 0;
    ASSERT_EQ(d->GetDeclaration(back, &count), D3D_OK);
    // The count is three because it includes the D3DDECL_END entry.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(back[1].Offset, 16);
    EXPECT_EQ(device->SetVertexDeclaration(d), D3D_OK);
    d->Release();
    // A FLOAT4 at offset 2 is refused, and so is the type value 40.
    const D3DVERTEXELEMENT9 misaligned[] = {{0, 2, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END};
    const D3DVERTEXELEMENT9 badType[] = {{0, 0, 40, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END};
    EXPECT_EQ(device->CreateVertexDeclaration(misaligned, &d), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateVertexDeclaration(badType, &d), D3DERR_INVALIDCALL);
    // `d` was released earlier but still held its old value; the refusals write nullptr into it.
    EXPECT_EQ(d, nullptr);
}

TEST_F(D3D9Shaders, TheAdapterNamesGlAndHonoursItsTestControls) {
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_STREQ(id.Driver, "OpenGL");
    const char* renderer = reinterpret_cast<const char*>(Gl::Current()->glGetString(GL_RENDERER));
    // The description must match the current GL context's renderer string.
    EXPECT_STREQ(id.Description, renderer);

    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // The low word of the version is major << 8 | minor, so 0x101 means shader model 1.1 for both
    // stages.
    EXPECT_EQ(caps.VertexShaderVersion & 0xFFFF, 0x101u) << "RAZOD_D3D9_SHADER_MODEL is not set in the tests";
    EXPECT_EQ(caps.PixelShaderVersion & 0xFFFF, 0x101u);
    EXPECT_NE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND, 0u);
    // The adapter's own caps are forced back with one field changed; the device then reports the
    // forced width.
    caps.MaxTextureWidth = 77;
    D3D9Test_ForceCaps(&caps);
    D3DCAPS9 forced{};
    ASSERT_EQ(device->GetDeviceCaps(&forced), D3D_OK);
    EXPECT_EQ(forced.MaxTextureWidth, 77u);

    // DXT3 is hidden for every usage, but A8R8G8B8 only for render-target use, so the plain
    // texture check on it still succeeds.
    D3D9Test_HideFormat(D3DFMT_DXT3);
    D3D9Test_HideFormat(D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT3),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                     D3DFMT_A8R8G8B8),
              D3DERR_NOTAVAILABLE);

    // Starting at 9 shows that the refused check writes 0 into `levels`. After
    // SetMultiSampleLevels, 4 samples are available with 2 quality levels.
    DWORD levels = 9;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, 4, &levels),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(levels, 0u);
    D3D9Test_SetMultiSampleLevels(D3DFMT_X8R8G8B8, 4, 2);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, 4, &levels), D3D_OK);
    EXPECT_EQ(levels, 2u);

    // Refusals: the Ex creation only, then the next two creations of either kind.
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = p.BackBufferHeight = 4;
    p.Windowed = TRUE;
    IDirect3D9Ex* ex = nullptr;
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &ex), D3D_OK);
    // This refusal affects only CreateDeviceEx; the plain CreateDevice that follows succeeds.
    D3D9Test_RefuseDeviceEx(true);
    IDirect3DDevice9Ex* made = nullptr;
    EXPECT_EQ(ex->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, 0, &p, nullptr, &made), D3DERR_NOTAVAILABLE);
    IDirect3DDevice9* plain = nullptr;
    ASSERT_EQ(ex->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &plain), D3D_OK);
    plain->Release();
    // Exactly the next two creations are refused, and the third succeeds again.
    D3D9Test_RefuseCreations(2);
    EXPECT_EQ(ex->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &plain), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(ex->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &plain), D3DERR_NOTAVAILABLE);
    ASSERT_EQ(ex->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &plain), D3D_OK);
    plain->Release();
    ex->Release();
}

}  // namespace
