// The "dxgi.dll" stand-in: the factory functions, the adapter list (the GL renderer and test additions) and
// outputs from the displays; the swap chains are in DXGISwapChain.cpp.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Win32/d3d11/D3D11Objects.h"
#include "Platform/Win32/d3d11/DXGIInternal.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/user/DisplaySettings.h"

namespace Win32 {

namespace Dxgi {

namespace {

// One output's description, copied into a new Output object each time EnumOutputs hands it out.
struct OutputRecord {
    DXGI_OUTPUT_DESC Desc;
};

// Copied by value into every Adapter object, so outputs added later by a test do not reach an
// adapter already handed out.
struct AdapterRecord {
    DXGI_ADAPTER_DESC Desc;
    std::vector<OutputRecord> Outputs;
};

// What the DXGITest_* controls have stored. A non-empty GlAdapterOutputs list takes the place of
// the display enumeration.
struct TestAdditions {
    std::vector<AdapterRecord> Adapters;             // after the GL adapter
    std::vector<OutputRecord> GlAdapterOutputs;      // replace the displays when any
};

// Made on first use. DXGITest_Reset assigns a fresh one over it, which empties both lists at once.
TestAdditions& Additions() {
    static TestAdditions additions;
    return additions;
}

// Copies at most capacity - 1 characters and always writes the terminator; a null text gives an
// empty name. For example, a 40-character name with capacity 32 keeps 31 characters and puts the 0
// at index 31.
void CopyName(WCHAR* out, std::size_t capacity, const char16_t* text) {
    std::size_t i = 0;
    for (; text != nullptr && text[i] != 0 && i + 1 < capacity; ++i) out[i] = text[i];
    out[i] = 0;
}

// The GL adapter: the renderer's name when a context can be had (the one the device will draw with, made now on
// the calling thread's GL window or offscreen), its outputs the displays.
AdapterRecord GlAdapter() {
    AdapterRecord record{};
    // Used when no context can be had, or when glGetString gives null.
    const char* renderer = "OpenGL 3.3 core";
    const Gl::Functions* gl = Gl::Current();
    if (gl == nullptr) gl = D3D11::AcquireGl();
    if (gl != nullptr) {
        const auto* name = reinterpret_cast<const char*>(gl->glGetString(GL_RENDERER));
        if (name != nullptr) renderer = name;
    }
    std::size_t i = 0;
    // Each byte goes through unsigned char, so bytes above 127 are not sign-extended into the
    // WCHAR. The loop stops after 127 characters; record{} was value-initialised, so the
    // terminator is already 0 (a 200-character name keeps 127).
    for (; renderer[i] != 0 && i + 1 < 128; ++i) record.Desc.Description[i] = static_cast<unsigned char>(renderer[i]);
    // GL does not tell the dedicated memory: 0.
    record.Desc.DedicatedVideoMemory = 0;
    // Test outputs for adapter 0 replace the real displays entirely rather than adding to them.
    if (!Additions().GlAdapterOutputs.empty()) {
        record.Outputs = Additions().GlAdapterOutputs;
        return record;
    }
    // The lambda captures nothing, so it converts to the plain callback pointer; the output vector
    // travels through the LPARAM. A monitor whose info cannot be read is skipped, and TRUE keeps
    // the enumeration going.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, RECT*, LPARAM data) -> BOOL {
            MONITORINFOEXW info{};
            info.cbSize = sizeof info;
            if (!GetMonitorInfoW(monitor, &info)) return TRUE;
            OutputRecord output{};
            CopyName(output.Desc.DeviceName, 32, info.szDevice);
            output.Desc.DesktopCoordinates = info.rcMonitor;
            // Rotation stays 0 from the value-initialisation.
            output.Desc.AttachedToDesktop = TRUE;
            output.Desc.Monitor = monitor;
            reinterpret_cast<std::vector<OutputRecord>*>(data)->push_back(output);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&record.Outputs));
    return record;
}

class Adapter final : public ComObject<Adapter, IDXGIAdapter4> {
public:
    // Every adapter interface level maps to this one object, since the derived interfaces add no
    // methods.
    static bool Answers(REFIID id) {
        return IsEqualGUID(id, IID_IDXGIAdapter) || IsEqualGUID(id, IID_IDXGIAdapter1) ||
               IsEqualGUID(id, IID_IDXGIAdapter2) || IsEqualGUID(id, IID_IDXGIAdapter3) ||
               IsEqualGUID(id, IID_IDXGIAdapter4);
    }
    explicit Adapter(AdapterRecord record) : m_record(std::move(record)) {}
    HRESULT EnumOutputs(UINT index, IDXGIOutput** output) override {
        if (output == nullptr) return E_INVALIDARG;
        *output = nullptr;
        // Callers count up from 0 until this error. Each successful call makes a new Output from
        // the stored description.
        if (index >= m_record.Outputs.size()) return DXGI_ERROR_NOT_FOUND;
        *output = MakeOutput(m_record.Outputs[index].Desc);
        return S_OK;
    }
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
        if (desc == nullptr) return E_INVALIDARG;
        *desc = m_record.Desc;
        return S_OK;
    }

private:
    AdapterRecord m_record;
};

// The adapter list: the GL adapter, then the test additions. A software rasteriser given back (see GlCore.h)
// leaves the machine without the GL adapter, as one without a graphics driver.
std::vector<AdapterRecord> AdapterList() {
    std::vector<AdapterRecord> list{GlAdapter()};  // made first: it asks for the context
    // With the GL adapter dropped, the first test addition (if any) becomes index 0.
    if (Gl::RefusedRenderer() != nullptr) list.clear();
    for (const AdapterRecord& added : Additions().Adapters) list.push_back(added);
    return list;
}

class Factory final : public ComObject<Factory, IDXGIFactory6> {
public:
    static bool Answers(REFIID id) {
        return IsEqualGUID(id, IID_IDXGIFactory) || IsEqualGUID(id, IID_IDXGIFactory1) ||
               IsEqualGUID(id, IID_IDXGIFactory2) || IsEqualGUID(id, IID_IDXGIFactory6);
    }
    // A factory made by the plain CreateDXGIFactory is the one of a system without the newer factory functions:
    // it answers for IDXGIFactory alone.
    explicit Factory(bool newer) : m_newer(newer), m_adapters(AdapterList()) {}
    HRESULT QueryInterface(REFIID id, void** out) override {
        // A plain factory refuses every id but IUnknown and IDXGIFactory. A null out is passed on
        // to the base, which decides what to return.
        if (!m_newer && out != nullptr && !IsEqualGUID(id, IID_IUnknown) && !IsEqualGUID(id, IID_IDXGIFactory)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject<Factory, IDXGIFactory6>::QueryInterface(id, out);
    }
    HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
        if (adapter == nullptr) return E_INVALIDARG;
        *adapter = nullptr;
        if (index >= m_adapters.size()) return DXGI_ERROR_NOT_FOUND;
        *adapter = new Adapter(m_adapters[index]);
        return S_OK;
    }
    HRESULT EnumAdapterByGpuPreference(UINT index, UINT preference, REFIID interfaceId, void** adapter) override {
        if (adapter == nullptr) return E_INVALIDARG;
        *adapter = nullptr;
        // Only the three known preference values are accepted; anything above 2 is rejected.
        if (preference > DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE) return E_INVALIDARG;
        // One kind of adapter here: every preference lists them in the same order.
        IDXGIAdapter* found = nullptr;
        const HRESULT result = EnumAdapters(index, &found);
        // An index past the end returns DXGI_ERROR_NOT_FOUND here, and found stays null.
        if (result < 0) return result;
        const HRESULT asked = found->QueryInterface(interfaceId, adapter);
        // On success QueryInterface has added the caller's reference, so dropping the
        // enumeration's reference leaves exactly one. On failure the adapter goes away.
        found->Release();
        return asked;
    }
    // Accepted and ignored: the flags change nothing here.
    HRESULT MakeWindowAssociation(HWND, UINT) override { return S_OK; }
    HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) override {
        if (desc == nullptr) return E_INVALIDARG;
        return MakeSwapChain(device, *desc, swapChain);
    }
    HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc, IDXGIOutput*,
                                   IDXGISwapChain1** swapChain) override {
        if (desc == nullptr || swapChain == nullptr) return E_INVALIDARG;
        // Fields of DESC1 with no place in the plain description (Stereo, Scaling, AlphaMode) and
        // the restrict-to-output argument are dropped.
        DXGI_SWAP_CHAIN_DESC plain{};
        plain.BufferDesc.Width = desc->Width;
        plain.BufferDesc.Height = desc->Height;
        plain.BufferDesc.Format = desc->Format;
        // Without a full-screen description, the refresh rate stays 0/0.
        if (fullscreenDesc != nullptr) plain.BufferDesc.RefreshRate = fullscreenDesc->RefreshRate;
        plain.SampleDesc = desc->SampleDesc;
        plain.BufferUsage = desc->BufferUsage;
        plain.BufferCount = desc->BufferCount;
        plain.OutputWindow = window;
        // A full-screen description with Windowed false makes MakeSwapChain switch the new chain
        // to full screen.
        plain.Windowed = fullscreenDesc == nullptr || fullscreenDesc->Windowed;
        plain.SwapEffect = desc->SwapEffect;
        plain.Flags = desc->Flags;
        IDXGISwapChain* made = nullptr;
        const HRESULT result = MakeSwapChain(device, plain, &made);
        *swapChain = static_cast<IDXGISwapChain1*>(made);
        return result;
    }

private:
    bool m_newer;
    // Adapters a test adds after this factory exists do not appear in it; a new factory is needed
    // to see them.
    std::vector<AdapterRecord> m_adapters;  // listed once, when the factory is made
};

HRESULT MakeFactory(REFIID interfaceId, void** out, bool newer) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    auto* factory = new Factory(newer);
    const HRESULT result = factory->QueryInterface(interfaceId, out);
    // On success the caller holds the reference QueryInterface added. On an unanswered id the
    // factory is freed and *out stays null.
    factory->Release();
    return result;
}

}  // namespace

// Calls GlAdapter anew on each call, so the result follows the current displays and any test
// replacements.
std::vector<DXGI_OUTPUT_DESC> GlAdapterOutputs() {
    std::vector<DXGI_OUTPUT_DESC> outputs;
    for (const OutputRecord& o : GlAdapter().Outputs) outputs.push_back(o.Desc);
    return outputs;
}

}  // namespace Dxgi

HRESULT CreateDXGIFactory(REFIID interfaceId, void** factory) { return Dxgi::MakeFactory(interfaceId, factory, false); }
HRESULT CreateDXGIFactory1(REFIID interfaceId, void** factory) {
    return Dxgi::MakeFactory(interfaceId, factory, true);
}
// The flags are ignored; the result is the same as CreateDXGIFactory1.
HRESULT CreateDXGIFactory2(UINT, REFIID interfaceId, void** factory) {
    return Dxgi::MakeFactory(interfaceId, factory, true);
}

// The description is cut to 127 characters. The adapter has no outputs until DXGITest_AddOutput
// names its index.
void DXGITest_AddAdapter(const char16_t* description, SIZE_T dedicatedVideoMemory) {
    Dxgi::AdapterRecord record{};
    Dxgi::CopyName(record.Desc.Description, 128, description);
    record.Desc.DedicatedVideoMemory = dedicatedVideoMemory;
    Dxgi::Additions().Adapters.push_back(record);
}

void DXGITest_AddOutput(int adapter, const char16_t* name, RECT desktop, bool attached) {
    Dxgi::OutputRecord output{};
    Dxgi::CopyName(output.Desc.DeviceName, 32, name);
    output.Desc.DesktopCoordinates = desktop;
    output.Desc.AttachedToDesktop = attached ? TRUE : FALSE;
    auto& additions = Dxgi::Additions();
    // Index n above 0 maps to Adapters[n - 1]: after two additions, 2 reaches the second and 3 is
    // silently dropped, as is any negative index. Monitor stays null.
    if (adapter == 0)
        additions.GlAdapterOutputs.push_back(output);
    else if (adapter > 0 && static_cast<std::size_t>(adapter) <= additions.Adapters.size())
        additions.Adapters[static_cast<std::size_t>(adapter) - 1].Outputs.push_back(output);
}

void DXGITest_Reset() {
    // Factories already made keep their own adapter copies and are not affected.
    Dxgi::Additions() = Dxgi::TestAdditions{};
    Dxgi::ResetCounts();
}

// The table under which the three factory functions are found by name for "dxgi.dll".
static ModuleExports s_dxgi{
    "dxgi.dll", {WIN32_EXPORT(CreateDXGIFactory), WIN32_EXPORT(CreateDXGIFactory1), WIN32_EXPORT(CreateDXGIFactory2)}};

}  // namespace Win32
