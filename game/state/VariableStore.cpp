// The variable store: the variable-ID scheme, its reads and writes with their reports, and the ID type test.
#include "game/state/VariableStore.h"

#include <cstdio>
#include <optional>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventLocation.h"
#include "game/shell/ErrorReport.h"
#include "game/state/GameRandom.h"
#include "game/state/MapShellFlags.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"

namespace Game {

// Each entry is tested before it is called, so until its owner installs it the map falls back to
// -1, character information reads 0 or -1, graphic names read the error text, and writes and
// graphic changes do nothing.
VariableStoreServices VariableServices;

namespace {

// The text that string reads return for IDs that name no string slot, for refused ranges, and for
// graphic reads the service cannot answer.
const char kErrorText[] = "<<ERROR>>";

// Integer and string reads in this range are reported and give 0 or the error text, and string
// writes are reported and dropped.
constexpr int OldCommonSelfBase = 1500000;  // 1,500,000 - 1,599,999: refused
// Integer reads from here up to RandomBase give 0 without a report, while the string-variable
// range just below reports and reads -1.
constexpr int NoTargetBase = 4000000;       // 4,000,000 - 7,999,999
// The exclusive end of the system strings, so GetSystemString and SetSystemString receive indices
// 0 .. 99,999.
constexpr int SystemStringEnd = 10000000;
// The exclusive end of the absolute common self variables: with 100 slots per event, this range
// holds common events 0 .. 9,999.
constexpr int CommonSelfEnd = 16000000;
// DatabaseOfId returns null for this range and for IDs from NoDatabaseAbove up, so reads there
// give 0 or the error text and writes are reported.
constexpr int NoDatabaseBase = 1200000000;  // 1,200,000,000 - 1,299,999,999
constexpr int NoDatabaseAbove = 1400000000;
// The first variable-database version whose reads no longer grow the live variable database.
constexpr int ReadGrowthEndVersion = 319;

// The localized key is used as the printf format, so the arguments must match its conversions;
// snprintf cuts any output longer than 255 bytes.
template <class... Args>
std::string Format(const char16_t* key, Args... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, LocalizeTextUtf8(key), args...);
    return buffer;
}

// Slots 5 .. 9 of each common event's 100 are texts, stored at commonSelfStrings[event][slot - 5];
// integer access to them is refused or reads 0.
bool IsCommonStringSlot(int slot) { return slot >= 5 && slot <= 9; }

// The database of a database-cell ID, or null for the two ranges without one.
Database* DatabaseOfId(int id, Database* variableDatabase) {
    // Callers pass only IDs from UserDatabaseBase up, so this branch covers 1,000,000,000 ..
    // 1,099,999,999.
    if (id < VariableDatabaseBase) return &UserDatabase;
    if (id < NoDatabaseBase) return variableDatabase != nullptr ? variableDatabase : &VariableDatabase;
    if (id >= SystemDatabaseBase && id < NoDatabaseAbove) return &SystemDatabase;
    return nullptr;
}

// Only meaningful after DatabaseOfId has returned a database for the same ID; every other ID falls
// through to the system base.
int DatabaseBaseOf(int id) {
    if (id < VariableDatabaseBase) return UserDatabaseBase;
    if (id < NoDatabaseBase) return VariableDatabaseBase;
    return SystemDatabaseBase;
}

struct Cell {
    int type, data, field;
};

Cell DecodeCell(int id) {
    // Example: 1,302,004,517 has base 1,300,000,000, so type 2,004,517 / 1,000,000 = 2; data
    // (1,302,004,517 % 1,000,000) / 100 = 4,517 / 100 = 45; field 17.
    return {(id - DatabaseBaseOf(id)) / 1000000, (id % 1000000) / 100, id % 100};
}

// Grows the type so that the row exists (a missing type counts as -1 rows, and is reported by the growth).
void GrowForRow(Database& db, const Cell& cell) {
    // Example: a type with 3 rows and a write to data 5 grows it to 6 rows. Rows that already
    // exist are left untouched.
    if (cell.data >= db.GetDatabaseDataCount(cell.type)) db.GrowDatabaseType(cell.type, cell.data + 1);
}

// Reads of the live variable database below data version 319 grow it as writes do.
void GrowOnRead(int id, Database* variableDatabase, Database& db, const Cell& cell) {
    // This applies only to the live variable database: a database passed in by the caller and the
    // user and system databases never grow on read.
    if (id >= VariableDatabaseBase && id < NoDatabaseBase && variableDatabase == nullptr &&
        GameInfo.DataVersion() < ReadGrowthEndVersion)
        GrowForRow(db, cell);
}

// The failed database write reports (integer and text), named by the ID's database.
void ReportDatabaseWrite(int id, bool text) {
    const char16_t* key;
    // The key is chosen by the ID's database and by whether an integer or a text was being stored.
    if (id >= VariableDatabaseBase && id < NoDatabaseBase)
        key = text ? u"可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました"
                   : u"可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
    else if (id < VariableDatabaseBase)
        key = text ? u"ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました"
                   : u"ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
    else
        key = text ? u"システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました"
                   : u"システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
    // The report carries the script's location and the target ID.
    ReportError(true, LocalizeTextUtf8(key), EventLocationText(), Format(u"格納先 %d", id));
}

void ReportOldCommonSelfRead() {
    ReportError(true, LocalizeTextUtf8(u"読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
                EventLocationText(), "");
}

void ReportTextToIntegerSlot(int id, const std::string& text) {
    ReportError(true,
                Format(u"格納先 %d 代入値「%s」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました", id,
                       text.c_str()),
                EventLocationText(), "");
}

}  // namespace

// Reset sizes the lists from the common events and the system database, so those must be loaded
// before a store is built.
VariableStore::VariableStore() : owner(&LiveScreenState()) { Reset(); }

void VariableStore::Reset() {
    mapId = -1;
    mapSelfVariables.clear();
    stringVariables.clear();
    const std::size_t commonEvents = CommonEventList.size();
    // Every loaded common event gets 100 zeroed numbers and 5 empty texts, so its IDs resolve
    // before any write.
    commonSelfNumbers.assign(commonEvents, std::vector<std::int32_t>(CommonSelfSlots, 0));
    commonSelfStrings.assign(commonEvents, std::vector<std::string>(CommonSelfStringSlots));
    variableSets.assign(VariableSetCount, std::vector<std::int32_t>());
    // Sets come from types 14 .. 23; with 15 types or fewer they all stay empty and every set
    // write is reported.
    if (SystemDatabase.typeEntries.size() <= 15) return;
    // A set whose type is missing belongs to no type and stays empty.
    for (int i = 0; i < VariableSetCount; ++i) {
        int rows = SystemDatabase.GetDatabaseDataCount(14 + i);
        // A type with 0 rows, or a missing one that reports -1, leaves its set empty.
        if (rows > 0) variableSets[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(rows), 0);
    }
}

int VariableStore::ChooseMap() {
    // A set mapId wins once and is then cleared, even if it goes unused. Without it the live map
    // service is asked, or -1 when it has no entry.
    int map = mapId >= 0 ? mapId : VariableServices.LiveMapId ? VariableServices.LiveMapId() : -1;
    mapId = -1;
    return map;
}

// A map without an entry (no map loaded gives -1) has no self variables.
std::int32_t* VariableStore::MapSelfSlot(int map, int id) {
    // Example: 1,000,123 gives event (1,000,123 % 100,000) / 10 = 12 and slot 3. Maps, events or
    // slots that were never written read as absent.
    if (map < 0 || map >= static_cast<int>(mapSelfVariables.size())) return nullptr;
    auto& events = mapSelfVariables[static_cast<std::size_t>(map)];
    std::size_t event = static_cast<std::size_t>((id % 100000) / 10);
    if (event >= events.size()) return nullptr;
    auto& slots = events[event];
    std::size_t slot = static_cast<std::size_t>(id % 10);
    return slot < slots.size() ? &slots[slot] : nullptr;
}

std::int32_t VariableStore::ReadInt(int id, Database* variableDatabase) {
    if (id >= UserDatabaseBase) {
        Database* db = DatabaseOfId(id, variableDatabase);
        if (db == nullptr) return 0;
        Cell cell = DecodeCell(id);
        GrowOnRead(id, variableDatabase, *db, cell);
        return db->GetDatabaseNumber(cell.type, cell.data, cell.field);
    }
    // Every non-database ID goes through ChooseMap, so any integer access clears a pending mapId,
    // not only map-self accesses.
    const int map = ChooseMap();
    // IDs below 1,000,000 are literals: ReadInt(42) returns 42, and negative IDs return
    // themselves.
    if (id < MapSelfBase) return id;
    if (id < OldCommonSelfBase) {
        const std::int32_t* slot = MapSelfSlot(map, id);
        return slot != nullptr ? *slot : 0;
    }
    if (id < CommonSelfRelativeBase) {
        ReportOldCommonSelfRead();
        return 0;
    }
    // The relative common-self range 1,600,000 .. 1,999,999 reads 0 here; only IntPtr resolves it,
    // given a common event.
    if (id < VariableSetBase) return 0;
    if (id < StringVariableBase) {
        // Example: 2,300,045 gives set 3, index 45. An index past the set's size reads 0.
        std::size_t set = static_cast<std::size_t>((id - VariableSetBase) / 100000);
        std::size_t index = static_cast<std::size_t>(id % 100000);
        if (set < variableSets.size() && index < variableSets[set].size()) return variableSets[set][index];
        return 0;
    }
    if (id < NoTargetBase) {
        ReportError(true, Format(u"「変数」呼び出し時の呼び出しIDが不適切です => ID %d", id), EventLocationText(), "");
        return -1;
    }
    if (id < RandomBase) return 0;
    if (id < SystemVariableBase) {
        std::uint32_t n = static_cast<std::uint32_t>(id - RandomBase);
        // Example: 8,000,006 gives n = 6 and a result 0 .. 6. n + 1 is at least 1 here, so the
        // modulo never divides by zero. Each read draws from the game generator.
        return static_cast<std::int32_t>(GameRandom(RandomDraw) % (n + 1));
    }
    if (id < MapEventInfoBase) return GetSystemVariable(*this, id - SystemVariableBase);
    if (id < MapEventInfoRelativeBase) {
        // A missing map event reads 0, a missing party member -1.
        std::optional<std::int32_t> value;
        if (VariableServices.ReadCharacterInfo) value = VariableServices.ReadCharacterInfo(id);
        // With no service entry, or when it has no value, map events (9,100,000 .. 9,179,999) read
        // 0 and party members (9,180,000 .. 9,189,999) read -1.
        return value.value_or(id < PartyInfoBase ? 0 : -1);
    }
    if (id >= CommonSelfBase && id < CommonSelfEnd) {
        int slot = id % 100;
        if (IsCommonStringSlot(slot)) return 0;
        // Example: 15,000,312 gives event 312 / 100 = 3 and slot 12.
        std::size_t event = static_cast<std::size_t>((id % 1000000) / 100);
        if (event < commonSelfNumbers.size() && static_cast<std::size_t>(slot) < commonSelfNumbers[event].size())
            return commonSelfNumbers[event][static_cast<std::size_t>(slot)];
        return 0;
    }
    // The unlisted ranges read 0: 9,190,000 .. 14,999,999 and 16,000,000 .. 999,999,999.
    return 0;
}

void VariableStore::WriteInt(int id, std::int32_t value, Database* variableDatabase) {
    if (id >= UserDatabaseBase) {
        Database* db = DatabaseOfId(id, variableDatabase);
        if (db == nullptr) {
            ReportError(true, Format(u"格納先 %d 代入値 %d  変数処理:エラー、代入できません", id, value),
                        EventLocationText(), "");
            return;
        }
        Cell cell = DecodeCell(id);
        // Writes always grow the row first, unlike reads, so a write to a new data row succeeds
        // wherever the type exists.
        GrowForRow(*db, cell);
        if (!db->SetDatabaseNumber(cell.type, cell.data, cell.field, value)) ReportDatabaseWrite(id, false);
        return;
    }
    // ChooseMap runs here for every non-database write, which clears mapId even when the target is
    // not a map-self variable.
    const int map = ChooseMap();
    if (id >= MapSelfBase && id < OldCommonSelfBase) {
        // With no map loaded and no override the map is -1: nothing is stored.
        if (map < 0) return;
        std::size_t event = static_cast<std::size_t>((id % 100000) / 10);
        std::size_t slot = static_cast<std::size_t>(id % 10);
        // Writing to an unseen map, event or slot grows the lists, and gaps fill with empty lists
        // or zeros.
        if (mapSelfVariables.size() <= static_cast<std::size_t>(map))
            mapSelfVariables.resize(static_cast<std::size_t>(map) + 1);
        auto& events = mapSelfVariables[static_cast<std::size_t>(map)];
        if (events.size() <= event) events.resize(event + 1);
        auto& slots = events[event];
        if (slots.size() <= slot) slots.resize(slot + 1, 0);
        slots[slot] = value;
        return;
    }
    if (id >= CommonSelfBase && id < CommonSelfEnd) {
        int slot = id % 100;
        if (IsCommonStringSlot(slot)) {
            ReportError(true, LocalizeTextUtf8(u"整数をコモンセルフの文字列域に代入しようとしました"), EventLocationText(),
                        IntToText(id));
            return;
        }
        std::size_t event = static_cast<std::size_t>((id % 1000000) / 100);
        // Writes to common events beyond the loaded lists are dropped silently; unlike the string
        // slots, these lists never grow.
        if (event < commonSelfNumbers.size() && static_cast<std::size_t>(slot) < commonSelfNumbers[event].size())
            commonSelfNumbers[event][static_cast<std::size_t>(slot)] = value;
        return;
    }
    if (id >= VariableSetBase && id < StringVariableBase) {
        int set = (id - VariableSetBase) / 100000;
        int index = id % 100000;
        // A set the store does not hold (a save with fewer sets) is as full as an empty one.
        if (static_cast<std::size_t>(set) < variableSets.size() &&
            static_cast<std::size_t>(index) < variableSets[static_cast<std::size_t>(set)].size()) {
            variableSets[static_cast<std::size_t>(set)][static_cast<std::size_t>(index)] = value;
            return;
        }
        // The report names the size needed: writing 2,000,150 into a 100-entry set 0 asks for 151
        // variables.
        std::string text =
            set == 0
                ? Format(u"エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを%d個に増やしてください", index + 1)
                : Format(u"エラー：以下の変数の保存領域が確保されていません、予備変数%dのサイズを%d個に増やしてください", set,
                         index + 1);
        ReportError(true, EventLocationText(), text, IntToText(id));
        return;
    }
    if (id >= SystemVariableBase && id < MapEventInfoBase) {
        SetSystemVariable(*this, id - SystemVariableBase, value);
        return;
    }
    if (id >= MapEventInfoBase && id < MapEventInfoRelativeBase) {
        // Integer writes to the remaining ranges are dropped without a report: literals, relative
        // self variables, strings, random numbers and system strings.
        if (VariableServices.WriteCharacterInfo) VariableServices.WriteCharacterInfo(id, value);
    }
}

// Unlike the integer calls, string reads do not touch mapId.
std::string VariableStore::ReadString(int id, Database* variableDatabase) {
    if (id >= UserDatabaseBase) {
        Database* db = DatabaseOfId(id, variableDatabase);
        if (db == nullptr) return kErrorText;
        Cell cell = DecodeCell(id);
        GrowOnRead(id, variableDatabase, *db, cell);
        return db->GetDatabaseString(cell.type, cell.data, cell.field);
    }
    if (id >= OldCommonSelfBase && id < CommonSelfRelativeBase) {
        ReportOldCommonSelfRead();
        return kErrorText;
    }
    if (id >= StringVariableBase && id < NoTargetBase) {
        // Example: 3,000,007 reads text 7, and an index beyond the list reads empty.
        std::size_t index = static_cast<std::size_t>(id % 1000000);
        return index < stringVariables.size() ? stringVariables[index] : std::string();
    }
    if (id >= SystemStringBase && id < SystemStringEnd) return GetSystemString(id - SystemStringBase);
    if (id >= MapEventInfoBase && id < MapEventInfoRelativeBase) {
        // Only field 9 of character information is a text, so every other field gives the error
        // text.
        if (id % 10 != 9) return kErrorText;
        std::optional<std::string> name;
        if (VariableServices.CharacterGraphic) name = VariableServices.CharacterGraphic(id);
        return name.value_or(kErrorText);
    }
    if (id >= CommonSelfBase && id < CommonSelfEnd) {
        int slot = id % 100;
        if (!IsCommonStringSlot(slot)) return kErrorText;
        std::size_t event = static_cast<std::size_t>((id % 1000000) / 100);
        std::size_t k = static_cast<std::size_t>(slot - 5);
        if (event < commonSelfStrings.size() && k < commonSelfStrings[event].size()) return commonSelfStrings[event][k];
        return std::string();
    }
    return kErrorText;
}

void VariableStore::WriteString(int id, std::string text, Database* variableDatabase) {
    // Cleared directly rather than through ChooseMap, since no string slot uses a map.
    mapId = -1;
    if (id >= UserDatabaseBase) {
        Database* db = DatabaseOfId(id, variableDatabase);
        if (db == nullptr) {
            ReportTextToIntegerSlot(id, text);
            return;
        }
        Cell cell = DecodeCell(id);
        GrowForRow(*db, cell);
        if (!db->SetDatabaseString(cell.type, cell.data, cell.field, text)) ReportDatabaseWrite(id, true);
        return;
    }
    if (id >= OldCommonSelfBase && id < CommonSelfRelativeBase) {
        ReportError(true, LocalizeTextUtf8(u"格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"),
                    EventLocationText(), "");
        return;
    }
    if (id >= CommonSelfBase && id < CommonSelfEnd) {
        int slot = id % 100;
        if (!IsCommonStringSlot(slot)) {
            ReportError(true, LocalizeTextUtf8(u"文字列をコモンセルフの整数域に代入しようとしました"), EventLocationText(),
                        Format(u"格納先 %d", id));
            return;
        }
        std::size_t event = static_cast<std::size_t>((id % 1000000) / 100);
        std::size_t k = static_cast<std::size_t>(slot - 5);
        // Common self texts grow on demand, so a text write can lengthen the list past the loaded
        // common events.
        if (commonSelfStrings.size() <= event) commonSelfStrings.resize(event + 1);
        auto& strings = commonSelfStrings[event];
        if (strings.size() <= k) strings.resize(k + 1);
        strings[k] = std::move(text);
        return;
    }
    if (id >= StringVariableBase && id < NoTargetBase) {
        std::size_t index = static_cast<std::size_t>(id % 1000000);
        // Example: writing 3,000,500 into a 10-entry list resizes it to 501 entries, and the ones
        // in between are empty.
        if (stringVariables.size() <= index) stringVariables.resize(index + 1);
        stringVariables[index] = std::move(text);
        return;
    }
    if (id >= SystemStringBase && id < SystemStringEnd) {
        SetSystemString(id - SystemStringBase, std::move(text));
        return;
    }
    if (id >= MapEventInfoBase && id < MapEventInfoRelativeBase) {
        if (id % 10 != 9) return;
        // The flag is set only when the service reports that the graphic was applied.
        if (VariableServices.SetCharacterGraphic && VariableServices.SetCharacterGraphic(id, text))
            characterGraphicsChanged = 1;
        return;
    }
    // Any other ID reports the text-to-integer error: literals, map self variables, sets, random
    // numbers and system variables.
    ReportTextToIntegerSlot(id, text);
}

std::int32_t* VariableStore::IntPtr(int id, int commonEvent) {
    // Cells resolve in the live databases with no growth; IDs from 16,000,001 up to 999,999,999
    // have no address.
    if (id > CommonSelfEnd) {
        if (id < UserDatabaseBase) return nullptr;
        Database* db = DatabaseOfId(id, nullptr);
        if (db == nullptr) return nullptr;
        Cell cell = DecodeCell(id);
        return db->GetDatabaseNumberPtr(cell.type, cell.data, cell.field);
    }
    if (id >= VariableSetBase && id < StringVariableBase) {
        std::size_t set = static_cast<std::size_t>((id - VariableSetBase) / 100000);
        std::size_t index = static_cast<std::size_t>(id % 100000);
        if (set < variableSets.size() && index < variableSets[set].size()) return &variableSets[set][index];
        return nullptr;
    }
    // With a negative commonEvent only database cells and sets resolve, and the string slots
    // 1,600,005 .. 1,600,009 never do.
    if (commonEvent < 0 || (id >= CommonSelfRelativeBase + 5 && id <= CommonSelfRelativeBase + 9)) return nullptr;
    // Example: common event 4 and ID 1,600,012 give &commonSelfNumbers[4][12].
    if (id >= CommonSelfRelativeBase && id < CommonSelfRelativeBase + 100) {
        std::size_t event = static_cast<std::size_t>(commonEvent);
        std::size_t slot = static_cast<std::size_t>(id % 100);
        if (event < commonSelfNumbers.size() && slot < commonSelfNumbers[event].size())
            return &commonSelfNumbers[event][slot];
        return nullptr;
    }
    if (id >= CommonSelfBase && id < CommonSelfEnd) {
        int slot = id % 100;
        if (IsCommonStringSlot(slot)) return nullptr;
        std::size_t event = static_cast<std::size_t>((id % 1000000) / 100);
        if (event < commonSelfNumbers.size() && static_cast<std::size_t>(slot) < commonSelfNumbers[event].size())
            return &commonSelfNumbers[event][static_cast<std::size_t>(slot)];
    }
    return nullptr;
}

bool IsIntegerVariableId(int id) {
    // A database cell is an integer when its field code is between 1000 and 1999. A missing type
    // or field counts as text, while the no-database ranges count as integers.
    if (id > CommonSelfEnd) {
        if (id < UserDatabaseBase) return true;
        Database* db = DatabaseOfId(id, nullptr);
        if (db == nullptr) return true;
        Cell cell = DecodeCell(id);
        if (cell.type >= static_cast<int>(db->typeEntries.size())) return false;
        const auto& codes = db->typeEntries[static_cast<std::size_t>(cell.type)].fieldCodes;
        if (cell.field >= static_cast<int>(codes.size())) return false;
        int code = codes[static_cast<std::size_t>(cell.field)];
        return code >= 1000 && code <= 1999;
    }
    if (id >= CommonSelfRelativeBase + 5 && id <= CommonSelfRelativeBase + 9) return false;
    if (id >= StringVariableBase && id < NoTargetBase) return false;
    // Only field 9 of the character information range is a text, matching ReadString and
    // WriteString.
    if (id >= MapEventInfoBase && id < 9200000 && id % 10 == 9) return false;
    if (id >= SystemStringBase && id < SystemStringEnd) return false;
    if (id >= CommonSelfBase && id < CommonSelfEnd && IsCommonStringSlot(id % 100)) return false;
    // Everything else counts as an integer, including literals, random numbers, system variables
    // and the refused ranges.
    return true;
}

VariableStore& LiveVariableStore() {
    // Never destroyed: interpreters that end during the program's exit (a name entry still open stores its
    // text) may still write to it after other statics are gone.
    static VariableStore& store = *new VariableStore;
    return store;
}

}  // namespace Game
