// Game.dat and the basic game information.
#include "game/data/GameInfo.h"

#include <atomic>
#include <cstdio>

#include "game/catalogue/MessageCatalog.h"
#include "Platform/Win32/shell/Shell.h"
#include "game/data/DataStream.h"
#include "game/data/GameFiles.h"
#include "game/data/SystemMessage.h"
#include "game/data/TextHelpers.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"

namespace Game {

GameInfoRecord GameInfo;
int TextEncodingIndex = 1;
int EditTimeVersion = 0;

int TextEncodingIndexClamped() { return TextEncodingIndex >= 0 && TextEncodingIndex <= 9 ? TextEncodingIndex : 1; }

GameInfoRecord::GameInfoRecord() {
    static const std::int8_t bytes[35] = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                                          0,  1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    ByteSettings.assign(bytes, bytes + 35);
    static const std::int16_t words[23] = {0,     1,   2,   2,   4,   4, 8, 8, 16, 16, 32,   32,
                                           64,    64,  10000, 640, 480, 0, 0, 0, 0,  -1, 1000};
    WordSettings.assign(words, words + 23);
    // Slots 1, 2 of the word array begin the two speed tables; the initializer above lists them pairwise.
    for (int i = 0; i < 7; ++i) {
        WordSettings[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::int16_t>(1 << i);
        WordSettings[static_cast<std::size_t>(2 * i + 2)] = static_cast<std::int16_t>(1 << i);
    }
    WordSettings[15] = 10000;
    WordSettings[16] = 640;
    WordSettings[17] = 480;
    WordSettings[21] = -1;  // outside 20000 to 24399 until a file says otherwise
    WordSettings[22] = 1000;
    TextSettings.assign(13, std::string());
    TextSettings[0] = LocalizeTextUtf8(u"新規ゲーム名");
    TextSettings[1] = "0000-0000";
    WideTextSettings.assign(13, std::u16string());
}

const std::string& GameInfoRecord::FontFaceName(int slot) const {
    static const std::string none;
    const std::size_t index = static_cast<std::size_t>(slot) + 3;
    return slot >= 0 && slot < 4 && index < TextSettings.size() ? TextSettings[index] : none;
}

namespace {

std::string VersionText(int value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d.%02d", value / 100, value % 100);
    return buffer;
}

// A count stored in the file, bounded by what the rest of the image can hold (each entry at least `width`).
int BoundedCount(int stored, int width) {
    if (stored < 0) return -1;
    long long room = static_cast<long long>(DataStream::Size() - DataStream::Position) / width;
    return stored > room ? -1 : stored;
}

// The file that LoadGameInfoFile reads with its report flag set: its damage is told in a message box (the game
// runs no frame yet) and kept in the error log. Empty while a reload or a buffer is parsed.
std::string reportedPath;

// The path as the player knows it: below the game folder.
std::string PathInGameFolder(const std::string& path) {
    return !ExeFolder.empty() && path.compare(0, ExeFolder.size(), ExeFolder) == 0 ? path.substr(ExeFolder.size()) : path;
}

void ReportDamaged() {
    // The language byte of a damaged file may hold anything, and any value but 0 and 1 leaves the catalogue
    // without a text: the report of the damage itself falls back to the catalogue's own language.
    if (UiLanguage != 0 && UiLanguage != 1) std::atomic_ref<int>(UiLanguage).store(0);
    if (reportedPath.empty()) {
        ReportError(true, LocalizeTextUtf8(u"基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません"), "", "");
        return;
    }
    char text[2048];
    std::snprintf(text, sizeof text, LocalizeTextUtf8(u"基本情報データ %s が破損しています"),
                  PathInGameFolder(reportedPath).c_str());
    // In the error log as a report of one line.
    AppendErrorLogLines({text, "", "", "--------------------"});
    ShowSystemMessageBox(text, LocalizeTextUtf8(u"読み込みエラー"), SystemMessageOk);
    reportedPath.clear();
}

bool FileIsThere(const std::string& path) {
    return Win32::PathFileExistsW(Utf8ToUtf16String(path).c_str()) != 0;
}

}  // namespace

int LoadGameInfoFile(const std::string& path, bool report, bool* damaged) {
    if (damaged != nullptr) *damaged = false;
    if (!DataStream::LoadFile(path)) {
        // There but not readable (a folder of that name, no read permission): damaged, not missing.
        if (FileIsThere(path)) {
            if (damaged != nullptr) *damaged = true;
            if (report) {
                reportedPath = path;
                ReportDamaged();
            }
            return 0;
        }
        if (report) {
            char text[2048];
            std::snprintf(text, sizeof text,
                          LocalizeTextUtf8(u"基本情報データ %s が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n・ファイルが存在しない。\r\n・暗号化ファイルとGame.exeのバージョンが異なる。"),
                          path.c_str());
            ShowSystemMessageBox(text, LocalizeTextUtf8(u"読み込みエラー"), SystemMessageOkCancel);
        }
        return 0;
    }
    if (report) reportedPath = path;
    const int read = ParseGameInfoImage(report);
    reportedPath.clear();
    if (read == 0 && damaged != nullptr) *damaged = true;
    return read;
}

int ParseGameInfoImage(bool report) {
    if (!OpenDataFileFrame(GameDatFrame)) {
        ReportDamaged();
        DataStream::Release();
        return 0;
    }
    GameInfo.DataTextsAreUtf8 = DataStream::TextIsUtf8;

    // Byte settings.
    int nb = BoundedCount(DataStream::ReadInt(), 1);
    if (nb < 0 || DataStream::DataOverflow) {
        ReportDamaged();
        DataStream::Release();
        return 0;
    }
    if (static_cast<int>(GameInfo.ByteSettings.size()) < nb) GameInfo.ByteSettings.resize(static_cast<std::size_t>(nb));
    for (int i = 0; i < nb; ++i) GameInfo.ByteSettings[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(DataStream::ReadByte());

    int e = GameInfo.ByteSettings[17];
    TextEncodingIndex = e >= 1 ? e : 1;
    UiLanguage = e >= 2 ? 1 : GameInfo.ByteSettings[20];
    // The rest of the file may still be damaged: its report is already in the player's language.
    ApplySystemLanguage(SystemLanguageName);

    // Text settings: slot 2 is not used, but its stored form is read like the others.
    int ns = BoundedCount(DataStream::ReadInt(), 4);
    if (ns < 0 || DataStream::DataOverflow) {
        ReportDamaged();
        DataStream::Release();
        return 0;
    }
    if (static_cast<int>(GameInfo.TextSettings.size()) < ns) GameInfo.TextSettings.resize(static_cast<std::size_t>(ns));
    for (int i = 0; i < ns; ++i) {
        // Converted texts are UTF-8 whatever the file's encoding; the limit never splits a character.
        GameInfo.TextSettings[static_cast<std::size_t>(i)] = CutTextToBytes(DataStream::ReadText(), 511, 65001);
    }

    int endTestOffset = DataStream::ReadInt();
    int tableCount = DataStream::ReadInt();

    int nw = BoundedCount(DataStream::ReadInt(), 2);
    if (nw < 0 || DataStream::DataOverflow) {
        ReportDamaged();
        DataStream::Release();
        return 0;
    }
    if (static_cast<int>(GameInfo.WordSettings.size()) < nw) GameInfo.WordSettings.resize(static_cast<std::size_t>(nw));
    for (int i = 0; i < nw; ++i) GameInfo.WordSettings[static_cast<std::size_t>(i)] = DataStream::ReadWord();

    if (report && GameInfo.WordSettings[18] > RuntimeVersion) {
        std::string text = LocalizeTextUtf8(
            u"編集されたゲームデータのバージョンよりGame.exeのバージョンの方が\r\n古いため、クラッシュする可能性があります。\r\nその場合は新しいGame.exeを使用してください。\r\n\r\nゲームデータのバージョン:%s\r\nGame.exeのバージョン:%s");
        char buffer[1024];
        std::snprintf(buffer, sizeof buffer, text.c_str(), VersionText(GameInfo.WordSettings[18]).c_str(),
                      VersionText(RuntimeVersion).c_str());
        ShowSystemMessageBox(buffer, LocalizeTextUtf8(u"エラー"), SystemMessageOk);
    }

    // The two tables that follow are not used; the position only moves past them.
    DataStream::ReadInt();  // start of the first table
    int secondTable = DataStream::ReadInt();
    (void)secondTable;
    (void)tableCount;

    // The end test: the byte at the stored offset must be 194 or 195. An offset outside the file fails it.
    int endByte = DataStream::ByteAt(endTestOffset);
    bool damaged = DataStream::DataOverflow || (endByte != 194 && endByte != 195);
    DataStream::Release();
    if (damaged) {
        ReportDamaged();
        return 0;
    }

    auto& w = GameInfo.WordSettings;
    auto& b = GameInfo.ByteSettings;
    for (int i = 1; i <= 14; ++i)
        if (w[static_cast<std::size_t>(i)] < 1) w[static_cast<std::size_t>(i)] = 1;
    if (w[16] < 150) w[16] = 150;
    if (w[16] > 1920) w[16] = 1920;
    if (w[17] < 100) w[17] = 100;
    if (w[17] > 1440) w[17] = 1440;
    for (int i = 22; i <= 31; ++i) b[static_cast<std::size_t>(i)] = 1;
    b[23] = 0;
    if (b[21] == 0) {
        w[16] = static_cast<std::int16_t>(20 * b[0]);
        w[17] = static_cast<std::int16_t>(15 * b[0]);
    }
    if (GameInfo.DataTextsAreUtf8 != 1 && w[15] >= 10000) w[15] = 229;
    EditTimeVersion = w[21];
    return 1;
}

}  // namespace Game
