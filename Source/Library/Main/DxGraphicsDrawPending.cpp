// A minimal form of the present, which the flip module replaces when it lands.
#include "Library/Main/DxGraphics.h"

namespace RaZod {

// Presents through the back end; the flip module adds the waits, the statistics and the masked-draw close.
int FlipScreenBase() { return Graphics_Hardware_PresentScreen(); }

}  // namespace RaZod
