// Tests of the Direct3D 11 shader packs, built-in shaders, standard-3D choice, shader blit and input layouts over
// the offscreen stand-in, with packs made here from the built-in codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Modules.h"
#include "tests/library/d3d11/D3D11TestSupport.h"
#include "tests/library/memory/LogCapture.h"
#include "tools/archive/ArchiveWriter.h"

using namespace RaZod;
using MemoryTestSupport::LogCapture;
using namespace Win32;

namespace {

// True when text occurs anywhere in log.
bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

using Code = std::vector<std::uint8_t>;

// The built-in base codes in pack order (unpacked from the program's own pack).
std::vector<Code> BuiltInBaseCodes() {
    // Null packs select the program's own packs, which are then unpacked.
    Graphics_D3D11_ShaderCode_UsePacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Graphics_D3D11_ShaderCode_UnpackBase(), 1);
    const D3D11ShaderCodeState& s = D3D11ShaderCode;
    std::vector<Code> codes;
    // Copies each slot's bytes, because ReleaseAll below frees the unpacked codes.
    auto add = [&codes](const D3D11ShaderCodeSlot& slot) { codes.emplace_back(slot.Code, slot.Code + slot.Size); };
    for (const auto& slot : s.StandardVertex) add(slot);
    for (const auto& slot : s.UntexturedPixel) add(slot);
    for (const auto& slot : s.TexturedPixel) add(slot);
    add(s.MaskPixel);
    add(s.ReverseMaskPixel);
    for (const auto& slot : s.MaskChannelPixel) add(slot);
    for (const auto& slot : s.ReverseMaskChannelPixel) add(slot);
    add(s.TransferVertex);
    add(s.TransferVertex8);
    add(s.TransferPixel);
    Graphics_D3D11_ShaderCode_ReleaseAll();
    return codes;
}

// A pack as the program carries one: u16 sizes, the codes, LZ, Base64 (kept alive: it is decoded in place).
std::vector<char> Pack(const std::vector<Code>& codes, std::size_t count) {
    ArchiveWriter::Bytes table;
    for (std::size_t k = 0; k < count; ++k) {
        // Entries at or beyond codes.size() get size 0, so the size table can hold count entries
        // regardless of how many codes there are.
        const std::size_t size = k < codes.size() ? codes[k].size() : 0;
        // Each size is stored little-endian as 16 bits; for example, 1300 bytes is written as 0x14
        // then 0x05.
        table.push_back(static_cast<std::uint8_t>(size));
        table.push_back(static_cast<std::uint8_t>(size >> 8));
    }
    for (const Code& code : codes) table.insert(table.end(), code.begin(), code.end());
    const std::string text = ArchiveWriter::Base64PackText(ArchiveWriter::LzEncode(table));
    // The +1 keeps the terminating NUL in the returned buffer.
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

// Fixture whose tests run with the Direct3D 11 back end already started.
class D3D11ShaderObjects : public D3D11TestSupport::D3D11StartedTest {};

// The tables are indexed by base-4 digits per light position. Non-increasing sequences over {0..3}
// number C(9,3) = 84 for six positions and C(6,3) = 20 for three; over {0..2}, three positions
// give C(5,2) = 10.
TEST(D3D11ShaderPacks, TheLightTablesNumberEveryNonIncreasingSequence) {
    Graphics_D3D11_ShaderCode_UsePacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(Graphics_D3D11_ShaderCode_UnpackBase(), 1);
    const D3D11ShaderCodeState& s = D3D11ShaderCode;
    int six = 0, three = 0, reduced = 0;
    for (int v : s.Lights.SixLight) six += v >= 0 ? 1 : 0;
    for (int v : s.Lights.ThreeLight) three += v >= 0 ? 1 : 0;
    for (int v : s.Lights.ThreeLightReduced) reduced += v >= 0 ? 1 : 0;
    EXPECT_EQ(six, 84);
    EXPECT_EQ(three, 20);
    EXPECT_EQ(reduced, 10);
    // (directional, point): number of (3, 1, 0, 0, 0, 0); the other order has none.
    const int n = s.Lights.SixLight[3 * 1024 + 1 * 256];
    ASSERT_GE(n, 0);
    const std::uint8_t expected[6] = {3, 1, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(s.Lights.SixLightTypes[n], expected, 6), 0);
    EXPECT_EQ(s.Lights.SixLight[1 * 1024 + 3 * 256], -1);
    // Enumeration order: the first position in the outer loop, each later one up to the previous.
    EXPECT_EQ(s.Lights.SixLight[0], 0);
    EXPECT_EQ(s.Lights.SixLight[1 * 1024], 1);
    EXPECT_EQ(s.Lights.SixLight[1 * 1024 + 1 * 256], 2);
    // All sixes at 3 form index 4095, which is the last sequence in enumeration order, numbered
    // 83.
    EXPECT_EQ(s.Lights.SixLight[3 * 1024 + 3 * 256 + 3 * 64 + 3 * 16 + 3 * 4 + 3], 83);
    EXPECT_EQ(s.Lights.ThreeLight[3 * 16 + 3 * 4 + 3], 19);
    // The reduced table reports directional as 3.
    const int r = s.Lights.ThreeLightReduced[2 * 9 + 1 * 3];
    EXPECT_EQ(s.Lights.ThreeLightReducedTypes[r][0], 3);
    EXPECT_EQ(s.Lights.ThreeLightReducedTypes[r][1], 1);
    EXPECT_EQ(s.Lights.ThreeLightReducedTypes[r][2], 0);
    Graphics_D3D11_ShaderCode_ReleaseAll();
}

TEST(D3D11ShaderPacks, ADamagedPackUnpacksNothingAndAnEmptyCodeLeavesItsSlotEmpty) {
    std::vector<Code> codes = BuiltInBaseCodes();
    // The base pack holds 259 codes.
    ASSERT_EQ(codes.size(), 259u);
    // An empty code writes size 0 into the table, so slot 3 must come back with size 0 and a null
    // code.
    codes[3].clear();  // the vertex shader of type 3 is absent
    std::vector<char> pack = Pack(codes, 259);
    Graphics_D3D11_ShaderCode_UsePacks(pack.data(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(Graphics_D3D11_ShaderCode_UnpackBase(), 1);
    EXPECT_EQ(D3D11ShaderCode.StandardVertex[3].Size, 0);
    EXPECT_EQ(D3D11ShaderCode.StandardVertex[3].Code, nullptr);
    // A second call returns 1 without unpacking again.
    EXPECT_EQ(Graphics_D3D11_ShaderCode_UnpackBase(), 1) << "once unpacked, stays unpacked";
    // A size table that promises more than the block holds.
    ArchiveWriter::Bytes table;
    // The first size is 0xFFFF, every other size is 0, and no code bytes follow, so unpacking must
    // fail with 0 and leave the slots null.
    for (int k = 0; k < 259; ++k) table.push_back(k == 0 ? 0xFF : 0), table.push_back(k == 0 ? 0xFF : 0);
    const std::string text = ArchiveWriter::Base64PackText(ArchiveWriter::LzEncode(table));
    std::vector<char> damaged(text.c_str(), text.c_str() + text.size() + 1);
    Graphics_D3D11_ShaderCode_UsePacks(damaged.data(), nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Graphics_D3D11_ShaderCode_UnpackBase(), 0);
    EXPECT_EQ(D3D11ShaderCode.StandardVertex[0].Code, nullptr);
    // Restores the program's own packs for the tests that follow.
    Graphics_D3D11_ShaderCode_UsePacks(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(D3D11ShaderPacks, TheHundredthTexturedShaderFailingStopsTheStartUpWithNumber99) {
    std::vector<Code> codes = BuiltInBaseCodes();
    // A game's compiled Direct3D shader bytes where our code belongs.
    const char foreign[] = "DXBC\x11\x22\x33\x44 compiled elsewhere";
    // 8 vertex codes plus 14 untextured codes come first, so this replaces textured code 99.
    codes[8 + 14 + 99] = Code(foreign, foreign + sizeof foreign);
    std::vector<char> pack = Pack(codes, 259);
    Graphics_D3D11_ShaderCode_UsePacks(pack.data(), nullptr, nullptr, nullptr, nullptr);
    // Clears the back end so that start-up runs from the beginning with the altered pack.
    D3D11TestSupport::ResetBackEnd();
    LogCapture capture;
    EXPECT_EQ(Graphics_D3D11_StartUpEntry(), -1);
    const std::string log = capture.Text();
    EXPECT_TRUE(Has(log, "シェーダーコード関係の初期化.... 固定機能パイプライン互換のピクセルシェーダーオブジェクト( "
                         "テクスチャあり ) No.99 の作成に失敗しました"))
        << log;
    EXPECT_EQ(D3D11DeviceInfo.Device, nullptr);
    // With 56 shaders per textured table, code 99 sits at table 1, slot 99 - 56 = 43. That slot
    // stays null, and the log checks above confirm the start-up failed there.
    EXPECT_EQ(D3D11PixelShaders.Textured[1][43], nullptr) << "what was made is released";
    Graphics_D3D11_ShaderCode_UsePacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    D3D11TestSupport::ResetBackEnd();
}

TEST_F(D3D11ShaderObjects, StartUpMakesEveryBuiltInShaderLayoutAndTheBatchBuffer) {
    for (ID3D11VertexShader* shader : D3D11StandardVertexShaders) EXPECT_NE(shader, nullptr);
    for (ID3D11PixelShader* shader : D3D11PixelShaders.Untextured) EXPECT_NE(shader, nullptr);
    for (auto& table : D3D11PixelShaders.Textured)
        for (ID3D11PixelShader* shader : table) EXPECT_NE(shader, nullptr);
    EXPECT_NE(RaZod::D3D11Shaders.Mask, nullptr);
    EXPECT_NE(RaZod::D3D11Shaders.ReverseMaskChannel[3], nullptr);
    EXPECT_NE(RaZod::D3D11Shaders.TransferVertex8, nullptr);
    for (ID3D11InputLayout* layout : D3D11StandardInputLayouts) EXPECT_NE(layout, nullptr);
    EXPECT_NE(D3D11InputLayouts.SimpleTransfer, nullptr);
    EXPECT_NE(D3D11InputLayouts.SimpleTransfer8, nullptr);
    ASSERT_NE(D3D11BatchVertexBuffer, nullptr);
    D3D11_BUFFER_DESC desc{};
    D3D11BatchVertexBuffer->GetDesc(&desc);
    // The batch buffer is a 65536-byte dynamic vertex buffer that the CPU can write.
    EXPECT_EQ(desc.ByteWidth, 65536u);
    EXPECT_EQ(desc.Usage, D3D11_USAGE_DYNAMIC);
    EXPECT_EQ(desc.BindFlags, D3D11_BIND_VERTEX_BUFFER);
    EXPECT_EQ(desc.CPUAccessFlags, D3D11_CPU_ACCESS_WRITE);
    EXPECT_EQ(GraphicsSys.ShadersAvailable, 1);
    EXPECT_NE(D3D11TransferStates.SamplerPointWrap, nullptr);
}

TEST_F(D3D11ShaderObjects, ArrayCreationStopsAtTheFirstFailureWithItsIndexComplemented) {
    const char bad[] = "not our code";
    D3D11ShaderCodeSlot codes[3] = {D3D11ShaderCode.StandardVertex[0], {reinterpret_cast<const std::uint8_t*>(bad), 12},
                                    D3D11ShaderCode.StandardVertex[1]};
    ID3D11VertexShader* objects[3] = {};
    // Creation stops at index 1 and returns ~1 = -2; object 0 was made and object 2 was never
    // attempted.
    EXPECT_EQ(Graphics_D3D11_CreateVertexShaderArray(codes, objects, 3), ~1);
    EXPECT_NE(objects[0], nullptr);
    EXPECT_EQ(objects[2], nullptr);
    D3D11Obj_ReleaseVertexShader(objects[0]);
    // A pixel shader's code is no vertex shader.
    const D3D11ShaderCodeSlot pixel[1] = {D3D11ShaderCode.UntexturedPixel[0]};
    // A single pixel-shader code fails at index 0, which gives ~0 = -1.
    EXPECT_EQ(Graphics_D3D11_CreateVertexShaderArray(pixel, objects, 1), ~0);
    // The checks below cover three cases: (1, 7) needs the variant, while (1, 5) and (0, 7) do
    // not.
    EXPECT_EQ(Graphics_D3D11_NeedsAlphaTestVariant(1, 7), 1);
    EXPECT_EQ(Graphics_D3D11_NeedsAlphaTestVariant(1, 5), 0);
    EXPECT_EQ(Graphics_D3D11_NeedsAlphaTestVariant(0, 7), 0);
}

TEST_F(D3D11ShaderObjects, ModelLayoutsPlaceTheSkinningElementsAndAreMadeOnce) {
    D3D11_INPUT_ELEMENT_DESC e[12];
    struct Case {
        int Bump, Skinning, Count;
        UINT Indices1, Weights1;
    };
    // Bump adds 2 elements, skinning 1 adds 2 and skinning 2 adds 4, giving 6, 8, 8, 10 and 12.
    // With bump on, the second index and weight sets move 24 bytes later, from 84 to 108.
    for (const Case& c : {Case{0, 0, 6, 0, 0}, Case{1, 0, 8, 0, 0}, Case{0, 1, 8, 0, 0}, Case{0, 2, 10, 84, 88},
                          Case{1, 2, 12, 108, 112}}) {
        const int n = Graphics_D3D11_ModelLayoutElements(c.Bump, c.Skinning, e);
        EXPECT_EQ(n, c.Count) << c.Bump << c.Skinning;
        for (int k = 0; k < n; ++k) {
            const std::string name = e[k].SemanticName;
            if (name == "BLENDINDICES" && e[k].SemanticIndex == 1) {
                EXPECT_EQ(e[k].AlignedByteOffset, c.Indices1);
            }
            if (name == "BLENDWEIGHT" && e[k].SemanticIndex == 1) {
                EXPECT_EQ(e[k].AlignedByteOffset, c.Weights1);
            }
            if (name == "COLOR") {
                EXPECT_EQ(e[k].Format, DXGI_FORMAT_R8G8B8A8_UNORM) << "model colours stay RGBA";
            }
            if (name == "BLENDINDICES") {
                EXPECT_EQ(e[k].Format, DXGI_FORMAT_R8G8B8A8_UINT);
            }
        }
    }
    // A model pack whose first vertex shader of the bump 1, skinning 2 group reads position and colour.
    std::vector<Code> model(D3D11ModelCodeCount);
    const D3D11ShaderCodeSlot& vs = D3D11ShaderCode.StandardVertex[3];
    // The model slot is 606 + 4*(bump + 2*skinning) = 606 + 4*5 = 626.
    model[606 + 4 * (1 + 2 * 2)] = Code(vs.Code, vs.Code + vs.Size);
    std::vector<char> pack = Pack(model, D3D11ModelCodeCount);
    std::vector<Code> base = BuiltInBaseCodes();
    std::vector<char> basePack = Pack(base, 259);
    // The model pack is the fifth pack argument, and the base pack is the first.
    Graphics_D3D11_ShaderCode_UsePacks(basePack.data(), nullptr, nullptr, nullptr, pack.data());
    // Object counts taken before the calls, so the difference measures how many objects each call
    // made.
    const int layouts = D3D11ObjectCounts.InputLayout, shaders = D3D11ObjectCounts.VertexShader;
    EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(1, 2), 0);
    EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(1, 2), 0);
    EXPECT_EQ(D3D11ObjectCounts.InputLayout, layouts + 1) << "asked twice, made once";
    EXPECT_EQ(D3D11ObjectCounts.VertexShader, shaders + 1);
    EXPECT_NE(D3D11InputLayouts.Model[1][2], nullptr);
    LogCapture capture;
    // Group (0, 1) starts at 606 + 4*2 = 614, which is empty in this pack, so creation fails with
    // -1 and a log line.
    EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(0, 1), -1) << "its group has no code";
    EXPECT_TRUE(Has(capture.Text(), "Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました"));
    // Releasing the model layouts brings the layout count back to where it started.
    Graphics_D3D11_ReleaseModelInputLayouts();
    EXPECT_EQ(D3D11ObjectCounts.InputLayout, layouts);
}

TEST_F(D3D11ShaderObjects, StandardColourElementsAreReadAsBgra) {
    D3D11_INPUT_ELEMENT_DESC e[11];
    // The vertex stride for each of the 8 standard types, which must equal the last element's
    // offset plus that element's size.
    const int strides[8] = {20, 28, 40, 16, 24, 48, 88, 40};
    for (int type = 0; type < 8; ++type) {
        const int n = Graphics_D3D11_StandardLayoutElements(type, e);
        ASSERT_GT(n, 0);
        const D3D11_INPUT_ELEMENT_DESC& last = e[n - 1];
        // Two, three and four floats take 8, 12 and 16 bytes; any other format is counted as 4
        // bytes, such as a packed colour.
        const int size = last.Format == DXGI_FORMAT_R32G32_FLOAT ? 8 : last.Format == DXGI_FORMAT_R32G32B32_FLOAT ? 12
                         : last.Format == DXGI_FORMAT_R32G32B32A32_FLOAT                                       ? 16
                                                                                                               : 4;
        EXPECT_EQ(static_cast<int>(last.AlignedByteOffset) + size, strides[type]) << type;
    }
    // The layouts were made from the lists with COLOR as B8G8R8A8: a vertex 0xAARRGGBB draws as that colour.
    EXPECT_EQ(D3D11TestSupport::DrawColourQuad(0x80FF4020u), 0x80FF4020u);
}

TEST_F(D3D11ShaderObjects, TheVertexLightingChoiceFollowsTheOrderOfTheLightTypes) {
    // A standard-3D pack with the codes of the (directional, point) choice without fog and shadow.
    std::vector<Code> normal(D3D11Normal3DCodeCount);
    Graphics_D3D11_ShaderCode_UnpackBase();
    const D3D11ShaderCodeState& s = D3D11ShaderCode;
    // The three-light table uses base 4 with weights 16, 4 and 1, so (3, 1, 0) is index 52. The
    // reduced table uses base 3, so (2, 1, 0) is index 21.
    const int three = s.Lights.ThreeLight[3 * 16 + 1 * 4 + 0];
    const int reduced = s.Lights.ThreeLightReduced[2 * 9 + 1 * 3 + 0];
    ASSERT_GE(three, 0);
    ASSERT_GE(reduced, 0);
    // Turns a group and an index into a pack slot by adding the sizes of all earlier groups.
    auto slotOf = [](int group, int index) {
        int at = index;
        for (int g = 0; g < group; ++g) at += D3D11Normal3DGroupSizes[g];
        return at;
    };
    const D3D11ShaderCodeSlot& vs = s.StandardVertex[3];
    const D3D11ShaderCodeSlot& ps = s.UntexturedPixel[0];
    const int vertexSlot = slotOf(D3D11N3_VertexLightingVertex, three);
    // With the other terms zero, the pixel index reduces to 14 * reduced.
    const int pixelSlot = slotOf(D3D11N3_VertexLightingPixel, 0 + 2 * (0 + 7 * reduced));
    normal[static_cast<std::size_t>(vertexSlot)] = Code(vs.Code, vs.Code + vs.Size);
    normal[static_cast<std::size_t>(pixelSlot)] = Code(ps.Code, ps.Code + ps.Size);
    std::vector<char> pack = Pack(normal, D3D11Normal3DCodeCount);
    std::vector<Code> base = BuiltInBaseCodes();
    std::vector<char> basePack = Pack(base, 259);
    // The standard-3D pack is the fourth pack argument.
    Graphics_D3D11_ShaderCode_UsePacks(basePack.data(), nullptr, nullptr, pack.data(), nullptr);

    auto& c = D3D11RenderStateCache;
    c.LightingEnable = 1;
    c.BlendMode = 0;
    c.AlphaTestVariant = 0;
    c.FogEnable = 0;
    c.LightEnabled[0] = c.LightEnabled[1] = 1;
    c.Lights[0].Type = 3;
    c.Lights[1].Type = 1;
    // Setup succeeds, binds the two codes placed above and marks the pixel shader as non-standard.
    EXPECT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    EXPECT_EQ(c.VertexShader, static_cast<ID3D11VertexShader*>(RaZod::D3D11Shaders.Normal3D[vertexSlot]));
    EXPECT_EQ(c.PixelShader, static_cast<ID3D11PixelShader*>(RaZod::D3D11Shaders.Normal3D[pixelSlot]));
    EXPECT_EQ(c.PixelShaderStandard, 0);
    // (point, directional) is no non-increasing sequence: no vertex shader.
    c.Lights[0].Type = 1;
    c.Lights[1].Type = 3;
    LogCapture capture;
    EXPECT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 0);
    EXPECT_TRUE(Has(capture.Text(), "Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました"));
    // Turns lighting back off for the tests that follow.
    c.LightEnabled[0] = c.LightEnabled[1] = 0;
    c.LightingEnable = 0;
}

TEST_F(D3D11ShaderObjects, ABlitWithoutRectanglesStretchesTheWholeSource) {
    // A 2 x 2 source of four colours onto a 4 x 4 target: each colour fills a quarter.
    const std::uint32_t source[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    D3D11TestSupport::Target src(2, 2, source), dst(4, 4, nullptr);
    ASSERT_EQ(Graphics_D3D11_ShaderBlt(src.Texture, src.View, nullptr, dst.Texture, dst.RenderView, nullptr, 0, 0,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0),
              0);
    const std::vector<std::uint32_t> pixels = dst.Read();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixels[static_cast<std::size_t>(y * 4 + x)], source[(y / 2) * 2 + x / 2]) << x << "," << y;
    // A rectangle of the source onto a rectangle of the target.
    const RECT from{1, 1, 2, 2}, to{0, 0, 1, 4};
    ASSERT_EQ(Graphics_D3D11_ShaderBlt(src.Texture, src.View, &from, dst.Texture, dst.RenderView, &to, 0, 0, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0),
              0);
    const std::vector<std::uint32_t> after = dst.Read();
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(after[static_cast<std::size_t>(y * 4)], 0xFFFFFFFFu);
        EXPECT_EQ(after[static_cast<std::size_t>(y * 4 + 1)], pixels[static_cast<std::size_t>(y * 4 + 1)]);
    }
}

TEST_F(D3D11ShaderObjects, ThePipelineAfterABlitIsTheCachedOne) {
    D3D11TestSupport::Target src(2, 2, nullptr), dst(4, 4, nullptr), cachedTarget(8, 8, nullptr);
    // Put something of everything the blit touches into the cache.
    auto& c = D3D11RenderStateCache;
    Graphics_D3D11_ApplyRenderTarget(cachedTarget.Texture, cachedTarget.RenderView, 0);
    Graphics_D3D11_ApplyViewportRect(1, 2, 7, 8);
    Graphics_D3D11_ApplyVertexShader(D3D11StandardVertexShaders[1], 1);
    Graphics_D3D11_ApplyPixelShader(D3D11PixelShaders.Textured[0][3], 1);
    Graphics_D3D11_ApplyInputLayout(D3D11StandardInputLayouts[1]);
    Graphics_D3D11_ApplyPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    Graphics_D3D11_ApplyVertexBuffer(D3D11BatchVertexBuffer, 28);
    ID3D11ShaderResourceView* views[1] = {cachedTarget.View};
    Graphics_D3D11_ApplyShaderResources(0, 1, views);
    const int user[7] = {};
    Graphics_D3D11_ApplyBlendMode(1, user, 0);
    Graphics_D3D11_CommitPendingStates();

    // Records what gets bound during the blit; StopWatching returns the last bound state and the
    // number of draws.
    D3D11TestSupport::Watch();
    ASSERT_EQ(Graphics_D3D11_ShaderBlt(src.Texture, src.View, nullptr, dst.Texture, dst.RenderView, nullptr, 1, 1,
                                       nullptr, nullptr, src.Texture, src.View, nullptr, nullptr, 1, src.View, 1),
              0);
    const D3D11TestSupport::LastBound after = D3D11TestSupport::StopWatching();
    EXPECT_EQ(after.VertexShader, c.VertexShader);
    EXPECT_EQ(after.PixelShader, c.PixelShader);
    EXPECT_EQ(after.InputLayout, c.InputLayout);
    EXPECT_EQ(after.Topology, c.Topology);
    EXPECT_EQ(after.VertexBuffer, c.VertexBuffer);
    EXPECT_EQ(after.Stride, static_cast<UINT>(c.VertexStride));
    EXPECT_EQ(after.Blend, c.CurrentBlend);
    EXPECT_EQ(after.DepthStencil, c.CurrentDepthStencil);
    EXPECT_EQ(after.Rasterizer, c.CurrentRasterizer);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(after.Samplers[k], c.BoundSamplers[k]) << k;
        EXPECT_EQ(after.Views[k], c.ShaderResources[k]) << k;
    }
    EXPECT_EQ(after.RenderTarget, c.RenderTargetViews[0]);
    EXPECT_EQ(std::memcmp(&after.Viewport, &c.Viewport, sizeof c.Viewport), 0);
    // The blit issues exactly one draw.
    EXPECT_EQ(after.Draws, 1);
}

}  // namespace
