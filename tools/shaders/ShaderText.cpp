// Helpers the shader writers share: our shader code from a GLSL body, text replacement and the Direct3D 9 stage
// programs as GLSL (by the same writer the stand-in's fixed-function path uses).
#include "tools/shaders/ShaderText.h"

#include <regex>

#include "Platform/Win32/d3d9/D3D9FixedFunction.h"

namespace ShaderText {

using ArchiveWriter::Bytes;
using namespace Win32;
using namespace Win32::D3D9;

namespace {

// The stand-in's fixed-function states for a stage program (arguments a record leaves unset are never read).
FixedFunctionState StatesOf(const RaZod::D3D9StageProgram& p) {
    FixedFunctionState st;
    auto arg = [](int value) { return value < 0 ? static_cast<DWORD>(D3DTA_CURRENT) : static_cast<DWORD>(value); };
    for (int k = 0; k < p.Count && k < FixedStages; ++k) {
        const RaZod::D3D9StageRecord& r = p.Records[k];
        DWORD* s = st.Stage[k];
        s[D3DTSS_COLOROP] = static_cast<DWORD>(r.ColorOp);
        s[D3DTSS_COLORARG1] = arg(r.ColorArg1);
        s[D3DTSS_COLORARG2] = arg(r.ColorArg2);
        s[D3DTSS_ALPHAOP] = static_cast<DWORD>(r.AlphaOp);
        s[D3DTSS_ALPHAARG1] = arg(r.AlphaArg1);
        s[D3DTSS_ALPHAARG2] = arg(r.AlphaArg2);
        s[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(r.TexCoord < 0 ? k : r.TexCoord);
        s[D3DTSS_RESULTARG] = r.ResultTemp ? D3DTA_TEMP : D3DTA_CURRENT;
    }
    if (p.Count < FixedStages) st.Stage[p.Count][D3DTSS_COLOROP] = D3DTOP_DISABLE;
    return st;
}

}  // namespace

Bytes CodeBytes(DWORD stage, const std::vector<ShaderInput>& inputs, const std::string& body) {
    const std::vector<DWORD> words = WriteShaderCode(stage, inputs, body);
    Bytes bytes(words.size() * 4);
    for (std::size_t k = 0; k < words.size(); ++k)
        for (int b = 0; b < 4; ++b) bytes[k * 4 + b] = static_cast<std::uint8_t>(words[k] >> (8 * b));
    return bytes;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// The pixel code of a program with the declarations it names taken out (callers give their own).
std::string StageCode(const RaZod::D3D9StageProgram& p) {
    std::string s = FixedFunctionPixelSource(StatesOf(p), 2, false);
    Replace(s, "#version 330 core\n", "");
    Replace(s, "uniform vec4 uFactor;\nuniform float uAlphaRef;\nout vec4 oC0;\n", "");
    s = std::regex_replace(s, std::regex("uniform sampler2D s[0-9]+;\n"), "");
    return s;
}

}  // namespace ShaderText
