// Common events: the list, the record reader, CommonEvent.dat and ".common" files.
#include "game/data/CommonEvent.h"

#include <cstdio>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/DataStream.h"
#include "game/data/GameInfo.h"
#include "game/data/SystemMessage.h"
#include "game/data/TextHelpers.h"
#include "game/shell/ShellGlobals.h"

namespace Game {

std::vector<CommonEvent> CommonEventList;

namespace {

// This flag is ORed into the message box style so that the error box is system-modal.
constexpr unsigned kSystemModal = 0x1000;
// The two accepted first values of a ".common" file. Each one picks whether the file's texts are
// read as UTF-8.
constexpr std::int32_t kCommonMagicCodePage = 51132524;
constexpr std::int32_t kCommonMagicUtf8 = 51132525;
// The fewest bytes of a stored common event: lead byte, id, trigger, condition, settings, name count,
// command count, extra-byte count and the first section byte.
constexpr long long kMinRecordBytes = 1 + 4 + 1 + 4 + 4 + 2 + 4 + 4 + 4 + 1;

// Texts longer than these limits are limited by ReadTextLimited.
constexpr std::size_t kShortTextLimit = 511;
constexpr std::size_t kSectionTwoLimit = 255;
constexpr std::size_t kLongTextLimit = 2047;

// Shows a warning but does not stop parsing; the callers decide whether to go on.
void VersionWarning() {
    std::string text = LocalizeTextUtf8(
        u"コモンイベントファイルの読み込みに失敗しました。\r\nデータのバージョンが違う可能性があります、最新ツールでロードしてください。");
    ShowSystemMessageBox(text, LocalizeTextUtf8(u"読み込み失敗"), SystemMessageOk);
}

// Each count comes from ReadCount with the smallest item size. A negative count fails at once,
// while overruns within a section are seen only through DataOverflow at the end. The lists only
// grow here, and because ParseCommonEvent resets the event first they end at the stored counts.
bool ReadSectionOne(CommonEvent& e) {
    int a = DataStream::ReadCount(4);
    if (a < 0) return false;
    if (static_cast<int>(e.sectionOneTexts.size()) < a) e.sectionOneTexts.resize(static_cast<std::size_t>(a));
    for (int i = 0; i < a; ++i)
        e.sectionOneTexts[static_cast<std::size_t>(i)] = DataStream::ReadTextLimited(kShortTextLimit);
    int b = DataStream::ReadCount(1);
    if (b < 0) return false;
    e.sectionOneBytes.assign(static_cast<std::size_t>(b), 0);
    for (std::uint8_t& v : e.sectionOneBytes) v = DataStream::ReadByte();
    int l = DataStream::ReadCount(4);
    if (l < 0) return false;
    if (static_cast<int>(e.sectionOneTextLists.size()) < l) e.sectionOneTextLists.resize(static_cast<std::size_t>(l));
    for (int j = 0; j < l; ++j) {
        int n = DataStream::ReadCount(4);
        if (n < 0) return false;
        auto& list = e.sectionOneTextLists[static_cast<std::size_t>(j)];
        if (static_cast<int>(list.size()) < n) list.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) list[static_cast<std::size_t>(i)] = DataStream::ReadTextLimited(kShortTextLimit);
    }
    int v = DataStream::ReadCount(4);
    if (v < 0) return false;
    if (static_cast<int>(e.sectionOneNumberLists.size()) < v) e.sectionOneNumberLists.resize(static_cast<std::size_t>(v));
    for (int j = 0; j < v; ++j) {
        int n = DataStream::ReadCount(4);
        if (n < 0) return false;
        auto& list = e.sectionOneNumberLists[static_cast<std::size_t>(j)];
        if (static_cast<int>(list.size()) < n) list.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) list[static_cast<std::size_t>(i)] = DataStream::ReadInt();
    }
    int d = DataStream::ReadCount(4);
    if (d < 0) return false;
    if (static_cast<int>(e.sectionOneNumbers.size()) < d) e.sectionOneNumbers.resize(static_cast<std::size_t>(d));
    for (int i = 0; i < d; ++i) e.sectionOneNumbers[static_cast<std::size_t>(i)] = DataStream::ReadInt();
    return !DataStream::DataOverflow;
}

// What a section byte asks for: stop with a failure, stop, or go on with the next section (after a warning
// for a value the format does not know).
enum class Next { Fail, Done, Section };

// Marker: 0 fails, `done` ends the record with success and `next` goes on to the next section. Any
// other value warns and also ends with success, so the later sections stay at their defaults.
Next Marker(std::uint8_t m, std::uint8_t done, std::uint8_t next) {
    if (m == 0) return Next::Fail;
    if (m == done) return Next::Done;
    if (m == next) return Next::Section;
    VersionWarning();
    return Next::Done;
}

}  // namespace

// A negative count empties the list. Each slot's id is set to its index.
void SetCommonEventCount(int count) {
    CommonEventList.resize(static_cast<std::size_t>(count > 0 ? count : 0));
    for (std::size_t i = 0; i < CommonEventList.size(); ++i) CommonEventList[i].id = static_cast<std::int32_t>(i);
}

bool ParseCommonEvent(CommonEvent& e) {
    // A record replaces the whole event: nothing of an earlier event in the slot (its return slot, its
    // sections) survives into one whose record does not store it.
    e = CommonEvent();
    // A zero lead byte, or no data at all, means no record.
    if (DataStream::ReadByte() == 0 || DataStream::DataOverflow) return false;
    e.id = DataStream::ReadInt();
    e.trigger = DataStream::ReadByte();
    e.conditionVariable = DataStream::ReadInt();
    e.conditionValue = DataStream::ReadInt();
    e.settingBytes[0] = DataStream::ReadByte();
    e.settingBytes[1] = DataStream::ReadByte();
    e.name = DataStream::ReadTextLimited(kShortTextLimit);
    std::int32_t c = DataStream::ReadInt();
    if (DataStream::DataOverflow || !ReadCommandList(e.commands, c)) return false;
    int k = DataStream::ReadCount(1);
    if (k < 0) return false;
    e.extraBytes.assign(static_cast<std::size_t>(k), 0);
    for (std::uint8_t& b : e.extraBytes) b = DataStream::ReadByte();
    // The note is stored only when the record has at least one extra byte.
    if (k >= 1) e.note = DataStream::ReadTextLimited(kShortTextLimit);

    std::uint8_t m1 = DataStream::ReadByte();
    if (DataStream::DataOverflow || m1 == 0) return false;
    // A first section byte of 142 ends the record with no sections. Values other than 142, 143 and
    // 144 warn, but section one is still read.
    if (m1 == 142) return true;
    if (m1 != 143 && m1 != 144) VersionWarning();
    if (!ReadSectionOne(e)) return false;

    // Example: after section one, 143 ends the record and 144 goes on. Later, 144 ends the record
    // or 145 goes on, and then 145 ends it or 146 goes on.
    Next next = Marker(DataStream::ReadByte(), 143, 144);
    if (DataStream::DataOverflow || next == Next::Fail) return false;
    if (next == Next::Done) return true;
    e.sectionTwoNumber = DataStream::ReadInt();
    for (std::string& text : e.sectionTwoTexts) text = DataStream::ReadTextLimited(kSectionTwoLimit);

    next = Marker(DataStream::ReadByte(), 144, 145);
    if (DataStream::DataOverflow || next == Next::Fail) return false;
    if (next == Next::Done) return true;
    e.sectionThreeText = DataStream::ReadTextLimited(kLongTextLimit);

    next = Marker(DataStream::ReadByte(), 145, 146);
    if (DataStream::DataOverflow || next == Next::Fail) return false;
    if (next == Next::Done) return true;
    e.sectionFourText = DataStream::ReadTextLimited(kLongTextLimit);
    e.returnSlot = DataStream::ReadInt();

    std::uint8_t m5 = DataStream::ReadByte();
    if (DataStream::DataOverflow) return false;
    // After section four the record should end with 146; any other value only warns.
    if (m5 != 146) VersionWarning();
    return true;
}

int ParseCommonEventImage(const std::string& path) {
    if (!OpenDataFileFrame(CommonEventFrame)) return 0;
    int v = DataStream::ReadByte();
    // The version byte must be 143, 144 or 201.
    if (DataStream::DataOverflow || (v != 143 && v != 144 && v != 201)) return 0;
    // Files saved by the editor versions in this range must carry version byte 201. Otherwise a
    // modal error stops the load.
    if (EditTimeVersion >= 20000 && EditTimeVersion <= 24399 && v != 201) {
        std::u16string text = LocalizeText(
            u"ゲーム基本設定とコモンイベントの編集時バージョンの整合性がとれませんでした。\r\nコモンイベントファイルが読み込めません、起動を中止します。\r\n\r\n「ゲーム基本設定」を開いて保存し直すことで解決できる可能性があります。");
        ShowSystemMessageBox(Utf16ToUtf8String(text), "Error", SystemMessageOk | kSystemModal);
        return 0;
    }
    auto damaged = [&]() {
        char text[2048];
        std::snprintf(text, sizeof text, LocalizeTextUtf8(u"コモンイベントファイル \"%s\"が破損しています。"), path.c_str());
        ShowSystemMessageBox(text, "Error", SystemMessageOk | kSystemModal);
        return 0;
    };
    // No game holds more common events than a save can keep.
    int n = DataStream::ReadCount(static_cast<int>(kMinRecordBytes));
    // Counts above MaxCommonEvents are reported as damage, like a negative count.
    if (n < 0 || n > MaxCommonEvents) return damaged();
    // The file replaces the list wholly.
    CommonEventList.clear();
    SetCommonEventCount(n);
    for (int i = 0; i < n; ++i) {
        // A failure part-way leaves n slots: the earlier ones parsed and the failing one reset or
        // part-read. Each id is then taken from the position, not from the stored value.
        if (!ParseCommonEvent(CommonEventList[static_cast<std::size_t>(i)])) return damaged();
        CommonEventList[static_cast<std::size_t>(i)].id = i;
    }
    int t = DataStream::ReadByte();
    // A bad closing byte returns 0 without a message.
    if (DataStream::DataOverflow || (t != 143 && t != 144)) return 0;
    return 1;
}

int LoadCommonEventFile(const std::string& fileName, const std::string& unused) {
    (void)unused;
    std::string path = DataFolder + fileName;
    if (!DataStream::LoadFile(path)) {
        ShowSystemMessageBox(LocalizeTextUtf8(u"コモンイベントデータの読み込みに失敗しました"), LocalizeTextUtf8(u"読み込みエラー"),
                             SystemMessageOk);
        return 0;
    }
    int result = ParseCommonEventImage(path);
    // The frame is checked only after a full parse. The data is released on every path.
    if (result == 1) CheckDataFileFrame(CommonEventFrame, path);
    DataStream::Release();
    return result;
}

int ParseCommonImage(int start) {
    std::int32_t magic = DataStream::ReadInt();
    if (DataStream::DataOverflow || (magic != kCommonMagicCodePage && magic != kCommonMagicUtf8)) return -1;
    DataStream::TextIsUtf8 = magic == kCommonMagicUtf8 ? 1 : 0;
    std::int32_t n = DataStream::ReadInt();
    // The product is computed in long long, so a huge n cannot wrap. Example: 1000 records need at
    // least 1000 × 29 = 29,000 remaining bytes, and start + n must not exceed MaxCommonEvents.
    if (DataStream::DataOverflow || n < 0 || start < 0 || n * kMinRecordBytes > DataStream::Remaining() ||
        static_cast<long long>(start) + n > MaxCommonEvents)
        return -1;
    // The records are read aside first, so that a file whose data runs out changes nothing.
    std::vector<CommonEvent> read(static_cast<std::size_t>(n));
    for (CommonEvent& e : read) {
        // Only running out of data rejects the file here; the parse's own result is not checked.
        ParseCommonEvent(e);
        if (DataStream::DataOverflow) return -1;
    }
    int size = static_cast<int>(CommonEventList.size());
    // The list grows to cover start + n but never shrinks. Example: a list of 10 with start 8 and
    // n 5 becomes 13, and slots 8 to 12 are replaced.
    SetCommonEventCount(size > start + n ? size : start + n);
    for (int i = 0; i < n; ++i) {
        CommonEvent& e = CommonEventList[static_cast<std::size_t>(start + i)];
        e = std::move(read[static_cast<std::size_t>(i)]);
        e.id = start + i;
    }
    // Returns the number of records placed; -1 on any failure above.
    return n;
}

int LoadCommonFile(const std::string& path, int start) {
    // -1 when the file cannot be loaded. A loaded file is released whatever the parse returns.
    if (!DataStream::LoadFile(path)) return -1;
    int result = ParseCommonImage(start);
    DataStream::Release();
    return result;
}

}  // namespace Game
