// The sound manager's record, its sound lists, loading by list row and by file name, and release.
#include "game/screen/SoundManager.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>

#include "Library/Main/DxFile.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxSoundHandle.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/Database.h"
#include "game/data/GameFiles.h"
#include "game/interpreter/EventLocation.h"
#include "game/screen/MidiPlayer.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/ScreenState.h"

namespace Game {

// Both arrays start at zero. While SoundListCount[kind] is 0, LoadSound treats every number from 0
// up as a file-name slot and returns before loading anything.
std::array<int, 3> SoundListCount{};
std::array<int, 3> FileSoundCursor{};
// Indexed by kind / 2: kinds 0 and 1 give index 0, kind 2 gives index 1.
std::map<std::string, int> SoundFileCaches[2];
int BgmDatabaseVolume = 0;
int BgsDatabaseVolume = 0;
// Starts at 100 and holds until a sound command gives a volume.
int SoundCommandVolume = 100;
std::uint8_t MidiPausedForVolume = 0;

// As a global, its destructor runs at program exit and deletes every library sound handle then.
SoundManager GameSoundManager;

namespace {

// Formats in two passes. The first snprintf only measures; the buffer gets one more byte for the
// terminator, and resize trims it. For example, "Type%d-%d:%s" with 1, 3 and "a.mid" gives
// "Type1-3:a.mid". A negative measure (an encoding failure) gives an empty text.
std::string Format(const char* format, int a, int b, const std::string& text) {
    int n = std::snprintf(nullptr, 0, format, a, b, text.c_str());
    if (n < 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, a, b, text.c_str());
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The same two-pass formatting, for a format with a single %s.
std::string Format(const char* format, const std::string& text) {
    int n = std::snprintf(nullptr, 0, format, text.c_str());
    if (n < 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, text.c_str());
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Matches the part anywhere in the text, not only at its end.
bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// ".mid" or ".MID" within the last five characters of a text of at least five.
bool EndsLikeMidi(const std::string& path) {
    if (path.size() < 5) return false;
    std::string tail = path.substr(path.size() - 5);
    return Contains(tail, ".mid") || Contains(tail, ".MID");
}

// The whole file, or false when it does not open or leads outside the game folder (the handle is closed either
// way).
bool ReadWholeFile(const std::string& name, std::vector<std::uint8_t>& image) {
    const std::string path = GameFilePath(name);
    if (path.empty()) return false;
    int file = RaZod::OpenFileHandle(path.c_str(), 0);
    if (file == 0) return false;
    std::int64_t size = RaZod::GetFileSizeByPath(path.c_str());
    image.assign(size > 0 ? static_cast<std::size_t>(size) : 0, 0);
    if (!image.empty()) {
        std::int64_t got = RaZod::ReadFileHandle(image.data(), image.size(), file);
        image.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    RaZod::CloseFileHandle(file);
    return true;
}

// Kind 0, 1 and 2 read database types 1, 2 and 3. The count includes the file-name slot rows
// behind each list, so loops over it also reach the slots.
int RowCount(int kind) { return SystemDatabase.GetDatabaseDataCount(kind + 1); }

// SE (kind 2) and the two music kinds load with different library settings. Both load paths call
// this before LoadFromImage.
void SetLoadSettings(int kind) {
    if (kind == 2) {
        RaZod::SetSoundLoadKeepTypeFlag(1);
        RaZod::SetSoundLoadDataType(0);
    } else {
        RaZod::SetSoundLoadKeepTypeFlag(0);
        RaZod::SetSoundLoadDataType(2);
    }
}

// Returns -1 when the library makes no handle; every caller tests for that value.
int LoadFromImage(const std::vector<std::uint8_t>& image) {
    return RaZod::LoadSoundFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 3, -1);
}

// A sound file that was read but gave no handle. Its bytes not being a sound the library decodes is told once;
// a sound system that is not running, or that ran out of handles or memory, is no fault of the file's and stays
// silent. The caller leaves right after: the report may start the game over.
void ReportUnloadedSound(const std::string& path, std::string location) {
    // Returns early unless the library's fault is an undecodable file and this path has not been
    // reported before.
    if (RaZod::GetLastSoundLoadFault() != RaZod::SoundLoadFault_NotDecodable || !FirstReportOfFile(path)) return;
    ReportError(true, LocalizeTextUtf8(u"音声ファイル読み込みエラー"),
                Format(LocalizeTextUtf8(u"%s は破損しているか、音声ファイルではありません"), path), std::move(location));
}

}  // namespace

// SEandBGM 3 allows both kinds, 2 music only and 1 effects only. Any other value allows neither.
bool MusicAllowed() { return SEandBGM == 2 || SEandBGM == 3; }
bool EffectsAllowed() { return SEandBGM == 1 || SEandBGM == 3; }

// The accumulator is a long long clamped after each digit, so it never overflows. For example,
// "123a" gives 123, and "99999999999" gives INT_MAX.
int ReadSoundDigits(const char* text, std::size_t length) {
    long long value = 0;
    for (std::size_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) value = INT_MAX;
    }
    return static_cast<int>(value);
}

// ---- record ----

SoundManager::SoundManager() {
    // The file-name caches are globals, shared by any instance, so construction empties them.
    SoundFileCaches[0].clear();
    SoundFileCaches[1].clear();
}

SoundManager::~SoundManager() {
    RaZod::DeleteAllSoundHandles();
    seQueueHandles.clear();
    seQueueDelays.clear();
    seQueueTags.clear();
    SoundFileCaches[0].clear();
    SoundFileCaches[1].clear();
}

// Flag 1 marks a BGM number that is MIDI and -1 a listed MIDI file that was not found; any other
// number reads as 0.
int SoundManager::MidiFlag(int number) const {
    if (number < 0 || number >= static_cast<int>(midiFlags.size())) return 0;
    return midiFlags[static_cast<std::size_t>(number)];
}

// Negative numbers are ignored. A number past the end grows the table with zeros; for example,
// number 30 on a table of 25 makes it 31 long.
void SoundManager::SetMidiFlag(int number, int value) {
    if (number < 0) return;
    if (number >= static_cast<int>(midiFlags.size())) midiFlags.resize(static_cast<std::size_t>(number) + 1, 0);
    midiFlags[static_cast<std::size_t>(number)] = value;
}

bool SoundManager::InSeQueue(int handle) const {
    for (int h : seQueueHandles)
        if (h == handle) return true;
    return false;
}

// The table gets one flag per row of database type 1 plus 20 spare entries. volumeFactor goes back
// to 2.5 until UpdateFades sets it from the data version. Always returns 1.
int SoundManager::ResizeSoundTables() {
    midiFlags.assign(static_cast<std::size_t>(RowCount(0) + 20), 0);
    volumeFactor = 2.5;
    return 1;
}

// Leaves midiFlags, the volume percents and the handle tables as they are. Clearing listsPrepared
// makes the next Play prepare the lists again.
void SoundManager::ResetScalars() {
    previousBgmHandle = currentBgmHandle = previousBgsHandle = currentBgsHandle = 0;
    bgmFadeRemaining = bgsFadeRemaining = -1;
    bgmFadeTotal = bgsFadeTotal = 0;
    bgmVolume = bgsVolume = bgmPitch = bgsPitch = 100;
    previousBgmVolume = previousBgsVolume = 0;
    bgmFadeStartVolume = bgsFadeStartVolume = 0;
    currentBgmIsMidi = previousBgmIsMidi = listsPrepared = 0;
    midiListId = 0;
    midiTempo = 0;
}

// All recorded sounds are released before ResetScalars zeroes the handle fields. The release with
// all set also deletes every library handle, so nothing survives the reset.
int SoundManager::Reset() {
    midiFlags.assign(static_cast<std::size_t>(RowCount(0) + 20), 0);
    ReleaseFinishedSounds(true);
    ResetScalars();
    SoundFileCaches[0].clear();
    SoundFileCaches[1].clear();
    seQueueHandles.clear();
    seQueueDelays.clear();
    seQueueTags.clear();
    displacedSeHandles.clear();
    return 1;
}

// ---- lists and loading ----

void SoundManager::PrepareSoundLists() {
    // Only BGM rows whose path ends like a MIDI file are read here. Each is registered with the
    // MIDI player as list id n + 1, which is what PlayBgm later plays.
    if (midiFlags.empty()) ResizeSoundTables();
    for (int n = 0; n < SoundListCount[0]; ++n) {
        const std::string name = SystemDatabase.GetDatabaseString(1, n, 0);
        const std::string path = GameFolder + name;
        if (!EndsLikeMidi(path)) continue;
        std::vector<std::uint8_t> image;
        if (!ReadWholeFile(path, image)) {
            if (!path.empty())
                ReportError(true, LocalizeTextUtf8(u"MIDI読み込みエラー"),
                            Format(LocalizeTextUtf8(u"[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n"), 1, n, name), "");
            // Flag -1 makes PlayBgm leave this number silent instead of trying to load it as a
            // sound.
            SetMidiFlag(n, -1);
            continue;
        }
        // Without MIDI the flag is still set to 1, and PlayBgm then returns at its MidiAvailable
        // test.
        if (MidiAvailable)
            GetMidiPlayer().AddListFromMemory(image.data(), static_cast<int>(image.size()), n + 1);
        SetMidiFlag(n, 1);
    }
    listsPrepared = 1;
}

// Returns true when there is nothing to load or the sound is already loaded, and false when a
// failure was reported or the BGM is MIDI. Numbers at or past SoundListCount are file-name slots;
// LoadSoundFile loads those, and this function leaves them alone.
bool SoundManager::LoadSound(int kind, int number) {
    if (number == -1) return true;
    if (kind < 0 || kind > 2) return true;
    if (kind < 2 ? !MusicAllowed() : !EffectsAllowed()) return true;
    if (kind == 0 && MidiFlag(number) == 1) return false;
    if (number >= SoundListCount[kind]) return true;

    SetLoadSettings(kind);
    // loadedHandles is a map, so an unseen number reads as 0 and is loaded below.
    if (loadedHandles[kind][number] != 0) return true;

    const std::string name = SystemDatabase.GetDatabaseString(kind + 1, number, 0);
    // List rows are read from DataFolder, whereas file-name sounds (LoadSoundFile) come from
    // GameFolder.
    const std::string path = DataFolder + name;
    std::vector<std::uint8_t> image;
    if (!ReadWholeFile(path, image)) {
        // A file that is missing or unreadable is told once; it is tried again at every play.
        if (!name.empty() && !FirstReportOfFile(path)) return false;
        // An empty name skips the once-only check above, so it is reported at every play.
        std::string text =
            name.empty()
                ? Format(LocalizeTextUtf8(u"ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。"),
                         kind + 1, number, "")
            // The path below the game folder: the report cuts a line before the executable's folder, and
            // would cut the words of the cause with it.
            : UnopenedFileFault(path) == FileFault::Unreadable
                ? LocalizeTextUtf8(u"【アクセスエラー】ファイルにアクセスできませんでした。 ") + GameFolder + name
                : Format(LocalizeTextUtf8(u"ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません"), kind + 1, number, path);
        ReportError(true, LocalizeTextUtf8(u"音声ファイル読み込みエラー"), text, EventLocationText());
        return false;
    }
    // A BGS or SE row whose name contains .mid or .MID anywhere is refused after the file has been
    // read.
    if (kind != 0 && (Contains(name, ".mid") || Contains(name, ".MID"))) {
        ReportError(true,
                    LocalizeTextUtf8(kind == 1 ? u"音声ファイル読み込みエラー  BGSにMIDIが設定されています"
                                               : u"音声ファイル読み込みエラー　SEにMIDIが設定されています"),
                    name, EventLocationText());
        return false;
    }
    int handle = LoadFromImage(image);
    if (handle == -1) {
        ReportUnloadedSound(path, EventLocationText());
        return false;
    }
    loadedHandles[kind][number] = handle;
    // The base frequency is kept per handle so that a pitch percent can later scale it.
    baseFrequency[handle] = RaZod::GetSoundFrequency(handle);
    // Loop tags are read for BGM and BGS; SE are not scanned.
    if (kind != 2) FindOggLoopTags(handle, image.data(), image.size());
    return true;
}

// Every 'L' in the first 1000 bytes is tried. A later tag of the same name overwrites an earlier
// one. rest = bytes - i keeps both the compare and the digit read inside the image, even when the
// digits run past byte 1000. For example, LOOPSTART=44100 and LOOPLENGTH=88200 record start 44100
// and end 132300.
void SoundManager::FindOggLoopTags(int handle, const void* image, std::size_t bytes) {
    static const char kStart[] = "LOOPSTART=";
    static const char kLength[] = "LOOPLENGTH=";
    const char* text = static_cast<const char*>(image);
    const std::size_t scan = bytes < 1000 ? bytes : 1000;
    int start = 0;
    int length = 0;
    for (std::size_t i = 0; i < scan; ++i) {
        if (text[i] != 'L') continue;
        const std::size_t rest = bytes - i;
        if (rest >= sizeof kStart - 1 && std::equal(kStart, kStart + sizeof kStart - 1, text + i))
            start = ReadSoundDigits(text + i + sizeof kStart - 1, rest - (sizeof kStart - 1));
        else if (rest >= sizeof kLength - 1 && std::equal(kLength, kLength + sizeof kLength - 1, text + i))
            length = ReadSoundDigits(text + i + sizeof kLength - 1, rest - (sizeof kLength - 1));
    }
    // The handle's entries say exactly what this sound's tags say: a number that comes back for another
    // sound must not keep the points of the one before.
    loopStart.erase(handle);
    loopEnd.erase(handle);
    // A start of 0 records no start entry, and the end is clamped at INT_MAX.
    if (start != 0) loopStart[handle] = start;
    if (length != 0) {
        long long end = static_cast<long long>(start) + length;
        loopEnd[handle] = end > INT_MAX ? INT_MAX : static_cast<int>(end);
    }
}

void SoundManager::DeleteHandle(int handle) {
    RaZod::Handle_Delete(handle, 0, 0);
    baseFrequency.erase(handle);
    loopStart.erase(handle);
    loopEnd.erase(handle);
}

// The name is taken by value because callers may pass text that changes during the load. For BGM,
// the slot's MIDI flag follows this file, so a slot reused for a non-MIDI file loses flag 1.
void SoundManager::LoadSoundFile(int kind, int number, std::string name) {
    if (kind < 0 || kind > 2) return;
    const std::string path = GameFolder + name;
    std::map<std::string, int>& cache = SoundFileCaches[kind / 2];
    bool midi = false;
    if (kind == 0) {
        midi = EndsLikeMidi(path);
        SetMidiFlag(number, midi ? 1 : 0);
    }
    // A cached non-MIDI path returns at once. MIDI files are never cached and are handed to the
    // player again on every call.
    if (!midi && cache.count(path) != 0) return;
    // An image file name is only warned about; the load still goes on.
    if (Contains(path, ".png") || Contains(path, ".PNG") || Contains(path, ".jpg") || Contains(path, ".JPG"))
        ReportError(true, LocalizeTextUtf8(u"音声ファイル読み込みエラー　強制終了の可能性があります"),
                    Format(LocalizeTextUtf8(u"ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります"), path), EventLocationText());
    std::vector<std::uint8_t> image;
    if (!ReadWholeFile(path, image)) {
        // An unopened file is reported once per path and gives no cache entry.
        if (path.empty() || !FirstReportOfFile(path)) return;
        std::string text = UnopenedFileFault(path) == FileFault::Unreadable
                               ? LocalizeTextUtf8(u"【アクセスエラー】ファイルにアクセスできませんでした。 ") + path
                               : Format(LocalizeTextUtf8(u"ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n"), path);
        ReportError(true, LocalizeTextUtf8(u"音声ファイル読み込みエラー"), text, "");
        return;
    }
    SetLoadSettings(kind);
    // MIDI music gets no sound handle; the player holds it as list id number + 1.
    if (midi) {
        GetMidiPlayer().AddListFromMemory(image.data(), static_cast<int>(image.size()), number + 1);
        return;
    }
    // A sound file in a BGM slot removes any MIDI that the player held for that slot.
    if (kind == 0) GetMidiPlayer().DeleteListItem(number + 1);
    int handle = LoadFromImage(image);
    if (handle == -1) {
        ReportUnloadedSound(path, "");
        return;
    }
    cache[path] = handle;
    baseFrequency[handle] = RaZod::GetSoundFrequency(handle);
    // Unlike LoadSound, loop tags are read here for BGM files only.
    if (kind == 0) FindOggLoopTags(handle, image.data(), image.size());
}

// ---- release ----

void SoundManager::ReleaseSoundHandle(int kind, int handle) {
    // A handle that is playing as the current BGM or BGS, or that is queued as an SE, is kept. The
    // library handle is deleted only when a list or slot row holds it; the cache entry naming it
    // is dropped either way.
    if (handle == 0 || kind < 0 || kind > 2) return;
    if (kind == 0 && handle == currentBgmHandle) return;
    if (kind == 1 && handle == currentBgsHandle) return;
    if (kind == 2 && InSeQueue(handle)) return;
    const int rows = RowCount(kind);
    for (int n = 0; n < rows; ++n) {
        if (loadedHandles[kind][n] != handle) continue;
        loadedHandles[kind][n] = 0;
        RaZod::StopSoundHandle(handle, 0);
        DeleteHandle(handle);
        break;
    }
    std::map<std::string, int>& cache = SoundFileCaches[kind / 2];
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->second == handle) {
            cache.erase(it);
            break;
        }
}

// Returns false for a handle of 0 or one that is the current BGM or BGS. Reading an absent number
// inserts 0 and so gives false.
bool SoundManager::UnloadSound(int kind, int number) {
    if (number < 0 || kind < 0 || kind > 2) return false;
    const int handle = loadedHandles[kind][number];
    if (handle == 0 || handle == currentBgmHandle || handle == currentBgsHandle) return false;
    RaZod::StopSoundHandle(handle, 0);
    DeleteHandle(handle);
    loadedHandles[kind][number] = 0;
    if (number >= SoundListCount[kind]) {
        // The cache is keyed by the path the sound was loaded from; its entry for this slot's file goes with
        // the handle, so that the file is loaded afresh when the sound command names it again.
        const std::string path = GameFolder + SystemDatabase.GetDatabaseString(kind + 1, number, 0);
        std::map<std::string, int>& cache = SoundFileCaches[kind / 2];
        auto it = cache.find(path);
        if (it != cache.end()) {
            if (it->second != handle) {
                RaZod::StopSoundHandle(it->second, 0);
                DeleteHandle(it->second);
            }
            cache.erase(it);
        }
    }
    return true;
}

// With all false, a handle is deleted only when it is not playing and, for an SE, not queued; its
// cache entries go with it. With all true, every recorded handle goes, then every library handle
// and all per-handle and cache maps. Always returns 1.
int SoundManager::ReleaseFinishedSounds(bool all) {
    for (int kind = 0; kind < 3; ++kind) {
        const int rows = RowCount(kind);
        std::map<int, int>& loaded = loadedHandles[kind];
        for (int n = 0; n < rows; ++n) {
            if (n >= static_cast<int>(loaded.size())) continue;
            const int handle = loaded[n];
            if (handle == 0) continue;
            if (!all && (RaZod::CheckSoundHandlePlaying(handle) != 0 || (kind == 2 && InSeQueue(handle)))) continue;
            DeleteHandle(handle);
            loaded[n] = 0;
            std::map<std::string, int>& cache = SoundFileCaches[kind / 2];
            for (auto it = cache.begin(); it != cache.end();) {
                if (it->second == handle)
                    it = cache.erase(it);
                else
                    ++it;
            }
        }
    }
    if (all) {
        RaZod::DeleteAllSoundHandles();
        baseFrequency.clear();
        loopStart.clear();
        loopEnd.clear();
        SoundFileCaches[0].clear();
        SoundFileCaches[1].clear();
    }
    return 1;
}

// ---- after a save was loaded ----

int SoundManager::ReenterRecordedSound(int kind, int recordedNumber) {
    // Recorded number -3, or any number at or past the list, is re-entered as a file-name slot.
    // Any other number, -1 included, is returned unchanged. For example, with 50 BGM rows, a
    // recorded 53 is entered again as slot 50, which is returned.
    if (kind != 0 && kind != 1) return -1;
    if (recordedNumber != -3 && recordedNumber < SoundListCount[kind]) return recordedNumber;
    ScreenState& screen = LiveScreenState();
    const std::string& name = kind == 0 ? screen.BgmFileName : screen.BgsFileName;
    const std::array<int, 3>& values = kind == 0 ? screen.BgmPlayValues : screen.BgsPlayValues;
    if (name.empty()) return -1;
    const int n = SoundListCount[kind];
    // The type is grown when it has no row for the slot yet.
    if (SystemDatabase.GetDatabaseDataCount(kind + 1) <= n) SystemDatabase.GrowDatabaseType(kind + 1, n + 1);
    const std::string fileName = name;  // the screen state's text may change while the sound loads
    SystemDatabase.SetDatabaseString(kind + 1, n, 0, fileName);
    for (int f = 0; f < 3; ++f) SystemDatabase.SetDatabaseNumber(kind + 1, n, f + 1, values[static_cast<std::size_t>(f)]);
    LoadSoundFile(kind, n, fileName);
    // Kinds 0 and 1 both use cache 0. A MIDI or failed load inserts 0 here, so the row then holds
    // no handle.
    loadedHandles[kind][n] = SoundFileCaches[0][GameFolder + fileName];
    // The cursor is not wrapped here, unlike in RunSoundCommand.
    FileSoundCursor[kind] += 1;
    return n;
}

}  // namespace Game
