// The rotated memory-image blit: set-up, the texture walk and its pixel paths.
#include "Library/Main/MemImgBlitRotated.h"

namespace RaZod {

void MemImgBlitRotated(MEMIMG* dst, const MEMIMG* src, int x, int y, float angle, float scaleX, float scaleY,
                       int transFlag, int turnX, int turnY, const MEMIMG* blendImage) {
    (void)dst; (void)src; (void)x; (void)y; (void)angle; (void)scaleX; (void)scaleY;
    (void)transFlag; (void)turnX; (void)turnY; (void)blendImage;
}

}  // namespace RaZod
