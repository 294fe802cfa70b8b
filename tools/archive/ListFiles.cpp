// Writer of the archive list file and key file.
#include "tools/archive/ListFiles.h"

#include <stdexcept>

namespace ArchiveWriter {

namespace {

// The list file has this fixed size; its last byte is the check byte, which is never scrambled.
constexpr std::size_t kListSize = 23736;
constexpr std::size_t kCheckOffset = kListSize - 1;
// The key length byte sits here and the text follows from offset 17, so the longest accepted key
// (127 bytes) ends at offset 143.
constexpr std::size_t kKeyOffset = 16;

// Byte i of the scrambling stream: a 32-bit LCG from the seed, one step per byte, bits 16 to 23.
std::vector<std::uint8_t> ScrambleBytes(std::size_t count) {
    // The stream depends only on the position, so the list file and the key file XOR byte i with
    // the same value, and a reader can regenerate it from the same seed.
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t state = 0x2F6B1D35u;
    for (std::uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

void CheckKey(const std::string& key) {
    if (key.size() > 127) throw std::invalid_argument("key text longer than 127 bytes");
}

}  // namespace

std::vector<std::uint8_t> MakeListFile(int extensionIndex, const std::string& key) {
    CheckKey(key);
    if (extensionIndex < 0 || extensionIndex > 7) throw std::invalid_argument("extension index outside 0 to 7");
    // Zero-filled, so every unused byte is stored as the bare stream byte once scrambled.
    std::vector<std::uint8_t> file(kListSize, 0);
    file[0] = 'K';
    file[1] = 'L';
    file[2] = static_cast<std::uint8_t>(extensionIndex);
    file[kKeyOffset] = static_cast<std::uint8_t>(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) file[kKeyOffset + 1 + i] = static_cast<std::uint8_t>(key[i]);
    file[kCheckOffset] = 0x95;
    const std::vector<std::uint8_t> stream = ScrambleBytes(file.size());
    // Bytes 0 to 2 ('K', 'L' and the extension index) and the check byte stay in the clear; every
    // other byte, padding included, is scrambled.
    for (std::size_t i = 3; i < file.size(); ++i)
        if (i != kCheckOffset) file[i] ^= stream[i];
    return file;
}

std::vector<std::uint8_t> MakeKeyFile(const std::string& key) {
    CheckKey(key);
    // At least 64 bytes: a 63-byte key gives 64, a 100-byte key gives 101; here the length byte is
    // scrambled too.
    std::vector<std::uint8_t> file(key.size() + 1 > 64 ? key.size() + 1 : 64, 0);
    file[0] = static_cast<std::uint8_t>(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) file[1 + i] = static_cast<std::uint8_t>(key[i]);
    const std::vector<std::uint8_t> stream = ScrambleBytes(file.size());
    for (std::size_t i = 0; i < file.size(); ++i) file[i] ^= stream[i];
    return file;
}

}  // namespace ArchiveWriter
