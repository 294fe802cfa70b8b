// Writer of a game's archive list file and key file, which tell start-up the archives' extension and key text.
//
// The layouts are in ListFiles.md beside this file. Both functions return the whole file as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ArchiveWriter {

// A list file naming extension `extensionIndex` (0 to 7) and key text `key` (at most 127 bytes).
std::vector<std::uint8_t> MakeListFile(int extensionIndex, const std::string& key);
// A key file holding key text `key` (at most 127 bytes).
std::vector<std::uint8_t> MakeKeyFile(const std::string& key);

}  // namespace ArchiveWriter
