// Fuzz target: any bytes as shader code for the Direct3D 9 stand-in's CreateVertexShader and CreatePixelShader on
// an offscreen device (the header, stage, inputs and length are read; well-formed code is compiled by GL).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Win32/d3d9/D3D9.h"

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

}  // namespace

// The first byte chooses the call (bit 0: pixel); the rest is the code, copied into whole words followed by
// zeros, as shader code always stands in memory.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    IDirect3DDevice9* device = Device();
    if (device == nullptr || size == 0) return 0;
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
