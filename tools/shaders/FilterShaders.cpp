// The graph filter and blend shaders of both back ends: GLSL that computes each kind's result from the constants
// and textures the filter layer gives it, written as our shader code.
//
// Every body is written once over a few names that each back end defines in its preamble: REG(i) the constant
// register i (Direct3D 9: c[i], layer 1 of the constant store; Direct3D 11: the filter constant buffer bound to
// slot 3), SRC the pass source, TEX1 and TEX2 the second and third textures, UV0 and UV1 the coordinates of the
// source and of the second texture, UVN(k) coordinate pair k of explicit vertices, OUT the colour written. The
// colour kinds work on the pixels' bytes with the integer steps of the software forms, so both give the same bytes.
#include "tools/shaders/FilterShaders.h"

#include <cstdio>
#include <string>

#include "Platform/Win32/d3d9/D3D9ShaderCode.h"

namespace FilterShaders {

using ArchiveWriter::Bytes;

namespace {

Bytes PixelCode(const std::string& body) {
    const std::vector<Win32::DWORD> words = Win32::D3D9::WriteShaderCode(Win32::D3D9::ShaderStagePixel, {}, body);
    Bytes bytes(words.size() * 4);
    for (std::size_t k = 0; k < words.size(); ++k)
        for (int b = 0; b < 4; ++b) bytes[k * 4 + b] = static_cast<std::uint8_t>(words[k] >> (8 * b));
    return bytes;
}

// The names of a back end. `eight`: the pass draws explicit vertices with eight coordinate pairs.
std::string Preamble(Api api, bool eight) {
    if (api == Api::D3D9)
        return "#define REG(i) c[i]\n#define SRC s0\n#define TEX1 s1\n#define TEX2 s2\n"
               "#define UV0 D3DTex[0].xy\n#define UV1 D3DTex[1].xy\n#define OUT oC0\n"
               "vec2 UVN(int k) { return D3DTex[k].xy; }\n";
    std::string s = "in vec2 vTransfer0;\nin vec2 vTransfer1;\n";
    if (eight)
        for (int k = 2; k < 8; ++k) s += "in vec2 vTransfer" + std::to_string(k) + ";\n";
    s += "layout(std140) uniform PSConstants3 {\n    vec4 FilterRegister[80];\n};\n"
         "uniform sampler2D Texture0;\nuniform sampler2D Texture1;\nuniform sampler2D Texture2;\n"
         "layout(location = 0) out vec4 Target0;\n"
         "#define REG(i) FilterRegister[i]\n#define SRC Texture0\n#define TEX1 Texture1\n#define TEX2 Texture2\n"
         "#define UV0 vTransfer0\n#define UV1 vTransfer1\n#define OUT Target0\n";
    if (eight)
        s += "vec2 UVN(int k) {\n    vec2 t[8] = vec2[8](vTransfer0, vTransfer1, vTransfer2, vTransfer3, vTransfer4,\n"
             "                        vTransfer5, vTransfer6, vTransfer7);\n    return t[k];\n}\n";
    return s;
}

// Byte helpers shared by the colour kinds (the software forms' tables: premultiply i x a / 255, unpremultiply
// min(255, c x 255 / a) with 0 for a = 0).
const char* const kByteHelpers =
    "ivec4 Bytes(vec4 t) { return ivec4(floor(clamp(t, 0.0, 1.0) * 255.0 + 0.5)); }\n"
    "vec4 Colour(ivec4 b) { return vec4(clamp(b, 0, 255)) / 255.0; }\n"
    "int Unpremul(int c, int a) { return a == 0 ? 0 : min(255, (c * 255) / a); }\n"
    "int Premul(int x, int a) { return (x * a) / 255; }\n"
    "ivec3 ReadRgb(ivec4 p, bool pma) {\n"
    "    return pma ? ivec3(Unpremul(p.r, p.a), Unpremul(p.g, p.a), Unpremul(p.b, p.a)) : p.rgb;\n}\n"
    "ivec4 WriteRgba(ivec3 c, int a, bool pma) {\n"
    "    return pma ? ivec4(Premul(c.r, a), Premul(c.g, a), Premul(c.b, a), a) : ivec4(c, a);\n}\n"
    "int Luminance4096(ivec3 c) { return 1224 * c.r + 2404 * c.g + 466 * c.b; }\n"
    // A colour of four floats as bytes: each truncated and clamped, premultiplied by its own alpha with pma.
    "ivec4 ColourBytes(vec4 f, bool pma) {\n"
    "    ivec4 b = clamp(ivec4(f * 255.0), 0, 255);\n    return WriteRgba(b.rgb, b.a, pma);\n}\n";

// Hue, saturation and lightness as the software forms split a colour, and the re-lighting of a saturated colour.
const char* const kHslHelpers =
    "struct Hsl { int mx; int mn; int L; int S; int rc; int gc; int bc; };\n"
    "Hsl Decompose(ivec3 c) {\n"
    "    Hsl h = Hsl(max(c.r, max(c.g, c.b)), min(c.r, min(c.g, c.b)), 0, 0, 0, 0, 0);\n"
    "    h.L = (h.mx + h.mn) >> 1;\n"
    "    if (h.mx == h.mn) return h;\n"
    "    int sum = h.L <= 128 ? h.mx + h.mn : 512 - h.mx - h.mn;\n"
    "    h.S = sum != 0 ? ((h.mx - h.mn) * 256) / sum : 0;\n"
    "    int range = h.mx - h.mn;\n"
    "    h.rc = ((h.mx - c.r) * 256) / range;\n"
    "    h.gc = ((h.mx - c.g) * 256) / range;\n"
    "    h.bc = ((h.mx - c.b) * 256) / range;\n"
    "    return h;\n}\n"
    "int Relight(int c, int I, int L) {\n"
    "    c = c + (((128 - c) * I) >> 8);\n"
    "    int o = L <= 128 ? (2 * L * c) >> 8 : c + (((255 - c) * (L - 128) * 2) >> 8);\n"
    "    return clamp(o, 0, 255);\n}\n"
    "ivec3 RelightAll(ivec3 c, int I, int L) { return ivec3(Relight(c.r, I, L), Relight(c.g, I, L), Relight(c.b, I, L)); }\n";

std::string Shader(Api api, const std::string& body, bool pma = false, bool eight = false) {
    std::string s = Preamble(api, eight);
    s += pma ? "#define PMA true\n" : "#define PMA false\n";
    s += kByteHelpers;
    s += body;
    return s;
}

// ---- colour kinds ----

// r0 = luma weights, r1 = (1.402 v, 0.34414 u - 0.71414 v, 1.772 u, 0): the luma plus each channel's offset.
std::string Mono() {
    return "void main() {\n"
           "    ivec4 s = Bytes(texture(SRC, UV0));\n"
           "    int y = Luminance4096(s.rgb);\n"
           "    ivec3 off = ivec3(REG(1).xyz * 255.0 * 4096.0);\n"
           "    OUT = Colour(ivec4(clamp((y + off) >> 12, 0, 255), s.a));\n}\n";
}

// r0.x = threshold 0..1, r2 = fill colour; a pixel that passes the comparison takes the fill colour, or without
// one becomes transparent black (the pass may draw into a work texture, so what the destination held is not at
// hand), the others the source.
std::string BrightClip(bool greater, bool fill) {
    std::string s = "void main() {\n"
                    "    vec4 t = texture(SRC, UV0);\n"
                    "    ivec4 p = Bytes(t);\n"
                    "    int y = Luminance4096(ReadRgb(p, PMA));\n"
                    "    int T = int(REG(0).x * 255.0 * 4096.0);\n";
    s += greater ? "    if (!(y > T)) { OUT = Colour(p); return; }\n" : "    if (!(y < T)) { OUT = Colour(p); return; }\n";
    s += fill ? "    OUT = Colour(ColourBytes(REG(2), PMA));\n}\n" : "    OUT = vec4(0.0);\n}\n";
    return s;
}

// r0 = (min / 255, 255 / (max - min)): the lightness stretched from min..max to 0..255, hue and saturation kept.
std::string BrightnessScale() {
    return std::string(kHslHelpers) +
           "void main() {\n"
           "    ivec4 p = Bytes(texture(SRC, UV0));\n"
           "    ivec3 col = ReadRgb(p, PMA);\n"
           "    int lo = int(floor(REG(0).x * 255.0 + 0.5));\n"
           "    int span = max(1, int(floor(255.0 / REG(0).y + 0.5)));\n"
           "    int scale = 1044480 / span;\n"
           "    Hsl h = Decompose(col);\n"
           "    ivec3 pure = ivec3(255, 0, 0);\n"
           "    int S = h.S;\n"
           "    if (h.mx == h.mn) S = 0;\n"
           "    else if (col.r == h.mx) pure = h.bc > h.gc ? ivec3(255, h.bc - h.gc, 0) : ivec3(255, 0, h.gc - h.bc);\n"
           "    else if (col.g == h.mx) pure = h.rc > h.bc ? ivec3(0, 255, h.rc - h.bc) : ivec3(h.bc - h.rc, 255, 0);\n"
           "    else pure = h.gc > h.rc ? ivec3(h.gc - h.rc, 0, 255) : ivec3(0, h.rc - h.gc, 255);\n"
           "    int L = clamp(((h.L - lo) * scale) >> 12, 0, 255);\n"
           "    OUT = Colour(WriteRgba(RelightAll(pure, 256 - S, L), p.a, PMA));\n}\n";
}

// r0 = (hue in sixths of the circle, saturation (x 5 when above 0), brightness, 0). lock: the hue replaces the
// pixel's own instead of turning it.
std::string HsbColour(bool lock) {
    std::string s = std::string(kHslHelpers) +
                    "ivec4 HsbColour(ivec4 p) {\n"
                    "    int h = int(REG(0).x * 256.0);\n"
                    "    int m = int(REG(0).y * 256.0);\n"
                    "    int l = int(REG(0).z * 256.0);\n"
                    "    ivec3 col = ReadRgb(p, PMA);\n"
                    "    col = l <= 0 ? (col * (l + 256)) >> 8 : col + (((255 - col) * l) >> 8);\n"
                    "    Hsl x = Decompose(col);\n";
    if (lock) {
        s += "    if (h == 1536) h = 0;\n    int H = h;\n";
    } else {
        s += "    int own = 0;\n"
             "    if (x.mx != x.mn) {\n"
             "        if (col.r == x.mx) own = x.bc - x.gc;\n"
             "        else if (col.g == x.mx) own = 512 + x.rc - x.bc;\n"
             "        else own = 1024 + x.gc - x.rc;\n"
             "        if (own < 0) own += 1536;\n"
             "    }\n"
             "    int H = own + h;\n"
             "    if (H < 0) H += 1536;\n"
             "    else if (H >= 1536) H -= 1536;\n";
    }
    s += "    H = clamp(H, 0, 1535);\n"
         "    int f = H & 255;\n"
         "    int sector = H >> 8;\n"
         "    ivec3 pure = sector == 0 ? ivec3(255, f, 0) : sector == 1 ? ivec3(255 - f, 255, 0) :\n"
         "                 sector == 2 ? ivec3(0, 255, f) : sector == 3 ? ivec3(0, 255 - f, 255) :\n"
         "                 sector == 4 ? ivec3(f, 0, 255) : ivec3(255, 0, 255 - f);\n"
         "    int grey = ((m + 256) * x.S) >> 8;\n"
         "    int I = 256 - min(grey, 256);\n"
         "    return WriteRgba(RelightAll(pure, I, x.L), p.a, PMA);\n}\n"
         "void main() { OUT = Colour(HsbColour(Bytes(texture(SRC, UV0)))); }\n";
    return s;
}

// The second pass of the two-pass form: the first pass already wrote the finished colour (eight-bit channels
// cannot carry the hue exactly between passes), so it is passed through.
std::string PassThrough() { return "void main() { OUT = texture(SRC, UV0); }\n"; }

std::string Invert() {
    return "void main() {\n"
           "    ivec4 p = Bytes(texture(SRC, UV0));\n"
           "    OUT = Colour(WriteRgba(255 - ReadRgb(p, PMA), p.a, PMA));\n}\n";
}

// r0 = (min, 1 / (max - min), output min, output max), all 0..1 (r0.y 0 or infinite for an empty input range);
// TEX1 the 256 x 1 gamma table (value in red).
std::string Level() {
    return "int Gamma(int i) {\n"
           "    vec2 size = vec2(textureSize(TEX1, 0));\n"
           "    return Bytes(texture(TEX1, vec2((float(i) + 0.5) / size.x, 0.5 / size.y))).r;\n}\n"
           "void main() {\n"
           "    ivec4 p = Bytes(texture(SRC, UV0));\n"
           "    ivec3 col = ReadRgb(p, PMA);\n"
           "    float hi = REG(0).y > 0.0 ? REG(0).x + 1.0 / REG(0).y : REG(0).x;\n"
           "    int lo8 = int(REG(0).x * 255.0);\n"
           "    int range = int(hi * 255.0 + 0.001) - lo8;\n"
           "    int olo8 = int(REG(0).z * 255.0);\n"
           "    int orange = int(REG(0).w * 255.0 + 0.001) - olo8;\n"
           "    ivec3 o;\n"
           "    for (int k = 0; k < 3; ++k) {\n"
           // A zero input range is a step at the minimum.
           "        int t = col[k] < lo8 ? Gamma(0) : range <= 0 ? Gamma(255)\n"
           "                : Gamma(min(((col[k] - lo8) * 256) / range, 255));\n"
           "        o[k] = ((t * orange + olo8 * 256) >> 8) & 255;\n"
           "    }\n"
           "    OUT = Colour(WriteRgba(o, p.a, PMA));\n}\n";
}

// r0.w = threshold / 255, r1 and r2 the low and high colours.
std::string TwoColor() {
    return "void main() {\n"
           "    ivec4 p = Bytes(texture(SRC, UV0));\n"
           "    int T = int(REG(0).w * 255.0 * 4096.0 + 0.01);\n"
           "    OUT = Colour(ColourBytes(Luminance4096(ReadRgb(p, PMA)) < T ? REG(1) : REG(2), PMA));\n}\n";
}

// TEX1 the gradient graph (its texture as wide as the graph): the colour at the pixel's luma along its first row.
std::string GradientMap(bool reverse) {
    std::string s = "void main() {\n"
                    "    ivec4 p = Bytes(texture(SRC, UV0));\n"
                    "    int i = Luminance4096(ReadRgb(p, PMA)) >> 12;\n";
    if (reverse) s += "    i = 255 - i;\n";
    s += "    ivec2 size = textureSize(TEX1, 0);\n"
         "    int x = (i * size.x) >> 8;\n"
         "    ivec4 g = Bytes(texture(TEX1, vec2((float(x) + 0.5) / float(size.x), 0.5 / float(size.y))));\n"
         "    OUT = Colour(PMA ? WriteRgba(g.rgb, g.a, true) : g);\n}\n";
    return s;
}

// r0 = the colour looked for, r1 its replacement (red, green, blue, alpha, each / 255).
std::string Replacement() {
    return "void main() {\n"
           "    ivec4 p = Bytes(texture(SRC, UV0));\n"
           "    ivec4 want = ivec4(floor(REG(0) * 255.0 + 0.5));\n"
           "    ivec4 fresh = ivec4(floor(REG(1) * 255.0 + 0.5));\n"
           "    if (PMA) fresh = WriteRgba(fresh.rgb, fresh.a, true);\n"
           "    OUT = ReadRgb(p, PMA) == want.rgb && p.a == want.a ? Colour(fresh) : Colour(p);\n}\n";
}

std::string PremultipliedAlpha() {
    return "void main() {\n"
           "    ivec4 p = Bytes(texture(SRC, UV0));\n"
           "    OUT = Colour(ivec4((p.rgb * p.a) >> 8, p.a));\n}\n";
}

std::string InterpolatedAlpha() {
    return "void main() {\n"
           "    ivec4 p = Bytes(texture(SRC, UV0));\n"
           "    ivec3 col = p.a == 0 ? ivec3(0) : min((p.rgb * 255) / p.a, 255);\n"
           "    OUT = Colour(ivec4(col, p.a));\n}\n";
}

// Luma, U and V where the plane textures hold them. A 32-bit graph keeps them as the software form reads them:
// luma in the blue byte, U and V in the UV graph's blue and green. Direct3D 9 makes its plane graphs that way too;
// Direct3D 11 makes them one- and two-channel textures (luma, U in the first channel, V in the second), so there
// the pass names the channels in r1 (x luma, y U, z V; 0 first .. 3 fourth). The UV graph's coordinates are the
// source's scaled by r0.xy. Right alpha: the alpha is the colour of the right half (r0.z and r0.w: half the
// source's and the UV graph's width in coordinates). Without a UV graph the colour is grey.
std::string YuvToRgb(Api api, bool withUv, bool rightAlpha) {
    std::string s = api == Api::D3D9 ? "#define Y_CHANNEL 2\n#define U_CHANNEL 2\n#define V_CHANNEL 1\n"
                                     : "#define Y_CHANNEL clamp(int(REG(1).x), 0, 3)\n#define U_CHANNEL clamp(int(REG(1).y), 0, 3)\n"
                                       "#define V_CHANNEL clamp(int(REG(1).z), 0, 3)\n";
    s += "int Channel(int v) { return v < 0 ? 0 : v > (255 << 15) ? 255 : v >> 15; }\n"
         "int Luma(vec2 uv) { return Bytes(texture(SRC, uv))[Y_CHANNEL] << 15; }\n"
         "ivec2 Chroma(vec2 uv) {\n";
    s += withUv ? "    ivec4 uvp = Bytes(texture(TEX1, uv * REG(0).xy));\n"
                  "    return ivec2(uvp[U_CHANNEL] - 128, uvp[V_CHANNEL] - 128);\n}\n"
                : "    return ivec2(0);\n}\n";
    s += "void main() {\n"
         "    int Y = Luma(UV0);\n"
         "    ivec2 uv = Chroma(UV0);\n"
         "    ivec4 o = ivec4(Channel(Y + 45940 * uv.y), Channel(Y - 11272 * uv.x - 23396 * uv.y),\n"
         "                    Channel(Y + 58064 * uv.x), 255);\n";
    if (rightAlpha) {
        s += "    int Ya = Luma(UV0 + vec2(REG(0).z, 0.0));\n";
        s += withUv ? "    int Va = Bytes(texture(TEX1, UV0 * REG(0).xy + vec2(REG(0).w, 0.0)))[V_CHANNEL] - 128;\n"
                    : "    int Va = 0;\n";
        s += "    o.a = Channel(Ya + 45940 * Va);\n";
    }
    s += "    OUT = Colour(o);\n}\n";
    return s;
}

// ---- sampling kinds ----

// Gauss over `half` weights: the centre texel, then pairs of linear samples between two texels each side. The sum
// is made as the software form makes it, in levels with each weight cut to 16 fraction bits and the result
// truncated, so both lose the same fraction of a level per pass.
std::string Gauss(Api api, int half) {
    std::string s = api == Api::D3D9 ? "#define WEIGHT(j) REG(1 + (j) / 4)[(j) % 4]\n#define OFFSET(j) REG(5 + (j)).xy\n"
                                     : "#define WEIGHT(j) REG((j) / 4)[(j) % 4]\n"
                                       "#define OFFSET(j) (((j) % 2) == 0 ? REG(4 + (j) / 2).xy : REG(4 + (j) / 2).zw)\n";
    s += "float Cut(float w) { return floor(w * 65536.0) / 65536.0; }\n"
         // A linear sample halfway between two texels: their mean, a whole or half level.
         "vec4 Pair(vec2 uv) { return floor(texture(SRC, uv) * 510.0 + 0.5) * 0.5; }\n"
         "void main() {\n"
         "    vec4 sum = floor(texture(SRC, UV0) * 255.0 + 0.5) * Cut(WEIGHT(0));\n"
         "    for (int j = 1; j < " + std::to_string(half) + "; ++j) {\n"
         "        vec2 o = OFFSET(j);\n"
         "        sum += (Pair(UV0 + o) + Pair(UV0 - o)) * Cut(WEIGHT(j));\n"
         "    }\n"
         "    OUT = floor(sum + 0.00002) / 255.0;\n}\n";
    return s;
}

// DownScale: the average of `taps` linear samples, each the average of a 2 x 2 block.
std::string DownScale(Api api, int taps) {
    std::string s = api == Api::D3D9 ? "#define TAP(j) REG(j).xy\n"
                                     : "#define TAP(j) (((j) % 2) == 0 ? REG((j) / 2).xy : REG((j) / 2).zw)\n";
    s += "void main() {\n    vec4 sum = vec4(0.0);\n"
         "    for (int j = 0; j < " + std::to_string(taps) + "; ++j) sum += texture(SRC, UV0 + TAP(j));\n"
         "    OUT = floor(sum / " + std::to_string(taps) + ".0 * 255.0 + 0.01) / 255.0;\n}\n";
    return s;
}

// Bicubic (Catmull-Rom) and Lanczos-3 resampling of the whole source texture. The pixel's place in the texture
// is the centre of the coordinate pairs the vertices carry (Bicubic: eight pairs around (u - 1 texel, v);
// Lanczos3: six pairs down the column u - 0.5 texel), so their order does not matter.
std::string Resample(Api api, bool lanczos) {
    (void)api;
    std::string s = "vec2 TexSize() { return REG(0).xy; }\n";
    if (lanczos) {
        s += "float Weight(float x) {\n"
             "    x = abs(x);\n"
             "    if (x < 1e-5) return 1.0;\n"
             "    if (x >= 3.0) return 0.0;\n"
             "    float p = 3.14159265 * x;\n"
             "    return 3.0 * sin(p) * sin(p / 3.0) / (p * p);\n}\n"
             "vec2 Centre() {\n"
             "    vec2 m = vec2(0.0);\n"
             "    for (int k = 0; k < 6; ++k) m += UVN(k);\n"
             "    return m / 6.0 + vec2(0.5 / TexSize().x, 0.0);\n}\n"
             "#define FIRST -2\n#define LAST 3\n";
    } else {
        s += "float Weight(float x) {\n"
             "    x = abs(x);\n"
             "    if (x < 1.0) return 1.5 * x * x * x - 2.5 * x * x + 1.0;\n"
             "    if (x < 2.0) return -0.5 * x * x * x + 2.5 * x * x - 4.0 * x + 2.0;\n"
             "    return 0.0;\n}\n"
             "vec2 Centre() {\n"
             "    vec2 m = vec2(0.0);\n"
             "    for (int k = 0; k < 8; ++k) m += UVN(k);\n"
             "    return m / 8.0 + vec2(1.0 / TexSize().x, 0.0);\n}\n"
             "#define FIRST -1\n#define LAST 2\n";
    }
    s += "void main() {\n"
         "    vec2 size = TexSize();\n"
         "    vec2 p = Centre() * size - 0.5;\n"
         "    vec2 base = floor(p);\n"
         "    vec2 f = p - base;\n"
         "    vec4 sum = vec4(0.0);\n"
         "    float total = 0.0;\n"
         "    for (int j = FIRST; j <= LAST; ++j) {\n"
         "        float wy = Weight(float(j) - f.y);\n"
         "        for (int i = FIRST; i <= LAST; ++i) {\n"
         "            float w = Weight(float(i) - f.x) * wy;\n"
         "            sum += texture(SRC, (base + vec2(float(i), float(j)) + 0.5) / size) * w;\n"
         "            total += w;\n"
         "        }\n"
         "    }\n"
         "    OUT = clamp(sum / total, 0.0, 1.0);\n}\n";
    return s;
}

// ---- Direct3D 11 only ----

// Pass 0: occlusion from the depth graph (TEX1, view depth in red) around each pixel: r0 = (radius, bias,
// intensity, 0), r1 = (near, far, texture width, height), r2..5 the projection and r6..9 its inverse (rows
// of the transposed matrices), r10..73 the sample vectors, TEX2 the 4 x 4 pattern that turns them.
std::string Ssao() {
    return "vec3 ViewPosition(vec2 uv) {\n"
           "    float depth = texture(TEX1, uv).r;\n"
           "    vec4 clip = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);\n"
           "    vec4 v = vec4(dot(clip, REG(6)), dot(clip, REG(7)), dot(clip, REG(8)), dot(clip, REG(9)));\n"
           "    return v.xyz / (abs(v.w) > 1e-6 ? v.w : 1e-6);\n}\n"
           "vec2 ScreenOf(vec3 p) {\n"
           "    vec4 v = vec4(p, 1.0);\n"
           "    vec4 c = vec4(dot(v, REG(2)), dot(v, REG(3)), dot(v, REG(4)), dot(v, REG(5)));\n"
           "    c.xy /= (abs(c.w) > 1e-6 ? c.w : 1e-6);\n"
           "    return vec2(c.x * 0.5 + 0.5, 0.5 - c.y * 0.5);\n}\n"
           "void main() {\n"
           "    vec3 centre = ViewPosition(UV0);\n"
           "    vec2 texel = 1.0 / REG(1).zw;\n"
           "    vec3 dx = ViewPosition(UV0 + vec2(texel.x, 0.0)) - centre;\n"
           "    vec3 dy = ViewPosition(UV0 + vec2(0.0, texel.y)) - centre;\n"
           "    vec3 n = normalize(cross(dy, dx));\n"
           "    if (n.z > 0.0) n = -n;\n"
           "    vec3 turn = normalize(texture(TEX2, gl_FragCoord.xy / 4.0).xyz * 2.0 - 1.0 + vec3(1e-4));\n"
           "    vec3 t = normalize(turn - n * dot(turn, n) + vec3(1e-5));\n"
           "    mat3 basis = mat3(t, cross(n, t), -n);\n"
           "    float occluded = 0.0;\n"
           "    for (int k = 0; k < 64; ++k) {\n"
           "        vec3 at = centre + basis * REG(10 + k).xyz * REG(0).x;\n"
           "        vec3 seen = ViewPosition(ScreenOf(at));\n"
           "        float near = smoothstep(0.0, 1.0, REG(0).x / max(abs(centre.z - seen.z), 1e-5));\n"
           "        occluded += (seen.z <= at.z - REG(0).y ? 1.0 : 0.0) * near;\n"
           "    }\n"
           "    float ao = clamp(1.0 - occluded / 64.0 * REG(0).z, 0.0, 1.0);\n"
           "    OUT = vec4(ao, ao, ao, 1.0);\n}\n";
}

// Pass 1: a 4 x 4 average of the occlusion, taking only pixels whose depth (TEX1) lies within r0.x of the centre.
std::string SsaoBlur() {
    return "void main() {\n"
           "    vec2 texel = 1.0 / REG(1).xy;\n"
           "    float centre = texture(TEX1, UV0).r;\n"
           "    float sum = 0.0, count = 0.0;\n"
           "    for (int y = -2; y < 2; ++y)\n"
           "        for (int x = -2; x < 2; ++x) {\n"
           "            vec2 uv = UV0 + (vec2(float(x), float(y)) + 0.5) * texel;\n"
           "            if (abs(texture(TEX1, uv).r - centre) <= REG(0).x) {\n"
           "                sum += texture(SRC, uv).r;\n"
           "                count += 1.0;\n"
           "            }\n"
           "        }\n"
           "    float ao = count > 0.0 ? sum / count : texture(SRC, UV0).r;\n"
           "    OUT = vec4(ao, ao, ao, 1.0);\n}\n";
}

// Pass 2: the colour graph (TEX1) darkened towards r0's colour by the occlusion, weighted by r1.x.
std::string SsaoMix() {
    return "void main() {\n"
           "    vec4 colour = texture(TEX1, UV1);\n"
           "    float k = clamp((1.0 - texture(SRC, UV0).r) * REG(1).x, 0.0, 1.0);\n"
           "    OUT = vec4(mix(colour.rgb, colour.rgb * REG(0).rgb, k), colour.a);\n}\n";
}

std::string FloatColorScale() {
    return "void main() { OUT = texture(SRC, UV0) * REG(0) + REG(1); }\n";
}

// ---- blend kinds ----

const char* const kBlendNames[17] = {"Normal", "", "Multiple", "Difference", "Add", "Screen", "Overlay", "Dodge", "Burn",
                                     "Darken", "Lighten", "SoftLight", "HardLight", "Exclusion", "Normal_AlphaCh",
                                     "Add_AlphaCh", "Multiple_AOnly"};

// Blend kind k (0, 2..16) of the source with the blend graph (TEX1 at UV1), weighted by r0.x (the ratio).
std::string Blend(int kind) {
    std::string s = "#define KIND " + std::to_string(kind) + "\n";
    s += "int Channel(int s, int b) {\n"
         "#if KIND == 0\n    return b;\n"
         "#elif KIND == 2\n    return (b * s) >> 8;\n"
         "#elif KIND == 3\n    return max(s - b, 0);\n"
         "#elif KIND == 4\n    return min(s + b, 255);\n"
         "#elif KIND == 5\n    return 255 - (((255 - b) * (255 - s)) >> 8);\n"
         "#elif KIND == 6\n    if (s < 128) return (b * s * 2) >> 8;\n"
         "    return min(((((256 - b) * s + b * 256) * 2) >> 8) - 255, 255);\n"
         "#elif KIND == 7\n    if (b == 255) return 255;\n    return min((s * 256) / (255 - b), 255);\n"
         "#elif KIND == 8\n    return max(255 - ((255 - s) * 256) / (b + 1), 0);\n"
         "#elif KIND == 9\n    return min(s, b);\n"
         "#elif KIND == 10\n    return max(s, b);\n"
         "#elif KIND == 11\n"
         "    float bf = float(b) / 255.0;\n"
         "    float e = b < 128 ? 2.0 * (1.0 - bf) : 0.5 / bf;\n"
         "    return clamp(int(pow(float(s) / 255.0, e) * 255.0), 0, 255);\n"
         "#elif KIND == 12\n    if (b < 128) return (s * b * 2) >> 8;\n"
         "    return min(((((256 - b) * s + b * 256) * 2) >> 8) - 255, 255);\n"
         "#elif KIND == 13\n    return min(((((128 - b) * s) + b * 128) * 2) >> 8, 255);\n"
         "#else\n    return s;\n#endif\n}\n"
         "void main() {\n"
         "    ivec4 sp = Bytes(texture(SRC, UV0)), bp = Bytes(texture(TEX1, UV1));\n"
         "    ivec4 s = ivec4(ReadRgb(sp, PMA), sp.a), b = ivec4(ReadRgb(bp, PMA), bp.a);\n"
         "    int r = clamp(int(REG(0).x * 256.0), 0, 256);\n"
         "    int sa = s.a, ba = b.a;\n"
         "    ivec4 o;\n"
         "#if KIND == 14\n"
         "    int ab = (ba * r) >> 8;\n"
         "    int a256 = sa * (256 - ab) + (ab << 8);\n"
         "    if (a256 == 0) { OUT = vec4(0.0); return; }\n"
         "    o.rgb = (s.rgb * sa * (256 - ab) + b.rgb * ab * 256) / a256;\n"
         "    o.a = a256 >> 8;\n"
         "#elif KIND == 15\n"
         "    int ab = (ba * r) >> 8;\n"
         "    int a = ((256 - ab) * sa + (ab << 8)) >> 8;\n"
         "    if (a == 0) { OUT = vec4(0.0); return; }\n"
         "    o.rgb = min((b.rgb * ab + s.rgb * sa) / a, 255);\n"
         "    o.a = a;\n"
         "#elif KIND == 16\n"
         "    o.rgb = s.rgb;\n"
         "    int m = (sa * ba) >> 8;\n"
         "    o.a = (((m - sa) * r * 255) + (sa << 16)) >> 16;\n"
         "#else\n"
         "    int k = ba * r;\n"
         "    for (int i = 0; i < 3; ++i) o[i] = (((Channel(s[i], b[i]) - s[i]) * k) + (s[i] << 16)) >> 16;\n"
         "    o.a = sa;\n"
         "#endif\n"
         "    o = clamp(o, 0, 255);\n"
         "    OUT = Colour(WriteRgba(o.rgb, o.a, PMA));\n}\n";
    return s;
}

// The general channel mix: r1 = the four selectors + 0.5 (0..3 the source's red, green, blue, alpha, 4..7 the
// blend graph's; any other value gives 0).
std::string RgbaMixBase() {
    return "float Pick(int sel, vec4 s, vec4 b) { return sel < 0 ? 0.0 : sel < 4 ? s[sel] : sel < 8 ? b[sel - 4] : 0.0; }\n"
           "void main() {\n"
           "    vec4 s = texture(SRC, UV0), b = texture(TEX1, UV1);\n"
           "    ivec4 sel = ivec4(REG(1));\n"
           "    OUT = vec4(Pick(sel.x, s, b), Pick(sel.y, s, b), Pick(sel.z, s, b), Pick(sel.w, s, b));\n}\n";
}

const char kChannel[4] = {'r', 'g', 'b', 'a'};
const char* const kLetter[4] = {"R", "G", "B", "A"};

// A fixed mix: each result channel from the source (sources[i] 0..3) or the blend graph (4..7).
std::string RgbaMixFixed(const int sources[4]) {
    std::string s = "void main() {\n    vec4 s = texture(SRC, UV0), b = texture(TEX1, UV1);\n    OUT = vec4(";
    for (int i = 0; i < 4; ++i) {
        s += sources[i] < 4 ? "s." : "b.";
        s += kChannel[sources[i] & 3];
        s += i < 3 ? ", " : ");\n}\n";
    }
    return s;
}

}  // namespace

std::vector<std::pair<std::string, Bytes>> NamedFiles(Api api) {
    std::vector<std::pair<std::string, Bytes>> files;
    auto add = [&](const std::string& name, const std::string& body, bool pma = false, bool eight = false) {
        files.emplace_back(name, PixelCode(Shader(api, body, pma, eight)));
    };
    auto addBoth = [&](const std::string& stem, const std::string& body) {
        add(stem + ".pso", body, false);
        add(stem + "_PMA.pso", body, true);
    };
    add("Mono.pso", Mono());
    add("Gauss_08Pixel_PS.pso", Gauss(api, 4));
    add("Gauss_16Pixel_PS.pso", Gauss(api, 8));
    add("Gauss_32Pixel_PS.pso", Gauss(api, 16));
    add("DownScaleX2.pso", DownScale(api, 1));
    add("DownScaleX4.pso", DownScale(api, 4));
    add("DownScaleX8.pso", DownScale(api, 16));
    addBoth("BrightClipLess", BrightClip(false, false));
    addBoth("BrightClipFillLess", BrightClip(false, true));
    addBoth("BrightClipGreater", BrightClip(true, false));
    addBoth("BrightClipFillGreater", BrightClip(true, true));
    addBoth("BrightnessScale", BrightnessScale());
    if (api == Api::D3D9) {
        addBoth("Hsb_RGB_TO_HSB", HsbColour(false));
        addBoth("Hsb_HSB_TO_RGB", PassThrough());
    } else {
        addBoth("Hsb_HSB_BASE", HsbColour(false));
    }
    addBoth("Hsb_HSB_HLOCK", HsbColour(true));
    addBoth("Invert", Invert());
    addBoth("Level", Level());
    addBoth("TwoColor", TwoColor());
    addBoth("GradientMap", GradientMap(false));
    addBoth("GradientMapRev", GradientMap(true));
    addBoth("Replacement", Replacement());
    add("PremultipliedAlpha.pso", PremultipliedAlpha());
    add("InterpolatedAlpha.pso", InterpolatedAlpha());
    add("Y2uv2ToRgb.pso", YuvToRgb(api, false, false));
    add("Y2uv1ToRgb.pso", YuvToRgb(api, true, false));
    add("Y2uv2ToRgb_RRA.pso", YuvToRgb(api, false, true));
    add("Y2uv1ToRgb_RRA.pso", YuvToRgb(api, true, true));
    add("Bicubic.pso", Resample(api, false), false, true);
    add("Lanczos3.pso", Resample(api, true), false, true);
    if (api == Api::D3D11) {
        add("SSAO.pso", Ssao());
        add("SSAO_Blur.pso", SsaoBlur());
        add("SSAO_MIX.pso", SsaoMix());
        add("FloatColorScale.pso", FloatColorScale());
    }
    for (int kind = 0; kind < 17; ++kind)
        if (kind != 1) addBoth(std::string("BasBF_") + kBlendNames[kind], Blend(kind));
    addBoth("RGBAMix_Base", RgbaMixBase());
    // Named mixes: one colour channel of the source into red, green and blue with the alpha from the blend graph,
    // and the source's own red, green and blue with the alpha from the blend graph.
    char name[64];
    for (int c = 0; c < 3; ++c)
        for (int a = 0; a < 4; ++a) {
            const int sources[4] = {c, c, c, 4 + a};
            std::snprintf(name, sizeof name, "RGBAMix_S%sS%sS%sB%s", kLetter[c], kLetter[c], kLetter[c], kLetter[a]);
            addBoth(name, RgbaMixFixed(sources));
        }
    for (int a = 0; a < 4; ++a) {
        const int sources[4] = {0, 1, 2, 4 + a};
        std::snprintf(name, sizeof name, "RGBAMix_SRSGSBB%s", kLetter[a]);
        addBoth(name, RgbaMixFixed(sources));
    }
    return files;
}

std::vector<Bytes> MixVariants(Api api) {
    std::vector<Bytes> codes;
    for (int r = 0; r < 4; ++r)
        for (int g = 0; g < 4; ++g)
            for (int b = 0; b < 4; ++b)
                for (int a = 0; a < 4; ++a) {
                    const int sources[4] = {r, g, b, a};
                    // The mix takes no colour apart, so the premultiplied form is the same code.
                    const Bytes code = PixelCode(Shader(api, RgbaMixFixed(sources)));
                    codes.push_back(code);
                    codes.push_back(code);
                }
    return codes;
}

}  // namespace FilterShaders
