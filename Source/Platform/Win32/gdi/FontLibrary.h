// The one lock over FreeType and fontconfig, and the fontconfig configuration that every font look-up uses.
//
// Every call into FreeType or fontconfig holds FontLibraryLock() (fonts are made on loading threads too).
// FontConfiguration() is the configuration that the private fonts are added to and that fonts are matched and
// listed in; it is made on first use from RAZOD_FONTS: unset, the system's fonts; "none", no installed fonts
// at all (only private ones); any other value, the path of a fontconfig file of the caller's own.
#pragma once

#include <mutex>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace Win32 {

std::recursive_mutex& FontLibraryLock();
// Call with the lock held; null when fontconfig could not be set up.
FcConfig* FontConfiguration();
// Call with the lock held; null when FreeType could not be set up.
FT_Library FontRasterizer();
// Tests: reads RAZOD_FONTS again and makes a new configuration (the private fonts must be added again).
void Stub_ReloadFontConfiguration();

}  // namespace Win32
