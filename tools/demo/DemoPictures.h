// The demo game's picture images, drawn in code and written as PNG files.
//
// Call once the game folder exists; the images go to its Data/Picture/ folder: "sun.png" (a sun with a soft
// alpha edge), "cloud.png", "window.png" (a window frame of 3 x 3 cells) and "strip.png" (four cells in a
// row, numbered by their colours).
#pragma once

#include <string>

namespace DemoPictures {

// False when a file could not be written.
bool WritePictureImages(const std::string& gameFolder);

}  // namespace DemoPictures
