// The "dxgi.dll" stand-in's interfaces: the factory (plain, 1, 2 and 6), adapters, outputs and swap chains.
//
// CreateDXGIFactory1 / CreateDXGIFactory2 (by name from the module) give a factory answering for every factory
// interface; the plain CreateDXGIFactory gives one answering for IDXGIFactory alone, as a system without the
// newer functions would. It lists one adapter, the GL renderer (its description is the
// renderer's name; no dedicated memory is reported since GL does not tell), whose outputs are the displays with
// their desktop rectangles. Tests may add adapters and outputs (DXGITest_*). Swap chains keep their buffer as a
// 2D texture of the "d3d11.dll" device (multisampled buffers are stored with one sample); Present shows it
// stretched over the window's client area (offscreen: into the framebuffer object kept for the window, see
// gl/GlCore.h). A sync interval of 1 waits through the GL swap interval where the driver offers one, else
// through the vertical-blank clock (user/VBlankClock.h). Every object and call belongs to the main thread.
#pragma once

#include "Platform/Win32/WinTypes.h"
#include "Platform/Win32/shell/Com.h"
#include "Platform/Win32/user/User32.h"

namespace Win32 {

using DXGI_FORMAT = UINT;

// The formats by their numbers (only those the back end names).
constexpr DXGI_FORMAT DXGI_FORMAT_UNKNOWN = 0;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32A32_FLOAT = 2;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32_FLOAT = 6;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16B16A16_FLOAT = 10;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16B16A16_UNORM = 11;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32_FLOAT = 16;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_TYPELESS = 27;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_UNORM = 28;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_UINT = 30;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16_FLOAT = 34;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16_UNORM = 35;
constexpr DXGI_FORMAT DXGI_FORMAT_R32_TYPELESS = 39;
constexpr DXGI_FORMAT DXGI_FORMAT_D32_FLOAT = 40;
constexpr DXGI_FORMAT DXGI_FORMAT_R32_FLOAT = 41;
constexpr DXGI_FORMAT DXGI_FORMAT_R32_UINT = 42;
constexpr DXGI_FORMAT DXGI_FORMAT_R24G8_TYPELESS = 44;
constexpr DXGI_FORMAT DXGI_FORMAT_D24_UNORM_S8_UINT = 45;
constexpr DXGI_FORMAT DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8_UNORM = 49;
constexpr DXGI_FORMAT DXGI_FORMAT_R16_TYPELESS = 53;
constexpr DXGI_FORMAT DXGI_FORMAT_R16_FLOAT = 54;
constexpr DXGI_FORMAT DXGI_FORMAT_D16_UNORM = 55;
constexpr DXGI_FORMAT DXGI_FORMAT_R16_UNORM = 56;
constexpr DXGI_FORMAT DXGI_FORMAT_R16_UINT = 57;
constexpr DXGI_FORMAT DXGI_FORMAT_R8_UNORM = 61;
constexpr DXGI_FORMAT DXGI_FORMAT_BC1_UNORM = 71;
constexpr DXGI_FORMAT DXGI_FORMAT_BC2_UNORM = 74;
constexpr DXGI_FORMAT DXGI_FORMAT_BC3_UNORM = 77;
constexpr DXGI_FORMAT DXGI_FORMAT_B5G6R5_UNORM = 85;
constexpr DXGI_FORMAT DXGI_FORMAT_B5G5R5A1_UNORM = 86;
constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8A8_UNORM = 87;
constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8X8_UNORM = 88;
constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8A8_TYPELESS = 90;
constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8X8_TYPELESS = 92;
constexpr DXGI_FORMAT DXGI_FORMAT_BC7_TYPELESS = 97;
constexpr DXGI_FORMAT DXGI_FORMAT_BC7_UNORM = 98;
constexpr DXGI_FORMAT DXGI_FORMAT_BC7_UNORM_SRGB = 99;
constexpr DXGI_FORMAT DXGI_FORMAT_B4G4R4A4_UNORM = 115;

constexpr UINT DXGI_USAGE_SHADER_INPUT = 0x10;
constexpr UINT DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
constexpr UINT DXGI_MWA_NO_WINDOW_CHANGES = 0x1;
constexpr UINT DXGI_MWA_NO_ALT_ENTER = 0x2;
constexpr UINT DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 0x2;
constexpr UINT DXGI_SWAP_EFFECT_DISCARD = 0;
constexpr UINT DXGI_SWAP_EFFECT_SEQUENTIAL = 1;
constexpr UINT DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3;
constexpr UINT DXGI_SWAP_EFFECT_FLIP_DISCARD = 4;
constexpr UINT DXGI_GPU_PREFERENCE_UNSPECIFIED = 0;
constexpr UINT DXGI_GPU_PREFERENCE_MINIMUM_POWER = 1;
constexpr UINT DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE = 2;

constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);

// The interface ids of this stand-in (its own values).
constexpr IID IID_IDXGIFactory = {0x52A1D001, 0x6E0B, 0x4F11, {0x9A, 0x01, 0x3D, 0x11, 0xA0, 0x00, 0x00, 0x01}};
constexpr IID IID_IDXGIFactory1 = {0x52A1D001, 0x6E0B, 0x4F11, {0x9A, 0x01, 0x3D, 0x11, 0xA0, 0x00, 0x00, 0x02}};
constexpr IID IID_IDXGIFactory2 = {0x52A1D001, 0x6E0B, 0x4F11, {0x9A, 0x01, 0x3D, 0x11, 0xA0, 0x00, 0x00, 0x03}};
constexpr IID IID_IDXGIFactory6 = {0x52A1D001, 0x6E0B, 0x4F11, {0x9A, 0x01, 0x3D, 0x11, 0xA0, 0x00, 0x00, 0x07}};
constexpr IID IID_IDXGIAdapter = {0x52A1D001, 0x6E0B, 0x4F11, {0x9A, 0x01, 0x3D, 0x11, 0xA0, 0x00, 0x01, 0x00}};
constexpr IID IID_IDXGIAdapter1 = {0x52A1D001, 0x6E0B, 0x4F11, {0x9A, 0x01, 0x3D, 0x11, 0xA0, 0x00, 0x01, 0x01}};
constexpr IID IID_IDXGIAdapter2 = {0x52A1D001, 0x6E0B, 0x4F11, {0x9A, 0x01, 0x3D, 0x11, 0xA0, 0x00, 0x01, 0x02}};
constexpr IID IID_IDXGIAdapter3 = {0x52A1D001, 0x6E0B, 0x4F11, {0x9A, 0x01, 0x3D, 0x11, 0xA0, 0x00, 0x01, 0x03}};
constexpr IID IID_IDXGIAdapter4 = {0x52A1D001, 0x6E0B, 0x4F11, {0x9A, 0x01, 0x3D, 0x11, 0xA0, 0x00, 0x01, 0x04}};
constexpr IID IID_IDXGIOutput1 = {0x52A1D001, 0x6E0B, 0x4F11, {0x9A, 0x01, 0x3D, 0x11, 0xA0, 0x00, 0x03, 0x01}};
constexpr IID IID_IDXGIDevice1 = {0x52A1D001, 0x6E0B, 0x4F11, {0x9A, 0x01, 0x3D, 0x11, 0xA0, 0x00, 0x02, 0x01}};

struct DXGI_RATIONAL {
    UINT Numerator;
    UINT Denominator;
};

struct DXGI_SAMPLE_DESC {
    UINT Count;
    UINT Quality;
};

struct DXGI_MODE_DESC {
    UINT Width;
    UINT Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    UINT ScanlineOrdering;
    UINT Scaling;
};

struct DXGI_ADAPTER_DESC {
    WCHAR Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    SIZE_T DedicatedVideoMemory;
    SIZE_T DedicatedSystemMemory;
    SIZE_T SharedSystemMemory;
};

struct DXGI_OUTPUT_DESC {
    WCHAR DeviceName[32];
    RECT DesktopCoordinates;
    BOOL AttachedToDesktop;
    UINT Rotation;
    HMONITOR Monitor;
};

struct DXGI_SWAP_CHAIN_DESC {
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT BufferUsage;
    UINT BufferCount;
    HWND OutputWindow;
    BOOL Windowed;
    UINT SwapEffect;
    UINT Flags;
};

struct DXGI_SWAP_CHAIN_DESC1 {
    UINT Width;
    UINT Height;
    DXGI_FORMAT Format;
    BOOL Stereo;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT BufferUsage;
    UINT BufferCount;
    UINT Scaling;
    UINT SwapEffect;
    UINT AlphaMode;
    UINT Flags;
};

struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
    DXGI_RATIONAL RefreshRate;
    UINT ScanlineOrdering;
    UINT Scaling;
    BOOL Windowed;
};

class IDXGIOutput : public IUnknown {
public:
    virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
    virtual HRESULT WaitForVBlank() = 0;
};
class IDXGIOutput1 : public IDXGIOutput {};

class IDXGIAdapter : public IUnknown {
public:
    virtual HRESULT EnumOutputs(UINT index, IDXGIOutput** output) = 0;
    virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};
class IDXGIAdapter1 : public IDXGIAdapter {};
class IDXGIAdapter2 : public IDXGIAdapter1 {};
class IDXGIAdapter3 : public IDXGIAdapter2 {};
class IDXGIAdapter4 : public IDXGIAdapter3 {};

class IDXGISwapChain : public IUnknown {
public:
    virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
    // The buffer (index 0) as the interface asked for (a 2D texture of the device).
    virtual HRESULT GetBuffer(UINT index, REFIID interfaceId, void** out) = 0;
    // Full screen is SDL's desktop full screen of the window.
    virtual HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
    virtual HRESULT GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) = 0;
    virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
    virtual HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) = 0;
    virtual HRESULT GetContainingOutput(IDXGIOutput** output) = 0;
};
class IDXGISwapChain1 : public IDXGISwapChain {};

class IDXGIFactory : public IUnknown {
public:
    virtual HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
    virtual HRESULT MakeWindowAssociation(HWND window, UINT flags) = 0;
    // `device` is the Direct3D 11 device the buffers belong to.
    virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) = 0;
};
class IDXGIFactory1 : public IDXGIFactory {};
class IDXGIFactory2 : public IDXGIFactory1 {
public:
    virtual HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                           const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                           IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain) = 0;
};
class IDXGIFactory6 : public IDXGIFactory2 {
public:
    virtual HRESULT EnumAdapterByGpuPreference(UINT index, UINT preference, REFIID interfaceId, void** adapter) = 0;
};

// The device's DXGI side.
class IDXGIDevice1 : public IUnknown {
public:
    virtual HRESULT SetMaximumFrameLatency(UINT frames) = 0;
};

// The module's exports ("dxgi.dll").
HRESULT CreateDXGIFactory(REFIID interfaceId, void** factory);
HRESULT CreateDXGIFactory1(REFIID interfaceId, void** factory);
HRESULT CreateDXGIFactory2(UINT flags, REFIID interfaceId, void** factory);

// What the swap chains of the process have done since the last DXGITest_Reset (tests read it).
struct DXGITestCounts {
    int Presents;
    UINT LastSyncInterval;
    int VBlankWaits;              // sync-interval waits of presents and IDXGIOutput::WaitForVBlank calls
    int Resizes;                  // successful ResizeBuffers
    int FullscreenChanges;        // SetFullscreenState calls that changed the state
    int ReleasedWhileFullscreen;  // swap chains released in full-screen state (an error of the caller)
};
DXGITestCounts DXGITest_Counts();

// Test controls. Added adapters follow the GL one in the list (dedicated memory in bytes); an added output
// belongs to the adapter of that index (0: the GL adapter, whose own outputs it then replaces); Reset removes
// every addition. The factory functions are hidden with the loader's controls (Stub_HideFunction).
void DXGITest_AddAdapter(const char16_t* description, SIZE_T dedicatedVideoMemory);
void DXGITest_AddOutput(int adapter, const char16_t* name, RECT desktop, bool attached);
void DXGITest_Reset();

}  // namespace Win32
