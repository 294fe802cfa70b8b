// Scans the game folders' includes: each folder includes only the folders below it and the ground headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The game folders from the bottom up.
const std::vector<std::string> kFolderOrder = {"catalogue", "data", "state", "screen", "map", "pictures", "interpreter", "shell"};

// The headers every folder may include.
const std::set<std::string> kGroundHeaders = {
    "game/shell/ShellGlobals.h",    "game/shell/ErrorReport.h",        "game/shell/ShellSettings.h",
    "game/shell/ServiceEntries.h",  "game/interpreter/EventLocation.h", "game/catalogue/MessageCatalog.h",
};

// Gives a folder's place in kFolderOrder, counted from 0 at the bottom, or -1 for a name not in
// the list: "state" gives 2, "map" gives 4, and "" gives -1.
int FolderRank(const std::string& folder) {
    const auto it = std::find(kFolderOrder.begin(), kFolderOrder.end(), folder);
    return it == kFolderOrder.end() ? -1 : static_cast<int>(it - kFolderOrder.begin());
}

// The folder of a path "game/<folder>/...", or "".
std::string FolderOf(const std::string& path) {
    // Only paths that start with "game/" match, and group 1 is the first folder below it, so
    // "game/map/TileMapRenderer.cpp" gives "map" while "Library/Main/DxGraphics.h" gives "".
    static const std::regex folder(R"(^game/([A-Za-z0-9_]+)/)");
    std::smatch m;
    return std::regex_search(path, m, folder) ? m[1].str() : "";
}

// The game header an include line names, or nothing.
std::optional<std::string> IncludedGameHeader(const std::string& line) {
    // Whitespace may come before and after the '#', but the line must begin with it, so a "//
    // #include" line never matches. Only quoted includes whose path starts with "game/" count;
    // angle-bracket includes and other roots are ignored.
    static const std::regex include(R"re(^\s*#\s*include\s*"(game/[^"]+)")re");
    std::smatch m;
    if (!std::regex_search(line, m, include)) return std::nullopt;
    return m[1].str();
}

// True when `file` including `header` runs upward in the folders' order.
bool RunsUpward(const std::string& file, const std::string& header) {
    // Ground headers are tested before any rank is taken, so they pass from every folder, even the
    // one below their own, such as data including the catalogue header.
    if (kGroundHeaders.count(header)) return false;
    const int from = FolderRank(FolderOf(file)), to = FolderRank(FolderOf(header));
    // A rank of -1 on either side never counts as upward, and an include within the same folder is
    // allowed. For example, state (2) including map (4) runs upward, while map (4) including
    // screen (3) runs downward.
    return from >= 0 && to >= 0 && to > from;
}

TEST(FolderIncludeOrder, IncludesAreToldDownwardGroundOrUpward) {
    struct Case {
        const char* file;
        const char* line;
        bool upward;
    };
    const Case cases[] = {
        {"game/map/TileMapRenderer.cpp", "#include \"game/screen/GraphicCache.h\"", false},
        {"game/map/TileMapRenderer.cpp", "#include \"game/map/MapState.h\"", false},
        {"game/map/TileMapRenderer.cpp", "#include \"game/shell/ErrorReport.h\"", false},
        {"game/data/Database.cpp", "  #  include \"game/catalogue/MessageCatalog.h\"", false},
        {"game/state/GameState.cpp", "#include \"game/interpreter/EventLocation.h\"", false},
        {"game/map/TileMapRenderer.cpp", "#include \"game/shell/GameMain.h\"", true},
        {"game/state/GameState.cpp", "#include \"game/map/MapState.h\"", true},
        {"game/catalogue/MessageCatalog.cpp", "#include \"game/data/GameInfo.h\"", true},
        {"game/shell/GameMain.cpp", "#include \"game/catalogue/MessageCatalog.h\"", false},
        {"game/map/TileMapRenderer.cpp", "#include \"Library/Main/DxGraphics.h\"", false},
        {"game/map/TileMapRenderer.cpp", "// #include \"game/shell/GameMain.h\"", false},
    };
    for (const Case& c : cases) {
        // A line that names no game header leaves the result false, which the Library include and
        // the commented-out include cases depend on.
        const std::optional<std::string> header = IncludedGameHeader(c.line);
        EXPECT_EQ(header.has_value() && RunsUpward(c.file, *header), c.upward) << c.file << ": " << c.line;
    }
}

TEST(FolderIncludeOrder, NoIncludeRunsUpward) {
    // The source root comes from the RAZOD_SOURCE_DIR macro; every path found below it is made
    // relative to it.
    const std::filesystem::path source = RAZOD_SOURCE_DIR;
    // This stops the test so that a wrong root fails outright instead of passing with nothing
    // scanned.
    ASSERT_TRUE(std::filesystem::is_directory(source / "game"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source / "game")) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        // The relative path with forward slashes takes the form "game/<folder>/...", which
        // FolderOf's pattern needs on every platform.
        const std::string file = std::filesystem::relative(entry.path(), source).generic_string();
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            const std::optional<std::string> header = IncludedGameHeader(line);
            // googletest builds the streamed message only when the expectation fails, which needs
            // header to hold a value, so *header is never read while empty.
            EXPECT_FALSE(header && RunsUpward(file, *header))
                << "upward include: " << file << " -> " << *header << " (call upward through a table in the lower folder)";
        }
    }
}

}  // namespace
