// Shader handles, the user shader selection, shader texture slots, render-target slots, buffer uploads and
// shadow-map records: on the software renderer, and through the whole library on both Direct3D back ends over
// the offscreen GL stand-ins (shaders of our code, two targets drawn at once, records given back at the end).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11ShaderHandles.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Draw.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9ShaderHandles.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/LogCapture.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "tests/library/d3d11/BothApiLibraryFixture.h"
#include "tests/library/d3d11/D3D11TestSupport.h"
#include "tests/library/graphics/GraphicsTestSupport.h"

namespace {

using namespace RaZod;

// Vertex code gets one declared input, so its body can read POSITION0; pixel code is written with
// no inputs at all.
std::vector<Win32::DWORD> Code(Win32::DWORD stage, const std::string& body) {
    std::vector<Win32::D3D9::ShaderInput> inputs;
    if (stage == Win32::D3D9::ShaderStageVertex) inputs.push_back({0, 0});  // POSITION0
    return Win32::D3D9::WriteShaderCode(stage, inputs, body);
}
// Byte size as the create calls take it: four bytes per DWORD, so ten words give 40.
int Bytes(const std::vector<Win32::DWORD>& code) { return static_cast<int>(code.size() * 4); }

// A pixel shader of our code writing red into target 0 and blue into target 1, as each back end's stand-in
// reads pixel bodies.
std::vector<Win32::DWORD> TwoTargetPixelCode(int api) {
    // Only D3D9 gets the oC0/oC1 body; every other value, including the GraphicsApi_D3D11 the
    // software tests pass, gets the form with explicit output locations.
    if (api == GraphicsApi_D3D9)
        return Code(Win32::D3D9::ShaderStagePixel,
                    "void main() { oC0 = vec4(1.0, 0.0, 0.0, 1.0); oC1 = vec4(0.0, 0.0, 1.0, 1.0); }");
    return Code(Win32::D3D9::ShaderStagePixel,
                "layout(location = 0) out vec4 Target0;\nlayout(location = 1) out vec4 Target1;\n"
                "void main() { Target0 = vec4(1.0, 0.0, 0.0, 1.0); Target1 = vec4(0.0, 0.0, 1.0, 1.0); }");
}
// Passes the one declared input straight through as the position, so the vertex stage adds no
// transform of its own.
std::vector<Win32::DWORD> VertexCode() {
    return Code(Win32::D3D9::ShaderStageVertex, "void main() { gl_Position = POSITION0; }");
}

// A record of a type no operation creates, made the way a back end's walk would find it.
template <class Record>
Record* AddRecord(int type, int* handle) {
    *handle = Handle_Add(type, 0, -1);
    // A negative handle from Handle_Add means the add failed and no record exists; otherwise the
    // record is cast to the type the caller names, which must match `type`.
    return *handle < 0 ? nullptr : reinterpret_cast<Record*>(Handle_GetRecord(*handle));
}

// ---- the software renderer ----

class ShaderSoftware : public GraphicsTestSupport::GraphicsTest {
protected:
    // UserShaders is reset before the system starts, so selections and slots left by an earlier
    // test cannot leak in; SoftwareRequest asks for the software renderer and the HardwareFlag
    // check proves it was granted.
    void SetUp() override {
        GraphicsTest::SetUp();
        UserShaders = UserShaderState{};
        GraphicsSys.SoftwareRequest = 1;
        GraphicsSys.ColorBitDepth = 32;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsSys.HardwareFlag, 0);
    }
};

// With no device, creation fails and adds no shader handle, while selecting 0 or -1 still succeeds
// as "no shader"; only a handle naming nothing returns -1.
TEST_F(ShaderSoftware, ShadersAreRefusedWithoutADevice) {
    const std::vector<Win32::DWORD> code = TwoTargetPixelCode(GraphicsApi_D3D11);
    EXPECT_EQ(CreatePixelShaderFromMemory(code.data(), Bytes(code)), -1);
    EXPECT_EQ(HandleManageArray[HandleType_Shader].Count, 0);
    EXPECT_EQ(SelectPixelShader(0), 0);
    EXPECT_EQ(SelectPixelShader(0x12345), -1);
    EXPECT_EQ(SelectVertexShader(-1), 0);
}

// The cases run in order on shared slots: slot 3 first takes the graph, then -1 empties it back to
// 0; refused cases must leave their slot at the 0 the SetUp reset put there.
TEST_F(ShaderSoftware, TextureSlotsTakeGraphsAndShadowMapsAndEmptyWithMinusOne) {
    const int graph = CreatePlainGraph(8, 8, 0);
    ASSERT_GE(graph, 0);
    int map = -1;
    // The slot call only needs a live shadow-map handle, so a bare record stands in for one no
    // operation makes.
    ASSERT_NE(AddRecord<ShadowMapRecord>(HandleType_ShadowMap, &map), nullptr);
    struct Case {
        const char* Name;
        int Slot, Handle, Result, Stored;
    };
    // Slot 15 is accepted and 16 refused, so the valid range is 0 to 15; graph + 1 names no
    // record, and the light-type handle has the right form but the wrong kind.
    const Case cases[] = {
        {"a graph in slot 3", 3, graph, 0, graph},
        {"-1 empties slot 3", 3, -1, 0, 0},
        {"a shadow map", 15, map, 0, map},
        {"slot 16", 16, graph, -1, 0},
        {"slot -1", -1, graph, -1, 0},
        {"a handle of nothing", 4, graph + 1, -1, 0},
        {"a light handle", 5, 0x2C000001, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetShaderTextureSlot(c.Slot, c.Handle), c.Result) << c.Name;
        // Out-of-range cases are not read back, since slot 16 or -1 would index outside
        // TextureSlots.
        if (c.Slot >= 0 && c.Slot < ShaderTextureSlotCount) {
            EXPECT_EQ(UserShaders.TextureSlots[c.Slot], c.Stored) << c.Name;
        }
    }
    // Refreshing movies succeeds with the slots left holding no movie, slot 15 still holding the
    // shadow map.
    EXPECT_EQ(RefreshShaderTextureMovies(), 0);
}

// On the software renderer every slot but 0 is refused, as is slot 0 with any surface but 0; only
// slot 0, surface 0, mip 0 reaches the ordinary draw-target path.
TEST_F(ShaderSoftware, RenderTargetSlotsAboveZeroNeedHardwareRendering) {
    const int target = CreateDrawableGraph(16, 8, 0);
    ASSERT_GE(target, 0);
    EXPECT_EQ(SetRenderTargetSlot(1, target, 0, 0), -1);
    EXPECT_EQ(SetRenderTargetSlot(8, target, 0, 0), -1);
    EXPECT_EQ(SetRenderTargetSlot(-1, target, 0, 0), -1);
    EXPECT_EQ(SetRenderTargetSlot(0, target, 1, 0), -1) << "another surface needs hardware rendering";
    // Slot 0 with surface 0 and mip 0 is the ordinary draw-target change.
    ASSERT_EQ(SetRenderTargetSlot(0, target, 0, 0), 0);
    EXPECT_EQ(GetDrawTargetHandle(), target);
    // The target's 16-pixel width shows its size was taken on as the draw size.
    EXPECT_EQ(DrawSettings.TargetWidth, 16);
}

// Each buffer has four two-byte elements, eight bytes in all, and a write must end at or before
// element 4.
TEST_F(ShaderSoftware, BufferDataStaysInsideItsElements) {
    for (int type : {HandleType_VertexBuffer, HandleType_IndexBuffer}) {
        int handle = -1;
        BufferRecord* buffer = AddRecord<BufferRecord>(type, &handle);
        ASSERT_NE(buffer, nullptr);
        buffer->ElementSize = 2;
        buffer->Count = 4;
        // The data block is attached by hand; Handle_Delete at the end gives it back with the
        // record.
        buffer->Data = DXCALLOC(8);
        // Both setters take (start, data, count, handle), so one function pointer runs the same
        // table on each buffer type.
        auto set = type == HandleType_VertexBuffer ? SetVertexBufferData : SetIndexBufferData;
        const std::uint16_t data[3] = {0x1111, 0x2222, 0x3333};
        struct Case {
            int Start, Count, Result;
        };
        // Traced against the four elements: 0+3 ends at 3 and 1+3 at 4, both accepted; 2+3 and 4+1
        // end at 5 and are refused; -1 is refused; 4+0 writes nothing at the end and succeeds.
        const Case cases[] = {{0, 3, 0}, {1, 3, 0}, {2, 3, -1}, {4, 1, -1}, {-1, 1, -1}, {4, 0, 0}};
        for (const Case& c : cases)
            EXPECT_EQ(set(c.Start, data, c.Count, handle), c.Result) << type << ": " << c.Start << " + " << c.Count;
        // After 0+3 the data is 1111,2222,3333,?; 1+3 then gives 1111,1111,2222,3333. Element 3
        // still holding 3333 shows the refused 2+3 wrote nothing, not even its part inside the
        // buffer.
        const auto* kept = static_cast<const std::uint16_t*>(buffer->Data);
        EXPECT_EQ(kept[0], 0x1111);
        EXPECT_EQ(kept[1], 0x1111);
        EXPECT_EQ(kept[3], 0x3333);
        // handle + 1 names no record, and -1 is no handle at all; both are refused before any data
        // is touched.
        EXPECT_EQ(set(0, data, 1, handle + 1), -1) << "an invalid handle";
        EXPECT_EQ(set(0, data, 1, -1), -1);
        // Deleting the handle gives the data back (the leak check sees it otherwise).
        EXPECT_EQ(Handle_Delete(handle, 0, 0), 0);
    }
}

// The bare record must already hold its defaults: sizes of -1, the two bias values, unit factors,
// a downward light and BackEnd pointing into its own inline area.
TEST_F(ShaderSoftware, ShadowMapsStartWithTheirDefaultsAndSayWhenTheyGo) {
    int handle = -1;
    ShadowMapRecord* map = AddRecord<ShadowMapRecord>(HandleType_ShadowMap, &handle);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Width, -1);
    EXPECT_EQ(map->Height, -1);
    EXPECT_FLOAT_EQ(map->Bias[0], 0.002f);
    EXPECT_FLOAT_EQ(map->Bias[1], 0.0007f);
    EXPECT_FLOAT_EQ(map->Factors[0], 1.0f);
    EXPECT_FLOAT_EQ(map->Factors[1], 1.0f);
    EXPECT_FLOAT_EQ(map->LightDirection[1], -1.0f);
    EXPECT_EQ(map->BackEnd, map->BackEndArea);
    EXPECT_EQ(GetShadowMapRecord(handle), map);
    // EndShadowMapDrawing returns -1 when no shadow-map drawing was begun.
    EXPECT_EQ(EndShadowMapDrawing(), -1) << "nothing is drawing";

    // The lost flag starts at 0 so the -1 written on deletion can be seen.
    int lost = 0;
    ASSERT_EQ(Handle_SetLostFlag(handle, &lost), 0);
    // A shadow-map slot is filled by hand, with a used count of 1, so deletion can be seen
    // clearing both the slot and the count.
    UserShaders.ShadowMapSlots[1] = handle;
    UserShaders.ShadowMapSlotsUsed = 1;
    EXPECT_EQ(Handle_Delete(handle, 0, 0), 0);
    EXPECT_EQ(lost, -1);
    EXPECT_EQ(UserShaders.ShadowMapSlots[1], 0);
    EXPECT_EQ(UserShaders.ShadowMapSlotsUsed, 0);
    EXPECT_EQ(GetShadowMapRecord(handle), nullptr);
    // Once deleted, the handle no longer finds a record, so the light-direction call fails with
    // -1.
    EXPECT_EQ(SetShadowMapLightDirection(handle, 0, 0, 1), -1);
}

// The covered box seen along the light fills the projection: x and y from -1 to 1, depth from 0 to 1.
TEST_F(ShaderSoftware, AShadowMapsMatricesFitItsCoveredBox) {
    // Three light directions are tried on the box from (-2, 0, -1) to (4, 3, 5), a fresh map for
    // each.
    struct Case {
        const char* Name;
        float X, Y, Z;
    };
    const Case cases[] = {{"straight down", 0, -1, 0}, {"slanted", 1, -2, 0.5f}, {"straight up", 0, 3, 0}};
    for (const Case& c : cases) {
        int handle = -1;
        ShadowMapRecord* map = AddRecord<ShadowMapRecord>(HandleType_ShadowMap, &handle);
        ASSERT_NE(map, nullptr);
        map->AreaMin = Double3{-2, 0, -1};
        map->AreaMax = Double3{4, 3, 5};
        ASSERT_EQ(SetShadowMapLightDirection(handle, c.X, c.Y, c.Z), 0) << c.Name;
        // The stored direction is normalised: slanted (1, -2, 0.5) has length sqrt(5.25), about
        // 2.291, so Y becomes about -0.873; straight up (0, 3, 0) becomes 1.
        const double length = std::sqrt(c.X * c.X + c.Y * c.Y + c.Z * c.Z);
        EXPECT_NEAR(map->LightDirection[1], c.Y / length, 1e-6) << c.Name;
        // Starting bounds of ±9 lie outside every expected result, so the first corner replaces
        // them.
        double low[3] = {9, 9, 9}, high[3] = {-9, -9, -9};
        for (int corner = 0; corner < 8; ++corner) {
            // Bits 0, 1 and 2 of the corner number choose each axis's max or min, so 0 to 7 walks
            // all eight box corners with w = 1.
            const double p[4] = {corner & 1 ? 4.0 : -2.0, corner & 2 ? 3.0 : 0.0, corner & 4 ? 5.0 : -1.0, 1.0};
            for (int axis = 0; axis < 3; ++axis) {
                double v = 0;
                // The point is a row vector times the matrix, m[k][axis] with k as the row; no
                // divide by w is taken.
                for (int k = 0; k < 4; ++k) v += p[k] * map->ViewProjection.m[k][axis];
                low[axis] = std::min(low[axis], v);
                high[axis] = std::max(high[axis], v);
            }
        }
        const double want[3][2] = {{-1, 1}, {-1, 1}, {0, 1}};
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(low[axis], want[axis][0], 1e-5) << c.Name << " axis " << axis;
            EXPECT_NEAR(high[axis], want[axis][1], 1e-5) << c.Name << " axis " << axis;
        }
        // Each case gives back its map, so the next starts without it.
        Handle_Delete(handle, 0, 0);
    }
}

// ---- the library on each Direct3D back end ----

class ShaderLibrary : public D3D11TestSupport::BothApiLibrary {
protected:
    // The selection is reset before the base SetUp starts the library, and a failed start ends
    // here; the built-in shaders must be available, since creation is refused without them.
    void SetUp() override {
        UserShaders = UserShaderState{};
        BothApiLibrary::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(GraphicsSys.ShadersAvailable, 1);
    }
    // The test parameter is the GraphicsApi value of the back end under test.
    int Api() const { return GetParam(); }
};

TEST_P(ShaderLibrary, OurPixelShaderIsMadeAndOtherBytesAreRefused) {
    const std::vector<Win32::DWORD> code = TwoTargetPixelCode(Api());
    const int shader = CreatePixelShaderFromMemory(code.data(), Bytes(code));
    ASSERT_GE(shader, 0);
    ShaderRecord* record = GetShaderRecord(shader);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Kind, ShaderKind_Pixel);
    // The record keeps the code itself at its full size, byte for byte.
    EXPECT_EQ(record->CodeSize, Bytes(code));
    EXPECT_EQ(std::memcmp(record->Code, code.data(), code.size() * 4), 0);

    const int before = HandleManageArray[HandleType_Shader].Count;
    struct Case {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
    };
    // The first 24 bytes, six DWORDs, of valid code, so only the length makes it unusable.
    std::vector<std::uint8_t> cut(reinterpret_cast<const std::uint8_t*>(code.data()),
                                  reinterpret_cast<const std::uint8_t*>(code.data()) + 24);
    const Case cases[] = {
        {"a compiled shader of another kind", {0x00, 0x02, 0xFF, 0xFF, 0xFE, 0xFF, 0x10, 0x00, 0x43, 0x54, 0x41, 0x42}},
        {"text", {'v', 'o', 'i', 'd', ' ', 'm', 'a', 'i', 'n'}},
        {"our header cut short", cut},
    };
    for (const Case& c : cases) {
        // The log is cleared per case, so each refusal must produce exactly one pixel-shader
        // failure message.
        TestSupport::ClearCapturedLog();
        EXPECT_EQ(CreatePixelShaderFromMemory(c.Bytes.data(), static_cast<int>(c.Bytes.size())), -1) << c.Name;
        EXPECT_EQ(TestSupport::CountInLog(u"ピクセルシェーダーの作成に失敗しました"), 1) << c.Name;
        // A refused create must give back any handle it took, leaving the shader count where it
        // was.
        EXPECT_EQ(HandleManageArray[HandleType_Shader].Count, before) << c.Name << ": no handle is left behind";
    }
    EXPECT_EQ(CreatePixelShaderFromMemory(code.data(), 0), -1);
    // ShadersAvailable is set back to 1 straight after, so the rest of the test and its teardown
    // see the normal state.
    GraphicsSys.ShadersAvailable = 0;
    EXPECT_EQ(CreatePixelShaderFromMemory(code.data(), Bytes(code)), -1) << "without the built-in shaders";
    GraphicsSys.ShadersAvailable = 1;
}

// A select of the wrong kind fails and leaves the current selection as it was, here 0.
TEST_P(ShaderLibrary, SelectionsTakeShadersOfTheirOwnKind) {
    const std::vector<Win32::DWORD> vertexCode = VertexCode();
    const std::vector<Win32::DWORD> pixelCode = TwoTargetPixelCode(Api());
    const int vertex = CreateVertexShaderFromMemory(vertexCode.data(), Bytes(vertexCode));
    const int pixel = CreatePixelShaderFromMemory(pixelCode.data(), Bytes(pixelCode));
    ASSERT_GE(vertex, 0);
    ASSERT_GE(pixel, 0);
    EXPECT_EQ(SelectPixelShader(vertex), -1);
    EXPECT_EQ(UserShaders.PixelShader, 0);
    EXPECT_EQ(SelectVertexShader(pixel), -1);
    EXPECT_EQ(SelectVertexShader(vertex), 0);
    EXPECT_EQ(SelectPixelShader(pixel), 0);
    EXPECT_EQ(UserShaders.PixelShader, pixel);
    // Deleting a selected shader clears its selection.
    EXPECT_EQ(DeleteShaderHandle(pixel), 0);
    EXPECT_EQ(UserShaders.PixelShader, 0);
    EXPECT_EQ(UserShaders.VertexShader, vertex);
    EXPECT_EQ(SelectVertexShader(0), 0);
    EXPECT_EQ(UserShaders.VertexShader, 0);
}

TEST_P(ShaderLibrary, ALoadingThreadMakesTheShaderFromItsOwnCopy) {
    std::vector<Win32::DWORD> code = TwoTargetPixelCode(Api());
    const std::vector<Win32::DWORD> original = code;
    // With asynchronous loading on, the create returns a handle before the shader is made; turning
    // it off straight after keeps every later call synchronous.
    ASSERT_EQ(ASyncLoad_SetUseFlag(1), 0);
    const int shader = CreatePixelShaderFromMemory(code.data(), Bytes(code));
    ASyncLoad_SetUseFlag(0);
    ASSERT_GE(shader, 0);
    std::fill(code.begin(), code.end(), 0u);  // the caller's block may change once the call returned
    ShaderRecord* record = GetShaderRecord(shader);  // waits for the task
    ASSERT_NE(record, nullptr);
    // The record matches the code as it was before zeroing, so the create must have copied the
    // block before returning.
    EXPECT_EQ(std::memcmp(record->Code, original.data(), original.size() * 4), 0);
    EXPECT_EQ(SelectPixelShader(shader), 0);
}

// Draws a quad over both graphs at once with the selected pixel shader (slot 0 `first`, slot 1 `second`) and
// gives back the centre pixels of both as 0xRRGGBB.
void DrawThroughTwoTargets(int api, int first, int second, std::uint32_t* out0, std::uint32_t* out1) {
    // The first graph enters slot 0 through the draw target, the second through slot 1.
    ASSERT_EQ(SetDrawTarget(first), 0);
    ASSERT_EQ(SetRenderTargetSlot(1, second, 0, 0), 0);
    EXPECT_EQ(DrawSettings.RenderTargets[1], second);
    struct Vertex {
        float X, Y, Z, Rhw;
        std::uint32_t Diffuse, Specular;
        float U0, V0, U1, V1;
    };
    // A triangle strip of pre-transformed vertices with rhw 1 covering 0..8 on both axes, the
    // whole of each 8 by 8 graph.
    const Vertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0, 0, 0, 0},
                            {8, 0, 0, 1, 0xFFFFFFFFu, 0, 1, 0, 1, 0},
                            {0, 8, 0, 1, 0xFFFFFFFFu, 0, 0, 1, 0, 1},
                            {8, 8, 0, 1, 0xFFFFFFFFu, 0, 1, 1, 1, 1}};
    if (api == GraphicsApi_D3D9) {
        ASSERT_EQ(Graphics_D3D9_PrepareDrawToShader(0, -1, 1, 1), 0);
        ASSERT_EQ(D3D9Dev_DrawPrimitiveUP(Win32::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), 0);
    } else {
        // The user's pixel shader with the type-2 vertex shader, into the targets the slots hold.
        D3D11RenderStateCacheState& c = D3D11RenderStateCache;
        ASSERT_NE(c.RenderTargetViews[0], nullptr);
        ASSERT_NE(c.RenderTargetViews[1], nullptr);
        D3D11TestSupport::UploadScreenMatrix(8, 8);
        // Pending cached states are committed first; every state for this draw is then set
        // directly on the context.
        Graphics_D3D11_CommitPendingStates();
        Graphics_D3D11_GeneralVertexBuffer_Setup(sizeof quad);
        Win32::D3D11_MAPPED_SUBRESOURCE mapped{};
        // WRITE_DISCARD takes a fresh region, so the quad is copied whole before the unmap.
        ASSERT_EQ(D3D11Ctx_Map(D3D11GeneralBuffers.VertexBuffer, 0, Win32::D3D11_MAP_WRITE_DISCARD, 0, &mapped), 0);
        std::memcpy(mapped.pData, quad, sizeof quad);
        D3D11Ctx_Unmap_OnMainThread(D3D11GeneralBuffers.VertexBuffer, 0, 0);
        const Win32::UINT stride = sizeof(Vertex), offset = 0;
        D3D11Ctx_IASetVertexBuffers(0, 1, &D3D11GeneralBuffers.VertexBuffer, &stride, &offset);
        D3D11Ctx_IASetInputLayout(D3D11StandardInputLayouts[2]);
        D3D11Ctx_IASetPrimitiveTopology(Win32::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        D3D11Ctx_VSSetShader(D3D11StandardVertexShaders[2], nullptr, 0);
        ASSERT_EQ(Graphics_D3D11_ApplyPixelShaderHandle(UserShaders.PixelShader), 0);
        D3D11Ctx_RSSetState(D3D11TransferStates.Rasterizer);
        D3D11Ctx_OMSetDepthStencilState(D3D11TransferStates.DepthStencil, 0);
        const float factor[4] = {0, 0, 0, 0};
        D3D11Ctx_OMSetBlendState(D3D11TransferStates.BlendCopy, factor, 0xFFFFFFFFu);
        // Both views come from the state cache, which already holds the graphs the slots name, and
        // are bound together for one draw.
        Win32::ID3D11RenderTargetView* views[2] = {c.RenderTargetViews[0], c.RenderTargetViews[1]};
        D3D11Ctx_OMSetRenderTargets(2, views, nullptr);
        const Win32::D3D11_VIEWPORT viewport{0, 0, 8, 8, 0, 1};
        D3D11Ctx_RSSetViewports(1, &viewport);
        D3D11Ctx_Draw(4, 0);
    }
    // Each graph is read through the draw target.
    ASSERT_EQ(SetRenderTargetSlot(1, -1, 0, 0), 0);
    *out0 = static_cast<std::uint32_t>(GetDrawTargetPixel(3, 3)) & 0xFFFFFFu;
    ASSERT_EQ(SetDrawTarget(second), 0);
    *out1 = static_cast<std::uint32_t>(GetDrawTargetPixel(3, 3)) & 0xFFFFFFu;
    // The back screen is restored so later drawing in the test does not land in the graphs.
    ASSERT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
}

// Red through slot 0 and blue through slot 1 in one draw, with our pixel shader as the user's.
TEST_P(ShaderLibrary, AUserPixelShaderDrawsIntoTwoRenderTargetsAtOnce) {
    // A two-target draw needs at least two render-target slots on the device.
    ASSERT_GE(GraphicsSys.RenderTargetSlotCount, 2);
    const int first = CreateDrawableGraph(8, 8, 1);
    const int second = CreateDrawableGraph(8, 8, 1);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    const std::vector<Win32::DWORD> code = TwoTargetPixelCode(Api());
    const int shader = CreatePixelShaderFromMemory(code.data(), Bytes(code));
    ASSERT_GE(shader, 0);
    ASSERT_EQ(SelectPixelShader(shader), 0);
    std::uint32_t red = 0, blue = 0;
    DrawThroughTwoTargets(Api(), first, second, &red, &blue);
    EXPECT_EQ(red, 0xFF0000u);
    EXPECT_EQ(blue, 0x0000FFu);
    // A graph deleted while a slot above 0 shows it leaves the slot.
    ASSERT_EQ(SetDrawTarget(first), 0);
    ASSERT_EQ(SetRenderTargetSlot(1, second, 0, 0), 0);
    ASSERT_EQ(ReleaseGraphHandle(second), 0);
    EXPECT_EQ(DrawSettings.RenderTargets[1], -1);
}

// The device shader goes with the old device and is made again from the handle's code.
TEST_P(ShaderLibrary, AShaderOutlivesADeviceRebuild) {
    const std::vector<Win32::DWORD> code = TwoTargetPixelCode(Api());
    const int shader = CreatePixelShaderFromMemory(code.data(), Bytes(code));
    ASSERT_GE(shader, 0);
    ASSERT_EQ(SelectPixelShader(shader), 0);
    // Each back end rebuilds its device its own way, and afterwards the record's device object
    // must hold a new pixel shader.
    if (Api() == GraphicsApi_D3D9) {
        ASSERT_EQ(Graphics_D3D9_RecreateDeviceAndRestore(1, 320, 240, 32, 60), 0);
        EXPECT_NE(Graphics_D3D9_ShaderObjectOf(GetShaderRecord(shader))->PixelShader, nullptr);
    } else {
        ASSERT_EQ(Graphics_D3D11_RebuildGraphicsSystem(1, 320, 240, 32, 60), 0);
        EXPECT_NE(Graphics_D3D11_ShaderObjectOf(GetShaderRecord(shader))->PixelShader, nullptr);
    }
    const int first = CreateDrawableGraph(8, 8, 1);
    const int second = CreateDrawableGraph(8, 8, 1);
    std::uint32_t red = 0, blue = 0;
    // The same two-target draw must still give red and blue through the rebuilt shader.
    DrawThroughTwoTargets(Api(), first, second, &red, &blue);
    EXPECT_EQ(red, 0xFF0000u);
    EXPECT_EQ(blue, 0x0000FFu);
}

// Shaders still alive at the end are given back with the library (the leak check and the live count see it).
TEST_P(ShaderLibrary, ShadersLeftAtTheEndAreReleasedWithTheLibrary) {
    const std::vector<Win32::DWORD> pixelCode = TwoTargetPixelCode(Api());
    const std::vector<Win32::DWORD> vertexCode = VertexCode();
    // The live D3D11 pixel-shader count is taken first, so only objects this test makes are
    // counted.
    const int live = D3D11ObjectCounts.PixelShader;
    ASSERT_GE(CreatePixelShaderFromMemory(pixelCode.data(), Bytes(pixelCode)), 0);
    ASSERT_GE(CreateVertexShaderFromMemory(vertexCode.data(), Bytes(vertexCode)), 0);
    if (Api() == GraphicsApi_D3D11) {
        EXPECT_EQ(D3D11ObjectCounts.PixelShader, live + 1);
    }
    const int shader = CreatePixelShaderFromMemory(pixelCode.data(), Bytes(pixelCode));
    ASSERT_EQ(SelectPixelShader(shader), 0);
    // Deleting a selected shader gives its device object back at once, so the count stays one
    // above the start.
    EXPECT_EQ(DeleteShaderHandle(shader), 0);
    if (Api() == GraphicsApi_D3D11) {
        EXPECT_EQ(D3D11ObjectCounts.PixelShader, live + 1);
    }
    EXPECT_EQ(TerminateLibrary(), 0);
    // The library was ended here, so the fixture is told it no longer runs, and the end request
    // left by termination is cleared.
    m_started = false;
    System_ClearEndRequest();
    if (Api() == GraphicsApi_D3D11) {
        // The log's object-total line reports zero, so the shaders still alive were given back
        // with the library.
        EXPECT_EQ(TestSupport::CountInLog(u"Direct3D11 のオブジェクト合計数 : 0"), 1);
    }
    EXPECT_EQ(UserShaders.PixelShader, 0);
}

// Every ShaderLibrary test runs once per back end, named by ApiName.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, ShaderLibrary, ::testing::Values(GraphicsApi_D3D9, GraphicsApi_D3D11),
                         D3D11TestSupport::ApiName);

}  // namespace
