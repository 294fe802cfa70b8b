// The string operation (122): sources, the eighteen operations, query keys, file reads and writes, listings.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Source/Library/Main/DiVivizIdedod.h"
#include "Source/Library/Main/DoDada.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Library/Main/DxSoundSystem.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/TextFileCommands.h"
#include "game/map/GameEvent.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapState.h"
#include "game/pictures/PictureTable.h"
#include "game/screen/GameFontTable.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"
#include "Library/Main/DxChar.h"
#include "tests/common/OutsideNames.h"
#include "tests/common/PrivateFaces.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/game/interpreter/InterpreterFixture.h"

namespace {

using namespace Game;

// String variable i is read and written at S0 + i. V0 is the integer target that
// InterpreterTest::V(0) reads back.
constexpr int S0 = 3000000, S1 = 3000001, V0 = 2000000;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Writes the bytes in binary mode, so line ends reach the file unchanged.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class StringCommandTest : public InterpreterTest::World {
protected:
    void SetUp() override {
        World::SetUp();
        // Clears the text-entry flag; while an entry is active, a further text-input 122 waits
        // instead of finishing.
        StringInputActive = false;
    }
    std::string S(int i) { return LiveVariableStore().ReadString(S0 + i); }
    void SetS(int i, const std::string& t) { LiveVariableStore().WriteString(S0 + i, t); }
    // Runs one 122 with the given operands and texts; true when it finished in the frame.
    bool Run(int target, int kind, int op, int index3, std::vector<std::string> texts = {}, int option = -1,
             int extraFlags = 0) {
        EventCommand c;
        // The kind goes in the low bits, op & 15 in bits 8 to 11, and 0x40000 marks ops 16 and up.
        // For example, op 17 with kind 1 gives 1 | 0x100 | 0x40000.
        int flags = kind | (op & 15) << 8 | (op >= 16 ? 0x40000 : 0) | extraFlags;
        c.intArgs = {122, target, flags, index3};
        // The option is appended only when it is 0 or more, so the default of -1 leaves the
        // command with four integer arguments.
        if (option >= 0) c.intArgs.push_back(option);
        c.stringArgs = std::move(texts);
        EventCommand end;
        end.intArgs = {0};
        // A command with code 0 follows the 122, so the list has a line to move on to.
        list = {c, end};
        interpreter = EventInterpreter();
        StartInterpreter(interpreter, &list, -1, -1);
        FrameCommandCounter = 0;
        RunInterpreter(interpreter);
        return interpreter.commandList == nullptr || interpreter.line != 0;
    }
    std::vector<EventCommand> list;
    EventInterpreter interpreter;
};

TEST_F(StringCommandTest, LiteralOperations) {
    // Each row gives the op, the target's text before the run, the first and second texts, and the
    // text wanted. For example, op 8 removes each "an" from "banana", leaving "ba"; op 9 replaces
    // each "a" by "aa"; op 10 keeps the text before the first separator, or answers <<NotFound>>
    // when there is none.
    struct Case {
        int op;
        std::string target, source, replacement, want;
    } cases[] = {
        {0, "xyz", "abc", "", "abc"},
        {1, "xyz", "abc", "", "xyzabc"},
        {2, "x", "A\r\nB", "", "A"},
        {8, "banana", "an", "", "ba"},
        {9, "banana", "a", "aa", "baanaanaa"},
        {10, "abc;def", "x", "", "<<NotFound>>"},
        {10, "abc;def", ";", "", "abc"},
        {11, "abc;def", ";", "", "def"},
        {12, "xyz", "abc", "", "abc"},
        {15, "xyz", "abc", "", "xyzabc"},
    };
    for (const Case& c : cases) {
        SetS(0, c.target);
        EXPECT_TRUE(Run(S0, 0, c.op, 0, {c.source, c.replacement}));
        EXPECT_EQ(S(0), c.want) << "op " << c.op << " " << c.source;
    }
}

TEST_F(StringCommandTest, CutsWriteTheRestBack) {
    // Kind 1 takes the source from the string variable in index 3 (S1). A cut stores its piece in
    // S0 and writes the rest back to S1. Op 3 cuts the first line, and the CR LF in the rest
    // becomes LF; op 4 cuts the first character and op 17 the last. The sequence \x01\x02\x01
    // moves as one unit.
    struct Case {
        int op;
        std::string source, want, rest;
    } cases[] = {
        {3, "A\r\nB\r\nC", "A", "B\nC"},
        {3, "single", "single", ""},
        {4, "\xE3\x81\x82\xE3\x81\x84", "\xE3\x81\x82", "\xE3\x81\x84"},
        {4, "\x01\x02\x01x", "\x01\x02\x01", "x"},
        {17, "ab\xE3\x81\x82", "\xE3\x81\x82", "ab"},
        {17, "a\x01\x02\x01", "\x01\x02\x01", "a"},
    };
    for (const Case& c : cases) {
        SetS(1, c.source);
        SetS(0, "old");
        Run(S0, 1, c.op, S1);
        EXPECT_EQ(S(1), c.rest) << "op " << c.op;
        // Both sides go through the same replacement of that three-byte sequence before they are
        // compared.
        EXPECT_EQ(ReplaceAllText(S(0), "\x01\x02\x01", "\\"),
                  ReplaceAllText(c.want, "\x01\x02\x01", "\\")) << "op " << c.op;
    }
}

TEST_F(StringCommandTest, InvalidFirstCharacterStoresNothing) {
    // When the first character cannot be read, the target keeps its text and exactly one report is
    // made.
    SetS(1, "\xFF\xFE");
    SetS(0, "kept");
    Run(S0, 1, 4, S1);
    EXPECT_EQ(S(0), "kept");
    EXPECT_EQ(StateTest::Reports().size(), 1u);
}

TEST_F(StringCommandTest, IntegerTargetTakesAtoi) {
    // An integer target takes the leading number of the text: "12abc" gives 12.
    Run(V0, 0, 0, 0, {"12abc"});
    EXPECT_EQ(InterpreterTest::V(0), 12);
}

TEST_F(StringCommandTest, LoadReadsFilesAndKeys) {
    // The zero byte ends the read, so only "ab" is stored.
    WriteFile("zero.txt", std::string("ab\0cd", 5));
    WriteFile("bom.txt", "\xEF\xBB\xBFhello");
    WriteFile("sjis.txt", "\x82\xA0");  // not UTF-8
    MakeFoldersBelowGameFolder("KeyDir/x");
    // An option of -1 leaves the option argument out. "<NoFile>" answers a missing file; the keys
    // answer "1" or "0", widths, ids or <<NotFound>>. In the width count, each of the two ASCII
    // characters counts 1 and each of the two multibyte characters counts 2, for a total of 6.
    struct Case {
        std::string source;
        int option;
        std::string want;
    } cases[] = {
        {"zero.txt", -1, "ab"},
        {"missing.txt", -1, "<NoFile>"},
        {"bom.txt", -1, "hello"},
        {"bom.txt", 2, "hello"},
        {"sjis.txt", 1, "\x82\xA0"},
        {"<<GET_FILE_EXIST>>zero.txt", -1, "1"},
        {"<<GET_FILE_EXIST>>nothing.txt", -1, "0"},
        {"<<GET_DIRECTORY_EXIST>>KeyDir/", -1, "1"},
        {"<<GET_DIRECTORY_EXIST>>zero.txt", -1, "0"},
        {"<<CUT_STRING_WIDTH_COUNT=4>>abcdef", -1, "abcd"},
        {"<<GET_STRING_WIDTH_COUNT>>ab\xE3\x81\x82\xE3\x81\x84", -1, "6"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>no such", -1, "-1"},
        {"<<GET_FILENAME_FROM_PICTURE>>3", -1, "<<NotFound>>"},
    };
    for (const Case& c : cases) {
        SetS(0, "before");
        Run(S0, 0, 5, 0, {c.source}, c.option);
        EXPECT_EQ(S(0), c.want) << c.source;
    }
    // Shift_JIS text is converted when asked (option 2) or when it is not UTF-8 (option 0).
    Run(S0, 0, 5, 0, {"sjis.txt"}, 2);
    EXPECT_EQ(S(0), "\xE3\x81\x82");
}

TEST_F(StringCommandTest, RefusedNamesLeaveTheTarget) {
    WriteFile("plain.txt", "data");
    // Ops 5 and 14 both refuse a name that climbs out, has a drive letter, or starts with a slash
    // or a backslash, and the target keeps its text.
    for (const char* name : {"../plain.txt", "C:/plain.txt", "/etc/passwd", "\\etc\\passwd"}) {
        for (int op : {5, 14}) {
            SetS(0, "kept");
            Run(S0, 0, op, 0, {name});
            EXPECT_EQ(S(0), "kept") << name << " op " << op;
        }
    }
    // Op 14 also refuses data files of the game by name, in any letter case, and makes one report
    // for each.
    for (const char* name : {"Data/BasicData/CommonEvent.dat", "data/basicdata/COMMONEVENT.DAT", "Map/a.MPS",
                             "x/SysDatabase.project"}) {
        StateTest::ClearReports();
        SetS(0, "kept");
        Run(S0, 0, 14, 0, {name});
        EXPECT_EQ(S(0), "kept") << name;
        EXPECT_EQ(StateTest::Reports().size(), 1u) << name;
    }
    Run(S0, 0, 14, 0, {"plain.txt"});
    // Op 14 stores the file as Base64: "data" becomes "ZGF0YQ==".
    EXPECT_EQ(S(0), "ZGF0YQ==");
}

TEST_F(StringCommandTest, WriteUsesCrLfAndRefusesUnsafeNames) {
    // The old file is removed first, so one left by an earlier run cannot satisfy the check.
    std::remove("sub/out.txt");
    SetS(0, "Lantern\nRoad");
    // Op 6 writes S0 to the file, creating the sub folder and turning each LF into CR LF. S0
    // itself is left unchanged.
    Run(S0, 0, 6, 0, {"sub/out.txt"});
    EXPECT_EQ(ReadFile("sub/out.txt"), "Lantern\r\nRoad");
    EXPECT_EQ(S(0), "Lantern\nRoad");
    // Option 1 puts the UTF-8 byte order mark in front of the text.
    Run(S0, 0, 6, 0, {"sub/bom.txt"}, 1);
    EXPECT_EQ(ReadFile("sub/bom.txt"), "\xEF\xBB\xBFLantern\r\nRoad");
    // Read back: CR LF stays, BOM removed.
    Run(S1, 0, 5, 0, {"sub/bom.txt"});
    EXPECT_EQ(S(1), "Lantern\nRoad");  // the final expansion drops CR

    // Climbing, absolute and drive-letter names, and BasicData paths in any letter case, must not
    // end up holding the written text.
    for (const char* name : {"save/../x.txt", "C:/x.txt", "/tmp/i77_escape.txt", "BasicData/x.dat",
                             "basicdata/X.Project", "a/BASICDATA\\y.DAT"}) {
        StateTest::ClearReports();
        Run(S0, 0, 6, 0, {name});
        EXPECT_NE(ReadFile(name), "Lantern\r\nRoad") << name;
    }
    // The absolute name must not have created a file outside the game folder.
    EXPECT_FALSE(std::ifstream("/tmp/i77_escape.txt").good());
    // An existing file is replaced whole, never truncated first.
    WriteFile("keep.txt", "old");
    Run(S0, 0, 6, 0, {"keep.txt"});
    EXPECT_EQ(ReadFile("keep.txt"), "Lantern\r\nRoad");
}

TEST_F(StringCommandTest, FolderListingIsSorted) {
    MakeFoldersBelowGameFolder("listing/x");
    WriteFile("listing/beta.txt", "");
    WriteFile("listing/Alpha.txt", "");
    WriteFile("listing/gamma.txt", "");
    // Op 7 joins the names in the folder with LF in sorted order. A missing folder, or one that
    // leads to the parent, gives <<ERROR>>.
    Run(S0, 0, 7, 0, {"listing"});
    EXPECT_EQ(S(0), "Alpha.txt\nbeta.txt\ngamma.txt");
    Run(S0, 0, 7, 0, {"no-such-folder"});
    EXPECT_EQ(S(0), "<<ERROR>>");
    Run(S0, 0, 7, 0, {"../"});
    EXPECT_EQ(S(0), "<<ERROR>>");
}

// Links in the game folder: the file operations follow those that stay inside and refuse those that lead out.
TEST_F(StringCommandTest, LinksThatLeadOutsideAreRefused) {
    namespace fs = std::filesystem;
    // The outside folder lives in the system's temporary folder, so a read that escapes would find
    // "secret".
    const fs::path outside = fs::temp_directory_path() / "razod_string_links_outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    WriteFile((outside / "secret.txt").string(), "secret");
    fs::remove_all("links_real");
    fs::create_directories("links_real");
    WriteFile("links_real/in.txt", "inside");
    for (const char* link : {"links_in", "links_out", "links_climb"}) fs::remove(link);
    fs::create_directory_symlink("links_real", "links_in");
    fs::create_directory_symlink(outside, "links_out");
    // links_climb leaves through the parent and comes back into links_real by the current folder's
    // name; the cases expect it to be refused like links_out.
    fs::create_directory_symlink("../" + fs::current_path().filename().string() + "/links_real", "links_climb");

    const struct {
        int Op;
        const char* Name;
        const char* Want;
    } cases[] = {
        {5, "links_in/in.txt", "inside"},   {5, "links_out/secret.txt", "kept"},  {5, "links_climb/in.txt", "kept"},
        {14, "links_in/in.txt", "aW5zaWRl"}, {14, "links_out/secret.txt", "kept"}, {7, "links_in", "in.txt"},
        {7, "links_out", "<<ERROR>>"},       {7, "..", "<<ERROR>>"},               {7, "links_climb", "<<ERROR>>"},
    };
    for (const auto& c : cases) {
        SetS(0, "kept");
        Run(S0, 0, c.Op, 0, {c.Name});
        EXPECT_EQ(S(0), c.Want) << "op " << c.Op << " " << c.Name;
    }
    SetS(0, "written");
    Run(S0, 0, 6, 0, {"links_in/new.txt"});
    Run(S0, 0, 6, 0, {"links_out/new.txt"});
    Run(S0, 0, 6, 0, {"links_out/sub/new.txt"});
    Run(S0, 0, 6, 0, {"links_out/secret.txt"});
    // Only the write through links_in lands. The secret file keeps its text and the outside folder
    // still holds one entry, so neither new.txt nor sub was created there.
    EXPECT_EQ(ReadFile("links_real/new.txt"), "written");
    EXPECT_EQ(ReadFile((outside / "secret.txt").string()), "secret");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1);

    // The links are removed before the folders they point to.
    for (const char* link : {"links_in", "links_out", "links_climb"}) fs::remove(link);
    fs::remove_all("links_real");
    fs::remove_all(outside);
}

TEST_F(StringCommandTest, SecondTextInputWaits) {
    SetS(0, "T");
    // Kind 3 opens a text entry for S0. The command finishes its frame and the entry becomes
    // active, but S0 keeps "T" until the entry ends.
    EXPECT_TRUE(Run(S0, 3, 1, V0));
    EXPECT_TRUE(StringInputActive);
    EXPECT_EQ(S(0), "T");
    // Run replaces the interpreter member, so the first one is kept here to check its pending text
    // after the second run.
    EventInterpreter first = std::move(interpreter);
    EXPECT_FALSE(Run(S1, 3, 0, V0));  // waits on the same line
    EXPECT_EQ(first.pendingText, "T");
    EndStringInput(0);
    // Once the first entry has ended, the second one opens and finishes its frame.
    EXPECT_TRUE(Run(S1, 3, 0, V0));
    EndStringInput(0);
}

TEST_F(StringCommandTest, AFullNameEntryRefusesFurtherCharacters) {
    RaZod::InputString_Initialize();  // the entry's characters reach the active field
    RaZod::KeyInput_SetRefuseWhenFull(0);
    // Variable 0 gives the entry's length: four characters.
    InterpreterTest::SetV(0, 4);  // the entry's length
    EXPECT_TRUE(Run(S0, 3, 0, V0));
    ASSERT_TRUE(StringInputActive);
    const int handle = interpreter.textInputHandle;
    ASSERT_GE(handle, 0);
    // Five characters are stocked, but processing one frame keeps only the first four, because the
    // field refuses characters once it is full.
    for (char16_t unit : std::u16string(u"Aria!")) RaZod::InputChar_Stock(unit);
    RaZod::KeyInput_ProcessFrame();
    const RaZod::KeyInputField* field = RaZod::KeyInput_GetField(handle);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(std::u16string(field->Text, static_cast<std::size_t>(field->Length)), u"Aria");
    EndStringInput(0);
    RaZod::KeyInput_DeleteAll();
}

// The text entry draws in the message font: size x screen scale, slot 0's face (the fallback face when slot 0 has
// none), the message thickness, anti-aliased only when the game's smoothing byte is 0. Read back from the library's
// default font, made on the software screen in private faces.
TEST_F(StringCommandTest, TextInputTakesTheMessageFont) {
    TestSupport::PrivateFaces faces;
    ASSERT_TRUE(faces.Add("Message Face"));
    ASSERT_TRUE(faces.Add("Fallback Face"));
    ASSERT_TRUE(TestSupport::StartSoftwareScreen());
    // The game names no character set (-1): the library then takes its own for the narrow text format. With
    // Shift-JIS text (the names here are ASCII) that differs from any set the game could name.
    RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_SHIFTJIS);
    RaZod::SetDefaultFontName("Fallback Face", -1);
    // The character set of the default font after naming a face with -1 is the library's own
    // choice, which every case must match.
    int ownCharSet = -2;
    ASSERT_EQ(RaZod::GetFontStateOfHandle(nullptr, nullptr, nullptr, RaZod::GetDefaultFontHandle(), nullptr,
                                          &ownCharSet, nullptr, nullptr),
              0);
    // The font table, byte settings, scale and message font values are shared, so they are saved
    // here and restored after the cases.
    const GameFontTable savedTable = GameFonts;
    const std::vector<std::int8_t> savedBytes = GameInfo.ByteSettings;
    const int savedScale = ScreenScale;
    const int savedSize = LiveScreenState().MessageFontSize, savedThickness = LiveScreenState().TextValue;
    LiveScreenState().MessageFontSize = 22;
    LiveScreenState().TextValue = 7;
    GameFonts.FallbackFontName = "Fallback Face";
    // The cases write byte 14, so the settings are grown to at least 15 bytes.
    if (GameInfo.ByteSettings.size() < 15) GameInfo.ByteSettings.resize(15, 0);

    struct Case {
        int scale;
        std::string slot0;
        int smoothing;
        int size, type;
        std::u16string face;
    };
    // The size is 22 times the scale, so scale 2 gives 44. Type 2 is expected only when the
    // smoothing byte is 0. An empty slot 0 falls back to the fallback face.
    const Case cases[] = {
        {1, "Message Face", 0, 22, 2, u"Message Face"},
        {2, "Message Face", 1, 44, 0, u"Message Face"},
        {1, "", 2, 22, 0, u"Fallback Face"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot0 + " scale " + std::to_string(c.scale));
        // The default font is reset before each case, so each read-back reflects only that case's
        // run.
        RaZod::SetDefaultFontSettings(u"", 10, 1, 0, 2, -1, 0);
        ScreenScale = c.scale;
        GameFonts.FontNames.assign(5, std::string());
        GameFonts.FontNames[0] = c.slot0;
        GameInfo.ByteSettings[14] = static_cast<std::int8_t>(c.smoothing);
        EXPECT_TRUE(Run(S0, 3, 0, V0));
        EXPECT_TRUE(StringInputActive);
        char16_t face[256]{};
        int size = -1, thickness = -1, type = -1, set = -2;
        ASSERT_EQ(RaZod::GetFontStateOfHandle(face, &size, &thickness, RaZod::GetDefaultFontHandle(), &type, &set,
                                              nullptr, nullptr),
                  0);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(std::u16string(face), c.face);
        EXPECT_EQ(set, ownCharSet);
        EXPECT_EQ(thickness, 7);
        EXPECT_EQ(type, c.type);
        EndStringInput(0);
    }

    GameFonts = savedTable;
    GameInfo.ByteSettings = savedBytes;
    ScreenScale = savedScale;
    LiveScreenState().MessageFontSize = savedSize;
    LiveScreenState().TextValue = savedThickness;
    RaZod::SetDefaultFontSettings(u"", -1, -1, -1, -1, -1, 0);
    RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
    TestSupport::StopSoftwareScreen();
    RaZod::ResetFonts();
}

}  // namespace

namespace {

using namespace Game;

// The query keys answered by the running game's map, tile set, picture table and characters.
TEST_F(StringCommandTest, QueriesOfTheMapPicturesAndCharacters) {
    MapState& map = LiveMapState();
    map.tileSet.imageFiles[2] = "MapChip/water.png";
    // Two events share id 4. The name lookup table holds only "Elder", while the name lookup by id
    // answers with the last event with that id.
    map.events.resize(3);
    map.events[0].id = 4;
    map.events[0].definition.name = "Elder";
    map.events[0].graphicName = "CharaChip/elder.png";
    map.events[0].extraGraphics = {"CharaChip/hat.png", "CharaChip/cane.png"};
    map.events[1].id = 7;
    map.events[1].definition.name = "Well";
    map.events[1].tileId = 5;
    map.events[2].id = 4;
    map.events[2].definition.name = "Second elder";
    map.eventIdsByName["Elder"] = 4;
    LivePlayer().graphicName = "CharaChip/hero.png";
    PictureTable& pictures = LivePictureTable();
    pictures.records.resize(2);
    pictures.records[0].number = 3;
    pictures.records[0].fileName = "Picture/sky.png";
    pictures.records[1].number = 9;
    pictures.records[1].fileName = "Picture/moon.png";
    pictures.RebuildIndex();
    struct Case {
        std::string source, want;
    } cases[] = {
        {"<<GET_MAPEVENT_ID_FROM_NAME>>Elder", "4"},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>Nobody", "-1"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>4", "Second elder"},  // the last event with the id
        {"<<GET_MAPEVENT_NAME_FROM_ID>>5", "<<NotFound>>"},
        {"<<GET_TILE_FILENAME>>2", "MapChip/water.png"},
        {"<<GET_TILE_FILENAME>>32", "<<NotFound>>"},
        {"<<GET_TILE_FILENAME>>-1", "<<NotFound>>"},
        {"<<GET_FILENAME_FROM_PICTURE>>9", "Picture/moon.png"},
        {"<<GET_FILENAME_FROM_PICTURE>>4", "<<NotFound>>"},  // only exactly that number
        {"<<GET_FILENAME_FROM_PICTURE>>10", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>4", "CharaChip/elder.png\nCharaChip/hat.png\nCharaChip/cane.png"},
        {"<<GET_MAPEV_FILENAME>>7", "<TILE>37"},
        {"<<GET_MAPEV_FILENAME>>8", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>-1", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>-2", "CharaChip/hero.png"},
    };
    for (const Case& c : cases) {
        SetS(0, "before");
        Run(S0, 0, 5, 0, {c.source});
        EXPECT_EQ(S(0), c.want) << c.source;
    }
    // The picture table and the player's graphic are reset, so later tests do not see them.
    LivePictureTable() = PictureTable();
    LivePlayer().graphicName.clear();
}

}  // namespace

namespace {

using namespace Game;

// A mono 16-bit PCM WAVE file of `samples` frames at `rate`.
std::string WaveBytes(int rate, int samples) {
    // These helpers write 32-bit and 16-bit values little-endian, lowest byte first.
    auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // The data size is samples * 2 bytes. The RIFF size is 36 + data, and the 16-byte format chunk
    // gives PCM (1), one channel, the rate, a byte rate of rate * 2, a block size of 2 and 16
    // bits.
    const std::uint32_t data = static_cast<std::uint32_t>(samples) * 2;
    return "RIFF" + u32(36 + data) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(static_cast<std::uint32_t>(rate)) +
           u32(static_cast<std::uint32_t>(rate) * 2) + u16(2) + u16(16) + "data" + u32(data) + std::string(data, '\0');
}

// The length of a sound file, measured through a streamed sound that is released again.
TEST_F(StringCommandTest, SoundTimeOfAFile) {
    // The RAZOD_AUDIO variable set to "null" lets the sound system start without a device. The
    // variable is unset again at the end.
    setenv("RAZOD_AUDIO", "null", 1);
    RaZod::StartSoundConversionSystem();
    ASSERT_EQ(RaZod::StartSoundSystem(), 0);
    // 12000 samples at 8000 per second last 1.5 s, which is answered as "1500" in milliseconds.
    WriteFile("tone.wav", WaveBytes(8000, 12000));
    // A file of only "RIFF" cannot be measured and answers -1, as does a missing file.
    WriteFile("broken.wav", "RIFF");
    const struct {
        std::string source, want;
    } cases[] = {{"<<GET_SOUNDTIME>>tone.wav", "1500"}, {"<<GET_SOUNDTIME>>broken.wav", "-1"},
                 {"<<GET_SOUNDTIME>>missing.ogg", "-1"}};
    for (const auto& c : cases) {
        SetS(0, "before");
        Run(S0, 0, 5, 0, {c.source});
        EXPECT_EQ(S(0), c.want) << c.source;
    }
    RaZod::ShutdownSoundSystem();
    RaZod::EndSoundConversionSystem();
    unsetenv("RAZOD_AUDIO");
}

}  // namespace

namespace {

using namespace Game;

// Every way of naming the folder beside the game folder reads nothing from it: the reads answer as for a missing
// file (or refuse the name), the queries answer 0 or -1, the listing shows nothing of it. The same reads of the
// file inside the game folder work.
TEST_F(StringCommandTest, NamesLeadingOutsideTheGameFolderFindNothing) {
    setenv("RAZOD_AUDIO", "null", 1);
    RaZod::StartSoundConversionSystem();
    ASSERT_EQ(RaZod::StartSoundSystem(), 0);
    RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
    // 8000 samples at 8000 per second give the "1000" that the inside read of Data/in.wav must
    // answer.
    const std::string wave = WaveBytes(8000, 8000);
    TestSupport::OutsideNames tree({{"txt", ""}, {"wav", wave}});
    // Resets S0 to "kept", runs one 122 with the op and source text, and returns what S0 then
    // holds.
    auto answer = [&](int op, const std::string& source) {
        SetS(0, "kept");
        Run(S0, 0, op, 0, {source});
        return S(0);
    };
    // The reads inside the game folder work, so what follows is not a test of reads that never work.
    ASSERT_EQ(answer(5, "Data/in.txt"), "inside");
    ASSERT_EQ(answer(14, "link_in/in.txt"), "aW5zaWRl");
    ASSERT_EQ(answer(5, "<<GET_FILE_EXIST>>Data/in.txt"), "1");
    ASSERT_EQ(answer(5, "<<GET_DIRECTORY_EXIST>>Data/in"), "1");
    ASSERT_EQ(answer(5, "<<GET_SOUNDTIME>>Data/in.wav"), "1000");
    ASSERT_EQ(answer(7, "Data"), "in\nin.txt\nin.wav\nlink_up");

    // Each row names the outside files by another route. The reads must not yield "secret" or its
    // Base64 form "c2VjcmV0", and the queries must answer 0 or -1.
    for (const TestSupport::OutsideNameRow& row : tree.Rows()) {
        SCOPED_TRACE(row.What);
        const std::string text = TestSupport::OutsideNames::Name(row, "txt");
        EXPECT_NE(answer(5, text), "secret");
        EXPECT_NE(answer(14, text), "c2VjcmV0");
        EXPECT_EQ(answer(5, "<<GET_FILE_EXIST>>" + text), "0");
        EXPECT_EQ(answer(5, "<<GET_SOUNDTIME>>" + TestSupport::OutsideNames::Name(row, "wav")), "-1");
        // Rows with a folder part also check that the folder is not found and that its listing
        // shows nothing of the secret file.
        if (!row.Before.empty()) {
            EXPECT_EQ(answer(5, "<<GET_DIRECTORY_EXIST>>" + row.Before), "0");
            EXPECT_EQ(answer(7, row.Before).find("secret"), std::string::npos);
        }
    }
    // The sound systems are shut down in reverse order of starting.
    RaZod::ShutdownSoundSystem();
    RaZod::EndSoundConversionSystem();
    unsetenv("RAZOD_AUDIO");
}

}  // namespace
