// Tests of the language name, memory status and private-font stand-ins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Platform/Win32/kernel/SystemInfo.h"

using namespace Win32;
namespace fs = std::filesystem;

namespace {

// Each case sets LC_ALL, LC_MESSAGES and LANG in turn. The cases show that LC_ALL is read before
// LC_MESSAGES, LC_MESSAGES before LANG, and an empty value is passed over. A C locale, or no value
// at all, gives English. For example, {"", "ja_JP", "en_US"} gives Japanese, because LC_MESSAGES
// is the first one that is not empty.
TEST(SystemInfo, LanguageNameFromTheEnvironment) {
    const struct {
        const char* All;
        const char* Messages;
        const char* Lang;
        const char* Name;
    } cases[] = {
        {"", "", "ja_JP.UTF-8", "Japanese"}, {"", "", "en_GB.UTF-8", "English"}, {"", "", "C.UTF-8", "English"},
        {"", "", "", "English"},             {"", "ja_JP", "en_US", "Japanese"}, {"de_DE", "ja_JP", "", "German"},
    };
    for (const auto& c : cases) {
        setenv("LC_ALL", c.All, 1);
        setenv("LC_MESSAGES", c.Messages, 1);
        setenv("LANG", c.Lang, 1);
        char name[64] = {};
        int n = GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, name, sizeof name);
        EXPECT_STREQ(name, c.Name) << c.All << "/" << c.Messages << "/" << c.Lang;
        // The count that comes back includes the terminating NUL, so "English" answers 8.
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.Name)) + 1);
    }
    // Leaves a C locale in the environment, so the size queries below answer for "English".
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "", 1);
    setenv("LANG", "C", 1);
    EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, nullptr, 0), 8);  // "English" and its NUL
    char tiny[3];
    // Three bytes cannot hold "English" and its NUL, so the call answers 0 rather than a cut-off
    // name.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, tiny, sizeof tiny), 0);
}

TEST(SystemInfo, MemoryStatus) {
    MEMORYSTATUSEX status{};
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));  // the caller must set the length
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_GT(status.ullTotalPhys, 0u);
    EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
}

TEST(SystemInfo, PrivateFonts) {
    const fs::path system = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(system)) GTEST_SKIP() << "no DejaVu font installed";
    // A real font is copied under a name of its own, and a file that is no font is written beside
    // it. Loading can then succeed for one and fail for the other.
    fs::copy_file(system, "Private.ttf", fs::copy_options::overwrite_existing);
    std::ofstream("Fake.ttf") << "not a font";
    EXPECT_EQ(AddFontResourceExW(u"Private.ttf", FR_PRIVATE, nullptr), 1);
    EXPECT_EQ(AddFontResourceExW(u"PRIVATE.TTF", FR_PRIVATE, nullptr), 1);  // names are found without regard to case
    EXPECT_EQ(AddFontResourceExW(u"Fake.ttf", FR_PRIVATE, nullptr), 0);
    // The font was added twice, so it takes two removes. The third remove fails once both adds are
    // undone, and a file that never loaded cannot be removed at all.
    EXPECT_TRUE(RemoveFontResourceExW(u"Private.ttf", FR_PRIVATE, nullptr));
    EXPECT_TRUE(RemoveFontResourceExW(u"Private.ttf", FR_PRIVATE, nullptr));
    EXPECT_FALSE(RemoveFontResourceExW(u"Private.ttf", FR_PRIVATE, nullptr));
    EXPECT_FALSE(RemoveFontResourceExW(u"Fake.ttf", FR_PRIVATE, nullptr));
}

}  // namespace
