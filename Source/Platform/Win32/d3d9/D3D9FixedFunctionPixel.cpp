// The pixel code of the Direct3D 9 stand-in's fixed-function stages: the device's default states and the GLSL
// written from the stage states (no GL calls, so tools that write shader code use it as well).
#include <algorithm>
#include <cstring>

#include "Platform/Win32/d3d9/D3D9FixedFunction.h"

namespace Win32::D3D9 {

namespace {

// Render states hold floats as their bit pattern in a DWORD, so float states such as FOGEND are
// written here and read back with the same four-byte copy.
DWORD FloatBits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// An argument of a stage as GLSL (vec4).
std::string Argument(DWORD code) {
    // Indexed by the argument's select bits: DIFFUSE, CURRENT, TEXTURE, TFACTOR, SPECULAR and TEMP
    // map to the GLSL locals and the factor uniform of the generated main; any other selector
    // reads as opaque white.
    static const char* const names[] = {"diffuse", "current", "tex", "uFactor", "specular", "temp"};
    const DWORD which = code & D3DTA_SELECTMASK;
    std::string value = which < 6 ? names[which] : "vec4(1.0)";
    // The complement wraps the value before the replicate, so TEXTURE with both flags becomes
    // "(vec4(1.0) - tex).aaaa", which is 1 - tex.a in every channel.
    if (code & D3DTA_COMPLEMENT) value = "(vec4(1.0) - " + value + ")";
    if (code & D3DTA_ALPHAREPLICATE) value = value + ".aaaa";
    return value;
}

bool ReadsTexture(DWORD code) { return (code & D3DTA_SELECTMASK) == D3DTA_TEXTURE; }

// One operation on arguments a0, a1, a2 of the channel (".rgb" or ".a").
std::string Operation(DWORD op, const std::string& a0, const std::string& a1, const std::string& a2,
                      const std::string& ch) {
    // a1 and a2 are ARG1 and ARG2; only MULTIPLYADD and LERP read a0. mix(a2, a1, f) gives a1 * f
    // + a2 * (1 - f), so BLENDDIFFUSEALPHA with diffuse alpha 0.25 takes a quarter of ARG1.
    // Unknown operations select ARG1.
    switch (op) {
        case D3DTOP_SELECTARG1: return a1;
        case D3DTOP_SELECTARG2: return a2;
        case D3DTOP_MODULATE: return a1 + " * " + a2;
        case D3DTOP_MODULATE2X: return a1 + " * " + a2 + " * 2.0";
        case D3DTOP_MODULATE4X: return a1 + " * " + a2 + " * 4.0";
        case D3DTOP_ADD: return a1 + " + " + a2;
        case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
        case D3DTOP_ADDSIGNED2X: return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
        case D3DTOP_SUBTRACT: return a1 + " - " + a2;
        case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
        case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
        case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", tex.a)";
        case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", uFactor.a)";
        case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - tex.a)";
        case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", current.a)";
        case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
        case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
        default: return a1;
    }
    (void)ch;
}

// These operations read the stage's texture alpha even when no argument selects the texture, so
// the stage still has to sample.
bool OpReadsTexture(DWORD op) { return op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM; }

// Each expression compares the locals a and r that the alpha-test block declares before it; an
// unknown function (ALWAYS included) passes every pixel.
const char* Comparison(DWORD function) {
    switch (function) {
        case D3DCMP_NEVER: return "false";
        case D3DCMP_LESS: return "a < r";
        case D3DCMP_EQUAL: return "a == r";
        case D3DCMP_LESSEQUAL: return "a <= r";
        case D3DCMP_GREATER: return "a > r";
        case D3DCMP_NOTEQUAL: return "a != r";
        case D3DCMP_GREATEREQUAL: return "a >= r";
        default: return "true";
    }
}

}  // namespace

// Counts from stage 0 to the first DISABLE colour operation; later stages are ignored even if
// their operations are set. The result is 0 when stage 0 is disabled, so the pixel code then
// writes the diffuse colour.
int ActiveStageCount(const FixedFunctionState& state) {
    int n = 0;
    while (n < FixedStages && state.Stage[n][D3DTSS_COLOROP] != D3DTOP_DISABLE) ++n;
    return n;
}

FixedFunctionState::FixedFunctionState() {
    // Every render state not set below stays 0.
    std::fill(std::begin(Render), std::end(Render), 0);
    Render[D3DRS_ZENABLE] = D3DZB_TRUE;
    Render[D3DRS_FILLMODE] = D3DFILL_SOLID;
    Render[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    Render[D3DRS_ZWRITEENABLE] = 1;
    Render[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    Render[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    Render[D3DRS_CULLMODE] = D3DCULL_CCW;
    Render[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    Render[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    Render[D3DRS_FOGEND] = FloatBits(1.0f);
    Render[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    Render[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    Render[D3DRS_LIGHTING] = 1;
    Render[D3DRS_COLORVERTEX] = 1;
    Render[D3DRS_LOCALVIEWER] = 1;
    Render[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    Render[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    Render[D3DRS_COLORWRITEENABLE] = 0xF;
    Render[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    Render[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    Render[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    Render[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    for (int s = 0; s < FixedStages; ++s) {
        DWORD* st = Stage[s];
        std::fill(st, st + D3DTEXTURESTAGESTATE_COUNT, 0);
        // A new device draws one stage that modulates the texture by the diffuse colour; the other
        // stages end the cascade.
        st[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        st[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        st[D3DTSS_COLORARG1] = st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        st[D3DTSS_COLORARG2] = st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        st[D3DTSS_COLORARG0] = st[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        // By default each stage reads the coordinate set of its own index.
        st[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
        st[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    auto samplerDefaults = [](DWORD* sm) {
        std::fill(sm, sm + D3DSAMPLERSTATE_COUNT, 0);
        sm[D3DSAMP_ADDRESSU] = sm[D3DSAMP_ADDRESSV] = sm[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sm[D3DSAMP_MAGFILTER] = sm[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sm[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sm[D3DSAMP_MAXANISOTROPY] = 1;
    };
    for (auto& sm : Sampler) samplerDefaults(sm);
    for (auto& sm : VertexSampler) samplerDefaults(sm);
    const D3DMATRIX identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    World = View = Projection = identity;
    for (D3DMATRIX& m : TextureMatrix) m = identity;
}

std::string FixedFunctionPixelSource(const FixedFunctionState& state, int coordinateSets, bool hasSpecular,
                                     const VertexFeatures* untransformed) {
    const bool flat = state.Render[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    const int stages = ActiveStageCount(state);
    // Fog is mixed only on untransformed draws whose features chose a vertex fog mode and while
    // FOGENABLE is on.
    const bool fog = untransformed != nullptr && untransformed->Fog != 0 && state.Render[D3DRS_FOGENABLE] != 0;
    std::string s = "#version 330 core\n";
    // Flat shading must match the vertex stage's flat outputs, or the program would not link.
    s += flat ? "flat in vec4 vDiffuse;\nflat in vec4 vSpecular;\n" : "in vec4 vDiffuse;\nin vec4 vSpecular;\n";
    if (untransformed == nullptr) {
        // Pre-transformed draws always declare two coordinate sets, whatever the format carries.
        s += "in vec2 vTex0;\nin vec2 vTex1;\n";
    } else {
        // Untransformed draws get one coordinate input per active stage, matching the vertex
        // stage's vTex outputs.
        for (int k = 0; k < stages; ++k) s += "in vec2 vTex" + std::to_string(k) + ";\n";
        if (fog) s += "in float vFog;\nuniform vec4 uFogColor;\n";
    }
    s += "uniform vec4 uFactor;\nuniform float uAlphaRef;\nout vec4 oC0;\n";
    for (int k = 0; k < stages; ++k) s += "uniform sampler2D s" + std::to_string(k) + ";\n";
    // current starts as the diffuse colour, so a stage whose argument is CURRENT reads diffuse in
    // stage 0.
    s += "void main() {\n    vec4 diffuse = vDiffuse;\n    vec4 specular = vSpecular;\n"
         "    vec4 current = diffuse;\n    vec4 temp = vec4(0.0);\n    vec4 tex = vec4(0.0, 0.0, 0.0, 1.0);\n";
    for (int k = 0; k < stages; ++k) {
        const DWORD* st = state.Stage[k];
        const DWORD colorOp = st[D3DTSS_COLOROP], alphaOp = st[D3DTSS_ALPHAOP];
        // Alpha arguments only count while the alpha operation is enabled.
        const bool usesTexture = ReadsTexture(st[D3DTSS_COLORARG1]) || ReadsTexture(st[D3DTSS_COLORARG2]) ||
                                 ReadsTexture(st[D3DTSS_COLORARG0]) || OpReadsTexture(colorOp) ||
                                 (alphaOp != D3DTOP_DISABLE &&
                                  (ReadsTexture(st[D3DTSS_ALPHAARG1]) || ReadsTexture(st[D3DTSS_ALPHAARG2]) ||
                                   ReadsTexture(st[D3DTSS_ALPHAARG0]) || OpReadsTexture(alphaOp)));
        s += "    // stage " + std::to_string(k) + "\n";
        if (usesTexture) {
            // The low word names the set. With pre-transformed vertices at most two sets exist:
            // with one set, index 1 samples at (0, 0).
            const DWORD set = st[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
            // Untransformed draws get each stage's coordinates from the vertex stage, transformed as that stage asks.
            const std::string coordinate =
                untransformed != nullptr ? "vTex" + std::to_string(k)
                : set < static_cast<DWORD>(std::min(coordinateSets, 2)) ? "vTex" + std::to_string(set)
                                                                        : "vec2(0.0)";
            s += "    tex = texture(s" + std::to_string(k) + ", " + coordinate + ");\n";
        }
        // Each stage's result is clamped before the next stage reads it: ADD of 0.7 and 0.6 gives
        // 1.0, not 1.3.
        const std::string rgb = "clamp(" +
                                Operation(colorOp, Argument(st[D3DTSS_COLORARG0]) + ".rgb",
                                          Argument(st[D3DTSS_COLORARG1]) + ".rgb",
                                          Argument(st[D3DTSS_COLORARG2]) + ".rgb", ".rgb") +
                                ", 0.0, 1.0)";
        // With the alpha operation disabled the stage keeps the incoming alpha of current.
        const std::string alpha =
            alphaOp == D3DTOP_DISABLE
                ? std::string("current.a")
                : "clamp(" +
                      Operation(alphaOp, Argument(st[D3DTSS_ALPHAARG0]) + ".a", Argument(st[D3DTSS_ALPHAARG1]) + ".a",
                                Argument(st[D3DTSS_ALPHAARG2]) + ".a", ".a") +
                      ", 0.0, 1.0)";
        // Only a RESULTARG of TEMP writes temp; any other value writes current.
        const char* result = st[D3DTSS_RESULTARG] == D3DTA_TEMP ? "temp" : "current";
        // The result is built in r first so that arguments reading current or temp all see the
        // values from before this stage.
        s += std::string("    { vec4 r = vec4(") + rgb + ", " + alpha + "); " + result + " = r; }\n";
    }
    // Specular is added after the last stage and capped at 1, and only when the vertices carry a
    // specular colour.
    if (state.Render[D3DRS_SPECULARENABLE] && hasSpecular)
        s += "    current.rgb = min(current.rgb + specular.rgb, vec3(1.0));\n";
    // vFog of 1 keeps the colour, 0 gives the fog colour.
    if (fog) s += "    current.rgb = mix(uFogColor.rgb, current.rgb, vFog);\n";
    if (state.Render[D3DRS_ALPHATESTENABLE]) {
        // Alpha is scaled and rounded to whole 255ths: 0.5 gives floor(127.5 + 0.5) = 128, so
        // GREATER with a reference of 128 discards it.
        s += "    float a = floor(current.a * 255.0 + 0.5);\n    float r = uAlphaRef;\n";
        // A pixel whose comparison fails is discarded before any colour is written.
        s += std::string("    if (!(") + Comparison(state.Render[D3DRS_ALPHAFUNC]) + ")) discard;\n";
    }
    s += "    oC0 = current;\n}\n";
    return s;
}

}  // namespace Win32::D3D9
