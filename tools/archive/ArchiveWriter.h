// Writer of data archives (version 8) and of the LZ and Huffman streams they hold; used by pack_archive,
// the demo-game builder, the tests, the fuzz seeds and the benchmark.
//
// Build an ArchiveBuilder for the names' code page (the one the options of Build will name), add folders and
// files by path ("/" or "\\" between names, names in that code page), then call Build with the options to get
// the whole archive file as bytes. The encoders are stand-alone functions.
// Nothing here keeps global state; any thread may use its own builder.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ArchiveWriter {

using Bytes = std::vector<std::uint8_t>;

// The key string used when none is given, and appended to key texts shorter than 4 bytes.
inline constexpr const char* DefaultKeyString = "QMTPLVKE";

// An LZ stream (9-byte header, escape-coded body) that decodes to `data`. Fails (throws std::length_error)
// only for data of 4 GB or more.
Bytes LzEncode(const std::uint8_t* data, std::size_t size);
inline Bytes LzEncode(const Bytes& data) { return LzEncode(data.data(), data.size()); }
// An LZ stream of literals only (no back-reference), for tests that need a known layout.
Bytes LzEncodeLiterals(const std::uint8_t* data, std::size_t size, std::uint8_t escape);

// A Huffman stream of `data`: bit-field header with sizes and 256 weights, then the codes.
Bytes HuffmanEncode(const std::uint8_t* data, std::size_t size);
inline Bytes HuffmanEncode(const Bytes& data) { return HuffmanEncode(data.data(), data.size()); }
// The same with caller-chosen weights (every byte value gets a code whatever its weight).
Bytes HuffmanEncodeWithWeights(const std::uint8_t* data, std::size_t size, const std::array<std::uint16_t, 256>& weights);

// The library's Base64 pack text of `data`: six characters of the 32-bit size, then the bytes, no padding.
std::string Base64PackText(const std::uint8_t* data, std::size_t size);
inline std::string Base64PackText(const Bytes& data) { return Base64PackText(data.data(), data.size()); }

// Writes a generated source whose first line is `comment` and which defines `char NAME[]` as the Base64 pack
// text of the LZ stream of each (NAME, data); written beside `path` first and renamed into place, so a stopped
// build never leaves half a file. False (with a message naming `tool`) when the file cannot be written.
bool WritePackSource(const std::string& path, const std::string& comment,
                     const std::vector<std::pair<const char*, Bytes>>& packs, const char* tool);

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);
// The 7-byte key of a key text; texts shorter than 4 bytes are followed by `defaultKey` first.
std::array<std::uint8_t, 7> DeriveKey(const std::string& text, const std::string& defaultKey = DefaultKeyString);
// Byte i of `data` is XOR-ed with key[(phase + i) mod 7].
void XorWithKey(std::uint8_t* data, std::size_t size, std::uint64_t phase, const std::array<std::uint8_t, 7>& key);

enum class Coding { Raw, Lz, Huffman, LzHuffman, Smallest };

struct Options {
    // Scramble with a key; `keyString` unset means the default key string.
    bool UseKey = true;
    std::optional<std::string> KeyString;
    std::string DefaultKey = DefaultKeyString;
    bool CompressTable = true;
    std::uint8_t HuffmanPartKB = 255;
    std::uint32_t CodePage = 65001;
    // The archive kind recorded in the upper half of the header's flags word (0, 300, 314 or 1000 are read).
    std::uint16_t Kind = 0;
    // Files of the same contents and coding share one copy of their data (only without a key, which scrambles
    // each file by its name).
    bool ShareIdenticalFiles = false;
};

struct FileTimes {
    std::uint64_t Creation = 0;
    std::uint64_t LastAccess = 0;
    std::uint64_t LastWrite = 0;
};

class ArchiveBuilder {
public:
    explicit ArchiveBuilder(std::uint32_t nameCodePage = 65001);
    ~ArchiveBuilder();
    // Adds the folders of `path` that are missing; returns false when a file stands in the way.
    bool AddDirectory(const std::string& path, FileTimes times = {});
    // Adds a file (and its folders); replaces a file of the same name. False when the name is taken by a folder.
    bool AddFile(const std::string& path, Bytes data, Coding coding = Coding::Smallest, FileTimes times = {});
    Bytes Build(const Options& options) const;

    struct Node;

private:
    std::unique_ptr<Node> root_;
    std::uint32_t nameCodePage_;
};

// Upper-cases ASCII a-z only, as archive names are compared.
std::string UpperAscii(const std::string& text);
// The same in an archive's code page: in 932, 936, 949 and 950 the second byte of a double-byte character
// stays as it is.
std::string UpperAscii(const std::string& text, std::uint32_t codePage);
// Bytes of the name character at `at`: 2 for a lead byte of those code pages followed by another byte, else 1.
std::size_t NameCharBytes(const std::string& text, std::size_t at, std::uint32_t codePage);

}  // namespace ArchiveWriter
