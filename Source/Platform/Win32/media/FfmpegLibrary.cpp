// Opening FFmpeg's libraries by their sonames, those of the headers this program was built with.
#include "Platform/Win32/media/FfmpegLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace Win32::Ffmpeg {

namespace {

#define RAZOD_SONAME_TEXT(major) #major
#define RAZOD_SONAME(base, major) base RAZOD_SONAME_TEXT(major)

enum LibraryIndex { Util, Codec, Format, Scale, LibraryCount };

// Each depends only on those before it.
constexpr const char* kSonames[LibraryCount] = {
    RAZOD_SONAME("libavutil.so.", LIBAVUTIL_VERSION_MAJOR),
    RAZOD_SONAME("libavcodec.so.", LIBAVCODEC_VERSION_MAJOR),
    RAZOD_SONAME("libavformat.so.", LIBAVFORMAT_VERSION_MAJOR),
    RAZOD_SONAME("libswscale.so.", LIBSWSCALE_VERSION_MAJOR),
};

bool Open(Functions* table) {
    void* handles[LibraryCount] = {};
    for (int i = 0; i < LibraryCount; ++i) {
        handles[i] = dlopen(kSonames[i], RTLD_NOW | RTLD_LOCAL);
        if (handles[i] == nullptr) {
            std::fprintf(stderr, "Media: %s could not be opened (%s): movies and compressed sounds do not play\n",
                         kSonames[i], dlerror());
            return false;
        }
    }
    bool complete = true;
#define RAZOD_FFMPEG_RESOLVE(library, name)                                                            \
    table->name = reinterpret_cast<decltype(table->name)>(dlsym(handles[library], #name));             \
    if (table->name == nullptr) {                                                                      \
        std::fprintf(stderr, "Media: %s has no %s: movies and compressed sounds do not play\n",         \
                     kSonames[library], #name);                                                        \
        complete = false;                                                                              \
    }
    RAZOD_FFMPEG_FUNCTIONS(RAZOD_FFMPEG_RESOLVE)
#undef RAZOD_FFMPEG_RESOLVE
    // The libraries stay open: frames and contexts they made may outlive any one user.
    return complete;
}

}  // namespace

const Functions* Library() {
    static Functions table;
    static bool opened = false;
    static std::once_flag once;
    std::call_once(once, [] { opened = Open(&table); });
    return opened ? &table : nullptr;
}

}  // namespace Win32::Ffmpeg
