// The Direct3D 11 back end's constant-buffer setters (fog, lights, material, matrices, pixel parameters), the
// built-in blend table, the 2D pipeline choice, the draw colour, the initial state and the two re-sends.
#include <cmath>
#include <cstring>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Draw.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11StateInternal.h"

namespace RaZod {

using namespace Win32;
using namespace D3D11StateDetail;

// kind, enable, src, dest, op, src alpha, dest alpha, op alpha, test
const D3D11BlendRow D3D11BlendTable[38] = {
    {0, 0, 2, 1, 1, 2, 1, 1, 1},  {0, 1, 5, 6, 1, 5, 6, 1, 1}, {0, 1, 5, 2, 1, 5, 2, 1, 1},
    {0, 1, 10, 1, 1, 8, 1, 1, 1}, {0, 1, 1, 3, 1, 1, 5, 1, 0}, {0, 1, 5, 2, 1, 5, 2, 1, 1},
    {0, 0, 2, 1, 1, 2, 1, 1, 1},  {0, 0, 2, 1, 1, 2, 1, 1, 1}, {0, 1, 1, 2, 1, 1, 2, 1, 0},
    {0, 1, 10, 1, 1, 8, 1, 1, 0}, {2, 1, 5, 6, 1, 5, 6, 1, 1}, {1, 1, 1, 3, 1, 1, 5, 1, 1},
    {3, 1, 5, 6, 1, 5, 6, 1, 1},  {3, 1, 5, 2, 1, 5, 2, 1, 1}, {0, 1, 2, 1, 1, 2, 1, 1, 0},
    {0, 1, 2, 6, 1, 2, 6, 1, 0},  {0, 1, 5, 2, 3, 5, 2, 3, 1}, {4, 1, 2, 6, 1, 2, 6, 1, 1},
    {4, 1, 2, 2, 1, 2, 2, 1, 1},  {4, 1, 2, 2, 3, 2, 2, 3, 1}, {5, 1, 2, 6, 1, 2, 6, 1, 1},
    {6, 1, 2, 6, 1, 2, 6, 1, 1},  {6, 1, 2, 2, 1, 2, 2, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1, 0},
    {0, 1, 2, 6, 1, 2, 6, 1, 0},  {0, 1, 2, 2, 1, 1, 2, 1, 0}, {0, 1, 9, 6, 1, 1, 2, 1, 0},
    {0, 1, 1, 4, 1, 1, 6, 1, 0},  {0, 1, 5, 6, 1, 2, 6, 1, 0}, {0, 1, 5, 2, 1, 2, 2, 1, 0},
    {0, 1, 9, 6, 1, 6, 6, 1, 0},  {0, 1, 2, 4, 1, 4, 4, 1, 0}, {0, 1, 5, 6, 1, 5, 6, 1, 0},
    {0, 1, 1, 2, 1, 2, 1, 1, 0},  {0, 1, 1, 2, 1, 8, 1, 1, 0}, {0, 1, 1, 2, 1, 1, 5, 1, 0},
    {0, 1, 1, 5, 1, 8, 1, 1, 0},  {0, 1, 1, 5, 1, 1, 5, 1, 0},
};

// Holds the tables from which the 2D pipeline choice below takes its pixel shader through
// Graphics_D3D11_ChoosePixel2DShader.
D3D11StandardPixelShaderTables D3D11PixelShaders;

namespace {

// The bytes of a standard buffer, marked changed; null before the buffers exist.
std::uint8_t* Bytes(D3D11StandardBuffer which) { return Graphics_D3D11_StandardBufferBytes(which); }
// The same bytes for a comparison (the buffer stays unchanged).
const std::uint8_t* Peek(D3D11StandardBuffer which) {
    // Reads the record's Data directly rather than through Bytes, so the buffer's changed mark
    // stays as it is; a missing record gives null, and callers then treat the current value as
    // unknown.
    const D3D11ConstantBufferInfo* record = D3D11ConstantBuffers.Standard[which];
    return record != nullptr ? static_cast<const std::uint8_t*>(record->Data) : nullptr;
}

// `offset` is in bytes and `count` in floats: offset 752 with count 4 fills bytes 752-767. Without
// the standard buffers the write is skipped silently, so every setter below may run before they
// exist.
void PutFloats(D3D11StandardBuffer which, int offset, const float* values, int count) {
    std::uint8_t* b = Bytes(which);
    if (b != nullptr) std::memcpy(b + offset, values, sizeof(float) * static_cast<std::size_t>(count));
}
void PutFloat(D3D11StandardBuffer which, int offset, float value) { PutFloats(which, offset, &value, 1); }
// Copies the int's bits unconverted, so the shader reads an integer and not a float (the light
// type and the alpha test mode).
void PutInt(D3D11StandardBuffer which, int offset, int value) {
    std::uint8_t* b = Bytes(which);
    if (b != nullptr) std::memcpy(b + offset, &value, sizeof value);
}
// `columns` columns of the row-major matrix, each as four floats (the transposed rows).
void PutColumns(D3D11StandardBuffer which, int offset, const Matrix4& m, int columns) {
    // Transposes while copying: values[c * 4 + r] takes m.m[r][c], so each column goes up as one
    // 16-byte row. With three columns only 12 floats (48 bytes) are written; the view matrix at
    // 128 then ends at 175, where the world matrix begins.
    float values[16];
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < 4; ++r) values[c * 4 + r] = m.m[r][c];
    PutFloats(which, offset, values, columns * 4);
}

// ApplyLight places lights in this view space, while Graphics_D3D11_ApplyViewMatrix re-places them
// in the matrix it is given.
const Matrix4& FrontViewMatrix() { return DrawSettings.Transform.ViewF; }

// The position and direction of a light in the view space of `view`.
void PutLightPlacement(int i, const Matrix4& view) {
    // Each light slot is 112 bytes of the common buffer: light 2 starts at 224, its position at
    // 240 and its direction at 256. The direction goes through the rotation part only, so the
    // view's translation moves positions but not directions.
    const LightDescription& l = C().Lights[i];
    Float3 position{}, direction{};
    TransformFloat3(&position, Float3{l.Position[0], l.Position[1], l.Position[2]}, view);
    TransformFloat3RotOnly(&direction, Float3{l.Direction[0], l.Direction[1], l.Direction[2]}, view);
    const float p[3] = {position.x, position.y, position.z}, d[3] = {direction.x, direction.y, direction.z};
    PutFloats(D3D11Buffer_Common, 112 * i + 16, p, 3);
    PutFloats(D3D11Buffer_Common, 112 * i + 32, d, 3);
}

}  // namespace

// ---- fog ----

int Graphics_D3D11_ApplyFogEnable(int flag) {
    // An unchanged value returns early without flushing unless Refresh() asks for a re-send; a
    // real change first flushes queued vertices so they are drawn under the old setting. Only the
    // kept state and StateChanged change here.
    if (NoDevice()) return -1;
    if (flag == C().FogEnable && !Refresh()) return 0;
    Flush();
    C().FogEnable = flag;
    C().StateChanged = 1;
    return 0;
}

int Graphics_D3D11_ApplyFogMode(int mode) {
    if (NoDevice()) return -1;
    if (mode == C().FogMode && !Refresh()) return 0;
    Flush();
    C().FogMode = mode;
    C().StateChanged = 1;
    return 0;
}

int Graphics_D3D11_ApplyFogColor(int colour) {
    if (NoDevice()) return -1;
    if (colour == C().FogColour && !Refresh()) return 0;
    Flush();
    C().FogColour = colour;
    // Colour 0x00FF8000 gives {1.0, about 0.502, 0.0, 1.0}; bits above 23 are ignored and alpha is
    // always 1.
    const float rgba[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                           static_cast<float>(colour & 0xFF) / 255.0f, 1.0f};
    PutFloats(D3D11Buffer_Common, 752, rgba, 4);
    C().StateChanged = 1;
    return 0;
}

// Flushes even when neither value changes and always sets StateChanged; the constants are rebuilt
// only when at least one value was stored.
int Graphics_D3D11_ApplyFogStartEnd(float start, float end) {
    if (NoDevice()) return -1;
    Flush();
    bool stored = false;
    if (start != C().FogStart || Refresh()) {
        C().FogStart = start;
        stored = true;
    }
    if (end != C().FogEnd || Refresh()) {
        C().FogEnd = end;
        stored = true;
    }
    if (stored) Graphics_D3D11_UploadFogConstants();
    C().StateChanged = 1;
    return 0;
}

int Graphics_D3D11_ApplyFogDensity(float density) {
    if (NoDevice()) return -1;
    if (density == C().FogDensity && !Refresh()) return 0;
    Flush();
    C().FogDensity = density;
    Graphics_D3D11_UploadFogConstants();
    C().StateChanged = 1;
    return 0;
}

int Graphics_D3D11_UploadFogConstants() {
    const float range = C().FogEnd - C().FogStart;
    // The first two values make a linear factor end/range + z * (-1/range), which is (end - z) /
    // range: start 0 and end 1 give {1, -1, density, ...}, so z = 0.25 yields 0.75. No device
    // check; PutFloats skips the write without buffers.
    const float values[4] = {C().FogEnd / range, -1.0f / range, C().FogDensity, 2.7182817f};
    PutFloats(D3D11Buffer_Common, 736, values, 4);
    return 0;
}

// ---- lights and material ----

int Graphics_D3D11_ApplyLightingEnable(int flag) {
    if (NoDevice()) return -1;
    if (flag == C().LightingEnable && !Refresh()) return 0;
    Flush();
    C().LightingEnable = flag;
    C().StateChanged = 1;
    return 0;
}

int Graphics_D3D11_ApplyLightEnable(int light, int flag) {
    if (NoDevice()) return -1;
    // Out-of-range slots are refused before anything is flushed or stored.
    if (light < 0 || light >= D3D11_LIGHT_SLOTS) return -1;
    auto& c = C();
    if (flag == c.LightEnabled[light] && !Refresh()) return 0;
    Flush();
    c.LightEnabled[light] = flag;
    // HighestLight bounds the loop of Graphics_D3D11_UpdateLightingConstants. Only a flag of 1
    // raises it. Turning off the highest light scans down from that slot (now off) to slot 1: with
    // lights 0, 2 and 5 on, turning off 5 checks 5, 4, 3, 2 and stops at 2. If none is found the
    // value is 0 whether or not light 0 is on.
    if (flag == 1 && light > c.HighestLight) {
        c.HighestLight = light;
    } else if (flag != 1 && light == c.HighestLight) {
        int highest = 0;
        for (int i = light; i >= 1 && highest == 0; --i)
            if (c.LightEnabled[i] == 1) highest = i;
        c.HighestLight = highest;
    }
    Graphics_D3D11_UpdateLightingConstants();
    c.StateChanged = 1;
    return 0;
}

int Graphics_D3D11_ApplyLight(int light, const LightDescription* record) {
    if (NoDevice()) return -1;
    if (light < 0 || light >= D3D11_LIGHT_SLOTS || record == nullptr) return -1;
    auto& c = C();
    // Compares the whole record byte by byte, so any field change re-sends the slot.
    if (std::memcmp(record, &c.Lights[light], sizeof *record) == 0 && !Refresh()) return 0;
    Flush();
    c.Lights[light] = *record;
    const LightDescription& l = c.Lights[light];
    // Slot layout: type (int) at +0, position +16, direction +32, range squared +28, falloff +44,
    // diffuse +48, cos(phi/2) +60, specular +64, spot divisor +76, ambient +80 (written by the
    // lighting update) and attenuation +96. A range of 10 goes in as 100.
    const int base = 112 * light;
    PutInt(D3D11Buffer_Common, base, l.Type);
    PutLightPlacement(light, FrontViewMatrix());
    PutFloat(D3D11Buffer_Common, base + 28, l.Range * l.Range);
    PutFloat(D3D11Buffer_Common, base + 44, l.Falloff);
    PutFloats(D3D11Buffer_Common, base + 48, l.Diffuse, 3);
    float sinTheta = 0, cosTheta = 0, sinPhi = 0, cosPhi = 0;
    SinCosFloat(l.Theta / 2.0f, &sinTheta, &cosTheta);
    SinCosFloat(l.Phi / 2.0f, &sinPhi, &cosPhi);
    PutFloat(D3D11Buffer_Common, base + 60, cosPhi);
    PutFloats(D3D11Buffer_Common, base + 64, l.Specular, 3);
    const float difference = cosTheta - cosPhi;
    // The spot divisor is 1 / (cos(theta/2) - cos(phi/2)): theta pi/2 and phi pi give 1 / (0.7071
    // - 0) = about 1.414. Equal angles would divide by zero, so a difference under 1e-7 stores
    // 100000 instead.
    PutFloat(D3D11Buffer_Common, base + 76, std::fabs(difference) < 1e-7f ? 100000.0f : 1.0f / difference);
    const float attenuation[3] = {l.Attenuation0, l.Attenuation1, l.Attenuation2};
    PutFloats(D3D11Buffer_Common, base + 96, attenuation, 3);
    // Unlike the other setters, StateChanged is left as it is here; the ambient of the slot is
    // rebuilt from the new light and the current material.
    Graphics_D3D11_UpdateLightingConstants();
    return 0;
}

int Graphics_D3D11_ApplyMaterial(const D3D11Material* material, const float extra[4]) {
    if (NoDevice()) return -1;
    if (material == nullptr) return -1;
    auto& c = C();
    float ext[4] = {};
    // A null extra counts as four zeros, both for the comparison and for what is stored.
    if (extra != nullptr) std::memcpy(ext, extra, sizeof ext);
    if (std::memcmp(material, &c.Material, sizeof *material) == 0 &&
        std::memcmp(ext, c.MaterialExtra, sizeof ext) == 0 && !Refresh())
        return 0;
    Flush();
    c.Material = *material;
    std::memcpy(c.MaterialExtra, ext, sizeof ext);
    // Diffuse at 672, specular at 688, power at 720 and the extra's first three floats at 724-735;
    // the ambient term at 704 comes from the lighting update. A power of 0 or below goes in as
    // 1e-11.
    PutFloats(D3D11Buffer_Common, 672, c.Material.Diffuse, 4);
    PutFloats(D3D11Buffer_Common, 688, c.Material.Specular, 4);
    PutFloat(D3D11Buffer_Common, 720, c.Material.Power < 1e-11f ? 1e-11f : c.Material.Power);
    PutFloats(D3D11Buffer_Common, 724, c.MaterialExtra, 3);
    Graphics_D3D11_UpdateLightingConstants();
    c.StateChanged = 1;
    return 0;
}

int Graphics_D3D11_ApplyGlobalAmbient(const float ambient[4]) {
    if (NoDevice()) return -1;
    // A null ambient is refused (-1) before any flush.
    if (ambient == nullptr) return -1;
    if (std::memcmp(ambient, C().GlobalAmbient, sizeof C().GlobalAmbient) == 0 && !Refresh()) return 0;
    Flush();
    std::memcpy(C().GlobalAmbient, ambient, sizeof C().GlobalAmbient);
    Graphics_D3D11_UpdateLightingConstants();
    C().StateChanged = 1;
    return 0;
}

// Per enabled light up to HighestLight, the slot's ambient (+80) is the light's ambient times the
// material's, component by component; the term at 704 is global ambient times material ambient
// plus emissive. Global 0.2, material ambient 0.5 and emissive 0.1 give 0.2. Slots of lights that
// are off keep their old values.
int Graphics_D3D11_UpdateLightingConstants() {
    auto& c = C();
    const float* materialAmbient = c.Material.Ambient;
    for (int i = 0; i <= c.HighestLight && i < D3D11_LIGHT_SLOTS; ++i) {
        if (!c.LightEnabled[i]) continue;
        float a[4];
        for (int k = 0; k < 4; ++k) a[k] = c.Lights[i].Ambient[k] * materialAmbient[k];
        PutFloats(D3D11Buffer_Common, 112 * i + 80, a, 4);
    }
    float term[4];
    for (int k = 0; k < 4; ++k) term[k] = c.GlobalAmbient[k] * materialAmbient[k] + c.Material.Emissive[k];
    PutFloats(D3D11Buffer_Common, 704, term, 4);
    return 0;
}

namespace {

// Shared by the three vertex-colour switches: the kept int is compared and stored, and the buffer
// receives 1.0 for any nonzero flag and 0.0 otherwise, at 240 (diffuse from vertex), 244 (specular
// from vertex) or 248 (specular on).
int SetSwitch(int& field, int flag, int offset) {
    if (NoDevice()) return -1;
    if (flag == field && !Refresh()) return 0;
    Flush();
    field = flag;
    PutFloat(D3D11Buffer_ViewProjection, offset, flag != 0 ? 1.0f : 0.0f);
    C().StateChanged = 1;
    return 0;
}

}  // namespace

int Graphics_D3D11_ApplySpecularEnable(int flag) { return SetSwitch(C().SpecularEnable, flag, 248); }
int Graphics_D3D11_ApplyDiffuseFromVertex(int flag) { return SetSwitch(C().DiffuseFromVertex, flag, 240); }
int Graphics_D3D11_ApplySpecularFromVertex(int flag) { return SetSwitch(C().SpecularFromVertex, flag, 244); }

// No field keeps this value: it is compared with the float now at byte 224 of the buffer and then
// written four times over 224-239. StateChanged is not set.
int Graphics_D3D11_ApplyVertexScalarParam(float value) {
    if (NoDevice()) return -1;
    const std::uint8_t* b = Peek(D3D11Buffer_ViewProjection);
    float current = 0;
    if (b != nullptr) std::memcpy(&current, b + 224, sizeof current);
    if (current == value && !Refresh()) return 0;
    Flush();
    const float four[4] = {value, value, value, value};
    PutFloats(D3D11Buffer_ViewProjection, 224, four, 4);
    return 0;
}

// ---- matrices ----

int Graphics_D3D11_UploadViewportMatrix(const Matrix4* m) {
    // The matrix setters take no device check; the viewport matrix fills 0-63 and the projection
    // 64-127 of the view-projection buffer, each in full.
    if (m == nullptr) return -1;
    PutColumns(D3D11Buffer_ViewProjection, 0, *m, 4);
    return 0;
}

int Graphics_D3D11_UploadProjectionMatrix(const Matrix4* m) {
    if (m == nullptr) return -1;
    PutColumns(D3D11Buffer_ViewProjection, 64, *m, 4);
    return 0;
}

int Graphics_D3D11_ApplyViewMatrix(const Matrix4* m) {
    if (m == nullptr) return -1;
    // Every light slot, enabled or not, is re-placed in the new view space, so lights keep their
    // positions in the world when the camera moves; the view then takes three columns at 128.
    for (int i = 0; i < D3D11_LIGHT_SLOTS; ++i) PutLightPlacement(i, *m);
    PutColumns(D3D11Buffer_ViewProjection, 128, *m, 3);
    return 0;
}

int Graphics_D3D11_ApplyWorldMatrix(const Matrix4* m) {
    if (m == nullptr) return -1;
    PutColumns(D3D11Buffer_ViewProjection, 176, *m, 3);
    return 0;
}

int Graphics_D3D11_ApplyTextureTransform(int use, const Matrix4* m) {
    if (NoDevice()) return -1;
    auto& c = C();
    // Only the case of use staying 0 returns early; use 1 always re-uploads, since the matrix
    // itself is not compared.
    if (use == 0 && c.TextureTransformUse == 0 && !Refresh()) return 0;
    Flush();
    c.TextureTransformUse = use;
    // A use other than 1, or a null matrix, stores the identity, so the upload is never left with
    // a stale matrix.
    if (use == 1 && m != nullptr) {
        c.TextureTransform = *m;
    } else {
        c.TextureTransform = Matrix4{};
        for (int i = 0; i < 4; ++i) c.TextureTransform.m[i][i] = 1.0f;
    }
    return Graphics_D3D11_UploadTextureTransform();
}

int Graphics_D3D11_UploadTextureTransform() {
    // Two columns (32 bytes) at 192 of the texture-matrix buffer.
    PutColumns(D3D11Buffer_TextureMatrices, 192, C().TextureTransform, 2);
    return 0;
}

// ---- pixel parameters ----

int Graphics_D3D11_ApplyFactorColor(const float colour[4]) {
    if (NoDevice()) return -1;
    if (colour == nullptr) return -1;
    const std::uint8_t* b = Peek(D3D11Buffer_PixelParams);
    // Compares the 16 bytes now in the buffer; without the buffer the colour is always written.
    if (b != nullptr && std::memcmp(b, colour, 16) == 0 && !Refresh()) return 0;
    Flush();
    PutFloats(D3D11Buffer_PixelParams, 0, colour, 4);
    return 0;
}

int Graphics_D3D11_ApplyAlphaMultipliedColorFlag(int flag) {
    if (NoDevice()) return -1;
    // No comparison: every call flushes and writes 1.0 or 0.0 at 16.
    Flush();
    PutFloat(D3D11Buffer_PixelParams, 16, flag != 0 ? 1.0f : 0.0f);
    return 0;
}

int Graphics_D3D11_ApplyAlphaReference(int reference) {
    if (NoDevice()) return -1;
    if (reference == C().AlphaTestRef && !Refresh()) return 0;
    Flush();
    C().AlphaTestRef = reference;
    // Stored as reference / 255 at byte 20: 128 gives about 0.502, and the -1 the pipeline choice
    // uses when the test is off gives about -0.0039.
    PutFloat(D3D11Buffer_PixelParams, 20, static_cast<float>(reference) / 255.0f);
    return 0;
}

int Graphics_D3D11_ApplyAlphaTestMode(int mode) {
    if (NoDevice()) return -1;
    if (mode == C().AlphaTestMode && !Refresh()) return 0;
    Flush();
    C().AlphaTestMode = mode;
    // The mode goes in as an integer at byte 32.
    PutInt(D3D11Buffer_PixelParams, 32, mode);
    return 0;
}

// ---- the 2D pipeline choice ----

int Graphics_D3D11_NormalDraw_ChoosePipeline() {
    if (NoDevice()) return -1;
    auto& c = C();
    // Queued vertices were written in the layout of the variant chosen before.
    const int variant = c.DrawTexture == nullptr ? 0 : c.BlendTexture != nullptr ? 2 : 1;
    // A flush happens only when the variant changes and vertices are queued; the same variant
    // keeps batching.
    if (variant != c.Choice.Variant && D3D11Batch.Count != 0) Flush();
    c.TextureChanged = 0;
    c.ChoiceNeeded = 0;
    c.StateChanged = 1;

    // The blend mode of the key: subtraction draws as mode 16; no blending turns into alpha blending where the
    // target or the texture has alpha.
    int mode = c.BlendMode;
    // Examples: mode 3 becomes 16; mode 0 with a target that has alpha becomes 14, and with a
    // texture having an alpha channel and no blend texture becomes 1 instead. With a blend
    // texture, blend graph kind 1 or any texture alpha also gives 1.
    if (mode == 3) mode = 16;
    if (mode == 0) {
        if (DrawSettings.TargetHasAlpha) mode = 14;
        if (c.DrawTexture != nullptr) {
            const bool textureAlpha = c.AlphaTestTexture == 1 || c.AlphaChannelTexture == 1;
            if (c.BlendTexture != nullptr) {
                if (c.BlendGraphKind == 1 || textureAlpha) mode = 1;
            } else if (c.AlphaChannelTexture == 1) {
                mode = 1;
            }
        }
    }
    // A mode outside the table's 38 rows uses row 0; the row's first column is the shader kind in
    // the index.
    const D3D11BlendRow* row = &D3D11BlendTable[mode >= 0 && mode < 38 ? mode : 0];
    int kind = row->Kind;

    // V: the shader variant that ignores the texture's alpha.
    int v = 1;
    // V falls to 0 when the texture's alpha is used, or when depth testing is on without a blend
    // texture; f is 1 for any nonzero float-3 switch.
    if (c.AlphaChannelTexture || c.AlphaTestTexture) v = 0;
    if (c.DepthStencilKey.DepthEnable && c.BlendTexture == nullptr) v = 0;
    const int f = c.ShaderSwitchFloat3 != 0 ? 1 : 0;

    // By what is drawn: with a blend texture, a texture alone, or no texture.
    D3D11PipelineChoice choice{};
    bool testOn = false;
    int testMode = 5, testRef = 0, general = 0;
    // A draw-level alpha-test mode of -1 means none and lets the caller pick its own test; any
    // other mode wins, and `general` is 1 for a mode other than 5.
    auto fromDrawSetting = [&]() {
        if (c.DrawAlphaTestMode == -1) return false;
        testOn = true;
        testMode = c.DrawAlphaTestMode;
        testRef = c.DrawAlphaTestRef;
        general = testMode != 5 ? 1 : 0;
        return true;
    };
    auto setFactor = [&](float r, float g, float b, float a) {
        choice.FactorColorSet = 1;
        choice.FactorColor[0] = r;
        choice.FactorColor[1] = g;
        choice.FactorColor[2] = b;
        choice.FactorColor[3] = a;
    };
    ID3D11ShaderResourceView* views[D3D11_SHADER_RESOURCE_SLOTS] = {};
    int viewCount = 0;
    int table = D3D11PixelTable_Untextured;
    if (c.DrawTexture != nullptr && c.BlendTexture != nullptr) {
        choice.Variant = 2;
        views[0] = c.DrawTexture;
        views[1] = c.BlendTexture;
        viewCount = 2;
        if (c.BlendGraphKind == 1) {
            // Suppress is set only for a blend value of 255.
            const int h = c.BlendGraphParams[0], r = c.BlendGraphParams[1];
            choice.Suppress = h == 255 ? 1 : 0;
            table = D3D11PixelTable_BlendGraph1;
            // The wipe's shaders build the software renderer's ramp from the blend value: the ramp's divisor
            // (range + 1) and the border's offset go in the factor's red and green. A hard border (range 1 or
            // less) is the same ramp, steep, so that the strength and the image's alpha weigh it as they weigh a
            // soft one; blue and alpha keep the border's scale and shift.
            const int d = r + 1, offset = h * (65536 / d + 256) / 256;
            const int n = r <= 64 ? 1280 : r <= 128 ? 768 : 512;
            const float s = r <= 64 ? 4.0f : r <= 128 ? 2.0f : 1.0f;
            const int span = n - 256;  // 1024, 512 or 256
            const int scale = r <= 64 ? 64 : r <= 128 ? 128 : 255;
            // Continuing: hScaled = 128 * 1280 / 255 = 642 and t = 638, below 1024, so x = (255 -
            // 638 * 255 / 1024) / -255 = (255 - 158) / -255, about -0.380; the factor is (65, 632,
            // 4, -0.380). With h 0, t = 1280 and x = (256 * 64 / 256) / 255, about 0.251.
            const int hScaled = h * n / 255, t = n - hScaled;
            const float x = t < n - 256 ? static_cast<float>(255 - t * 255 / span) / -255.0f
                                        : static_cast<float>((t - span) * scale / 256) / 255.0f;
            setFactor(static_cast<float>(d), static_cast<float>(offset), s, x);
            // This path never reads the draw-level alpha test, so its general bit is always 0.
            general = 0;
        } else if (c.BlendGraphKind == 2) {
            table = D3D11PixelTable_BlendGraph2;
            // With no draw-level test, a blending row turns on the test with mode 5 and reference
            // 0.
            if (!fromDrawSetting() && row->Enable == 1) {
                testOn = true;
                testMode = 5;
                testRef = 0;
            }
        } else {
            table = D3D11PixelTable_BlendGraph0;
            if (!fromDrawSetting() && (c.AlphaTestTexture == 1 || row->Enable == 1 || c.AlphaChannelTexture == 1)) {
                testOn = true;
                testMode = 5;
                testRef = 0;
            }
            // The factor's alpha carries the blend value: 128 gives about 0.502.
            setFactor(1.0f, 1.0f, 1.0f, static_cast<float>(c.BlendGraphAlpha) / 255.0f);
        }
        // Kind 2, f 0, v 1 and general 0 give index 18.
        choice.Index = kind * 8 + f * 4 + v * 2 + general;
    } else if (c.DrawTexture != nullptr) {
        choice.Variant = 1;
        views[0] = c.DrawTexture;
        viewCount = 1;
        table = D3D11PixelTable_Textured;
        // A texture flagged for alpha testing gets reference 16; otherwise a row that both blends
        // and tests gets reference 0.
        if (!fromDrawSetting()) {
            if (c.AlphaTestTexture == 1) {
                testOn = true;
                testMode = 5;
                testRef = 16;
            } else if (row->Enable == 1 && row->Test == 1) {
                testOn = true;
                testMode = 5;
                testRef = 0;
            }
        }
        choice.Index = kind * 8 + f * 4 + v * 2 + general;
    } else {
        choice.Variant = 0;
        table = D3D11PixelTable_Untextured;
        fromDrawSetting();
        // The untextured index ignores f and v: kind 3 with general 1 gives 7.
        choice.Index = kind * 2 + general;
    }

    // Shadow maps: the front end keeps no shadow-map slots yet, so none are bound here.
    if (viewCount > 0) Graphics_D3D11_ApplyShaderResources(0, viewCount, views);

    // Alpha test.
    if (testOn) {
        // Each Apply is called only on a difference; with the test off the reference becomes -1
        // and the mode 5.
        if (testRef != c.AlphaTestRef) Graphics_D3D11_ApplyAlphaReference(testRef);
    } else {
        if (c.AlphaTestRef != -1) Graphics_D3D11_ApplyAlphaReference(-1);
        testMode = 5;
    }
    if (testMode != c.AlphaTestMode) Graphics_D3D11_ApplyAlphaTestMode(testMode);
    // Kept for later draws, which read whether the test is on and which variant it uses.
    c.AlphaTestEnabled = testOn ? 1 : 0;
    c.AlphaTestVariant = general;

    // Factor colour.
    if (choice.FactorColorSet) Graphics_D3D11_ApplyFactorColor(choice.FactorColor);

    // Blend key.
    D3D11BlendKey key{mode, {}, c.KeepDestAlpha};
    // The blend state is rebuilt only when mode, user blend or keep-dest-alpha differ from the
    // last key applied.
    std::memcpy(key.User, c.UserBlend, sizeof key.User);
    if (std::memcmp(&key, &c.BlendKey, sizeof key) != 0)
        Graphics_D3D11_ApplyBlendMode(mode, c.UserBlend, c.KeepDestAlpha);

    // The pixel shader: the table's, or its lean copy while the pixel parameters leave parts of it idle.
    ID3D11PixelShader* shader =
        Graphics_D3D11_ChoosePixel2DShader(table, choice.Index % (table == D3D11PixelTable_Untextured ? 14 : 56));
    // The shader is bound only when it differs, and marked as one of the standard ones.
    if (shader != c.PixelShader) {
        D3D11Ctx_PSSetShader(shader, nullptr, 0);
        c.PixelShader = shader;
        c.PixelShaderStandard = 1;
    }
    choice.Table = table;
    choice.BlendMode = mode;
    choice.ShaderKind = kind;
    choice.AlphaTestOn = testOn ? 1 : 0;
    choice.AlphaTestMode = testMode;
    // The stored reference is -1 whenever the test is off, matching what was sent.
    choice.AlphaTestRef = testOn ? testRef : -1;
    choice.ViewCount = viewCount;
    c.Choice = choice;
    // Appends after a choice always find a mapped batch.
    Graphics_D3D11_MapBatchBuffer();
    return 0;
}

// Alpha is the low byte of the blend parameter while blending and 255 otherwise; colour is the low
// 24 bits of Bright. Bright 0x112233 with parameter 128 gives 0x80112233 in ARGB order and
// 0x80332211 with red and blue swapped.
std::uint32_t Graphics_D3D11_ComputeDrawColor() {
    const std::uint32_t alpha =
        DrawSettings.BlendMode != 0 ? static_cast<std::uint32_t>(DrawSettings.BlendParam) & 0xFF : 255u;
    const std::uint32_t rgb = DrawSettings.Bright & 0xFFFFFFu;
    if (GraphicsSys.VertexColorArgb) return alpha << 24 | rgb;
    return alpha << 24 | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

// ---- initial state and re-sends ----

int Graphics_D3D11_InitializeDeviceState() {
    auto& c = C();
    ResetGraphFilterShaderHandles();
    // RefreshAll stays raised through the set-up so the Apply calls below send their values even
    // where the kept state already matches.
    c.RefreshAll = 1;

    // Solid fill without culling, depth clipping and multisampling on; depth test and writes off,
    // compare less-or-equal, stencil off with full masks.
    c.RasterizerKey = D3D11_RASTERIZER_DESC{D3D11_FILL_SOLID, D3D11_CULL_NONE, 0, 0, 0.0f, 0.0f, 1, 0, 1, 0};
    const D3D11_DEPTH_STENCILOP_DESC keep{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                          D3D11_COMPARISON_ALWAYS};
    c.DepthStencilKey = D3D11_DEPTH_STENCIL_DESC{
        0, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_LESS_EQUAL, 0, 0xFF, 0xFF, keep, keep};
    c.UserBlendDesc = D3D11_BLEND_DESC{};
    // All eight targets start with blending off, one/zero/add for colour and alpha, and all four
    // channels writable.
    for (auto& t : c.UserBlendDesc.RenderTarget)
        t = D3D11_RENDER_TARGET_BLEND_DESC{0,
                                           D3D11_BLEND_ONE,
                                           D3D11_BLEND_ZERO,
                                           D3D11_BLEND_OP_ADD,
                                           D3D11_BLEND_ONE,
                                           D3D11_BLEND_ZERO,
                                           D3D11_BLEND_OP_ADD,
                                           15};
    // Every sampler key: point filtering, clamp on all axes, anisotropy 16, comparison always and
    // unlimited level-of-detail range.
    for (auto& k : c.SamplerKeys)
        k = D3D11_SAMPLER_DESC{D3D11_FILTER_MIN_MAG_MIP_POINT,
                               D3D11_TEXTURE_ADDRESS_CLAMP,
                               D3D11_TEXTURE_ADDRESS_CLAMP,
                               D3D11_TEXTURE_ADDRESS_CLAMP,
                               0.0f,
                               16,
                               D3D11_COMPARISON_ALWAYS,
                               {0, 0, 0, 0},
                               -3.402823466e38f,
                               3.402823466e38f};

    // Address modes of 0 in the front end's settings for 16 stages become 3 before any sampler is
    // set from them.
    for (int i = 0; i < 16; ++i) {
        if (DrawSettings.AddressU[i] == 0) DrawSettings.AddressU[i] = 3;
        if (DrawSettings.AddressV[i] == 0) DrawSettings.AddressV[i] = 3;
        if (DrawSettings.AddressW[i] == 0) DrawSettings.AddressW[i] = 3;
    }

    if (!NoDevice()) {
        Graphics_D3D11_ApplyTextureFilter(D3D11_FILTER_MIN_MAG_MIP_POINT, -1);
        c.DrawFilterMode = 0;
        Graphics_D3D11_ApplyMaxAnisotropy(16, -1);
        Graphics_D3D11_ApplyTextureTransform(0, nullptr);
        Graphics_D3D11_ApplyLightingEnable(1);
        const D3D11Material material{
            {0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.0f}, {0, 0, 0, 0}, 20.0f};
        Graphics_D3D11_ApplyMaterial(&material, nullptr);
        Graphics_D3D11_ApplyDiffuseFromVertex(1);
        Graphics_D3D11_ApplySpecularFromVertex(1);
        Graphics_D3D11_ApplySpecularEnable(1);
        Graphics_D3D11_ApplyFogEnable(0);
        Graphics_D3D11_ApplyFogColor(0);
        Graphics_D3D11_ApplyFogMode(0);
        // Set before the start/end call, whose constant rebuild reads the density, so that rebuild
        // uses 1 rather than a stale value.
        c.FogDensity = 1.0f;
        Graphics_D3D11_ApplyFogStartEnd(0.0f, 1.0f);
        Graphics_D3D11_ApplyFogDensity(1.0f);
        const float ambient[4] = {0, 0, 0, 0};
        Graphics_D3D11_ApplyGlobalAmbient(ambient);
        Graphics_D3D11_ApplyViewportRect(0.0f, 0.0f, static_cast<float>(GraphicsSys.ScreenWidth),
                                         static_cast<float>(GraphicsSys.ScreenHeight));
        c.ShaderSwitchFloat3 = c.ShaderSwitchFloat = c.ShaderSwitchInt = 0;
        c.KeepDestAlpha = 0;
        // Render target 0 is the main output window's back buffer once the output windows keep one; until then
        // the target bound stays as it is.
        const int user[7] = {};
        Graphics_D3D11_ApplyBlendMode(0, user, 0);
        Graphics_D3D11_ApplyPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        // The draw-level test and every texture binding are cleared, so the first pipeline choice
        // starts untextured.
        c.DrawAlphaTestMode = -1;
        c.DrawAlphaTestRef = 0;
        c.BlendTexture = nullptr;
        c.BlendGraphKind = 0;
        c.BlendGraphParams[0] = -1;
        c.DrawTexture = nullptr;
        c.AlphaChannelTexture = c.AlphaTestTexture = 0;
    }

    // Lowered before the full re-send, which raises and lowers it itself.
    c.RefreshAll = 0;
    Graphics_D3D11_ReapplyAllStates();

    // The next draw must make a pipeline choice; the preset variant 1 differs from the untextured
    // variant it will pick.
    c.StateChanged = 1;
    c.ChoiceNeeded = 1;
    c.TextureChanged = 0;
    c.Choice.Variant = 1;
    c.Choice.Suppress = 0;
    return 0;
}

int Graphics_D3D11_ReapplyAllStates() {
    // Without a device this answers 0, not -1, so the device set-up above can call it
    // unconditionally.
    if (NoDevice()) return 0;
    auto& c = C();
    c.RefreshAll = 1;
    c.StateChanged = 1;
    Graphics_D3D11_ApplyFogEnable(c.FogEnable);
    // Copies are passed so no Apply call reads from the very fields it stores into.
    const D3D11_VIEWPORT viewport = c.Viewport;
    Graphics_D3D11_ApplyViewport(&viewport);
    Graphics_D3D11_ApplyDefaultStates();
    Graphics_D3D11_ApplyDrawFilterMode(c.DrawFilterMode);
    Graphics_D3D11_NormalDraw_ChoosePipeline();
    Graphics_D3D11_ApplyZEnable(c.DepthStencilKey.DepthEnable);
    Graphics_D3D11_ApplyZWriteEnable(c.DepthStencilKey.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? 1 : 0);
    Graphics_D3D11_ApplyZFunc(static_cast<int>(c.DepthStencilKey.DepthFunc));
    Graphics_D3D11_ApplyDepthBias(c.RasterizerKey.DepthBias);
    Graphics_D3D11_ApplyFillMode(static_cast<int>(c.RasterizerKey.FillMode));
    const UINT cull = c.RasterizerKey.CullMode;
    // The kept cull mode maps back to the front end's numbers: front 2, back 1, none 0.
    Graphics_D3D11_ApplyCullMode(cull == D3D11_CULL_FRONT ? 2 : cull == D3D11_CULL_BACK ? 1 : 0);
    const D3D11Material material = c.Material;
    float extra[4];
    std::memcpy(extra, c.MaterialExtra, sizeof extra);
    Graphics_D3D11_ApplyMaterial(&material, extra);
    Graphics_D3D11_ApplySpecularEnable(c.SpecularEnable);
    Graphics_D3D11_ApplyDiffuseFromVertex(c.DiffuseFromVertex);
    Graphics_D3D11_ApplySpecularFromVertex(c.SpecularFromVertex);
    Graphics_D3D11_ApplyPrimitiveTopology(c.Topology);
    Graphics_D3D11_ApplyInputLayout(c.InputLayout);
    Graphics_D3D11_ApplyVertexShader(c.VertexShader, c.VertexShaderStandard);
    Graphics_D3D11_ApplyIndexBuffer(c.IndexBuffer, c.IndexFormat);
    Graphics_D3D11_ApplyGeometryShader(c.GeometryShader);
    Graphics_D3D11_ApplyPixelShader(c.PixelShader, c.PixelShaderStandard);
    Graphics_D3D11_ApplyVertexBuffer(c.VertexBuffer, c.VertexStride);
    Graphics_D3D11_BindRenderTargets();
    D3D11Ctx_RSSetViewports(1, &c.Viewport);
    // Every standard buffer is marked changed and uploaded, then bound: vertex slots 0-3 take
    // common, view-projection, texture matrices and local world; pixel slots 0-3 take common,
    // pixel parameters, shadow-map and filter parameters.
    for (D3D11ConstantBufferInfo* record : D3D11ConstantBuffers.Standard)
        if (record != nullptr) {
            record->Changed = 1;
            Graphics_D3D11_ConstantBuffer_Upload(record);
        }
    D3D11ConstantBufferInfo* const* s = D3D11ConstantBuffers.Standard;
    if (s[D3D11Buffer_Common] != nullptr) {
        ID3D11Buffer* vs[4] = {s[D3D11Buffer_Common]->Buffer, s[D3D11Buffer_ViewProjection]->Buffer,
                               s[D3D11Buffer_TextureMatrices]->Buffer, s[D3D11Buffer_LocalWorld]->Buffer};
        ID3D11Buffer* ps[4] = {s[D3D11Buffer_Common]->Buffer, s[D3D11Buffer_PixelParams]->Buffer,
                               s[D3D11Buffer_ShadowMapParams]->Buffer, s[D3D11Buffer_FilterParams]->Buffer};
        Graphics_D3D11_ApplyVertexConstantBuffers(0, 4, vs);
        Graphics_D3D11_ApplyConstantBuffers(0, 4, ps);
    }
    c.RefreshAll = 0;
    return 0;
}

int Graphics_D3D11_ReapplyFrontEndSettings() {
    // Unlike the full re-send, this refuses (-1) without a device.
    if (NoDevice()) return -1;
    auto& c = C();
    c.RefreshAll = 1;
    c.TextureChanged = 1;
    c.StateChanged = 1;
    // A new pipeline choice is required only if a texture was bound; the texture is then dropped.
    c.ChoiceNeeded = c.DrawTexture != nullptr ? 1 : 0;
    c.DrawTexture = nullptr;
    c.AlphaTestTexture = c.AlphaChannelTexture = 0;
    // Queued vertices are discarded, not drawn: the count goes to zero and the cursor back to the
    // start of the mapped buffer.
    D3D11Batch.Count = 0;
    D3D11Batch.Cursor = D3D11Batch.Mapped;
    Graphics_D3D11_ApplyDrawBlendSettings(c.BlendMode, c.UserBlend, 0, 0);
    Graphics_D3D11_ApplyShaderSwitchFloat3(c.ShaderSwitchFloat3);
    Graphics_D3D11_ApplyShaderSwitchFloat(c.ShaderSwitchFloat);
    Graphics_D3D11_ApplyShaderSwitchInt(c.ShaderSwitchInt);
    Graphics_D3D11_ApplyKeepDestAlpha(c.KeepDestAlpha);
    Graphics_D3D11_ApplyMaxAnisotropy(DrawSettings.MaxAnisotropy, -1);
    for (int i = 0; i < D3D11_SAMPLER_SLOTS; ++i)
        Graphics_D3D11_ApplyTextureAddressUVW(DrawSettings.AddressU[i], DrawSettings.AddressV[i],
                                              DrawSettings.AddressW[i], i);
    const Matrix4 texture = c.TextureTransform;
    Graphics_D3D11_ApplyTextureTransform(c.TextureTransformUse, &texture);
    Graphics_D3D11_ApplyPrimitiveTopology(c.Topology);
    Graphics_D3D11_ApplyFogEnable(DrawSettings.FogEnable);
    Graphics_D3D11_ApplyFogMode(DrawSettings.FogMode);
    Graphics_D3D11_ApplyFogColor(DrawSettings.FogColor);
    Graphics_D3D11_ApplyFogStartEnd(DrawSettings.FogStart, DrawSettings.FogEnd);
    Graphics_D3D11_ApplyFogDensity(c.FogDensity);
    // Transforms go through the front end's setters, taken from DrawSettings rather than the kept
    // state.
    SetWorldTransform(&DrawSettings.Transform.World);
    SetViewTransform(&DrawSettings.Transform.View);
    SetProjectionTransform(&DrawSettings.Transform.Projection);
    SetViewportTransform(&DrawSettings.Transform.CameraViewport);
    const float ambient[4] = {c.GlobalAmbient[0], c.GlobalAmbient[1], c.GlobalAmbient[2], c.GlobalAmbient[3]};
    Graphics_D3D11_ApplyGlobalAmbient(ambient);
    Graphics_D3D11_ApplyLightingEnable(c.LightingEnable);
    for (int i = 0; i < D3D11_LIGHT_SLOTS; ++i) {
        // Slots of type 0 are skipped entirely, so their enable flag is not re-sent either.
        if (c.Lights[i].Type == 0) continue;
        const LightDescription light = c.Lights[i];
        Graphics_D3D11_ApplyLight(i, &light);
        Graphics_D3D11_ApplyLightEnable(i, c.LightEnabled[i]);
    }
    c.RefreshAll = 0;
    // Ends with the full re-send, whose result is this call's answer.
    return Graphics_D3D11_ReapplyAllStates();
}

}  // namespace RaZod
