// Writers of the game's data files: the item encoder, the scrambling generator and passes, the frame envelope
// of every data-file kind, and Game.dat. Written from the file formats alone, sharing no code with the runtime's
// readers, so that a round trip through both tests each side.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace DataWriter {

// Little-endian items: bytes, 16- and 32-bit integers, texts with a 32-bit or 8-bit count (count = bytes + 1).
class ItemWriter {
public:
    void Byte(std::uint8_t value) { m_bytes.push_back(value); }
    void Word(std::int16_t value);
    void Int(std::int32_t value);
    void Text(const std::string& text);
    void ShortText(const std::string& text);
    void Raw(const std::vector<std::uint8_t>& bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    std::size_t Size() const { return m_bytes.size(); }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// The C run time's generator as the scrambled files use it.
class CrtGenerator {
public:
    explicit CrtGenerator(std::uint32_t seed) : m_state(seed) {}
    int Next() {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFF);
    }

private:
    std::uint32_t m_state;
};

// The three XOR passes over [start, end): seeds[k] drives pass k, stepping 1, 2 and 5 bytes.
void XorPasses(std::vector<std::uint8_t>& image, std::size_t start, std::size_t end, const std::array<std::uint8_t, 3>& seeds);

enum class FileKind { GameDat, CommonEvent, Database, TileSet, Map };

struct FrameOptions {
    bool Scrambled = false;                 // false: the plain-file tag is written
    std::array<std::uint8_t, 3> Seeds{};    // stored seeds; used for the passes when scrambled
    bool Utf8 = true;                       // the "U" tag
};

// Header + body of a data file of the given kind. The check byte (where the kind has one) is the byte sum of
// the plain body; the body is scrambled in place of the plain one when asked.
std::vector<std::uint8_t> BuildFramedFile(FileKind kind, const std::vector<std::uint8_t>& body, const FrameOptions& options);

// Game.dat: settings arrays as stored; the writer appends the end-test byte and points the offset at it.
struct GameDatContent {
    std::vector<std::int8_t> Bytes;
    std::vector<std::string> Texts;   // in the file's text encoding (UTF-8 when Utf8 is set)
    std::vector<std::int16_t> Words;
    std::uint8_t EndByte = 195;
    int EndOffsetOverride = -1;       // >= 0: store this offset instead of the real one (damaged files)
    FrameOptions Frame;
};

// Default content as the editor would store it for a new game of the given title.
GameDatContent DefaultGameDat(const std::string& title);
std::vector<std::uint8_t> BuildGameDat(const GameDatContent& content);

// A database: ".dat" (type entries with rows) and ".project" (definitions).
struct DatabaseField {
    std::string Name;
    bool Numeric = true;
    std::int32_t Initial = 0;
    std::string Text;                       // the field's text of the project file
    std::vector<std::string> OptionTexts;
    std::vector<std::int32_t> OptionValues;
    std::uint8_t Flag = 0;
};

struct DatabaseRowContent {
    std::vector<std::int32_t> Numbers;      // in the order of the numeric fields
    std::vector<std::string> Strings;       // in the order of the string fields
};

struct DatabaseType {
    std::string Name;
    std::string AuxText;
    std::vector<DatabaseField> Fields;
    std::vector<std::string> DataNames;     // one per row as a rule
    std::vector<DatabaseRowContent> Rows;
    int Tag = -2;                           // -2: with name source; -1: tag only; 0: no tag (count first)
    int DataNameSource = 0;
};

struct DatabaseContent {
    std::uint8_t Version = 0xC2;
    std::uint8_t Closing = 0xC2;
    std::vector<DatabaseType> Types;
    FrameOptions Frame;
};

std::vector<std::uint8_t> BuildDatabaseDat(const DatabaseContent& content);
std::vector<std::uint8_t> BuildDatabaseProject(const DatabaseContent& content);
// Writes base + ".dat" and base + ".project".
bool WriteDatabase(const std::string& basePath, const DatabaseContent& content);

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace DataWriter
