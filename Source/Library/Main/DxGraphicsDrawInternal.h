// Helpers shared by the draw-settings, transform and mask files of the graphics front end.
#pragma once

#include "Library/Main/DxGraphics.h"

namespace RaZod {

// Forwards to the active back end's entry; 0 when it has none.
template <class... Params, class... Args>
int CallBackEnd(int (*GraphicsBackEnd::*entry)(Params...), Args... args) {
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    return b.*entry != nullptr ? (b.*entry)(args...) : 0;
}

inline bool OnHardwarePath() { return GraphicsSys.HardwareFlag == 1; }

}  // namespace RaZod
