// Save files: the save manager's kept states, writing a save image through a temporary file, and reading
// one back with every check made before the game is touched.
#include "game/interpreter/SaveFiles.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/DataStream.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/PlayerCommands.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/SceneHooks.h"
#include "game/state/VariableStoreSave.h"
#include "Platform/Win32/kernel/CRuntime.h"
#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace Game {

SaveManager SaveFiles;

namespace {

constexpr int HeaderLength = 20;
constexpr std::uint8_t BodyMarker = 25;
constexpr std::uint8_t DatabaseMarker = 111;

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A message of the catalogue with one text filled in.
std::string FormatText(const char16_t* key, const std::string& value) {
    const char* format = LocalizeTextUtf8(key);
    int n = std::snprintf(nullptr, 0, format, value.c_str());
    if (n < 0) return format;
    std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
    std::snprintf(buffer.data(), buffer.size(), format, value.c_str());
    return buffer.data();
}

std::string Text(const char16_t* key) { return LocalizeTextUtf8(key); }

// Names come from scripts: nothing absolute, no drive or stream (":"), no way up ("..").
bool IsSaveNameAllowed(const std::string& name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
    return name.find(':') == std::string::npos && name.find("..") == std::string::npos;
}

// The path below the game folder, without the folder (for EnsureFolders).
std::string RelativeToGameFolder(const std::string& path) {
    if (!ExeFolder.empty() && path.compare(0, ExeFolder.size(), ExeFolder) == 0) return path.substr(ExeFolder.size());
    return path;
}

std::string SiteText(int reportSite) {
    if (reportSite == 2) return Text(u"セーブデータへの変数の書き込み(フレーム終了時処理)");
    return EventLocationText();
}

void ReportAccessError(const std::string& path, const std::string& site) {
    ReportError(false, Text(u"エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"), path, site);
}

void ReportDamaged(const std::string& line2) {
    ReportError(true, Text(u"セーブデータが破損しています、.brokenファイルに置き換えました"), line2, "");
}

// One pass over the save body of `state`, from the start marker (at offset 20) to the end marker. False when
// a part cannot be written in a form the reader takes back (that part has reported it).
bool WriteSaveBody(GameState& state) {
    DataStream::Overflow = 0;
    DataStream::SavePosition = HeaderLength;
    DataStream::PutByte(BodyMarker);
    WriteSaveTitleAndVersion();
    state.mapState.WriteMapStateToSave();
    state.screenState.WriteScreenStateToSave();
    WriteVariableStoreToSave(state.variableStore);
    state.player.WriteToSave();
    if (!WritePictureTableToSave(state.pictures)) return false;
    DataStream::DatabaseInSave = 1;
    DataStream::PutByte(DatabaseMarker);
    DataStream::PutInt(static_cast<std::int32_t>(state.variableDatabase.typeEntries.size()));
    for (const auto& entry : state.variableDatabase.typeEntries) WriteDatabaseToSave(entry);
    DataStream::DatabaseInSave = 0;
    DataStream::PutByte(0);  // no replay part
    DataStream::PutByte(BodyMarker);
    state.screenState.SystemValue24 = 1;
    return true;
}

void ReleaseSaveBuffer() {
    DataStream::SaveBuffer = nullptr;
    DataStream::SaveSize = 0;
    DataStream::SavePosition = 0;
    DataStream::Counting = 0;
}

// The whole file, read by the path as built (links kept inside the game folder); false when it cannot be opened
// or read.
bool ReadSaveImage(const std::string& path, std::vector<std::uint8_t>& image) {
    Win32::HANDLE file = Win32::CreateFileBeneath(ExeFolder, RelativeToGameFolder(path), Win32::GENERIC_READ,
                                                  Win32::OPEN_EXISTING);
    if (file == Win32::INVALID_HANDLE_VALUE) return false;
    Win32::LARGE_INTEGER size{};
    bool ok = Win32::GetFileSizeEx(file, &size) && size.QuadPart >= 0 && size.QuadPart <= 0x7FFFFFFF - 200;
    if (ok) {
        image.assign(static_cast<std::size_t>(size.QuadPart), 0);
        std::size_t done = 0;
        while (ok && done < image.size()) {
            Win32::DWORD got = 0;
            const auto want = static_cast<Win32::DWORD>(std::min<std::size_t>(image.size() - done, 1u << 30));
            ok = Win32::ReadFile(file, image.data() + done, want, &got, nullptr) && got > 0;
            done += got;
        }
    }
    Win32::CloseHandle(file);
    return ok;
}

// The check byte over the plain body [20, end).
std::uint8_t BodySum(std::uint8_t* image, int end) {
    std::uint8_t sum = 0;
    UnscrambleDataBuffer(image, HeaderLength, end, 0, nullptr, -1, &sum, "");
    return sum;
}

}  // namespace

// ---- paths and kept states ----

bool BuildSavePath(int number, const std::string& name, SavePath& out) {
    if (!IsSaveNameAllowed(name) || (number == 0 && name.empty())) return false;
    if (number != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%.2i", number);
        out.path = ExeFolder + name + digits + ".sav";
    } else {
        out.path = ExeFolder + name;
    }
    // A link on the way (or the file itself being one) that leads outside the game folder refuses the name.
    if (!ResolvesInsideGameFolder(out.path.substr(ExeFolder.size()))) return false;
    out.key = LowerAscii(out.path);
    return true;
}

GameState& SaveManager::KeptState(const std::string& key) {
    auto it = states.find(key);
    if (it == states.end()) {
        it = states.try_emplace(key).first;
        it->second.variableStore.owner = &it->second.screenState;
    }
    return it->second;
}

void SaveManager::RenewKeptState(GameState& state) {
    state.mapState = MapState();
    state.variableStore = VariableStore();
    state.player = Game_Player();
    state.screenState = ScreenState();
    state.pictures.Clear(false);
    state.variableDatabase = Database();
    state.variableStore.owner = &state.screenState;
    state.screenState.SystemValue24 = 0;
}

void SaveManager::ClearSaveManager() {
    states.clear();
    loadedFiles.clear();
    missingFiles.clear();
}

// ---- writing ----

bool WriteSaveTitleAndVersion() {
    DataStream::PutText16(GameInfo.Title());
    DataStream::PutWord(static_cast<std::int16_t>(SaveDataVersionWritten));
    DataStream::SaveDataVersion = static_cast<std::int16_t>(SaveDataVersionWritten);
    return true;
}

bool SaveManager::WriteSaveFile(int reportSite, std::string path) {
    const std::string key = LowerAscii(path);
    GameState& state = KeptState(key);

    // Pass 1 measures, pass 2 stores into a buffer of exactly that size plus 100 bytes.
    DataStream::SaveTextIsUtf8 = 1;
    DataStream::Counting = 1;
    DataStream::SaveBuffer = nullptr;
    bool bodyOk = WriteSaveBody(state);
    if (!bodyOk) {
        // A part that the save cannot hold (the pictures) was refused and reported: no file is written.
        ReleaseSaveBuffer();
        pendingWrites[path] = 0;
        return false;
    }
    const int length = DataStream::SavePosition;
    // The second pass writes every byte of the body; only the slack after it starts out zero.
    std::vector<std::uint8_t>& image = image_;
    image.resize(static_cast<std::size_t>(length) + 100);
    std::fill(image.begin() + length, image.end(), 0);
    DataStream::Counting = 0;
    DataStream::SaveBuffer = image.data();
    DataStream::SaveSize = static_cast<int>(image.size());
    bodyOk = WriteSaveBody(state) && bodyOk && DataStream::SavePosition == length;
    ReleaseSaveBuffer();
    if (!bodyOk) {
        pendingWrites[path] = 0;
        ReportAccessError(path, SiteText(reportSite));
        return false;
    }

    // Three seeds from the clock (never all zero, or the body would stay plain), the check byte of the plain
    // body, the scrambling, then a header of noise that carries the seeds, the check byte and the "U" tag.
    Win32::crt_srand(static_cast<unsigned int>(std::time(nullptr)));
    std::uint8_t seeds[3];
    for (int round = 0; round < 2; ++round) {
        for (std::uint8_t& seed : seeds) seed = static_cast<std::uint8_t>((Win32::crt_rand() >> 4) & 0xFF);
        if (seeds[0] != 0 || seeds[1] != 0 || seeds[2] != 0) break;
    }
    std::uint8_t check[3] = {0, 0, 0};
    UnscrambleDataBuffer(image.data(), HeaderLength, length, 3, seeds, -3, check, "");
    for (int i = 0; i < HeaderLength; ++i) image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((Win32::crt_rand() >> 8) & 0xFF);
    image[0] = seeds[0];
    image[3] = seeds[1];
    image[9] = seeds[2];
    image[2] = check[0];
    image[8] = check[2];
    image[6] = 'U';

    EnsureFolders(RelativeToGameFolder(path), ExeFolder);

    // The new file is written beside the old one before it replaces it, so both must fit for a moment; the
    // old file's own room is not counted.
    Win32::ULARGE_INTEGER available{};
    if (Win32::GetDiskFreeSpaceExA(ExeFolder.empty() ? nullptr : ExeFolder.c_str(), &available, nullptr, nullptr) &&
        available.QuadPart < static_cast<std::uint64_t>(length)) {
        pendingWrites[path] = 0;
        ReportError(false, Text(u"セーブ処理エラー：ハードディスク容量が足りませんでした"),
                    Text(u"不要なデータを削除して、ファイル容量を増やしてください"), SiteText(reportSite));
        return false;
    }

    if (!WriteFileReplacing(path, image.data(), static_cast<std::size_t>(length))) {
        pendingWrites[path] = 0;
        ReportAccessError(path, SiteText(reportSite));
        return false;
    }
    loadedFiles[key] = true;
    missingFiles[key] = false;
    pendingWrites[path] = 0;
    return true;
}

bool SaveGameToFile(int number, std::string name) {
    if (ReplayModeFlag != 0) return true;
    SavePath where;
    if (!BuildSavePath(number, name, where)) {
        // The same rules as every other access: a name that leaves the game folder is refused.
        if (TestPlayFlag == 1)
            ReportError(true, Text(u"[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                        Text(u"ゲームフォルダ外部にはファイル出力できません。"), EventLocationText());
        return false;
    }
    GameState* state = &SaveFiles.KeptState(where.key);
    state->variableStore = LiveVariableStore();
    state->screenState = LiveScreenState();
    state->mapState = LiveMapState();
    state->player = LivePlayer();
    state->pictures = LivePictureTable();
    state->variableDatabase = VariableDatabase;
    state->variableStore.owner = &state->screenState;
    LiveScreenState().LastSaveSlot = number;
    return SaveFiles.WriteSaveFile(1, where.path);
}

bool FlushSaveWrites() {
    // A report made while the files are written does not start another round.
    static bool flushing = false;
    if (flushing) return true;
    flushing = true;
    std::vector<std::string> due;
    for (const auto& [path, pending] : SaveFiles.pendingWrites)
        if (pending == 1) due.push_back(path);
    for (const std::string& path : due) SaveFiles.WriteSaveFile(2, path);
    SaveFiles.pendingWrites.clear();
    flushing = false;
    return true;
}

void InstallSaveFileSlots() {
    SceneCalls().AssignSaveManager = [] { SaveFiles = SaveManager(); };
    SceneCalls().FlushSaveWrites = [] { FlushSaveWrites(); };
}

// ---- reading ----

bool SaveManager::CheckSaveTitleAndVersion() {
    std::string title;
    std::int16_t version = 0;
    if (!DataStream::GetText16(title)) return false;
    if (!DataStream::GetWord(version)) return false;
    DataStream::SaveDataVersion = version;
    const bool otherGame = title != GameInfo.Title();
    if (!otherGame && version <= SaveDataVersionWritten) return true;

    const std::string moved = RenameBrokenFile(Win32::ResolvePathUtf8(currentPath_), ".anotherGame");
    Win32::InvalidateResolvedFolder(Win32::ResolvePathUtf8(currentPath_));
    const std::string line3 = FormatText(u"ファイル 「%s」 を削除して下さい", moved);
    if (otherGame)
        ReportError(true, Text(u"【セーブエラー】"),
                    FormatText(u"異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します", title),
                    line3);
    else
        ReportError(true, Text(u"【セーブエラー】"),
                    Text(u"新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を変更します。"),
                    line3);
    return false;
}

bool SaveManager::LoadSaveFile(int number, bool loadIntoLive, bool replay, std::string name) {
    if (number < 0) return false;
    SavePath where;
    if (!BuildSavePath(number, name, where)) return false;
    const std::string& key = where.key;
    if (!loadIntoLive && !replay) {
        auto loaded = loadedFiles.find(key);
        if (loaded != loadedFiles.end() && loaded->second) return true;
        auto missing = missingFiles.find(key);
        if (missing != missingFiles.end() && missing->second) return false;
    }

    currentFile = key;
    currentPath_ = where.path;
    DataStream::Overflow = 0;
    std::vector<std::uint8_t> image;
    if (!ReadSaveImage(where.path, image)) {
        missingFiles[key] = true;
        return false;
    }
    missingFiles[key] = false;

    // A failed read leaves the file's kept state new and not loaded.
    auto refuse = [&] {
        ReleaseSaveBuffer();
        RenewKeptState(KeptState(key));
        loadedFiles[key] = false;
        return false;
    };
    auto renameBroken = [&] {
        RenameBrokenFile(Win32::ResolvePathUtf8(where.path));
        Win32::InvalidateResolvedFolder(Win32::ResolvePathUtf8(where.path));
    };

    // The header, the plain body and the text flag. The image keeps 100 spare bytes so that the buffer is
    // never empty; the reads stop at the file's size.
    const int size = static_cast<int>(image.size());
    std::uint8_t header[HeaderLength] = {};
    for (int i = 0; i < HeaderLength && i < size; ++i) header[i] = image[static_cast<std::size_t>(i)];
    const std::uint8_t seeds[3] = {header[0], header[3], header[9]};
    image.resize(image.size() + 100, 0);
    if (size > HeaderLength) UnscrambleDataBuffer(image.data(), HeaderLength, size, 3, seeds, 0, nullptr, "");
    DataStream::SaveBuffer = image.data();
    DataStream::SaveSize = size;
    DataStream::SavePosition = HeaderLength;
    DataStream::Counting = 0;
    DataStream::Overflow = 0;
    DataStream::SaveTextIsUtf8 = header[6] == 'U' ? 1 : 0;

    std::uint8_t marker = 0;
    if (!DataStream::GetByte(marker)) return refuse();
    if (marker != BodyMarker) {
        refuse();
        ReportDamaged("");
        return false;
    }
    if (!CheckSaveTitleAndVersion()) return refuse();
    const int bodyStart = DataStream::SavePosition;

    // The body is read into a state of its own first (the kept state, or a scratch state for a load into
    // the live game) and checked whole; only a sound file reaches the live game.
    RunState.current = nullptr;
    GameState scratch;
    GameState& target = loadIntoLive ? scratch : KeptState(key);
    if (!loadIntoLive) RenewKeptState(target);
    target.ResetGameState(false);
    if (DataStream::Overflow != 0 || size - 200 > DataStream::SavePosition) {
        refuse();
        renameBroken();
        ReportDamaged(key);
        return false;
    }
    if (!DataStream::GetByte(marker)) return refuse();
    if (marker != BodyMarker) {
        refuse();
        ReportDamaged("");
        return false;
    }
    const int end = DataStream::SavePosition;
    if ((seeds[0] != 0 || seeds[1] != 0 || seeds[2] != 0) && BodySum(image.data(), end) != header[2]) {
        refuse();
        renameBroken();
        ReportError(true,
                    FormatText(u"ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。", where.path),
                    "", "");
        return false;
    }

    if (replay) {
        target.variableStore.owner = &target.screenState;
        target.screenState.SystemValue24 = 1;
        loadedFiles[key] = true;
        ReleaseSaveBuffer();
        SceneMode = 0;
        ReplayModeFlag = 1;
        ReplayStopFlag = 0;
        LiveReplayRecord() = target.replayRecord;
        return true;
    }
    if (!loadIntoLive) {
        target.variableStore.owner = &target.screenState;
        target.screenState.SystemValue24 = 1;
        loadedFiles[key] = true;
        ReleaseSaveBuffer();
        return true;
    }

    // The file is sound: the live game is replaced by it. The interpreters that may still be running this
    // frame (the main interpreter's children, the map events') are kept aside until the frame's calls return.
    KeepReplacedInterpreters();
    LiveMapState().events.clear();
    LiveMapState().commonEventTriggers.clear();
    DataStream::SaveBuffer = image.data();
    DataStream::SaveSize = size;
    DataStream::SavePosition = bodyStart;
    DataStream::Overflow = 0;
    RunState.current = nullptr;
    KeptState(key).ResetGameState(true);
    if (VariableDatabase.typeEntries.empty()) {
        // A state made by single-value writes alone: no map and no variable database to go on with.
        SceneReinitRequested = false;
        SceneMode = 1;
        ReportError(true,
                    Text(u"マップならびに可変DB情報が保存されていないセーブデータをロードしました、ゲームを終了します"),
                    EventLocationText(), "");
        SceneMode = -1;
        ReleaseSaveBuffer();
        if (!SceneCalls().ShutdownGame) ShutdownGame();
        SceneCalls().ShutdownGame();
        return false;
    }
    ReleaseSaveBuffer();
    LiveScreenState().LastSaveSlot = number;
    ClearSaveManager();
    return true;
}

}  // namespace Game
