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
#include <string>

#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Library/Main/Windows/DxLightCombinations.h"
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
                                  {"ATEST", 0}};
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
    struct Level {
        bool Outer, Taken, Active;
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
        if (line.compare(0, 4, "#if ") == 0) {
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

}  // namespace ModelShaders
