// The effects of a picture: the effect operations of the picture-effect command and their per-update step.
//
// `ApplyPictureEffect` starts, controls or ends one effect on a record (operations 0..28); `StepPictureEffects`
// advances a record's running effects by one update (the record's update calls it once per frame). Frame counts
// above 1 are divided by `FrameMultiplier` first. Main thread only.
#pragma once

#include "game/pictures/PictureTable.h"

namespace Game {

void ApplyPictureEffect(PictureRecord& record, int operation, int value1, int value2, int value3, int frames);

// Advances the running effects by one update.
void StepPictureEffects(PictureRecord& record);

}  // namespace Game
