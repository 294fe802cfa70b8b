// Test support: copies of the built demo game to play in, and the harms the damaged-file tests do to one of their
// files. The demo is built beside the build folder; the tests that need it skip (or fail) when it is missing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace TestSupport {

// The demo game as the build made it.
inline std::filesystem::path BuiltDemoFolder() { return std::filesystem::path(RAZOD_BINARY_DIR) / ".." / "demo"; }

// Makes the folder `name` (below the current folder) anew with a copy of the built demo's Data in it, and gives
// its absolute path.
inline std::filesystem::path MakeDemoCopy(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path work = fs::absolute(name);
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy(BuiltDemoFolder() / "Data", work / "Data", fs::copy_options::recursive);
    return work;
}

// A copy of the demo that a fixture plays in: made, entered, and left again (at the latest when it goes).
class DemoCopy {
public:
    DemoCopy() = default;
    ~DemoCopy() { Leave(); }
    DemoCopy(const DemoCopy&) = delete;
    DemoCopy& operator=(const DemoCopy&) = delete;

    // Makes the copy anew in the folder `name` (see MakeDemoCopy); it is not entered yet.
    const std::filesystem::path& Make(const std::string& name) {
        folder_ = MakeDemoCopy(name);
        return folder_;
    }
    // Makes the current folder the copy's, keeping the one it was.
    void Enter() {
        if (!entered_) kept_ = std::filesystem::current_path();
        entered_ = true;
        std::filesystem::current_path(folder_);
    }
    // Back to the folder that was current at Enter; nothing when the copy was not entered.
    void Leave() {
        if (!entered_) return;
        entered_ = false;
        std::filesystem::current_path(kept_);
    }
    // The copy's absolute path (empty until it is made).
    const std::filesystem::path& Folder() const { return folder_; }

private:
    std::filesystem::path folder_, kept_;
    bool entered_ = false;
};

// What a damaged-file case does to its file: every byte after the first 16 flipped, the file cut to 10 bytes, the
// file cut in half (its header whole, its data cut short), or a folder put in its place.
enum class Harm { Flip, Cut, Half, Folder };

inline void DamageFile(const std::filesystem::path& file, Harm how) {
    namespace fs = std::filesystem;
    switch (how) {
        case Harm::Flip: {
            std::fstream bytes(file, std::ios::binary | std::ios::in | std::ios::out);
            std::string all((std::istreambuf_iterator<char>(bytes)), {});
            for (std::size_t i = 16; i < all.size(); ++i) all[i] = static_cast<char>(~all[i]);
            bytes.seekp(0);
            bytes.write(all.data(), static_cast<std::streamsize>(all.size()));
            break;
        }
        case Harm::Cut: fs::resize_file(file, 10); break;
        case Harm::Half: fs::resize_file(file, fs::file_size(file) / 2); break;
        case Harm::Folder:
            fs::remove(file);
            fs::create_directories(file);
            break;
    }
}

// How many times `part` stands in `text` (overlapping ones counted), as the damaged-file tests count a report's
// lines in an error log.
inline std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace TestSupport
