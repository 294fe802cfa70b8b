// The Direct3D 11 model and standard-3D shaders: every table entry is the one GLSL template with its switches,
// its #if lines resolved here so that each code holds only what its variant runs.
//
// Model tables (pack order; a alpha test, f fog mode, b normal map, s skin kind, h shadow maps, m second-layer
// code, d and q toon ramp bits, p sphere code, L light count, T three-light type number, C three-light class
// number): per-pixel vertex (f + 4 (b + 2 (s + 3h))), per-pixel toon-1, toon-2 and standard pixel, special
// pixel (a + 2 type), shadow-map outline vertex (b + 2s), outline vertex (f + 4 (b + 2s)), shadow-map vertex,
// unlit vertex, vertex-lighting vertex (T + 20 (f + 4 (b + 2 (s + 3h)))), shadow-map toon pixel, shadow-map pixel,
// unlit toon-1, toon-2 and standard pixel, vertex-lighting toon-1, toon-2 and standard pixel, alternative-output
// pixel (b).
#include "tools/shaders/ModelShaders.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Library/Main/Windows/DxLightCombinations.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Variants.h"
#include "tools/shaders/ShaderText.h"

namespace ModelShaders {

using ArchiveWriter::Bytes;
using namespace Win32;
using namespace Win32::D3D9;

namespace {

const char* const kTemplate =
#include "tools/shaders/ModelShaderTemplate.glsl.inc"
    ;

constexpr BYTE POSITION = 0, BLENDWEIGHT = 1, BLENDINDICES = 2, NORMAL = 3, TEXCOORD = 5, TANGENT = 6, BINORMAL = 7,
               COLOR = 10;

// The switches of one variant (names as the template reads them).
struct Variant {
    std::map<std::string, int> On{{"VS_STAGE", 0}, {"MODEL", 1},   {"BUMP", 0},     {"SKIN", 0},   {"LIGHTING", 0},
                                  {"LT0", 0},      {"LT1", 0},     {"LT2", 0},      {"LT3", 0},    {"LT4", 0},
                                  {"LT5", 0},      {"LCOUNT", 0},  {"LC0", 0},      {"LC1", 0},    {"LC2", 0},
                                  {"FOG", 0},      {"SHADOW", 0},  {"SHADOWPASS", 0}, {"OUTLINE", 0}, {"ALTOUT", 0},
                                  {"MTYPE", 0},    {"TOON_D", 0},  {"TOON_Q", 0},   {"SPHERE", 0}, {"MULTI", 0},
                                  {"ATEST", 0},    {"D3D9", 0},    {"SPEC", 0},     {"SPECMAP", 0}};
    Variant& Set(const char* name, int value) {
        On[name] = value;
        return *this;
    }
    int operator[](const char* name) const { return On.at(name); }
    std::string Defines() const {
        std::string s;
        for (const auto& [name, value] : On) s += "#define " + name + " " + std::to_string(value) + "\n";
        return s;
    }
};

// The value of a switch expression: names of switches, whole numbers, ! && || == != < <= > >= and brackets.
class Condition {
public:
    Condition(const std::string& text, const Variant& v) : m_text(text), m_variant(v) {}
    int Value() {
        const int value = Or();
        Skip();
        if (m_at != m_text.size()) Fail();
        return value;
    }

private:
    void Skip() {
        while (m_at < m_text.size() && m_text[m_at] == ' ') ++m_at;
    }
    bool Take(const char* token) {
        Skip();
        const std::size_t n = std::strlen(token);
        if (m_text.compare(m_at, n, token) != 0) return false;
        // "<" and ">" do not take the first half of "<=" and ">=".
        if (n == 1 && (token[0] == '<' || token[0] == '>' || token[0] == '!') && m_at + 1 < m_text.size() &&
            m_text[m_at + 1] == '=')
            return false;
        m_at += n;
        return true;
    }
    [[noreturn]] void Fail() {
        std::fprintf(stderr, "shaders: cannot read the condition \"%s\"\n", m_text.c_str());
        std::exit(1);
    }
    int Or() {
        int v = And();
        while (Take("||")) v = And() || v;
        return v;
    }
    int And() {
        int v = Compare();
        while (Take("&&")) v = Compare() && v;
        return v;
    }
    int Compare() {
        const int a = Unary();
        if (Take("==")) return a == Unary();
        if (Take("!=")) return a != Unary();
        if (Take(">=")) return a >= Unary();
        if (Take("<=")) return a <= Unary();
        if (Take(">")) return a > Unary();
        if (Take("<")) return a < Unary();
        return a;
    }
    int Unary() {
        if (Take("!")) return !Unary();
        if (Take("(")) {
            const int v = Or();
            if (!Take(")")) Fail();
            return v;
        }
        Skip();
        std::size_t end = m_at;
        while (end < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[end])) || m_text[end] == '_')) ++end;
        if (end == m_at) Fail();
        const std::string word = m_text.substr(m_at, end - m_at);
        m_at = end;
        if (std::isdigit(static_cast<unsigned char>(word[0]))) return std::stoi(word);
        const auto found = m_variant.On.find(word);
        if (found == m_variant.On.end()) Fail();
        return found->second;
    }

    const std::string& m_text;
    const Variant& m_variant;
    std::size_t m_at = 0;
};

// The template with the switches' choices made: only the lines the variant takes, without comments and blank
// lines, after the switch definitions (the code still names some switches).
std::string Source(const Variant& v, const std::string& text) {
    // A level of #ifdef or #ifndef is the compiler's: its lines stay in the code (in an active level).
    struct Level {
        bool Outer, Taken, Active, Kept = false;
    };
    std::vector<Level> levels;
    bool active = true;
    std::string out = v.Defines();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        if (line.compare(first, 2, "//") == 0) continue;
        if (line.compare(0, 7, "#ifdef ") == 0 || line.compare(0, 8, "#ifndef ") == 0) {
            levels.push_back({active, true, active, true});
            if (active) out += line + '\n';
        } else if (!levels.empty() && levels.back().Kept && (line == "#else" || line == "#endif")) {
            if (levels.back().Outer) out += line + '\n';
            if (line == "#endif") levels.pop_back();
        } else if (line.compare(0, 4, "#if ") == 0) {
            const bool taken = active && Condition(line.substr(4), v).Value() != 0;
            levels.push_back({active, taken, taken});
            active = taken;
        } else if (line.compare(0, 6, "#elif ") == 0) {
            Level& l = levels.back();
            l.Active = l.Outer && !l.Taken && Condition(line.substr(6), v).Value() != 0;
            l.Taken = l.Taken || l.Active;
            active = l.Active;
        } else if (line == "#else") {
            Level& l = levels.back();
            l.Active = l.Outer && !l.Taken;
            l.Taken = true;
            active = l.Active;
        } else if (line == "#endif") {
            active = levels.back().Outer;
            levels.pop_back();
        } else if (active) {
            out += line;
            out += '\n';
        }
    }
    if (!levels.empty()) {
        std::fprintf(stderr, "shaders: the template leaves an #if open\n");
        std::exit(1);
    }
    return out;
}

Bytes Vertex(const Variant& v) {
    std::vector<ShaderInput> in{{POSITION, 0}, {NORMAL, 0}, {COLOR, 0}, {COLOR, 1}, {TEXCOORD, 0}, {TEXCOORD, 1}};
    if (v["BUMP"]) in.push_back({TANGENT, 0}), in.push_back({BINORMAL, 0});
    if (v["SKIN"] >= 1) in.push_back({BLENDINDICES, 0}), in.push_back({BLENDWEIGHT, 0});
    if (v["SKIN"] >= 2) in.push_back({BLENDINDICES, 1}), in.push_back({BLENDWEIGHT, 1});
    Variant s = v;
    s.Set("VS_STAGE", 1);
    return ShaderText::CodeBytes(ShaderStageVertex, in, Source(s, kTemplate));
}

Bytes Pixel(const Variant& v) { return ShaderText::CodeBytes(ShaderStagePixel, {}, Source(v, kTemplate)); }

// A standard-3D pixel shader: the template's lit colours through the stage program of shader kind `kind`.
Bytes Pixel3D(Variant v, int kind) {
    v.Set("MODEL", 0);
    if (v["SHADOWPASS"]) return Pixel(v);
    std::string stage = ShaderText::StageCode(RaZod::Graphics_D3D9_StageProgram(kind, 0, 1, 1, 1));
    ShaderText::Replace(stage, "in vec4 vDiffuse;\nin vec4 vSpecular;\nin vec2 vTex0;\nin vec2 vTex1;\n", "");
    ShaderText::Replace(stage, "    vec4 diffuse = vDiffuse;\n    vec4 specular = vSpecular;\n",
                        "    vec4 diffuse, specular;\n    Shade3D(diffuse, specular);\n");
    ShaderText::Replace(stage, "    oC0 = current;\n}",
                        "    current.rgb = min(current.rgb + specular.rgb * vSpc.w, vec3(1.0));\n"
                        "    Target0 = Finish(current);\n}");
    return ShaderText::CodeBytes(ShaderStagePixel, {}, Source(v, kTemplate) + stage);
}

RaZod::LightCombinationTables Combinations() {
    RaZod::LightCombinationTables t;
    RaZod::LightCombinations_Build(&t);
    return t;
}

void SetTypes(Variant& v, const std::uint8_t* types, int count) {
    static const char* const names[] = {"LT0", "LT1", "LT2", "LT3", "LT4", "LT5"};
    for (int k = 0; k < count; ++k) v.Set(names[k], types[k]);
}

void SetClasses(Variant& v, const std::uint8_t* classes) {
    v.Set("LC0", classes[0]).Set("LC1", classes[1]).Set("LC2", classes[2]);
}

}  // namespace

std::vector<Bytes> ModelCodes() {
    const RaZod::LightCombinationTables lights = Combinations();
    std::vector<Bytes> codes;
    auto base = [] { return Variant(); };
    // per-pixel lighting vertex shaders
    for (int i = 0; i < 48; ++i)
        codes.push_back(Vertex(base().Set("LIGHTING", 2).Set("FOG", i % 4).Set("BUMP", i / 4 % 2)
                                   .Set("SKIN", i / 8 % 3).Set("SHADOW", i / 24)));
    // per-pixel toon-1, toon-2 and standard pixel shaders
    for (int i = 0; i < 192; ++i) {
        const int r = i / 12;
        codes.push_back(Pixel(base().Set("LIGHTING", 2).Set("MTYPE", 1).Set("ATEST", i % 2).Set("LCOUNT", i / 2 % 6 + 1)
                                  .Set("BUMP", r % 2).Set("TOON_Q", r / 2 % 2).Set("TOON_D", r / 4 % 2).Set("SHADOW", r / 8)));
    }
    for (int i = 0; i < 72; ++i) {
        const int r = i / 12;
        codes.push_back(Pixel(base().Set("LIGHTING", 2).Set("MTYPE", 2).Set("ATEST", i % 2).Set("LCOUNT", i / 2 % 6 + 1)
                                  .Set("SPHERE", r % 3).Set("SHADOW", r / 3)));
    }
    for (int i = 0; i < 240; ++i) {
        const int r = i / 12;
        codes.push_back(Pixel(base().Set("LIGHTING", 2).Set("ATEST", i % 2).Set("LCOUNT", i / 2 % 6 + 1)
                                  .Set("BUMP", r % 2).Set("MULTI", r / 2 % 5).Set("SHADOW", r / 10)));
    }
    // special-material pixel shaders (types 3-8; the entries of types 0-2 are their unlit forms)
    for (int i = 0; i < 18; ++i) codes.push_back(Pixel(base().Set("ATEST", i % 2).Set("MTYPE", i / 2)));
    // shadow-map outline, outline, shadow-map and unlit vertex shaders
    for (int i = 0; i < 6; ++i)
        codes.push_back(Vertex(base().Set("SHADOWPASS", 1).Set("OUTLINE", 1).Set("BUMP", i % 2).Set("SKIN", i / 2)));
    for (int i = 0; i < 24; ++i)
        codes.push_back(Vertex(base().Set("OUTLINE", 1).Set("FOG", i % 4).Set("BUMP", i / 4 % 2).Set("SKIN", i / 8)));
    for (int i = 0; i < 6; ++i) codes.push_back(Vertex(base().Set("SHADOWPASS", 1).Set("BUMP", i % 2).Set("SKIN", i / 2)));
    for (int i = 0; i < 24; ++i)
        codes.push_back(Vertex(base().Set("FOG", i % 4).Set("BUMP", i / 4 % 2).Set("SKIN", i / 8)));
    // vertex-lighting vertex shaders
    for (int i = 0; i < 960; ++i) {
        Variant v = base().Set("LIGHTING", 1);
        SetTypes(v, lights.ThreeLightTypes[i % 20], 3);
        const int r = i / 20;
        codes.push_back(Vertex(v.Set("FOG", r % 4).Set("BUMP", r / 4 % 2).Set("SKIN", r / 8 % 3).Set("SHADOW", r / 24)));
    }
    // shadow-map toon pixel shaders (type 1: a + 2d; type 2: 12 + a + 4p) and shadow-map pixel shaders
    for (int i = 0; i < 24; ++i) {
        Variant v = base().Set("SHADOWPASS", 1).Set("ATEST", i % 2);
        if (i < 12)
            v.Set("MTYPE", 1).Set("TOON_D", i / 2 % 2);
        else
            v.Set("MTYPE", 2).Set("SPHERE", (i - 12) / 4 % 3);
        codes.push_back(Pixel(v));
    }
    for (int i = 0; i < 2; ++i) codes.push_back(Pixel(base().Set("SHADOWPASS", 1).Set("ATEST", i)));
    // unlit toon-1, toon-2 and standard pixel shaders
    for (int i = 0; i < 4; ++i) codes.push_back(Pixel(base().Set("MTYPE", 1).Set("ATEST", i % 2).Set("TOON_D", i / 2)));
    for (int i = 0; i < 4; ++i) codes.push_back(Pixel(base().Set("MTYPE", 2).Set("ATEST", i % 2)));
    for (int i = 0; i < 10; ++i) codes.push_back(Pixel(base().Set("ATEST", i % 2).Set("MULTI", i / 2)));
    // vertex-lighting toon-1, toon-2 and standard pixel shaders
    for (int i = 0; i < 320; ++i) {
        Variant v = base().Set("LIGHTING", 1).Set("MTYPE", 1).Set("ATEST", i % 2);
        SetClasses(v, lights.ThreeLightReducedTypes[i / 2 % 10]);
        const int r = i / 20;
        codes.push_back(Pixel(v.Set("BUMP", r % 2).Set("TOON_Q", r / 2 % 2).Set("TOON_D", r / 4 % 2).Set("SHADOW", r / 8)));
    }
    for (int i = 0; i < 120; ++i) {
        Variant v = base().Set("LIGHTING", 1).Set("MTYPE", 2).Set("ATEST", i % 2);
        SetClasses(v, lights.ThreeLightReducedTypes[i / 2 % 10]);
        const int r = i / 20;
        codes.push_back(Pixel(v.Set("SPHERE", r % 3).Set("SHADOW", r / 3)));
    }
    for (int i = 0; i < 400; ++i) {
        Variant v = base().Set("LIGHTING", 1).Set("ATEST", i % 2);
        SetClasses(v, lights.ThreeLightReducedTypes[i / 2 % 10]);
        const int r = i / 20;
        codes.push_back(Pixel(v.Set("BUMP", r % 2).Set("MULTI", r / 2 % 5).Set("SHADOW", r / 10)));
    }
    // alternative-output pixel shaders
    for (int i = 0; i < 2; ++i) codes.push_back(Pixel(base().Set("ALTOUT", 1).Set("BUMP", i)));
    return codes;
}

std::vector<Bytes> Normal3DCodes() {
    const RaZod::LightCombinationTables lights = Combinations();
    std::vector<Bytes> codes;
    auto base = [] { return Variant().Set("MODEL", 0); };
    // pixel-lighting vertex shaders [fog + 4 shadow] and pixel shaders [a + 2 (kind + 7 (six + 84 shadow))]
    for (int i = 0; i < 8; ++i) codes.push_back(Vertex(base().Set("LIGHTING", 2).Set("FOG", i % 4).Set("SHADOW", i / 4)));
    for (int i = 0; i < 2352; ++i) {
        Variant v = base().Set("LIGHTING", 2).Set("ATEST", i % 2);
        const int r = i / 14;
        SetTypes(v, lights.SixLightTypes[r % 84], 6);
        codes.push_back(Pixel3D(v.Set("SHADOW", r / 84), i / 2 % 7));
    }
    // shadow-pass vertex, unlit vertex [fog], vertex-lighting vertex [three + 20 (fog + 4 shadow)]
    for (int i = 0; i < 2; ++i) codes.push_back(Vertex(base().Set("SHADOWPASS", 1)));
    for (int i = 0; i < 4; ++i) codes.push_back(Vertex(base().Set("FOG", i)));
    for (int i = 0; i < 160; ++i) {
        Variant v = base().Set("LIGHTING", 1);
        SetTypes(v, lights.ThreeLightTypes[i % 20], 3);
        codes.push_back(Vertex(v.Set("FOG", i / 20 % 4).Set("SHADOW", i / 80)));
    }
    // shadow-pass pixel [a], unlit pixel [kind x 2 + a], vertex-lighting pixel [a + 2 (kind + 7 (reduced + 10 shadow))]
    for (int i = 0; i < 2; ++i) codes.push_back(Pixel3D(base().Set("SHADOWPASS", 1).Set("ATEST", i), 0));
    for (int i = 0; i < 14; ++i) codes.push_back(Pixel3D(base().Set("ATEST", i % 2), i / 2));
    for (int i = 0; i < 280; ++i) {
        Variant v = base().Set("LIGHTING", 1).Set("ATEST", i % 2);
        const int r = i / 14;
        SetClasses(v, lights.ThreeLightReducedTypes[r % 10]);
        codes.push_back(Pixel3D(v.Set("SHADOW", r / 10), i / 2 % 7));
    }
    return codes;
}

// ---- Direct3D 9 ----

namespace {

// The Direct3D 9 packs hold thousands of variants: each source keeps only the switch definitions it still names
// and loses its indentation.
std::string Compact(const std::string& text) {
    std::string out, body;
    std::vector<std::string> defines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        line.erase(0, first);
        if (line.compare(0, 8, "#define ") == 0 && line.find('(') == std::string::npos &&
            std::isdigit(static_cast<unsigned char>(line.back())) && body.empty()) {
            defines.push_back(line);
            continue;
        }
        body += line;
        body += '\n';
    }
    auto named = [&](const std::string& name) {
        for (std::size_t p = body.find(name); p != std::string::npos; p = body.find(name, p + 1)) {
            const bool before = p == 0 || !(std::isalnum(static_cast<unsigned char>(body[p - 1])) || body[p - 1] == '_');
            const std::size_t q = p + name.size();
            const bool after = q >= body.size() || !(std::isalnum(static_cast<unsigned char>(body[q])) || body[q] == '_');
            if (before && after) return true;
        }
        return false;
    };
    for (const std::string& d : defines) {
        const std::size_t nameEnd = d.find(' ', 8);
        if (named(d.substr(8, nameEnd - 8))) out += d + "\n";
    }
    return out + body;
}

Bytes D3D9Pixel(const Variant& v) { return ShaderText::CodeBytes(ShaderStagePixel, {}, Compact(Source(v, kTemplate))); }

// A D3D9 model vertex shader: the inputs its declaration gives by name.
Bytes D3D9Vertex(const Variant& v) {
    std::vector<ShaderInput> in{{POSITION, 0}, {NORMAL, 0}, {COLOR, 0}, {COLOR, 1}, {TEXCOORD, 0}, {TEXCOORD, 1}};
    if (v["BUMP"]) in.push_back({TANGENT, 0}), in.push_back({BINORMAL, 0});
    if (v["SKIN"] >= 1) in.push_back({BLENDINDICES, 0}), in.push_back({BLENDWEIGHT, 0});
    if (v["SKIN"] >= 2) in.push_back({BLENDINDICES, 1}), in.push_back({BLENDWEIGHT, 1});
    Variant s = v;
    s.Set("VS_STAGE", 1);
    return ShaderText::CodeBytes(ShaderStageVertex, in, Compact(Source(s, kTemplate)));
}

// The variants found so far, by file; a file reached again must be the same variant.
class D3D9Variants {
public:
    void Add(const std::string& name, const Variant& v) {
        const auto found = m_variants.find(name);
        if (found == m_variants.end()) {
            m_variants.emplace(name, v);
        } else if (found->second.On != v.On) {
            std::fprintf(stderr, "shaders: the Direct3D 9 model variant %s stands for two different shaders\n",
                         name.c_str());
            std::exit(1);
        }
    }
    bool Has(const std::string& name) const { return m_variants.count(name) != 0; }
    const std::map<std::string, Variant>& All() const { return m_variants; }

private:
    std::map<std::string, Variant> m_variants;
};

// The material inputs the digits read, every value each can take (the second layer's blend mode 0-3).
template <class Visit>
void ForEachMaterial(Visit visit) {
    for (int type = 0; type <= 8; ++type)
        for (int specular = 0; specular < 2; ++specular)
            for (int diffuseRamp = 0; diffuseRamp < 3; ++diffuseRamp)
                for (int specularRamp = 0; specularRamp < 2; ++specularRamp)
                    for (int sphere = -1; sphere <= 3; ++sphere)
                        for (int layers = 0; layers < 5; ++layers)
                            for (int normal = 0; normal < 2; ++normal)
                                for (int specularMap = 0; specularMap < 2; ++specularMap) {
                                    // Only toon materials read the ramps and the sphere map.
                                    if (type != 1 && (diffuseRamp != 0 || specularRamp != 0)) continue;
                                    if (type != 2 && sphere != -1) continue;
                                    if (type == 2 && specularRamp != 0) continue;
                                    visit(RaZod::D3D9ModelMaterialDigits{type, specular, diffuseRamp, specularRamp,
                                                                         sphere, layers == 0 ? 1 : 2,
                                                                         layers == 0 ? 0 : layers - 1, normal,
                                                                         specularMap});
                                }
}

// The pixel switches of a material (lights set by the caller).
void SetMaterial(Variant& v, const RaZod::D3D9ModelMaterialDigits& m) {
    v.Set("MTYPE", m.Type).Set("BUMP", m.NormalMap);
    if (m.Type == 0)
        v.Set("SPEC", m.Specular).Set("SPECMAP", m.SpecularMap).Set("MULTI", m.DiffuseLayerCount >= 2 ? m.SecondLayerBlendMode + 1 : 0);
    if (m.Type == 1)
        v.Set("TOON_D", m.DiffuseRampBlendType == 2).Set("TOON_Q", m.SpecularRampBlendType == 1 && m.Specular)
            .Set("SPEC", m.Specular);
    if (m.Type == 2) v.Set("SPHERE", m.SphereBlendType == 1 ? 2 : m.SphereBlendType == 2 ? 1 : 0);
    // The pixel shaders of toon type 2 and of the unlit kinds read no normal map, as on Direct3D 11, whose tables
    // give them no normal-map digit.
    if (m.Type >= 2) v.Set("BUMP", 0);
}

}  // namespace

std::map<std::string, Bytes> D3D9ModelFiles() {
    const RaZod::LightCombinationTables lights = Combinations();
    D3D9Variants variants;
    auto base = [] { return Variant().Set("D3D9", 1); };
    char name[64];
    std::set<std::pair<int, int>> seen;
    // Every light setting: types 0-3 of lights 0-5 (0: not taking part), every fog mode.
    for (int code = 0; code < 4096; ++code) {
        const int t[6] = {code >> 10 & 3, code >> 8 & 3, code >> 6 & 3, code >> 4 & 3, code >> 2 & 3, code & 3};
        const bool moreThanThree = t[3] != 0 || t[4] != 0 || t[5] != 0;
        int lightBase[4];
        RaZod::Graphics_D3D9_ModelVariantBase(lights, t, 0, 0, 0, lightBase);
        const int threeNumber = lightBase[0] / 2 % 20, reducedNumber = lightBase[1] / 2 % 10,
                  sixNumber = lightBase[3] / 2 % 84;
        // The light digits of every index are independent of the material's and the fog's: the first light
        // setting with a number stands for all that share it (for the per-pixel pair, the first that selects it).
        const bool lit = RaZod::MV1_D3D9_LitVertexVariant(lightBase[0]) && RaZod::MV1_D3D9_LitPixelVariant(lightBase[1]);
        const bool newThree = seen.insert({0, threeNumber}).second, newReduced = seen.insert({1, reducedNumber}).second;
        const bool newSix = moreThanThree && lit && seen.insert({2, sixNumber}).second;
        if (!newThree && !newReduced && !newSix) continue;
        for (int fog = 0; fog < 4; ++fog)
            ForEachMaterial([&](const RaZod::D3D9ModelMaterialDigits& m) {
                for (int skinning = 0; skinning < 3; ++skinning) {
                    int v[4];
                    RaZod::Graphics_D3D9_ModelVariantBase(lights, t, fog, 0, 0, v);
                    RaZod::MV1_D3D9_AddMaterialDigits(v, m);
                    RaZod::MV1_D3D9_AddSkinningDigit(v, skinning);
                    if (newThree) {
                        // The plain vertex shader: the lights of its three-light number (none for the special types).
                        // (Its switches are its digits: a file reached again is the same shader.)
                        if (v[0] < 512)
                            std::snprintf(name, sizeof name, "model_table/%d.vso", v[0]);
                        else
                            std::snprintf(name, sizeof name, "model/vs_%d.vso", v[0]);
                        if (!variants.Has(name)) {
                            Variant vs = base().Set("LIGHTING", 1).Set("FOG", v[0] / 40 % 4).Set("BUMP", v[0] / 160 % 2)
                                             .Set("SKIN", v[0] / 320 % 3);
                            SetTypes(vs, lights.ThreeLightTypes[v[0] / 2 % 20], 3);
                            variants.Add(name, vs);
                        }
                    }
                    if (newReduced && fog == 0 && skinning == 0) {
                        // The plain pixel shader: lit when a light among 0-2 takes part.
                        const int reduced = v[1] / 2 % 10;
                        Variant ps = base();
                        if (reduced != 0 && m.Type < 3) {
                            ps.Set("LIGHTING", 1);
                            SetClasses(ps, lights.ThreeLightReducedTypes[reduced]);
                        }
                        SetMaterial(ps, m);
                        std::snprintf(name, sizeof name, "model/ps_%d.pso", v[1]);
                        variants.Add(name, ps);
                    }
                    // The per-pixel pair stands in only for a lit model pair with lights beyond the third.
                    if (newSix && RaZod::MV1_D3D9_LitVertexVariant(v[0]) && RaZod::MV1_D3D9_LitPixelVariant(v[1])) {
                        std::snprintf(name, sizeof name, "model/vs_ppl_%d.vso", v[2]);
                        if (!variants.Has(name))
                            variants.Add(name, base().Set("LIGHTING", 2).Set("FOG", v[2] % 4).Set("BUMP", v[2] / 4 % 2)
                                                   .Set("SKIN", v[2] / 8 % 3));
                        if (fog == 0 && skinning == 0) {
                            Variant ps = base().Set("LIGHTING", 2);
                            SetTypes(ps, lights.SixLightTypes[v[3] / 2 % 84], 6);
                            SetMaterial(ps, m);
                            std::snprintf(name, sizeof name, "model/ps_ppl_%d.pso", v[3]);
                            variants.Add(name, ps);
                        }
                    }
                }
            });
    }
    std::map<std::string, Bytes> files;
    std::map<std::string, Bytes> made;  // the same source is written once and copied
    for (const auto& [file, v] : variants.All()) {
        const bool vertex = file.find(".vso") != std::string::npos;
        std::string key(1, vertex ? 'v' : 'p');
        key += v.Defines();
        auto found = made.find(key);
        if (found == made.end()) found = made.emplace(key, vertex ? D3D9Vertex(v) : D3D9Pixel(v)).first;
        files.emplace(file, found->second);
    }
    return files;
}

}  // namespace ModelShaders
