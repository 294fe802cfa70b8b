// A mask handle made in memory for the mask tests, its values given by a function of the position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/DxMask.h"
#include "Library/Main/VeVovori.h"

namespace TestSupport {

// A mask handle holding width x height values made by value(x, y); -1 when the handle cannot be made.
inline int MakeMask(int width, int height, int (*value)(int, int)) {
    const int handle = RaZod::Handle_Add(RaZod::HandleType_Mask, 0, -1);
    RaZod::MaskRecord* mask = RaZod::GetMaskRecord(handle);
    if (mask == nullptr) return -1;
    mask->Pitch = (width + 3) & ~3;
    mask->Width = width;
    mask->Height = height;
    mask->Image = static_cast<std::uint8_t*>(DXCALLOC(static_cast<std::size_t>(mask->Pitch) * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) mask->Image[y * mask->Pitch + x] = static_cast<std::uint8_t>(value(x, y));
    return handle;
}

}  // namespace TestSupport
