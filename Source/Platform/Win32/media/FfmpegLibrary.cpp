// Opening FFmpeg's libraries by their sonames, those of the headers this program was built with.
#include "Platform/Win32/media/FfmpegLibrary.h"

#include "Platform/Win32/kernel/OnDemandLibrary.h"

namespace Win32::Ffmpeg {

namespace {

// Two macro levels make the version-major macro expand to its number before it is stringized; with
// a major of 58, "libavutil.so." and "58" join into one literal.
#define RAZOD_SONAME_TEXT(major) #major
#define RAZOD_SONAME(base, major) base RAZOD_SONAME_TEXT(major)

// These indices order both kSonames and the opening loop, so each library opens after those it
// depends on; LibraryCount sizes both arrays.
enum LibraryIndex { Util, Codec, Format, Scale, LibraryCount };

// Each depends only on those before it.
constexpr const char* kSonames[LibraryCount] = {
    RAZOD_SONAME("libavutil.so.", LIBAVUTIL_VERSION_MAJOR),
    RAZOD_SONAME("libavcodec.so.", LIBAVCODEC_VERSION_MAJOR),
    RAZOD_SONAME("libavformat.so.", LIBAVFORMAT_VERSION_MAJOR),
    RAZOD_SONAME("libswscale.so.", LIBSWSCALE_VERSION_MAJOR),
};

constexpr char kWithout[] = "movies and compressed sounds do not play";

bool Open(Functions* table) {
    void* handles[LibraryCount] = {};
    // Opening stops at the first library that fails, and Open then returns false without resolving
    // any entry.
    for (int i = 0; i < LibraryCount; ++i)
        if ((handles[i] = OnDemandLibrary::Open(kSonames[i], kWithout)) == nullptr) return false;
    bool complete = true;
// Every entry is looked up even after one comes back null; complete turns false at the first null
// and stays false.
#define RAZOD_FFMPEG_RESOLVE(library, name)                                                                    \
    table->name = reinterpret_cast<decltype(table->name)>(                                                     \
        OnDemandLibrary::Entry(handles[library], kSonames[library], #name, kWithout));                         \
    complete = complete && table->name != nullptr;
    RAZOD_FFMPEG_FUNCTIONS(RAZOD_FFMPEG_RESOLVE)
#undef RAZOD_FFMPEG_RESOLVE
    return complete;
}

}  // namespace

const Functions* Library() { return OnDemandLibrary::OpenedOnce<Functions, Open>(); }

}  // namespace Win32::Ffmpeg
