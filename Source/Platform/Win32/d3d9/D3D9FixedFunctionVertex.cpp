// The vertex code of the Direct3D 9 stand-in's fixed-function path for untransformed vertices: the format's
// elements, the features the states ask for, and the GLSL written from them (no GL calls).
//
// Positions go through world, view and projection, then the viewport (pixel centres on integers, depth between
// MinZ and MaxZ). Lighting happens in view space: normals by the inverse transpose of world x view, normalised when
// NORMALIZENORMALS is on; directional, point and spot lights with range, attenuation 1 / (a0 + a1 d + a2 d^2) and
// the spot cone (1 inside the inner angle, 0 outside the outer, ((rho - cos(phi / 2)) / (cos(theta / 2) -
// cos(phi / 2)))^falloff between); diffuse and specular only where the light falls on the front of the normal,
// specular with the half vector of the light and the way to the eye (from the vertex with LOCALVIEWER, else
// against the view direction). The material's colours come from the
// vertex colours by the *MATERIALSOURCE states when COLORVERTEX is on and the vertex has that colour. Vertex fog
// (linear, exponential, squared exponential) by the view-space depth, or the distance with RANGEFOGENABLE. Each
// stage's coordinates are the set its TEXCOORDINDEX names, expanded as Direct3D expands a short set (the first
// missing component 1, the rest 0), and multiplied by the stage's texture matrix when TEXTURETRANSFORMFLAGS holds
// a count (the projected flag is not served).
#include <string>

#include "Platform/Win32/d3d9/D3D9FixedFunction.h"
#include "Platform/CompilerWarnings.h"

namespace Win32::D3D9 {

bool UntransformedInputOf(DWORD fvf, VertexInput* out) {
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ) return false;
    VertexInput in;
    int offset = 12;
    if (fvf & D3DFVF_NORMAL) in.Normal = offset, offset += 12;
    if (fvf & D3DFVF_PSIZE) offset += 4;
    if (fvf & D3DFVF_DIFFUSE) in.Diffuse = offset, offset += 4;
    if (fvf & D3DFVF_SPECULAR) in.Specular = offset, offset += 4;
    in.Sets = static_cast<int>((fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF);
    if (in.Sets > 8) return false;
    for (int k = 0; k < in.Sets; ++k) {
        static constexpr int sizes[4] = {2, 3, 4, 1};
        in.Tex[k] = offset;
        in.TexSize[k] = sizes[(fvf >> (16 + 2 * k)) & 3];
        offset += 4 * in.TexSize[k];
    }
    in.Bytes = offset;
    *out = in;
    return true;
}

VertexFeatures VertexFeaturesOf(const FixedFunctionState& state, const VertexInput& input, DWORD fvf) {
    const DWORD* rs = state.Render;
    VertexFeatures f;
    f.Input = input;
    f.Fvf = fvf;
    f.Lighting = rs[D3DRS_LIGHTING] != 0;
    if (f.Lighting) {
        f.LocalViewer = rs[D3DRS_LOCALVIEWER] != 0;
        f.Normalize = rs[D3DRS_NORMALIZENORMALS] != 0;
        f.Specular = rs[D3DRS_SPECULARENABLE] != 0;
        // A source names a vertex colour only when vertex colours are on and the vertex carries that colour.
        auto source = [&](DWORD value) {
            if (!rs[D3DRS_COLORVERTEX]) return 0;
            if (value == D3DMCS_COLOR1 && input.Diffuse >= 0) return 1;
            if (value == D3DMCS_COLOR2 && input.Specular >= 0) return 2;
            return 0;
        };
        f.DiffuseSource = source(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
        f.AmbientSource = source(rs[D3DRS_AMBIENTMATERIALSOURCE]);
        f.SpecularSource = source(rs[D3DRS_SPECULARMATERIALSOURCE]);
        f.EmissiveSource = source(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
        for (const auto& [index, light] : state.Lights) {
            if (!light.Enabled || f.LightCount == FixedLights) continue;
            f.LightIndex[f.LightCount] = index;
            f.LightType[f.LightCount++] = light.Value.Type;
        }
    }
    if (rs[D3DRS_FOGENABLE] && rs[D3DRS_FOGTABLEMODE] == D3DFOG_NONE && rs[D3DRS_FOGVERTEXMODE] <= D3DFOG_LINEAR) {
        f.Fog = static_cast<int>(rs[D3DRS_FOGVERTEXMODE]);
        f.RangeFog = f.Fog != 0 && rs[D3DRS_RANGEFOGENABLE] != 0;
    }
    f.Stages = ActiveStageCount(state);
    for (int k = 0; k < f.Stages; ++k) {
        const DWORD index = state.Stage[k][D3DTSS_TEXCOORDINDEX];
        // Generated coordinates (the high words) are not served: such a stage reads (0, 0).
        f.StageSet[k] = (index >> 16) == 0 && static_cast<int>(index & 0xFFFF) < input.Sets ? static_cast<int>(index) : -1;
        const DWORD flags = state.Stage[k][D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF;
        f.StageTransform[k] = flags >= D3DTTFF_COUNT1 && flags <= D3DTTFF_COUNT4 ? static_cast<int>(flags) : 0;
    }
    return f;
}

void VertexFeatures::Key(std::vector<std::uint64_t>* key) const {
    std::uint64_t lights = 0;
    for (int k = 0; k < LightCount; ++k) lights |= static_cast<std::uint64_t>(LightType[k] & 3) << (2 * k);
    key->push_back(static_cast<std::uint64_t>(Fvf) | static_cast<std::uint64_t>(Lighting) << 32 |
                   static_cast<std::uint64_t>(LocalViewer) << 33 | static_cast<std::uint64_t>(Normalize) << 34 |
                   static_cast<std::uint64_t>(Specular) << 35 | static_cast<std::uint64_t>(DiffuseSource) << 36 |
                   static_cast<std::uint64_t>(AmbientSource) << 38 | static_cast<std::uint64_t>(SpecularSource) << 40 |
                   static_cast<std::uint64_t>(EmissiveSource) << 42 | static_cast<std::uint64_t>(Fog) << 44 |
                   static_cast<std::uint64_t>(RangeFog) << 46 | static_cast<std::uint64_t>(LightCount) << 47 |
                   static_cast<std::uint64_t>(Stages) << 51);
    std::uint64_t stages = lights << 40;
    for (int k = 0; k < Stages; ++k)
        stages |= static_cast<std::uint64_t>((StageSet[k] + 1) | StageTransform[k] << 4) << (5 * k);
    key->push_back(stages);
}

namespace {

// GLSL of the material colour `name` from its source.
std::string MaterialColour(int source, const char* material) {
    return source == 1 ? "aDiffuse" : source == 2 ? "aSpecular" : std::string(material);
}

// The coordinate set `k` as four components, expanded as Direct3D expands a short set.
std::string ExpandedSet(int k, int size) {
    const std::string a = "aTex" + std::to_string(k);
    switch (size) {
        case 1: return "vec4(" + a + ", 1.0, 0.0, 0.0)";
        case 2: return "vec4(" + a + ", 1.0, 0.0)";
        case 3: return "vec4(" + a + ", 1.0)";
        default: return a;
    }
}

}  // namespace

std::string FixedFunctionVertexSource(const VertexFeatures& f, bool flat) {
    const VertexInput& in = f.Input;
    const char* shading = flat ? "flat " : "";
    std::string s = "#version 330 core\n";
    s += "layout(location = 0) in vec3 aPosition;\n";
    if (in.Diffuse >= 0) s += "layout(location = 1) in vec4 aDiffuse;\n";
    if (in.Specular >= 0) s += "layout(location = 2) in vec4 aSpecular;\n";
    if (in.Normal >= 0) s += "layout(location = 3) in vec3 aNormal;\n";
    for (int k = 0; k < in.Sets; ++k) {
        static const char* const types[5] = {"", "float", "vec2", "vec3", "vec4"};
        s += "layout(location = " + std::to_string(4 + k) + ") in " + types[in.TexSize[k]] + " aTex" +
             std::to_string(k) + ";\n";
    }
    s += "uniform mat4 uWorldView;\nuniform mat4 uProjection;\nuniform vec4 uViewport;\nuniform vec2 uDepthRange;\n"
         "uniform vec2 uTarget;\n";
    if (f.Lighting)
        s += "uniform mat3 uNormalMatrix;\nuniform vec4 uMaterial[4];\nuniform float uPower;\nuniform vec3 uAmbient;\n"
             "uniform vec4 uLightDiffuse[8];\nuniform vec4 uLightSpecular[8];\nuniform vec4 uLightAmbient[8];\n"
             "uniform vec3 uLightPosition[8];\nuniform vec3 uLightDirection[8];\nuniform vec4 uLightAttenuation[8];\n"
             "uniform vec3 uLightSpot[8];\n";
    if (f.Fog != 0) s += "uniform vec3 uFog;\nout float vFog;\n";
    bool anyTransform = false;
    for (int k = 0; k < f.Stages; ++k) anyTransform = anyTransform || f.StageTransform[k] != 0;
    if (anyTransform) s += "uniform mat4 uTextureMatrix[8];\n";
    s += std::string(shading) + "out vec4 vDiffuse;\n" + shading + "out vec4 vSpecular;\n";
    for (int k = 0; k < f.Stages; ++k) s += "out vec2 vTex" + std::to_string(k) + ";\n";

    s += "void main() {\n"
         "    vec4 view = uWorldView * vec4(aPosition, 1.0);\n"
         "    vec4 clip = uProjection * view;\n"
         "    // The viewport as Direct3D applies it, then GL's view of the same pixel (centres on integers, rows\n"
         "    // top-down in the target's storage); w is kept so that GL clips and interpolates in perspective.\n"
         "    float w = clip.w;\n"
         "    vec3 ndc = clip.xyz / w;\n"
         "    float sx = uViewport.x + (ndc.x + 1.0) * 0.5 * uViewport.z;\n"
         "    float sy = uViewport.y + (1.0 - ndc.y) * 0.5 * uViewport.w;\n"
         "    float sz = uDepthRange.x + ndc.z * (uDepthRange.y - uDepthRange.x);\n"
         "    gl_Position = vec4(((sx + 0.5) / uTarget.x * 2.0 - 1.0) * w, ((sy + 0.5) / uTarget.y * 2.0 - 1.0) * w,\n"
         "                       (sz * 2.0 - 1.0) * w, w);\n";
    if (f.Lighting) {
        s += "    vec3 P = view.xyz;\n";
        s += in.Normal >= 0 ? "    vec3 N = uNormalMatrix * aNormal;\n" : "    vec3 N = vec3(0.0);\n";
        if (f.Normalize) s += "    if (dot(N, N) > 0.0) N = normalize(N);\n";
        s += "    vec4 md = " + MaterialColour(f.DiffuseSource, "uMaterial[0]") + ";\n";
        s += "    vec4 ma = " + MaterialColour(f.AmbientSource, "uMaterial[1]") + ";\n";
        s += "    vec4 ms = " + MaterialColour(f.SpecularSource, "uMaterial[2]") + ";\n";
        s += "    vec4 me = " + MaterialColour(f.EmissiveSource, "uMaterial[3]") + ";\n";
        s += "    vec3 ambient = vec3(0.0), diffuse = vec3(0.0), specular = vec3(0.0);\n";
        // Towards the eye: from the vertex to the origin, or the view direction reversed (the view looks along +z).
        s += f.LocalViewer ? "    vec3 E = dot(P, P) > 0.0 ? normalize(-P) : vec3(0.0, 0.0, -1.0);\n"
                           : "    vec3 E = vec3(0.0, 0.0, -1.0);\n";
        for (int k = 0; k < f.LightCount; ++k) {
            // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
            RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
            const std::string i = "[" + std::to_string(k) + "]";
            RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
            s += "    {\n";
            if (f.LightType[k] == D3DLIGHT_DIRECTIONAL) {
                s += "        vec3 L = -uLightDirection" + i + ";\n        float a = 1.0;\n";
            } else {
                s += "        vec3 V = uLightPosition" + i + " - P;\n        float d = length(V);\n"
                     "        vec3 L = d > 0.0 ? V / d : vec3(0.0);\n"
                     "        vec4 k = uLightAttenuation" + i + ";\n"
                     "        float q = k.x + k.y * d + k.z * d * d;\n"
                     "        float a = d > k.w ? 0.0 : q > 0.0 ? 1.0 / q : 1.0;\n";
                if (f.LightType[k] == D3DLIGHT_SPOT)
                    s += "        vec3 c = uLightSpot" + i + ";\n"
                         "        float rho = dot(-L, uLightDirection" + i + ");\n"
                         "        a *= rho > c.x ? 1.0 : rho <= c.y ? 0.0 : pow((rho - c.y) / (c.x - c.y), c.z);\n";
            }
            s += "        ambient += uLightAmbient" + i + ".rgb * a;\n"
                 "        float nl = dot(N, L);\n"
                 "        if (nl > 0.0) {\n"
                 "            diffuse += uLightDiffuse" + i + ".rgb * nl * a;\n";
            if (f.Specular)
                s += "            vec3 H = E + L;\n"
                     "            float nh = dot(H, H) > 0.0 ? dot(N, normalize(H)) : 0.0;\n"
                     "            if (nh > 0.0) specular += uLightSpecular" + i + ".rgb * pow(nh, uPower) * a;\n";
            s += "        }\n    }\n";
        }
        s += "    vDiffuse = vec4(clamp(me.rgb + ma.rgb * (uAmbient + ambient) + md.rgb * diffuse, 0.0, 1.0),"
             " clamp(md.a, 0.0, 1.0));\n";
        s += "    vSpecular = vec4(clamp(ms.rgb * specular, 0.0, 1.0), 1.0);\n";
    } else {
        s += in.Diffuse >= 0 ? "    vDiffuse = aDiffuse;\n" : "    vDiffuse = vec4(1.0);\n";
        s += in.Specular >= 0 ? "    vSpecular = aSpecular;\n" : "    vSpecular = vec4(0.0);\n";
    }
    if (f.Fog != 0) {
        s += f.RangeFog ? "    float depth = length(view.xyz);\n" : "    float depth = view.z;\n";
        switch (f.Fog) {
            case D3DFOG_EXP: s += "    vFog = exp(-depth * uFog.z);\n"; break;
            case D3DFOG_EXP2: s += "    vFog = exp(-(depth * uFog.z) * (depth * uFog.z));\n"; break;
            default: s += "    vFog = (uFog.y - depth) * uFog.x;\n"; break;  // uFog.x: 1 / (end - start)
        }
        s += "    vFog = clamp(vFog, 0.0, 1.0);\n";
    }
    for (int k = 0; k < f.Stages; ++k) {
        const std::string out = "    vTex" + std::to_string(k) + " = ";
        const int set = f.StageSet[k];
        if (set < 0) {
            s += out + "vec2(0.0);\n";
            continue;
        }
        const std::string value = ExpandedSet(set, in.TexSize[set]);
        if (f.StageTransform[k] == 0)
            s += out + "(" + value + ").xy;\n";
        else if (f.StageTransform[k] == 1)
            s += out + "vec2((uTextureMatrix[" + std::to_string(k) + "] * " + value + ").x, 0.0);\n";
        else
            s += out + "(uTextureMatrix[" + std::to_string(k) + "] * " + value + ").xy;\n";
    }
    s += "}\n";
    return s;
}

}  // namespace Win32::D3D9
