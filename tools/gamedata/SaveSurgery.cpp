// Save-file surgery for tests: unscramble, edit, rescramble.
#include "tools/gamedata/SaveSurgery.h"

#include <algorithm>

namespace DataWriter {

namespace {
// state * 214013 + 2531011, result bits 16 to 30.
struct Generator {
    std::uint32_t state;
    int Next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
};
}  // namespace

// All-zero seeds leave the bytes unchanged. Otherwise the three XOR passes are their own inverse,
// so the constructor unscrambles and Build scrambles with this one function.
void ScrambleSaveBytes(std::vector<std::uint8_t>& bytes, int start, int end, const std::uint8_t seeds[3]) {
    if (seeds[0] == 0 && seeds[1] == 0 && seeds[2] == 0) return;
    static const int steps[3] = {1, 2, 5};
    for (int pass = 0; pass < 3; ++pass) {
        Generator g{seeds[pass]};
        for (int i = start; i < end; i += steps[pass]) bytes[static_cast<std::size_t>(i)] ^= static_cast<std::uint8_t>(g.Next() >> 12);
    }
}

SaveSurgery::SaveSurgery(const std::vector<std::uint8_t>& file) {
    std::vector<std::uint8_t> plain = file;
    // A file under 20 bytes is padded with zeros so a whole header can be copied.
    if (plain.size() < 20) plain.resize(20, 0);
    std::copy(plain.begin(), plain.begin() + 20, header.begin());
    // Seeds are read from header bytes 0, 3 and 9, the places SetSeeds writes.
    const std::uint8_t seeds[3] = {header[0], header[3], header[9]};
    ScrambleSaveBytes(plain, 20, static_cast<int>(plain.size()), seeds);
    body.assign(plain.begin() + 20, plain.end());
    // The body is never empty, so the marker setters can use front() and back().
    if (body.empty()) body.push_back(0);
}

std::vector<std::uint8_t> SaveSurgery::Build(bool keepCheckByte) const {
    std::vector<std::uint8_t> file(header.begin(), header.end());
    // The check byte at header place 2 is the plain body's byte sum mod 256; trailing bytes are
    // left out.
    if (!keepCheckByte) {
        unsigned sum = 0;
        for (std::uint8_t b : body) sum += b;
        file[2] = static_cast<std::uint8_t>(sum & 0xFF);
    }
    file.insert(file.end(), body.begin(), body.end());
    file.insert(file.end(), trailing.begin(), trailing.end());
    // Seeds are read from the header at this point, so SetSeeds or ZeroSeeds before Build change
    // the scrambling, trailing bytes included.
    const std::uint8_t seeds[3] = {header[0], header[3], header[9]};
    ScrambleSaveBytes(file, 20, static_cast<int>(file.size()), seeds);
    return file;
}

void SaveSurgery::ZeroSeeds() { SetSeeds(0, 0, 0); }

void SaveSurgery::SetSeeds(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    header[0] = a;
    header[3] = b;
    header[9] = c;
}

// Body byte 0 is the start marker, bytes 1 and 2 the little-endian count, then count - 1 text
// bytes and a zero: 00 04 00 'a' 'b' 'c' 00 gives "abc".
std::string SaveSurgery::Title() const {
    if (body.size() < 3) return {};
    std::size_t count = body[1] | (static_cast<std::size_t>(body[2]) << 8);
    if (count == 0 || 3 + count > body.size()) return {};
    return std::string(body.begin() + 3, body.begin() + 3 + static_cast<long>(count) - 1);
}

// Replaces the whole item, count included, so later items shift by the change in length; the old
// item must lie inside the body.
void SaveSurgery::SetTitle(const std::string& title) {
    std::size_t count = body[1] | (static_cast<std::size_t>(body[2]) << 8);
    std::vector<std::uint8_t> item = {static_cast<std::uint8_t>((title.size() + 1) & 0xFF),
                                      static_cast<std::uint8_t>(((title.size() + 1) >> 8) & 0xFF)};
    item.insert(item.end(), title.begin(), title.end());
    item.push_back(0);
    body.erase(body.begin() + 1, body.begin() + 3 + static_cast<long>(count));
    body.insert(body.begin() + 1, item.begin(), item.end());
}

int SaveSurgery::Version() const {
    std::size_t at = 3 + (body[1] | (static_cast<std::size_t>(body[2]) << 8));
    // Reads the 16-bit value right after the title item as signed: FF FF gives -1.
    return static_cast<std::int16_t>(body[at] | (body[at + 1] << 8));
}

void SaveSurgery::SetVersion(std::int16_t version) {
    std::size_t at = 3 + (body[1] | (static_cast<std::size_t>(body[2]) << 8));
    body[at] = static_cast<std::uint8_t>(version & 0xFF);
    body[at + 1] = static_cast<std::uint8_t>((version >> 8) & 0xFF);
}

void SaveSurgery::Append(std::size_t count, std::uint8_t value) { trailing.insert(trailing.end(), count, value); }

void SaveSurgery::Cut(std::size_t count) {
    const std::size_t fromTrailing = std::min(count, trailing.size());
    trailing.resize(trailing.size() - fromTrailing);
    count -= fromTrailing;
    body.resize(body.size() - std::min(count, body.size()));
}

}  // namespace DataWriter
