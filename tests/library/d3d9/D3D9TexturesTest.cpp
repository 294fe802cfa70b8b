// Tests of the Direct3D 9 back end's image transfers, block-compression test, screen Z buffer, maximum-brightness
// volume and graph textures, on the offscreen stand-in device.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Textures.h"
#include "Library/Main/Windows/DxGraphicsColor.h"
#include "tests/library/d3d9/D3D9StateFixture.h"
#include "tests/library/memory/LogCapture.h"

namespace {

using namespace D3D9StateTesting;

// Adds image and texture helpers to the device fixture. Each Direct3D resource holds a reference
// to its device, so this TearDown releases the back end's system-memory pools, the screen depth
// buffer and the brightness volume before the base TearDown expects the device's last Release to
// return 0.
class D3D9Textures : public D3D9StateDevice {
protected:
    void TearDown() override {
        Graphics_D3D9_ReleaseAllSysMemPools();
        Graphics_D3D9_ReleaseScreenDepthBuffer();
        Graphics_D3D9_ReleaseMaxBrightnessVolumeTexture();
        // Only images from CountingImage are kept in m_images; a Dxt5Red image points into
        // m_blocks, which owns its bytes.
        for (BASEIMAGE& image : m_images) ReleaseBaseImage(&image);
        D3D9StateDevice::TearDown();
    }

    // An A8R8G8B8 image whose pixel (x, y) is 0xFF000000 | x << 8 | y.
    BASEIMAGE& CountingImage(int width, int height) {
        // m_images is a vector, so a later call may reallocate it and invalidate the references
        // returned by earlier calls.
        m_images.emplace_back();
        BASEIMAGE& image = m_images.back();
        EXPECT_EQ(AllocBaseImageARGB8(width, height, &image), 0);
        // Rows are walked by the image's pitch, not by width × 4, since a row may be padded. Green
        // holds x and blue holds y, so (37, 21) reads 0xFF002515; both must stay below 256 to
        // remain distinct.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch)[x] =
                    0xFF000000u | static_cast<std::uint32_t>(x) << 8 | static_cast<std::uint32_t>(y);
        return image;
    }

    // A DXT5 image of opaque red blocks.
    BASEIMAGE Dxt5Red(int width, int height) {
        // A DXT5 block is 16 bytes for 4 × 4 pixels: two alpha ends with 3-bit indices, then two
        // 5-6-5 colour ends with 2-bit indices. This gives the 8 bits per pixel set below.
        BASEIMAGE image{};
        image.format.compression = 5;
        image.format.bitsPerPixel = 8;
        image.width = width;
        image.height = height;
        // Blocks round up to whole 4 × 4 cells: 8 × 8 gives 2 × 2 = 4 blocks, 64 bytes, and a
        // width of 5 would still take two block columns.
        const int blocks = ((width + 3) / 4) * ((height + 3) / 4);
        m_blocks.assign(static_cast<std::size_t>(blocks) * 16, 0);
        for (int b = 0; b < blocks; ++b) {
            std::uint8_t* block = m_blocks.data() + b * 16;
            // Bytes 2-7 and 12-15 stay 0, so every pixel takes the first end of both pairs; 0xF800
            // little-endian is red 31, green 0, blue 0, which decodes to 0xFFFF0000.
            block[0] = block[1] = 255;         // both alpha ends 255, indices 0
            block[8] = 0x00, block[9] = 0xF8;  // colour ends red (5-6-5), indices 0
            block[10] = 0x00, block[11] = 0xF8;
        }
        // The returned image points into m_blocks, so a second call reassigns those bytes under
        // the first image.
        image.pixels = m_blocks.data();
        return image;
    }

    // Each texture goes into m_objects, so the base TearDown releases it after unbinding every
    // stage.
    IDirect3DTexture9* Texture(int width, int height, D3DFORMAT format, D3DPOOL pool = D3DPOOL_MANAGED, int levels = 1) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(Device()->CreateTexture(width, height, levels, 0, format, pool, &texture, nullptr), D3D_OK);
        m_objects.push_back(texture);
        return texture;
    }

    // A level of a managed texture (read through a lock), rows top-down.
    static std::vector<std::uint32_t> Pixels(IDirect3DTexture9* texture, int level = 0) {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked{};
        std::vector<std::uint32_t> out;
        // A read-only lock reads Width × Height texels of 4 bytes each, stepping rows by Pitch /
        // 4; it suits managed textures of a 32-bit format.
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                out.push_back(static_cast<const std::uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x]);
        texture->UnlockRect(level);
        return out;
    }

    // A default-pool surface (a texture level or a render target), read through a render target and
    // GetRenderTargetData, rows top-down.
    std::vector<std::uint32_t> ReadSurface(IDirect3DSurface9* surface, int width, int height) {
        IDirect3DSurface9* target = nullptr;
        EXPECT_EQ(Device()->CreateRenderTarget(width, height, D3DFMT_A8R8G8B8, 0, 0, FALSE, &target, nullptr), D3D_OK);
        // A default-pool surface cannot be locked, so it is copied unfiltered into a temporary
        // render target and read through GetRenderTargetData; the target is released here rather
        // than kept in m_objects.
        EXPECT_EQ(Device()->StretchRect(surface, nullptr, target, nullptr, D3DTEXF_NONE), D3D_OK);
        std::vector<std::uint32_t> out = Read(target, width, height);
        target->Release();
        return out;
    }

    std::vector<BASEIMAGE> m_images;
    std::vector<std::uint8_t> m_blocks;
};

TEST_F(D3D9Textures, LevelZeroTransferRepeatsTheLastColumnAndRowIntoALargerTexture) {
    BASEIMAGE& image = CountingImage(100, 60);
    // The same transfer is made into a managed texture it locks directly (0) and into a
    // default-pool one it fills through a pooled system-memory surface (1).
    for (int useSysMem : {0, 1}) {
        SCOPED_TRACE(useSysMem ? "through a pooled surface" : "locked directly");
        IDirect3DTexture9* texture = Texture(128, 64, D3DFMT_A8R8G8B8, useSysMem ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED);
        const D3D9TransferTarget target{D3DFMT_A8R8G8B8, 0, 1};
        const RECT whole{0, 0, 100, 60};
        ASSERT_EQ(Graphics_D3D9_TransferImageToTextureNoMip(&target, &whole, &whole, useSysMem, texture, 128, 64, 100, 60,
                                                            &image, nullptr, nullptr, 0, 0, 0),
                  0);
        std::vector<std::uint32_t> p;
        if (useSysMem) {
            IDirect3DSurface9* level = nullptr;
            ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
            p = ReadSurface(level, 128, 64);
            level->Release();
        } else {
            p = Pixels(texture);
        }
        // Both read paths return the whole 128 × 64 level, so rows are 128 texels apart.
        auto at = [&](int x, int y) { return p[static_cast<std::size_t>(y) * 128 + x]; };
        EXPECT_EQ(at(37, 21), 0xFF000000u | 37u << 8 | 21u);
        for (int y : {0, 30, 59}) EXPECT_EQ(at(100, y), at(99, y)) << "row " << y;
        for (int x : {0, 50, 99}) EXPECT_EQ(at(x, 60), at(x, 59)) << "column " << x;
        EXPECT_EQ(at(100, 60), at(99, 59)) << "the corner repeats the pixel diagonally inside";
        // Past the one repeated column and row the texture keeps its initial zeros, so the
        // transfer writes the image plus a one-texel border and nothing more.
        EXPECT_EQ(at(101, 10), 0u) << "only one column grows";
        EXPECT_EQ(at(10, 61), 0u) << "only one row grows";
    }
}

TEST_F(D3D9Textures, BlockCompressedImagesGoOnlyIntoTexturesOfTheirOwnKind) {
    BASEIMAGE dxt5 = Dxt5Red(8, 8);
    const RECT whole{0, 0, 8, 8};
    // Into a DXT1 texture nothing is copied, and both transfers say so.
    IDirect3DTexture9* dxt1 = Texture(8, 8, D3DFMT_DXT1);
    const D3D9TransferTarget toDxt1{D3DFMT_DXT1, 0, 1};
    // The capture collects log output while it lives, so the refused transfers' message can be
    // searched below.
    MemoryTestSupport::LogCapture log;
    EXPECT_EQ(Graphics_D3D9_TransferImageToTextureNoMip(&toDxt1, &whole, &whole, 0, dxt1, 8, 8, 8, 8, &dxt5, nullptr,
                                                        nullptr, 0, 0, 0),
              -1);
    // The full transfer refuses the pairing as the no-mip one does and also returns -1.
    EXPECT_EQ(Graphics_D3D9_TransferImageToTexture(&toDxt1, &whole, &whole, 0, dxt1, 8, 8, &dxt5, nullptr, nullptr, 0,
                                                   0, 0),
              -1);
    EXPECT_NE(log.Text().find("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"),
              std::string::npos);
    // Into A8R8G8B8 the blocks are decoded.
    IDirect3DTexture9* argb = Texture(8, 8, D3DFMT_A8R8G8B8);
    const D3D9TransferTarget toArgb{D3DFMT_A8R8G8B8, 0, 1};
    ASSERT_EQ(Graphics_D3D9_TransferImageToTextureNoMip(&toArgb, &whole, &whole, 0, argb, 8, 8, 8, 8, &dxt5, nullptr,
                                                        nullptr, 0, 0, 0),
              0);
    for (std::uint32_t p : Pixels(argb)) EXPECT_EQ(p, 0xFFFF0000u);
    // Into DXT5 the blocks are copied as they are.
    IDirect3DTexture9* same = Texture(8, 8, D3DFMT_DXT5);
    const D3D9TransferTarget toDxt5{D3DFMT_DXT5, 0, 1};
    // Source and texture are both DXT5, so the blocks are stored as they are and not decoded.
    ASSERT_EQ(Graphics_D3D9_TransferImageToTexture(&toDxt5, &whole, &whole, 0, same, 8, 8, &dxt5, nullptr, nullptr, 0, 0,
                                                   0),
              0);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(same->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // An 8-wide DXT5 level holds two blocks per row of blocks, so its first 32 bytes are the top
    // row: blocks 0 and 1 of m_blocks.
    EXPECT_EQ(std::memcmp(locked.pBits, m_blocks.data(), 32), 0);
    same->UnlockRect(0);

    int colour = -1, alpha = -1;
    // With a DXT1 target, the first kind (5) is flagged as a mismatch and the second (1) is not.
    Graphics_D3D9_CheckDxtFormatMismatch(&toDxt1, 5, &colour, 1, &alpha);
    EXPECT_EQ(colour, 1);
    EXPECT_EQ(alpha, 0);
    // With an uncompressed target, 0 and -1 flag nothing.
    Graphics_D3D9_CheckDxtFormatMismatch(&toArgb, 0, &colour, -1, &alpha);
    EXPECT_EQ(colour, 0);
    EXPECT_EQ(alpha, 0);
    Graphics_D3D9_CheckDxtFormatMismatch(nullptr, 7, &colour, 6, &alpha);
    EXPECT_EQ(colour, 1) << "without a device texture every compressed kind mismatches";
    EXPECT_EQ(alpha, 1);
}

// Every level is first built from columns that alternate between two colours.
TEST_F(D3D9Textures, FullTransferBuildsMissingLevelsByHalving) {
    BASEIMAGE& image = CountingImage(8, 8);
    // Columns of two colours: each level halves them into their average.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch)[x] =
                x % 2 == 0 ? 0xFF204060u : 0xFF406080u;
    // An 8 × 8 texture with 4 levels has levels of 8, 4, 2 and 1 texels a side, and the image
    // supplies only level 0.
    IDirect3DTexture9* texture = Texture(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 4);
    const D3D9TransferTarget target{D3DFMT_A8R8G8B8, 0, 4};
    const RECT whole{0, 0, 8, 8};
    ASSERT_EQ(Graphics_D3D9_TransferImageToTexture(&target, &whole, &whole, 0, texture, 8, 8, &image, nullptr, nullptr,
                                                   0, 0, 0),
              0);
    // Column 1 of level 0 keeps its source colour unchanged.
    EXPECT_EQ(Pixels(texture, 0)[1], 0xFF406080u);
    // Halving averages each channel of a pair: 0x20 and 0x40 give 0x30, 0x40 and 0x60 give 0x50,
    // 0x60 and 0x80 give 0x70. Level 1 is therefore 0xFF305070 all over, and averaging uniform
    // texels keeps levels 2 and 3 the same.
    for (int level = 1; level < 4; ++level)
        for (std::uint32_t p : Pixels(texture, level)) EXPECT_EQ(p, 0xFF305070u) << "level " << level;
}

TEST_F(D3D9Textures, AnEightHundredBySixHundredScreenGetsAPowerOfTwoZBuffer) {
    GraphicsSys.ScreenWidth = 800;
    GraphicsSys.ScreenHeight = 600;
    // The 16-bit depth format the device reports is what the buffer is made in, and it sets
    // BitDepth to 16.
    D3D9DeviceInfo.DepthFormat16 = D3DFMT_D16;
    ASSERT_EQ(Graphics_D3D9_MakeScreenDepthBuffer(), 0);
    // Each side rounds up to a power of two: 800 and 600 both become 1024.
    EXPECT_EQ(D3D9ScreenDepth.Width, 1024);
    EXPECT_EQ(D3D9ScreenDepth.Height, 1024);
    EXPECT_EQ(D3D9ScreenDepth.BitDepth, 16);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(D3D9ScreenDepth.Surface->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Format, D3DFMT_D16);
    IDirect3DSurface9* bound = nullptr;
    // GetDepthStencilSurface adds a reference, hence the Release after the comparison.
    ASSERT_EQ(Device()->GetDepthStencilSurface(&bound), D3D_OK);
    EXPECT_EQ(bound, D3D9ScreenDepth.Surface);
    bound->Release();
    // The buffer is unbound so that the device no longer holds it when TearDown releases the
    // screen depth buffer.
    Device()->SetDepthStencilSurface(nullptr);
    // The whole device state is saved and restored, so the base TearDown still finds the real
    // device and back buffer.
    D3D9DeviceState saved = D3D9DeviceInfo;
    D3D9DeviceInfo.Device = nullptr;
    EXPECT_EQ(Graphics_D3D9_MakeScreenDepthBuffer(), -1);
    D3D9DeviceInfo = saved;
}

TEST(D3D9Brightness, ColoursGoToFullBrightnessKeepingHueAndSaturation) {
    struct Case {
        int r, g, b;
        int wr, wg, wb;
    } cases[] = {
        {0, 0, 0, 255, 255, 255},     {128, 128, 128, 255, 255, 255}, {255, 255, 255, 255, 255, 255},
        {255, 128, 0, 255, 128, 0},   {100, 50, 0, 255, 127, 0},      {0, 200, 200, 0, 255, 255},
        {300, -5, 0, 255, 0, 0},
    };
    for (const Case& c : cases) {
        std::uint8_t r = 0, g = 0, b = 0;
        // The brightest channel is raised to 255 and the others keep their ratio to it, rounding
        // down: (100, 50, 0) scales by 2.55 to (255, 127, 0). Greys, black included, become white,
        // and the out-of-range (300, -5, 0) ends as (255, 0, 0).
        Graphics_D3D11_ColorToMaxBrightness(c.r, c.g, c.b, &r, &g, &b);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.wr, c.wg, c.wb}))
            << "(" << c.r << ", " << c.g << ", " << c.b << ")";
    }
}

TEST_F(D3D9Textures, TheBrightnessVolumeMapsEachColourToItsBrightestForm) {
    ASSERT_EQ(Graphics_D3D9_CreateMaxBrightnessVolumeTexture(), 0);
    ASSERT_NE(D3D9MaxBrightnessVolume, nullptr);
    // The volume is 128 texels on each axis with 4 bytes per texel.
    std::vector<std::uint8_t> texels(128u * 128 * 128 * 4);
    ASSERT_TRUE(D3D9Test_ReadVolumeLevel(D3D9MaxBrightnessVolume, 0, texels.data(), texels.size()));
    // Red varies fastest, then green, then blue; texels are stored as blue, green, red, alpha
    // bytes, so the lambda returns bytes 2, 1, 0 as red, green, blue.
    auto texel = [&](int blue, int green, int red) {
        const std::uint8_t* p = texels.data() + ((static_cast<std::size_t>(blue) * 128 + green) * 128 + red) * 4;
        return std::vector<int>{p[2], p[1], p[0]};
    };
    EXPECT_EQ(texel(0, 0, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(texel(3, 7, 5), (std::vector<int>{255, 255, 255})) << "the darkest corner is white";
    // Red index 50 and green index 25 stand for the colour (100, 50, 0), the same case the
    // brightness table above maps to (255, 127, 0).
    EXPECT_EQ(texel(0, 25, 50), (std::vector<int>{255, 127, 0}));  // (100, 50, 0)
    EXPECT_EQ(texel(10, 10, 10), (std::vector<int>{255, 255, 255}));
}

TEST_F(D3D9Textures, GraphTexturesAreMadeFilledAndUploadedPerTile) {
    // Format code 7 is mapped to A8R8G8B8 so that graphs of that code can get textures.
    D3D9DeviceInfo.TextureFormats[7] = D3DFMT_A8R8G8B8;
    // Image, tiles and tile objects are kept in one zero-initialised aggregate so the tiles can
    // point at objects that live as long as the test.
    struct Block {
        GraphImage Image;
        GraphTile Tiles[2];
        D3D9GraphTileObjects Objects[2];
    } block{};
    GraphImage& image = block.Image;
    image.FormatCode = 7;
    image.Format.Hardware = 1;
    image.Width = 12;
    image.Height = 4;
    image.TileCount = 2;
    image.Tiles = block.Tiles;
    block.Tiles[0] = GraphTile{&block.Objects[0], 0, 0, 8, 4, 8, 4};
    // The second tile covers image columns 8-11 but gets an 8-wide texture, leaving room past its
    // last column.
    block.Tiles[1] = GraphTile{&block.Objects[1], 8, 0, 4, 4, 8, 4};
    ASSERT_EQ(Graphics_D3D9_CreateGraphTextures(&image, 0), 0);
    ASSERT_NE(block.Objects[1].Texture, nullptr);
    ASSERT_NE(block.Objects[1].Surfaces[0], nullptr);

    BASEIMAGE& source = CountingImage(12, 4);
    const RECT whole{0, 0, 12, 4};
    // The whole 12 × 4 counting image is copied to the graph's origin and split across both tiles.
    ASSERT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&image, &whole, 0, 0, &source, nullptr, 0, 0), 0);
    // The second tile holds columns 8-11 and repeats column 11 into its fifth column.
    const std::vector<std::uint32_t> second = ReadSurface(block.Objects[1].Surfaces[0], 8, 4);
    // Column 0 of the second tile is image column 8, so row 2 reads 0xFF000802.
    EXPECT_EQ(second[2 * 8 + 0], 0xFF000000u | 8u << 8 | 2u);
    EXPECT_EQ(second[2 * 8 + 3], 0xFF000000u | 11u << 8 | 2u);
    EXPECT_EQ(second[2 * 8 + 4], second[2 * 8 + 3]);
    EXPECT_EQ(ReadSurface(block.Objects[0].Surfaces[0], 8, 4)[3 * 8 + 7], 0xFF000000u | 7u << 8 | 3u);
    EXPECT_EQ(D3D9SysMemSurfacePool.UsedCount + D3D9SysMemTexturePool.UsedCount, 2)
        << "the whole first tile went through a pooled texture, the part of the second through a pooled surface";

    GraphRecord graph{};
    graph.Image = &image;
    graph.Width = 12;
    graph.Height = 4;
    // This graph is not a draw target, and the fill returns 2 without touching it.
    EXPECT_EQ(Graphics_D3D9_FillGraphColor(&graph, 1, 2, 3, 4), 2) << "only draw targets are filled here";
    // With this image, a second argument of 5 returns 0 and one of 0 returns 1.
    EXPECT_EQ(Graphics_D3D9_CheckTextureFormatUsable(&image, 5, 0), 0);
    EXPECT_EQ(Graphics_D3D9_CheckTextureFormatUsable(&image, 0, 0), 1);
    // Release also clears each tile's texture pointer.
    EXPECT_EQ(Graphics_D3D9_ReleaseGraphTextures(&image), 0);
    EXPECT_EQ(block.Objects[0].Texture, nullptr);
}

TEST_F(D3D9Textures, DrawableGraphsAreFilledAndTakeImagesThroughSystemMemory) {
    D3D9DeviceInfo.TextureFormats[7] = D3DFMT_A8R8G8B8;
    struct Block {
        GraphImage Image;
        GraphTile Tile;
        D3D9GraphTileObjects Objects;
    } block{};
    GraphImage& image = block.Image;
    image.FormatCode = 7;
    image.Format.Hardware = 1;
    // DrawTarget makes the tile's texture a render target, which is why it starts cleared and is
    // only read through ReadSurface.
    image.Format.DrawTarget = 1;
    image.Width = 8;
    image.Height = 4;
    image.TileCount = 1;
    image.Tiles = &block.Tile;
    block.Tile = GraphTile{&block.Objects, 0, 0, 8, 4, 8, 4};
    ASSERT_EQ(Graphics_D3D9_CreateGraphTextures(&image, 0), 0);
    ASSERT_NE(block.Objects.Surfaces[0], nullptr);
    EXPECT_EQ(ReadSurface(block.Objects.Surfaces[0], 8, 4)[0], 0u) << "a new draw target starts cleared";

    // A graph on the right half of the image fills only its own area.
    GraphRecord graph{};
    graph.Image = &image;
    // The graph starts at column 4 of the image and is 4 × 4, its right half.
    graph.UseX = 4;
    graph.Width = 4;
    graph.Height = 4;
    // Its one draw entry: all of it, at column 4 of the tile.
    graph.Draw.Hard.Count = 1;
    // GraphDrawEntries gives the graph's entry array, and Draw.Hard.Count says one entry in it is
    // used.
    GraphDrawEntry& entry = GraphDrawEntries(&graph)[0];
    entry.SrcX = 4;
    entry.Width = entry.Height = 4;
    entry.Tile = &block.Tile;
    ASSERT_EQ(Graphics_D3D9_FillGraphColor(&graph, 0x11, 0x22, 0x33, 0x44), 0);
    std::vector<std::uint32_t> p = ReadSurface(block.Objects.Surfaces[0], 8, 4);
    EXPECT_EQ(p[3], 0u);
    // A fill of red 0x11, green 0x22, blue 0x33 and alpha 0x44 is stored as 0x44112233; column 3,
    // outside the graph, stays 0.
    EXPECT_EQ(p[4], 0x44112233u);

    BASEIMAGE& source = CountingImage(3, 2);
    const RECT whole{0, 0, 3, 2};
    // The 3 × 2 image goes to (1, 1) through system memory, since a draw target cannot be locked.
    ASSERT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&image, &whole, 1, 1, &source, nullptr, 0, 0), 0);
    p = ReadSurface(block.Objects.Surfaces[0], 8, 4);
    EXPECT_EQ(p[1 * 8 + 1], 0xFF000000u);
    // Texel (3, 2) takes source pixel (2, 1), that is 0xFF000201, while (1, 1) takes source (0,
    // 0), that is 0xFF000000.
    EXPECT_EQ(p[2 * 8 + 3], 0xFF000000u | 2u << 8 | 1u);
    EXPECT_EQ(Graphics_D3D9_ReleaseGraphTextures(&image), 0);
}

}  // namespace
