// The Direct3D 11 shaders of model drawing and of standard 3D drawing (vertex type 5), written from one GLSL
// template whose variant switches are set per table entry.
#pragma once

#include <vector>

#include "tools/archive/ArchiveWriter.h"

namespace ModelShaders {

// The model pack's codes in pack order: 19 tables, 2476 codes.
std::vector<ArchiveWriter::Bytes> ModelCodes();
// The standard-3D pack's codes in pack order: 8 groups, 2822 codes.
std::vector<ArchiveWriter::Bytes> Normal3DCodes();

}  // namespace ModelShaders
