// Helpers the shader writers share: our shader code from a GLSL body, text replacement, and the Direct3D 9 stage
// programs as GLSL.
#pragma once

#include <string>
#include <vector>

#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"
#include "tools/archive/ArchiveWriter.h"

namespace ShaderText {

// The code of a stage (Win32::D3D9::ShaderStageVertex or ShaderStagePixel) reading the given vertex inputs.
ArchiveWriter::Bytes CodeBytes(Win32::DWORD stage, const std::vector<Win32::D3D9::ShaderInput>& inputs,
                               const std::string& body);
void Replace(std::string& text, const std::string& from, const std::string& to);
// The pixel code of a stage program without the declarations it names (callers give their own): a main that
// reads vDiffuse, vSpecular, vTex0, vTex1 and samplers s0, s1, ..., and ends in "    oC0 = current;\n}".
std::string StageCode(const RaZod::D3D9StageProgram& p);

}  // namespace ShaderText
