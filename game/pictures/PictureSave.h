// The picture records of a save body: one record written in the current layout (format 143), and one read
// back in the layout of the save being read.
//
// The save writer points the save half of DataStream at its buffer (or sets its counting pass) and writes the
// picture part with WritePictureTableToSave (game/pictures/PictureTable.h): the 16-bit count, then
// WritePictureSaveData for each record in table order. A reader sets DataStream's save buffer, position,
// `SaveDataVersion` and `SaveTextIsUtf8` first and calls PictureTable::ReadSave on a cleared table, which reads
// the count and each record with ReadPictureSaveData. Every read is bounded by the save buffer: a shortfall
// sets DataStream::Overflow and the reader answers false. Main thread only.
#pragma once

#include "game/pictures/PictureTable.h"

namespace Game {

// The format the writer produces, and the longest text a record can hold (its 16-bit length counts the
// terminating zero byte).
constexpr int PictureSaveFormat = 143;
constexpr int PictureSaveTextLimit = 32766;
// The most records the 16-bit count of the picture part can hold.
constexpr int PictureSaveCountLimit = 32767;

// Appends `record` at the save position in the format-143 layout and advances it (in the counting pass it
// only advances). Doubles are stored truncated toward zero, limited to the int32 range. A text longer than
// PictureSaveTextLimit bytes cannot be stored: the record is refused with a report, nothing is written and
// the answer is false (the save must then not be written).
bool WritePictureSaveData(const PictureRecord& record);

// Reads one record from the save position into `record`, leaving out the fields that the save's format lacks,
// and rebuilds what is not stored. With `reload` the record's image is loaded (or its text measured) and its
// image filters are applied again; without it no image is touched (a game state held aside). False, with the
// overflow flag set, as soon as a field would reach past the data or the stored text length is below 1; the
// fields read so far stay in the record. A record that cannot be restored (no file name and no text, or a
// screen capture) is marked `erased`, for PictureTable::ReadSave to drop.
bool ReadPictureSaveData(PictureRecord& record, bool reload);

}  // namespace Game
