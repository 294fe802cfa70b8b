// The Direct3D 9 stand-in's tests read what a device drew: its back buffer, copied through a system-memory surface.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Platform/Win32/d3d9/D3D9.h"

// The width x height pixels of a render target (A8R8G8B8), row by row from the top.
inline std::vector<std::uint32_t> ReadRenderTarget(Win32::IDirect3DDevice9* device, Win32::IDirect3DSurface9* target,
                                                   int width, int height) {
    using namespace Win32;
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(static_cast<const std::uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x]);
    copy->UnlockRect();
    copy->Release();
    return pixels;
}

// The width x height pixels of the back buffer (A8R8G8B8), row by row from the top.
inline std::vector<std::uint32_t> ReadBackBuffer(Win32::IDirect3DDevice9* device, int width, int height) {
    Win32::IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, Win32::D3DBACKBUFFER_TYPE_MONO, &back);
    std::vector<std::uint32_t> pixels = ReadRenderTarget(device, back, width, height);
    back->Release();
    return pixels;
}
