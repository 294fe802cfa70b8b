// Fuzz target: any bytes as shader code for the Direct3D 9 stand-in's CreateVertexShader and CreatePixelShader,
// and for the Direct3D 11 stand-in's CreateVertexShader, CreatePixelShader and CreateInputLayout, on offscreen
// devices (the header, stage, inputs and length are read; well-formed code is compiled by GL); and the same bytes
// as a game gives them to the library's shader handles (CreatePixelShaderFromMemory and the vertex form) with
// either Direct3D back end answering, the handle deleted again when it was made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Entries.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Setup.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/d3d11/D3D11.h"
#include "Platform/Win32/d3d9/D3D9.h"
#include "fuzz/OwnFolder.h"

using namespace Win32;

namespace {

IDirect3DDevice9* Device() {
    static IDirect3DDevice9* device = [] {
        setenv("RAZOD_GL", "offscreen", 0);
        IDirect3DDevice9* made = nullptr;
        if (IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION)) {
            D3DPRESENT_PARAMETERS p{};
            p.BackBufferWidth = p.BackBufferHeight = 4;
            p.BackBufferFormat = D3DFMT_X8R8G8B8;
            p.Windowed = TRUE;
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &made);
            d3d->Release();
        }
        return made;
    }();
    return device;
}

ID3D11Device* Device11() {
    static ID3D11Device* device = [] {
        setenv("RAZOD_GL", "offscreen", 0);
        ID3D11Device* made = nullptr;
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &made, nullptr,
                          nullptr);
        return made;
    }();
    return device;
}

// The Direct3D 11 calls take the code with its size as it is given.
void Direct3D11(const std::uint8_t* code, std::size_t size, std::uint8_t choice) {
    ID3D11Device* device = Device11();
    if (device == nullptr) return;
    if (choice & 4) {
        const D3D11_INPUT_ELEMENT_DESC elements[4] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"BLENDINDICES", 1, DXGI_FORMAT_R8G8B8A8_UINT, 0, 28, D3D11_INPUT_PER_VERTEX_DATA, 0}};
        ID3D11InputLayout* layout = nullptr;
        if (device->CreateInputLayout(elements, 4, code, size, &layout) == S_OK && layout != nullptr) layout->Release();
    } else if (choice & 1) {
        ID3D11PixelShader* shader = nullptr;
        if (device->CreatePixelShader(code, size, nullptr, &shader) == S_OK && shader != nullptr) shader->Release();
    } else {
        ID3D11VertexShader* shader = nullptr;
        if (device->CreateVertexShader(code, size, nullptr, &shader) == S_OK && shader != nullptr) shader->Release();
    }
}

// The library started on Direct3D 11, with a Direct3D 9 device of the back end beside it: the front end's calls
// reach the back end that GraphicsApiType names, so each input picks one.
bool LibraryStarted() {
    static const bool started = [] {
        setenv("RAZOD_GL", "offscreen", 0);
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("RAZOD_D3D9_SHADER_MODEL", "2", 1);
        RaZod::Graphics_D3D9_FillBackEndEntry(&RaZod::GraphicsBackEnds[1]);
        RaZod::Graphics_D3D11_FillBackEndEntry(&RaZod::GraphicsBackEnds[2]);
        RaZod::ChangeWindowMode(1);
        if (RaZod::SelectGraphicsApi(3) < 0 || RaZod::InitializeLibrary() < 0) return false;
        if (RaZod::GraphicsSys.GraphicsApiType != RaZod::GraphicsApi_D3D11) return false;
        IDirect3DDevice9* device = Device();
        if (device == nullptr) return false;
        RaZod::D3D9DeviceInfo.Device = device;
        return true;
    }();
    return started;
}

// Through the front end: the code as the caller's block, of exactly its size.
void FrontEnd(const std::uint8_t* code, std::size_t size, std::uint8_t choice) {
    if (!LibraryStarted()) return;
    RaZod::GraphicsSystemState& g = RaZod::GraphicsSys;
    const int api = g.GraphicsApiType;
    g.GraphicsApiType = choice & 2 ? RaZod::GraphicsApi_D3D11 : RaZod::GraphicsApi_D3D9;
    const int bytes = static_cast<int>(size);
    const int handle = choice & 1 ? RaZod::CreatePixelShaderFromMemory(code, bytes)
                                  : RaZod::CreateVertexShaderFromMemory(code, bytes);
    if (handle >= 0) {
        const RaZod::ShaderRecord* record = RaZod::GetShaderRecord(handle);
        if (record == nullptr || record->CodeSize != bytes) __builtin_trap();
        RaZod::SelectPixelShader(handle);
        RaZod::DeleteShaderHandle(handle);
        if (RaZod::UserShaders.PixelShader != 0) __builtin_trap();
    }
    g.GraphicsApiType = api;
}

}  // namespace

// The first byte chooses the call (bit 0: pixel; bit 1: Direct3D 11, bit 2 there: an input layout; bit 3: through
// the library's shader handles); the rest is the code. Direct3D 9 code is copied into whole words followed by
// zeros, as its shader code always stands in memory; Direct3D 11 code and the library's calls read it with its
// size alone.
FUZZ_TARGET_IN_OWN_FOLDER("shader_code")

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 8) {
        std::vector<std::uint8_t> exact(data + 1, data + size);
        FrontEnd(exact.data(), exact.size(), data[0]);
        return 0;
    }
    if (data[0] & 2) {
        std::vector<std::uint8_t> exact(data + 1, data + size);  // nothing past the end is readable
        Direct3D11(exact.data(), exact.size(), data[0]);
        return 0;
    }
    IDirect3DDevice9* device = Device();
    if (device == nullptr) return 0;
    std::vector<DWORD> code((size - 1) / 4 + 32, 0);
    std::memcpy(code.data(), data + 1, size - 1);
    if (data[0] & 1) {
        IDirect3DPixelShader9* shader = nullptr;
        if (device->CreatePixelShader(code.data(), &shader) == D3D_OK && shader != nullptr) shader->Release();
    } else {
        IDirect3DVertexShader9* shader = nullptr;
        if (device->CreateVertexShader(code.data(), &shader) == D3D_OK && shader != nullptr) shader->Release();
    }
    return 0;
}
