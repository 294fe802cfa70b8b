// Writer of the picture part of a save body in the layouts of formats 104 to 143.
#include "tools/gamedata/PictureSaveWriter.h"

namespace DataWriter {

namespace {

// Writes each element as a 32-bit item in array order, with no count in front.
template <std::size_t N>
void Ints(ItemWriter& w, const std::array<std::int32_t, N>& values) {
    for (std::int32_t v : values) w.Int(v);
}

}  // namespace

// Fields go out in a fixed order, and each format from 105 on appends its groups behind version
// checks, so version 104 or lower writes only the base fields and Colors.
void WritePictureRecord(ItemWriter& w, const PictureRecordContent& r, int version) {
    w.Int(r.Number);
    w.Byte(r.Erasing);
    w.Byte(r.Erased);
    w.Word(r.Anchor);
    w.Byte(r.IsString);
    w.Byte(r.IsGenerated);
    // With the override, TextLength is stored and no zero byte follows: Text "ab" with TextLength
    // 10 gives 0A 00 'a' 'b'.
    w.Word(r.OverrideTextLength ? r.TextLength : static_cast<std::int16_t>(r.Text.size() + 1));
    for (char c : r.Text) w.Byte(static_cast<std::uint8_t>(c));
    if (!r.OverrideTextLength) w.Byte(0);

    for (std::int32_t v : {r.X, r.Y, r.DivX, r.DivY, r.Pattern, r.Opacity, r.BlendMode, r.RemainingFrames,
                           r.TotalFrames, r.ZoomX, r.ZoomY, r.Angle})
        w.Int(v);
    Ints(w, r.Colors);
    if (version >= 105) Ints(w, r.Effects);
    if (version >= 107) w.Byte(r.ScrollLinked);
    if (version >= 114) {
        w.Byte(r.TiledFrame);
        w.Byte(r.IsFourCorner);
        Ints(w, r.CornerX);
        Ints(w, r.CornerY);
    }
    if (version >= 115) Ints(w, r.Cycle);
    if (version >= 116) Ints(w, r.ZoomPulse);
    if (version >= 117) Ints(w, r.Animation);
    // Locations, a 115 group, follows the 116 and 117 groups in the file.
    if (version >= 115) Ints(w, r.Locations);
    if (version >= 118) Ints(w, r.Shape);
    if (version >= 129) {
        Ints(w, r.Offsets);
        w.Int(r.NearestFilter);
        Ints(w, r.OpacityOffset);
    }
    if (version >= 135) Ints(w, r.Movie);
    if (version >= 137) {
        // The outer count comes first, then each list with its own count.
        w.Int(static_cast<std::int32_t>(r.Filters.size()));
        for (const auto& list : r.Filters) {
            w.Int(static_cast<std::int32_t>(list.size()));
            for (std::int32_t v : list) w.Int(v);
        }
        Ints(w, r.MaskCaptureClip);
    }
    if (version >= 143) w.Int(r.DrawOrderKey);
}

void WritePicturePart(ItemWriter& w, const std::vector<PictureRecordContent>& records, int version) {
    WritePicturePart(w, records, version, static_cast<std::int16_t>(records.size()));
}

// The count is written as given, even when it differs from the number of records that follow.
void WritePicturePart(ItemWriter& w, const std::vector<PictureRecordContent>& records, int version, std::int16_t count) {
    w.Word(count);
    for (const auto& record : records) WritePictureRecord(w, record, version);
}

}  // namespace DataWriter
