// Soft images: 32-bit XRGB pictures in memory behind handles of type 2, captured from the screen and made into graphs.
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"

namespace RaZod {

namespace {

// Set only by InitSoftImageSystem. While it is 0, every entry point here returns -1 or null, and a
// second initialisation is refused.
int s_registered = 0;

void AddSoftImageRecord(HandleHeader*) {}

// The type's delete callback releases the pixels when present and resets the image, so a second
// call finds null pixels and releases nothing.
int TerminateSoftImageHandleRecord(HandleHeader* record) {
    auto* soft = reinterpret_cast<SoftImageRecord*>(record);
    if (soft->Image.pixels != nullptr) ReleaseBaseImage(&soft->Image);
    soft->Image = BASEIMAGE{};
    return 0;
}

}  // namespace

int InitSoftImageSystem() {
    if (s_registered) return -1;
    if (Handle_InitializeManager(HandleType_SoftImage, static_cast<int>(sizeof(SoftImageRecord)), 8192,
                                 AddSoftImageRecord, TerminateSoftImageHandleRecord, nullptr, u"SoftImage") < 0)
        return -1;
    s_registered = 1;
    return 0;
}

int TerminateSoftImageSystem() {
    if (!s_registered) return -1;
    Handle_TerminateManager(HandleType_SoftImage);
    s_registered = 0;
    return 0;
}

int DeleteAllSoftImages() {
    if (!s_registered) return -1;
    return Handle_DeleteAll(HandleType_SoftImage, nullptr);
}

SoftImageRecord* GetSoftImageRecord(int handle) {
    // Negative handles and handles of another type are rejected before the record is fetched
    // through Handle_FinishPendingLoad.
    if (!s_registered || handle < 0 || Handle_GetType(handle) != HandleType_SoftImage) return nullptr;
    return reinterpret_cast<SoftImageRecord*>(Handle_FinishPendingLoad(handle));
}

int CreateSoftImageXRGB8(int width, int height) {
    if (!s_registered || width <= 0 || height <= 0) return -1;
    // The handle exists before its pixels. If allocation fails it is deleted again, so no soft
    // image without pixels is left behind.
    const int handle = Handle_Add(HandleType_SoftImage, 0, -1);
    if (handle < 0) return -1;
    SoftImageRecord* record = GetSoftImageRecord(handle);
    // The pixels are cleared before deletion, so the delete callback does not release an image
    // that was never completed.
    if (record == nullptr || AllocBaseImageXRGB8(width, height, &record->Image) < 0) {
        if (record != nullptr) record->Image.pixels = nullptr;
        Handle_Delete(handle, 0, 0);
        return -1;
    }
    return handle;
}

int ReleaseSoftImageHandle(int handle) {
    if (GetSoftImageRecord(handle) == nullptr) return -1;
    return Handle_Delete(handle, ASyncLoad_GetUseFlag(), 0);
}

int CaptureDrawScreenToSoftImage(int x1, int y1, int x2, int y2, int handle) {
    SoftImageRecord* record = GetSoftImageRecord(handle);
    if (record == nullptr) return -1;
    // The rectangle is passed on unchanged and the capture fills the record's own image.
    return CaptureDrawScreenToImage(x1, y1, x2, y2, &record->Image);
}

int CreateGraphFromSoftImage(int handle) {
    SoftImageRecord* record = GetSoftImageRecord(handle);
    if (record == nullptr) return -1;
    return CreateGraphFromImageRecord(&record->Image, nullptr, 1, 0);
}

}  // namespace RaZod
