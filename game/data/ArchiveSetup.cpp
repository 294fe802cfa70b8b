// The data-archive set-up: archive extension, header probe, list file and key file.
#include "game/data/ArchiveSetup.h"

#include "game/data/DataStream.h"
#include "game/data/GameFiles.h"
#include "game/data/TextHelpers.h"
#include "game/shell/ShellGlobals.h"
#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/shell/Shell.h"

namespace Game {

// Default extension with its dot.
std::string ArchiveExtension = ".velk";
// Indexed by a list file's extension index, which must be 0 to 7. The search tries these in order
// within each name of ArchiveListNames.
const char* const ArchiveExtensions[8] = {".velk", ".data", ".pak", ".bin", ".assets", ".content", ".res", ".resource"};
const char* const ArchiveListNames[5] = {"Game", "List", "Data2", "GameFile", "BasicData2"};

namespace {

// ClassifyArchiveHeader reads up to offset 47, so a header needs these 64 bytes.
constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kListExtensionOffset = 2;
constexpr std::size_t kListKeyOffset = 16;  // length byte, then the characters
constexpr std::uint32_t kScrambleSeed = 0x2F6B1D35u;

// The scrambling stream: one byte per file offset from a 32-bit linear congruential generator.
class ScrambleStream {
public:
    // The state advances before each byte, so the first byte comes from the seed's successor. Each
    // byte is bits 16 to 23 of the state.
    std::uint8_t Next() {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(state_ >> 16);
    }

private:
    std::uint32_t state_ = kScrambleSeed;
};

// Reads four bytes as a little-endian value.
std::uint32_t LoadU32(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The key characters stored as a length byte and the characters, cut at a NUL and at the limit.
std::string KeyAt(const std::vector<std::uint8_t>& image, std::size_t offset) {
    // An offset at or past the end gives an empty key. Example: bytes 5 'a' 'b' 0 … give "ab",
    // because the NUL ends the key before the length does.
    if (offset >= image.size()) return {};
    std::size_t length = image[offset];
    if (length > ArchiveKeyTextLimit) length = ArchiveKeyTextLimit;
    std::string key;
    for (std::size_t i = 0; i < length && offset + 1 + i < image.size(); ++i) {
        char c = static_cast<char>(image[offset + 1 + i]);
        if (c == '\0') break;
        key += c;
    }
    return key;
}

// The inputs' texts go in front of the key, and the whole is cut to 127 characters.
std::string WithInputs(const ArchiveKeyInputs& inputs, const std::string& key) {
    std::string text = inputs.Text1 + inputs.Text2 + key;
    if (text.size() > ArchiveKeyTextLimit) text.resize(ArchiveKeyTextLimit);
    return text;
}

// The data folder's name without its trailing "/".
std::string DataFolderName() {
    std::string name = GameFolder;
    if (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

}  // namespace

// The kind comes from the upper 16 bits of the 32-bit value at offset 44. Example: bytes 00 00 2C
// 01 give 0x012C = 300, which returns 11.
int ClassifyArchiveHeader(const std::uint8_t* bytes, std::size_t size) {
    if (size < kHeaderSize) return DataPathNotArchive;
    if ((bytes[0] | bytes[1] << 8) != 0x5844) return DataPathNotArchive;
    if ((bytes[2] | bytes[3] << 8) != 8) return DataPathOldVersion;
    switch (LoadU32(bytes + 44) >> 16) {
        case 0: return 10;
        case 300: return 11;
        case 314: return 12;
        case 1000: return 1000;
        default: return DataPathUnknownKind;
    }
}

int ClassifyDataPath(const std::string& utf8Path) {
    std::u16string wide = Utf8ToUtf16String(utf8Path);
    Win32::HANDLE file = Win32::CreateFileW(wide.c_str(), Win32::GENERIC_READ, Win32::FILE_SHARE_READ, nullptr,
                                            Win32::OPEN_EXISTING, Win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != Win32::INVALID_HANDLE_VALUE) {
        std::uint8_t header[kHeaderSize] = {};
        Win32::DWORD got = 0;
        // A failed read counts as zero bytes, which ClassifyArchiveHeader reports as no archive.
        if (!Win32::ReadFile(file, header, sizeof header, &got, nullptr)) got = 0;
        Win32::CloseHandle(file);
        return ClassifyArchiveHeader(header, got);
    }
    // A path that cannot be opened is checked without its last extension. Example: "Data/Map.velk"
    // looks for "Data/Map".
    std::size_t dot = utf8Path.rfind('.');
    std::u16string stem = Utf8ToUtf16String(dot == std::string::npos ? utf8Path : utf8Path.substr(0, dot));
    return Win32::PathFileExistsW(stem.c_str()) ? DataPathFolder : DataPathMissing;
}

void UnscrambleArchiveList(std::vector<std::uint8_t>& image) {
    ScrambleStream stream;
    // The stream advances for every byte, including the ones left in the clear, so each byte's
    // mask depends only on its offset.
    for (std::size_t i = 0; i < image.size(); ++i) {
        std::uint8_t s = stream.Next();
        // The tag, the extension index and the check byte stand in the clear.
        if (i <= kListExtensionOffset || i == ArchiveListMinimumSize - 1) continue;
        image[i] ^= s;
    }
}

void UnscrambleArchiveKeyFile(std::vector<std::uint8_t>& image) {
    ScrambleStream stream;
    for (std::uint8_t& b : image) b ^= stream.Next();
}

ArchiveList ParseArchiveList(std::vector<std::uint8_t> image) {
    ArchiveList list;
    // A short image is rejected before unscrambling, so the check-byte offset is always in range.
    if (image.size() < ArchiveListMinimumSize) return list;
    UnscrambleArchiveList(image);
    list.Key = KeyAt(image, kListKeyOffset);
    list.ExtensionIndex = image[kListExtensionOffset];
    // The key is read even when the list turns out not to be valid.
    list.Valid = image[ArchiveListMinimumSize - 1] == ArchiveListCheckByte && list.ExtensionIndex < 8;
    return list;
}

std::string ParseArchiveKeyFile(std::vector<std::uint8_t> image) {
    UnscrambleArchiveKeyFile(image);
    return KeyAt(image, 0);
}

std::string SetUpDataArchives(int mode, std::string* extension, const ArchiveKeyInputs& inputs) {
    // Any mode other than -1 or 0 gives an empty key and leaves *extension unchanged.
    if (mode != -1 && mode != 0) return {};
    const std::string exeFolder = GetExeFolderUtf8();
    std::string taken;
    for (const char* name : ArchiveListNames) {
        for (const char* ext : ArchiveExtensions) {
            std::string candidate = mode == -1 ? exeFolder + name + ext : exeFolder + DataFolderName() + "\\" + name + ext;
            // A list file carries no archive header, so only a path that exists and classifies as
            // not an archive is taken.
            if (Win32::PathFileExistsW(Utf8ToUtf16String(candidate).c_str()) && ClassifyDataPath(candidate) == DataPathNotArchive) {
                taken = candidate;
                break;
            }
        }
        if (!taken.empty()) break;
    }
    if (taken.empty() || !DataStream::LoadFile(taken)) return {};
    ArchiveList list = ParseArchiveList(DataStream::Data);
    DataStream::Release();
    // In mode 0 an empty key falls back to the key file before validity is checked, and *extension
    // stays unchanged.
    if (mode == 0 && list.Key.empty()) return BuildArchiveKey(inputs);
    if (!list.Valid) return {};
    *extension = ArchiveExtensions[list.ExtensionIndex];
    return WithInputs(inputs, list.Key);
}

std::string BuildArchiveKey(const ArchiveKeyInputs& inputs) {
    // GameFolder is joined directly, so it is expected to end in its separator.
    const std::string path = GetExeFolderUtf8() + GameFolder + "GameFile." + "data";
    if (!DataStream::LoadFile(path)) return {};
    std::string key = ParseArchiveKeyFile(DataStream::Data);
    DataStream::Release();
    return WithInputs(inputs, key);
}

// The returned pointer is into foundKey, so it is valid only while that string lives unchanged.
const char* ArchiveKeyForKind(int kind, const std::string& foundKey) {
    (void)kind;  // every kind this runtime reads takes the same key
    return foundKey.empty() ? nullptr : foundKey.c_str();
}

}  // namespace Game
