// Test support: TrueType faces of our own writer registered privately under chosen family names, with the
// system's installed fonts hidden, so that the library's real font calls make, measure and draw exact glyphs.
//
// The faces are as a rule the "half-width" face: 2,400 units to the em with no leading, every character advancing half the
// em (s / 2 pixels at size s) and inked as a bar from the top of its cell, 10 / 24 of the size wide. The bar's
// height tells some characters apart (see InkRows); the rest fill their cell. An unknown face name is matched to
// one of the registered faces, as the platform's font matching does. Main thread only; one PrivateFaces at a time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Win32/gdi/FontLibrary.h"
#include "Platform/Win32/kernel/SystemInfo.h"
#include "Platform/Win32/kernel/TextUtf.h"
#include "tools/fontgen/FontGen.h"

namespace TestSupport {

// Rows of ink (of the cell's 24) of a character; 24 for the ones not listed.
inline int InkRows(std::uint32_t code) {
    switch (code) {
    case 'A': return 6;
    case 'B': return 10;
    case 'C': return 14;
    case 'D': return 18;
    case '\\': return 4;
    case 0: return 2;  // characters the face does not have
    default: return 24;
    }
}

// The character whose bar is `rows` of 24 high, from the given set (the nearest one).
inline std::uint32_t CharacterOfInk(double rows, const std::u32string& among = U"ABCD\\") {
    std::uint32_t best = 0;
    double gap = 1e9;
    for (char32_t c : among)
        if (std::abs(InkRows(c) - rows) < gap) gap = std::abs(InkRows(c) - rows), best = c;
    return best;
}

inline FontGen::TtfSpec HalfWidthFace(const std::string& family) {
    FontGen::TtfSpec s;
    s.family = family;
    s.unitsPerEm = 2400;
    s.pixel = 100;
    s.ascender = s.winAscent = 1800;
    s.descender = -600;
    s.winDescent = 600;
    s.lineGap = 0;
    auto bar = [](int rows) { return std::vector<std::string>(static_cast<std::size_t>(rows), std::string(10, '#')); };
    s.glyphs.push_back(FontGen::TtfGlyph{{}, 1200, 0, 18, bar(InkRows(0))});  // .notdef
    std::vector<std::uint32_t> codes;
    for (std::uint32_t c = 0x21; c < 0x7F; ++c) codes.push_back(c);
    for (std::uint32_t c : {0x6F22u, 0x5B57u, 0x3075u, 0x308Au, 0x304Cu, 0x306Au, 0x304Bu, 0x3093u, 0x3058u, 0x3042u})
        codes.push_back(c);  // 漢 字 ふ り が な か ん じ あ
    for (std::uint32_t c : codes) s.glyphs.push_back(FontGen::TtfGlyph{{c}, 1200, 0, 18, bar(InkRows(c))});
    s.glyphs.push_back(FontGen::TtfGlyph{{' ', 0x3000}, 1200, 0, 0, {}});
    return s;
}

class PrivateFaces {
public:
    PrivateFaces() {
        if (const char* kept = std::getenv("RAZOD_FONTS")) kept_ = kept;
        setenv("RAZOD_FONTS", "none", 1);
        Win32::Stub_ReloadFontConfiguration();
    }
    ~PrivateFaces() {
        for (const auto& [family, path] : paths_) Unregister(path);
        if (kept_) setenv("RAZOD_FONTS", kept_->c_str(), 1);
        else unsetenv("RAZOD_FONTS");
        Win32::Stub_ReloadFontConfiguration();
    }
    PrivateFaces(const PrivateFaces&) = delete;
    PrivateFaces& operator=(const PrivateFaces&) = delete;

    // Registers the half-width face under `family` (again if it was removed); false when it cannot be.
    bool Add(const std::string& family) { return Add(HalfWidthFace(family)); }
    // Registers a face of the caller's own under its family name.
    bool Add(const FontGen::TtfSpec& spec) {
        const std::string& family = spec.family;
        if (paths_.count(family)) return true;
        const FontGen::Bytes face = FontGen::WriteTtf(spec);
        const std::string path =
            (std::filesystem::current_path() / ("private_face_" + std::to_string(serial_++) + ".ttf")).string();
        if (!FontGen::SaveFile(path, face.data(), face.size())) return false;
        if (Win32::AddFontResourceExW(Win32::Utf8ToUtf16(path.c_str()).c_str(), Win32::FR_PRIVATE, nullptr) != 1) {
            std::filesystem::remove(path);
            return false;
        }
        paths_[family] = path;
        return true;
    }
    void Remove(const std::string& family) {
        auto it = paths_.find(family);
        if (it == paths_.end()) return;
        Unregister(it->second);
        paths_.erase(it);
    }
    // Leaves exactly these faces registered.
    bool Keep(const std::vector<std::string>& families) {
        std::vector<std::string> gone;
        for (const auto& [family, path] : paths_)
            if (std::find(families.begin(), families.end(), family) == families.end()) gone.push_back(family);
        for (const std::string& f : gone) Remove(f);
        for (const std::string& f : families)
            if (!Add(f)) return false;
        return true;
    }

private:
    static void Unregister(const std::string& path) {
        Win32::RemoveFontResourceExW(Win32::Utf8ToUtf16(path.c_str()).c_str(), Win32::FR_PRIVATE, nullptr);
        std::filesystem::remove(path);
    }
    std::map<std::string, std::string> paths_;
    std::optional<std::string> kept_;
    int serial_ = 0;
};

}  // namespace TestSupport
