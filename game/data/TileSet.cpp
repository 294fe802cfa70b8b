// Tile sets and TileSetData.dat.
#include "game/data/TileSet.h"

#include "game/catalogue/MessageCatalog.h"
#include "game/data/DataStream.h"
#include "game/data/EventData.h"
#include "game/data/SystemMessage.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"

namespace Game {

// Built during static initialization with one default tile set, so the list can be used before any
// file is read.
std::vector<TileSet> TileSetList = MakeTileSetList();
// Holds the newest layout, 4, until ParseTileSetImage sets it from a file's version byte.
int TileSetFileVersion = 4;

namespace {

constexpr std::size_t kTextLimit = 1023;
// The fewest bytes of a stored tile set: name and eight image texts, separator, two counts and a byte.
constexpr long long kMinTileSetBytes = 9 * 4 + 1 + 4 + 1 + 4;

std::string Text() { return DataStream::ReadTextLimited(kTextLimit); }

// Inserts `count` zeros at `index`, first padding a shorter list with zeros up to the index.
template <typename T>
void InsertZeros(std::vector<T>& list, std::size_t index, std::size_t count) {
    // Example: a list of 5 with index 8 and count 8 is first padded to 8 entries, then gets 8
    // zeros inserted at 8, making 16 in all.
    if (list.size() < index) list.resize(index, 0);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), count, 0);
}

}  // namespace

// By default each of the 32 autotile entries has its own index as tag number and no flags.
TileSet::TileSet() : tagNumbers(32), chipFlags(32, 0) {
    for (std::size_t i = 0; i < tagNumbers.size(); ++i) tagNumbers[i] = static_cast<std::uint8_t>(i);
}

std::vector<TileSet> MakeTileSetList() { return std::vector<TileSet>(1); }

// Reads the fields in file order. First come the name and the image texts: 8 in versions 1 and 2,
// 16 in version 3, 32 in version 4. Then a separator byte, the tag count and tag bytes, one
// skipped byte, and the flag count and flags. Flags are bytes before version 2 and 32-bit values
// from version 2. A wrong separator is only reported, and reading goes on.
bool ParseTileSet(TileSet& t) {
    const int v = TileSetFileVersion;
    t.name = Text();
    for (int i = 0; i < 8; ++i) t.imageFiles[static_cast<std::size_t>(i)] = Text();
    for (int i = 8; i < 16; ++i) t.imageFiles[static_cast<std::size_t>(i)] = v >= 3 ? Text() : std::string();
    for (int i = 16; i < 32; ++i) t.imageFiles[static_cast<std::size_t>(i)] = v == 4 ? Text() : std::string();
    std::uint8_t separator = DataStream::ReadByte();
    if (DataStream::DataOverflow) return false;
    if (separator != 255)
        ShowSystemMessageBox(LocalizeTextUtf8(u"タイルセットのロードに失敗しました、ファイル破損の可能性があります"), "", SystemMessageOk);
    int tags = DataStream::ReadCount(1);
    if (tags < 0) return false;
    t.tagNumbers.assign(static_cast<std::size_t>(tags), 0);
    for (std::uint8_t& b : t.tagNumbers) b = DataStream::ReadByte();
    DataStream::Skip(1);
    int flags = DataStream::ReadCount(v >= 2 ? 4 : 1);
    if (flags < 0) return false;
    t.chipFlags.assign(static_cast<std::size_t>(flags), 0);
    for (std::int32_t& f : t.chipFlags) f = v >= 2 ? DataStream::ReadInt() : DataStream::ReadByte();
    if (DataStream::DataOverflow) return false;

    // Older layouts have fewer autotile entries. Version 2 and below gain 8 zeros at 8, and
    // version 3 and below gain 16 at 16. A version 1 or 2 list therefore gains 24 entries, and its
    // plain chips move to entry 32 onward.
    if (v <= 2) {
        InsertZeros(t.tagNumbers, 8, 8);
        InsertZeros(t.chipFlags, 8, 8);
        for (std::int32_t& f : t.chipFlags)
            if (f & 0x110) f |= 0x200;
    }
    if (v <= 3) {
        InsertZeros(t.tagNumbers, 16, 16);
        InsertZeros(t.chipFlags, 16, 16);
    }
    return true;
}

int ParseTileSetImage(std::vector<TileSet>& list) {
    if (!OpenDataFileFrame(TileSetFrame)) return 0;
    int version = DataStream::ReadByte();
    // Only version bytes 207 to 210 are accepted. Any other version, or a version that cannot be
    // read, returns 0 with no message.
    if (DataStream::DataOverflow || version < 207 || version > 210) return 0;
    TileSetFileVersion = version - 206;
    auto failed = []() {
        ShowSystemMessageBox(LocalizeTextUtf8(u"タイルセットデータの読み込みに失敗しました"), LocalizeTextUtf8(u"ファイル読み込みエラー"),
                             SystemMessageOkCancel);
        return 0;
    };
    // A count the data cannot hold is damage: refused before the list changes.
    int n = DataStream::ReadCount(static_cast<int>(kMinTileSetBytes));
    if (n < 0) return failed();
    // The list takes the new size before parsing. A tile set that fails ends the loop, and the
    // result then depends on the end byte read next.
    list.resize(static_cast<std::size_t>(n));
    for (TileSet& t : list)
        if (!ParseTileSet(t)) break;
    int end = DataStream::ReadByte();
    if (DataStream::DataOverflow || end != 207) return failed();
    return 1;
}

int LoadTileSetFile(std::vector<TileSet>& list) {
    std::string path = DataFolder + "BasicData/TileSetData.dat";
    if (!DataStream::LoadFile(path)) {
        // Without the file the game would play on without tiles: said as for a damaged file.
        ReportError(true, LocalizeTextUtf8(u"タイルセットデータの読み込みに失敗しました"), LocalizeTextUtf8(u"ファイル読み込みエラー"), "");
        return 0;
    }
    int result = ParseTileSetImage(list);
    // The frame check runs only after a successful parse, but the loaded image is released in
    // every case.
    if (result == 1) CheckDataFileFrame(TileSetFrame, path);
    DataStream::Release();
    return result;
}

}  // namespace Game
