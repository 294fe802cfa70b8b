// Tests of the Direct3D 11 and DXGI stand-ins on the offscreen GL context: factories, adapters and outputs, device
// creation, format support, resources with their copies, maps, updates and clears, and swap-chain buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Win32/d3d11/D3D11.h"
#include "Platform/Win32/gl/GlCore.h"
#include "D3D11TestDevice.h"
#include "Platform/Win32/kernel/Modules.h"

using namespace Win32;
using namespace D3D11Tests;

namespace {

// Each test gets its own device and immediate context on the offscreen GL context; TearDown calls
// both reset hooks after every test, including those that called D3D11Test_HideFormat or
// D3D11Test_LimitSampleCount without undoing it.
class D3D11Device : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Gl::RequestedMode(), Gl::Mode::Offscreen) << "the tests run with RAZOD_GL=offscreen";
        // 11_1 is listed first, so it is the level expected back.
        const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
        D3D_FEATURE_LEVEL level = 0;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED,
                                    levels, 2, D3D11_SDK_VERSION, &device, &level, &context),
                  S_OK);
        EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_1);
    }
    void TearDown() override {
        // The context is dropped before the device's count is checked; 0 from Release then means
        // the test released every object it made from the device.
        Drop(context);
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u) << "every object was given back";
        }
        D3D11Test_Reset();
        DXGITest_Reset();
    }

    // One level, one slice, one sample; initial data is passed only when pixels are given, with
    // pitch as its row pitch in bytes.
    ID3D11Texture2D* Texture(DXGI_FORMAT format, UINT width, UINT height, UINT usage, UINT bind, UINT access,
                             const void* pixels = nullptr, UINT pitch = 0) {
        D3D11_TEXTURE2D_DESC desc{width, height, 1, 1, format, {1, 0}, usage, bind, access, 0};
        D3D11_SUBRESOURCE_DATA data{pixels, pitch, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, pixels != nullptr ? &data : nullptr, &texture), S_OK);
        return texture;
    }
    // The level 0 bytes of a texture, through a staging copy.
    std::vector<std::uint8_t> ReadBack(ID3D11Texture2D* texture, std::size_t bytes) {
        // The staging twin has the same format and size with CPU read access. bytes are copied
        // from the start of the mapped data in one block; the vector stays zero-filled if the
        // staging texture or the map fails.
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        ID3D11Texture2D* staging = Texture(desc.Format, desc.Width, desc.Height, D3D11_USAGE_STAGING, 0,
                                           D3D11_CPU_ACCESS_READ);
        std::vector<std::uint8_t> out(bytes);
        if (staging == nullptr) return out;
        context->CopyResource(staging, texture);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        if (mapped.pData != nullptr) std::memcpy(out.data(), mapped.pData, bytes);
        context->Unmap(staging, 0);
        staging->Release();
        return out;
    }

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
};

TEST(DXGIFactory, EachCreationPathGivesAFactoryWithTheGlAdapterAndTheDisplays) {
    ASSERT_EQ(Gl::RequestedMode(), Gl::Mode::Offscreen);
    struct Case {
        const char* Path;
        bool AnswersFactory6;
    };
    // The factories from CreateDXGIFactory2 and CreateDXGIFactory1 answer IDXGIFactory6; the one
    // from CreateDXGIFactory does not.
    for (const Case& c : {Case{"CreateDXGIFactory2", true}, Case{"CreateDXGIFactory1", true},
                          Case{"CreateDXGIFactory", false}}) {
        SCOPED_TRACE(c.Path);
        HMODULE dxgi = LoadLibraryA("dxgi.dll");
        ASSERT_NE(dxgi, nullptr);
        void* made = nullptr;
        FARPROC function = GetProcAddress(dxgi, c.Path);
        ASSERT_NE(function, nullptr);
        // CreateDXGIFactory2 takes a flags argument before the interface id, so it needs its own
        // function pointer type.
        if (std::string(c.Path) == "CreateDXGIFactory2")
            ASSERT_EQ(reinterpret_cast<HRESULT (*)(UINT, REFIID, void**)>(function)(0, IID_IDXGIFactory, &made), S_OK);
        else
            ASSERT_EQ(reinterpret_cast<HRESULT (*)(REFIID, void**)>(function)(IID_IDXGIFactory, &made), S_OK);
        auto* factory = static_cast<IDXGIFactory*>(made);
        void* six = nullptr;
        EXPECT_EQ(factory->QueryInterface(IID_IDXGIFactory6, &six) == S_OK, c.AnswersFactory6);
        if (six != nullptr) static_cast<IDXGIFactory6*>(six)->Release();
        IDXGIAdapter* adapter = nullptr;
        ASSERT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
        DXGI_ADAPTER_DESC desc{};
        ASSERT_EQ(adapter->GetDesc(&desc), S_OK);
        EXPECT_NE(desc.Description[0], 0) << "named after the GL renderer";
        EXPECT_EQ(desc.DedicatedVideoMemory, 0u) << "GL does not tell";
        IDXGIOutput* output = nullptr;
        // An output is optional here, so its description is checked only when output 0 exists; its
        // desktop rectangle must then have positive width.
        if (adapter->EnumOutputs(0, &output) == S_OK) {
            DXGI_OUTPUT_DESC out{};
            EXPECT_EQ(output->GetDesc(&out), S_OK);
            EXPECT_GT(out.DesktopCoordinates.right, out.DesktopCoordinates.left);
            output->Release();
        }
        // Pre-set to 0x1 so the test sees the failing call write nullptr into it.
        IDXGIAdapter* none = reinterpret_cast<IDXGIAdapter*>(0x1);
        EXPECT_EQ(factory->EnumAdapters(1, &none), DXGI_ERROR_NOT_FOUND);
        EXPECT_EQ(none, nullptr);
        adapter->Release();
        // The adapter is released first, so 0 here means nothing else still holds the factory.
        EXPECT_EQ(factory->Release(), 0u);
        FreeLibrary(dxgi);
    }
}

TEST(DXGIFactory, AddedAdaptersAndOutputsAreListedAndEveryAdapterInterfaceAnswers) {
    // Output 0 goes to adapter 0; then a second adapter with 256 << 20 = 268435456 bytes of
    // dedicated memory gets an output at x 800..1600 that is not attached to the desktop.
    DXGITest_AddOutput(0, u"\\\\.\\DISPLAY1", RECT{0, 0, 800, 600}, true);
    DXGITest_AddAdapter(u"Second adapter", 256u << 20);
    DXGITest_AddOutput(1, u"\\\\.\\DISPLAY2", RECT{800, 0, 1600, 600}, false);
    IDXGIFactory6* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory2(0, IID_IDXGIFactory6, reinterpret_cast<void**>(&factory)), S_OK);
    void* made = nullptr;
    // Index 1 with the high-performance preference gives the adapter added second, asked for
    // directly as IDXGIAdapter4.
    ASSERT_EQ(factory->EnumAdapterByGpuPreference(1, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_IDXGIAdapter4, &made),
              S_OK);
    auto* second = static_cast<IDXGIAdapter4*>(made);
    DXGI_ADAPTER_DESC desc{};
    second->GetDesc(&desc);
    EXPECT_EQ(std::u16string(desc.Description), u"Second adapter");
    EXPECT_EQ(desc.DedicatedVideoMemory, 256u << 20);
    IDXGIOutput* output = nullptr;
    ASSERT_EQ(second->EnumOutputs(0, &output), S_OK);
    DXGI_OUTPUT_DESC out{};
    output->GetDesc(&out);
    EXPECT_EQ(out.DesktopCoordinates.left, 800);
    EXPECT_EQ(out.AttachedToDesktop, FALSE);
    output->Release();
    // Adapter 1 has only the one output added to it.
    EXPECT_EQ(second->EnumOutputs(1, &output), DXGI_ERROR_NOT_FOUND);
    second->Release();
    IDXGIAdapter* first = nullptr;
    ASSERT_EQ(factory->EnumAdapters(0, &first), S_OK);
    ASSERT_EQ(first->EnumOutputs(0, &output), S_OK);
    output->GetDesc(&out);
    EXPECT_EQ(std::u16string(out.DeviceName), u"\\\\.\\DISPLAY1");
    EXPECT_EQ(out.DesktopCoordinates.right, 800);
    output->Release();
    first->Release();
    factory->Release();
    // This test is outside the fixture, so it calls the reset hook itself.
    DXGITest_Reset();
}

TEST(D3D11Create, LevelsAreTakenInTheOrderAskedAndRefusalFails) {
    const D3D_FEATURE_LEVEL onlyEleven[] = {D3D_FEATURE_LEVEL_11_0};
    ID3D11Device* device = nullptr;
    D3D_FEATURE_LEVEL level = 0;
    // Only 11_0 is offered, so it is chosen even though the fixture gets 11_1; the context out
    // pointer may be nullptr.
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, onlyEleven, 1, D3D11_SDK_VERSION,
                                &device, &level, nullptr),
              S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
    EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
    IDXGIDevice1* dxgi = nullptr;
    // The device also answers IDXGIDevice1, and a maximum frame latency of 1 is accepted.
    ASSERT_EQ(device->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&dxgi)), S_OK);
    EXPECT_EQ(dxgi->SetMaximumFrameLatency(1), S_OK);
    dxgi->Release();
    EXPECT_EQ(device->Release(), 0u);

    // A level missing from the supported ones; with no other level in the list, creation fails
    // with E_INVALIDARG.
    const D3D_FEATURE_LEVEL tooNew[] = {0xC100};
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, tooNew, 1, D3D11_SDK_VERSION, &device,
                                nullptr, nullptr),
              E_INVALIDARG);
    D3D11Test_RefuseCreation(true);
    // With creation refused, even the default levels (nullptr, count 0) fail with E_FAIL.
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                nullptr, nullptr),
              E_FAIL);
    // Before these calls device still held the released device's address, so nullptr here shows a
    // failing call writes its out pointer.
    EXPECT_EQ(device, nullptr);
    // Outside the fixture, this test calls the reset hook itself after refusing creation.
    D3D11Test_Reset();
}

TEST_F(D3D11Device, FormatSupportFollowsTheTableAndHiddenFormats) {
    struct Case {
        DXGI_FORMAT Format;
        UINT MustHave;
        UINT MustLack;
    };
    // Each row names bits the format must report and bits it must not, 0 requiring nothing absent.
    // Depth, BC1 and typeless R24G8 must not report render-target support, and R8G8B8A8 must not
    // report depth-stencil.
    const Case cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET,
         D3D11_FORMAT_SUPPORT_DEPTH_STENCIL},
        {DXGI_FORMAT_B5G6R5_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET, 0},
        {DXGI_FORMAT_B4G4R4A4_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D, 0},
        {DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL, D3D11_FORMAT_SUPPORT_RENDER_TARGET},
        {DXGI_FORMAT_D32_FLOAT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL, 0},
        {DXGI_FORMAT_BC1_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D, D3D11_FORMAT_SUPPORT_RENDER_TARGET},
        {DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET, 0},
        {DXGI_FORMAT_R24G8_TYPELESS, D3D11_FORMAT_SUPPORT_TEXTURE2D, D3D11_FORMAT_SUPPORT_RENDER_TARGET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Format);
        UINT support = 0;
        ASSERT_EQ(device->CheckFormatSupport(c.Format, &support), S_OK);
        EXPECT_EQ(support & c.MustHave, c.MustHave);
        EXPECT_EQ(support & c.MustLack, 0u);
    }
    // support starts at 1 so the test sees the refused query write 0.
    UINT support = 1;
    EXPECT_EQ(device->CheckFormatSupport(3, &support), E_FAIL) << "a format the table lacks";
    EXPECT_EQ(support, 0u);
    // Once hidden, B5G6R5 is refused both by the query and by texture creation, though it passed
    // the table check above.
    D3D11Test_HideFormat(DXGI_FORMAT_B5G6R5_UNORM, true);
    EXPECT_EQ(device->CheckFormatSupport(DXGI_FORMAT_B5G6R5_UNORM, &support), E_FAIL);
    D3D11_TEXTURE2D_DESC desc{4, 4, 1, 1, DXGI_FORMAT_B5G6R5_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, 0, 0, 0};
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), E_INVALIDARG);
    UINT levels = 9;
    // levels starts at 9 so the test sees one sample on R8G8B8A8 written as one quality level.
    EXPECT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 1, &levels), S_OK);
    EXPECT_EQ(levels, 1u);
    // Formats that can be drawn into offer 2, 4 and 8 samples (up to a test's limit); others none.
    const struct {
        DXGI_FORMAT Format;
        UINT Count, Levels;
    } sampleCases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, 4, 1}, {DXGI_FORMAT_R8G8B8A8_UNORM, 8, 1}, {DXGI_FORMAT_R8G8B8A8_UNORM, 3, 0},
        {DXGI_FORMAT_D16_UNORM, 2, 1},      {DXGI_FORMAT_D16_UNORM, 4, 0},      {DXGI_FORMAT_BC1_UNORM, 4, 0},
    };
    // D16 is limited to 2 samples, so 2 gives one level and 4 none; 3 is not among 2, 4 and 8, and
    // BC1 cannot be drawn into, so both give 0.
    D3D11Test_LimitSampleCount(DXGI_FORMAT_D16_UNORM, 2);
    for (const auto& c : sampleCases) {
        SCOPED_TRACE(testing::Message() << c.Format << " x" << c.Count);
        EXPECT_EQ(device->CheckMultisampleQualityLevels(c.Format, c.Count, &levels), S_OK);
        EXPECT_EQ(levels, c.Levels);
    }
}

TEST_F(D3D11Device, PixelsTravelThroughInitialDataUpdatesCopiesAndMaps) {
    // 3 x 2 B5G6R5 pixels with a padded source pitch.
    const std::uint16_t source[2][4] = {{0xF800, 0x07E0, 0x001F, 0xDEAD}, {0xFFFF, 0x0000, 0x1234, 0xBEEF}};
    // Rows lie 8 bytes apart but 3 texels of 2 bytes take 6, so 0xDEAD and 0xBEEF are padding that
    // must not reach the texture. ReadBack returns packed 6-byte rows: index 5 is row 1, x 2.
    ID3D11Texture2D* texture = Texture(DXGI_FORMAT_B5G6R5_UNORM, 3, 2, D3D11_USAGE_DEFAULT,
                                       D3D11_BIND_SHADER_RESOURCE, 0, source, 8);
    ASSERT_NE(texture, nullptr);
    std::vector<std::uint8_t> back = ReadBack(texture, 12);
    const std::uint16_t* pixels = reinterpret_cast<const std::uint16_t*>(back.data());
    EXPECT_EQ(pixels[0], 0xF800);
    EXPECT_EQ(pixels[2], 0x001F);
    EXPECT_EQ(pixels[5], 0x1234);
    // A box update of the middle column.
    const std::uint16_t column[2] = {0xAAAA, 0x5555};
    // Box x 1..2, y 0..2 is the middle column, and a 2-byte source pitch is one texel per row.
    // Index 1 is (1, 0) and 4 is (1, 1); index 3, texel (0, 1), keeps 0xFFFF.
    D3D11_BOX box{1, 0, 0, 2, 2, 1};
    context->UpdateSubresource(texture, 0, &box, column, 2, 0);
    back = ReadBack(texture, 12);
    pixels = reinterpret_cast<const std::uint16_t*>(back.data());
    EXPECT_EQ(pixels[1], 0xAAAA);
    EXPECT_EQ(pixels[4], 0x5555);
    EXPECT_EQ(pixels[3], 0xFFFF) << "outside the box unchanged";
    texture->Release();

    // A dynamic texture maps for writing only, and its bytes reach the GL texture.
    ID3D11Texture2D* dynamic = Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 2, 1, D3D11_USAGE_DYNAMIC,
                                       D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE);
    // Dynamic with write-only CPU access: a read map is refused, and WRITE_DISCARD gives a pitch
    // of 2 texels x 4 bytes.
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(dynamic, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
    ASSERT_EQ(context->Map(dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    EXPECT_EQ(mapped.RowPitch, 8u);
    // Index 1 is the second texel; the word is compared as written, so its byte order does not
    // matter.
    static_cast<std::uint32_t*>(mapped.pData)[1] = 0x11223344u;
    context->Unmap(dynamic, 0);
    back = ReadBack(dynamic, 8);
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(back.data())[1], 0x11223344u);
    dynamic->Release();
}

TEST_F(D3D11Device, ClearsFillRenderTargetsAndViewsKeepTheirResources) {
    ID3D11Texture2D* target = Texture(DXGI_FORMAT_B8G8R8A8_UNORM, 4, 4, D3D11_USAGE_DEFAULT,
                                      D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0);
    ASSERT_NE(target, nullptr);
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, &view), S_OK);
    ID3D11ShaderResourceView* shaderView = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(target, nullptr, &shaderView), S_OK);
    target->Release();  // the views keep it
    // B8G8R8A8 red stores bytes 00 00 FF FF, read as 0xFFFF0000; index 15 is the last texel of the
    // 4 x 4 target.
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    context->ClearRenderTargetView(view, red);
    ID3D11Resource* resource = nullptr;
    // GetResource hands back the texture the views kept alive, with a reference the test releases
    // afterwards.
    view->GetResource(&resource);
    ASSERT_NE(resource, nullptr);
    std::vector<std::uint8_t> back = ReadBack(static_cast<ID3D11Texture2D*>(resource), 64);
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(back.data())[15], 0xFFFF0000u) << "B8G8R8A8 red";
    resource->Release();
    view->Release();
    shaderView->Release();

    // A typeless 24/8 depth texture viewed as depth and as shader input; a view outside the family is refused.
    ID3D11Texture2D* depth = Texture(DXGI_FORMAT_R24G8_TYPELESS, 4, 4, D3D11_USAGE_DEFAULT,
                                     D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE, 0);
    ASSERT_NE(depth, nullptr);
    D3D11_DEPTH_STENCIL_VIEW_DESC dsv{DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_DSV_DIMENSION_TEXTURE2D, 0, 0};
    ID3D11DepthStencilView* depthView = nullptr;
    // R24G8_TYPELESS is viewed as D24_UNORM_S8_UINT for depth and R24_UNORM_X8_TYPELESS for
    // sampling.
    ASSERT_EQ(device->CreateDepthStencilView(depth, &dsv, &depthView), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC srv{DXGI_FORMAT_R24_UNORM_X8_TYPELESS, D3D11_VIEW_DIMENSION_TEXTURE2D, 0, 1};
    ID3D11ShaderResourceView* depthShaderView = nullptr;
    EXPECT_EQ(device->CreateShaderResourceView(depth, &srv, &depthShaderView), S_OK);
    srv.Format = DXGI_FORMAT_R32_FLOAT;
    ID3D11ShaderResourceView* wrong = nullptr;
    EXPECT_EQ(device->CreateShaderResourceView(depth, &srv, &wrong), E_INVALIDARG);
    // Nothing reads the cleared depth and stencil back; the clear only runs on the view before the
    // views and texture are released.
    context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.5f, 3);
    Drop(depthShaderView);
    depthView->Release();
    depth->Release();
}

TEST_F(D3D11Device, BuffersAndVolumeTexturesMapCopyAndUpdate) {
    D3D11_BUFFER_DESC desc{16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* dynamic = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &dynamic), S_OK);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    // A second map of the same buffer before Unmap is refused, and the first mapping stays usable
    // for the fill below.
    EXPECT_EQ(context->Map(dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG) << "already mapped";
    std::memset(mapped.pData, 0x5A, 16);
    context->Unmap(dynamic, 0);
    D3D11_BUFFER_DESC stagingDesc{16, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    ID3D11Buffer* staging = nullptr;
    ASSERT_EQ(device->CreateBuffer(&stagingDesc, nullptr, &staging), S_OK);
    context->CopyResource(staging, dynamic);
    // For a buffer the box's left and right are byte offsets, so bytes 4 and 5 get 1 and 2 and the
    // pitches go unused; byte 0 keeps 0x5A from the copy.
    const std::uint8_t patch[2] = {1, 2};
    D3D11_BOX box{4, 0, 0, 6, 1, 1};
    context->UpdateSubresource(staging, 0, &box, patch, 0, 0);
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    const auto* bytes = static_cast<const std::uint8_t*>(mapped.pData);
    EXPECT_EQ(bytes[0], 0x5A);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[5], 2);
    context->Unmap(staging, 0);
    desc.ByteWidth = 0;
    ID3D11Buffer* empty = nullptr;
    // A buffer of zero bytes is refused.
    EXPECT_EQ(device->CreateBuffer(&desc, nullptr, &empty), E_INVALIDARG);
    staging->Release();
    dynamic->Release();

    // 4 x 4 x 2 one-byte texels: row pitch 4, slice pitch 16, so byte 16 is the first texel of
    // slice 1, and the staging map must report the same depth pitch.
    std::vector<std::uint8_t> slices(4 * 4 * 2, 0);
    slices[16] = 0x77;  // slice 1, first texel
    D3D11_TEXTURE3D_DESC volume{4, 4, 2, 1, DXGI_FORMAT_R8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA data{slices.data(), 4, 16};
    ID3D11Texture3D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture3D(&volume, &data, &texture), S_OK);
    volume.Usage = D3D11_USAGE_STAGING;
    volume.BindFlags = 0;
    volume.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture3D* readable = nullptr;
    ASSERT_EQ(device->CreateTexture3D(&volume, nullptr, &readable), S_OK);
    context->CopyResource(readable, texture);
    ASSERT_EQ(context->Map(readable, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    EXPECT_EQ(mapped.DepthPitch, 16u);
    EXPECT_EQ(static_cast<const std::uint8_t*>(mapped.pData)[16], 0x77);
    context->Unmap(readable, 0);
    readable->Release();
    texture->Release();
}

// A box update writes the box's texels from a padded source, wherever the box lies, and leaves every other texel
// of the level as it was: on a plain texture and on a volume.
TEST_F(D3D11Device, BoxUpdatesWriteTheBoxFromPaddedRowsAndSlicesAndNothingElse) {
    struct Case {
        const char* Name;
        UINT Width, Height, Depth;
        D3D11_BOX Box;
        UINT RowPitch, DepthPitch;
    };
    // The inner box is x 1..3, y 1..3 of a 4 x 3 texture with row pitch 5, three pad bytes after
    // each 2-texel row. The second-slice box has 2-texel rows in a 3-byte pitch and slices 7
    // apart; the both-slices box packs its 3-texel rows and pads each slice from 6 to 8 bytes.
    const Case cases[] = {
        {"plain, inner box", 4, 3, 1, {1, 1, 0, 3, 3, 1}, 5, 0},
        {"plain, last row to the right edge", 4, 3, 1, {1, 2, 0, 4, 3, 1}, 4, 0},
        {"volume, second slice", 4, 4, 2, {2, 1, 1, 4, 3, 2}, 3, 7},
        {"volume, both slices", 4, 4, 2, {0, 0, 0, 3, 2, 2}, 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const UINT texels = c.Width * c.Height * c.Depth;
        std::vector<std::uint8_t> start(texels);
        // Each texel starts as its own index, so any stray write shows.
        for (UINT i = 0; i < texels; ++i) start[i] = static_cast<std::uint8_t>(i);
        // The source: texel (x, y, z) of the box is 0x80 + 16 z + 4 y + x, padding bytes 0xEE.
        std::vector<std::uint8_t> source(static_cast<std::size_t>(c.DepthPitch != 0 ? c.DepthPitch * 2 : c.RowPitch * 3), 0xEE);
        // source holds two slices at DepthPitch for a volume, else three rows at RowPitch, enough
        // for each box here. Example: texel (2, 1, 1) of the second-slice box is 0x80 + 16 + 4 + 2
        // = 0x96, at source byte 0 and want byte (1 x 4 + 1) x 4 + 2 = 22.
        std::vector<std::uint8_t> want = start;
        for (UINT z = c.Box.front; z < c.Box.back; ++z)
            for (UINT y = c.Box.top; y < c.Box.bottom; ++y)
                for (UINT x = c.Box.left; x < c.Box.right; ++x) {
                    const auto v = static_cast<std::uint8_t>(0x80 + 16 * z + 4 * y + x);
                    source[(z - c.Box.front) * c.DepthPitch + (y - c.Box.top) * c.RowPitch + (x - c.Box.left)] = v;
                    want[(z * c.Height + y) * c.Width + x] = v;
                }
        std::vector<std::uint8_t> got(texels);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Depth 1 uses a 2D texture uploaded with a packed row pitch of Width; ReadBack then
        // returns the level as packed rows.
        if (c.Depth == 1) {
            ID3D11Texture2D* texture = Texture(DXGI_FORMAT_R8_UNORM, c.Width, c.Height, D3D11_USAGE_DEFAULT,
                                               D3D11_BIND_SHADER_RESOURCE, 0, start.data(), c.Width);
            ASSERT_NE(texture, nullptr);
            context->UpdateSubresource(texture, 0, &c.Box, source.data(), c.RowPitch, c.DepthPitch);
            got = ReadBack(texture, texels);
            texture->Release();
        } else {
            D3D11_TEXTURE3D_DESC volume{c.Width, c.Height, c.Depth, 1, DXGI_FORMAT_R8_UNORM, D3D11_USAGE_DEFAULT,
                                        D3D11_BIND_SHADER_RESOURCE, 0, 0};
            // The start data is packed: rows Width bytes apart, slices Width x Height.
            const D3D11_SUBRESOURCE_DATA data{start.data(), c.Width, c.Width * c.Height};
            ID3D11Texture3D *texture = nullptr, *readable = nullptr;
            ASSERT_EQ(device->CreateTexture3D(&volume, &data, &texture), S_OK);
            context->UpdateSubresource(texture, 0, &c.Box, source.data(), c.RowPitch, c.DepthPitch);
            volume.Usage = D3D11_USAGE_STAGING;
            volume.BindFlags = 0;
            volume.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
            ASSERT_EQ(device->CreateTexture3D(&volume, nullptr, &readable), S_OK);
            context->CopyResource(readable, texture);
            ASSERT_EQ(context->Map(readable, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
            // Rows are copied at the mapped pitches, which may exceed the packed ones, into the
            // same packed layout as want.
            for (UINT z = 0; z < c.Depth; ++z)
                for (UINT y = 0; y < c.Height; ++y)
                    std::memcpy(got.data() + (z * c.Height + y) * c.Width,
                                static_cast<const std::uint8_t*>(mapped.pData) + z * mapped.DepthPitch + y * mapped.RowPitch,
                                c.Width);
            context->Unmap(readable, 0);
            readable->Release();
            texture->Release();
        }
        EXPECT_EQ(got, want);
    }
}

TEST_F(D3D11Device, SwapChainsOfBothPathsHandOutTheirBuffer) {
    IDXGIFactory2* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory2(0, IID_IDXGIFactory2, reinterpret_cast<void**>(&factory)), S_OK);
    DXGI_SWAP_CHAIN_DESC desc{};
    // The legacy path: one 64 x 32 buffer in a windowed chain.
    desc.BufferDesc = DXGI_MODE_DESC{64, 32, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
    desc.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.Windowed = TRUE;
    IDXGISwapChain* plain = nullptr;
    ASSERT_EQ(factory->CreateSwapChain(device, &desc, &plain), S_OK);
    // The newer path: 32 x 16, two buffers, flip-discard, with no window handle.
    DXGI_SWAP_CHAIN_DESC1 desc1{32, 16, DXGI_FORMAT_R8G8B8A8_UNORM, FALSE, {1, 0}, DXGI_USAGE_RENDER_TARGET_OUTPUT,
                                2, 0, DXGI_SWAP_EFFECT_FLIP_DISCARD, 0, 0};
    IDXGISwapChain1* modern = nullptr;
    ASSERT_EQ(factory->CreateSwapChainForHwnd(device, nullptr, &desc1, nullptr, nullptr, &modern), S_OK);
    // Each chain's buffer 0 is a texture whose width matches the chain's own description, and it
    // can become a render target.
    for (IDXGISwapChain* chain : {plain, static_cast<IDXGISwapChain*>(modern)}) {
        ID3D11Texture2D* buffer = nullptr;
        ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
        D3D11_TEXTURE2D_DESC texture{};
        buffer->GetDesc(&texture);
        DXGI_SWAP_CHAIN_DESC chainDesc{};
        chain->GetDesc(&chainDesc);
        EXPECT_EQ(texture.Width, chainDesc.BufferDesc.Width);
        EXPECT_EQ(texture.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
        ID3D11RenderTargetView* view = nullptr;
        EXPECT_EQ(device->CreateRenderTargetView(buffer, nullptr, &view), S_OK);
        Drop(view);
        buffer->Release();
    }
    // Both chains report 0 once their buffer and view references are gone.
    EXPECT_EQ(plain->Release(), 0u);
    EXPECT_EQ(modern->Release(), 0u);
    EXPECT_EQ(factory->Release(), 0u);
}

}  // namespace
