// Our shader code, the only code the Direct3D 9 stand-in's CreateVertexShader and CreatePixelShader accept: a
// small header giving the stage and the vertex inputs, then a GLSL body.
//
// Layout, in 32-bit little-endian words: the magic 'R','Z','S','C'; the stage (1 vertex, 2 pixel); the input
// count n (0-16; pixel code has none); n inputs (byte 0 the declaration usage, byte 1 the usage index, bytes 2-3
// zero; input k is read from attribute location k); the body length L (1-65536 bytes); then L bytes of GLSL and
// a terminating NUL. The reader stops at the first NUL, so it never reads past the body.
//
// The body is compiled after our own GLSL header, which declares for both stages the constant registers
// `c[]` (vec4: 256 vertex, 224 pixel; in the uniform blocks `D3DVertexRegisters` and `D3DPixelRegisters`),
// `ci[16]` (ivec4) and `cb[16]` (bool), and the values passed between
// the stages `D3DColor0`, `D3DColor1` and `D3DTex[8]` (vec4); the vertex stage reads its inputs by name
// (`POSITION0`, `TEXCOORD1`, ... as vec4) and writes gl_Position; the pixel stage reads the samplers `s0`-`s7`
// and writes `oC0` (and `oC1` to `oC3` for the render targets set beside the first). Code of any other form
// (a compiled Direct3D shader included) is refused.
//
// Pixel code may name `D3DWhiteS0` to `D3DWhiteS7`: each stands for the constant `true` in a copy the device
// compiles for draws whose stage k holds a texture that reads (1, 1, 1, 1) wherever it is sampled, `false`
// otherwise; the code may then take white in place of the sample (the device makes such copies only for the
// stages the code names).
#pragma once

#include <string>
#include <vector>

#include "Platform/Win32/d3d9/D3D9.h"

namespace Win32::D3D9 {

constexpr DWORD ShaderCodeMagic = MakeFourCC('R', 'Z', 'S', 'C');
constexpr DWORD ShaderStageVertex = 1;
constexpr DWORD ShaderStagePixel = 2;
constexpr int MaxShaderInputs = 16;
constexpr DWORD MaxShaderBodyLength = 65536;

struct ShaderInput {
    BYTE Usage;
    BYTE UsageIndex;
};

struct ShaderCode {
    DWORD Stage = 0;
    std::vector<ShaderInput> Inputs;
    std::string Body;
};

// Reads shader code; false for anything that is not well-formed code of ours.
bool ReadShaderCode(const DWORD* code, ShaderCode* out);
// Writes shader code (tests and tools); the body must not hold a NUL.
std::vector<DWORD> WriteShaderCode(DWORD stage, const std::vector<ShaderInput>& inputs, const std::string& body);
// The code of a copy with some of its switches set: the same stage and inputs, the body after "#define <name>"
// for each name. Empty when the code is not ours, its body names one of them nowhere (the copy would draw as the
// code does) or the copy's body would be too long.
std::vector<DWORD> CodeWithSwitches(const DWORD* code, const std::vector<const char*>& names);
// The whole GLSL source of the code: our header, then the body. flatColours: `D3DColor0` and `D3DColor1` are
// passed flat (from the first vertex of each primitive), as the flat shade mode passes them. alphaTest false:
// pixel code without the device's alpha test (for draws whose test passes every pixel). whiteStages: bit k set
// makes `D3DWhiteS<k>` true in pixel code.
std::string ShaderSource(const ShaderCode& code, bool flatColours = false, bool alphaTest = true,
                         unsigned whiteStages = 0);
// The stages whose `D3DWhiteS<k>` the code names (bit k for stage k; 0 for vertex code).
unsigned WhiteAwareStages(const ShaderCode& code);
// The name of an input's usage ("POSITION", "COLOR", ...; null past the list) and the usage of a name (-1 for a
// name outside the list). Inputs are named by usage and index (`COLOR1`).
const char* ShaderUsageName(BYTE usage);
int ShaderUsageOfName(const char* name);

}  // namespace Win32::D3D9
