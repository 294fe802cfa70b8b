// The game layer's file services.
#include "game/data/GameFiles.h"

#include <cstdio>

namespace Game {

bool ReadWholeGameFile(const std::string& path, std::vector<std::uint8_t>& image) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr) return false;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    bool ok = std::ferror(f) == 0;
    std::fclose(f);
    if (!ok) return false;
    image = std::move(bytes);
    return true;
}

namespace {
const char kErrorLogName[] = "Game_ErrorLog.txt";

// Each entry ends on disk with CR CR LF: the text and "\r\n" passed through a text-mode stream, which writes
// every LF as CR LF; the file keeps that form here too.
bool WriteEntry(std::FILE* f, const std::string& text) {
    std::string entry;
    entry.reserve(text.size() + 4);
    for (char c : text) {
        if (c == '\n') entry += '\r';
        entry += c;
    }
    entry += "\r\r\n";
    return std::fwrite(entry.data(), 1, entry.size(), f) == entry.size();
}
}  // namespace

bool RemoveErrorLog() {
    std::remove(kErrorLogName);
    return true;
}

bool AppendErrorLog(const std::string& text) {
    if (std::FILE* f = std::fopen(kErrorLogName, "ab")) {
        bool ok = WriteEntry(f, text);
        return std::fclose(f) == 0 && ok;
    }
    std::remove(kErrorLogName);
    if (std::FILE* created = std::fopen(kErrorLogName, "wb")) std::fclose(created);
    if (std::FILE* f = std::fopen(kErrorLogName, "ab")) {
        WriteEntry(f, text);
        std::fclose(f);
    }
    return false;
}

}  // namespace Game
