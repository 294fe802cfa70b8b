// Scans the game layer and the library for includes of system headers that only the platform stand-ins may use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

// The header an include line names, or nothing for any other line.
std::optional<std::string> IncludedName(const std::string& line) {
    // Allows spaces around '#' and takes either <...> or "..." with the name between captured. A
    // line starting with "//" does not match, so commented-out includes are skipped.
    static const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    std::smatch m;
    if (!std::regex_search(line, m, include)) return std::nullopt;
    return m[1].str();
}

// SDL, POSIX, libcurl, fontconfig, FreeType, FluidSynth and FFmpeg headers belong to Source/Platform. The
// library's own decoders (libpng, libjpeg, libtiff, zlib, vorbisfile, opusfile) are not matched.
bool IsPlatformOnly(const std::string& name) {
    // regex_match must cover the whole name, and matching is case-sensitive. So "SDL[^/]*\.h"
    // takes SDL.h and SDL_events.h but not a path like game/data/SdlNames.h.
    static const std::regex platformOnly(
        R"(^(SDL[^/]*\.h|SDL2/.*|unistd\.h|pthread\.h|dirent\.h|fcntl\.h|dlfcn\.h|sys/.*|curl/.*|fontconfig/.*)"
        R"(|ft2build\.h|freetype/.*|fluidsynth\.h|fluidsynth/.*|lib(avcodec|avformat|avutil|swresample|swscale)/.*)$)");
    return std::regex_match(name, platformOnly);
}

TEST(SystemIncludeScan, PlatformHeadersAreToldFromTheLibrarysOwnDecoders) {
    struct Case {
        const char* line;
        bool forbidden;
    };
    const Case cases[] = {
        {"#include <SDL.h>", true},
        {"#include <SDL2/SDL_events.h>", true},
        {"  #  include <unistd.h>", true},
        {"#include <pthread.h>", true},
        {"#include <dirent.h>", true},
        {"#include <sys/mman.h>", true},
        {"#include <curl/curl.h>", true},
        {"#include <fontconfig/fontconfig.h>", true},
        {"#include <ft2build.h>", true},
        {"#include <freetype/freetype.h>", true},
        {"#include <fluidsynth.h>", true},
        {"#include <libavcodec/avcodec.h>", true},
        {"#include <libswresample/swresample.h>", true},
        {"#include \"SDL.h\"", true},
        {"#include <png.h>", false},
        {"#include <jpeglib.h>", false},
        {"#include <tiffio.h>", false},
        {"#include <zlib.h>", false},
        {"#include <vorbis/vorbisfile.h>", false},
        {"#include <opusfile.h>", false},
        {"#include <cstdio>", false},
        {"#include \"Platform/Win32/kernel/Kernel32.h\"", false},
        {"#include \"game/data/SdlNames.h\"", false},
        {"// #include <SDL.h>", false},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> name = IncludedName(c.line);
        // A line that is no include counts as allowed.
        EXPECT_EQ(name.has_value() && IsPlatformOnly(*name), c.forbidden) << c.line;
    }
}

TEST(SystemIncludeScan, TheGameAndTheLibraryIncludeNoPlatformHeader) {
    // RAZOD_SOURCE_DIR comes from the build and names the root of the source tree.
    const std::filesystem::path source = RAZOD_SOURCE_DIR;
    std::vector<std::string> found;
    int files = 0;
    for (const char* root : {"game", "Source/Library"}) {
        // A missing root fails here instead of passing with nothing scanned.
        ASSERT_TRUE(std::filesystem::is_directory(source / root)) << root;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(source / root)) {
            const std::string extension = entry.path().extension().string();
            // Only .cpp and .h files are read.
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const std::optional<std::string> name = IncludedName(line);
                // Each hit is kept as the path relative to the source root, the line number and
                // the header name.
                if (name && IsPlatformOnly(*name))
                    found.push_back(std::filesystem::relative(entry.path(), source).string() + ":" +
                                    std::to_string(number) + ": " + *name);
            }
        }
    }
    // With 100 files or fewer, the scan most likely read the wrong tree, so the test fails.
    EXPECT_GT(files, 100);
    // One failure per hit, so a single run lists every offending include.
    for (const std::string& f : found) ADD_FAILURE() << f;
}

}  // namespace
