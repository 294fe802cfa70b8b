// Tests of Direct3D 9 device creation and the probe: the Ex refusal, the depth and size fallbacks, the multisample
// choice, the texture format fallbacks and the probe's log lines.
#include <gtest/gtest.h>

#include <string>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/DxWindow.h"
#include "tests/library/memory/LogCapture.h"

using namespace RaZod;
using namespace Win32;

namespace {

// Installed as the back end's shader-version hook in the multisample test. It reports major
// version 2 for both the vertex and the pixel stage, which lifts the probe to shader level 200, so
// the multisample request is kept.
int ShaderVersions2(int* vertexMajor, int* pixelMajor) {
    *vertexMajor = *pixelMajor = 2;
    return 0;
}

// Each test may change the screen size, depth, multisample request and full-screen fields freely,
// because SetUp copies the windowed flag and all of GraphicsSys and TearDown puts them back.
class D3D9Creation : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the test controls (Ex refusal, creation refusals, hidden formats, forced caps,
        // multisample levels) so that one test's settings cannot reach the next.
        D3D9Test_Reset();
        // ExRefused lives in D3D9DeviceInfo and outlasts D3D9_Create, so it has to be zeroed here
        // or a refusal from an earlier test would skip the Ex object.
        D3D9DeviceInfo = D3D9DeviceState{};
        // Saved before the values below overwrite them, so TearDown can restore the front end's
        // settings.
        m_window = WindowData.WindowedFlag;
        m_graphics = GraphicsSys;
        // The default is a small windowed 64x48 32-bit screen with no multisampling; single tests
        // switch to full-screen, other depths or multisampling.
        WindowData.WindowedFlag = 1;
        GraphicsSys.ScreenWidth = 64;
        GraphicsSys.ScreenHeight = 48;
        GraphicsSys.ColorBitDepth = 32;
        GraphicsSys.MultiSampleType = 0;
        GraphicsSys.MultiSampleQuality = 0;
        GraphicsSys.VSyncDirectDraw = nullptr;
        // An ASSERT in SetUp stops the test before any creation call runs on an unloaded library.
        ASSERT_EQ(D3D9_LoadLibrary(), 0);
    }
    void TearDown() override {
        // Teardown runs in the reverse of creation: the device first, then the Direct3D object,
        // then the library.
        D3D9Dev_Release();
        D3D9_Release();
        D3D9_FreeLibrary();
        D3D9DeviceInfo = D3D9DeviceState{};
        D3D9Test_Reset();
        // The multisample test installs ShaderVersions2 here, and later tests must see no hook.
        GraphicsBackEnds[1].GetShaderVersions = nullptr;
        WindowData.WindowedFlag = m_window;
        // The display table the full-screen choice collected stays the front end's.
        m_graphics.DisplayInfo = GraphicsSys.DisplayInfo;
        m_graphics.DisplayCount = GraphicsSys.DisplayCount;
        // Restores the whole saved copy, which now carries the current display table.
        GraphicsSys = m_graphics;
    }
    // Creates the Direct3D object and probes until the result is not -2, as the back end's set-up does.
    int Probe() {
        // -2 means the Ex device was refused. Another D3D9_Create then builds the plain object and
        // probes again. For example, with the Ex device refused, attempt one gives -2 and attempt
        // two gives 0. A result of -1 or 0 ends the loop at once.
        int result = -2;
        for (int k = 0; k < 3 && result == -2; ++k) {
            D3D9_Create();
            // Fails with -1 when the Direct3D object itself could not be made, so the probe never
            // runs without an object.
            if (!Graphics_D3D9_IsDirect3DCreated()) return -1;
            result = Graphics_D3D9_CreateDeviceAndProbeFormats();
        }
        return result;
    }

    // Hold the windowed flag and the graphics settings as they were before SetUp, for TearDown.
    int m_window = 0;
    GraphicsSystemState m_graphics{};
};

// A plain substring search of the captured log text.
bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

TEST_F(D3D9Creation, ARefusedExDeviceGivesMinusTwoAndEveryLaterCreationUsesThePlainObject) {
    // The refusal hits only the device creation: the Ex object is still made, as the assert below
    // checks.
    D3D9Test_RefuseDeviceEx(true);
    MemoryTestSupport::LogCapture log;
    D3D9_Create();
    ASSERT_EQ(Graphics_D3D9_IsDirect3DExCreated(), 1);
    // The refused Ex device gives -2 and records ExRefused, the state the next D3D9_Create reads
    // to leave out the Ex interface.
    EXPECT_EQ(Graphics_D3D9_CreateDeviceAndProbeFormats(), -2);
    EXPECT_EQ(D3D9DeviceInfo.ExRefused, 1);
    EXPECT_EQ(Graphics_D3D9_IsDeviceCreated(), 0);
    EXPECT_TRUE(Has(log.Text(), "Direct3DDevice9Ex の作成に失敗しました"));

    // The set-up re-creates the object, now without the Ex interface, and probes again.
    D3D9_Create();
    EXPECT_EQ(Graphics_D3D9_IsDirect3DExCreated(), 0);
    EXPECT_EQ(Graphics_D3D9_CreateDeviceAndProbeFormats(), 0);
    EXPECT_NE(D3D9DeviceInfo.Device, nullptr);
    EXPECT_EQ(D3D9DeviceInfo.DeviceEx, nullptr);
    // A fresh capture holds only the third creation's lines, which proves that the refusal is
    // remembered and not just applied once.
    MemoryTestSupport::LogCapture later;
    D3D9_Create();
    EXPECT_EQ(Graphics_D3D9_IsDirect3DExCreated(), 0);
    EXPECT_FALSE(Has(later.Text(), "IDirect3D9Ex オブジェクトを取得します"));
    EXPECT_TRUE(Has(later.Text(), "IDirect3D9 オブジェクトを取得します"));
}

TEST_F(D3D9Creation, WithoutRefusalTheExDeviceIsUsed) {
    ASSERT_EQ(Probe(), 0);
    EXPECT_NE(D3D9DeviceInfo.DeviceEx, nullptr);
    // With the Ex device in use, Device is the same object seen through the base interface.
    EXPECT_EQ(D3D9DeviceInfo.Device, static_cast<IDirect3DDevice9*>(D3D9DeviceInfo.DeviceEx));
    EXPECT_NE(D3D9DeviceInfo.SwapChain, nullptr);
    EXPECT_NE(D3D9DeviceInfo.BackBuffer, nullptr);
    EXPECT_EQ(D3D9DeviceInfo.ExRefused, 0);
}

TEST_F(D3D9Creation, ExclusiveFullScreenAt24BitsIsRefusedAndRetriedAt32) {
    // Exclusive full-screen with a requested resolution mode: the path on which the 24-bit depth
    // is checked and refused.
    WindowData.WindowedFlag = 0;
    GraphicsSys.FullScreenResolutionModeRequested = 1;
    GraphicsSys.FullScreenResolutionMode = 1;
    GraphicsSys.ColorBitDepth = 24;
    MemoryTestSupport::LogCapture log;
    ASSERT_EQ(Probe(), 0);
    EXPECT_TRUE(Has(log.Text(), "非対応のバックバッファービット深度が指定されました"));
    // The refused depth is rewritten in GraphicsSys itself, so the front end sees 32 afterwards.
    EXPECT_EQ(GraphicsSys.ColorBitDepth, 32);
    EXPECT_EQ(D3D9DeviceInfo.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_TRUE(Has(log.Text(), "リフレッシュレートを"));
}

TEST_F(D3D9Creation, RefusedCreationsFallBackToOtherSizesAndFailAfterTheFourth) {
    D3D9Test_RefuseDeviceEx(true);
    // Marking the Ex device as already refused makes the first Probe attempt use the plain object.
    // The -2 retry then cannot use up one of Probe's three passes.
    D3D9DeviceInfo.ExRefused = 1;
    // Two refusals per attempt (mixed, then software vertex processing): the third attempt (800x600) succeeds.
    D3D9Test_RefuseCreations(4);
    ASSERT_EQ(Probe(), 0);
    EXPECT_EQ(GraphicsSys.ScreenWidth, 800);
    EXPECT_EQ(GraphicsSys.ScreenHeight, 600);
    // Eight refusals use up four attempts of two creations each. The -1 is returned at once, since
    // Probe retries only on -2, and the width is left at 1024.
    D3D9Test_RefuseCreations(8);
    EXPECT_EQ(Probe(), -1);
    EXPECT_EQ(GraphicsSys.ScreenWidth, 1024);
    EXPECT_EQ(Graphics_D3D9_IsDeviceCreated(), 0);
}

TEST_F(D3D9Creation, MultisampleQualityComesFromTheSmallerLevelCount) {
    D3D9_Create();
    ASSERT_EQ(Graphics_D3D9_IsDirect3DCreated(), 1);
    // The colour format offers 3 quality levels at type 4 and D16 offers 2. The smaller count is
    // 2, so the highest quality is 1, and the requested 5 drops to 1.
    D3D9Test_SetMultiSampleLevels(D3DFMT_X8R8G8B8, 4, 3);
    D3D9Test_SetMultiSampleLevels(D3DFMT_D16, 4, 2);
    int type = 4;
    DWORD quality = 5;
    EXPECT_EQ(D3D9_CheckMultisample(D3DFMT_X8R8G8B8, &type, &quality, 0), 0);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(quality, 1u);

    // The depth format offers less: the type goes down until both are served.
    D3D9Test_Reset();
    D3D9Test_SetMultiSampleLevels(D3DFMT_X8R8G8B8, 8, 4);
    D3D9Test_SetMultiSampleLevels(D3DFMT_D16, 2, 4);
    type = 8;
    quality = 0;
    // Type 8 is served by the colour format but not by D16, which stops at 2, so the type steps
    // down to 2.
    EXPECT_EQ(D3D9_CheckMultisample(D3DFMT_X8R8G8B8, &type, &quality, 0), 0);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(quality, 0u);

    // Exact: a type not offered fails with quality 0; nothing offered lowers the type to 0.
    type = 16;
    quality = 3;
    // With the last argument set to 1 there is no stepping down: type 16 is not offered, so the
    // call fails and zeroes the quality.
    EXPECT_EQ(D3D9_CheckMultisample(D3DFMT_X8R8G8B8, &type, &quality, 1), -1);
    EXPECT_EQ(quality, 0u);
    type = 4;
    quality = 3;
    // R5G6B5 has no levels set, so the type falls all the way to 0 and the call still returns 0.
    EXPECT_EQ(D3D9_CheckMultisample(D3DFMT_R5G6B5, &type, &quality, 0), 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(quality, 0u);
}

TEST_F(D3D9Creation, MultisamplingIsDroppedBelowShaderLevel200AndElseSkipsTheTiming) {
    D3D9Test_SetMultiSampleLevels(D3DFMT_X8R8G8B8, 4, 2);
    D3D9Test_SetMultiSampleLevels(D3DFMT_D16, 4, 2);
    // Selects the Direct3D 9 API type, whose back-end entry GraphicsBackEnds[1] receives the
    // shader hook below.
    GraphicsSys.GraphicsApiType = GraphicsApi_D3D9;
    GraphicsSys.MultiSampleType = 4;
    GraphicsSys.MultiSampleQuality = 1;
    {
        MemoryTestSupport::LogCapture log;
        ASSERT_EQ(Probe(), 0);
        EXPECT_EQ(GraphicsSys.MultiSampleType, 0) << "no shader level: the request is dropped";
        EXPECT_FALSE(Has(log.Text(), "フルシーンアンチエイリアス"));
        D3DPRESENT_PARAMETERS p{};
        ASSERT_EQ(D3D9DeviceInfo.SwapChain->GetPresentParameters(&p), D3D_OK);
        // With multisampling dropped, the back buffer stays lockable and the copy swap effect is
        // used.
        EXPECT_EQ(p.Flags, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
        EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_COPY);
    }
    GraphicsBackEnds[1].GetShaderVersions = &ShaderVersions2;
    GraphicsSys.MultiSampleType = 4;
    GraphicsSys.MultiSampleQuality = 1;
    MemoryTestSupport::LogCapture log;
    ASSERT_EQ(Probe(), 0);
    EXPECT_EQ(GraphicsSys.MultiSampleType, 4);
    EXPECT_EQ(GraphicsSys.MultiSampleQuality, 1);
    D3DPRESENT_PARAMETERS p{};
    ASSERT_EQ(D3D9DeviceInfo.SwapChain->GetPresentParameters(&p), D3D_OK);
    EXPECT_EQ(p.MultiSampleType, 4u);
    // A kept multisample request clears the lockable flag and uses the discard swap effect.
    // Back-buffer locking is therefore turned off and never timed.
    EXPECT_EQ(p.Flags, 0u);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_TRUE(Has(log.Text(), "フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません"));
    EXPECT_EQ(D3D9DeviceInfo.UseBackBufferLock, 0);
}

TEST_F(D3D9Creation, HiddenFormatsFallBackAsTheTableSays) {
    struct Case {
        D3DFORMAT Hidden;
        int Code, SameAs;
        const char* Log;
    };
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, 7, 6, "32bit カラーフォーマットは D3DFMT_R5G6B5 です"},
        {D3DFMT_DXT5, 16, 9, "ＤＸＴ５テクスチャフォーマットは使えません"},
        {D3DFMT_DXT1, 12, 10, "ＤＸＴ１テクスチャフォーマットは使えません"},
    };
    for (const Case& c : cases) {
        // Each case starts from a reset, so only its own format is hidden and the fallbacks of
        // different cases cannot add up.
        D3D9Test_Reset();
        D3D9Test_HideFormat(c.Hidden);
        MemoryTestSupport::LogCapture log;
        ASSERT_EQ(Probe(), 0) << c.Code;
        // The hidden format's slot takes the value of the slot the table names, and that value
        // must not be the empty format 0.
        EXPECT_EQ(D3D9DeviceInfo.TextureFormats[c.Code], D3D9DeviceInfo.TextureFormats[c.SameAs]) << c.Code;
        EXPECT_NE(D3D9DeviceInfo.TextureFormats[c.Code], 0u) << c.Code;
        EXPECT_TRUE(Has(log.Text(), c.Log)) << c.Code;
    }
    // No 16-bit alpha format at all: the device cannot be used.
    D3D9Test_Reset();
    // With both 16-bit alpha candidates hidden, no fallback is left and the probe returns -1.
    D3D9Test_HideFormat(D3DFMT_A4R4G4B4);
    D3D9Test_HideFormat(D3DFMT_A8R8G8B8);
    MemoryTestSupport::LogCapture log;
    EXPECT_EQ(Probe(), -1);
    EXPECT_TRUE(Has(log.Text(), "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした"));
}

TEST_F(D3D9Creation, TheProbeLogsItsFindingsAndFillsTheCapabilityWords) {
    MemoryTestSupport::LogCapture log;
    ASSERT_EQ(Probe(), 0);
    const std::string text = log.Text();
    const char* const lines[] = {
        "IDirect3DDevice9Ex オブジェクトを取得します.... ",
        "ハードウエア頂点演算を使用します",  // the first creation's text, whichever processing it asked for
        "Driver:OpenGL  Description:",
        "画面のフォーマットは D3DFMT_X8R8G8B8 です",
        "16bit Zバッファフォーマットは D3DFMT_D16 です",
        "24bit Zバッファフォーマットは D3DFMT_D24X8 です",
        "32bit Zバッファフォーマットは D3DFMT_D32 です",
        "16bit カラーフォーマットは D3DFMT_R5G6B5 です",
        "32bit カラーフォーマットは D3DFMT_X8R8G8B8 です",
        "アルファ付き 16bit カラーフォーマットは D3DFMT_A4R4G4B4 です",
        "アルファテスト用 16bit カラーフォーマットは D3DFMT_A1R5G5B5 です",
        "ＤＸＴ１テクスチャフォーマットはD3DFMT_DXT1 です",
        "１チャンネル整数 8 ビット型カラーフォーマットは D3DFMT_A8R8G8B8 です",
        "描画用 16bit カラーフォーマットは D3DFMT_R5G5B5 です",
        "描画用 32bit カラーフォーマットは D3DFMT_X8R8G8B8 です",
        "描画用１チャンネル整数 8 ビット型カラーフォーマットは D3DFMT_A8R8G8B8 です",
        "A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます",
        "X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます",
        "同時にレンダリングできるバッファの数:8",
        "テクスチャステージテンポラリレジスタ：使用可",
        "減算合成のハードウェア対応：ネイティブ",
        "ハードウェア頂点シェーダーバージョンコード：101",
        "エミュレーション頂点シェーダーバージョンコード：101",
        "ピクセルシェーダーバージョンコード：101",
        "バックバッファロック転送の時間:",
    };
    // Each expected line is checked on its own, so a failure names the missing text.
    for (const char* line : lines) EXPECT_TRUE(Has(text, line)) << line;
    // Whether locking is used depends on the timing measured at run time, so either line is
    // accepted.
    EXPECT_TRUE(Has(text, "バックバッファロックを使用します") || Has(text, "バックバッファロックを使用しません"));

    const D3D9DeviceState& d = D3D9DeviceInfo;
    // The default caps report 1.1 shaders, which leads to software vertex processing.
    EXPECT_EQ(d.HardwareVertexProcessing, 0) << "1.1 shaders: software vertex processing";
    EXPECT_EQ(d.TextureFormats[0], D3DFMT_X8R8G8B8) << "a 32-bit screen's palette images";
    EXPECT_EQ(d.TextureFormats[49], d.TextureFormats[36]);
    EXPECT_EQ(d.TextureFormats[50], d.TextureFormats[11]);
    EXPECT_EQ(d.TextureFormats[19], 0u);
    EXPECT_EQ(d.TextureFormats[35], D3DFMT_X1R5G5B5);
    EXPECT_EQ(d.Vs20, 0);
    EXPECT_EQ(GraphicsSys.RenderTargetSlotCount, 8);
    EXPECT_EQ(GraphicsSys.NativeSubtractBlend, 1);
    EXPECT_EQ(GraphicsSys.SeparateAlphaBlend, 1);
    EXPECT_EQ(GraphicsSys.MovieCapability, 1);
    EXPECT_EQ(GraphicsSys.VertexColorArgb, 1);
    EXPECT_EQ(GraphicsSys.ExactPixelCenters, 0);
    EXPECT_GE(GraphicsSys.MaxTextureWidth, 2048);
    EXPECT_EQ(std::string(GraphicsSys.GraphicsApiName), "DirectX 9");
    EXPECT_EQ(std::u16string(GraphicsSys.DriverName), u"OpenGL");
}

// Forced caps replace the device's reported ones, which lets the probe's clamps and rules be
// checked one by one.
TEST_F(D3D9Creation, ForcedCapsReachTheWordsAndAZeroScreenCannotTimeTheLock) {
    D3DCAPS9 caps{};
    caps.MaxTextureWidth = 0;
    caps.MaxTextureHeight = 1024;
    caps.NumSimultaneousRTs = 12;
    caps.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY;
    // These are the standard Direct3D encodings of vertex and pixel shader 3.0. Vertex shader 3.0
    // yields hardware vertex processing and Vs30 below.
    caps.VertexShaderVersion = 0xFFFE0300;
    caps.PixelShaderVersion = 0xFFFF0300;
    D3D9Test_ForceCaps(&caps);
    // A zero-width screen leaves no area in which to time a back-buffer lock, so the probe logs
    // that the back buffer cannot be locked.
    GraphicsSys.ScreenWidth = 0;
    MemoryTestSupport::LogCapture log;
    ASSERT_EQ(Probe(), 0);
    // The reported width of 0 is replaced by 256. MaxTextureSize follows that 256, not the
    // reported 1024 height.
    EXPECT_EQ(GraphicsSys.MaxTextureWidth, 256);
    EXPECT_EQ(GraphicsSys.MaxTextureSize, 256);
    // 12 simultaneous targets are capped to 8.
    EXPECT_EQ(GraphicsSys.RenderTargetSlotCount, 8);
    EXPECT_EQ(GraphicsSys.PowerOfTwoRequired, 1);
    EXPECT_EQ(GraphicsSys.SquareTexturesRequired, 1);
    EXPECT_EQ(GraphicsSys.NativeSubtractBlend, 0);
    EXPECT_EQ(D3D9DeviceInfo.HardwareVertexProcessing, 1);
    EXPECT_EQ(D3D9DeviceInfo.Vs30, 1);
    EXPECT_TRUE(Has(log.Text(), "ハードウエア頂点演算を使用します"));
    EXPECT_TRUE(Has(log.Text(), "エミュレーション頂点シェーダーバージョンコード：エミュレーション無し"));
    EXPECT_TRUE(Has(log.Text(), "減算合成のハードウェア対応：エミュレート"));
    EXPECT_TRUE(Has(log.Text(), "バックバッファはロックできません"));
}

TEST_F(D3D9Creation, PixelShader20WithVertexShader11GivesSoftwareProcessingAndNoProgrammableShaders) {
    D3DCAPS9 caps{};
    caps.MaxTextureWidth = caps.MaxTextureHeight = 4096;
    caps.NumSimultaneousRTs = 4;
    // Vertex shader 1.1 with pixel shader 2.0: the pixel level alone does not give hardware vertex
    // processing.
    caps.VertexShaderVersion = 0xFFFE0101;
    caps.PixelShaderVersion = 0xFFFF0200;
    D3D9Test_ForceCaps(&caps);
    ASSERT_EQ(Probe(), 0);
    EXPECT_EQ(D3D9DeviceInfo.HardwareVertexProcessing, 0);
    EXPECT_EQ(D3D9DeviceInfo.Vs20, 0);
    EXPECT_EQ(D3D9DeviceInfo.Ps20, 1);
    EXPECT_EQ(GraphicsSys.RenderTargetSlotCount, 4);
    // The shader constant table is set up before the base shaders are created from it.
    Graphics_D3D9_ShaderConstants_Init(&D3D9ShaderConstants);
    MemoryTestSupport::LogCapture log;
    // Creation returns 1 but marks programmable shaders as unavailable, because the vertex level
    // is too low.
    EXPECT_EQ(Graphics_D3D9_CreateBaseShaders(), 1);
    EXPECT_EQ(GraphicsSys.ShadersAvailable, 0);
    EXPECT_TRUE(Has(log.Text(), "プログラマブルシェーダーを使用しません"));
    // Releases what CreateBaseShaders made before TearDown frees the device.
    Graphics_D3D9_ReleaseBaseShaders();
}

TEST(D3D9FormatColorData, DescriptorsOfTheTable) {
    const PixelFormat* x8 = Graphics_D3D9_GetFormatColorData(D3DFMT_X8R8G8B8);
    ASSERT_NE(x8, nullptr);
    EXPECT_EQ(x8->bytesPerPixel, 4);
    EXPECT_EQ(x8->redMask, 0xFF0000u);
    const PixelFormat* r5 = Graphics_D3D9_GetFormatColorData(D3DFMT_R5G6B5);
    ASSERT_NE(r5, nullptr);
    EXPECT_EQ(r5->bytesPerPixel, 2);
    EXPECT_EQ(r5->greenMask, 0x7E0u);
    const PixelFormat* f = Graphics_D3D9_GetFormatColorData(D3DFMT_A32B32G32R32F);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->channelCount, 4);
    EXPECT_EQ(f->isFloat, 1);
    // DXT1 has no descriptor in the table, so the lookup returns null.
    EXPECT_EQ(Graphics_D3D9_GetFormatColorData(D3DFMT_DXT1), nullptr);
}

}  // namespace
