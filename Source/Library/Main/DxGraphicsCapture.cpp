// Pixel access to draw targets: locks, capture into base images and graphs, and saving as image files.
#include <cstring>
#include <string>

#include "Library/Main/DxBaseImageSave.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxGraphicsDrawInternal.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

namespace {

// Gives pixel access to the current draw target, a graph or the screens, and builds capture, copy
// and save calls on it. Each call resolves its target into a handle, graph record, surface, mip
// level and size, then checks the rectangle against that size. Next it either points into the
// software image or hands off to the active graphics back end. Every lock is paired with an
// unlock, and a file-level flag records whether a lock is outstanding. Saving locks a rectangle,
// passes it to a format writer and unlocks; a separate path writes every face and mip level of a
// hardware texture into one DDS file.
int s_lockFlag = 0;

// The draw target of slot 0 (the screens when it is not a graph).
int CurrentTarget() { return DrawSettings.RenderTargets[0]; }

// A target after its defaults are filled in, with Width and Height being the size of the chosen
// mip level for graphs.
struct ResolvedTarget {
    int Handle;          // the graph's handle, or the screen's negative number
    GraphRecord* Graph;  // null for the screens
    int Surface, Mip;
    int Width, Height;
};

// Resolves a target as the lock does; false for a graph handle that is not valid.
bool ResolveTarget(int target, int surface, int mip, ResolvedTarget* out) {
    ResolvedTarget r{};
    // -1 means whatever slot 0 draws to now, including its surface and mip; for an explicit
    // target, a surface or mip of -1 becomes 0.
    if (target == -1) {
        target = CurrentTarget();
        surface = DrawSettings.RenderTargetSurfaces[0];
        mip = DrawSettings.RenderTargetMips[0];
    } else {
        if (surface == -1) surface = 0;
        if (mip == -1) mip = 0;
    }
    r.Handle = target;
    r.Surface = surface;
    r.Mip = mip;
    // A non-negative number must be a graph handle, and any other handle type fails; the screens
    // are named only by negative numbers.
    if (target >= 0 && Handle_GetType(target) == HandleType_Graph) {
        r.Graph = GetGraphRecord(target);
        if (r.Graph == nullptr) return false;
        ComputeMipLevelSize(r.Graph->Width, r.Graph->Height, mip, &r.Width, &r.Height);
    } else if (target >= 0) {
        return false;
    } else {
        // A target size of 0 or less in the draw settings falls back to the screen size.
        r.Width = DrawSettings.TargetWidth > 0 ? DrawSettings.TargetWidth : GraphicsSys.ScreenWidth;
        r.Height = DrawSettings.TargetHeight > 0 ? DrawSettings.TargetHeight : GraphicsSys.ScreenHeight;
    }
    *out = r;
    return true;
}

bool RectInside(int x1, int y1, int x2, int y2, int width, int height) {
    // The rectangle is half-open and must not be empty: with width 640, x1=0 and x2=640 pass,
    // while x2=641 or x1==x2 fail.
    return x1 >= 0 && x1 < x2 && x2 <= width && y1 >= 0 && y1 < y2 && y2 <= height;
}

// The software image of a resolved target.
const MEMIMG* SoftImageOf(const ResolvedTarget& t) {
    // A graph whose image is in a hardware format has no usable software image, so this returns
    // null.
    if (t.Graph != nullptr) {
        if (t.Graph->Image == nullptr || t.Graph->Image->Format.Hardware) return nullptr;
        return IsMemImgValid(&t.Graph->Draw.SoftImage) ? &t.Graph->Draw.SoftImage : nullptr;
    }
    return IsMemImgValid(&GraphicsSys.MainScreenImage) ? &GraphicsSys.MainScreenImage : nullptr;
}

int WriteImage(const char16_t* fileName, BASEIMAGE* image, int type, int jpegQuality, int jpegOption, int pngLevel) {
    // An unknown type returns -1, which callers pass on as failure.
    switch (type) {
        case SaveImage_Bmp: return SaveBaseImageBMP(fileName, image);
        case SaveImage_Jpeg: return SaveBaseImageJPEG(fileName, image, jpegQuality, jpegOption);
        case SaveImage_Png: return SaveBaseImagePNG(fileName, image, pngLevel);
        case SaveImage_Dds: return SaveBaseImageDDS(fileName, image, 0, 1);
        default: return -1;
    }
}

// Locks the rectangle of a graph or screen, hands it to the writer, unlocks.
int SaveLocked(int target, int x1, int y1, int x2, int y2, const char16_t* fileName, int type, int jpegQuality,
               int jpegOption, int pngLevel) {
    // The file name and type are checked before locking, so a bad argument never leaves a lock
    // outstanding.
    if (fileName == nullptr || type < 0 || type > 3) return -1;
    const Win32::RECT rect{x1, y1, x2, y2};
    BASEIMAGE image{};
    // Surface 0 and mip 0 are passed explicitly, so for a graph only its top level is saved; the
    // lock is read-only.
    if (LockDrawTargetPixels(&rect, &image, target, 0, 0, 1, 0) < 0) return -1;
    const int result = WriteImage(fileName, &image, type, jpegQuality, jpegOption, pngLevel);
    // The unlock runs whatever the writer returned.
    UnlockDrawTargetPixels();
    return result < 0 ? -1 : 0;
}

}  // namespace

// On success, out describes the locked rectangle, and the caller must call UnlockDrawTargetPixels
// before locking again.
int LockDrawTargetPixels(const Win32::RECT* rect, BASEIMAGE* out, int target, int surface, int mip, int readFlag,
                         int writeFlag) {
    if (rect == nullptr || out == nullptr || !GraphicsSys.InitializedFlag) return -1;
    ResolvedTarget t;
    if (!ResolveTarget(target, surface, mip, &t)) return -1;
    if (!RectInside(rect->left, rect->top, rect->right, rect->bottom, t.Width, t.Height)) return -1;
    // Software mode copies nothing: out points into the existing image. For example, with top 10,
    // pitch 2560, left 4 and 4 bytes per pixel, the offset is 10*2560+4*4 = 25616 bytes. The pitch
    // stays that of the whole image, so each row steps over its full width.
    if (!GraphicsSys.HardwareFlag) {
        const MEMIMG* image = SoftImageOf(t);
        if (image == nullptr || image->base == nullptr || image->base->format == nullptr) return -1;
        const MemImgBase* base = image->base;
        *out = BASEIMAGE{};
        out->format = *base->format;
        out->pitch = base->pitch;
        out->pixels = image->pixels + static_cast<std::ptrdiff_t>(rect->top) * base->pitch +
                      static_cast<std::ptrdiff_t>(rect->left) * GetMemImgBytesPerPixel(base);
        out->width = rect->right - rect->left;
        out->height = rect->bottom - rect->top;
    } else {
        // In hardware mode, the back end fills out itself from the resolved handle, graph, surface
        // and mip.
        const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
        if (b.LockDrawTarget == nullptr ||
            b.LockDrawTarget(rect, out, t.Handle, t.Graph, t.Surface, t.Mip, readFlag, writeFlag) < 0)
            return -1;
    }
    // The flag is set only after a lock has succeeded.
    s_lockFlag = 1;
    return 0;
}

int UnlockDrawTargetPixels() {
    // When no lock is outstanding this returns 0 without calling the back end, so an extra unlock
    // does nothing.
    if (!s_lockFlag) return 0;
    if (GraphicsSys.HardwareFlag) {
        const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
        if (b.UnlockDrawTarget != nullptr) b.UnlockDrawTarget();
    }
    s_lockFlag = 0;
    return 0;
}

int CaptureDrawScreenToImageAt(int x1, int y1, int x2, int y2, BASEIMAGE* image, int destX, int destY) {
    if (image == nullptr || x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || destX < 0 || destY < 0) return -1;
    // The sizes are widened so that destX + w cannot overflow int before the comparison.
    const long long w = static_cast<long long>(x2) - x1, h = static_cast<long long>(y2) - y1;
    if (destX + w > image->width || destY + h > image->height) return -1;
    const Win32::RECT rect{x1, y1, x2, y2};
    BASEIMAGE locked{};
    // Passing -1 for target, surface and mip locks what slot 0 draws to now.
    if (LockDrawTargetPixels(&rect, &locked, -1, -1, -1, 1, 0) < 0) return -1;
    // The locked image is exactly x2-x1 by y2-y1, so the whole of it is copied to destX, destY.
    const int result = BltBaseImageRect(0, 0, locked.width, locked.height, destX, destY, &locked, image);
    UnlockDrawTargetPixels();
    return result < 0 ? -1 : 0;
}

int CaptureDrawScreenToImage(int x1, int y1, int x2, int y2, BASEIMAGE* image) {
    return CaptureDrawScreenToImageAt(x1, y1, x2, y2, image, 0, 0);
}

int CopyDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph) {
    GraphRecord* dest = GetGraphRecord(graph);
    // The graph must match the region exactly; for example, x1=100 and x2=300 need a graph 200
    // wide.
    if (dest == nullptr || dest->Width != x2 - x1 || dest->Height != y2 - y1) return -1;
    return CopyDrawTargetRegionToGraph(-1, -1, -1, x1, y1, x2, y2, 0, 0, graph);
}

int CopyDrawTargetRegionToGraph(int sourceTarget, int surface, int mip, int x1, int y1, int x2, int y2, int destX,
                                int destY, int graph) {
    if (!GraphicsSys.InitializedFlag) return -1;
    GraphRecord* dest = GetGraphRecord(graph);
    if (dest == nullptr || dest->Image == nullptr) return -1;
    ResolvedTarget source;
    // A failed resolve, which includes an invalid graph handle or a handle of another type, falls
    // back to the back screen instead of failing.
    if (!ResolveTarget(sourceTarget, surface, mip, &source)) {
        // A source that is not a graph handle means the screen.
        if (!ResolveTarget(DrawTarget_BackScreen, 0, 0, &source)) return -1;
    }
    if (!RectInside(x1, y1, x2, y2, source.Width, source.Height) || destX < 0 || destY < 0) return -1;
    // These sums are widened like the capture bounds so that a large destX cannot wrap.
    if (static_cast<long long>(destX) + (x2 - x1) > dest->Width ||
        static_cast<long long>(destY) + (y2 - y1) > dest->Height)
        return -1;
    const Win32::RECT rect{x1, y1, x2, y2};
    // Software mode copies directly between the two software images.
    if (!GraphicsSys.HardwareFlag) {
        const MEMIMG* image = SoftImageOf(source);
        if (image == nullptr || !IsMemImgValid(&dest->Draw.SoftImage)) return -1;
        return CopyMemImgRect(&dest->Draw.SoftImage, image, &rect, destX, destY) < 0 ? -1 : 0;
    }
    // Hardware mode passes the resolved source and the destination record to the back end, which
    // does the copy.
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    if (b.CopyDrawTargetToGraph == nullptr) return -1;
    return b.CopyDrawTargetToGraph(dest, source.Graph, source.Handle, source.Surface, source.Mip, source.Width,
                                   source.Height, &rect, destX, destY) < 0
               ? -1
               : 0;
}

int SaveDrawScreenToImageFile(int x1, int y1, int x2, int y2, const char16_t* fileName, int type, int jpegQuality,
                              int jpegOption, int pngLevel) {
    // -1 saves from whatever slot 0 draws to now.
    return SaveLocked(-1, x1, y1, x2, y2, fileName, type, jpegQuality, jpegOption, pngLevel);
}

int SaveDrawScreenToJpegFile(int x1, int y1, int x2, int y2, const char16_t* fileName, int quality, int option) {
    // The PNG level of -1 goes to a JPEG save.
    return SaveDrawScreenToImageFile(x1, y1, x2, y2, fileName, SaveImage_Jpeg, quality, option, -1);
}

int SaveGraphToImageFile(int graph, int x1, int y1, int x2, int y2, const char16_t* fileName, int type,
                         int jpegQuality, int jpegOption, int pngLevel) {
    GraphRecord* record = GetGraphRecord(graph);
    if (record == nullptr || record->Image == nullptr || fileName == nullptr) return -1;
    const GraphImage* image = record->Image;
    // Only a DDS save of the whole graph from a hardware image with tiles takes this path; any
    // other request saves a checked rectangle of the top level.
    if (type == SaveImage_Dds && x1 == 0 && y1 == 0 && x2 == record->Width && y2 == record->Height &&
        image->Format.Hardware && image->TileCount > 0) {
        // The whole texture: every face and mip level.
        const int faces = image->Format.CubeMap ? 6 : 1;
        // A MipLevels value of 0 still saves one level.
        const int levels = image->MipLevels > 0 ? image->MipLevels : 1;
        // The entries are laid out face by face, at index face*levels+level; for a cube with 3
        // levels, face 2 level 1 is entry 7.
        auto* images = static_cast<BASEIMAGE*>(DXALLOC(sizeof(BASEIMAGE) * static_cast<std::size_t>(faces * levels)));
        if (images == nullptr) {
            Log_AddTextUtf16(u"描画対象にできるグラフィックハンドル保存処理で使用する BASEIMAGE 構造体配列を保存するためのメモリの確保に失敗しました\n");
            return -1;
        }
        std::memset(images, 0, sizeof(BASEIMAGE) * static_cast<std::size_t>(faces * levels));
        // made counts the allocated entries, which are filled in order, so only the first made
        // entries are released.
        int made = 0;
        int result = 0;
        // The inner break and the result checks in both loop conditions stop all work at the first
        // failure.
        for (int face = 0; face < faces && result == 0; ++face) {
            for (int level = 0; level < levels && result == 0; ++level) {
                int w = 0, h = 0;
                ComputeMipLevelSize(record->Width, record->Height, level, &w, &h);
                const Win32::RECT rect{0, 0, w, h};
                BASEIMAGE locked{};
                BASEIMAGE& copy = images[face * levels + level];
                if (LockDrawTargetPixels(&rect, &locked, graph, face, level, 1, 0) < 0) {
                    result = -1;
                    break;
                }
                if (AllocBaseImageWithFormat(w, h, &locked.format, &copy) < 0) {
                    // The lock is released before bailing out so that the flag and the back end
                    // are not left locked.
                    UnlockDrawTargetPixels();
                    Log_AddTextUtf16(u"描画対象にできるグラフィックハンドル保存処理で使用するメモリの確保に失敗しました\n");
                    result = -1;
                    break;
                }
                ++made;
                // Each level is copied and unlocked at once, because the single flag allows only
                // one outstanding lock.
                BltBaseImageRect(0, 0, w, h, 0, 0, &locked, &copy);
                UnlockDrawTargetPixels();
            }
        }
        // The cube-map flag tells the DDS writer to treat the array as six faces of levels entries
        // each.
        if (result == 0) result = SaveBaseImageDDS(fileName, images, image->Format.CubeMap ? 1 : 0, levels);
        for (int i = 0; i < made; ++i) ReleaseBaseImage(&images[i]);
        DXFREE(images);
        return result < 0 ? -1 : 0;
    }
    // The rectangle is checked against the graph's full size, because SaveLocked locks surface 0
    // and mip 0.
    if (!RectInside(x1, y1, x2, y2, record->Width, record->Height)) return -1;
    return SaveLocked(graph, x1, y1, x2, y2, fileName, type, jpegQuality, jpegOption, pngLevel);
}

int SaveGraphToPngFile(int graph, int x1, int y1, int x2, int y2, const char16_t* fileName, int level) {
    // 80 and 1 are JPEG settings, which a PNG save does not use.
    return SaveGraphToImageFile(graph, x1, y1, x2, y2, fileName, SaveImage_Png, 80, 1, level);
}

int SaveDrawScreenToImageFileConv(int x1, int y1, int x2, int y2, const char* fileName, int type, int jpegQuality,
                                  int jpegOption, int pngLevel) {
    if (fileName == nullptr) return -1;
    const std::u16string wide = Char_NarrowToWide(fileName);
    // An empty conversion result counts as failure, so an empty name fails too.
    if (wide.empty()) return -1;
    return SaveDrawScreenToImageFile(x1, y1, x2, y2, wide.c_str(), type, jpegQuality, jpegOption, pngLevel);
}

int SaveGraphToImageFileConv(int graph, int x1, int y1, int x2, int y2, const char* fileName, int type,
                             int jpegQuality, int jpegOption, int pngLevel) {
    if (fileName == nullptr) return -1;
    const std::u16string wide = Char_NarrowToWide(fileName);
    if (wide.empty()) return -1;
    return SaveGraphToImageFile(graph, x1, y1, x2, y2, wide.c_str(), type, jpegQuality, jpegOption, pngLevel);
}

}  // namespace RaZod
