// The small helpers the Direct3D 11 state cache's files share (internal to D3D11/).
#pragma once

#include "Library/Main/DxModel.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"

namespace RaZod::D3D11StateDetail {

inline D3D11RenderStateCacheState& C() { return D3D11RenderStateCache; }
inline bool NoDevice() { return D3D11DeviceInfo.Device == nullptr; }
inline bool Refresh() { return D3D11RenderStateCache.RefreshAll != 0; }

// Draws out what the 2D batch and a held-back model draw queued under the state about to change.
inline void Flush() {
    Graphics_Hardware_FlushVertexBatch(0);
    MV1_FlushPendingModelDraw();
}

}  // namespace RaZod::D3D11StateDetail
