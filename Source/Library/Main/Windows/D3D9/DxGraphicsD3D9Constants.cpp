// The Direct3D 9 shader-constant store: six kinds of registers in four layers, each register's device value taken
// from the highest active layer that holds it, sent in contiguous runs.
#include <algorithm>
#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"

namespace RaZod {

// The single constant store that the device path uses; Graphics_D3D9_ShaderConstants_Init must
// fill it before any other call.
D3D9ShaderConstantStore D3D9ShaderConstants;

namespace {

// Register counts per kind, ordered as in Send: vertex float, vertex int, vertex bool, pixel
// float, pixel int, pixel bool.
constexpr int kRegisterCount[D3D9ConstantKindCount] = {256, 16, 16, 224, 16, 16};
// Bytes per register: 16 for four floats or four ints, 4 for one BOOL.
constexpr int kUnitSize[D3D9ConstantKindCount] = {16, 16, 4, 16, 16, 4};
// Winner value meaning that no active layer holds the register.
constexpr std::uint8_t kNoLayer = 255;

// Checks that the window fits the kind: for kind 2, start 10 with count 6 passes (16 registers)
// while count 7 fails.
bool ValidRange(int kind, int layer, int start, int count) {
    return kind >= 0 && kind < D3D9ConstantKindCount && layer >= 0 && layer < D3D9ConstantLayerCount && start >= 0 &&
           count >= 0 && start + count <= kRegisterCount[kind];
}

// Sends registers of a kind to the device.
void Send(int kind, int start, const void* data, int count) {
    const auto s = static_cast<Win32::UINT>(start);
    const auto n = static_cast<Win32::UINT>(count);
    // The kind index picks one of six setters; any value past 4 falls to pixel BOOL, so callers
    // check the kind with ValidRange first.
    switch (kind) {
        case 0: D3D9Dev_SetVertexShaderConstantF(s, static_cast<const float*>(data), n); break;
        case 1: D3D9Dev_SetVertexShaderConstantI(s, static_cast<const int*>(data), n); break;
        case 2: D3D9Dev_SetVertexShaderConstantB(s, static_cast<const Win32::BOOL*>(data), n); break;
        case 3: D3D9Dev_SetPixelShaderConstantF(s, static_cast<const float*>(data), n); break;
        case 4: D3D9Dev_SetPixelShaderConstantI(s, static_cast<const int*>(data), n); break;
        default: D3D9Dev_SetPixelShaderConstantB(s, static_cast<const Win32::BOOL*>(data), n); break;
    }
}

// The values of registers [start, start + count) from their winning layers (zeros where none).
void Gather(const D3D9ShaderConstantStore* store, int kind, int start, int count, std::uint8_t* out) {
    const int unit = kUnitSize[kind];
    for (int r = start; r < start + count; ++r) {
        // Output is packed from out, while the source offset uses the absolute register r inside
        // the winning layer's Values.
        std::uint8_t* to = out + static_cast<std::size_t>(r - start) * unit;
        const std::uint8_t w = store->Winner[kind][r];
        if (w == kNoLayer)
            std::memset(to, 0, static_cast<std::size_t>(unit));
        else
            std::memcpy(to, store->Layers[kind][w].Values + static_cast<std::size_t>(r) * unit,
                        static_cast<std::size_t>(unit));
    }
}

}  // namespace

int Graphics_D3D9_ShaderConstants_Init(D3D9ShaderConstantStore* store) {
    // Zeroing clears ActiveMask, LayerActive, Used and range lists, so no layer starts active;
    // Winner is then refilled with kNoLayer, because 0 would mean layer 0.
    std::memset(static_cast<void*>(store), 0, sizeof *store);
    std::memset(store->Winner, kNoLayer, sizeof store->Winner);
    for (int kind = 0; kind < D3D9ConstantKindCount; ++kind) {
        for (D3D9ConstantLayer& layer : store->Layers[kind]) {
            layer.RegisterCount = static_cast<std::uint32_t>(kRegisterCount[kind]);
            layer.UnitSize = static_cast<std::uint32_t>(kUnitSize[kind]);
        }
        store->Current[kind].RegisterCount = static_cast<std::uint32_t>(kRegisterCount[kind]);
        store->Current[kind].UnitSize = static_cast<std::uint32_t>(kUnitSize[kind]);
    }
    return 0;
}

// Keeps the layer's sorted list of disjoint half-open ranges; adding [4,6) to [0,4),[8,12) merges
// to [0,6),[8,12), and removing [4,6) from [0,12) gives [0,4),[6,12).
int Graphics_D3D9_ShaderConstants_MarkRange(D3D9ConstantLayer* layer, int add, int start, int count) {
    if (count <= 0) return 0;
    const int end = start + count;
    std::uint16_t kept[257][2];
    int n = 0;
    if (add) {
        // Merge every range that overlaps or touches [start, end) into it; keep the rest in order.
        int mergedStart = start, mergedEnd = end;
        bool placed = false;
        for (std::uint32_t i = 0; i < layer->RangeCount; ++i) {
            const int s = layer->Ranges[i][0], e = layer->Ranges[i][1];
            // Strictly less, so a range ending exactly at mergedStart counts as touching and is
            // merged.
            if (e < mergedStart) {
                kept[n][0] = static_cast<std::uint16_t>(s), kept[n][1] = static_cast<std::uint16_t>(e), ++n;
            } else if (s > mergedEnd) {
                if (!placed) {
                    kept[n][0] = static_cast<std::uint16_t>(mergedStart);
                    kept[n][1] = static_cast<std::uint16_t>(mergedEnd);
                    ++n;
                    placed = true;
                }
                kept[n][0] = static_cast<std::uint16_t>(s), kept[n][1] = static_cast<std::uint16_t>(e), ++n;
            } else {
                mergedStart = std::min(mergedStart, s);
                mergedEnd = std::max(mergedEnd, e);
            }
        }
        // The merged range goes last when no stored range begins after it.
        if (!placed) {
            kept[n][0] = static_cast<std::uint16_t>(mergedStart);
            kept[n][1] = static_cast<std::uint16_t>(mergedEnd);
            ++n;
        }
    } else {
        for (std::uint32_t i = 0; i < layer->RangeCount; ++i) {
            const int s = layer->Ranges[i][0], e = layer->Ranges[i][1];
            // A range that only touches the removed window stays whole.
            if (e <= start || s >= end) {
                kept[n][0] = static_cast<std::uint16_t>(s), kept[n][1] = static_cast<std::uint16_t>(e), ++n;
                continue;
            }
            if (s < start) kept[n][0] = static_cast<std::uint16_t>(s), kept[n][1] = static_cast<std::uint16_t>(start), ++n;
            if (e > end) kept[n][0] = static_cast<std::uint16_t>(end), kept[n][1] = static_cast<std::uint16_t>(e), ++n;
        }
    }
    // Disjoint ranges of at most 256 registers number at most 128 (removal may add one to a full list).
    n = std::min(n, 256);
    std::memcpy(layer->Ranges, kept, static_cast<std::size_t>(n) * sizeof kept[0]);
    layer->RangeCount = static_cast<std::uint32_t>(n);
    return 0;
}

int Graphics_D3D9_ShaderConstants_Upload(D3D9ShaderConstantStore* store, int kind, int start, const void* data,
                                         int count) {
    // Layer 0 is only a placeholder so ValidRange checks the kind and the window.
    if (!ValidRange(kind, 0, start, count) || count == 0) return 0;
    const int unit = kUnitSize[kind];
    std::uint8_t* current = store->Current[kind].Values + static_cast<std::size_t>(start) * unit;
    // memmove because Set or Gather callers may point data into Current itself; a null data
    // rebuilds the window from the winners.
    if (data != nullptr)
        std::memmove(current, data, static_cast<std::size_t>(count) * unit);
    else
        Gather(store, kind, start, count, current);
    // Current is updated even without a device, but -1 is returned and nothing is sent.
    if (D3D9DeviceInfo.Device == nullptr) return -1;
    if (GraphicsSys.ShadersAvailable == 1) Send(kind, start, current, count);
    return 0;
}

int Graphics_D3D9_ShaderConstants_Set(D3D9ShaderConstantStore* store, int kind, int layer, int start, int count,
                                      const void* data, int listFlag) {
    // Unlike Unset, invalid input here returns -1.
    if (!ValidRange(kind, layer, start, count) || count == 0 || data == nullptr) return -1;
    D3D9ConstantLayer& l = store->Layers[kind][layer];
    // Only ranges recorded with listFlag 1 are seen again when
    // Graphics_D3D9_ShaderConstants_SelectLayers rebuilds the winners.
    if (listFlag == 1) Graphics_D3D9_ShaderConstants_MarkRange(&l, 1, start, count);
    const int unit = kUnitSize[kind];
    std::memcpy(l.Values + static_cast<std::size_t>(start) * unit, data, static_cast<std::size_t>(count) * unit);
    const bool active = store->LayerActive[layer] != 0;
    bool covered = false;
    for (int r = start; r < start + count; ++r) {
        store->Used[kind][layer][r] = 1;
        if (!active) continue;
        std::uint8_t& w = store->Winner[kind][r];
        // An equal or higher layer takes the register; for example, layer 1 writing register 5
        // while layer 3 wins sets covered, so the upload gathers layer 3's value instead of
        // sending data.
        if (w == kNoLayer || w <= layer)
            w = static_cast<std::uint8_t>(layer);
        else
            covered = true;
    }
    // Values are kept for an inactive layer, but the device stays untouched.
    if (!active) return 0;
    return Graphics_D3D9_ShaderConstants_Upload(store, kind, start, covered ? nullptr : data, count) < 0 ? -1 : 0;
}

int Graphics_D3D9_ShaderConstants_Unset(D3D9ShaderConstantStore* store, int kind, int layer, int start, int count) {
    if (!ValidRange(kind, layer, start, count) || count == 0) return 0;
    Graphics_D3D9_ShaderConstants_MarkRange(&store->Layers[kind][layer], 0, start, count);
    bool moved = false;
    for (int r = start; r < start + count; ++r) {
        store->Used[kind][layer][r] = 0;
        std::uint8_t& w = store->Winner[kind][r];
        // Only registers this layer was winning need a new winner, found by searching layers below
        // for a Used mark; if none has one, the register gets kNoLayer and is uploaded as zeros.
        if (w != layer) continue;
        w = kNoLayer;
        for (int lower = layer - 1; lower >= 0; --lower)
            if (store->Used[kind][lower][r]) {
                w = static_cast<std::uint8_t>(lower);
                break;
            }
        moved = true;
    }
    if (moved) Graphics_D3D9_ShaderConstants_Upload(store, kind, start, nullptr, count);
    return 0;
}

int Graphics_D3D9_ShaderConstants_SelectLayers(D3D9ShaderConstantStore* store, std::uint32_t mask) {
    // Without a device it returns -1 and leaves the mask unchanged, so the same mask can be tried
    // again later.
    if (D3D9DeviceInfo.Device == nullptr) return -1;
    if (mask == store->ActiveMask) return 0;
    store->ActiveMask = mask;
    for (int i = 0; i < D3D9ConstantLayerCount; ++i) store->LayerActive[i] = (mask >> i) & 1;
    for (int kind = 0; kind < D3D9ConstantKindCount; ++kind) {
        std::uint8_t winners[256];
        std::memset(winners, kNoLayer, sizeof winners);
        for (int layer = 0; layer < D3D9ConstantLayerCount; ++layer) {
            if (!store->LayerActive[layer]) continue;
            const D3D9ConstantLayer& l = store->Layers[kind][layer];
            // Higher layers are visited later and overwrite, so the highest active layer with a
            // recorded range wins each register.
            for (std::uint32_t i = 0; i < l.RangeCount; ++i)
                for (int r = l.Ranges[i][0]; r < l.Ranges[i][1] && r < kRegisterCount[kind]; ++r)
                    winners[r] = static_cast<std::uint8_t>(layer);
        }
        bool changed[256];
        for (int r = 0; r < kRegisterCount[kind]; ++r)
            changed[r] = winners[r] != kNoLayer && winners[r] != store->Winner[kind][r];
        std::memcpy(store->Winner[kind], winners, static_cast<std::size_t>(kRegisterCount[kind]));
        const int unit = kUnitSize[kind];
        // Changed registers are sent in contiguous runs: changes at 3 to 6 give one Send starting
        // at 3 with count 4.
        for (int r = 0; r < kRegisterCount[kind];) {
            if (!changed[r]) {
                ++r;
                continue;
            }
            int end = r;
            while (end < kRegisterCount[kind] && changed[end]) ++end;
            std::uint8_t* current = store->Current[kind].Values + static_cast<std::size_t>(r) * unit;
            Gather(store, kind, r, end - r, current);
            Send(kind, r, current, end - r);
            r = end;
        }
    }
    return 0;
}

}  // namespace RaZod
