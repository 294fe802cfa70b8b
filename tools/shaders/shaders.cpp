// shaders: writes the built-in shader code of both Direct3D back ends, run by the build.
//
//   shaders <D3D11ShaderPacks.inc> <Direct3D 9 shader folder>
//
// The Direct3D 11 packs become a C++ include of five char arrays (Base64 texts of LZ data): the base pack (259
// u16 sizes, then the codes: 8 standard vertex shaders, 14 untextured and 224 textured 2D pixel shaders, the mask
// and reverse-mask shaders, the three simple-transfer shaders), the filter table (the 512 channel-mixing variants)
// and filter archive (the named filter and blend shaders), the standard-3D and model packs (ModelShaders.cpp). The
// Direct3D 9 base archive's named files are written into <folder>/base/, its filter shaders into <folder>/filter/
// and its channel-mixing variants into <folder>/filter_table/, its model shaders into <folder>/model_table/ and
// <folder>/model/ with their list <folder>/model_variants.txt.
//
// Every code is our shader code (the header of the stand-ins, then GLSL). The 2D pixel shaders are the stage
// programs of the Direct3D 9 back end written as GLSL by the same writer the stand-in's fixed-function path
// uses, so both back ends draw the same pixel maths.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Platform/Win32/d3d9/D3D9FixedFunction.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"
#include "tools/archive/ArchiveWriter.h"
#include "tools/shaders/FilterShaders.h"
#include "tools/shaders/ModelShaders.h"
#include "tools/shaders/ShaderText.h"

namespace fs = std::filesystem;
using ArchiveWriter::Bytes;
using namespace Win32;
using namespace Win32::D3D9;
using ShaderText::CodeBytes;
using ShaderText::Replace;
using ShaderText::StageCode;

namespace {

// The vertex usages of the 2D shaders' inputs.
constexpr BYTE POSITION = 0, TEXCOORD = 5, COLOR = 10;

// The fill variant: the first stage's texture colour becomes the factor colour.
void PatchFill(RaZod::D3D9StageProgram& p) {
    if (p.Count == 0) return;
    RaZod::D3D9StageRecord& r = p.Records[0];
    if (r.ColorArg1 == static_cast<int>(D3DTA_TEXTURE)) r.ColorArg1 = D3DTA_TFACTOR;
    if (r.ColorArg1 == static_cast<int>(D3DTA_COMPLEMENT | D3DTA_TEXTURE)) r.ColorArg1 = D3DTA_COMPLEMENT | D3DTA_TFACTOR;
}

// ---- Direct3D 11 ----

const char* const kPixelParams =
    "layout(std140) uniform PSConstants1 {\n"
    "    vec4 uFactor;\n"
    "    float AlphaMultiplied;\n"
    "    float AlphaRef;\n"
    "    float Unused0, Unused1;\n"
    "    int AlphaTestMode;\n"
    "    int SwitchInt;\n"
    "    int Unused2, Unused3;\n"
    "    vec3 SwitchFloat3;\n"
    "    float SwitchFloat;\n"
    "    vec4 AdditiveColor;\n"
    "};\n";

const char* const kPixelInputs = "in vec4 vDiffuse;\nin vec4 vSpecular;\nin vec2 vTex0;\nin vec2 vTex1;\n";

// A 2D pixel shader: the program with stage k sampling shader-resource slot slots[k] (-1: none), the alpha test
// (general: any comparison of the library's codes; else "greater"), the additive colour and the alpha-multiplied
// colour switch. whiteFactor: the programs' factor colour is white, as Direct3D 9 sets it for these draws; the
// pipeline sets the factor only for blend-graph draws, so these shaders must not read what a wipe left there.
// The wipe's ramp, as the software renderer builds its ramp table: the blend value v (0-255) becomes
// 256 v / d + 256 - o, clamped to 0-255, with d (range + 1) and o (the border's offset) in the factor's red and
// green. Integer steps, so that every value lands on the software renderer's level.
const char* const kBlendRamp =
    "float BlendRamp(float v) {\n"
    "    int i = int(floor(v * 255.0 + 0.5));\n"
    "    int d = max(int(uFactor.r + 0.5), 1);\n"
    "    int r = (256 * i) / d + 256 - int(uFactor.g + 0.5);\n"
    "    return float(clamp(r, 0, 255)) / 255.0;\n"
    "}\n";

std::string D3D11PixelBody(const RaZod::D3D9StageProgram& p, const std::vector<int>& slots, bool general,
                           bool untextured, bool whiteFactor, bool wipeRamp = false) {
    std::string s = StageCode(p);
    // The wipe: stage 0 takes the blend value and the ramp turns it into the weight that the later stages
    // multiply by the image's alpha and the strength.
    if (wipeRamp) Replace(s, "    // stage 1\n", "    current.a = BlendRamp(current.a);\n    // stage 1\n");
    if (whiteFactor) s = std::regex_replace(s, std::regex("\\buFactor\\b"), "vec4(1.0)");
    Replace(s, "in vec4 vDiffuse;\nin vec4 vSpecular;\nin vec2 vTex0;\nin vec2 vTex1;\n", "");
    std::string head = kPixelInputs;
    head += kPixelParams;
    head += "layout(location = 0) out vec4 Target0;\n";
    if (wipeRamp) head += kBlendRamp;
    std::vector<bool> declared(8, false);
    for (int k = 0; k < 8; ++k) {
        const int slot = k < static_cast<int>(slots.size()) ? slots[k] : -1;
        if (slot >= 0 && !declared[static_cast<std::size_t>(slot)]) {
            head += "uniform sampler2D Texture" + std::to_string(slot) + ";\n";
            declared[static_cast<std::size_t>(slot)] = true;
        }
        if (slot >= 0) {
            head += "#define s" + std::to_string(k) + " Texture" + std::to_string(slot) + "\n";
        } else {
            // A stage without a texture reads what GL gives for an empty unit (Direct3D 9 binds none there).
            s = std::regex_replace(s, std::regex("texture\\(s" + std::to_string(k) + ", [^;]*\\)"),
                                   "vec4(0.0, 0.0, 0.0, 1.0)");
        }
    }
    // Without a texture the programs that multiply by one read white (Direct3D 9 binds a white texture there).
    if (untextured) s = std::regex_replace(s, std::regex("tex = texture\\(s[0-9]+, [^;]*\\);"), "tex = vec4(1.0);");
    // The tail's three parts can each be switched off by a define, for the library's copies that it draws with
    // while the constants make the part do nothing (see DxGraphicsD3D11Pixel2D.cpp). Every stage clamps, so
    // current lies in 0-1 here.
    std::string tail = "#ifndef DROP_ALPHA_TEST\n";
    tail += "    float a = floor(current.a * 255.0 + 0.5);\n    float r = floor(AlphaRef * 255.0 + 0.5);\n";
    if (general)
        tail += "    bool pass = AlphaTestMode == 2 ? a < r : AlphaTestMode == 3 ? a == r : AlphaTestMode == 4 ? a <= r :\n"
                "                AlphaTestMode == 5 ? a > r : AlphaTestMode == 6 ? a != r : AlphaTestMode == 7 ? a >= r :\n"
                "                AlphaTestMode != 1;\n    if (!pass) discard;\n";
    else
        tail += "    if (!(a > r)) discard;\n";
    tail += "#endif\n#ifndef DROP_ADDITIVE_COLOR\n"
            "    current.rgb = min(current.rgb + AdditiveColor.rgb, vec3(1.0));\n"
            "#endif\n#ifndef DROP_ALPHA_MULTIPLIED\n"
            "    if (AlphaMultiplied != 0.0) current.rgb *= current.a;\n"
            "#endif\n"
            "    Target0 = current;\n}";
    Replace(s, "    oC0 = current;\n}", tail);
    return head + s;
}

// The standard vertex shader of a batch vertex type (type 5's is there for its layout: its draws take the
// standard-3D shaders).
Bytes StandardVertexShader(int type) {
    std::vector<ShaderInput> in;
    bool screen = type == 0 || type == 1 || type == 2 || type == 7;
    bool specular = type == 2 || type == 5 || type == 6 || type == 7;
    int coords = type == 1 || type == 4 ? 1 : (type == 2 || type == 6 || type == 7) ? 2 : 0;
    in.push_back({POSITION, 0});
    in.push_back({COLOR, 0});
    if (specular) in.push_back({COLOR, 1});
    for (int k = 0; k < coords; ++k) in.push_back({TEXCOORD, static_cast<BYTE>(k)});
    std::string b =
        "layout(std140) uniform VSConstants1 {\n"
        "    mat4 Matrix2D;\n    mat4 Projection;\n    vec4 View[3];\n    vec4 World[3];\n"
        "    vec4 ModelParam;\n    vec4 VertexSwitches;\n};\n"
        "out vec4 vDiffuse;\nout vec4 vSpecular;\nout vec2 vTex0;\nout vec2 vTex1;\n"
        "void main() {\n";
    if (screen) {
        b += "    gl_Position = vec4(POSITION0.xyz, 1.0) * Matrix2D;\n";
    } else {
        b += "    vec4 p = vec4(POSITION0.xyz, 1.0);\n"
             "    vec4 w = vec4(dot(p, World[0]), dot(p, World[1]), dot(p, World[2]), 1.0);\n"
             "    vec4 v = vec4(dot(w, View[0]), dot(w, View[1]), dot(w, View[2]), 1.0);\n"
             "    gl_Position = v * Projection;\n";
    }
    b += "    vDiffuse = COLOR0;\n";
    b += specular ? "    vSpecular = COLOR1;\n" : "    vSpecular = vec4(0.0);\n";
    b += coords > 0 ? "    vTex0 = TEXCOORD0.xy;\n" : "    vTex0 = vec2(0.0);\n";
    b += coords > 1 ? "    vTex1 = TEXCOORD1.xy;\n" : "    vTex1 = vec2(0.0);\n";
    b += "}\n";
    return CodeBytes(ShaderStageVertex, in, b);
}

// The simple-transfer vertex shaders: positions already in clip space, one or eight coordinate pairs. The
// one-pair layout also carries a second pair (a filter pass's second texture), handed on as vTransfer1.
Bytes TransferVertexShader(int coords) {
    std::vector<ShaderInput> in{{POSITION, 0}};
    if (coords == 1) coords = 2;
    std::string b;
    for (int k = 0; k < coords; ++k) {
        in.push_back({TEXCOORD, static_cast<BYTE>(k)});
        b += "out vec2 vTransfer" + std::to_string(k) + ";\n";
    }
    b += "void main() {\n    gl_Position = vec4(POSITION0.xy, 0.0, 1.0);\n";
    for (int k = 0; k < coords; ++k)
        b += "    vTransfer" + std::to_string(k) + " = TEXCOORD" + std::to_string(k) + ".xy;\n";
    b += "}\n";
    return CodeBytes(ShaderStageVertex, in, b);
}

Bytes TransferPixelShader() {
    return CodeBytes(ShaderStagePixel, {},
                     "in vec2 vTransfer0;\nuniform sampler2D Texture0;\nlayout(location = 0) out vec4 Target0;\n"
                     "void main() { Target0 = texture(Texture0, vTransfer0); }\n");
}

// The mask shaders: the mask screen colour (slot 0) where the mask value (slot 1, its channel) is 0; the reverse
// ones where it is not 0. The end pass draws through the simple-transfer vertex shader (two coordinate pairs are
// given, the first serves both textures here as both cover the same rectangle).
Bytes MaskPixelShader(const char* channel, bool reverse) {
    std::string b = "in vec2 vTransfer0;\nuniform sampler2D Texture0;\nuniform sampler2D Texture1;\n"
                    "layout(location = 0) out vec4 Target0;\nvoid main() {\n"
                    "    float m = texture(Texture1, vTransfer0).";
    b += channel;
    b += ";\n";
    b += reverse ? "    if (m == 0.0) discard;\n" : "    if (m != 0.0) discard;\n";
    b += "    Target0 = texture(Texture0, vTransfer0);\n}\n";
    return CodeBytes(ShaderStagePixel, {}, b);
}

// The slots the stages of a textured table read: draw texture 0, blend texture 1, in Direct3D 9's stage layout.
std::vector<int> SlotsOf(int table, int imageKind) {
    switch (table) {
        case 0: return {0};
        case 1: return {1, 0};                                          // blend image, image
        case 2: return imageKind == 1 ? std::vector<int>{1, -1, 0} : std::vector<int>{1, 0};  // wipe
        default: return {0, 1};                                         // image, blend image
    }
}

std::vector<Bytes> D3D11BaseCodes() {
    std::vector<Bytes> codes;
    for (int type = 0; type < 8; ++type) codes.push_back(StandardVertexShader(type));
    for (int kind = 0; kind < 7; ++kind)
        for (int general = 0; general < 2; ++general)
            codes.push_back(CodeBytes(ShaderStagePixel, {},
                                      D3D11PixelBody(RaZod::Graphics_D3D9_UntexturedProgram(kind, 0), {0}, general, true, true)));
    for (int table = 0; table < 4; ++table)
        for (int kind = 0; kind < 7; ++kind)
            for (int f = 0; f < 2; ++f)
                for (int v = 0; v < 2; ++v)
                    for (int general = 0; general < 2; ++general) {
                        const int imageKind = v ? 0 : 1;
                        RaZod::D3D9StageProgram p = RaZod::Graphics_D3D9_StageProgram(kind, table, 1, 1, imageKind);
                        if (f && table == 0) PatchFill(p);
                        if (table == 2) {
                            // The wipe: the first stage passes the blend value on (the ramp follows it), the
                            // second multiplies it by the image or the diffuse alpha without a scale of its own; a
                            // second stage that scaled by the specular alpha only passes it on.
                            if (p.Count > 0) p.Records[0].AlphaOp = D3DTOP_SELECTARG1;
                            if (p.Count > 1)
                                p.Records[1].AlphaOp = p.Records[1].AlphaArg1 == static_cast<int>(D3DTA_SPECULAR)
                                                           ? D3DTOP_SELECTARG2
                                                           : D3DTOP_MODULATE;
                        }
                        // The plain textured table's fill variant takes its colour from the factor.
                        const std::string body =
                            D3D11PixelBody(p, SlotsOf(table, imageKind), general, false, table == 0 && !f, table == 2);
                        codes.push_back(CodeBytes(ShaderStagePixel, {}, body));
                    }
    codes.push_back(MaskPixelShader("r", false));
    codes.push_back(MaskPixelShader("r", true));
    for (const char* c : {"a", "r", "g", "b"}) codes.push_back(MaskPixelShader(c, false));
    for (const char* c : {"a", "r", "g", "b"}) codes.push_back(MaskPixelShader(c, true));
    codes.push_back(TransferVertexShader(1));
    codes.push_back(TransferVertexShader(8));
    codes.push_back(TransferPixelShader());
    return codes;
}

// A size table of `count` u16 sizes, then the codes back to back.
Bytes SizeTable(const std::vector<Bytes>& codes, std::size_t count) {
    Bytes out;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t size = k < codes.size() ? codes[k].size() : 0;
        if (size > 0xFFFF) {
            std::fprintf(stderr, "shaders: code %zu is larger than 65535 bytes\n", k);
            std::exit(1);
        }
        out.push_back(static_cast<std::uint8_t>(size));
        out.push_back(static_cast<std::uint8_t>(size >> 8));
    }
    for (const Bytes& code : codes) out.insert(out.end(), code.begin(), code.end());
    return out;
}

// ---- filters ----

Bytes FilterArchive(FilterShaders::Api api) {
    ArchiveWriter::ArchiveBuilder builder;
    // Stored raw: the back ends create shaders straight from the archive image (the pack is LZ-packed anyway).
    for (auto& [name, code] : FilterShaders::NamedFiles(api)) builder.AddFile(name, code, ArchiveWriter::Coding::Raw);
    return builder.Build({});
}

// ---- Direct3D 9 ----

std::string D3D9PixelBody(const RaZod::D3D9StageProgram& p) {
    std::string s = StageCode(p);
    Replace(s, "in vec4 vDiffuse;\nin vec4 vSpecular;\nin vec2 vTex0;\nin vec2 vTex1;\n", "");
    return "#define vDiffuse D3DColor0\n#define vSpecular D3DColor1\n#define vTex0 D3DTex[0].xy\n"
           "#define vTex1 D3DTex[1].xy\n#define uFactor c[5]\n" +
           s;
}

void WriteFile(const fs::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) {
        std::fprintf(stderr, "shaders: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void WriteD3D9Base(const fs::path& folder) {
    fs::create_directories(folder);
    // The 2D vertex shader: pre-transformed positions (pixels, turned into clip space by the target size in c1).
    WriteFile(folder / "Base2DVertexShader.vso",
              CodeBytes(ShaderStageVertex,
                        {{POSITION, 0}, {COLOR, 0}, {COLOR, 1}, {TEXCOORD, 0}, {TEXCOORD, 1}},
                        "void main() {\n"
                        "    gl_Position = vec4((POSITION0.x + 0.5) / c[1].x * 2.0 - 1.0, 1.0 - (POSITION0.y + 0.5) / c[1].y * 2.0,\n"
                        "                       POSITION0.z, 1.0);\n"
                        "    D3DColor0 = COLOR0;\n    D3DColor1 = COLOR1;\n"
                        "    D3DTex[0] = TEXCOORD0;\n    D3DTex[1] = TEXCOORD1;\n}\n"));
    char name[96];
    for (int type = 0; type < 7; ++type)
        for (int ach = 0; ach < 2; ++ach) {
            std::snprintf(name, sizeof name, "ps_nonetex_type%d_ach%d.pso", type, ach);
            WriteFile(folder / name, CodeBytes(ShaderStagePixel, {},
                                               D3D9PixelBody(RaZod::Graphics_D3D9_UntexturedProgram(type, 0))));
        }
    for (int blend = 0; blend < 4; ++blend)
        for (int type = 0; type < 7; ++type)
            for (int igcolor = 0; igcolor < 2; ++igcolor)
                for (int igtalpha = 0; igtalpha < 2; ++igtalpha) {
                    RaZod::D3D9StageProgram p = RaZod::Graphics_D3D9_StageProgram(type, blend, 1, 1, igtalpha ? 0 : 1);
                    if (igcolor && blend == 0) PatchFill(p);
                    const Bytes code = CodeBytes(ShaderStagePixel, {}, D3D9PixelBody(p));
                    for (int ach = 0; ach < 2; ++ach) {
                        std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso", blend, type,
                                      igcolor, igtalpha, ach);
                        WriteFile(folder / name, code);
                    }
                }
    auto mask = [](const char* channel, bool reverse) {
        std::string b = "void main() {\n    float m = texture(s1, D3DTex[1].xy).";
        b += channel;
        b += reverse ? ";\n    if (m == 0.0) discard;\n" : ";\n    if (m != 0.0) discard;\n";
        b += "    oC0 = texture(s0, D3DTex[0].xy);\n}\n";
        return CodeBytes(ShaderStagePixel, {}, b);
    };
    WriteFile(folder / "ps_mask_blend.pso", mask("a", false));
    const char* const channels[] = {"a", "r", "g", "b"};
    for (const char* c : channels) {
        std::snprintf(name, sizeof name, "ps_mask_blend_use_grhandle_ch%s.pso", c);
        WriteFile(folder / name, mask(c, false));
        std::snprintf(name, sizeof name, "ps_mask_blend_use_grhandle_ch%s_reverse.pso", c);
        WriteFile(folder / name, mask(c, true));
    }
}

// The filter shaders as files for d3d9_shader_packs: filter/<name> and filter_table/<entry>.pso.
void WriteD3D9Filters(const fs::path& folder) {
    fs::create_directories(folder / "filter");
    fs::create_directories(folder / "filter_table");
    for (const auto& [name, code] : FilterShaders::NamedFiles(FilterShaders::Api::D3D9))
        WriteFile(folder / "filter" / name, code);
    const std::vector<Bytes> variants = FilterShaders::MixVariants(FilterShaders::Api::D3D9);
    for (std::size_t k = 0; k < variants.size(); ++k)
        WriteFile(folder / "filter_table" / (std::to_string(k) + ".pso"), variants[k]);
}

}  // namespace

// The Direct3D 9 model shaders as files for d3d9_shader_packs, and the list of every one the back end can select
// (model_variants.txt), which the pack writer checks.
void WriteD3D9Models(const fs::path& folder) {
    // What an earlier run wrote goes first: the folders hold the selectable variants and nothing else.
    fs::remove_all(folder / "model");
    fs::remove_all(folder / "model_table");
    fs::create_directories(folder / "model");
    fs::create_directories(folder / "model_table");
    std::string list;
    for (const auto& [name, code] : ModelShaders::D3D9ModelFiles()) {
        WriteFile(folder / name, code);
        list += name + "\n";
    }
    WriteFile(folder / "model_variants.txt", Bytes(list.begin(), list.end()));
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: shaders <D3D11ShaderPacks.inc> <Direct3D 9 shader folder>\n");
        return 2;
    }
    WriteD3D9Base(fs::path(argv[2]) / "base");
    WriteD3D9Filters(fs::path(argv[2]));
    WriteD3D9Models(fs::path(argv[2]));
    const std::vector<std::pair<const char*, Bytes>> packs = {
        {"BuiltInD3D11BasePack", SizeTable(D3D11BaseCodes(), 259)},
        {"BuiltInD3D11FilterTablePack", SizeTable(FilterShaders::MixVariants(FilterShaders::Api::D3D11), 512)},
        {"BuiltInD3D11FilterArchivePack", FilterArchive(FilterShaders::Api::D3D11)},
        {"BuiltInD3D11Normal3DPack", SizeTable(ModelShaders::Normal3DCodes(), 2822)},
        {"BuiltInD3D11ModelPack", SizeTable(ModelShaders::ModelCodes(), 2476)},
    };
    return ArchiveWriter::WritePackSource(argv[1],
                                          "// Generated by tools/shaders: the Direct3D 11 shader packs.",
                                          packs, "shaders") ? 0 : 1;
}
