// The demo game's images, drawn in code: writes them below the game's data folder.
#pragma once

#include <filesystem>

// Writes every image of the demo game below `dataFolder` (its Data folder). False when a file cannot be written.
bool WriteDemoImages(const std::filesystem::path& dataFolder);
