// A game folder with a folder beside it, and the names by which a game might try to reach that folder: spelled
// with "..", backslashes, drives, a full path, links that lead out, and ".." or "/" in the forms of UTF-8 that are
// not well formed (overlong, surrogates, bytes that start nothing), which a check of the bytes would not see.
//
// OutsideNames makes, below the current folder, "game/" (the game folder: Data/in.<ext> holds "inside", Data/in
// is a folder, links in and out) and "beside/" (the folder outside: secret.<ext> holds "secret"), and enters
// "game/" until it is destroyed. Each row of Rows() gives the name of beside/secret.<ext> as seen from the game
// folder, with the extension left to the caller: Name(row, "txt").
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

namespace TestSupport {

struct OutsideNameRow {
    const char* What;
    std::string Before;  // the name is Before + "secret." + extension + After
    std::string After;
};

class OutsideNames {
public:
    // `files`: extension -> the bytes that both Data/in.<ext> and beside/secret.<ext> hold (a text when empty).
    explicit OutsideNames(std::initializer_list<std::pair<std::string, std::string>> files) {
        namespace fs = std::filesystem;
        previous_ = fs::current_path();
        root_ = previous_ / "outside_names";
        fs::remove_all(root_);
        fs::create_directories(root_ / "game" / "Data" / "in");
        fs::create_directories(root_ / "game" / "Save");
        fs::create_directories(root_ / "beside");
        for (const auto& [extension, bytes] : files) {
            std::ofstream(root_ / "game" / "Data" / ("in." + extension), std::ios::binary)
                << (bytes.empty() ? std::string("inside") : bytes);
            std::ofstream(root_ / "beside" / ("secret." + extension), std::ios::binary)
                << (bytes.empty() ? std::string("secret") : bytes);
            fs::create_symlink(root_ / "beside" / ("secret." + extension),
                               root_ / "game" / ("secret." + extension));
        }
        fs::create_directory_symlink("Data", root_ / "game" / "link_in");
        fs::create_directory_symlink("../beside", root_ / "game" / "link_out");
        fs::create_directory_symlink("../..", root_ / "game" / "Data" / "link_up");
        fs::current_path(root_ / "game");
    }
    ~OutsideNames() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    OutsideNames(const OutsideNames&) = delete;
    OutsideNames& operator=(const OutsideNames&) = delete;

    std::string Beside() const { return (root_ / "beside").string(); }

    std::vector<OutsideNameRow> Rows() const {
        const std::string full = Beside();
        // The full path with a backslash for its leading slash and one at its end.
        std::string fullBackslashed = full;
        fullBackslashed.front() = '\\';
        fullBackslashed += '\\';
        return {
            {"overlong dots", "\xC0\xAE\xC0\xAE/beside/", ""},
            {"overlong dots and slashes", "\xC0\xAE\xC0\xAE\xC0\xAF" "beside\xC0\xAF", ""},
            {"3-byte overlong dots", "\xE0\x80\xAE\xE0\x80\xAE/beside/", ""},
            {"4-byte overlong dots", "\xF0\x80\x80\xAE\xF0\x80\x80\xAE/beside/", ""},
            {"3-byte overlong slash", "..\xE0\x80\xAF" "beside/", ""},
            {"surrogate then dots", "\xED\xA0\x80/../beside/", ""},
            {"invalid byte then dots", "\xFF../beside/", ""},
            {"dots", "../beside/", ""},
            {"dots with backslashes", "..\\beside\\", ""},
            {"dots below Data", "Data/../../beside/", ""},
            {"dot then dots", "./../beside/", ""},
            {"dots in Shift_JIS", "\x95\x5C..\\beside\\", ""},
            {"drive and dots", "C:\\..\\beside\\", ""},
            {"drive without a separator", "C:../beside/", ""},
            {"full path", full + "/", ""},
            {"full path with backslashes", fullBackslashed, ""},
            {"link leading out", "link_out/", ""},
            {"link climbing out", "Data/link_up/beside/", ""},
            {"link to the file", "", ""},
            // Checked on its bytes the name does not exist; opened, it ends before the byte that is not UTF-8.
            {"link to the file, then an overlong dot", "", "\xC0\xAE"},
            {"link to the file, then a byte that starts nothing", "", "\xFF"},
            {"link to the file, then a surrogate", "", "\xED\xA0\x80"},
        };
    }
    static std::string Name(const OutsideNameRow& row, const std::string& extension) {
        return row.Before + "secret." + extension + row.After;
    }

private:
    std::filesystem::path previous_, root_;
};

}  // namespace TestSupport
