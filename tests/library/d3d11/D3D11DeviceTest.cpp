// Tests of the Direct3D 11 back end's start on the offscreen GL context: the start-up sequence and its log, the
// factory chain, the adapter choice, the format probe's fallbacks, the capability words, the failure path and
// the live-object counts with their queued forms.
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <string>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Output.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Modules.h"
#include "tests/library/async/LoaderFixture.h"
#include "tests/library/memory/LogCapture.h"

using namespace RaZod;
using MemoryTestSupport::LogCapture;

namespace {

// A plain substring search; the order of log lines is not checked.
bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// Each test starts from an unloaded back end whose adapters were never listed.
void ResetBackEnd() {
    // Every global the back end keeps goes back to its defaults. The screen format is set to
    // R8G8B8A8_UNORM, which the start-up log reports, and the window is placed at 100,100 with a
    // 640 x 480 size, which the adapter choice looks at.
    D3D11DeviceInfo = D3D11DeviceState{};
    D3D11DeviceInfo.ScreenFormat = Win32::DXGI_FORMAT_R8G8B8A8_UNORM;
    D3D11Adapters = D3D11AdapterTable{};
    D3D11ObjectCounts = D3D11LiveCounts{};
    // 0 forces no step to fail; the failure test sets 7.
    D3D11_FailingStartUpStep = 0;
    Win32::D3D11Test_Reset();
    Win32::DXGITest_Reset();
    Win32::Stub_ResetModuleControls();
    WindowData.WindowedFlag = 1;
    WindowData.WindowRect = Win32::RECT{100, 100, 740, 580};
    GraphicsSys.ColorBitDepth = 32;
    GraphicsSys.HardwareFlag = 0;
}

class D3D11Start : public ::testing::Test {
protected:
    void SetUp() override { ResetBackEnd(); }
    void TearDown() override {
        // Shut-down runs only if a library is loaded, and both load counts must then be back at 0,
        // so a test that leaves a library loaded fails here.
        if (D3D11DeviceInfo.D3D11Library != nullptr || D3D11DeviceInfo.DxgiLibrary != nullptr)
            Graphics_D3D11_ShutDownDevice();
        EXPECT_EQ(Win32::Stub_GetModuleLoadCount("d3d11.dll"), 0);
        EXPECT_EQ(Win32::Stub_GetModuleLoadCount("dxgi.dll"), 0);
        ResetBackEnd();
    }
    // Loads both libraries and runs the device creation and probe alone.
    int CreateDevice() {
        // Each library is loaded only while its handle is null, so a second call reuses the loaded
        // ones and runs just the creation and probe.
        if (D3D11DeviceInfo.D3D11Library == nullptr && D3D11_LoadLibrary() < 0) return -1;
        if (D3D11DeviceInfo.DxgiLibrary == nullptr && DXGI_LoadLibrary(1) < 0) return -1;
        return Graphics_D3D11_CreateDeviceAndProbeFormats();
    }
    // The table is indexed by the back end's colour codes, such as codes 6 and 7 in the fallback
    // test below.
    const Win32::DXGI_FORMAT* Table() const { return D3D11DeviceInfo.TextureFormats.Formats; }
};

TEST_F(D3D11Start, TheStartUpRunsWholeWritesTheCapabilitiesAndLogsTheProbe) {
    LogCapture capture;
    // The full start-up is expected to set HardwareFlag, which ResetBackEnd left at 0.
    ASSERT_EQ(Graphics_D3D11_StartUpEntry(), 0);
    const std::string log = capture.Text();
    EXPECT_EQ(GraphicsSys.HardwareFlag, 1);
    EXPECT_EQ(Graphics_D3D11_IsDeviceCreated(), 1);
    EXPECT_NE(D3D11DeviceInfo.Factory2, nullptr) << "the newest factory path first";
    EXPECT_NE(D3D11DeviceInfo.Factory6, nullptr);
    EXPECT_NE(D3D11DeviceInfo.Adapter4, nullptr);
    EXPECT_NE(D3D11DeviceInfo.DxgiDevice1, nullptr);
    EXPECT_EQ(D3D11DeviceInfo.FeatureLevel, static_cast<int>(Win32::D3D_FEATURE_LEVEL_11_1));
    for (const char* text : {"d3d11.dll の読み込み.... 成功", "dxgi.dll の読み込み.... 成功",
                             "IDXGIFactory2 を作成します.... 成功", "API CreateDXGIFactory6 のアドレスを取得します.... 成功",
                             "IDXGIAdapter を列挙", "\tAdapter No.0 Desc:llvmpipe", "IDXGIAdapter4 を取得します.... 成功",
                             "Direct3D 11 FeatureLevel 11_0 以上を対象とします",
                             "ID3D11Device オブジェクトを取得します.... 成功",
                             "IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました", "Graphics Device:llvmpipe",
                             "画面のフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です",
                             "24bit Zバッファフォーマットは DXGI_FORMAT_D24_UNORM_S8_UINT です",
                             "16bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です",
                             "32bit カラーフォーマットは DXGI_FORMAT_B8G8R8X8_UNORM です",
                             "ＤＸＴ１テクスチャフォーマットは DXGI_FORMAT_BC1_UNORM です",
                             "ＤＸＴ２テクスチャフォーマットは使えません",
                             "BC7_UNORM テクスチャフォーマットは DXGI_FORMAT_BC7_UNORM です",
                             "ABGR 整数 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16B16A16_UNORM です",
                             "描画用 ABGR 整数 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16B16A16_UNORM です",
                             "描画用アルファ付き 32bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です",
                             "使用する機能レベル:D3D_FEATURE_LEVEL_11_1", "同時にレンダリングできるバッファの数:8",
                             "最大テクスチャサイズ　幅:16384 高さ:16384"}) {
        EXPECT_TRUE(Has(log, text)) << "missing: " << text << "\n" << log;
    }
    // rfind with position 0 is a prefix test: the device name begins with llvmpipe.
    EXPECT_EQ(std::string(GraphicsSys.GraphicsDeviceName).rfind("llvmpipe", 0), 0u);
    // The capability words of this back end.
    EXPECT_EQ(GraphicsSys.MaxTextureWidth, 16384);
    EXPECT_EQ(GraphicsSys.MaxTextureSize, 16384);
    EXPECT_EQ(GraphicsSys.NonPowerOfTwoConditional, 1);
    EXPECT_EQ(GraphicsSys.PowerOfTwoRequired, 0);
    EXPECT_EQ(GraphicsSys.RenderTargetSlotCount, 8);
    EXPECT_EQ(GraphicsSys.MaxPrimitiveCount, 0x7FFFFFFF);
    EXPECT_EQ(GraphicsSys.MaxVertexIndex, 0xFFFF);
    EXPECT_EQ(GraphicsSys.VertexColorArgb, 1);
    EXPECT_EQ(GraphicsSys.SeparateAlphaBlend, 1);
    EXPECT_EQ(GraphicsSys.ExactPixelCenters, 1);
    // The probe's table and depth rows on llvmpipe.
    EXPECT_EQ(Table()[0], Win32::DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(Table()[6], Win32::DXGI_FORMAT_B5G6R5_UNORM);
    EXPECT_EQ(Table()[8], Win32::DXGI_FORMAT_B4G4R4A4_UNORM);
    EXPECT_EQ(Table()[12], Win32::DXGI_FORMAT_BC1_UNORM);
    // Code 20 keeps DXGI_FORMAT_UNKNOWN on this device, while codes 27 and 50 share R8_UNORM, as
    // codes 6 and 35 share B5G6R5.
    EXPECT_EQ(Table()[20], Win32::DXGI_FORMAT_UNKNOWN);
    EXPECT_EQ(Table()[27], Win32::DXGI_FORMAT_R8_UNORM);
    EXPECT_EQ(Table()[35], Win32::DXGI_FORMAT_B5G6R5_UNORM);
    EXPECT_EQ(Table()[50], Win32::DXGI_FORMAT_R8_UNORM);
    const D3D11DepthFormats& depth = D3D11DeviceInfo.DepthFormats;
    EXPECT_EQ(depth.Rows[1].Texture, Win32::DXGI_FORMAT_R24G8_TYPELESS);
    EXPECT_EQ(depth.Rows[2].DepthView, Win32::DXGI_FORMAT_D32_FLOAT);
    // Finishing names the API; the shut-down gives everything back.
    EXPECT_EQ(Graphics_D3D11_FinishStartUp(), 0);
    EXPECT_EQ(std::string(GraphicsSys.GraphicsApiName), "DirectX 11");
    // A new capture, so the release lines are looked for only in the shut-down's output.
    LogCapture end;
    EXPECT_EQ(Graphics_D3D11_ShutDownDevice(), 0);
    EXPECT_TRUE(Has(end.Text(), "d3d11.dll の解放 1")) << end.Text();
    EXPECT_TRUE(Has(end.Text(), "dxgi.dll の解放 1"));
    EXPECT_EQ(Graphics_D3D11_IsDeviceCreated(), 0);
}

TEST_F(D3D11Start, WithoutTheNewerFactoryFunctionsThePlainFactoryAndEnumAdaptersServe) {
    // Hiding both entry points leaves only the plain factory: Factory is set while Factory1,
    // Factory2 and Factory6 stay null, and adapters are still listed.
    Win32::Stub_HideFunction("dxgi.dll", "CreateDXGIFactory2", true);
    Win32::Stub_HideFunction("dxgi.dll", "CreateDXGIFactory1", true);
    LogCapture capture;
    ASSERT_EQ(CreateDevice(), 0);
    const std::string log = capture.Text();
    EXPECT_TRUE(Has(log, "API CreateDXGIFactory2 のアドレスを取得します.... 失敗")) << log;
    EXPECT_TRUE(Has(log, "API CreateDXGIFactory1 のアドレスを取得します.... 失敗"));
    EXPECT_TRUE(Has(log, "IDXGIFactory を作成します.... 成功"));
    EXPECT_TRUE(Has(log, "API CreateDXGIFactory6 のアドレスを取得します.... 失敗"));
    EXPECT_TRUE(Has(log, "\tAdapter No.0 Desc:"));
    EXPECT_NE(D3D11DeviceInfo.Factory, nullptr);
    EXPECT_EQ(D3D11DeviceInfo.Factory1, nullptr);
    EXPECT_EQ(D3D11DeviceInfo.Factory2, nullptr);
    EXPECT_EQ(D3D11DeviceInfo.Factory6, nullptr);
    EXPECT_EQ(DXGI_HasFactory6(), 0);
    EXPECT_EQ(Graphics_D3D11_IsDeviceCreated(), 1);
}

TEST_F(D3D11Start, TheAdapterThatShowsTheWindowIsChosen) {
    // Two adapters side by side, each with one attached output.
    struct Case {
        const char* Name;
        Win32::RECT Window;
        int Expected;
    };
    // The first output spans 0 to 1000 and the second 1000 to 2000. 900 to 1200 has 100 on the
    // first and 200 on the second, so 1; 700 to 1100 has 300 against 100, so 0; 900 to 1100 splits
    // 100 and 100, and the first listed wins; a window on neither keeps index 0.
    const Case cases[] = {
        {"inside the second", {1100, 100, 1300, 300}, 1},
        {"straddling, more on the second", {900, 100, 1200, 300}, 1},
        {"straddling, more on the first", {700, 100, 1100, 300}, 0},
        {"straddling evenly: the first listed", {900, 100, 1100, 300}, 0},
        {"outside both: unchanged", {5000, 5000, 5100, 5100}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case resets the adapter table and the added outputs, because a second creation
        // reuses the earlier adapter list rather than listing again, as the next test shows.
        ResetBackEnd();
        // The first adapter gets its output before the second adapter and its own output are
        // added, making two adapters in all.
        Win32::DXGITest_AddOutput(0, u"\\\\.\\DISPLAY1", Win32::RECT{0, 0, 1000, 1000}, true);
        Win32::DXGITest_AddAdapter(u"Second adapter", 0);
        Win32::DXGITest_AddOutput(1, u"\\\\.\\DISPLAY2", Win32::RECT{1000, 0, 2000, 1000}, true);
        WindowData.WindowRect = c.Window;
        ASSERT_EQ(CreateDevice(), 0);
        EXPECT_EQ(D3D11Adapters.Count, 2);
        EXPECT_EQ(D3D11DeviceInfo.AdapterIndex, c.Expected);
        Graphics_D3D11_ShutDownDevice();
    }
}

TEST_F(D3D11Start, ASecondDeviceCreationListsNoAdapters) {
    LogCapture first;
    ASSERT_EQ(CreateDevice(), 0);
    EXPECT_TRUE(Has(first.Text(), "IDXGIAdapter を列挙"));
    LogCapture second;
    ASSERT_EQ(CreateDevice(), 0);
    // The adapter list from the first creation is kept, so the second creation does not enumerate
    // again yet still gets a device.
    EXPECT_FALSE(Has(second.Text(), "IDXGIAdapter を列挙")) << second.Text();
    EXPECT_FALSE(Has(second.Text(), "Adapter No.0"));
    EXPECT_TRUE(Has(second.Text(), "ID3D11Device オブジェクトを取得します.... 成功"));
}

TEST_F(D3D11Start, ColourCodesFallBackWhenFormatsAreMissing) {
    using F = Win32::DXGI_FORMAT;
    struct Case {
        const char* Name;
        std::initializer_list<F> Hidden;
        F Code6, Code7;
    };
    // Each row hides formats by number: hiding the one code 6 gets on llvmpipe moves code 6 to 86,
    // hiding 86 as well moves it to 28, and hiding 88 moves code 7 to 86.
    const Case cases[] = {
        {"no B5G6R5", {85}, 86, 88},
        {"no 16-bit colour at all", {85, 86}, 28, 88},
        {"no B5G6R5, no B8G8R8X8", {85, 88}, 86, 86},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetBackEnd();
        // The device reports each hidden format as unsupported, and the probe falls to its next
        // choice.
        for (F f : c.Hidden) Win32::D3D11Test_HideFormat(f, true);
        ASSERT_EQ(CreateDevice(), 0);
        EXPECT_EQ(Table()[6], c.Code6);
        EXPECT_EQ(Table()[7], c.Code7);
        Graphics_D3D11_ShutDownDevice();
    }
}

TEST_F(D3D11Start, CompressedCodesFallBackWithoutBlockCompression) {
    // With these five hidden, DXT1 (code 12) takes code 10's B5G5R5A1 format and codes 13 to 18
    // fall to R8G8B8A8; each missing format is logged.
    for (Win32::DXGI_FORMAT f : {71u, 74u, 77u, 98u, 99u}) Win32::D3D11Test_HideFormat(f, true);
    LogCapture capture;
    ASSERT_EQ(CreateDevice(), 0);
    EXPECT_EQ(Table()[12], Table()[10]) << "DXT1 takes the alpha-test 16-bit format";
    EXPECT_EQ(Table()[10], Win32::DXGI_FORMAT_B5G5R5A1_UNORM);
    for (int code = 13; code <= 18; ++code) EXPECT_EQ(Table()[code], Win32::DXGI_FORMAT_R8G8B8A8_UNORM) << code;
    EXPECT_TRUE(Has(capture.Text(), "ＤＸＴ１テクスチャフォーマットは使えません")) << capture.Text();
    EXPECT_TRUE(Has(capture.Text(), "BC7_UNORM_SRGB テクスチャフォーマットは使えません"));
}

TEST_F(D3D11Start, ChannelCodesWithoutFormatsStayEmptyAndSayWhich) {
    Win32::D3D11Test_HideFormat(Win32::DXGI_FORMAT_R16G16B16A16_UNORM, true);
    Win32::D3D11Test_HideFormat(Win32::DXGI_FORMAT_R16G16B16A16_FLOAT, true);
    LogCapture capture;
    ASSERT_EQ(CreateDevice(), 0);
    // Codes 24, 25 and 38 stay UNKNOWN rather than falling back, while code 26 keeps its 32-bit
    // float format; the log names each code left empty.
    EXPECT_EQ(Table()[24], Win32::DXGI_FORMAT_UNKNOWN);
    EXPECT_EQ(Table()[25], Win32::DXGI_FORMAT_UNKNOWN);
    EXPECT_EQ(Table()[26], Win32::DXGI_FORMAT_R32G32B32A32_FLOAT);
    EXPECT_EQ(Table()[38], Win32::DXGI_FORMAT_UNKNOWN);
    const std::string log = capture.Text();
    EXPECT_TRUE(Has(log, "使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした")) << log;
    EXPECT_TRUE(Has(log, "使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした"));
    EXPECT_TRUE(Has(log, "使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした"));
}

TEST_F(D3D11Start, TheScreenDepthPicksTheDrawableCode) {
    for (int depth : {16, 32}) {
        SCOPED_TRACE(depth);
        ResetBackEnd();
        GraphicsSys.ColorBitDepth = depth;
        ASSERT_EQ(CreateDevice(), 0);
        // Code 49 follows the screen depth: it matches code 35 at 16 bits and code 36 at 32.
        EXPECT_EQ(Table()[49], Table()[depth == 16 ? 35 : 36]);
        EXPECT_NE(Table()[35], Table()[36]) << "the two differ on llvmpipe, so the choice shows";
        Graphics_D3D11_ShutDownDevice();
    }
}

TEST_F(D3D11Start, DepthRowsFallBackToTheSmallerOnes) {
    Win32::D3D11Test_HideFormat(Win32::DXGI_FORMAT_D24_UNORM_S8_UINT, true);
    Win32::D3D11Test_HideFormat(Win32::DXGI_FORMAT_D32_FLOAT, true);
    ASSERT_EQ(CreateDevice(), 0);
    const D3D11DepthFormats& depth = D3D11DeviceInfo.DepthFormats;
    // Rows 1 and 2 both fall to D16_UNORM with an R16_UNORM shader view once the larger formats
    // are hidden; row 0 is not checked here.
    for (int row = 1; row < 3; ++row) {
        EXPECT_EQ(depth.Rows[row].Texture, Win32::DXGI_FORMAT_D16_UNORM);
        EXPECT_EQ(depth.Rows[row].ShaderView, Win32::DXGI_FORMAT_R16_UNORM);
    }
}

TEST_F(D3D11Start, AFailingStepShutsEverythingDownAndUnloadsBothLibraries) {
    // Forcing step 7 to fail makes the whole setup answer -1, unload both libraries, clear the
    // device state and HardwareFlag, and log the live-object counts on the way out.
    D3D11_FailingStartUpStep = 7;
    LogCapture capture;
    EXPECT_EQ(Graphics_D3D11_SetupDevice(), -1);
    EXPECT_EQ(Win32::Stub_GetModuleLoadCount("d3d11.dll"), 0);
    EXPECT_EQ(Win32::Stub_GetModuleLoadCount("dxgi.dll"), 0);
    EXPECT_EQ(D3D11DeviceInfo.D3D11Library, nullptr);
    EXPECT_EQ(D3D11DeviceInfo.DxgiLibrary, nullptr);
    EXPECT_EQ(Graphics_D3D11_IsDeviceCreated(), 0);
    EXPECT_EQ(DXGI_HasFactory(), 0);
    EXPECT_EQ(GraphicsSys.HardwareFlag, 0);
    const std::string log = capture.Text();
    EXPECT_TRUE(Has(log, "Direct3D11 のオブジェクト数を出力")) << log;
    EXPECT_TRUE(Has(log, "d3d11.dll の解放 1"));
    EXPECT_TRUE(Has(log, "dxgi.dll の解放 1"));
    // The failing step 8 is ignored.
    ResetBackEnd();
    // Forcing step 8 makes no difference: the setup still succeeds.
    D3D11_FailingStartUpStep = 8;
    EXPECT_EQ(Graphics_D3D11_SetupDevice(), 0);
}

TEST_F(D3D11Start, ARefusedDeviceEndsTheStartWithItsLogLine) {
    // With device creation refused, the start answers -1 after its failure line, keeps no adapter
    // and unloads d3d11.dll.
    Win32::D3D11Test_RefuseCreation(true);
    LogCapture capture;
    EXPECT_EQ(Graphics_D3D11_StartUpEntry(), -1);
    EXPECT_TRUE(Has(capture.Text(), "ID3D11Device オブジェクトを取得します.... 失敗")) << capture.Text();
    EXPECT_EQ(D3D11DeviceInfo.Adapter, nullptr);
    EXPECT_EQ(Win32::Stub_GetModuleLoadCount("d3d11.dll"), 0);
}

TEST_F(D3D11Start, WithoutTheLibraryTheStartFailsAtOnce) {
    // Without d3d11.dll the setup stops at the first load; with dxgi.dll hidden instead,
    // d3d11.dll, which did load, is unloaded again.
    Win32::Stub_HideModule("d3d11.dll", true);
    LogCapture capture;
    EXPECT_EQ(Graphics_D3D11_SetupDevice(), -1);
    EXPECT_TRUE(Has(capture.Text(), "d3d11.dll の読み込み.... 失敗")) << capture.Text();
    Win32::Stub_HideModule("d3d11.dll", false);
    Win32::Stub_HideModule("dxgi.dll", true);
    EXPECT_EQ(Graphics_D3D11_SetupDevice(), -1);
    EXPECT_EQ(Win32::Stub_GetModuleLoadCount("d3d11.dll"), 0) << "d3d11.dll is unloaded with the missing dxgi.dll";
}

TEST_F(D3D11Start, ColourDescriptorsDescribeTheirFormats) {
    // Colour data gives channel masks for plain formats, a channel count and float flag for float
    // ones, and nullptr for block-compressed BC1.
    const PixelFormat* rgba = Graphics_D3D11_GetFormatColorData(Win32::DXGI_FORMAT_R8G8B8A8_UNORM);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->redMask, 0x000000FFu);
    EXPECT_EQ(rgba->alphaMask, 0xFF000000u);
    const PixelFormat* rgb565 = Graphics_D3D11_GetFormatColorData(Win32::DXGI_FORMAT_B5G6R5_UNORM);
    ASSERT_NE(rgb565, nullptr);
    EXPECT_EQ(rgb565->greenMask, 0x07E0u);
    const PixelFormat* half = Graphics_D3D11_GetFormatColorData(Win32::DXGI_FORMAT_R16G16_FLOAT);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->channelCount, 2);
    EXPECT_EQ(half->isFloat, 1);
    EXPECT_EQ(Graphics_D3D11_GetFormatColorData(Win32::DXGI_FORMAT_BC1_UNORM), nullptr);
}

// ---- live counts and queued forms ----

struct LoadResults {
    // Done is atomic because the loading thread writes it while the test thread polls it; the
    // other fields are read only after Done reads 1.
    std::atomic<int> Done{0};
    Win32::HRESULT Created = -1, Failed = 0;
    Win32::ID3D11Buffer* Buffer = nullptr;
    int CountSeenOnLoader = -1;
};
LoadResults g_load;

// Runs on a loading thread; both creations go through the _OnMainThread forms with last argument
// 1, and the buffer count is read on the loader right after the first returns.
void BufferLoad(ASyncLoadData*) {
    Win32::D3D11_BUFFER_DESC desc{64, Win32::D3D11_USAGE_DEFAULT, Win32::D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    g_load.Created = D3D11Dev_CreateBuffer_OnMainThread(&desc, nullptr, &g_load.Buffer, 1);
    g_load.CountSeenOnLoader = D3D11ObjectCounts.Buffer;
    Win32::D3D11_BUFFER_DESC empty{0, Win32::D3D11_USAGE_DEFAULT, Win32::D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    Win32::ID3D11Buffer* none = nullptr;
    // A zero-byte buffer fails with a nonzero result and adds nothing to the count, which stays 1.
    g_load.Failed = D3D11Dev_CreateBuffer_OnMainThread(&empty, nullptr, &none, 1);
    ++g_load.Done;
}

class D3D11Counts : public loadertest::Loader {
protected:
    void SetUp() override {
        Loader::SetUp();
        // The loading threads start before the device is made, so loads queued by the tests have
        // threads to run on.
        StartThreads(2);
        ResetBackEnd();
        ASSERT_EQ(D3D11_LoadLibrary(), 0);
        ASSERT_EQ(DXGI_LoadLibrary(0), 0);
        ASSERT_EQ(Graphics_D3D11_CreateDeviceAndProbeFormats(), 0);
        // The counts start from none: the main output window's back buffer and views go first.
        ASSERT_EQ(Graphics_D3D11_RemoveOutputWindow(nullptr, 0), 0);
        ASSERT_EQ(D3D11ObjectCounts.Texture2D, 0);
    }
    void TearDown() override {
        Graphics_D3D11_ShutDownDevice();
        ResetBackEnd();
        Loader::TearDown();
    }
};

TEST_F(D3D11Counts, ABufferQueuedFromALoadingThreadIsCountedOnceAndAFailureNotAtAll) {
    g_load.Done = 0;
    ASSERT_EQ(loadertest::QueueLoad(BufferLoad, -1, 0), 0);
    // The test thread keeps pumping until the loading thread sets Done to 1, giving up once the
    // limit passes.
    ASSERT_TRUE(loadertest::PumpUntil([] { return g_load.Done.load() == 1; }, 120000));
    EXPECT_EQ(g_load.Created, 0);
    ASSERT_NE(g_load.Buffer, nullptr);
    EXPECT_EQ(g_load.CountSeenOnLoader, 1) << "counted when the main thread made it";
    EXPECT_NE(g_load.Failed, 0);
    EXPECT_EQ(D3D11ObjectCounts.Buffer, 1);
    LogCapture live;
    D3D11_LogLiveObjectCounts();
    EXPECT_TRUE(Has(live.Text(), "ID3D11Buffer : 1")) << live.Text();
    EXPECT_TRUE(Has(live.Text(), "Direct3D11 のオブジェクト合計数 : 1"));
    // Releasing the buffer brings the buffer count back to 0.
    EXPECT_EQ(D3D11Obj_ReleaseBuffer_OnMainThread(g_load.Buffer, 0), 0);
    EXPECT_EQ(D3D11ObjectCounts.Buffer, 0);
}

TEST_F(D3D11Counts, EveryKindIsCountedAndTheDumpEndsAtZeroWhenAllAreReleased) {
    Win32::D3D11_TEXTURE2D_DESC desc{8, 8, 1, 1, Win32::DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, Win32::D3D11_USAGE_DEFAULT,
                                     Win32::D3D11_BIND_RENDER_TARGET | Win32::D3D11_BIND_SHADER_RESOURCE, 0, 0};
    Win32::ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(D3D11Dev_CreateTexture2D_OnMainThread(&desc, nullptr, &texture, 0), 0);
    Win32::ID3D11RenderTargetView* target = nullptr;
    ASSERT_EQ(D3D11Dev_CreateRenderTargetView(texture, nullptr, &target), 0);
    Win32::ID3D11ShaderResourceView* shaderView = nullptr;
    ASSERT_EQ(D3D11Dev_CreateShaderResourceView(texture, nullptr, &shaderView), 0);
    Win32::D3D11_TEXTURE3D_DESC volume{4, 4, 4, 1, Win32::DXGI_FORMAT_R8G8B8A8_UNORM, Win32::D3D11_USAGE_DEFAULT,
                                       Win32::D3D11_BIND_SHADER_RESOURCE, 0, 0};
    Win32::ID3D11Texture3D* texture3 = nullptr;
    ASSERT_EQ(D3D11Dev_CreateTexture3D_OnMainThread(&volume, nullptr, &texture3, 0), 0);
    Win32::ID3D11BlendState* blend = nullptr;
    // Creating a blend state fails at this point and adds nothing to the counts.
    EXPECT_NE(D3D11Dev_CreateBlendState(nullptr, &blend), 0) << "states are not made yet";
    EXPECT_EQ(D3D11ObjectCounts.Texture2D, 1);
    EXPECT_EQ(D3D11ObjectCounts.RenderTargetView, 1);
    EXPECT_EQ(D3D11ObjectCounts.ShaderResourceView, 1);
    EXPECT_EQ(D3D11ObjectCounts.Texture3D, 1);
    EXPECT_EQ(D3D11ObjectCounts.BlendState, 0);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    EXPECT_EQ(D3D11Ctx_ClearRenderTargetView_OnMainThread(target, grey, 0), 0);
    LogCapture some;
    D3D11_LogLiveObjectCounts();
    // Either line ending is accepted.
    EXPECT_TRUE(Has(some.Text(), "ID3D11Texture2D : 1\r\n") || Has(some.Text(), "ID3D11Texture2D : 1\n"));
    // Four objects are live: the 2D texture, its two views and the 3D texture; the failed blend
    // state is not among them.
    EXPECT_TRUE(Has(some.Text(), "Direct3D11 のオブジェクト合計数 : 4")) << some.Text();

    EXPECT_EQ(D3D11Obj_ReleaseRenderTargetView(target), 0);
    D3D11Obj_ReleaseShaderResourceView(shaderView);
    EXPECT_EQ(D3D11Obj_ReleaseTexture2D_OnMainThread(texture, 0), 0);
    EXPECT_EQ(D3D11Obj_ReleaseTexture3D_OnMainThread(texture3, 0), 0);
    LogCapture none;
    D3D11_LogLiveObjectCounts();
    const std::string log = none.Text();
    EXPECT_TRUE(Has(log, "Direct3D11 のオブジェクト数を出力")) << log;
    EXPECT_TRUE(Has(log, "Direct3D11 のオブジェクト合計数 : 0"));
    // Once every count is 0, only the heading and the zero total are written, with no line per
    // kind.
    EXPECT_FALSE(Has(log, "ID3D11"));
}

TEST_F(D3D11Counts, TheMultisampleSearchLowersTheCountToWhatColourAndDepthBothOffer) {
    // Colour offers up to 4 samples, the 16-bit depth format up to 2: a request for 8 ends at 2.
    Win32::D3D11Test_LimitSampleCount(Win32::DXGI_FORMAT_R8G8B8A8_UNORM, 4);
    Win32::D3D11Test_LimitSampleCount(Win32::DXGI_FORMAT_D16_UNORM, 2);
    int samples = 8, quality = 2;
    EXPECT_EQ(D3D11Dev_CheckMultisampleQuality_OnMainThread(Win32::DXGI_FORMAT_R8G8B8A8_UNORM, &samples, &quality, 0,
                                                            0),
              0);
    EXPECT_EQ(samples, 2);
    EXPECT_EQ(quality, 0) << "one quality level offered";
    samples = 8;
    quality = 2;
    // With last argument 1 instead of 0 the call answers -1, yet quality is still set to 0.
    EXPECT_EQ(D3D11Dev_CheckMultisampleQuality(Win32::DXGI_FORMAT_R8G8B8A8_UNORM, &samples, &quality, 1), -1);
    EXPECT_EQ(quality, 0);
    samples = 1;
    quality = 3;
    // A single sample asked with quality 3 comes back with quality 0.
    EXPECT_EQ(D3D11Dev_CheckMultisampleQuality(Win32::DXGI_FORMAT_R8G8B8A8_UNORM, &samples, &quality, 0), 0);
    EXPECT_EQ(quality, 0);
}

TEST(D3D11Wrappers, WithoutADeviceEveryCallAnswersMinusOne) {
    // ResetBackEnd leaves no device, so every wrapper answers -1 and no count changes.
    ResetBackEnd();
    Win32::D3D11_BUFFER_DESC desc{16, Win32::D3D11_USAGE_DEFAULT, 0, 0, 0, 0};
    Win32::ID3D11Buffer* buffer = nullptr;
    EXPECT_EQ(D3D11Dev_CreateBuffer(&desc, nullptr, &buffer), -1);
    EXPECT_EQ(D3D11ObjectCounts.Buffer, 0);
    EXPECT_EQ(D3D11Ctx_Draw(3, 0), -1);
    EXPECT_EQ(DXGIFactory_EnumAdapters(0, nullptr), -1);
    EXPECT_EQ(Graphics_D3D_ReleaseObject(nullptr), -1);
    EXPECT_EQ(D3D11Obj_ReleaseBuffer(nullptr), -1);
    EXPECT_EQ(D3D11ObjectCounts.Buffer, 0) << "a null release counts nothing";
}

}  // namespace
