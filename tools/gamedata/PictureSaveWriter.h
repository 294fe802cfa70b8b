// Writer of the picture part of a save body (plain form) in the layout of any format from 104 to 143: the
// 16-bit count and one record per picture, with the fields each format holds. Written from the save layout
// alone, sharing no code with the runtime's reader, for test fixtures and fuzz seeds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/gamedata/GameDataWriter.h"

namespace DataWriter {

// One picture record as saved: every stored field as it goes into the file (doubles already truncated).
struct PictureRecordContent {
    std::int32_t Number = 0;
    std::uint8_t Erasing = 0, Erased = 0;
    std::int16_t Anchor = 0;
    std::uint8_t IsString = 0, IsGenerated = 0;
    std::string Text;  // the string picture's text or the file name, bytes as stored
    // >= 0 (or any value when set): written as L instead of the text's length + 1, for damaged records; the
    // bytes of Text are written as they are.
    bool OverrideTextLength = false;
    std::int16_t TextLength = 0;

    std::int32_t X = 0, Y = 0, DivX = 1, DivY = 1, Pattern = 1, Opacity = 255, BlendMode = 0;
    std::int32_t RemainingFrames = 0, TotalFrames = 0, ZoomX = 100, ZoomY = 100, Angle = 0;
    std::array<std::int32_t, 6> Colors{100, 100, 100, 100, 100, 100};  // R, G, B, then the start R, G, B
    // From 105: tone, start tone, tone left, tone frames, shift x, shift y, start shift x, start shift y, shift
    // left, shift frames, point zoom x, start x, point zoom y, start y, point zoom left, frames, percent, start.
    std::array<std::int32_t, 18> Effects{0x646464, 0x646464, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 100};
    std::uint8_t ScrollLinked = 0;                     // 107
    std::uint8_t TiledFrame = 0, IsFourCorner = 0;     // 114
    std::array<std::int32_t, 4> CornerX{}, CornerY{};  // 114
    std::array<std::int32_t, 4> Cycle{};               // 115: colour, period, phase, mode
    std::array<std::int32_t, 5> ZoomPulse{};           // 116
    std::array<std::int32_t, 6> Animation{};           // 117: first, last, counter, frames, mode, cell
    std::array<std::int32_t, 6> Locations{-1, -1, -1, -1, -1, -1};  // 115: shown by event, common, line; moved by
    std::array<std::int32_t, 3> Shape{-1, -1, 1};      // 118: kind, parameter, fill
    // 129: orbit x, start, orbit y, start, frames, left; zoom factor x, start, y, start, frames, left; angle
    // offset, start, frames, left.
    std::array<std::int32_t, 16> Offsets{0, 0, 0, 0, 0, 0, 100, 100, 100, 100, 0, 0, 0, 0, 0, 0};
    std::int32_t NearestFilter = 0;                    // 129
    std::array<std::int32_t, 4> OpacityOffset{};       // 129
    std::array<std::int32_t, 5> Movie{-1, -1, 0, 0, 0};  // 135: time, playing, loop, volume, speed
    std::vector<std::vector<std::int32_t>> Filters;    // 137
    // 137: mask, capture kind, clip on, clip x, width, y, height.
    std::array<std::int32_t, 7> MaskCaptureClip{};
    std::int32_t DrawOrderKey = 0;                     // 143
};

// One record in the layout of format `version` (fields of later formats left out).
void WritePictureRecord(ItemWriter& w, const PictureRecordContent& record, int version = 143);

// The picture part: the count (the records' number unless `count` is given) and each record.
void WritePicturePart(ItemWriter& w, const std::vector<PictureRecordContent>& records, int version = 143);
void WritePicturePart(ItemWriter& w, const std::vector<PictureRecordContent>& records, int version, std::int16_t count);

}  // namespace DataWriter
