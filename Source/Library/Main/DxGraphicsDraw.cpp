// Draw settings and draw targets: the setters and getters, the draw target and its clip rectangle, the reset,
// save and restore, blend graphs, the subtract emulation, clearing the target, and the rectangle clip.
#include <cstdarg>
#include <cstring>
#include <utility>

#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/DxGraphicsDrawInternal.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxWindow.h"

namespace RaZod {

// The one shared record of draw state; every setter in this file reads and writes it,
// ResetDrawSettings rebuilds it, and SaveDrawSettings and RestoreDrawSettings copy parts of it in
// and out.
DrawSettingsState DrawSettings;
// Set to 1 by each setter that changes state the pipeline depends on; nothing in this file ever
// clears it back to 0.
int DrawSettingsChanged;

namespace {

// Limits a colour or parameter to one byte, e.g. -5 gives 0, 300 gives 255 and 128 stays 128.
int ClampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

void WaitIfInactive() { WaitWhileInactive(); }

// Stores the packed 0x00RRGGBB brightness and hands it either to the hardware back end or to the
// software renderer; it never compares with the old value, so callers skip unchanged values
// themselves.
void SetBrightWord(std::uint32_t bright) {
    DrawSettings.Bright = bright;
    if (OnHardwarePath()) {
        Graphics_Hardware_ApplyBlendAndBrightness();
    } else {
        SetMemImgDrawBright(bright);
    }
}

// The size of a draw target: the screen for -2 and -4, a graph at slot 0's mip level; -1 otherwise.
int FindTargetSize(int target, int* width, int* height) {
    // Screen targets always report the screen size, and the mip level in slot 0 plays no part.
    if (target == DrawTarget_BackScreen || target == DrawTarget_FrontScreen) {
        *width = GraphicsSys.ScreenWidth;
        *height = GraphicsSys.ScreenHeight;
        return 0;
    }
    // A graph target reports the size of the mip level currently selected in slot 0, so
    // SetDrawClipRect clamps against that level rather than against the full graph.
    if (target >= 0 && Handle_GetType(target) == HandleType_Graph) {
        GraphRecord* graph = GetGraphRecord(target);
        if (graph == nullptr) return -1;
        return ComputeMipLevelSize(graph->Width, graph->Height, DrawSettings.RenderTargetMips[0], width, height);
    }
    // Shadow maps keep no size yet; -3 and -16 have none.
    return -1;
}

// Closes a masked draw left open (SetDrawClipRect and ClearDrawTarget do this first).
void CloseOpenMaskedDraw() { EndPendingMaskedDrawing(); }

}  // namespace

// ---- the rectangle clip ----

int ClampRectIntoRect(Win32::RECT* rect, const Win32::RECT* bound) {
    // Moves an edge into [low, high], testing the upper bound first.
    auto clamp = [](Win32::LONG edge, Win32::LONG low, Win32::LONG high) {
        return edge > high ? high : edge < low ? low : edge;
    };
    // Inverted extents are collapsed before clamping, so right is never left of left afterwards;
    // e.g. left 50, right 10 in bound 0..40 becomes right 50, then both clamp to 40, giving an
    // empty rectangle. The result is always 0.
    if (rect->right < rect->left) rect->right = rect->left;
    if (rect->bottom < rect->top) rect->bottom = rect->top;
    rect->bottom = clamp(rect->bottom, bound->top, bound->bottom);
    rect->top = clamp(rect->top, bound->top, bound->bottom);
    rect->right = clamp(rect->right, bound->left, bound->right);
    rect->left = clamp(rect->left, bound->left, bound->right);
    return 0;
}

// ---- simple setters ----

int SetDrawingBlendMode(int mode, int param) {
    // Returns at once only when both mode and parameter match; a parameter outside 0..255 never
    // equals the stored clamped value, so such a call always runs the update.
    DrawSettingsState& d = DrawSettings;
    if (d.BlendMode == mode && d.BlendParam == param) return 0;
    WaitIfInactive();
    // Only a change of mode marks the settings changed; a change of parameter alone is passed on
    // to the renderers without setting the flag.
    if (d.BlendMode != mode) {
        d.BlendMode = mode;
        DrawSettingsChanged = 1;
    }
    d.BlendParam = ClampByte(param);
    SetMemImgBlendMode(d.BlendMode, d.BlendParam);
    if (OnHardwarePath()) Graphics_Hardware_ApplyBlendAndBrightness();
    return 0;
}

// Either pointer may be null, and that output is then skipped.
int GetDrawingBlendMode(int* mode, int* param) {
    if (mode != nullptr) *mode = DrawSettings.BlendMode;
    if (param != nullptr) *param = DrawSettings.BlendParam;
    return 0;
}

int SetDrawColorModulation(int red, int green, int blue) {
    DrawSettingsState& d = DrawSettings;
    // Unpacks the stored brightness, red from bits 16-23, green from 8-15 and blue from 0-7, to
    // compare it with the unclamped arguments.
    const int r = static_cast<int>((d.Bright >> 16) & 0xFF), g = static_cast<int>((d.Bright >> 8) & 0xFF),
              b = static_cast<int>(d.Bright & 0xFF);
    if (r == red && g == green && b == blue) return 0;
    // E.g. (255, 128, 0) packs to 0x00FF8000; (300, 0, 0) first clamps red to 255.
    SetBrightWord(static_cast<std::uint32_t>(ClampByte(red) << 16 | ClampByte(green) << 8 | ClampByte(blue)));
    return 0;
}

int SetDrawAdditiveColor(int red, int green, int blue) {
    DrawSettingsState& d = DrawSettings;
    // The batch is flushed before the change so vertices already queued still draw with the old
    // additive colour.
    if (d.AdditiveColor[0] == red && d.AdditiveColor[1] == green && d.AdditiveColor[2] == blue) return 0;
    FlushDrawBatch();
    const int values[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        d.AdditiveColor[i] = values[i];
        // The float copy is the value over 255, e.g. 51 gives 0.2; the integers are stored as
        // given, without clamping.
        d.AdditiveColorF[i] = static_cast<float>(values[i]) / 255.0f;
    }
    if (OnHardwarePath()) Graphics_Hardware_SetAdditiveColor(red, green, blue);
    return 0;
}

int GetDrawAdditiveColor(int* red, int* green, int* blue) {
    if (red != nullptr) *red = DrawSettings.AdditiveColor[0];
    if (green != nullptr) *green = DrawSettings.AdditiveColor[1];
    if (blue != nullptr) *blue = DrawSettings.AdditiveColor[2];
    return 0;
}

// The reference is clamped to 0..255 and the mode is stored as given; any change of either marks
// the settings changed.
int SetAlphaTestMode(int mode, int reference) {
    DrawSettingsState& d = DrawSettings;
    if (d.AlphaTestMode == mode && d.AlphaTestRef == reference) return 0;
    WaitIfInactive();
    d.AlphaTestMode = mode;
    d.AlphaTestRef = ClampByte(reference);
    DrawSettingsChanged = 1;
    if (OnHardwarePath()) Graphics_Hardware_ApplyBlendAndBrightness();
    return 0;
}

int SetTextureFilterMode(int mode) {
    if (DrawSettings.TextureFilterMode == mode) return 0;
    DrawSettings.TextureFilterMode = mode;
    DrawSettingsChanged = 1;
    if (OnHardwarePath()) Graphics_Hardware_SetTextureFilterMode(mode);
    return 0;
}

// Sampler -1 sets all 16 samplers and returns early only if every one already matches; any other
// value outside 0..15 is ignored and returns 0.
int SetTextureWrapModes(int u, int v, int sampler) {
    DrawSettingsState& d = DrawSettings;
    if (sampler == -1) {
        bool same = true;
        for (int i = 0; i < 16; ++i) same = same && d.AddressU[i] == u && d.AddressV[i] == v;
        if (same) return 0;
        FlushDrawBatch();
        for (int i = 0; i < 16; ++i) {
            d.AddressU[i] = u;
            d.AddressV[i] = v;
        }
    } else if (sampler >= 0 && sampler < 16) {
        if (d.AddressU[sampler] == u && d.AddressV[sampler] == v) return 0;
        FlushDrawBatch();
        d.AddressU[sampler] = u;
        d.AddressV[sampler] = v;
    } else {
        return 0;
    }
    DrawSettingsChanged = 1;
    // The back end receives the sampler as passed, including -1 for all.
    if (OnHardwarePath()) Graphics_Hardware_SetTextureWrapModes(u, v, sampler);
    return 0;
}

// Flushing first keeps primitives already queued under the old fog switch.
int SetFogEnabled(int flag) {
    if (DrawSettings.FogEnable == flag) return 0;
    FlushDrawBatch();
    DrawSettings.FogEnable = flag;
    DrawSettingsChanged = 1;
    if (OnHardwarePath()) Graphics_Hardware_SetFogEnabled(flag);
    return 0;
}

// The back end keeps its own copy of the switch and ignores a value it already holds.
int ApplyFogSwitchToDevice() {
    if (OnHardwarePath()) Graphics_Hardware_SetFogEnabled(DrawSettings.FogEnable);
    return 0;
}

// The flag is only recorded here; no back-end call follows.
int SetDepthTestEnabled(int flag) {
    if (DrawSettings.Depth3DEnable == flag) return 0;
    FlushDrawBatch();
    DrawSettings.Depth3DEnable = flag;
    DrawSettingsChanged = 1;
    return 0;
}

// Draws the queued vertex batch and then any pending model draw; the setters call this before
// changing state that queued work depends on.
int FlushDrawBatch() {
    Graphics_Hardware_FlushVertexBatch(0);
    MV1_FlushPendingModelDraw();
    return 0;
}

// ---- clip rectangle and draw target ----

int SetDrawClipRect(int left, int top, int right, int bottom) {
    // The clip is recorded as requested before any check, so it is kept even when the target has
    // no size; ResetDrawSettings keeps this field across a reset.
    DrawSettingsState& d = DrawSettings;
    FlushDrawBatch();
    CloseOpenMaskedDraw();
    d.RequestedClip = Win32::RECT{left, top, right, bottom};
    int width = 0, height = 0;
    // Targets without a size (-3, -16, shadow maps) return -1 and leave the effective clip
    // unchanged.
    if (FindTargetSize(d.RenderTargets[0], &width, &height) < 0) return -1;
    // Swaps reversed edges, e.g. (300, 50, 100, 200) becomes left 100 and right 300.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // The upper bound is inclusive, so on a 640x480 target (-10, -10, 700, 500) becomes (0, 0,
    // 640, 480).
    auto clamp = [](int v, int high) { return v < 0 ? 0 : v > high ? high : v; };
    Win32::RECT& c = d.Clip;
    c = Win32::RECT{clamp(left, width), clamp(top, height), clamp(right, width), clamp(bottom, height)};
    d.ClipF[0] = static_cast<float>(c.left);
    d.ClipF[1] = static_cast<float>(c.top);
    d.ClipF[2] = static_cast<float>(c.right);
    d.ClipF[3] = static_cast<float>(c.bottom);
    SetMemImgDrawArea(&c);
    // A zero-area clip, e.g. (700, 0, 800, 100) on a 640-wide target giving left = right = 640,
    // sets ClipEmpty and keeps the old viewport matrices and hardware clip.
    if (c.left == c.right || c.top == c.bottom) {
        d.ClipEmpty = 1;
        return 0;
    }
    d.ClipEmpty = 0;
    TransformState& t = d.Transform;
    // The viewport is centred on the clip: (100, 50, 300, 250) gives centre (200, 150) and size
    // 200x200; the inverse and float copies are derived from it.
    const double w = c.right - c.left, h = c.bottom - c.top;
    BuildViewportMatrixD(&t.DrawAreaViewport, c.left + w / 2, c.top + h / 2, w, h);
    InvertMatrixD(&t.DrawAreaViewportInverse, t.DrawAreaViewport);
    MatrixDoubleToFloat(&t.DrawAreaViewportF, t.DrawAreaViewport);
    MatrixDoubleToFloat(&t.DrawAreaViewportInverseF, t.DrawAreaViewportInverse);
    // Resets these three flags so the 2D projection and the transforms are not taken as current
    // after the new viewport.
    t.Projection2DActive = 0;
    t.TransformsSent = 0;
    t.ProjectionSent = 0;
    if (OnHardwarePath()) Graphics_Hardware_SetClipRect(c.left, c.top, c.right, c.bottom);
    return 0;
}

// Writes left, top, right and bottom into a four-int array; a null array does nothing.
int GetDrawClipRectCopy(int* rect) {
    if (rect == nullptr) return 0;
    const Win32::RECT& c = DrawSettings.Clip;
    rect[0] = c.left;
    rect[1] = c.top;
    rect[2] = c.right;
    rect[3] = c.bottom;
    return 0;
}

// A graph target yields its software image only when that image is not a hardware one; any other
// target falls back to the main screen image if it is valid, else null.
MEMIMG* GetDrawTargetMemImg() {
    const int target = DrawSettings.RenderTargets[0];
    if (target >= 0 && Handle_GetType(target) == HandleType_Graph) {
        GraphRecord* graph = GetGraphRecord(target);
        if (graph == nullptr || graph->Image == nullptr || graph->Image->Format.Hardware) return nullptr;
        return &graph->Draw.SoftImage;
    }
    return IsMemImgValid(&GraphicsSys.MainScreenImage) ? &GraphicsSys.MainScreenImage : nullptr;
}

// Every check comes before any state changes, so a refused handle leaves the current target
// untouched.
int SetDrawTarget(int handle) {
    GraphicsSystemState& g = GraphicsSys;
    DrawSettingsState& d = DrawSettings;
    if (!g.InitializedFlag) return -1;
    WaitIfInactive();
    GraphRecord* newGraph = nullptr;
    HandleHeader* newShadowMap = nullptr;
    // While a shadow map setup is pending, only a shadow map handle is accepted, and its pending
    // load is finished here.
    if (d.ShadowMapSetupPending) {
        if (handle < 0 || Handle_GetType(handle) != HandleType_ShadowMap ||
            !HandleManageArray[HandleType_ShadowMap].InitializeFlag)
            return -1;
        newShadowMap = Handle_FinishPendingLoad(handle);
        if (newShadowMap == nullptr) return -1;
    } else if (handle >= 0) {
        if (Handle_GetType(handle) != HandleType_Graph) return -1;
        newGraph = GetGraphRecord(handle);
        if (newGraph == nullptr || newGraph->Image == nullptr || !newGraph->Image->Format.DrawTarget) return -1;
        // The software renderer cannot draw into an image with alpha: refuse before anything changes.
        if (!OnHardwarePath() &&
            (newGraph->Image->Format.Hardware || newGraph->Draw.SoftImage.base == nullptr ||
             newGraph->Draw.SoftImage.base->hasAlpha))
            return -1;
    } else if (handle != DrawTarget_FrontScreen && handle != DrawTarget_BackScreen && handle != -3 &&
               handle != -16) {
        return -1;
    }

    const int old = d.RenderTargets[0];
    GraphRecord* oldGraph = nullptr;
    HandleHeader* oldShadowMap = nullptr;
    // The old target's record is found only to pass it to the hardware back end.
    if (old >= 0 && Handle_GetType(old) == HandleType_Graph) {
        oldGraph = GetGraphRecord(old, 1);
    } else if (old >= 0 && Handle_GetType(old) == HandleType_ShadowMap &&
               HandleManageArray[HandleType_ShadowMap].InitializeFlag) {
        oldShadowMap = Handle_GetRecord(old);
    }
    // Leaving the front screen ends the hardware frame and flips, so what was drawn there is shown
    // before the target changes.
    if (old == DrawTarget_FrontScreen) {
        if (OnHardwarePath()) Graphics_Hardware_EndFrame(1);
        FlipScreenBase();
    }

    // The mask is switched off during the change; its buffers are recreated at the new size only
    // when a mask exists, no shadow map is pending and the size is known.
    const int savedUse = MaskScreen.UseFlag;
    EnableMaskScreen(0);
    // Start from the previous target size, so a target whose size cannot be found keeps the old
    // TargetWidth and TargetHeight.
    int width = d.TargetWidth, height = d.TargetHeight;
    const bool sized = GetGraphDimensions(handle, &width, &height) == 0;
    if (!d.ShadowMapSetupPending && MaskScreen.Created && sized) CreateMaskScreenBuffers(1, width, height);

    // The old surface and mip are saved before slot 0 is reset, because the hardware back end
    // needs them; the new target always starts at surface 0, mip 0.
    const int oldSurface = d.RenderTargetSurfaces[0], oldMip = d.RenderTargetMips[0];
    d.RenderTargets[0] = handle;
    d.RenderTargetSurfaces[0] = 0;
    d.RenderTargetMips[0] = 0;
    if (sized) {
        d.TargetWidth = width;
        d.TargetHeight = height;
    }
    Graphics_Hardware_BeforeDrawTargetChange();
    if (OnHardwarePath()) {
        Graphics_Hardware_SetDrawTarget(handle, oldSurface, oldMip, newGraph, oldGraph, newShadowMap, oldShadowMap);
    } else {
        // The software path draws into the graph's own image, or into the main screen image for
        // every screen target.
        g.DrawImage = newGraph != nullptr ? &newGraph->Draw.SoftImage : &g.MainScreenImage;
    }
    ResetCameraForDrawTarget();
    // The mask use flag is put back only if a mask buffer exists after the change.
    if (MaskScreen.Buffer != nullptr) EnableMaskScreen(savedUse);
    // Finishing a pending setup turns on shadow map drawing for this handle.
    if (d.ShadowMapSetupPending) {
        d.ShadowMapSetupPending = 0;
        d.ShadowMapDrawing = 1;
        d.ShadowMapHandle = handle;
    }
    Graphics_Hardware_AfterSetDrawTarget(handle);
    return 0;
}

int GetDrawTargetHandle() { return DrawSettings.RenderTargets[0]; }

// Removes every reference this state holds to a graph: the slot graph, the blend graph and, if it
// is the current target, the target itself.
void ForgetDrawTargetGraph(int handle) {
    DrawSettingsState& d = DrawSettings;
    if (handle < 0) return;
    ForgetRenderTargetSlotGraph(handle);
    if (d.BlendGraph == handle) {
        d.BlendGraph = -1;
        GraphicsSys.BlendImage = nullptr;
    }
    if (d.RenderTargets[0] != handle) return;
    // During shutdown or before initialization SetDrawTarget would return -1, so the fields are
    // set directly; DrawImage is left alone while it points at the mask work image.
    if (GraphicsSys.ShuttingDownFlag || !GraphicsSys.InitializedFlag) {
        d.RenderTargets[0] = DrawTarget_FrontScreen;
        d.RenderTargetSurfaces[0] = d.RenderTargetMips[0] = 0;
        if (GraphicsSys.DrawImage != &MaskScreen.WorkImage) GraphicsSys.DrawImage = &GraphicsSys.MainScreenImage;
        return;
    }
    SetDrawTarget(DrawTarget_FrontScreen);
}

// ---- blend graphs ----

int StoreBlendGraphSetting(int handle, int type, const int* params) {
    // Type must be 0, 1 or 2; a handle of 0 or below means no blend graph, and an unknown positive
    // handle returns -1 before anything changes.
    DrawSettingsState& d = DrawSettings;
    if (type < 0 || type > 2) return -1;
    GraphRecord* graph = nullptr;
    if (handle > 0) {
        graph = GetGraphRecord(handle);
        if (graph == nullptr) return -1;
    }
    d.BlendGraph = graph != nullptr ? handle : -1;
    WaitIfInactive();
    int clamped[2] = {0, 0};
    if (graph != nullptr) {
        // Type 0 clamps one parameter and passes it only to the back end; type 1 also stores the
        // border parameter and range and builds the software ramp table; type 2 uses no
        // parameters, so the array stays {0, 0}.
        if (type == 0) {
            clamped[0] = ClampByte(params != nullptr ? params[0] : 0);
        } else if (type == 1) {
            clamped[0] = ClampByte(params != nullptr ? params[0] : 0);
            clamped[1] = ClampByte(params != nullptr ? params[1] : 0);
            d.BlendGraphBorderParam = clamped[0];
            d.BlendGraphBorderRange = clamped[1];
            if (!OnHardwarePath()) BuildMemImgBlendRampTable(clamped[0], clamped[1]);
        }
    }
    DrawSettingsChanged = 1;
    if (OnHardwarePath()) {
        Graphics_Hardware_SetBlendGraph(graph, type, clamped);
    } else {
        // On the software path the blend source is the graph's image, or null when there is none.
        GraphicsSys.BlendImage = graph != nullptr && graph->Image != nullptr ? &graph->Image->MemImg : nullptr;
    }
    return 0;
}

// Reads one extra int for type 0, two for type 1 and none for type 2, so callers must pass ints; a
// bad type returns before any argument is read.
int ChooseBlendGraph(int handle, int type, ...) {
    if (type < 0 || type > 2) return -1;
    int params[2] = {0, 0};
    va_list list;
    va_start(list, type);
    if (type == 0) params[0] = va_arg(list, int);
    if (type == 1) {
        params[0] = va_arg(list, int);
        params[1] = va_arg(list, int);
    }
    va_end(list);
    return StoreBlendGraphSetting(handle, type, params);
}

int ChooseBlendGraphWithBorder(int handle, int borderParam, int borderRange) {
    return ChooseBlendGraph(handle, 1, borderParam, borderRange);
}

// Hardware always returns 0. In software it returns -1 when draw offset is on, either graph is
// missing, or the blend graph is smaller in either dimension, e.g. 256x256 against 320x200 fails
// on width.
int IsBlendGraphTooSmall(const GraphRecord* graph) {
    const DrawSettingsState& d = DrawSettings;
    if (OnHardwarePath()) return 0;
    if (d.DrawOffsetEnable) return -1;
    const GraphRecord* blend = GetGraphRecord(d.BlendGraph);
    if (blend == nullptr || graph == nullptr) return -1;
    if (blend->Width < graph->Width || blend->Height < graph->Height) return -1;
    return 0;
}

// Swaps in the blend graph for this one draw, then reinstates the previous handle with its border
// values through type 1; the result is always 0.
int DrawGraphWithBlendGraph(int x, int y, int graph, int transFlag, int blendGraph, int borderParam,
                            int borderRange) {
    const DrawSettingsState& d = DrawSettings;
    const int oldHandle = d.BlendGraph, oldParam = d.BlendGraphBorderParam, oldRange = d.BlendGraphBorderRange;
    ChooseBlendGraph(blendGraph, 1, borderParam, borderRange);
    DrawGraphAt(x, y, graph, transFlag);
    ChooseBlendGraph(oldHandle, 1, oldParam, oldRange);
    return 0;
}

// ---- subtractive blending on devices without it ----

namespace {

// Fills the rectangle with white at full brightness using blend mode 3 at parameter 255, then
// restores the brightness and leaves the blend at modeAfter with the caller's saved parameter.
void SubtractBlendEmulation(const int* rect, int modeAfter) {
    DrawSettingsState& d = DrawSettings;
    const std::uint32_t color = MakeScreenColorCode(255, 255, 255);
    const std::uint32_t bright = d.Bright;
    const int param = d.BlendParam;
    if (bright != 0x00FFFFFF) SetBrightWord(0x00FFFFFF);
    // These steps are those of SetDrawingBlendMode, written out directly.
    if (d.BlendMode != 3 || d.BlendParam != 255) {
        WaitIfInactive();
        if (d.BlendMode != 3) DrawSettingsChanged = 1;
        d.BlendMode = 3;
        d.BlendParam = 255;
        SetMemImgBlendMode(3, 255);
        if (OnHardwarePath()) Graphics_Hardware_ApplyBlendAndBrightness();
    }
    // The four rect values are passed in order to the filled-box draw.
    Graphics_Hardware_DrawFilledBox(rect[0], rect[1], rect[2], rect[3], color);
    if (bright != 0x00FFFFFF) SetBrightWord(bright);
    SetDrawingBlendMode(modeAfter, param);
}

}  // namespace

int BeginSubtractBlendEmulation(const int* rect) {
    // Leaves the blend at mode 5 after the fill.
    SubtractBlendEmulation(rect, 5);
    return 0;
}

int EndSubtractBlendEmulation(const int* rect) {
    // Leaves the blend at mode 3 after the fill.
    SubtractBlendEmulation(rect, 3);
    return 0;
}

// ---- clearing ----

int ClearDrawTarget(const Win32::RECT* rect) {
    // A rectangle with a negative left or top is treated as null, which clears the whole target.
    CloseOpenMaskedDraw();
    if (rect != nullptr && (rect->left < 0 || rect->top < 0)) rect = nullptr;
    // On the hardware path the back end clears and the result is always 0.
    if (OnHardwarePath()) return Graphics_Hardware_ClearDrawTarget(rect), 0;
    MEMIMG* image = GetDrawTargetMemImg();
    if (image == nullptr || image->base == nullptr) return 0;
    const std::uint8_t* bg = GraphicsSys.BackgroundColor;
    // The software path fills with the background colour packed in the target's pixel format; with
    // no target image nothing happens and 0 is returned.
    FillMemImgRect(image, rect, PackPixelColor(image->base->format, bg[0], bg[1], bg[2], bg[3]));
    return 0;
}

int ClearWholeDrawTarget() { return ClearDrawTarget(nullptr); }

// ---- reset, save, restore ----

int ResetDrawSettings() {
    // Only the requested clip and the model precision word survive the reset; the camera is reset
    // along with the record.
    DrawSettingsState& d = DrawSettings;
    const Win32::RECT requested = d.RequestedClip;
    const int modelWord = d.ModelDoublePrecision;
    d = DrawSettingsState{};
    Camera = CameraState{};
    d.RequestedClip = requested;
    d.ModelDoublePrecision = modelWord;
    // Any wrap mode left at 0 after the reset becomes 3, for all 16 samplers of U, V and W.
    for (int* modes : {d.AddressU, d.AddressV, d.AddressW})
        for (int i = 0; i < 16; ++i)
            if (modes[i] == 0) modes[i] = 3;
    d.BlendGraph = -1;
    LightTable.LightsChanged = 1;
    DrawSettingsChanged = 1;
    d.Depth2D = 0.2f;
    d.Depth2DCompare = d.Depth3DCompare = 4;
    GraphicsSys.CreateAlphaTest = 1;
    ImageLoadOptions.useTransColor = 1;
    d.MaxAnisotropy = 1;
    d.FillMode = 3;
    d.AlphaTestMode = -1;
    // The record was cleared: brightness 0 is not white, so it is set and passed on. The software renderer's
    // blend mode follows the cleared record too (it kept the last mode across a restart).
    SetMemImgBlendMode(d.BlendMode, d.BlendParam);
    SetBrightWord(0x00FFFFFF);
    SetDrawAdditiveColor(0, 0, 0);
    FlushDrawBatch();
    d.FogMode = 3;
    if (OnHardwarePath()) Graphics_Hardware_SetFogMode(3);
    d.FogColor = -1;
    if (OnHardwarePath()) Graphics_Hardware_SetFogColor(-1);
    d.FogStart = 0.0f;
    d.FogEnd = 1500.0f;
    if (OnHardwarePath()) Graphics_Hardware_SetFogRange(0.0f, 1500.0f);
    GraphicsSys.CreateColorDepth = 0;
    MaskScreen.UseFlag = 1;
    MaskScreen.Effective = 0;
    // Marking the back screen as current first keeps SetDrawTarget from flipping, since a flip
    // happens only when leaving the front screen.
    d.RenderTargets[0] = DrawTarget_BackScreen;
    d.RenderTargetSurfaces[0] = d.RenderTargetMips[0] = 0;
    SetDrawTarget(DrawTarget_FrontScreen);
    // The clip is set after the target because it clamps against the current target's size.
    SetDrawClipRect(0, 0, GraphicsSys.ScreenWidth, GraphicsSys.ScreenHeight);
    LightTable.DefaultLight = CreateDirectionalLightHandle(Float3{1.0f, -1.0f, 1.0f});
    ResetTransformState();
    d.CameraViewportScale = 1.0f;
    DrawSettingsChanged = 1;
    return 0;
}

// The snapshot is zeroed first, so fields not copied are 0; the clip saved is the clamped one, not
// the requested one.
int SaveDrawSettings(DrawSettingsSnapshot* s) {
    const DrawSettingsState& d = DrawSettings;
    const TransformState& t = d.Transform;
    *s = DrawSettingsSnapshot{};
    s->HardwareFlag = IsHardwareRenderingActive();
    for (int i = 0; i < 4; ++i) s->Background[i] = GraphicsSys.BackgroundColor[i];
    s->BlendMode = d.BlendMode;
    s->BlendParam = d.BlendParam;
    s->TextureFilterMode = d.TextureFilterMode;
    s->WaitVSync = GraphicsSys.WaitVSyncFlag;
    s->DrawTarget = d.RenderTargets[0];
    s->View = t.View;
    s->Projection = t.Projection;
    s->Viewport = t.CameraViewport;
    s->World = t.World;
    s->ProjectionMode = t.ProjectionMode;
    s->FieldOfView = t.FieldOfView;
    s->OrthoHeight = t.OrthoHeight;
    s->Near = t.Near;
    s->Far = t.Far;
    s->AspectFactor = t.AspectFactor;
    s->GivenProjection = t.GivenProjection;
    s->Clip[0] = d.Clip.left;
    s->Clip[1] = d.Clip.top;
    s->Clip[2] = d.Clip.right;
    s->Clip[3] = d.Clip.bottom;
    std::memcpy(s->AddressU, d.AddressU, sizeof s->AddressU);
    std::memcpy(s->AddressV, d.AddressV, sizeof s->AddressV);
    std::memcpy(s->AddressW, d.AddressW, sizeof s->AddressW);
    s->MaxAnisotropy = d.MaxAnisotropy;
    s->CullMode = d.CullMode;
    return 0;
}

// The target is restored before the clip, so the clip clamps against the restored target's size.
int RestoreDrawSettings(const DrawSettingsSnapshot* s) {
    DrawSettingsState& d = DrawSettings;
    TransformState& t = d.Transform;
    for (int i = 0; i < 4; ++i) GraphicsSys.BackgroundColor[i] = static_cast<std::uint8_t>(s->Background[i]);
    SetDrawingBlendMode(s->BlendMode, s->BlendParam);
    if (d.TextureFilterMode != s->TextureFilterMode) {
        d.TextureFilterMode = s->TextureFilterMode;
        DrawSettingsChanged = 1;
        if (OnHardwarePath()) Graphics_Hardware_SetTextureFilterMode(d.TextureFilterMode);
    }
    // The VSync flag and the software request are taken from the snapshot only when the library is
    // not yet initialized.
    if (!System_IsLibraryInitialized()) GraphicsSys.WaitVSyncFlag = s->WaitVSync;
    SetDrawTarget(s->DrawTarget);
    if (!System_IsLibraryInitialized()) GraphicsSys.SoftwareRequest = s->HardwareFlag == 0;
    SetDrawClipRect(s->Clip[0], s->Clip[1], s->Clip[2], s->Clip[3]);
    SetWorldTransform(&s->World);
    SetViewTransform(&s->View);
    // Only the projection value that matches the saved mode 0, 1 or 2 is restored, and the
    // projection is recomputed after each group.
    t.ProjectionMode = s->ProjectionMode;
    if (s->ProjectionMode == 0) t.FieldOfView = s->FieldOfView;
    if (s->ProjectionMode == 1) t.OrthoHeight = s->OrthoHeight;
    if (s->ProjectionMode == 2) t.GivenProjection = s->GivenProjection;
    RecomputeProjection();
    t.Near = s->Near;
    t.Far = s->Far;
    RecomputeProjection();
    t.AspectFactor = s->AspectFactor;
    RecomputeProjection();
    SetViewportTransform(&s->Viewport);
    // Wrap modes are restored one sampler at a time, and SetTextureWrapModes flushes only where a
    // sampler changes.
    for (int i = 0; i < 16; ++i) SetTextureWrapModes(s->AddressU[i], s->AddressV[i], i);
    if (d.CullMode != s->CullMode) {
        d.CullMode = s->CullMode;
        DrawSettingsChanged = 1;
    }
    if (d.MaxAnisotropy != s->MaxAnisotropy) {
        d.MaxAnisotropy = s->MaxAnisotropy;
        DrawSettingsChanged = 1;
        if (OnHardwarePath()) Graphics_Hardware_SetMaxAnisotropy(d.MaxAnisotropy);
    }
    return 0;
}

// ---- the built-in blend modes ----

namespace {
// Packs a blend kind, an enable flag and the colour and alpha factors and operations; kind and
// enable are narrowed to bytes.
constexpr BlendModeInfo Mode(int kind, int enable, BlendFactor cs, BlendFactor cd, BlendOp co, BlendFactor as,
                             BlendFactor ad, BlendOp ao) {
    return BlendModeInfo{static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(enable), cs, cd, co, as, ad, ao};
}
// Uses the same factors and operation for colour and alpha, adding by default.
constexpr BlendModeInfo Same(int kind, BlendFactor s, BlendFactor dst, BlendOp op = BlendOp_Add) {
    return Mode(kind, 1, s, dst, op, s, dst, op);
}
// Blending disabled, with factors One and Zero, so the source passes through unchanged.
constexpr BlendModeInfo Off() { return Mode(0, 0, Blend_One, Blend_Zero, BlendOp_Add, Blend_One, Blend_Zero, BlendOp_Add); }
constexpr BlendOp Add = BlendOp_Add;
// Reverse subtract: the destination term minus the source term.
constexpr BlendOp Sub = BlendOp_RevSubtract;
}  // namespace

// Colour and alpha: source x first factor (op) destination x second factor.
const BlendModeInfo BuiltInBlendModes[BuiltInBlendModeCount] = {
    Off(),                                                                                      // 0
    Same(0, Blend_SrcAlpha, Blend_InvSrcAlpha),                                                 // 1
    Same(0, Blend_SrcAlpha, Blend_One),                                                         // 2
    Same(0, Blend_SrcAlpha, Blend_One, Sub),                                                    // 3 (as 16)
    Mode(0, 1, Blend_Zero, Blend_SrcColor, Add, Blend_Zero, Blend_SrcAlpha, Add),               // 4
    Same(0, Blend_SrcAlpha, Blend_One),                                                         // 5
    Off(),                                                                                      // 6
    Off(),                                                                                      // 7
    Same(0, Blend_Zero, Blend_One),                                                             // 8
    Same(0, Blend_InvDestColor, Blend_Zero),                                                    // 9 (alpha: 1 - Ad)
    Same(2, Blend_SrcAlpha, Blend_InvSrcAlpha),                                                 // 10
    Mode(1, 1, Blend_Zero, Blend_SrcColor, Add, Blend_Zero, Blend_SrcAlpha, Add),               // 11
    Same(3, Blend_SrcAlpha, Blend_InvSrcAlpha),                                                 // 12
    Same(3, Blend_SrcAlpha, Blend_One),                                                         // 13
    Same(0, Blend_One, Blend_Zero),                                                             // 14
    Same(0, Blend_One, Blend_InvSrcAlpha),                                                      // 15
    Same(0, Blend_SrcAlpha, Blend_One, Sub),                                                    // 16
    Same(4, Blend_One, Blend_InvSrcAlpha),                                                      // 17
    Same(4, Blend_One, Blend_One),                                                              // 18
    Same(4, Blend_One, Blend_One, Sub),                                                         // 19
    Same(5, Blend_One, Blend_InvSrcAlpha),                                                      // 20
    Same(6, Blend_One, Blend_InvSrcAlpha),                                                      // 21
    Same(6, Blend_One, Blend_One),                                                              // 22
    Same(0, Blend_Zero, Blend_Zero),                                                            // 23
    Same(0, Blend_One, Blend_InvSrcAlpha),                                                      // 24
    Mode(0, 1, Blend_One, Blend_One, Add, Blend_Zero, Blend_One, Add),                          // 25
    Mode(0, 1, Blend_DestColor, Blend_InvSrcAlpha, Add, Blend_Zero, Blend_One, Add),            // 26
    Mode(0, 1, Blend_Zero, Blend_InvSrcColor, Add, Blend_Zero, Blend_InvSrcAlpha, Add),         // 27
    Mode(0, 1, Blend_SrcAlpha, Blend_InvSrcAlpha, Add, Blend_One, Blend_InvSrcAlpha, Add),      // 28
    Mode(0, 1, Blend_SrcAlpha, Blend_One, Add, Blend_One, Blend_One, Add),                      // 29
    Mode(0, 1, Blend_DestColor, Blend_InvSrcAlpha, Add, Blend_InvSrcAlpha, Blend_InvSrcAlpha, Add),  // 30
    Mode(0, 1, Blend_One, Blend_InvSrcColor, Add, Blend_InvSrcAlpha, Blend_InvSrcAlpha, Add),   // 31
    Same(0, Blend_SrcAlpha, Blend_InvSrcAlpha),                                                 // 32
    Mode(0, 1, Blend_Zero, Blend_One, Add, Blend_One, Blend_Zero, Add),                         // 33
    Mode(0, 1, Blend_Zero, Blend_One, Add, Blend_InvDestAlpha, Blend_Zero, Add),                // 34
    Mode(0, 1, Blend_Zero, Blend_One, Add, Blend_Zero, Blend_SrcAlpha, Add),                    // 35
    Mode(0, 1, Blend_Zero, Blend_SrcAlpha, Add, Blend_InvDestAlpha, Blend_Zero, Add),           // 36
    Mode(0, 1, Blend_Zero, Blend_SrcAlpha, Add, Blend_Zero, Blend_SrcAlpha, Add),               // 37
};

}  // namespace RaZod
