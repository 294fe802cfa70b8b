// Transforms, camera and lights of the graphics front end: the matrices with their products and frustum, the 2D
// projection, screen/world conversions, box culling, the camera, the light table and its device slots.
#include "Library/Main/DxGraphicsDrawInternal.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

// The light table: a fixed array of owned light records, the one-past-highest used slot, the
// running check counter and the device-slot bookkeeping used by the functions below.
LightTableState LightTable;
MaterialState DrawMaterial;
CameraState Camera;

namespace {

// Field of view passed to the perspective builder after ResetTransformState and
// ResetCameraForDrawTarget.
constexpr double DefaultFieldOfView = 1.0471975803375244;

TransformState& T() { return DrawSettings.Transform; }

// Keeps the double matrix and its float copy in step; the float copy is the one handed to the
// device.
void Store(Matrix4D* d, Matrix4* f, const Matrix4D& m) {
    *d = m;
    MatrixDoubleToFloat(f, m);
}

void Identity(Matrix4D* d, Matrix4* f) {
    SetIdentityMatrixD(d);
    SetIdentityMatrix(f);
}

// Clears the valid flag first because RecomputeTransformProducts returns at once while it is set.
// Without this, Wvp, the frustum and the cached inverse would keep describing the old matrices.
void Invalidate() {
    T().ProductsValid = 0;
    RecomputeTransformProducts();
}

}  // namespace

// ---- matrix setters ----

int SetWorldTransform(const Matrix4D* m) {
    TransformState& t = T();
    // The batch is drawn before the matrix changes, so vertices queued earlier still use the old
    // world transform.
    FlushDrawBatch();
    Store(&t.World, &t.WorldF, *m);
    Invalidate();
    if (OnHardwarePath()) {
        Graphics_Hardware_SetWorldMatrix(&t.WorldF);
        // Marks the device copy as current, so ApplyPendingTransforms does not send it again.
        t.WorldSent = 1;
    }
    return 0;
}

int SetWorldTransformF(const Matrix4* m) {
    Matrix4D wide;
    MatrixFloatToDouble(&wide, *m);
    return SetWorldTransform(&wide);
}

int SetViewTransform(const Matrix4D* m) {
    TransformState& t = T();
    FlushDrawBatch();
    Store(&t.View, &t.ViewF, *m);
    Invalidate();
    if (OnHardwarePath()) {
        Graphics_Hardware_SetViewMatrix(&t.ViewF);
        t.ViewSent = 1;
    }
    return 0;
}

int SetProjectionTransform(const Matrix4D* m) {
    TransformState& t = T();
    FlushDrawBatch();
    Store(&t.Projection, &t.ProjectionF, *m);
    Invalidate();
    if (OnHardwarePath()) {
        FlushDrawBatch();
        // A real projection now sits on the device, so the next Begin2DProjection must send the 2D
        // matrix again.
        t.Projection2DActive = 0;
        t.ProjectionSent = 1;
        Graphics_Hardware_SetProjectionMatrix(&t.ProjectionF);
    }
    return 0;
}

int SetViewportTransform(const Matrix4D* m) {
    TransformState& t = T();
    FlushDrawBatch();
    Store(&t.CameraViewport, &t.CameraViewportF, *m);
    Invalidate();
    // The device projection contains the camera viewport.
    if (OnHardwarePath()) Graphics_Hardware_SetProjectionMatrix(&t.ProjectionF);
    return 0;
}

int RecomputeProjection() {
    TransformState& t = T();
    const DrawSettingsState& d = DrawSettings;
    // Aspect is height over width times AspectFactor; for a 640x480 target and factor 1 that is
    // 480/640 = 0.75. Mode 2 forces 1.0, and a zero width keeps the bare factor.
    double aspect = t.AspectFactor;
    if (t.ProjectionMode == 2) {
        aspect = 1.0;
    } else if (d.TargetWidth > 0) {
        aspect = static_cast<double>(d.TargetHeight) / d.TargetWidth * t.AspectFactor;
    }
    if (t.ProjectionMode == 0) BuildPerspectiveFovMatrixD(&t.GivenProjection, t.FieldOfView, t.Near, t.Far, aspect);
    if (t.ProjectionMode == 1) BuildOrthoMatrixD(&t.GivenProjection, t.OrthoHeight, t.Near, t.Far, aspect);
    // In mode 2 neither builder runs, so the matrix stored by SetProjectionMatrixDirect is used
    // unchanged.
    const Matrix4D given = t.GivenProjection;
    return SetProjectionTransform(&given);
}

int SetProjectionMatrixDirect(const Matrix4D* m) {
    T().GivenProjection = *m;
    T().ProjectionMode = 2;
    return RecomputeProjection();
}

int SetWorldTransformDirect(const Matrix4* m) {
    Graphics_Hardware_SetWorldMatrixDirect(m);
    // The device now holds a matrix that is not t.WorldF, so both flags are cleared and
    // ApplyPendingTransforms sends the stored world again.
    T().WorldSent = 0;
    T().TransformsSent = 0;
    return 0;
}

int SetDeviceTransformDirect(int kind, const Matrix4* m, int index) {
    Graphics_Hardware_SetTransformDirect(kind, m, index);
    T().TextureTransformSent = 0;
    T().TransformsSent = 0;
    return 0;
}

int Begin2DProjection() {
    TransformState& t = T();
    // Does nothing on the software path or when the 2D matrix is already on the device.
    if (!OnHardwarePath() || t.Projection2DActive) return 0;
    FlushDrawBatch();
    t.Projection2DActive = 1;
    t.TransformsSent = 0;
    // Clearing these makes ApplyPendingTransforms put ProjectionF back before the next 3D draw.
    t.ProjectionSent = 0;
    Graphics_Hardware_SetProjectionMatrix(&t.Projection2DF);
    return 0;
}

int ApplyPendingTransforms(int skipWorld) {
    TransformState& t = T();
    // TransformsSent short-cuts the whole check, and each setter or direct call that disturbs the
    // device clears it.
    if (t.TransformsSent || !OnHardwarePath()) return 0;
    if (!t.WorldSent && !skipWorld) {
        Graphics_Hardware_SetWorldMatrixDirect(&t.WorldF);
        t.WorldSent = 1;
    }
    if (!t.ViewSent) {
        Graphics_Hardware_SetViewMatrixDirect(&t.ViewF);
        t.ViewSent = 1;
    }
    if (!t.ProjectionSent) {
        FlushDrawBatch();
        t.Projection2DActive = 0;
        t.ProjectionSent = 1;
        Graphics_Hardware_SetProjectionMatrix(&t.ProjectionF);
    }
    if (!t.TextureTransformSent) {
        Graphics_Hardware_SetTransformDirect(t.TextureTransformKind, &t.TextureTransform, -1);
        t.TextureTransformSent = 1;
    }
    // With skipWorld set and the world still unsent this stays 0, so a later call without
    // skipWorld still sends the world.
    t.TransformsSent = t.WorldSent == 1;
    return 0;
}

int RecomputeTransformProducts() {
    TransformState& t = T();
    if (t.ProductsValid) return 0;
    // Row-vector order: world, then view, then projection, then camera viewport, so Wvp maps a
    // position under the current world matrix to screen pixels and depth.
    MultiplyMatrixD(&t.WorldView, t.World, t.View);
    MultiplyMatrixD(&t.ViewProjectionViewport, t.View, t.Projection);
    MultiplyMatrixD(&t.ViewProjectionViewport, t.ViewProjectionViewport, t.CameraViewport);
    MultiplyMatrixD(&t.Wvp, t.World, t.ViewProjectionViewport);
    MatrixDoubleToFloat(&t.WvpF, t.Wvp);
    // Only the upper-left 3x3 of View is transposed; the fourth row and column, including m[3][3],
    // stay zero.
    t.ViewRotationInverse = Matrix4D{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t.ViewRotationInverse.m[r][c] = t.View.m[c][r];
    MatrixDoubleToFloat(&t.ViewRotationInverseF, t.ViewRotationInverse);
    // This must come before the corner loop. ConvertScreenPosToWorldPos then inverts the new Wvp
    // instead of reusing an inverse of the old one.
    t.InverseValid = 0;
    t.ProductsValid = 1;

    const float* clip = DrawSettings.ClipF;
    const Win32::RECT& c = DrawSettings.Clip;
    // With an empty clip rectangle every plane is all zeros. IsBoxOutsideView then finds no corner
    // outside any plane and never culls.
    if (c.left == c.right || c.top == c.bottom) {
        for (Double3& p : t.FrustumCorners) p = Double3{};
        for (auto& p : t.FrustumPlanes) p = {};
        return 0;
    }
    // Corners: left-top, right-top, left-bottom, right-bottom at the near plane, then the same at the far one.
    for (int depth = 0; depth < 2; ++depth)
        for (int i = 0; i < 4; ++i)
            t.FrustumCorners[depth * 4 + i] =
                ConvertScreenPosToWorldPos(clip[(i & 1) ? 2 : 0], clip[(i & 2) ? 3 : 1], depth);
    // Near, far, left, right, top, bottom: three corners each; every normal is turned to face the inside.
    static const int faces[6][3] = {{0, 1, 2}, {4, 6, 5}, {0, 2, 4}, {1, 5, 3}, {0, 4, 1}, {2, 3, 6}};
    // The centre is the average of the eight corners. It lies inside every face, so it sets each
    // plane's sign.
    Double3 centre{};
    for (const Double3& p : t.FrustumCorners) {
        centre.x += p.x / 8;
        centre.y += p.y / 8;
        centre.z += p.z / 8;
    }
    for (int f = 0; f < 6; ++f) {
        const Double3& a = t.FrustumCorners[faces[f][0]];
        Double3 e1, e2, normal;
        SubtractVectorD(&e1, t.FrustumCorners[faces[f][1]], a);
        SubtractVectorD(&e2, t.FrustumCorners[faces[f][2]], a);
        CrossProductD(&normal, e1, e2);
        PlaneD& plane = t.FrustumPlanes[f].Plane;
        MakePlaneFromPointNormalD(&plane, a, normal);
        // After this, points inside the frustum give a value of zero or more for every plane,
        // which IsBoxOutsideView relies on.
        if (plane.a * centre.x + plane.b * centre.y + plane.c * centre.z + plane.d < 0)
            plane = PlaneD{-plane.a, -plane.b, -plane.c, -plane.d};
        t.FrustumPlanes[f].Flag = 1;
    }
    return 0;
}

// ---- conversions and culling ----

Double3 ConvertScreenPosToWorldPos(double x, double y, double z) {
    TransformState& t = T();
    // The inverse is cached until the next product rebuild clears InverseValid.
    if (!t.InverseValid) {
        Matrix4D inverse;
        // A singular Wvp gives the point (-1, -1, -1) and leaves the cache invalid, so the next
        // call tries again.
        if (InvertMatrixD(&inverse, t.Wvp) < 0) return Double3{-1.0, -1.0, -1.0};
        t.WvpInverse = inverse;
        MatrixDoubleToFloat(&t.WvpInverseF, inverse);
        t.InverseValid = 1;
    }
    Double3 out;
    double w;
    // The result is divided by w because the inverse includes the perspective step; z 0 and 1 are
    // the near and far depths used for the frustum corners.
    TransformVector4D(&out, &w, Double3{x, y, z}, 1.0, t.WvpInverse);
    return Double3{out.x / w, out.y / w, out.z / w};
}

Double3 ConvertWorldPosToScreenPos(double x, double y, double z) {
    Double3 out;
    double w;
    // Wvp includes the world matrix, so the input is transformed by the current world transform
    // before view and projection.
    TransformVector4D(&out, &w, Double3{x, y, z}, 1.0, T().Wvp);
    return Double3{out.x / w, out.y / w, out.z / w};
}

int IsBoxOutsideView(const Float3* corners) {
    const TransformState& t = T();
    // One bit per frustum plane; after the loop only the planes that every corner lies behind
    // remain set.
    unsigned common = 0x3F;
    for (int i = 0; i < 8; ++i) {
        unsigned code = 0;
        for (int f = 0; f < 6; ++f) {
            const PlaneD& p = t.FrustumPlanes[f].Plane;
            if (p.a * corners[i].x + p.b * corners[i].y + p.c * corners[i].z + p.d < 0) code |= 1u << f;
        }
        // A corner inside all six planes means the box is visible, so the scan stops early.
        if (code == 0) return 0;
        common &= code;
    }
    // For example, if all eight corners are beyond the far plane, bit 1 survives and the box is
    // culled. If some corners are only outside the left plane and the rest only outside the top
    // plane, common becomes 0 and the box is kept, even though none of it may show.
    return common != 0 ? 1 : 0;
}

// ---- camera ----

int SetCameraPositionTargetUpD(Double3 position, Double3 target, Double3 up) {
    Camera.Mode = 1;
    Camera.Position = position;
    Camera.Target = target;
    Double3 direction, right, upright;
    SubtractVectorD(&direction, target, position);
    // The given up is made perpendicular to the view direction: right = direction x up, then right
    // x direction is a corrected up, normalised and stored.
    CrossProductD(&right, direction, up);
    CrossProductD(&upright, right, direction);
    NormalizeVectorD(&Camera.Up, upright);
    Matrix4D view;
    BuildLookAtMatrixD(&view, position, target, Camera.Up);
    SetViewTransform(&view);
    Camera.View = view;
    return 0;
}

int SetCameraPositionTargetUp(Float3 position, Float3 target, Float3 up) {
    return SetCameraPositionTargetUpD(Double3{position.x, position.y, position.z},
                                      Double3{target.x, target.y, target.z}, Double3{up.x, up.y, up.z});
}

int SetCameraScreenCenter(double x, double y) {
    const DrawSettingsState& d = DrawSettings;
    Camera.ScreenCenterX = x;
    Camera.ScreenCenterY = y;
    Matrix4D viewport;
    // The viewport spans the target size scaled by CameraViewportScale, centred on the given
    // screen point.
    BuildViewportMatrixD(&viewport, x, y, static_cast<float>(d.TargetWidth) * d.CameraViewportScale,
                         static_cast<float>(d.TargetHeight) * d.CameraViewportScale);
    return SetViewportTransform(&viewport);
}

int ResetCameraForDrawTarget() {
    DrawSettingsState& d = DrawSettings;
    TransformState& t = T();
    const int width = d.TargetWidth, height = d.TargetHeight;
    SetDrawClipRect(0, 0, width, height);
    t.AspectFactor = 1.0;
    // This rebuilds the projection with the old mode and field of view after AspectFactor is
    // reset. The calls below redo it with the new values.
    RecomputeProjection();
    Matrix4 identity;
    SetIdentityMatrix(&identity);
    SetWorldTransformF(&identity);
    const float centreX = static_cast<float>(width) * 0.5f, centreY = static_cast<float>(height) * 0.5f;
    SetCameraScreenCenter(centreX, centreY);
    // height / 2 is integer division: a height of 480 gives 240 / 0.57735026, about 415.7. Near
    // then becomes about 41.6 and far about 20415.7.
    const float distance = static_cast<float>(height / 2) / 0.57735026f;
    // The camera stands in front of the target centre on negative z and looks toward positive z,
    // with y as up.
    SetCameraPositionTargetUp(Float3{centreX, centreY, -distance}, Float3{centreX, centreY, -distance + 1.0f},
                              Float3{0.0f, 1.0f, 0.0f});
    t.ProjectionMode = 0;
    t.FieldOfView = DefaultFieldOfView;
    RecomputeProjection();
    t.Near = distance * 0.1f;
    t.Far = distance + 20000.0f;
    return RecomputeProjection();
}

// A render-target slot changed: the camera of the current draw target's size again.
int ApplyRenderTargetCamera(int) { return ResetCameraForDrawTarget(); }

void ResetTransformState() {
    TransformState& t = T();
    // Every stored matrix and its float copy return to identity, so the product rebuild below
    // yields identity products.
    Identity(&t.Projection2D, &t.Projection2DF);
    Identity(&t.World, &t.WorldF);
    Identity(&t.View, &t.ViewF);
    Identity(&t.Projection, &t.ProjectionF);
    Identity(&t.DrawAreaViewport, &t.DrawAreaViewportF);
    Identity(&t.DrawAreaViewportInverse, &t.DrawAreaViewportInverseF);
    Identity(&t.CameraViewport, &t.CameraViewportF);
    SetIdentityMatrix(&t.TextureTransform);
    t.ProjectionMode = 0;
    t.Near = 10.0;
    t.Far = 10000.0;
    t.AspectFactor = 1.0;
    t.FieldOfView = DefaultFieldOfView;
    t.OrthoHeight = 1.0;
    SetIdentityMatrixD(&t.GivenProjection);
    t.WorldSent = t.ViewSent = t.ProjectionSent = t.TransformsSent = t.TextureTransformSent = 0;
    t.Projection2DActive = 0;
    t.ProductsValid = 0;
    RecomputeTransformProducts();
    MaterialState& m = DrawMaterial;
    m = MaterialState{1,     {0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.0f}, {0, 0, 0, 0},
                      20.0f, {0, 0, 0, 0}};
}

// ---- lights ----

LightRecord* GetLightRecord(int handle) {
    // A handle must be non-negative, of light type, index a slot inside the table, and carry the
    // same check counter as the record in that slot. A stale handle whose slot was reused is
    // therefore rejected.
    if (handle < 0 || Handle_GetType(handle) != HandleType_Light) return nullptr;
    const int slot = Handle_GetIndex(handle);
    if (slot >= LightTableSize) return nullptr;
    LightRecord* light = LightTable.Lights[slot];
    if (light == nullptr || light->CheckCounter != Handle_GetCheck(handle)) return nullptr;
    return light;
}

int CreateLightRecord() {
    LightTableState& table = LightTable;
    int slot = table.NextSlot;
    // NextSlot is one past the highest used slot. Once it reaches the end, the first empty slot
    // from 0 is reused; a full table gives -1.
    if (slot >= LightTableSize) {
        slot = 0;
        while (slot < LightTableSize && table.Lights[slot] != nullptr) ++slot;
        if (slot == LightTableSize) return -1;
    }
    // The block is zero-filled, so Type starts at 0, which RefreshLightsOnDevice never places on
    // the device until a caller sets a type.
    auto* light = static_cast<LightRecord*>(DXCALLOC(sizeof(LightRecord)));
    if (light == nullptr) {
        // Logs a message and returns -1 with the table unchanged.
        Log_AddTextUtf16(u"ライト用のメモリの確保に失敗しました\n");
        return -1;
    }
    LightDescription& l = light->Light;
    for (int i = 0; i < 4; ++i) {
        l.Diffuse[i] = l.Specular[i] = 1.0f;
        l.Ambient[i] = 0.33f;
    }
    l.Range = 2000.0f;
    l.Falloff = 1.0f;
    l.Attenuation0 = 0.1f;
    l.Theta = l.Phi = 2.0f;
    light->DeviceSlot = -1;
    light->CheckCounter = table.NextCheckCounter;
    // The counter runs 0 to 254 and then wraps to 0, so a handle can match a later light only
    // after 255 more creations.
    table.NextCheckCounter = table.NextCheckCounter >= 254 ? 0 : table.NextCheckCounter + 1;
    light->Handle = slot | (light->CheckCounter | 0xB00) << HANDLE_CHECK_SHIFT;
    table.Lights[slot] = light;
    ++table.Count;
    // The slot only extends the used range when it was appended at the end, not when a hole below
    // NextSlot was filled.
    if (slot == table.NextSlot) ++table.NextSlot;
    light->Enabled = 1;
    light->Changed = 1;
    table.LightsChanged = 1;
    DrawSettingsChanged = 1;
    return light->Handle;
}

int CreateDirectionalLightHandle(Float3 direction) {
    const int handle = CreateLightRecord();
    LightRecord* light = GetLightRecord(handle);
    // GetLightRecord rejects the -1 from a failed creation, so no record is touched.
    if (light == nullptr) return -1;
    light->Light.Type = 3;
    const Float3 d = NormalizeFloat3(direction);
    light->Light.Direction[0] = d.x;
    light->Light.Direction[1] = d.y;
    light->Light.Direction[2] = d.z;
    return handle;
}

int DeleteLightHandle(int handle) {
    LightTableState& table = LightTable;
    LightRecord* light = GetLightRecord(handle);
    if (light == nullptr) return -1;
    const int slot = Handle_GetIndex(handle);
    --table.Count;
    table.Lights[slot] = nullptr;
    // Removing the top slot pulls NextSlot down past trailing empty slots. With slots 0 and 2
    // used, deleting 2 moves NextSlot from 3 to 1.
    if (slot == table.NextSlot - 1) {
        table.NextSlot = slot;
        while (table.NextSlot > 0 && table.Lights[table.NextSlot - 1] == nullptr) --table.NextSlot;
    }
    DXFREE(light);
    table.LightsChanged = 1;
    DrawSettingsChanged = 1;
    return 0;
}

int DeleteAllLightHandles() {
    LightTableState& table = LightTable;
    // Walks downward so NextSlot shrinking during deletions cannot skip a record; the default
    // light is kept.
    for (int i = table.NextSlot - 1; i >= 0; --i) {
        LightRecord* light = table.Lights[i];
        if (light != nullptr && light->Handle != table.DefaultLight) DeleteLightHandle(light->Handle);
    }
    return 0;
}

int ReleaseLightTable() {
    LightTableState& table = LightTable;
    DeleteAllLightHandles();
    DeleteLightHandle(table.DefaultLight);
    // After this the default light is gone, and a later DeleteLightHandle(-1) just returns -1.
    table.DefaultLight = -1;
    table.UsedDeviceSlots = 0;
    return 0;
}

int SetLightingEnabled(int flag) {
    LightTable.LightingOff = flag == 0;
    Graphics_Hardware_SetLightingEnabled(flag);
    LightTable.LightsChanged = 1;
    DrawSettingsChanged = 1;
    return 0;
}

int RefreshLightsOnDevice() {
    LightTableState& table = LightTable;
    Graphics_Hardware_SetLightingEnabled(table.LightingOff == 0);
    if (!table.LightsChanged && !table.RefreshAll) return 0;
    int n = 0;
    // Lights of type 3 get the lowest device slots, then type 2, then type 1; disabled lights and
    // other types get none.
    for (int type : {3, 2, 1}) {
        for (int i = 0; i < table.NextSlot; ++i) {
            LightRecord* light = table.Lights[i];
            if (light == nullptr || !light->Enabled || light->Light.Type != type) continue;
            // Only the first LightDeviceSlotLimit slots are recorded in SlotOrder.
            if (n < LightDeviceSlotLimit) table.SlotOrder[n] = i;
            // A light is sent again only when its slot moved, it changed, or a full refresh was
            // asked for; unchanged lights in the same slot cost nothing.
            if (light->DeviceSlot != n || light->Changed || table.RefreshAll) {
                light->DeviceSlot = n;
                light->Changed = 0;
                Graphics_Hardware_SetLightParams(n, &light->Light);
                Graphics_Hardware_EnableLightSlot(n, 1);
            }
            ++n;
        }
    }
    // Slots used last time but not now are switched off. If four lights were placed before and two
    // now, slots 2 and 3 are disabled.
    for (int slot = n; slot < table.UsedDeviceSlots; ++slot) Graphics_Hardware_EnableLightSlot(slot, 0);
    table.UsedDeviceSlots = n;
    table.LightsChanged = 0;
    table.RefreshAll = 0;
    DrawSettingsChanged = 1;
    Graphics_Hardware_ApplyShadowMapConstants();
    return 0;
}

// ---- helpers ----

int WideStringLength(const char16_t* text) {
    // Counts char16_t units before the terminating zero, so a surrogate pair counts as two.
    int length = 0;
    while (text[length] != 0) ++length;
    return length;
}

}  // namespace RaZod
