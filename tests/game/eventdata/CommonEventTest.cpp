// Tests of CommonEvent.dat and ".common" files, with files made by our writers.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/data/CommonEvent.h"
#include "game/data/DataStream.h"
#include "game/data/GameInfo.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "tools/gamedata/EventDataWriter.h"

using namespace Game;

namespace {

// Tests write their files under BasicData in the working folder. SetUp makes that folder and
// resets the data folder, the edit-time version, the event list and the language.
class CommonEvents : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories("BasicData");
        DataFolder = "";
        EditTimeVersion = 0;
        CommonEventList.clear();
        UiLanguage = 0;  // messages in their source language
    }
    // Some tests set the edit-time version, so it is reset after each test.
    void TearDown() override { EditTimeVersion = 0; }

    // An event with one command, with arguments {101, 0} and the text "from <name>". The loader
    // adds an end-of-list command after it.
    static DataWriter::CommonEventContent Event(const std::string& name) {
        DataWriter::CommonEventContent e;
        e.Name = name;
        DataWriter::CommandContent c;
        c.Args = {101, 0};
        c.Texts = {"from " + name};
        e.Script.Commands = {c};
        return e;
    }
    // Writes the built file, then returns the loader's result: 1 when the tests expect success, 0
    // when they expect failure.
    int Load(const DataWriter::CommonEventFileContent& content) {
        EXPECT_TRUE(DataWriter::WriteFile("BasicData/CommonEvent.dat", DataWriter::BuildCommonEventFile(content)));
        return LoadCommonEventFile("BasicData/CommonEvent.dat");
    }
    int LoadOne(const DataWriter::CommonEventContent& e) {
        DataWriter::CommonEventFileContent c;
        c.Events = {e};
        return Load(c);
    }
};

TEST_F(CommonEvents, RecordFieldsAndCommands) {
    DataWriter::CommonEventFileContent c;
    // The frame is scrambled with seeds, so the loader has to unscramble it before reading the
    // records.
    c.Frame.Scrambled = true;
    c.Frame.Seeds = {9, 77, 3};
    c.Events = {Event("first"), Event("second")};
    c.Events[1].Id = 55;  // the stored id is replaced by the index
    c.Events[1].Trigger = 0x12;
    c.Events[1].ConditionVariable = 2000010;
    c.Events[1].ConditionValue = -4;
    c.Events[1].Settings = {7, 8};
    c.Events[1].Extra = {1, 2};
    c.Events[1].Note = "a note";
    ASSERT_EQ(Load(c), 1);
    ASSERT_EQ(CommonEventList.size(), 2u);
    const CommonEvent& e = CommonEventList[1];
    EXPECT_EQ(e.id, 1);
    EXPECT_EQ(e.name, "second");
    // Trigger 0x12 gives TriggerKind 2, while the trigger field keeps the whole byte.
    EXPECT_EQ(e.TriggerKind(), 2);
    EXPECT_EQ(e.trigger, 0x12);
    EXPECT_EQ(e.conditionVariable, 2000010);
    EXPECT_EQ(e.conditionValue, -4);
    EXPECT_EQ(e.settingBytes[1], 8);
    EXPECT_EQ(e.extraBytes, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(e.note, "a note");
    // Two commands: the one written and the end-of-list entry the loader adds.
    ASSERT_EQ(e.commands.size(), 2u);
    EXPECT_EQ(e.commands[0].stringArgs[0], "from second");
    EXPECT_EQ(e.commands[1].Code(), EndOfListCode);
}

TEST_F(CommonEvents, SectionChains) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool one, two, three;
        int returnSlot;
    };
    // From the table: 142 opens no section, 143 opens section one, and 144 also opens two. 145
    // opens three, and only a chain ending 146, 146 brings section four and the return slot.
    const Case cases[] = {
        {{142}, false, false, false, -1},
        {{143, 143}, true, false, false, -1},
        {{144, 144, 144}, true, true, false, -1},
        {{144, 144, 145, 146, 146}, true, true, true, 12},
        {{144, 144, 145, 145}, true, true, true, -1},
    };
    for (const Case& k : cases) {
        DataWriter::CommonEventContent e = Event("chain");
        e.SectionBytes = k.bytes;
        e.OneTexts[10] = "one";
        e.OneNumbers[4] = 44;
        e.TwoNumber = 2;
        e.TwoTexts[99] = "two";
        e.ThreeText = "three";
        e.FourText = "four";
        e.ReturnSlot = 12;
        DataWriter::CommonEventFileContent c;
        c.Events = {e, Event("after")};
        ASSERT_EQ(Load(c), 1) << int(k.bytes.back());
        const CommonEvent& r = CommonEventList[0];
        SCOPED_TRACE(testing::Message() << "chain of " << k.bytes.size() << " ending " << int(k.bytes.back()));
        // The list sizes stay at their defaults of 11, 10 and 10 even when section one is not
        // read.
        EXPECT_EQ(r.sectionOneTexts.size(), 11u);
        EXPECT_EQ(r.sectionOneTexts[10], k.one ? "one" : "");
        EXPECT_EQ(r.sectionOneNumbers[4], k.one ? 44 : 0);
        EXPECT_EQ(r.sectionOneBytes.size(), 10u);
        EXPECT_EQ(r.sectionOneTextLists.size(), 10u);
        EXPECT_EQ(r.sectionTwoNumber, k.two ? 2 : 0);
        EXPECT_EQ(r.sectionTwoTexts[99], k.two ? "two" : "");
        EXPECT_EQ(r.sectionThreeText, k.three ? "three" : "");
        EXPECT_EQ(r.sectionFourText, k.returnSlot >= 0 ? "four" : "");
        EXPECT_EQ(r.returnSlot, k.returnSlot);
        // The next record was found where it stands.
        EXPECT_EQ(CommonEventList[1].name, "after");
    }
}

TEST_F(CommonEvents, NoExtraBytesNoNote) {
    DataWriter::CommonEventContent e = Event("plain");
    e.Extra.clear();
    // With no extra bytes the writer stores no note, so the loaded note is empty.
    e.Note = "never written";
    DataWriter::CommonEventFileContent c;
    c.Events = {e, Event("next")};
    ASSERT_EQ(Load(c), 1);
    EXPECT_TRUE(CommonEventList[0].extraBytes.empty());
    EXPECT_EQ(CommonEventList[0].note, "");
    EXPECT_EQ(CommonEventList[1].name, "next");
}

TEST_F(CommonEvents, CountsBelowTheDefaultsKeepTheResetDefaults) {
    DataWriter::CommonEventContent e = Event("short");
    e.OneTexts = {"a", "b", "c"};
    e.OneBytes = {9, 9, 9, 9};
    e.OneTextLists = {{"x"}};
    e.OneNumberLists = {{5, 6}};
    e.OneNumbers = {1, 2};
    ASSERT_EQ(LoadOne(e), 1);
    const CommonEvent& r = CommonEventList[0];
    // Fewer stored texts keep the default size of 11, with the three stored texts first. The
    // numbers are padded with zeros to five.
    EXPECT_EQ(r.sectionOneTexts.size(), 11u);
    EXPECT_EQ(r.sectionOneTexts[2], "c");
    EXPECT_EQ(r.sectionOneTexts[3], "");
    EXPECT_EQ(r.sectionOneBytes, (std::vector<std::uint8_t>{9, 9, 9, 9}));  // the bytes take the stored count
    EXPECT_EQ(r.sectionOneTextLists.size(), 10u);
    EXPECT_EQ(r.sectionOneTextLists[0], std::vector<std::string>{"x"});
    EXPECT_EQ(r.sectionOneNumberLists[0], (std::vector<std::int32_t>{5, 6}));
    EXPECT_EQ(r.sectionOneNumbers, (std::vector<std::int32_t>{1, 2, 0, 0, 0}));

    // More than the defaults grow the lists.
    e.OneTexts.assign(13, "t");
    e.OneNumbers.assign(7, 3);
    ASSERT_EQ(LoadOne(e), 1);
    EXPECT_EQ(CommonEventList[0].sectionOneTexts.size(), 13u);
    EXPECT_EQ(CommonEventList[0].sectionOneNumbers.size(), 7u);
}

TEST_F(CommonEvents, ZeroSectionByteFailsKeepingEarlierEvents) {
    DataWriter::CommonEventFileContent c;
    c.Events = {Event("kept"), Event("broken"), Event("never")};
    // A section byte of 0 fails the whole load.
    c.Events[1].SectionBytes = {144, 0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(Load(c), 0);
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("BasicData/CommonEvent.dat"), std::string::npos) << messages;
    // The list has already been sized to three. The first event stays loaded and the third keeps
    // its defaults.
    ASSERT_EQ(CommonEventList.size(), 3u);
    EXPECT_EQ(CommonEventList[0].name, "kept");
    EXPECT_EQ(CommonEventList[2].name, "");
}

TEST_F(CommonEvents, UnknownSectionByteWarnsAndKeepsTheRecord) {
    // Byte 150 warns but the load still returns 1, and the next record is found in every chain.
    for (std::vector<std::uint8_t> bytes : {std::vector<std::uint8_t>{150, 143}, {144, 150}, {144, 144, 145, 146, 0}}) {
        DataWriter::CommonEventFileContent c;
        c.Events = {Event("odd"), Event("next")};
        c.Events[0].SectionBytes = bytes;
        // The writer stops after a byte that opens no section; a first byte of 150 still opens section one.
        testing::internal::CaptureStderr();
        int result = Load(c);
        std::string messages = testing::internal::GetCapturedStderr();
        // Prints the second byte of the chain to name the case.
        EXPECT_EQ(result, 1) << int(bytes[1]);
        EXPECT_NE(messages.find("最新ツール"), std::string::npos) << messages;
        EXPECT_EQ(CommonEventList[0].name, "odd");
        EXPECT_EQ(CommonEventList[1].name, "next");
    }
}

TEST_F(CommonEvents, VersionEditTimeAndEndByte) {
    struct Case {
        int editTime;
        std::uint8_t version, end;
        int expected;
    };
    // From the table: with edit time 0, versions 143, 144 and 201 load while 142 and 202 fail, and
    // end byte 145 fails. With edit time 22000, 201 loads and 144 fails. 143 is refused at 20000
    // and 24399 and accepted at 24400.
    const Case cases[] = {
        {0, 143, 143, 1},     {0, 144, 144, 1},     {0, 201, 144, 1},     {0, 142, 144, 0},
        {0, 202, 144, 0},     {22000, 201, 144, 1}, {22000, 144, 144, 0}, {20000, 143, 144, 0},
        {24399, 143, 144, 0}, {24400, 143, 144, 1}, {19999, 144, 144, 1}, {0, 201, 145, 0},
    };
    for (const Case& k : cases) {
        EditTimeVersion = k.editTime;
        DataWriter::CommonEventFileContent c;
        c.Version = k.version;
        c.EndByte = k.end;
        c.Events = {Event("v")};
        testing::internal::CaptureStderr();
        EXPECT_EQ(Load(c), k.expected) << k.editTime << " " << int(k.version) << " " << int(k.end);
        // The captured output is dropped, so failing cases print nothing.
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(CommonEvents, MissingFileAndDataFolder) {
    std::filesystem::create_directories("Other/BasicData");
    DataWriter::CommonEventFileContent c;
    c.Events = {Event("elsewhere")};
    ASSERT_TRUE(DataWriter::WriteFile("Other/BasicData/CommonEvent.dat", DataWriter::BuildCommonEventFile(c)));
    // The data folder is put before the relative path, so the file is found under Other/BasicData.
    DataFolder = "Other/";
    EXPECT_EQ(LoadCommonEventFile("BasicData/CommonEvent.dat"), 1);
    EXPECT_EQ(CommonEventList[0].name, "elsewhere");
    testing::internal::CaptureStderr();
    // A missing file returns 0 and prints the load-failure message.
    EXPECT_EQ(LoadCommonEventFile("BasicData/None.dat"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("コモンイベントデータの読み込みに失敗しました"), std::string::npos);
    DataFolder = "";
}

TEST_F(CommonEvents, DamagedCountsAreRefused) {
    DataWriter::CommonEventFileContent counts;
    counts.Events = {Event("a")};
    // Event counts of -2 and 50000000, an extra-byte count of -1 and a command count of 1 << 30
    // are each refused with the damage message.
    counts.CountOverride = -2;
    DataWriter::CommonEventFileContent huge = counts;
    huge.CountOverride = 50000000;
    DataWriter::CommonEventFileContent extra = counts;
    extra.CountOverride.reset();
    extra.Events[0].ExtraCountOverride = -1;
    DataWriter::CommonEventFileContent commands = extra;
    commands.Events[0].ExtraCountOverride.reset();
    commands.Events[0].Script.CountOverride = 1 << 30;
    for (const auto* c : {&counts, &huge, &extra, &commands}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(Load(*c), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("破損"), std::string::npos);
    }
}

// One event over MaxCommonEvents is refused before the list is resized, so the three entries set
// by SetCommonEventCount remain.
TEST_F(CommonEvents, MoreEventsThanAGameHoldsAreRefused) {
    DataWriter::CommonEventContent small;
    small.SectionBytes = {142};
    DataWriter::CommonEventFileContent c;
    c.Events.assign(MaxCommonEvents + 1, small);
    SetCommonEventCount(3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Load(c), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("破損"), std::string::npos);
    EXPECT_EQ(CommonEventList.size(), 3u);
}

// A separate name for the tests of .common files; the setup is the same.
class CommonFiles : public CommonEvents {};

// Starting at 300 in a list of 120 fills entries 120 to 299 with their index as id and an empty
// name. The three events then take ids 300 to 302.
TEST_F(CommonFiles, InsertionBeyondTheEndGrowsTheList) {
    SetCommonEventCount(120);
    CommonEventList[5].name = "old five";
    std::vector<DataWriter::CommonEventContent> events = {Event("inserted 0"), Event("inserted 1"), Event("inserted 2")};
    events[2].SectionBytes = {144, 144, 145, 146, 146};
    events[2].ReturnSlot = 3;
    ASSERT_TRUE(DataWriter::WriteFile("add.common", DataWriter::BuildCommonFile(events)));
    EXPECT_EQ(LoadCommonFile("add.common", 300), 3);
    ASSERT_EQ(CommonEventList.size(), 303u);
    EXPECT_EQ(CommonEventList[5].name, "old five");
    for (int i = 120; i < 300; ++i) {
        EXPECT_EQ(CommonEventList[static_cast<std::size_t>(i)].id, i);
        EXPECT_EQ(CommonEventList[static_cast<std::size_t>(i)].name, "");
    }
    EXPECT_EQ(CommonEventList[300].name, "inserted 0");
    EXPECT_EQ(CommonEventList[302].id, 302);
    EXPECT_EQ(CommonEventList[302].returnSlot, 3);
    // The default file sets TextIsUtf8 to 1. The file built with false for the second argument
    // sets it to 0.
    EXPECT_EQ(DataStream::TextIsUtf8, 1);

    // Inside the list: the events are replaced whole, nothing of the old ones stays.
    CommonEventList[11].returnSlot = 8;
    std::vector<DataWriter::CommonEventContent> one = {Event("over ten")};
    one[0].SectionBytes = {142};
    ASSERT_TRUE(DataWriter::WriteFile("one.common", DataWriter::BuildCommonFile(one, false)));
    EXPECT_EQ(LoadCommonFile("one.common", 11), 1);
    EXPECT_EQ(DataStream::TextIsUtf8, 0);
    EXPECT_EQ(CommonEventList.size(), 303u);
    EXPECT_EQ(CommonEventList[11].name, "over ten");
    EXPECT_EQ(CommonEventList[11].returnSlot, -1);
}

TEST_F(CommonFiles, RefusalsLeaveTheListUnchanged) {
    SetCommonEventCount(4);
    std::vector<DataWriter::CommonEventContent> two = {Event("x"), Event("y")};
    std::vector<std::uint8_t> good = DataWriter::BuildCommonFile(two);
    std::vector<std::uint8_t> badMagic = good;
    badMagic[0] ^= 0x10;
    // Drops the last three bytes, so the data runs out while the file is read.
    std::vector<std::uint8_t> cut(good.begin(), good.end() - 3);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int start;
    };
    // Each refusal returns -1 and leaves the four entries untouched. Two events starting at
    // MaxCommonEvents - 1 exceed the limit, and 0x7FFFFFFF overflows when the count is added.
    const Case cases[] = {
        {"not a .common file", badMagic, 0},
        {"start past the limit", good, MaxCommonEvents - 1},
        {"start plus count overflows", good, 0x7FFFFFFF},
        {"negative start", good, -1},
        {"negative count", DataWriter::BuildCommonFile(two, true, -1), 0},
        {"count beyond the data", DataWriter::BuildCommonFile(two, true, 9000), 0},
        {"data runs out", cut, 0},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(DataWriter::WriteFile("bad.common", k.bytes));
        EXPECT_EQ(LoadCommonFile("bad.common", k.start), -1) << k.name;
        EXPECT_EQ(CommonEventList.size(), 4u) << k.name;
        EXPECT_EQ(CommonEventList[0].name, "") << k.name;
    }
    EXPECT_EQ(LoadCommonFile("missing.common", 0), -1);
    ASSERT_TRUE(DataWriter::WriteFile("fits.common", good));
    // Two events starting at MaxCommonEvents - 2 fit exactly, so the list grows to
    // MaxCommonEvents.
    EXPECT_EQ(LoadCommonFile("fits.common", MaxCommonEvents - 2), 2);
    EXPECT_EQ(CommonEventList.size(), static_cast<std::size_t>(MaxCommonEvents));
}

}  // namespace
