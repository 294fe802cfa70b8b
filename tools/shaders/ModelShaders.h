// The Direct3D 11 shaders of model drawing and of standard 3D drawing (vertex type 5), written from one GLSL
// template whose variant switches are set per table entry.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/archive/ArchiveWriter.h"

namespace ModelShaders {

// The model pack's codes in pack order: 19 tables, 2476 codes.
std::vector<ArchiveWriter::Bytes> ModelCodes();
// The standard-3D pack's codes in pack order: 8 groups, 2822 codes.
std::vector<ArchiveWriter::Bytes> Normal3DCodes();

// The Direct3D 9 model shaders: every variant the back end's numbering can select with no shadow map, by the file
// it is kept in: "model_table/<A>.vso" for a plain vertex variant below 512, "model/vs_<A>.vso" above,
// "model/ps_<B>.pso", "model/vs_ppl_<C>.vso" and "model/ps_ppl_<D>.pso".
std::map<std::string, ArchiveWriter::Bytes> D3D9ModelFiles();

}  // namespace ModelShaders
