// The shared FreeType library, the fontconfig configuration and the lock over both.
#include "Platform/Win32/gdi/FontLibrary.h"

#include <cstdlib>
#include <cstring>

namespace Win32 {

namespace {

struct FontLibraryState {
    std::recursive_mutex Lock;
    FcConfig* Config = nullptr;
    bool ConfigMade = false;
    FT_Library Library = nullptr;
    bool LibraryMade = false;
};

// A plain pointer, so that ReleaseAtExit, which atexit needs as a capture-free function, can reach
// the state.
FontLibraryState* s_state = nullptr;

void ReleaseAtExit() {
    std::lock_guard<std::recursive_mutex> guard(s_state->Lock);
    // FcFini runs only when a configuration was made. Clearing Config means a later
    // FontConfiguration call, which still sees ConfigMade set, answers null rather than a finished
    // configuration.
    if (s_state->Config != nullptr) FcFini();
    s_state->Config = nullptr;
}

FontLibraryState& S() {
    // The state is made and ReleaseAtExit registered once, on the first call from any thread,
    // since a function-local static is initialised only once.
    static FontLibraryState* state = [] {
        s_state = new FontLibraryState;  // outlives every static that uses fonts at exit
        // fontconfig keeps its configuration until FcFini: release it when the process ends.
        std::atexit(ReleaseAtExit);
        return s_state;
    }();
    return *state;
}

FcConfig* MakeConfiguration() {
    const char* setting = std::getenv("RAZOD_FONTS");
    FcConfig* config = nullptr;
    // An empty value counts as unset. "none" builds an empty configuration with no file loaded;
    // any other value is parsed as a configuration file, and a parse failure answers null.
    if (setting == nullptr || setting[0] == 0) {
        config = FcInitLoadConfigAndFonts();
    } else {
        config = FcConfigCreate();
        if (config != nullptr && std::strcmp(setting, "none") != 0 &&
            !FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(setting), FcTrue)) {
            FcConfigDestroy(config);
            return nullptr;
        }
        if (config != nullptr) FcConfigBuildFonts(config);
    }
    if (config == nullptr) return nullptr;
    if (!FcConfigSetCurrent(config)) {
        FcConfigDestroy(config);
        return nullptr;
    }
    FcConfigDestroy(config);  // the current configuration keeps its own reference
    return FcConfigGetCurrent();
}

}  // namespace

std::recursive_mutex& FontLibraryLock() { return S().Lock; }

FcConfig* FontConfiguration() {
    FontLibraryState& s = S();
    if (!s.ConfigMade) {
        // ConfigMade is set before building, so a failed build is not retried: later calls answer
        // null until Stub_ReloadFontConfiguration.
        s.ConfigMade = true;
        s.Config = MakeConfiguration();
    }
    return s.Config;
}

FT_Library FontRasterizer() {
    FontLibraryState& s = S();
    if (!s.LibraryMade) {
        // As with the configuration, FT_Init_FreeType is tried once, and a failure is answered as
        // null from then on.
        s.LibraryMade = true;
        if (FT_Init_FreeType(&s.Library) != 0) s.Library = nullptr;
    }
    return s.Library;
}

void Stub_ReloadFontConfiguration() {
    FontLibraryState& s = S();
    // The lock is taken here so a test may call without holding it; being recursive, it also lets
    // a caller that already holds it call.
    std::lock_guard<std::recursive_mutex> guard(s.Lock);
    s.ConfigMade = true;
    s.Config = MakeConfiguration();
}

}  // namespace Win32
