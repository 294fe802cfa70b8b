// Writers of event scripts and the files that hold them: commands, move routes, map-event pages and events,
// CommonEvent.dat, ".common" files, map files and TileSetData.dat.
//
// Written from the file layouts alone, sharing no code with the runtime's readers. Every count the layouts
// store can be overridden and every section byte is written as given, so tests can build damaged files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/gamedata/GameDataWriter.h"

namespace DataWriter {

struct MoveStep {
    std::uint8_t Code = 0;
    std::vector<std::int32_t> Args;
    std::string Text;
};

struct RouteContent {
    std::uint8_t AnimationSpeed = 3, MoveSpeed = 3, Frequency = 3, MoveType = 0, Options = 3, RouteFlags = 2;
    std::vector<MoveStep> Steps;
    std::optional<std::int32_t> CountOverride;
};

struct CommandContent {
    std::vector<std::int32_t> Args{0};  // code first
    std::uint8_t Indent = 0;
    std::vector<std::string> Texts;
    std::optional<RouteContent> Route;
    std::optional<std::int8_t> ArgCountOverride, TextCountOverride;
};

// A script as the editor stores it: the given commands and then its end command (code 0).
struct ScriptContent {
    std::vector<CommandContent> Commands;
    bool EndCommand = true;
    std::optional<std::int32_t> CountOverride;
};

struct PageContent {
    std::int32_t GraphicNumber = -1;
    std::string GraphicFile;
    std::uint8_t Direction = 2, Frame = 1, Opacity = 255, Blend = 0, Trigger = 0;
    std::array<std::uint8_t, 4> Operators{0x20, 0x20, 0x20, 0x20};
    std::array<std::int32_t, 4> Left{}, Right{};
    RouteContent Route;
    ScriptContent Script;
    std::vector<std::uint8_t> Extra{0, 0, 0};
    std::optional<std::int32_t> ExtraCountOverride;
};

struct EventContent {
    std::int32_t Id = 0;
    std::string Name;
    std::int32_t X = 0, Y = 0;
    std::vector<std::uint8_t> Extra;
    std::vector<PageContent> Pages{PageContent()};
    std::optional<std::int32_t> PageCountOverride;
};

struct CommonEventContent {
    std::uint8_t Lead = 0x0A;
    std::int32_t Id = 0;
    std::uint8_t Trigger = 0x20;
    std::int32_t ConditionVariable = 2000000, ConditionValue = 0;
    std::array<std::uint8_t, 2> Settings{};
    std::string Name;
    ScriptContent Script;
    std::vector<std::uint8_t> Extra{0};
    std::optional<std::int32_t> ExtraCountOverride;
    std::string Note;
    // The section bytes in order. A byte is followed by the section it opens: the first byte opens section one
    // unless it is 0 or 142; then 144, 145 and 146 open sections two, three and four; anything else ends.
    std::vector<std::uint8_t> SectionBytes{144, 144, 145, 146, 146};
    std::vector<std::string> OneTexts = std::vector<std::string>(11);
    std::vector<std::uint8_t> OneBytes = std::vector<std::uint8_t>(10);
    std::vector<std::vector<std::string>> OneTextLists = std::vector<std::vector<std::string>>(10);
    std::vector<std::vector<std::int32_t>> OneNumberLists = std::vector<std::vector<std::int32_t>>(10);
    std::vector<std::int32_t> OneNumbers = std::vector<std::int32_t>(5);
    std::int32_t TwoNumber = 0;
    std::vector<std::string> TwoTexts = std::vector<std::string>(100);  // exactly 100 are written
    std::string ThreeText;
    std::string FourText;
    std::int32_t ReturnSlot = -1;
};

struct CommonEventFileContent {
    std::uint8_t Version = 201;
    std::uint8_t EndByte = 144;
    std::vector<CommonEventContent> Events;
    std::optional<std::int32_t> CountOverride;
    FrameOptions Frame;
};

struct MapContent {
    std::uint8_t Version = 102;
    std::string Name;
    std::int32_t TileSet = 0, Width = 20, Height = 15;
    // Cells in [layer][x][y] order (3 × width × height); empty: the -1 marker instead of layer data.
    std::vector<std::int32_t> Cells;
    std::vector<EventContent> Events;
    std::optional<std::int32_t> EventCountOverride;
    FrameOptions Frame;
};

struct TileSetContent {
    std::string Name;
    std::vector<std::string> Images = std::vector<std::string>(32);  // as many as the version stores
    std::uint8_t Separator = 255;
    std::vector<std::uint8_t> Tags;
    std::vector<std::int32_t> Flags;  // one byte each in version 207 files
    std::optional<std::int32_t> TagCountOverride, FlagCountOverride;
};

struct TileSetFileContent {
    std::uint8_t Version = 210;
    std::uint8_t EndByte = 207;
    std::vector<TileSetContent> Sets;
    std::optional<std::int32_t> CountOverride;
    FrameOptions Frame;
};

void WriteRoute(ItemWriter& w, const RouteContent& route);
void WriteCommand(ItemWriter& w, const CommandContent& command);
void WriteScript(ItemWriter& w, const ScriptContent& script);
void WritePage(ItemWriter& w, const PageContent& page);
void WriteEvent(ItemWriter& w, const EventContent& event);
void WriteCommonEvent(ItemWriter& w, const CommonEventContent& event);

std::vector<std::uint8_t> BuildCommonEventFile(const CommonEventFileContent& content);
// A ".common" file: magic (UTF-8 texts or code-page texts), count, records; no frame.
std::vector<std::uint8_t> BuildCommonFile(const std::vector<CommonEventContent>& events, bool utf8 = true,
                                          std::optional<std::int32_t> countOverride = std::nullopt);
std::vector<std::uint8_t> BuildMapFile(const MapContent& content);
std::vector<std::uint8_t> BuildTileSetFile(const TileSetFileContent& content);

}  // namespace DataWriter
