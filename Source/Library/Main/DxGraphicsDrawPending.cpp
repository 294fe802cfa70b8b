// Minimal forms of the present and of the 1:1 image draw, which their own modules replace when they land.
#include "Library/Main/DxGraphics.h"

namespace RaZod {

// Presents through the back end; the flip module adds the waits, the statistics and the masked-draw close.
int FlipScreenBase() { return Graphics_Hardware_PresentScreen(); }

// Nothing is drawn until the image-drawing module exists.
int DrawGraphAt(int, int, int, int) { return 0; }

}  // namespace RaZod
