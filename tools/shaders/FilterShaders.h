// The graph filter and blend shaders of both back ends as our shader code: named files for the filter archives
// and the 512 channel-mixing variants of the filter tables.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/archive/ArchiveWriter.h"

namespace FilterShaders {

enum class Api { D3D9, D3D11 };

// Every named filter and blend shader of a back end: (file name, code).
std::vector<std::pair<std::string, ArchiveWriter::Bytes>> NamedFiles(Api api);

// The precompiled channel-mixing variants, entry ((r x 4 + g) x 4 + b) x 4 + a) x 2 + pma, every selector 0..3
// naming a channel of the source.
std::vector<ArchiveWriter::Bytes> MixVariants(Api api);

}  // namespace FilterShaders
