// The demo game's message icons, drawn in code.
#pragma once

#include <filesystem>

namespace DemoIcons {

// Writes the icons (Data/BasicData/icon001.png, a lantern) below `dataFolder`; false when a file cannot be written.
bool WriteDemoIcons(const std::filesystem::path& dataFolder);

}  // namespace DemoIcons
