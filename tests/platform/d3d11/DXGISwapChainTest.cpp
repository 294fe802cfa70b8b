// Tests of the DXGI stand-in's swap chains on the offscreen GL context: the present stretched over the window,
// the sync interval and vertical-blank waits, resizing, the full-screen state, and multisampled textures with
// their resolve.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/Win32/d3d11/D3D11.h"
#include "Platform/Win32/gl/GlCore.h"
#include "Platform/Win32/user/User32.h"
#include "Platform/Win32/user/VBlankClock.h"
#include "tests/common/PopupWindow.h"

using namespace Win32;

namespace {

// Each test gets a 100 x 80 popup window, a single-threaded device limited to feature level 11_0,
// and a factory. DXGITest_Reset runs last in SetUp, so each test's DXGI counts start from zero
// after setup.
class DXGISwapChains : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Gl::RequestedMode(), Gl::Mode::Offscreen) << "the tests run with RAZOD_GL=offscreen";
        window = TestSupport::MakePopupWindow(u"present", 0, 0, 100, 80);
        ASSERT_NE(window, nullptr);
        const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED,
                                    levels, 1, D3D11_SDK_VERSION, &device, nullptr, &context),
                  S_OK);
        ASSERT_EQ(CreateDXGIFactory2(0, IID_IDXGIFactory2, reinterpret_cast<void**>(&factory)), S_OK);
        DXGITest_Reset();
    }
    // Releases the factory and context before the device, whose final count must be zero, and
    // destroys the window the chains presented into only after that.
    void TearDown() override {
        if (factory != nullptr) factory->Release();
        if (context != nullptr) context->Release();
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u) << "every object was given back";
        }
        if (window != nullptr) DestroyWindow(window);
        D3D11Test_Reset();
        DXGITest_Reset();
    }

    // Two buffers, one sample, DISCARD, and scaling 0, which in DXGI is stretch. The
    // IDXGISwapChain1 is returned as its base interface, and the result is null if creation
    // failed.
    IDXGISwapChain* Chain(UINT width, UINT height) {
        DXGI_SWAP_CHAIN_DESC1 desc{width, height, DXGI_FORMAT_R8G8B8A8_UNORM, FALSE, {1, 0},
                                   DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT, 2, 0,
                                   DXGI_SWAP_EFFECT_DISCARD, 0, DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH};
        IDXGISwapChain1* chain = nullptr;
        EXPECT_EQ(factory->CreateSwapChainForHwnd(device, window, &desc, nullptr, nullptr, &chain), S_OK);
        return chain;
    }
    // GetBuffer adds a reference, and each test releases it before expecting the chain's count to
    // reach zero.
    ID3D11Texture2D* Buffer(IDXGISwapChain* chain) {
        ID3D11Texture2D* buffer = nullptr;
        EXPECT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
        return buffer;
    }
    // What the window shows, 0xRRGGBB, rows top-down.
    std::vector<std::uint32_t> Shown(int* width, int* height) {
        std::vector<std::uint32_t> pixels;
        // Alpha is masked off so the comparisons only look at the colour bits.
        EXPECT_TRUE(Gl::ReadPresented(window, width, height, &pixels));
        for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
        return pixels;
    }

    HWND window = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGIFactory2* factory = nullptr;
};

TEST_F(DXGISwapChains, APresentStretchesTheBufferOverTheClientAreaAndWaitsOnlyWithASyncInterval) {
    // A 50 x 40 buffer in a 100 x 80 client area makes each buffer pixel cover 2 x 2 window
    // pixels, so the 10 x 10 green corner shows as 20 x 20.
    IDXGISwapChain* chain = Chain(50, 40);
    ASSERT_NE(chain, nullptr);
    ID3D11Texture2D* buffer = Buffer(chain);
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(buffer, nullptr, &view), S_OK);
    const float red[4] = {1, 0, 0, 1};
    context->ClearRenderTargetView(view, red);
    // The top-left 10 x 10 pixels green (R8G8B8A8 bytes).
    std::vector<std::uint32_t> green(100, 0xFF00FF00u);
    const D3D11_BOX box{0, 0, 0, 10, 10, 1};
    // A row pitch of 40 is 10 pixels of 4 bytes, and the box spans columns and rows 0..9 of a
    // single slice.
    context->UpdateSubresource(buffer, 0, &box, green.data(), 40, 0);

    ASSERT_EQ(chain->Present(0, 0), S_OK);
    int width = 0, height = 0;
    std::vector<std::uint32_t> shown = Shown(&width, &height);
    ASSERT_EQ(width, 100);
    ASSERT_EQ(height, 80);
    auto at = [&](int x, int y) { return shown[static_cast<std::size_t>(y) * width + x]; };
    EXPECT_EQ(at(5, 5), 0x00FF00u) << "the buffer's top row at the window's top, doubled";
    // Window pixel (12, 12) maps to buffer pixel (6, 6), inside the green corner. Window pixel
    // (30, 5) maps to (15, 2), outside it. (99, 79) is the last pixel.
    EXPECT_EQ(at(12, 12), 0x00FF00u);
    EXPECT_EQ(at(30, 5), 0xFF0000u);
    EXPECT_EQ(at(99, 79), 0xFF0000u);
    DXGITestCounts counts = DXGITest_Counts();
    EXPECT_EQ(counts.Presents, 1);
    EXPECT_EQ(counts.LastSyncInterval, 0u);
    EXPECT_EQ(counts.VBlankWaits, 0) << "no sync interval, no wait";

    ASSERT_EQ(chain->Present(1, 0), S_OK);
    counts = DXGITest_Counts();
    EXPECT_EQ(counts.LastSyncInterval, 1u);
    EXPECT_EQ(counts.VBlankWaits, 1);
    // DXGI allows sync intervals 0 to 4, so 5 is refused. WaitForVBlank then brings the wait count
    // only to 2, so the refused present waited on nothing.
    EXPECT_EQ(chain->Present(5, 0), DXGI_ERROR_INVALID_CALL);
    IDXGIOutput* output = nullptr;
    ASSERT_EQ(chain->GetContainingOutput(&output), S_OK);
    EXPECT_EQ(output->WaitForVBlank(), S_OK);
    EXPECT_EQ(DXGITest_Counts().VBlankWaits, 2);
    void* output1 = nullptr;
    // IDXGIOutput1 must be reachable through QueryInterface; the reference this adds is released
    // at once.
    EXPECT_EQ(output->QueryInterface(IID_IDXGIOutput1, &output1), S_OK);
    static_cast<IDXGIOutput1*>(output1)->Release();
    output->Release();
    view->Release();
    buffer->Release();
    // The chain's count can reach zero only after the view and buffer taken from it were released.
    EXPECT_EQ(chain->Release(), 0u);
}

TEST_F(DXGISwapChains, AMinimisedOrHiddenWindowKeepsItsLastPictureWhilePresentsGoOn) {
    IDXGISwapChain* chain = Chain(100, 80);
    ASSERT_NE(chain, nullptr);
    ID3D11Texture2D* buffer = Buffer(chain);
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(buffer, nullptr, &view), S_OK);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    // Samples the centre pixel. An empty read gives 0, which matches none of the expected colours.
    auto centre = [&] {
        int width = 0, height = 0;
        const std::vector<std::uint32_t> shown = Shown(&width, &height);
        return shown.empty() ? 0u : shown[static_cast<std::size_t>(height / 2) * width + width / 2];
    };
    context->ClearRenderTargetView(view, red);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    ASSERT_EQ(centre(), 0xFF0000u);
    // Green is cleared before the window is hidden, so red afterwards proves the present copied
    // nothing.
    context->ClearRenderTargetView(view, green);
    for (int command : {SW_MINIMIZE, SW_HIDE}) {
        ShowWindow(window, command);
        EXPECT_EQ(chain->Present(1, 0), S_OK) << command;
        EXPECT_EQ(centre(), 0xFF0000u) << "nothing copied into a window that cannot be seen: " << command;
        // SW_RESTORE undoes the minimise and SW_SHOW undoes the hide. Both run each round, so the
        // next command starts from a shown window.
        ShowWindow(window, SW_RESTORE);
        ShowWindow(window, SW_SHOW);
    }
    const DXGITestCounts counts = DXGITest_Counts();
    // One present before the loop and one per command make 3; only the two with interval 1 waited.
    EXPECT_EQ(counts.Presents, 3);
    EXPECT_EQ(counts.VBlankWaits, 2) << "the frame's wait goes on";
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    EXPECT_EQ(centre(), 0x00FF00u) << "shown again, the window takes the picture";
    view->Release();
    buffer->Release();
    EXPECT_EQ(chain->Release(), 0u);
}

TEST_F(DXGISwapChains, ResizingNeedsEveryReferenceOnTheBufferGiven) {
    IDXGISwapChain* chain = Chain(64, 32);
    ASSERT_NE(chain, nullptr);
    ID3D11Texture2D* buffer = Buffer(chain);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(buffer, nullptr, &view), S_OK);
    // The buffer's own reference is given back, but the view still holds one.
    buffer->Release();
    EXPECT_EQ(chain->ResizeBuffers(2, 30, 20, DXGI_FORMAT_R8G8B8A8_UNORM, 0), DXGI_ERROR_INVALID_CALL)
        << "a view still holds the buffer";
    view->Release();
    // The same arguments succeed once the view is released, so the first refusal came from that
    // view alone.
    ASSERT_EQ(chain->ResizeBuffers(2, 30, 20, DXGI_FORMAT_R8G8B8A8_UNORM, 0), S_OK);
    D3D11_TEXTURE2D_DESC desc{};
    buffer = Buffer(chain);
    buffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 30u);
    EXPECT_EQ(desc.Height, 20u);
    buffer->Release();
    // A buffer count of 0 and DXGI_FORMAT_UNKNOWN keep the current count and format, and a width
    // and height of 0 take the window's 100 x 80 client area.
    ASSERT_EQ(chain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);
    DXGI_SWAP_CHAIN_DESC chainDesc{};
    chain->GetDesc(&chainDesc);
    EXPECT_EQ(chainDesc.BufferDesc.Width, 100u) << "a size of 0 takes the client area";
    EXPECT_EQ(chainDesc.BufferDesc.Height, 80u);
    EXPECT_EQ(chainDesc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    // Only the two successful resizes are counted; the refused one is not.
    EXPECT_EQ(DXGITest_Counts().Resizes, 2);
    EXPECT_EQ(chain->Release(), 0u);
}

TEST_F(DXGISwapChains, TheFullScreenStateChangesOnlyWhenItDiffers) {
    IDXGISwapChain* chain = Chain(64, 32);
    ASSERT_NE(chain, nullptr);
    BOOL fullscreen = TRUE;
    EXPECT_EQ(chain->GetFullscreenState(&fullscreen, nullptr), S_OK);
    EXPECT_FALSE(fullscreen);
    ASSERT_EQ(chain->SetFullscreenState(TRUE, nullptr), S_OK);
    // Asking for the state already held counts no change.
    ASSERT_EQ(chain->SetFullscreenState(TRUE, nullptr), S_OK);
    EXPECT_EQ(DXGITest_Counts().FullscreenChanges, 1);
    chain->GetFullscreenState(&fullscreen, nullptr);
    EXPECT_TRUE(fullscreen);
    ASSERT_EQ(chain->SetFullscreenState(FALSE, nullptr), S_OK);
    EXPECT_EQ(DXGITest_Counts().FullscreenChanges, 2);
    EXPECT_EQ(chain->Release(), 0u);
    EXPECT_EQ(DXGITest_Counts().ReleasedWhileFullscreen, 0);

    // Releasing a chain still in full screen is the caller's error, and counted.
    chain = Chain(64, 32);
    ASSERT_EQ(chain->SetFullscreenState(TRUE, nullptr), S_OK);
    // The chain is released while still in full screen, and ReleasedWhileFullscreen records it.
    EXPECT_EQ(chain->Release(), 0u);
    EXPECT_EQ(DXGITest_Counts().ReleasedWhileFullscreen, 1);
}

TEST_F(DXGISwapChains, MultisampledTexturesTakeMultisampleViewsAndResolveIntoOneSample) {
    // 8 x 8, 4 samples, one mip level, bound as render target and shader resource.
    D3D11_TEXTURE2D_DESC desc{8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {4, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture2D* multi = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &multi), S_OK);
    ID3D11RenderTargetView* view = nullptr;
    // A null view description takes its dimension from the texture, so 4 samples give TEXTURE2DMS.
    ASSERT_EQ(device->CreateRenderTargetView(multi, nullptr, &view), S_OK);
    D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
    view->GetDesc(&viewDesc);
    EXPECT_EQ(viewDesc.ViewDimension, D3D11_VIEW_DIMENSION_TEXTURE2DMS);
    D3D11_RENDER_TARGET_VIEW_DESC single{DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_VIEW_DIMENSION_TEXTURE2D, 0, 0, 0};
    ID3D11RenderTargetView* wrong = nullptr;
    EXPECT_EQ(device->CreateRenderTargetView(multi, &single, &wrong), E_INVALIDARG) << "a 2D view of 4 samples";
    const float blue[4] = {0, 0, 1, 1};
    context->ClearRenderTargetView(view, blue);

    // The same description with one sample gives a resolve target of matching size and format.
    desc.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
    ID3D11Texture2D* resolved = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &resolved), S_OK);
    context->ResolveSubresource(resolved, 0, multi, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    // A staging texture with CPU read and no bindings is what the test can map to read the
    // resolved pixels.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
    context->CopyResource(staging, resolved);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // The clear covered the whole texture. Blue as R, G, B, A bytes 00, 00, FF, FF reads as
    // 0xFFFF0000 in a little-endian word.
    EXPECT_EQ(static_cast<const std::uint32_t*>(mapped.pData)[9], 0xFFFF0000u) << "blue, R8G8B8A8 bytes";
    context->Unmap(staging, 0);

    // Refused: a sample count the format does not offer, a mip chain, a multisampled staging copy.
    const struct {
        UINT Count, Quality, Levels;
    } refused[] = {{3, 0, 1}, {4, 1, 1}, {4, 0, 2}};
    // Restores a default render-target description, so each refused entry differs only in sample
    // count, quality and levels.
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    desc.CPUAccessFlags = 0;
    for (const auto& r : refused) {
        SCOPED_TRACE(testing::Message() << r.Count << " " << r.Quality << " " << r.Levels);
        D3D11_TEXTURE2D_DESC bad = desc;
        bad.SampleDesc = DXGI_SAMPLE_DESC{r.Count, r.Quality};
        bad.MipLevels = r.Levels;
        ID3D11Texture2D* none = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&bad, nullptr, &none), E_INVALIDARG);
    }
    // A 16-bit depth buffer of 4 samples takes the multisample depth view only.
    D3D11_TEXTURE2D_DESC depth{8, 8, 1, 1, DXGI_FORMAT_D16_UNORM, {4, 0}, D3D11_USAGE_DEFAULT,
                               D3D11_BIND_DEPTH_STENCIL, 0, 0};
    ID3D11Texture2D* depthTexture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&depth, nullptr, &depthTexture), S_OK);
    D3D11_DEPTH_STENCIL_VIEW_DESC depthView{DXGI_FORMAT_D16_UNORM, D3D11_DSV_DIMENSION_TEXTURE2D, 0, 0};
    ID3D11DepthStencilView* dsv = nullptr;
    // An explicit plain 2D view of the 4-sample depth texture is refused; the TEXTURE2DMS view
    // below is accepted.
    EXPECT_EQ(device->CreateDepthStencilView(depthTexture, &depthView, &dsv), E_INVALIDARG);
    depthView.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
    ASSERT_EQ(device->CreateDepthStencilView(depthTexture, &depthView, &dsv), S_OK);
    dsv->Release();
    depthTexture->Release();
    staging->Release();
    resolved->Release();
    view->Release();
    multi->Release();
}

// Without a blank signal, presents with a sync interval land on the clock's ticks, each at least its interval
// after the one before, and the caller is never let run more than one tick ahead of what is shown.
TEST(DXGIFlipQueue, PresentsLandOnTicksAtTheirIntervalAndHoldTheCallerOneTickAhead) {
    // Nanoseconds per refresh tick, using integer division; at 60 Hz this is 16666666.
    const std::int64_t period = 1000000000LL / VBlankClock_RefreshRate();
    // Current steady-clock time in nanoseconds, compared below with the tick times the queue
    // writes back.
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    // Starts at 0, so the first present has no earlier tick to keep its distance from.
    std::int64_t shown = 0;
    for (unsigned interval : {1u, 1u, 2u, 1u}) {
        SCOPED_TRACE(interval);
        const std::int64_t before = shown;
        // Overwrites shown with the tick time this present lands on.
        VBlankClock_QueuePresent(&shown, interval);
        // Every landing time is a whole multiple of the period, which means it sits on a tick.
        EXPECT_EQ(shown % period, 0);
        if (before != 0) {
            // After interval 2 the tick must be at least two periods past the previous one; after
            // interval 1, at least one.
            EXPECT_GE(shown, before + static_cast<std::int64_t>(interval) * period);
        }
        // The call may return up to one period before its frame's tick, but no earlier.
        EXPECT_GE(now(), shown - period) << "returned more than one tick ahead of the display";
    }
}

}  // namespace
