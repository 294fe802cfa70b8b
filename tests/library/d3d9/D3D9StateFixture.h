// A stand-in Direct3D 9 device set up for the back end's state cache, blend pipeline and batch: the front end
// runs the Direct3D 9 back end (so its flushes reach the batch) and the draw state is initialised.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "tests/platform/d3d9/D3D9BackBuffer.h"

namespace D3D9StateTesting {

using namespace RaZod;
using namespace Win32;

// The size of the back buffer and of the render targets the tests make.
constexpr int Width = 16, Height = 16;

class D3D9StateDevice : public ::testing::Test {
protected:

    void SetUp() override {
        D3D9Test_Reset();
        m_graphics = GraphicsSys;
        m_draw = DrawSettings;
        D3D9DeviceInfo = D3D9DeviceState{};
        D3D9RenderState = D3D9RenderStateCache{};
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = Width;
        p.BackBufferHeight = Height;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.Windowed = 1;
        IDirect3DDevice9* device = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), D3D_OK)
            << "the tests run with RAZOD_GL=offscreen";
        D3D9DeviceState& d = D3D9DeviceInfo;
        d.Direct3D9 = d3d;
        d.Device = device;
        device->GetDeviceCaps(&d.Caps);
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &d.BackBuffer);
        d.BlendOp = 1;
        d.TssArgTemp = 1;
        d.MaxTextureBlendStages = 8;
        Graphics_D3D9_ShaderConstants_Init(&D3D9ShaderConstants);
        GraphicsSys.GraphicsApiType = GraphicsApi_D3D9;
        GraphicsSys.ShadersAvailable = 0;
        GraphicsSys.ScreenWidth = Width;
        GraphicsSys.ScreenHeight = Height;
        DrawSettings.TargetHasAlpha = 0;
        ASSERT_EQ(Graphics_D3D9_InitializeDrawState(), 0);
        // What the draw preparation sets for 2D drawing.
        Graphics_D3D9_ApplyZEnable(0);
        Graphics_D3D9_ApplySpecularEnable(0);
        Graphics_D3D9_ApplyLightingEnable(0);
        Graphics_D3D9_FlushVertexBatch(0);
        D3D9Test_ResetCounts(device);
    }

    void TearDown() override {
        D3D9DeviceState& d = D3D9DeviceInfo;
        // The device holds the textures it was given (and they hold the device): let them go first.
        if (d.Device != nullptr) {
            d.Device->SetRenderTarget(0, d.BackBuffer);
            for (DWORD s = 0; s < 16; ++s) d.Device->SetTexture(s, nullptr);
            for (DWORD s = 0; s < 4; ++s) d.Device->SetTexture(D3DVERTEXTEXTURESAMPLER0 + s, nullptr);
        }
        for (IUnknown* object : m_objects) object->Release();
        m_objects.clear();
        Graphics_D3D9_ReleaseWhiteTexture();
        if (d.BackBuffer != nullptr) d.BackBuffer->Release();
        if (d.Device != nullptr) {
            EXPECT_EQ(d.Device->Release(), 0u);
        }
        D3D9_Release();
        D3D9DeviceInfo = D3D9DeviceState{};
        D3D9RenderState = D3D9RenderStateCache{};
        GraphicsSys = m_graphics;
        DrawSettings = m_draw;
        D3D9Test_Reset();
    }

    IDirect3DDevice9* Device() const { return D3D9DeviceInfo.Device; }
    D3D9TestCounts Counts() const { return D3D9Test_Counts(Device()); }

    // A managed texture with the pixels (0xAARRGGBB, rows top-down), kept until the test ends.
    IDirect3DTexture9* MakeTexture(int width, int height, const std::vector<std::uint32_t>& pixels,
                                   D3DFORMAT format = D3DFMT_A8R8G8B8) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(Device()->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                static_cast<std::uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = pixels[y * width + x];
        texture->UnlockRect(0);
        m_objects.push_back(texture);
        return texture;
    }

    // An A8R8G8B8 render target, kept until the test ends.
    IDirect3DSurface9* MakeTarget(int width = Width, int height = Height) {
        IDirect3DSurface9* target = nullptr;
        EXPECT_EQ(Device()->CreateRenderTarget(width, height, D3DFMT_A8R8G8B8, 0, 0, FALSE, &target, nullptr), D3D_OK);
        m_objects.push_back(target);
        return target;
    }

    // The pixels of a render target, rows top-down.
    std::vector<std::uint32_t> Read(IDirect3DSurface9* target, int width = Width, int height = Height) {
        return ReadRenderTarget(Device(), target, width, height);
    }

    // Appends a quad (two triangles) covering pixels [x0, x0 + w) x [y0, y0 + h) in the batch's format, with
    // coordinates 0-1 over it in every set and the colour in its first vertices.
    static void AppendQuad(int x0, int y0, int w, int h, std::uint32_t colour) {
        std::uint8_t* out = Graphics_D3D9_ReserveVertices(D3DPT_TRIANGLELIST, 6);
        ASSERT_NE(out, nullptr);
        const int format = D3D9Batch.Format, stride = D3D9BatchStride[format];
        const float left = x0 - 0.5f, top = y0 - 0.5f, right = left + w, bottom = top + h;
        const float corners[6][4] = {{left, top, 0, 0},     {right, top, 1, 0},    {left, bottom, 0, 1},
                                     {right, bottom, 1, 1}, {left, bottom, 0, 1},  {right, top, 1, 0}};
        for (int k = 0; k < 6; ++k) {
            std::uint8_t* v = out + k * stride;
            const float position[2] = {corners[k][0], corners[k][1]};
            std::memcpy(v, position, sizeof position);
            std::memcpy(v + 16, &colour, 4);
            const float uv[2] = {corners[k][2], corners[k][3]};
            if (format == 1) std::memcpy(v + 20, uv, sizeof uv);
            if (format == 2) {
                std::memcpy(v + 24, uv, sizeof uv);
                std::memcpy(v + 32, uv, sizeof uv);
            }
        }
        D3D9Batch.WritePosition += 6 * stride;
        D3D9Batch.VertexCount += 6;
    }

    std::vector<IUnknown*> m_objects;
    GraphicsSystemState m_graphics{};
    DrawSettingsState m_draw{};
};

}  // namespace D3D9StateTesting
