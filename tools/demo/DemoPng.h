// The demo builder's PNG writer: 8-bit RGBA pixels, rows packed one after another.
#pragma once

#include <cstdint>
#include <filesystem>

// Writes `width` x `height` RGBA pixels (4 bytes each, row after row) to `path`. False when it cannot.
bool WriteRgbaPng(const std::filesystem::path& path, int width, int height, const std::uint8_t* pixels);
