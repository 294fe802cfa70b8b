// What scripts and tools ask of a shown picture, the image filters of a picture, and the reload of picture images.
//
// `GetPictureValue` answers one query kind (0..23) of a record of the live picture table; only kind 8 (mouse over)
// changes the record, through a measuring draw. `ApplyPictureFilter` applies one filter entry (kind, e1..e4) to
// the record's private copy of its image, made on first use by `PrepareFilterTarget`; `RemovePictureFilters` drops
// that copy again. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/pictures/PictureTable.h"

namespace Game {

// The value of query `kind` for the record; -1 for kinds outside 0..23 and kinds that do not apply.
int GetPictureValue(PictureRecord& record, int kind);

// A movie's length in milliseconds from its frame time (microseconds; below 1 counts as 1, only the low 32 bits
// count) and frame count, kept within the int range.
int MovieLengthMs(std::int64_t frameTime, std::int64_t frames);

// Applies one filter entry [kind, e1, e2, e3, e4] to the record's private copy (made first when there is none).
void ApplyPictureFilter(PictureRecord& record, const std::vector<int>& entry);

// Makes the record's private copy of its image and the cells shown from it, when it has none yet.
void PrepareFilterTarget(PictureRecord& record);

// Releases the private copy and its cells and puts back the unfiltered graph and cells; the filter list stays, to
// be applied again to a new copy.
void DropFilteredCopy(PictureRecord& record);

// Drops the private copy and forgets the filters.
void RemovePictureFilters(PictureRecord& record);

// Brings every picture image back: kind 0 after the graphics device was restored (graphs refilled from their
// files), kind 1 for a full reload (graphs loaded anew, pictures re-pointed and their filters applied again).
// Then the mask screen is rebuilt.
void ReloadPictureImages(int kind);

}  // namespace Game
