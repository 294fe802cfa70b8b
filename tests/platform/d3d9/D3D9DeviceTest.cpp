// Tests of the Direct3D 9 stand-in on the offscreen GL context: clears, fills, copies, locks of every format and
// presents, read back through system-memory surfaces.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/Win32/d3d9/D3D9.h"
#include "Platform/Win32/d3d9/D3D9Formats.h"
#include "Platform/Win32/gl/GlCore.h"

using namespace Win32;

namespace {

// Colours are A8R8G8B8 with alpha 0xFF. The back buffer is X8R8G8B8, so its top byte is not relied
// on, and reads from it are masked with 0xFFFFFF before they are compared.
constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

// Each test gets its own Direct3D object and an 8 x 4 windowed device. TearDown expects each
// Release to bring the count to zero, so a test that keeps a reference to a surface, texture or
// buffer fails there, not silently.
class D3D9Device : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp returns early and can leave d3d or device null, which is why TearDown
        // checks both before releasing.
        ASSERT_EQ(Gl::RequestedMode(), Gl::Mode::Offscreen) << "the tests run with RAZOD_GL=offscreen";
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS p{};
        // The tests index pixels as y * 8 + x on an 8-wide, 4-high image, so changing this size
        // breaks every hard-coded index below.
        p.BackBufferWidth = 8;
        p.BackBufferHeight = 4;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.Windowed = TRUE;
        // The depth-stencil surface gives the first test's Z and stencil clear something to clear
        // alongside the target.
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        if (device != nullptr) {
            // The device is released before the Direct3D object, and each returned count must be
            // zero.
            EXPECT_EQ(device->Release(), 0u);
        }
        if (d3d != nullptr) {
            EXPECT_EQ(d3d->Release(), 0u);
        }
    }

    // A lockable system-memory surface, the only kind GetRenderTargetData copies into here. A
    // failed creation is recorded by EXPECT but still returns, so the test goes on.
    IDirect3DSurface9* SystemSurface(int width, int height, D3DFORMAT format = D3DFMT_A8R8G8B8) {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SYSTEMMEM, &s, nullptr), D3D_OK);
        return s;
    }
    IDirect3DSurface9* RenderTarget(int width, int height) {
        // Default pool, no multisampling and not lockable (FALSE), so its pixels can only be seen
        // through Read.
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(device->CreateRenderTarget(width, height, D3DFMT_A8R8G8B8, 0, 0, FALSE, &s, nullptr), D3D_OK);
        return s;
    }
    // The pixels of a render target, rows top-down, through GetRenderTargetData.
    std::vector<std::uint32_t> Read(IDirect3DSurface9* target) {
        D3DSURFACE_DESC desc{};
        // The copy takes the target's width, height and format, so the two surfaces match for
        // GetRenderTargetData.
        target->GetDesc(&desc);
        IDirect3DSurface9* copy = SystemSurface(static_cast<int>(desc.Width), static_cast<int>(desc.Height), desc.Format);
        std::vector<std::uint32_t> pixels;
        EXPECT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Pitch is in bytes and may be wider than the row, so a row starts at y * Pitch / 4
        // uint32s. With a pitch of 32, row 2 starts at element 16. This assumes four-byte pixels.
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                pixels.push_back(static_cast<const std::uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x]);
        copy->UnlockRect();
        copy->Release();
        return pixels;
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

TEST_F(D3D9Device, ClearFillsTheViewportAndItsRectanglesTopDown) {
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // Pixels are blue first. The next clear turns the top row red, and the viewport clear turns x
    // 6-7 of rows 2-3 green.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kBlue, 1.0f, 0), D3D_OK);
    const D3DRECT top{0, 0, 8, 1};
    ASSERT_EQ(device->Clear(1, &top, D3DCLEAR_TARGET, kRed, 1.0f, 0), D3D_OK);
    // A viewport limits what a clear reaches.
    const D3DVIEWPORT9 corner{6, 2, 2, 2, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&corner), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
    const std::vector<std::uint32_t> p = Read(back);
    // (7,3) lies inside the viewport and is green. (5,3) lies one column left of it and stays
    // blue.
    EXPECT_EQ(p[0] & 0xFFFFFF, 0xFF0000u);        // row 0 is the top row
    EXPECT_EQ(p[8 + 0] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(p[3 * 8 + 7] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(p[3 * 8 + 5] & 0xFFFFFF, 0x0000FFu);
    // A rectangle count of 1 with no rectangles is refused.
    EXPECT_EQ(device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    back->Release();
}

TEST_F(D3D9Device, ColorFillAndStretchRectPointAndLinear) {
    IDirect3DSurface9* source = RenderTarget(2, 1);
    const RECT left{0, 0, 1, 1}, right{1, 0, 2, 1};
    ASSERT_EQ(device->ColorFill(source, &left, kRed), D3D_OK);
    ASSERT_EQ(device->ColorFill(source, &right, kBlue), D3D_OK);
    EXPECT_EQ(Read(source), (std::vector<std::uint32_t>{kRed, kBlue}));

    IDirect3DSurface9* dest = RenderTarget(4, 1);
    // Point filtering doubles each source texel across the 4-wide destination: red, red, blue,
    // blue.
    ASSERT_EQ(device->StretchRect(source, nullptr, dest, nullptr, D3DTEXF_POINT), D3D_OK);
    EXPECT_EQ(Read(dest), (std::vector<std::uint32_t>{kRed, kRed, kBlue, kBlue}));
    ASSERT_EQ(device->StretchRect(source, nullptr, dest, nullptr, D3DTEXF_LINEAR), D3D_OK);
    // Destination centres 0.5 to 3.5 map to source x 0.25, 0.75, 1.25 and 1.75. The texel centres
    // are at 0.5 and 1.5. Pixel 1 is 0.25 from red, so it is 0.75 x 255 = 191 red and 64 blue.
    // Pixel 0 lies before the first centre and comes out pure red.
    const std::vector<std::uint32_t> linear = Read(dest);
    EXPECT_EQ(linear[0], kRed);
    EXPECT_EQ(linear[3], kBlue);
    // Between the two texel centres the colour is mixed, three quarters of the nearer one.
    for (int i : {1, 2}) {
        const int red = static_cast<int>((linear[i] >> 16) & 0xFF), blue = static_cast<int>(linear[i] & 0xFF);
        EXPECT_NEAR(red, i == 1 ? 191 : 64, 3) << i;
        EXPECT_NEAR(blue, i == 1 ? 64 : 191, 3) << i;
    }
    // A rectangle outside the surface and a system-memory source are refused.
    const RECT outside{0, 0, 3, 1};
    // The right edge 3 is past the source width of 2.
    EXPECT_EQ(device->StretchRect(source, &outside, dest, nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    IDirect3DSurface9* memory = SystemSurface(2, 1);
    EXPECT_EQ(device->StretchRect(memory, nullptr, dest, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->ColorFill(memory, nullptr, kRed), D3DERR_INVALIDCALL);
    memory->Release();
    dest->Release();
    source->Release();
}

TEST_F(D3D9Device, UpdateSurfaceAndUpdateTextureFromSystemMemory) {
    IDirect3DSurface9* memory = SystemSurface(4, 2);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(memory->LockRect(&locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            static_cast<std::uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = 0xFF000000u | (y << 8) | x;
    ASSERT_EQ(memory->UnlockRect(), D3D_OK);

    IDirect3DTexture9* texture = nullptr;
    // It is created as a render target, so its level can be ColorFilled and read back through
    // Read.
    ASSERT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(device->ColorFill(level, nullptr, 0xFF777777), D3D_OK);
    const RECT part{1, 0, 3, 2};
    const POINT at{2, 1};
    // Columns 1-2 of rows 0-1 land at (2,1). So (2,1) gets source (1,0) = 0xFF000001, (3,1) gets
    // (2,0) = 0xFF000002 and (2,2) gets (1,1) = 0xFF000101. (3,3) is outside the copy and stays
    // grey.
    ASSERT_EQ(device->UpdateSurface(memory, &part, level, &at), D3D_OK);
    const std::vector<std::uint32_t> p = Read(level);
    EXPECT_EQ(p[0], 0xFF777777u);
    EXPECT_EQ(p[1 * 4 + 2], 0xFF000001u);
    EXPECT_EQ(p[1 * 4 + 3], 0xFF000002u);
    EXPECT_EQ(p[2 * 4 + 2], 0xFF000101u);
    EXPECT_EQ(p[3 * 4 + 3], 0xFF777777u);
    const POINT tooFar{3, 3};
    // A 2 x 2 block placed at (3,3) would reach (4,4), past the 4 x 4 level.
    EXPECT_EQ(device->UpdateSurface(memory, &part, level, &tooFar), D3DERR_INVALIDCALL);

    // UpdateTexture copies every level of a system-memory texture.
    IDirect3DTexture9* staging = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr), D3D_OK);
    ASSERT_EQ(staging->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // i / 4 is the row and i % 4 the column.
    for (int i = 0; i < 4 * 4; ++i) static_cast<std::uint32_t*>(locked.pBits)[(i / 4) * locked.Pitch / 4 + i % 4] = 0xFF00FF00u;
    ASSERT_EQ(staging->UnlockRect(0), D3D_OK);
    ASSERT_EQ(device->UpdateTexture(staging, texture), D3D_OK);
    EXPECT_EQ(Read(level), std::vector<std::uint32_t>(16, 0xFF00FF00u));
    // Copying the other way, from the default-pool texture into system memory, is refused.
    EXPECT_EQ(device->UpdateTexture(texture, staging), D3DERR_INVALIDCALL);
    staging->Release();
    level->Release();
    // The level was released just above, so the texture holds the last reference.
    EXPECT_EQ(texture->Release(), 0u);
    memory->Release();
}

// Bytes every format keeps as they are: small enough to be finite, non-negative floats below 1.
std::vector<std::uint8_t> Pattern(std::size_t size, int seed) {
    std::vector<std::uint8_t> bytes(size);
    // For seed 0, byte 0 is 5 and byte 1 is 42 & 0x3D = 0x28. The seed shifts the pattern for each
    // format.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 37 + seed * 11 + 5) & 0x3D);
    return bytes;
}

TEST_F(D3D9Device, EveryFormatOfTheTableLocksAndKeepsItsBytes) {
    int count = 0;
    const D3D9::FormatInfo* formats = D3D9::Formats(&count);
    for (int i = 0; i < count; ++i) {
        const D3D9::FormatInfo& f = formats[i];
        SCOPED_TRACE(testing::Message() << "format " << f.Format);
        IDirect3DTexture9* texture = nullptr;
        IDirect3DSurface9* surface = nullptr;
        // Depth formats come as depth-stencil surfaces and all others as level 0 of a managed
        // texture.
        if (f.Depth) {
            ASSERT_EQ(device->CreateDepthStencilSurface(8, 8, f.Format, 0, 0, FALSE, &surface, nullptr), D3D_OK);
        } else {
            ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, f.Format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
            ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
        }
        D3DLOCKED_RECT locked{};
        if (!f.Lockable) {
            // A format the table marks not lockable must refuse the lock.
            EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
        } else {
            ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
            const int rows = D3D9::RowCount(f, 8);
            // A compressed row holds two blocks across the 8 texels, and any other row holds 8
            // texels. Each block or texel is BytesPerBlock bytes, so 4 bytes gives a 32-byte row.
            const int rowBytes = (f.Compressed ? 2 : 8) * f.BytesPerBlock;
            EXPECT_EQ(locked.Pitch, D3D9::RowPitch(f, 8));
            const std::vector<std::uint8_t> bytes = Pattern(static_cast<std::size_t>(rowBytes) * rows, i);
            // Rows are copied one by one because the locked pitch may be wider than rowBytes.
            for (int r = 0; r < rows; ++r)
                std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + r * locked.Pitch, bytes.data() + r * rowBytes,
                            static_cast<std::size_t>(rowBytes));
            ASSERT_EQ(surface->UnlockRect(), D3D_OK);
            ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            for (int r = 0; r < rows; ++r)
                EXPECT_EQ(std::memcmp(static_cast<std::uint8_t*>(locked.pBits) + r * locked.Pitch,
                                      bytes.data() + r * rowBytes, static_cast<std::size_t>(rowBytes)),
                          0)
                    << "row " << r;
            // A second lock while the first is held is refused, and only one unlock follows.
            EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
            EXPECT_EQ(surface->UnlockRect(), D3D_OK);
        }
        // The surface goes before the texture so the texture's count can reach zero.
        surface->Release();
        if (texture != nullptr) {
            EXPECT_EQ(texture->Release(), 0u);
        }
    }
}

TEST_F(D3D9Device, CubeVolumeAndBufferLocksRoundTrip) {
    IDirect3DCubeTexture9* cube = nullptr;
    // With 0 levels a 4-wide cube gets a full chain of 4, 2 and 1, which is 3 levels.
    ASSERT_EQ(device->CreateCubeTexture(4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    EXPECT_EQ(cube->GetLevelCount(), 3u);
    D3DLOCKED_RECT locked{};
    const RECT one{1, 1, 2, 2};
    // Face 3, level 1, which is 2 x 2. With a rectangle, pBits points at its pixel (1,1).
    ASSERT_EQ(cube->LockRect(3, 1, &locked, &one, 0), D3D_OK);
    *static_cast<std::uint32_t*>(locked.pBits) = 0x12345678u;
    ASSERT_EQ(cube->UnlockRect(3, 1), D3D_OK);
    ASSERT_EQ(cube->LockRect(3, 1, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Relocked whole, the pixel at (1,1) is at row 1 (Pitch / 4) plus column 1. Pixel 0 is
    // expected to read zero.
    EXPECT_EQ(static_cast<std::uint32_t*>(locked.pBits)[locked.Pitch / 4 + 1], 0x12345678u);
    EXPECT_EQ(static_cast<std::uint32_t*>(locked.pBits)[0], 0u);
    cube->UnlockRect(3, 1);
    EXPECT_EQ(cube->Release(), 0u);

    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 2, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    D3DLOCKED_BOX box{};
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
    // L8 is one byte per texel, so this is slice 1, row 3, column 2.
    static_cast<std::uint8_t*>(box.pBits)[box.SlicePitch + box.RowPitch * 3 + 2] = 0xAB;
    ASSERT_EQ(volume->UnlockBox(0), D3D_OK);
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<std::uint8_t*>(box.pBits)[box.SlicePitch + box.RowPitch * 3 + 2], 0xAB);
    volume->UnlockBox(0);
    EXPECT_EQ(volume->Release(), 0u);

    IDirect3DVertexBuffer9* vertices = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vertices, nullptr), D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vertices->Lock(16, 16, &data, 0), D3D_OK);
    std::memset(data, 7, 16);
    EXPECT_EQ(vertices->Unlock(), D3D_OK);
    // Offset 60 plus 8 bytes reaches 68, past the 64-byte buffer.
    EXPECT_EQ(vertices->Lock(60, 8, &data, 0), D3DERR_INVALIDCALL);
    // Unlocking a buffer that is not locked is refused.
    EXPECT_EQ(vertices->Unlock(), D3DERR_INVALIDCALL);
    EXPECT_EQ(vertices->Release(), 0u);
    IDirect3DIndexBuffer9* indices = nullptr;
    // Only index formats are accepted, so A8R8G8B8 is refused.
    EXPECT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &indices, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    EXPECT_EQ(indices->Release(), 0u);
}

TEST_F(D3D9Device, MagnifiedPresentShowsTheRowsTopDown) {
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(device->ColorFill(back, nullptr, kBlue), D3D_OK);
    const RECT topRow{0, 0, 8, 1};
    ASSERT_EQ(device->ColorFill(back, &topRow, kRed), D3D_OK);
    // The top-left quarter (4 x 2) fills the whole window image (8 x 4): each row twice as tall, the red one on
    // top. (The linear filter mixes in the neighbours of the quarter, which have the same colours.)
    const RECT quarter{0, 0, 4, 2};
    // Source rows 0 (red) and 1 (blue) are stretched over 4 rows. Rows 1 and 2 fall between them
    // and the linear filter mixes them, so only rows 0 and 3 are checked.
    ASSERT_EQ(device->Present(&quarter, nullptr, nullptr, nullptr), D3D_OK);
    int width = 0, height = 0;
    std::vector<std::uint32_t> shown;
    // A null window reads the image last presented on the offscreen context.
    ASSERT_TRUE(Gl::ReadPresented(nullptr, &width, &height, &shown));
    ASSERT_EQ(width, 8);
    ASSERT_EQ(height, 4);
    for (int x : {0, 7}) {
        EXPECT_EQ(shown[x] & 0xFFFFFF, 0xFF0000u) << x;
        EXPECT_EQ(shown[3 * 8 + x] & 0xFFFFFF, 0x0000FFu) << x;
    }
    // Unscaled, the whole back buffer shows as it is.
    const RECT corner{7, 3, 8, 4};
    // Painting one corner pixel shows that an unscaled present keeps each pixel in its place, down
    // to the bottom-right.
    ASSERT_EQ(device->ColorFill(back, &corner, kGreen), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_TRUE(Gl::ReadPresented(nullptr, &width, &height, &shown));
    EXPECT_EQ(shown[0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shown[8] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(shown[3 * 8 + 6] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(shown[3 * 8 + 7] & 0xFFFFFF, 0x00FF00u);
    back->Release();
}

TEST_F(D3D9Device, CooperativeLevelIsLostOnlyByTheTestControl) {
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // Only this control makes the device lost. Until it is cleared, Present reports the loss too.
    D3D9Test_LoseDevice(device, true);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3D9Test_LoseDevice(device, false);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

TEST_F(D3D9Device, DirectObjectAnswersFormatAndDepthQueries) {
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                     D3DFMT_A8R8G8B8),
              D3D_OK);
    // DXT1 is not offered as a render-target texture, but DXT5 is accepted as a plain texture.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                     D3DFMT_DXT1),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                     D3DFMT_D24S8),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D16), D3D_OK);
    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_GE(caps.MaxTextureWidth, 2048u);
    // The device reports 8 simultaneous render targets and at least 2048 for the texture width.
    EXPECT_EQ(caps.NumSimultaneousRTs, 8u);
}

}  // namespace
