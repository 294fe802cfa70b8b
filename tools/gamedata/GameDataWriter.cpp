// Writers of the game's data files.
#include "tools/gamedata/GameDataWriter.h"

#include <cstdio>

namespace DataWriter {

void ItemWriter::Word(std::int16_t value) {
    auto v = static_cast<std::uint16_t>(value);
    m_bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    m_bytes.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Low byte first on the two's-complement bits: 0x01020304 goes out as 04 03 02 01.
void ItemWriter::Int(std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

// The count includes the zero terminator: "abc" becomes 04 00 00 00 'a' 'b' 'c' 00, and an empty
// text becomes a count of 1 and one zero.
void ItemWriter::Text(const std::string& text) {
    Int(static_cast<std::int32_t>(text.size() + 1));
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.push_back(0);
}

// The count is a single byte, so only texts of up to 254 bytes store their true count; longer ones
// keep its low 8 bits.
void ItemWriter::ShortText(const std::string& text) {
    Byte(static_cast<std::uint8_t>(text.size() + 1));
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.push_back(0);
}

void XorPasses(std::vector<std::uint8_t>& image, std::size_t start, std::size_t end, const std::array<std::uint8_t, 3>& seeds) {
    const std::size_t steps[3] = {1, 2, 5};
    for (int pass = 0; pass < 3; ++pass) {
        CrtGenerator generator(seeds[pass]);
        // Next() yields 15 bits, so the shift leaves 0 to 7 and only a byte's three low bits flip;
        // a second run with the same seeds restores the bytes.
        for (std::size_t i = start; i < end; i += steps[pass]) image[i] ^= static_cast<std::uint8_t>(generator.Next() >> 12);
    }
}

namespace {

// Header places of one kind. Check is -1 when the kind has no check byte, and every place lies
// inside Header.
struct Layout {
    std::size_t Header;
    std::size_t Tag[5];
    char TagLetters[5];
    std::size_t Seed[3];
    int Check;
    std::size_t Utf8;
};

// For GameDat the second seed place, 8, is also the last tag letter's place; the other kinds keep
// seeds, tag, check and mark apart.
Layout LayoutOf(FileKind kind) {
    switch (kind) {
        case FileKind::GameDat: return {10, {1, 4, 5, 7, 8}, {'V', 'E', 'L', 'K', 'M'}, {0, 8, 6}, -1, 9};
        case FileKind::CommonEvent: return {10, {1, 4, 5, 7, 8}, {'V', 'E', 'L', 'K', 'C'}, {0, 3, 9}, 2, 6};
        case FileKind::Database:
        case FileKind::TileSet: return {10, {1, 4, 5, 7, 8}, {'V', 'E', 'L', 'K', 'M'}, {0, 3, 9}, 2, 6};
        case FileKind::Map: return {20, {10, 11, 12, 13, 14}, {'V', 'E', 'L', 'K', 'M'}, {0, 3, 9}, 2, 16};
    }
    return {};
}

}  // namespace

std::vector<std::uint8_t> BuildFramedFile(FileKind kind, const std::vector<std::uint8_t>& body, const FrameOptions& options) {
    Layout layout = LayoutOf(kind);
    std::vector<std::uint8_t> file(layout.Header, 0);
    // Seeds go in before the tag, so on a plain GameDat the 'M' at byte 8 replaces the stored
    // seed.
    for (int i = 0; i < 3; ++i) file[layout.Seed[i]] = options.Seeds[static_cast<std::size_t>(i)];
    if (!options.Scrambled)
        for (int i = 0; i < 5; ++i) file[layout.Tag[i]] = static_cast<std::uint8_t>(layout.TagLetters[i]);
    if (options.Utf8) file[layout.Utf8] = 'U';
    // Byte sum mod 256 of the plain body, taken before scrambling: bytes 200 and 100 give 300 &
    // 0xFF = 44.
    if (layout.Check >= 0) {
        unsigned sum = 0;
        for (std::uint8_t b : body) sum += b;
        file[static_cast<std::size_t>(layout.Check)] = static_cast<std::uint8_t>(sum & 0xFF);
    }
    file.insert(file.end(), body.begin(), body.end());
    // Three zero seeds mean a plain body, tag or not.
    bool anySeed = options.Seeds[0] || options.Seeds[1] || options.Seeds[2];
    if (options.Scrambled && anySeed) {
        // The seeds the reader takes are the ones stored in the header (a tag letter may share their place).
        std::array<std::uint8_t, 3> stored{file[layout.Seed[0]], file[layout.Seed[1]], file[layout.Seed[2]]};
        XorPasses(file, layout.Header, file.size(), stored);
    }
    return file;
}

// Fixed defaults. Only the first text comes from the argument, and the frame stays unscrambled
// with the UTF-8 mark.
GameDatContent DefaultGameDat(const std::string& title) {
    GameDatContent c;
    c.Bytes = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    c.Texts.assign(13, std::string());
    c.Texts[0] = title;
    c.Texts[1] = "0000-0000";
    c.Words = {0, 1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64, 300, 640, 480, 0, 0, 0, 22000, 1000};
    return c;
}

// The end offset and the two table offsets are written as zero and patched afterwards, since they
// point at the end byte, which is written last.
std::vector<std::uint8_t> BuildGameDat(const GameDatContent& c) {
    ItemWriter w;
    w.Int(static_cast<std::int32_t>(c.Bytes.size()));
    for (std::int8_t b : c.Bytes) w.Byte(static_cast<std::uint8_t>(b));
    w.Int(static_cast<std::int32_t>(c.Texts.size()));
    for (const std::string& t : c.Texts) w.Text(t);
    std::size_t endOffsetAt = w.Size();
    w.Int(0);  // end-test offset, patched below
    w.Int(0);  // table entry count: no tables
    w.Int(static_cast<std::int32_t>(c.Words.size()));
    for (std::int16_t v : c.Words) w.Word(v);
    std::size_t tablesAt = w.Size();
    w.Int(0);  // first table offset
    w.Int(0);  // second table offset
    std::size_t endByteAt = w.Size();
    w.Byte(c.EndByte);
    // Offsets count from the start of the file: header of 10 bytes.
    std::int32_t endOffset = c.EndOffsetOverride >= 0 ? c.EndOffsetOverride : static_cast<std::int32_t>(10 + endByteAt);
    std::int32_t tables = static_cast<std::int32_t>(10 + endByteAt);
    // Writes four bytes, in the order Int uses, over a slot that Int already made.
    auto patch = [&](std::size_t at, std::int32_t value) {
        for (int i = 0; i < 4; ++i) w.Bytes()[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
    };
    patch(endOffsetAt, endOffset);
    patch(tablesAt, tables);
    patch(tablesAt + 4, tables);
    return BuildFramedFile(FileKind::GameDat, w.Bytes(), c.Frame);
}

std::vector<std::uint8_t> BuildDatabaseDat(const DatabaseContent& content) {
    ItemWriter w;
    w.Byte(content.Version);
    w.Int(static_cast<std::int32_t>(content.Types.size()));
    for (const DatabaseType& type : content.Types) {
        // Tag -2 or less writes the tag and the name source, -1 writes only the -1, and 0 or more
        // writes nothing, leaving the field count first.
        if (type.Tag <= -2) {
            w.Int(type.Tag);
            w.Int(type.DataNameSource);
        } else if (type.Tag == -1) {
            w.Int(-1);
        }
        w.Int(static_cast<std::int32_t>(type.Fields.size()));
        int numeric = 0, text = 0;
        // Numeric, text, numeric fields get 1000, 2000, 1001 and leave numeric = 2 and text = 1
        // for the row loops.
        for (const DatabaseField& f : type.Fields) w.Int(f.Numeric ? 1000 + numeric++ : 2000 + text++);
        w.Int(static_cast<std::int32_t>(type.Rows.size()));
        for (const DatabaseRowContent& row : type.Rows) {
            // Rows always match the field counts: short lists are padded with 0 or an empty text,
            // and extra entries are dropped.
            for (int i = 0; i < numeric; ++i) w.Int(i < static_cast<int>(row.Numbers.size()) ? row.Numbers[static_cast<std::size_t>(i)] : 0);
            for (int i = 0; i < text; ++i) w.Text(i < static_cast<int>(row.Strings.size()) ? row.Strings[static_cast<std::size_t>(i)] : std::string());
        }
    }
    w.Byte(content.Closing);
    return BuildFramedFile(FileKind::Database, w.Bytes(), content.Frame);
}

// Returned without a frame. Version 0xC0 ends each type after its aux text; other versions add
// five lists, each led again by the field count: flags, texts, option texts, option values and
// initial values.
std::vector<std::uint8_t> BuildDatabaseProject(const DatabaseContent& content) {
    ItemWriter w;
    w.Int(static_cast<std::int32_t>(content.Types.size()));
    for (const DatabaseType& type : content.Types) {
        w.Text(type.Name);
        w.Int(static_cast<std::int32_t>(type.Fields.size()));
        for (const DatabaseField& f : type.Fields) w.Text(f.Name);
        w.Int(static_cast<std::int32_t>(type.DataNames.size()));
        for (const std::string& n : type.DataNames) w.Text(n);
        w.Text(type.AuxText);
        if (content.Version == 0xC0) continue;
        w.Int(static_cast<std::int32_t>(type.Fields.size()));
        for (const DatabaseField& f : type.Fields) w.Byte(f.Flag);
        w.Int(static_cast<std::int32_t>(type.Fields.size()));
        for (const DatabaseField& f : type.Fields) w.Text(f.Text);
        w.Int(static_cast<std::int32_t>(type.Fields.size()));
        for (const DatabaseField& f : type.Fields) {
            w.Int(static_cast<std::int32_t>(f.OptionTexts.size()));
            for (const std::string& t : f.OptionTexts) w.Text(t);
        }
        w.Int(static_cast<std::int32_t>(type.Fields.size()));
        for (const DatabaseField& f : type.Fields) {
            w.Int(static_cast<std::int32_t>(f.OptionValues.size()));
            for (std::int32_t v : f.OptionValues) w.Int(v);
        }
        w.Int(static_cast<std::int32_t>(type.Fields.size()));
        for (const DatabaseField& f : type.Fields) w.Int(f.Initial);
    }
    return w.Bytes();
}

// The && writes .project only after .dat succeeds; a failed .project leaves the written .dat on
// disk.
bool WriteDatabase(const std::string& basePath, const DatabaseContent& content) {
    return WriteFile(basePath + ".dat", BuildDatabaseDat(content)) && WriteFile(basePath + ".project", BuildDatabaseProject(content));
}

// Returns false on a failed open, a short write or a failed close; the file is closed after a
// short write too.
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace DataWriter
