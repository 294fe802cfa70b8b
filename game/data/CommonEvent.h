// Common events: the game's global scripts, the common-event list they live in, CommonEvent.dat and the
// ".common" files that add events at run time.
//
// The list is empty until LoadCommonEventFile fills it (start-up, every title/reset pass, the test-play
// reload); element i has id i after every load. Paths of the data files are relative to DataFolder (set by
// start-up). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/EventData.h"

namespace Game {

struct CommonEvent {
    std::int32_t id = 0;
    std::string name;
    std::u16string nameWide;
    std::uint8_t trigger = 0x20;  // low four bits the trigger kind, high four bits the condition's operator
    std::int32_t conditionVariable = 2000000;
    std::int32_t conditionValue = 0;
    std::array<std::uint8_t, 2> settingBytes{};
    std::vector<EventCommand> commands{EventCommand()};
    std::vector<std::uint8_t> extraBytes{0};
    std::string note;  // stored only when extraBytes is not empty
    std::u16string noteWide;
    // Extension sections, held as stored.
    std::vector<std::string> sectionOneTexts = std::vector<std::string>(11);
    std::vector<std::u16string> sectionOneTextsWide = std::vector<std::u16string>(11);
    std::vector<std::uint8_t> sectionOneBytes = std::vector<std::uint8_t>(10);
    std::vector<std::vector<std::string>> sectionOneTextLists = std::vector<std::vector<std::string>>(10);
    std::vector<std::vector<std::u16string>> sectionOneTextListsWide = std::vector<std::vector<std::u16string>>(10);
    std::vector<std::vector<std::int32_t>> sectionOneNumberLists = std::vector<std::vector<std::int32_t>>(10);
    std::vector<std::int32_t> sectionOneNumbers = std::vector<std::int32_t>(5);
    std::array<std::string, 100> sectionTwoTexts;
    std::array<std::u16string, 100> sectionTwoTextsWide;
    std::int32_t sectionTwoNumber = 0;
    std::string sectionThreeText;
    std::u16string sectionThreeTextWide;
    std::int32_t returnSlot = -1;  // self variable that receives a call's return value; -1 none
    std::string sectionFourText;
    std::u16string sectionFourTextWide;

    int TriggerKind() const { return trigger & 0x0F; }
};

// The common-event list, indexed by event number.
extern std::vector<CommonEvent> CommonEventList;

// The most common events a game may hold (what a save keeps): a larger count in CommonEvent.dat is damage, and a
// ".common" insertion may not make the list longer.
constexpr int MaxCommonEvents = 10000;

// Resizes the list (new elements are default events) and sets every element's id to its index.
void SetCommonEventCount(int count);
// One common event from the data-file half into `event` (reset to a default event first). False when the
// record is malformed: a zero section byte, a negative count or data that runs out.
bool ParseCommonEvent(CommonEvent& event);
// Loads DataFolder + fileName (callers pass "BasicData/CommonEvent.dat") into the list; 1 on success, 0 on
// failure (with a message box for a missing or damaged file). `unused` is not read.
int LoadCommonEventFile(const std::string& fileName, const std::string& unused = std::string());
// The same on an image already in DataStream (LoadBuffer), without the check byte and without releasing it;
// `path` names the file in messages.
int ParseCommonEventImage(const std::string& path);
// Adds the events of a ".common" file at index `start`, growing the list when needed. The number of events
// read, or -1 when the file cannot be opened, is not a ".common" file, runs out of data or would not fit
// (start below 0, or start + count above MaxCommonEvents): then the list is unchanged.
int LoadCommonFile(const std::string& path, int start);
int ParseCommonImage(int start);

}  // namespace Game
