// Tests of the Direct3D 9 shader-constant store, the shader packs and built-in shaders, and the vertex
// declarations, on a stand-in device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/DxLightCombinations.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Variants.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"
#include "tests/library/memory/LogCapture.h"
#include "tools/archive/ArchiveWriter.h"

using namespace RaZod;
using namespace Win32;

namespace {

// The fixture gives each test a fresh 16 by 16 windowed device in D3D9DeviceInfo and an
// initialised constant store. TearDown frees the shaders, the declarations and the pack pointers
// before releasing the device, so that the device's own Release can reach zero. It also puts back
// the ShadersAvailable value that SetUp saved, because many tests overwrite that global.
class D3D9OnDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before the globals are reassigned, so each test starts from default-constructed
        // device and render-state caches.
        D3D9Test_Reset();
        D3D9DeviceInfo = D3D9DeviceState{};
        D3D9RenderState = D3D9RenderStateCache{};
        // Saved here and restored in TearDown, since tests set the global to 0 or 1 and it would
        // otherwise leak into the next test.
        m_shaders = GraphicsSys.ShadersAvailable;
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 16;
        p.BackBufferHeight = 16;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.Windowed = 1;
        IDirect3DDevice9* device = nullptr;
        // The streamed message names the environment setting the device creation depends on, so a
        // failure here points at the run setup and not at the shader code.
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), D3D_OK)
            << "the tests run with RAZOD_GL=offscreen";
        D3D9DeviceInfo.Direct3D9 = d3d;
        D3D9DeviceInfo.Device = device;
        // Runs only once the device and Direct3D handles are stored in D3D9DeviceInfo.
        Graphics_D3D9_ShaderConstants_Init(&D3D9ShaderConstants);
    }
    void TearDown() override {
        // These come before the device release at 54 because each one still holds objects made
        // from the device. Passing null packs drops the pointers into a TestPacks whose strings
        // die with the test.
        Graphics_D3D9_ReleaseBaseShaders();
        Graphics_D3D9_ReleaseVertexDeclarations();
        Graphics_D3D9_ShaderCode_UsePacks(nullptr, nullptr, nullptr);
        if (D3D9DeviceInfo.Device != nullptr) {
            // A zero count shows that every shader, declaration and other object the test made
            // from the device was released; a leak shows up as a nonzero count.
            EXPECT_EQ(D3D9DeviceInfo.Device->Release(), 0u);
        }
        D3D9_Release();
        D3D9DeviceInfo = D3D9DeviceState{};
        GraphicsSys.ShadersAvailable = m_shaders;
    }
    // Reads count registers of the given kind, four floats each, starting at start. For example,
    // Registers(0, 10, 2) returns 8 floats for c10 and c11. A failed read fails the test but still
    // returns the zero-filled vector.
    std::vector<float> Registers(int kind, UINT start, UINT count) {
        std::vector<float> out(count * 4);
        EXPECT_TRUE(D3D9Test_ReadShaderConstants(D3D9DeviceInfo.Device, kind, start, count, out.data()));
        return out;
    }
    int m_shaders = 0;
};

// Flag 1 adds the half-open range [start, start + count) to the layer and flag 0 removes it.
// Ranges[i] holds {begin, end}. Tracing the calls: [4,8) then [8,12) touch and become [4,12);
// removing [6,7) splits that into [4,6) and [7,12).
TEST(D3D9ConstantRanges, AddingMergesTouchingRangesAndRemovingSplits) {
    D3D9ConstantLayer layer{};
    Graphics_D3D9_ShaderConstants_MarkRange(&layer, 1, 4, 4);
    Graphics_D3D9_ShaderConstants_MarkRange(&layer, 1, 8, 4);
    ASSERT_EQ(layer.RangeCount, 1u);
    EXPECT_EQ(layer.Ranges[0][0], 4);
    EXPECT_EQ(layer.Ranges[0][1], 12);
    Graphics_D3D9_ShaderConstants_MarkRange(&layer, 0, 6, 1);
    ASSERT_EQ(layer.RangeCount, 2u);
    EXPECT_EQ(layer.Ranges[0][0], 4);
    EXPECT_EQ(layer.Ranges[0][1], 6);
    EXPECT_EQ(layer.Ranges[1][0], 7);
    EXPECT_EQ(layer.Ranges[1][1], 12);
    // A range spanning both and more merges them back; count 0 does nothing; removal past the ends shortens.
    Graphics_D3D9_ShaderConstants_MarkRange(&layer, 1, 20, 2);
    // Adds [20,22) as a third range, then a zero-count add that leaves the count at 3. Next,
    // [2,21) overlaps all three and becomes the single range [2,22).
    Graphics_D3D9_ShaderConstants_MarkRange(&layer, 1, 0, 0);
    ASSERT_EQ(layer.RangeCount, 3u);
    Graphics_D3D9_ShaderConstants_MarkRange(&layer, 1, 2, 19);
    ASSERT_EQ(layer.RangeCount, 1u);
    EXPECT_EQ(layer.Ranges[0][0], 2);
    EXPECT_EQ(layer.Ranges[0][1], 22);
    // Removing [0,5) trims the start to 5, and removing [20,30) trims the end to 20, leaving
    // [5,20).
    Graphics_D3D9_ShaderConstants_MarkRange(&layer, 0, 0, 5);
    Graphics_D3D9_ShaderConstants_MarkRange(&layer, 0, 20, 10);
    ASSERT_EQ(layer.RangeCount, 1u);
    EXPECT_EQ(layer.Ranges[0][0], 5);
    EXPECT_EQ(layer.Ranges[0][1], 20);
}

TEST_F(D3D9OnDevice, AHigherActiveLayerKeepsItsRegisterUntilItIsUnset) {
    GraphicsSys.ShadersAvailable = 1;
    D3D9ShaderConstantStore& s = D3D9ShaderConstants;
    // Bit n of the mask makes layer n active, so 0x5 turns on layers 0 and 2.
    ASSERT_EQ(Graphics_D3D9_ShaderConstants_SelectLayers(&s, 0x5), 0);  // layers 0 and 2
    const float high[4] = {2, 2, 2, 2};
    const float low[4] = {1, 1, 1, 1};
    // Arguments are kind 0, layer 2, register 10, count 1. Layer 2 is active, so the value goes
    // straight to the device.
    Graphics_D3D9_ShaderConstants_Set(&s, 0, 2, 10, 1, high, 1);
    EXPECT_EQ(Registers(0, 10, 1), std::vector<float>(4, 2.0f));
    Graphics_D3D9_ShaderConstants_Set(&s, 0, 0, 10, 1, low, 1);
    EXPECT_EQ(Registers(0, 10, 1), std::vector<float>(4, 2.0f)) << "layer 2 covers layer 0";
    // Winner[kind][register] records which layer's value is on the device.
    EXPECT_EQ(s.Winner[0][10], 2);
    EXPECT_EQ(std::memcmp(s.Layers[0][0].Values + 160, low, 16), 0) << "layer 0 keeps its value";
    // Withdrawing layer 2's claim leaves layer 0 as the highest active layer holding c10, so its
    // stored ones are uploaded.
    Graphics_D3D9_ShaderConstants_Unset(&s, 0, 2, 10, 1);
    EXPECT_EQ(Registers(0, 10, 1), std::vector<float>(4, 1.0f));
    EXPECT_EQ(s.Winner[0][10], 0);

    // An inactive layer only stores; selecting it uploads the registers it wins, in one run.
    const float masks[8] = {7, 7, 7, 7, 8, 8, 8, 8};
    const int before = D3D9Test_ShaderConstantCalls(D3D9DeviceInfo.Device);
    // Layer 1 is not in mask 0x5, so two registers are stored and the device call count stays
    // unchanged.
    Graphics_D3D9_ShaderConstants_Set(&s, 0, 1, 10, 2, masks, 1);
    EXPECT_EQ(D3D9Test_ShaderConstantCalls(D3D9DeviceInfo.Device), before);
    // Mask 0x3 adds layer 1, which now outranks layer 0 on c10 and c11. The two adjacent registers
    // go up in exactly one call.
    ASSERT_EQ(Graphics_D3D9_ShaderConstants_SelectLayers(&s, 0x3), 0);
    EXPECT_EQ(D3D9Test_ShaderConstantCalls(D3D9DeviceInfo.Device), before + 1);
    const std::vector<float> both = Registers(0, 10, 2);
    EXPECT_EQ(both, std::vector<float>(masks, masks + 8));
    // The same mask again sends nothing; dropping layer 1 gives c10 back to layer 0 and leaves c11 as it is.
    ASSERT_EQ(Graphics_D3D9_ShaderConstants_SelectLayers(&s, 0x3), 0);
    EXPECT_EQ(D3D9Test_ShaderConstantCalls(D3D9DeviceInfo.Device), before + 1);
    // Mask 0x1 costs one more call. c10 falls back to layer 0's ones. No active layer holds c11,
    // so Winner shows 255 and the device keeps the eights.
    ASSERT_EQ(Graphics_D3D9_ShaderConstants_SelectLayers(&s, 0x1), 0);
    EXPECT_EQ(D3D9Test_ShaderConstantCalls(D3D9DeviceInfo.Device), before + 2);
    EXPECT_EQ(Registers(0, 10, 1), std::vector<float>(4, 1.0f));
    EXPECT_EQ(Registers(0, 11, 1), std::vector<float>(4, 8.0f));
    EXPECT_EQ(s.Winner[0][11], 255);
}

// With ShadersAvailable 0, Upload returns 0 and only updates the Current mirror: kind 4, register
// 3, two registers of four ints, which is sizeof ints = 32 bytes. With a null device, both Upload
// and SelectLayers return -1.
TEST_F(D3D9OnDevice, UploadsWithoutShadersOrADeviceOnlyKeepTheCurrentValues) {
    D3D9ShaderConstantStore& s = D3D9ShaderConstants;
    GraphicsSys.ShadersAvailable = 0;
    const int ints[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const int before = D3D9Test_ShaderConstantCalls(D3D9DeviceInfo.Device);
    EXPECT_EQ(Graphics_D3D9_ShaderConstants_Upload(&s, 4, 3, ints, 2), 0);
    EXPECT_EQ(D3D9Test_ShaderConstantCalls(D3D9DeviceInfo.Device), before);
    EXPECT_EQ(std::memcmp(s.Current[4].Values + 48, ints, sizeof ints), 0);
    IDirect3DDevice9* device = D3D9DeviceInfo.Device;
    D3D9DeviceInfo.Device = nullptr;
    EXPECT_EQ(Graphics_D3D9_ShaderConstants_Upload(&s, 4, 0, ints, 1), -1);
    EXPECT_EQ(Graphics_D3D9_ShaderConstants_SelectLayers(&s, 1), -1);
    D3D9DeviceInfo.Device = device;
}

// ---- packs and built-in shaders ----

std::string Pack(const ArchiveWriter::Bytes& data) {
    // LZ-encodes the bytes and writes them as base64 text, the form that
    // Graphics_D3D9_ShaderCode_UsePacks is given.
    return ArchiveWriter::Base64PackText(ArchiveWriter::LzEncode(data));
}

ArchiveWriter::Bytes CodeBytes(const std::vector<DWORD>& code) {
    // Four bytes per DWORD, copied in host byte order.
    ArchiveWriter::Bytes bytes(code.size() * 4);
    std::memcpy(bytes.data(), code.data(), bytes.size());
    return bytes;
}

// Test packs: every built-in shader as real shader code (the two-dimensional vertex shader may be replaced).
struct TestPacks {
    // Builds three pack texts. Base holds the 2D vertex shader and, unless pixelShaders is false,
    // every pixel-shader name. ModelTable is a 1024-byte zeroed header followed by one vertex
    // shader. ModelArchive holds ps_4.pso.
    explicit TestPacks(const ArchiveWriter::Bytes& vertexShader, bool pixelShaders = true) {
        ArchiveWriter::ArchiveBuilder base;
        base.AddFile("Base2DVertexShader.vso", vertexShader);
        if (pixelShaders) AddPixelShaders(base);
        Base = Pack(base.Build({}));
        // The model code table: entry 3 holds a vertex shader.
        const ArchiveWriter::Bytes vertex = CodeBytes(D3D9::WriteShaderCode(
            D3D9::ShaderStageVertex, {{D3DDECLUSAGE_POSITION, 0}}, "void main() { gl_Position = POSITION0; }"));
        ArchiveWriter::Bytes table(1024, 0);
        table[6] = static_cast<std::uint8_t>(vertex.size());
        table[7] = static_cast<std::uint8_t>(vertex.size() >> 8);
        table.insert(table.end(), vertex.begin(), vertex.end());
        ModelTable = Pack(table);
        ArchiveWriter::ArchiveBuilder model;
        model.AddFile("ps_4.pso", PixelCode());
        ModelArchive = Pack(model.Build({}));
    }
    static ArchiveWriter::Bytes PixelCode() {
        // One pixel shader that scales the interpolated colour by c[0]; it is reused under every
        // file name.
        return CodeBytes(D3D9::WriteShaderCode(D3D9::ShaderStagePixel, {}, "void main() { oC0 = D3DColor0 * c[0]; }"));
    }
    // Adds 7 types × 2 ach values = 14 nonetex names, and 4 blends × 7 types × 8 values of k = 224
    // blend names. The bits of k give igcolor (bit 2), igtalpha (bit 1) and ach (bit 0); for
    // example, k = 5 gives igcolor1_igtalpha0_ach1. It also adds the mask blend and a normal and a
    // reverse name for each of four channels.
    static void AddPixelShaders(ArchiveWriter::ArchiveBuilder& base) {
        const ArchiveWriter::Bytes pixel = PixelCode();
        char name[64];
        for (int type = 0; type < 7; ++type)
            for (int ach = 0; ach < 2; ++ach) {
                std::snprintf(name, sizeof name, "ps_nonetex_type%d_ach%d.pso", type, ach);
                base.AddFile(name, pixel);
            }
        for (int blend = 0; blend < 4; ++blend)
            for (int type = 0; type < 7; ++type)
                for (int k = 0; k < 8; ++k) {
                    std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso", blend, type,
                                  k >> 2, (k >> 1) & 1, k & 1);
                    base.AddFile(name, pixel);
                }
        base.AddFile("ps_mask_blend.pso", pixel);
        for (const char* ch : {"a", "r", "g", "b"}) {
            base.AddFile(std::string("ps_mask_blend_use_grhandle_ch") + ch + ".pso", pixel);
            base.AddFile(std::string("ps_mask_blend_use_grhandle_ch") + ch + "_reverse.pso", pixel);
        }
    }
    void Use() { Graphics_D3D9_ShaderCode_UsePacks(Base.data(), ModelTable.data(), ModelArchive.data()); }
    std::string Base, ModelTable, ModelArchive;
};

ArchiveWriter::Bytes Base2DVertexCode() {
    // Reads POSITION0 and COLOR0 and passes the colour through as D3DColor0.
    return CodeBytes(D3D9::WriteShaderCode(D3D9::ShaderStageVertex,
                                           {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_COLOR, 0}},
                                           "void main() { gl_Position = POSITION0; D3DColor0 = COLOR0; }"));
}

// Version 2.0 pixel shaders with a version 1.1 vertex path: CreateBaseShaders still returns 1, but
// it clears ShadersAvailable, logs the refusal and leaves Base2DVertex null.
TEST_F(D3D9OnDevice, TwoPointZeroPixelShadersWithOnePointOneVertexShadersAreNotUsed) {
    D3D9DeviceInfo.Vs20 = 0;
    D3D9DeviceInfo.Ps20 = 1;
    GraphicsSys.ShadersAvailable = 1;
    MemoryTestSupport::LogCapture log;
    EXPECT_EQ(Graphics_D3D9_CreateBaseShaders(), 1);
    EXPECT_EQ(GraphicsSys.ShadersAvailable, 0);
    EXPECT_NE(log.Text().find("プログラマブルシェーダーを使用しません"), std::string::npos);
    EXPECT_EQ(D3D9Shaders.Base2DVertex, nullptr);
    // Layer 0's c0 registers are set and marked used all the same.
    EXPECT_EQ(D3D9ShaderConstants.Used[0][0][0], 1);
    EXPECT_EQ(D3D9ShaderConstants.Used[3][0][0], 1);
}

TEST_F(D3D9OnDevice, ThePacksGiveEveryBuiltInShaderAndTheModelShadersOnDemand) {
    TestPacks packs(Base2DVertexCode());
    packs.Use();
    D3D9DeviceInfo.Vs20 = D3D9DeviceInfo.Ps20 = 1;
    ASSERT_EQ(Graphics_D3D9_ShaderConstants_SelectLayers(&D3D9ShaderConstants, 1), 0);
    MemoryTestSupport::LogCapture log;
    EXPECT_EQ(Graphics_D3D9_CreateBaseShaders(), 1);
    EXPECT_EQ(GraphicsSys.ShadersAvailable, 1) << log.Text();
    EXPECT_NE(log.Text().find("プログラマブルシェーダーを使用します"), std::string::npos);
    EXPECT_NE(D3D9Shaders.Base2DVertex, nullptr);
    for (IDirect3DPixelShader9* s : D3D9Shaders.Textured) EXPECT_NE(s, nullptr);
    EXPECT_NE(D3D9Shaders.MaskChannelReverse[3], nullptr);
    std::vector<float> c0(4);
    ASSERT_TRUE(D3D9Test_ReadShaderConstants(D3D9DeviceInfo.Device, 3, 0, 1, c0.data()));
    EXPECT_EQ(c0, (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}));

    // Table entry 3 and the archive's ps_4.pso are the only model shaders the packs hold. Success
    // returns 1 and puts both shaders into the render-state cache.
    EXPECT_EQ(Graphics_D3D9_SetupModelShader(3, -1, 4, -1), 1);
    EXPECT_NE(D3D9RenderState.VertexShader, nullptr);
    EXPECT_NE(D3D9RenderState.PixelShader, nullptr);
    EXPECT_EQ(Graphics_D3D9_SetupModelShader(5, -1, 4, -1), 0) << "entry 5 of the table is empty";
}

// A model pixel shader is set as a lean copy, without the additive colour or the alpha-multiplied factor, while
// pixel register c22 says the part does nothing; a copy is made once per kind; code without the switches is set
// whole.
TEST_F(D3D9OnDevice, ModelPixelShadersLeaveOutTheAdditiveColourAndAlphaFactorWhileTheyDoNothing) {
    // Runs twice. The first pass replaces ps_4.pso with code whose additive and alpha-multiply
    // lines sit inside #ifndef blocks; the second keeps the plain PixelCode.
    for (const bool switches : {true, false}) {
        SCOPED_TRACE(switches ? "code with the switches" : "code without them");
        TestPacks packs(Base2DVertexCode());
        if (switches) {
            ArchiveWriter::ArchiveBuilder model;
            model.AddFile("ps_4.pso", CodeBytes(D3D9::WriteShaderCode(
                                          D3D9::ShaderStagePixel, {},
                                          "void main() {\n    oC0 = D3DColor0;\n#ifndef DROP_ADDITIVE_COLOR\n"
                                          "    oC0.rgb += c[22].yzw;\n#endif\n#ifndef DROP_ALPHA_MULTIPLIED\n"
                                          "    oC0.rgb *= c[22].x != 0.0 ? oC0.a : 1.0;\n#endif\n}\n")),
                          ArchiveWriter::Coding::Raw);  // as the program's packs store their files
            packs.ModelArchive = Pack(model.Build({}));
        }
        packs.Use();
        D3D9DeviceInfo.Vs20 = D3D9DeviceInfo.Ps20 = 1;
        ASSERT_EQ(Graphics_D3D9_ShaderConstants_SelectLayers(&D3D9ShaderConstants, 1), 0);
        ASSERT_EQ(Graphics_D3D9_CreateBaseShaders(), 1);
        ASSERT_EQ(GraphicsSys.ShadersAvailable, 1);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        struct Case {
            float C22[4];
            int Drops;
        };
        // Drops is a bit set: bit 0 when c22.yzw are all zero, so the additive line adds nothing,
        // and bit 1 when c22.x equals zero. Negative zero counts as zero, so that case gives 3. A
        // NaN is not equal to zero, so NaN in x keeps the alpha factor, and NaN in z keeps the
        // additive colour, giving 2.
        const Case cases[] = {
            {{1.0f, 0.2f, 0.0f, 0.0f}, 0},
            {{0.0f, 0.0f, 0.0f, 0.0f}, 3},
            {{1.0f, 0.0f, 0.0f, 0.0f}, 1},
            {{0.0f, 0.0f, 0.0f, 1.0f / 255.0f}, 2},
            {{-0.0f, -0.0f, 0.0f, -0.0f}, 3},
            {{nan, nan, 0.0f, 0.0f}, 0},
            {{0.0f, 0.0f, nan, 0.0f}, 2},
            {{1.0f, 0.0f, 0.0f, 0.0f}, 1},
        };
        IDirect3DPixelShader9* byDrops[4] = {};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Drops);
            EXPECT_EQ(Graphics_D3D9_ModelPixelDrops(c.C22), c.Drops);
            // Puts the case's values into pixel kind 3, layer 0, register c22, which is the
            // register the model shader code reads.
            ASSERT_EQ(Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, 3, 0, 22, 1, c.C22, 0), 0);
            // Lean grows by one for each setup that sets a lean copy, new or reused. The repeated
            // Drops 3 and Drops 1 cases still expect +1, while the pointer check at 294 proves
            // that no second copy was made.
            const long long lean = D3D9ModelShaderSets.Lean;
            ASSERT_EQ(Graphics_D3D9_SetupModelShader(3, -1, 4, -1), 1);
            IDirect3DPixelShader9* set = D3D9RenderState.PixelShader;
            ASSERT_NE(set, nullptr);
            if (byDrops[c.Drops] == nullptr) byDrops[c.Drops] = set;
            EXPECT_EQ(set, byDrops[c.Drops]) << "one copy of each kind";
            const bool copy = switches && c.Drops != 0;
            EXPECT_EQ(D3D9ModelShaderSets.Lean - lean, copy ? 1 : 0);
            // Without the switches, every case, whatever its Drops, gets the one whole shader that
            // the first case, with Drops 0, stored.
            if (!switches) {
                EXPECT_EQ(set, byDrops[0]) << "the whole code";
            }
        }
        // With the switches, the whole shader and the three lean kinds must be four different
        // objects.
        for (int a = 0; switches && a < 4; ++a)
            for (int b = a + 1; b < 4; ++b) EXPECT_NE(byDrops[a], byDrops[b]);
        // Shaders and pack pointers are dropped inside the loop because packs goes out of scope at
        // the end of each pass.
        Graphics_D3D9_ReleaseBaseShaders();
        Graphics_D3D9_ShaderCode_UsePacks(nullptr, nullptr, nullptr);  // before the texts go
    }
}

TEST_F(D3D9OnDevice, AGamesCompiledShaderIsRefusedWithTheCreationText) {
    // A compiled Direct3D vertex shader (version token 2.0, end token) in place of our shader code.
    const std::vector<DWORD> compiled = {0xFFFE0200u, 0x0200001Fu, 0x80000000u, 0x900F0000u, 0x0000FFFFu};
    TestPacks packs(CodeBytes(compiled), false);
    packs.Use();
    D3D9DeviceInfo.Vs20 = D3D9DeviceInfo.Ps20 = 1;
    MemoryTestSupport::LogCapture log;
    // Refusing the vertex shader still returns 1, but it logs the creation failure, turns shaders
    // off, and makes model shader setup fail.
    EXPECT_EQ(Graphics_D3D9_CreateBaseShaders(), 1);
    EXPECT_EQ(GraphicsSys.ShadersAvailable, 0);
    EXPECT_NE(log.Text().find("２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました"), std::string::npos);
    EXPECT_NE(log.Text().find("プログラマブルシェーダーを使用しません"), std::string::npos);
    EXPECT_EQ(Graphics_D3D9_SetupModelShader(3, -1, 4, -1), 0);
}

TEST_F(D3D9OnDevice, DamagedPacksFailToUnpack) {
    std::string base = "AwAAAAYWJj";  // three bytes that are no LZ stream
    // All three packs get the same damaged text.
    std::string table = base, model = base;
    Graphics_D3D9_ShaderCode_UsePacks(base.data(), table.data(), model.data());
    EXPECT_EQ(Graphics_D3D9_ShaderCode_UnpackBase(), 0);
    D3D9DeviceInfo.Vs20 = D3D9DeviceInfo.Ps20 = 1;
    MemoryTestSupport::LogCapture log;
    // The return value is not checked here; what matters is that shaders end up off and the
    // memory-area message is logged.
    Graphics_D3D9_CreateBaseShaders();
    EXPECT_EQ(GraphicsSys.ShadersAvailable, 0);
    EXPECT_NE(log.Text().find("シェーダーコードを展開するメモリ領域の確保に失敗しました"), std::string::npos);
}

TEST_F(D3D9OnDevice, TheProgramsOwnPacksUnpack) {
    // No packs are passed in this test, so this unpacks the program's own. Repeating the call
    // returns 1 again, and after ReleaseBase the texts can be unpacked once more.
    EXPECT_EQ(Graphics_D3D9_ShaderCode_UnpackBase(), 1);
    EXPECT_EQ(Graphics_D3D9_ShaderCode_UnpackBase(), 1) << "once unpacked, stays unpacked";
    EXPECT_EQ(Graphics_D3D9_ShaderCode_ReleaseBase(), 1);
    EXPECT_EQ(Graphics_D3D9_ShaderCode_UnpackBase(), 1) << "the decoded texts unpack again";
}

TEST_F(D3D9OnDevice, VariantIndicesFollowTheLights) {
    GraphicsSys.ShadersAvailable = 1;
    D3D9RenderStateCache& c = D3D9RenderState;
    c.LightingEnable = 1;
    c.LightEnabled[0] = 1;
    c.Lights[0].Type = D3DLIGHT_DIRECTIONAL;
    Graphics_D3D9_RecomputeShaderVariantIndex();
    // Light 0 directional (3), lights 1 and 2 off: triple (3, 0, 0) is number 10 of B; (2, 0, 0) is 4 of C.
    EXPECT_EQ(D3D9ShaderVariant.Vertex, 10 * 2);
    EXPECT_EQ(D3D9ShaderVariant.Pixel, 4 * 2);
    EXPECT_EQ(D3D9ShaderVariant.MoreThanThreeLights, 0);
    // Enabling light 4 as a point light sets the more-than-three flag and moves the vertex index
    // to (10 + 60) × 2 = 140. Fog mode 3 is carried into Fog.
    c.LightEnabled[4] = 1;
    c.Lights[4].Type = D3DLIGHT_POINT;
    c.FogEnable = 1;
    c.FogVertexMode = 3;
    Graphics_D3D9_RecomputeShaderVariantIndex();
    EXPECT_EQ(D3D9ShaderVariant.MoreThanThreeLights, 1);
    EXPECT_EQ(D3D9ShaderVariant.Vertex, (10 + 3 * 20) * 2);
    EXPECT_EQ(D3D9ShaderVariant.Fog, 3);
}

// Every model shader the numbering can select, by slot table (0 plain vertex, 1 plain pixel, 2 per-pixel vertex,
// 3 per-pixel pixel), for every light setting, fog mode, material and skinning without a shadow map.
std::set<int> SelectableModelVariants(int table) {
    LightCombinationTables lights;
    LightCombinations_Build(&lights);
    std::set<int> vertexBases, pixelBases;
    std::set<std::pair<int, int>> perPixelBases;  // C, D
    int litPair[2] = {-1, -1};
    for (int code = 0; code < 4096; ++code)
        for (int fog = 0; fog < 4; ++fog) {
            // Six 2-bit fields, highest first; for example, code 9 (binary 001001) gives t = {0,
            // 0, 0, 0, 2, 1}.
            const int t[6] = {code >> 10 & 3, code >> 8 & 3, code >> 6 & 3, code >> 4 & 3, code >> 2 & 3, code & 3};
            int v[4];
            // v receives the four base numbers in slot-table order: vertex, pixel, per-pixel
            // vertex, per-pixel pixel.
            Graphics_D3D9_ModelVariantBase(lights, t, fog, 0, 0, v);
            vertexBases.insert(v[0]);
            pixelBases.insert(v[1]);
            if (MV1_D3D9_LitVertexVariant(v[0]) && MV1_D3D9_LitPixelVariant(v[1]) && (t[3] || t[4] || t[5])) {
                perPixelBases.insert({v[2], v[3]});
                litPair[0] = v[0], litPair[1] = v[1];
            }
        }
    std::set<int> out;
    for (int type = 0; type <= 8; ++type)
        for (int bits = 0; bits < 2 * 3 * 2 * 5 * 5 * 2 * 2; ++bits) {
            int b = bits;
            auto next = [&b](int radix) {
                const int digit = b % radix;
                b /= radix;
                return digit;
            };
            const int specular = next(2), diffuseRamp = next(3), specularRamp = next(2), sphere = next(5) - 1,
                      layers = next(5), normal = next(2), specularMap = next(2);
            // A layer digit of 0 gives the pair (1, 0); digits 1 to 4 give (2, 0) through (2, 3).
            const D3D9ModelMaterialDigits m{type, specular, diffuseRamp, specularRamp, sphere,
                                            layers == 0 ? 1 : 2, layers == 0 ? 0 : layers - 1, normal, specularMap};
            for (int skinning = 0; skinning < 3; ++skinning) {
                auto with = [&](int a, int bIndex, int c, int d) {
                    int v[4] = {a, bIndex, c, d};
                    MV1_D3D9_AddMaterialDigits(v, m);
                    MV1_D3D9_AddSkinningDigit(v, skinning);
                    return std::vector<int>(v, v + 4);
                };
                if (table == 0)
                    for (int a : vertexBases) out.insert(with(a, 0, 0, 0)[0]);
                // The pixel table is collected only at skinning 0.
                if (table == 1 && skinning == 0)
                    for (int p : pixelBases) out.insert(with(0, p, 0, 0)[1]);
                if (table >= 2)
                    for (const auto& [c, d] : perPixelBases) {
                        const std::vector<int> v = with(litPair[0], litPair[1], c, d);
                        // Adding the digits can make a variant unlit, so a per-pixel entry counts
                        // only while both A and B are still lit. v[table] picks slot 2 or 3.
                        if (MV1_D3D9_LitVertexVariant(v[0]) && MV1_D3D9_LitPixelVariant(v[1])) out.insert(v[table]);
                    }
            }
        }
    return out;
}

// The program's own packs hold a shader for every model variant the numbering can select, and only those in the
// code table; every distinct shader compiles on the stand-in.
TEST_F(D3D9OnDevice, TheProgramsPacksHoldEverySelectableModelShader) {
    // For each slot table, every selectable variant must have code that parses, has the stage
    // matching the table's parity and, for pixel code, names both switches. Unselectable numbers
    // up to the guard bound must be empty. Each distinct code is then created once on the device.
    ASSERT_EQ(Graphics_D3D9_ShaderCode_UnpackBase(), 1);
    std::set<std::vector<std::uint32_t>> distinct[2];
    std::size_t entries = 0;
    for (int table = 0; table < 4; ++table) {
        const std::set<int> selectable = SelectableModelVariants(table);
        ASSERT_FALSE(selectable.empty());
        for (int code : selectable) {
            const std::vector<std::uint32_t> words = Graphics_D3D9_ShaderCode_ModelCode(table, code);
            D3D9::ShaderCode read;
            ASSERT_TRUE(!words.empty() && D3D9::ReadShaderCode(words.data(), &read))
                << "table " << table << ", variant " << code;
            ASSERT_EQ(read.Stage, table % 2 == 0 ? D3D9::ShaderStageVertex : D3D9::ShaderStagePixel);
            if (table % 2 == 1) {
                // Its lean copies can be made: the code names both switches.
                ASSERT_FALSE(D3D9::CodeWithSwitches(words.data(), {"DROP_ADDITIVE_COLOR", "DROP_ALPHA_MULTIPLIED"})
                                 .empty())
                    << "table " << table << ", variant " << code;
            }
            distinct[table % 2].insert(words);
            ++entries;
        }
        // Nothing else: the code table's other entries and the archive's other names near the selectable ones
        // are empty.
        const int last = std::min(*selectable.rbegin() + 8, 4000);
        for (int code = 0; code <= last; ++code) {
            if (selectable.count(code) == 0) {
                ASSERT_TRUE(Graphics_D3D9_ShaderCode_ModelCode(table, code).empty()) << table << ", " << code;
            }
        }
    }
    // Only a lower bound on the total across the four tables.
    EXPECT_GT(entries, 20000u);
    for (int stage = 0; stage < 2; ++stage)
        for (const std::vector<std::uint32_t>& words : distinct[stage]) {
            if (stage == 0) {
                IDirect3DVertexShader9* shader = nullptr;
                ASSERT_EQ(D3D9DeviceInfo.Device->CreateVertexShader(words.data(), &shader), D3D_OK);
                shader->Release();
            } else {
                IDirect3DPixelShader9* shader = nullptr;
                ASSERT_EQ(D3D9DeviceInfo.Device->CreatePixelShader(words.data(), &shader), D3D_OK);
                shader->Release();
            }
        }
}

// ---- vertex declarations ----

TEST(D3D9Declarations, BatchLayoutsHaveTheirOffsetsAndSizes) {
    struct Case {
        int Type;
        // Encodes usage and usage index in one number, so C + 1 means COLOR with usage index 1.
        std::vector<std::pair<int, int>> OffsetsAndUsages;  // offset, usage * 16 + usage index
    };
    const int P = D3DDECLUSAGE_POSITION * 16, C = D3DDECLUSAGE_COLOR * 16, T = D3DDECLUSAGE_TEXCOORD * 16,
              N = D3DDECLUSAGE_NORMAL * 16, TG = D3DDECLUSAGE_TANGENT * 16, B = D3DDECLUSAGE_BINORMAL * 16;
    const std::vector<std::pair<int, int>> t0 = {{0, P}, {16, C}, {20, T}};
    const std::vector<std::pair<int, int>> t3 = {{0, P}, {16, C}, {20, C + 1}, {24, T}, {32, T + 1}};
    const std::vector<std::pair<int, int>> t7 = {{0, P}, {12, N}, {24, C}, {28, C + 1}, {32, T}, {40, T + 1}};
    const std::vector<std::pair<int, int>> t8 = {{0, P},  {12, P + 1}, {28, N},  {40, TG},    {52, B},
                                                 {64, C}, {68, C + 1}, {72, T}, {80, T + 1}};
    std::vector<std::pair<int, int>> t9 = {{0, P}, {16, C}};
    // Eight texture coordinates at offsets 20, 28, … 76, making 10 elements in all.
    for (int k = 0; k < 8; ++k) t9.push_back({20 + 8 * k, T + k});
    const Case cases[] = {{0, t0},  {1, {{0, P}, {16, C}}}, {2, t0}, {3, t3},  {4, t3},  {5, {{0, P}, {12, C}}},
                          {6, {{0, P}, {12, C}, {16, T}}},  {7, t7}, {8, t8},  {9, t9},  {10, t7}, {11, t8}};
    for (const Case& c : cases) {
        D3DVERTEXELEMENT9 e[32];
        const int n = Graphics_D3D9_BatchDeclarationElements(c.Type, e);
        ASSERT_EQ(n, static_cast<int>(c.OffsetsAndUsages.size())) << c.Type;
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(e[k].Offset, c.OffsetsAndUsages[k].first) << c.Type << " element " << k;
            EXPECT_EQ(e[k].Usage * 16 + e[k].UsageIndex, c.OffsetsAndUsages[k].second) << c.Type << " element " << k;
            EXPECT_EQ(e[k].Stream, 0);
        }
        // The element after the last real one is the end marker, with stream 0xFF and type UNUSED.
        EXPECT_EQ(e[n].Stream, 0xFF);
        EXPECT_EQ(e[n].Type, D3DDECLTYPE_UNUSED);
    }
    D3DVERTEXELEMENT9 e[32];
    Graphics_D3D9_BatchDeclarationElements(8, e);
    // In layout 8, the second position is FLOAT4, 16 bytes, which is why the normal starts at 28
    // and not at 24.
    EXPECT_EQ(e[1].Type, D3DDECLTYPE_FLOAT4);
    // 12 is past the 0 to 11 range of layouts and returns -1.
    EXPECT_EQ(Graphics_D3D9_BatchDeclarationElements(12, e), -1);
}

TEST(D3D9Declarations, ModelLayoutsWithoutTextureCoordinatesEndAtTheirColours) {
    struct Case {
        int Entry;
        int Elements;
        int LastOffset;  // of the second colour
        int BlendIndexSets;
    };
    const Case cases[] = {{0, 4, 28, 0}, {9, 6, 48, 1}, {18, 8, 68, 2}, {27, 6, 52, 0}, {36, 8, 72, 1}, {45, 10, 92, 2}};
    for (const Case& c : cases) {
        D3DVERTEXELEMENT9 e[32];
        // Splits the entry into three digits: for example, 45 gives (1, 2, 0) and 9 gives (0, 1,
        // 0). In these cases the middle digit equals the number of BLENDINDICES elements, and a
        // first digit of 1 adds two elements. A last digit of 0 leaves out texture coordinates.
        const int n = Graphics_D3D9_ModelDeclarationElements(c.Entry / 27, c.Entry % 27 / 9, c.Entry % 9, e);
        ASSERT_EQ(n, c.Elements) << c.Entry;
        EXPECT_EQ(e[n - 1].Offset, c.LastOffset) << c.Entry;
        EXPECT_EQ(e[n - 1].Usage, D3DDECLUSAGE_COLOR);
        EXPECT_EQ(e[n - 1].UsageIndex, 1);
        int indexSets = 0;
        for (int k = 0; k < n; ++k) {
            if (e[k].Usage == D3DDECLUSAGE_BLENDINDICES) {
                ++indexSets;
                EXPECT_EQ(e[k].Type, D3DDECLTYPE_UBYTE4);
            }
            EXPECT_NE(e[k].Usage, D3DDECLUSAGE_TEXCOORD);
        }
        EXPECT_EQ(indexSets, c.BlendIndexSets) << c.Entry;
    }
    // Texture coordinates follow as FLOAT4, 16 bytes apart.
    D3DVERTEXELEMENT9 e[32];
    const int n = Graphics_D3D9_ModelDeclarationElements(1, 2, 8, e);
    ASSERT_EQ(n, 18);
    // The last colour of (1, 2, 0) sits at 92 and is 4 bytes long, so the texture coordinates
    // begin at 96.
    EXPECT_EQ(e[10].Offset, 96);
    EXPECT_EQ(e[17].Offset, 96 + 16 * 7);
    EXPECT_EQ(e[17].Type, D3DDECLTYPE_FLOAT4);
    EXPECT_EQ(e[17].UsageIndex, 7);
}

TEST_F(D3D9OnDevice, EveryDeclarationIsCreatedAndReleased) {
    // Returns 0 once every Model and Batch declaration exists.
    EXPECT_EQ(Graphics_D3D9_CreateVertexDeclarations(), 0);
    for (IDirect3DVertexDeclaration9* d : D3D9Declarations.Model) EXPECT_NE(d, nullptr);
    for (IDirect3DVertexDeclaration9* d : D3D9Declarations.Batch) EXPECT_NE(d, nullptr);
    UINT count = 0;
    // A null element pointer only asks for the count: batch layout 9 has 10 elements plus the end
    // marker, 11 in all.
    ASSERT_EQ(D3D9Declarations.Batch[9]->GetDeclaration(nullptr, &count), D3D_OK);
    EXPECT_EQ(count, 11u);
    // The release nulls each pointer; the second release in TearDown then finds nothing to free.
    EXPECT_EQ(Graphics_D3D9_ReleaseVertexDeclarations(), 0);
    for (IDirect3DVertexDeclaration9* d : D3D9Declarations.Batch) EXPECT_EQ(d, nullptr);
}

}  // namespace
