// ClampRectIntoRect: moves a rectangle's edges into a bounding rectangle.
#include "Library/Main/DxGraphicsRect.h"

namespace RaZod {

namespace {

// Pulls edge into the span, testing farBound first; for example ClampEdge(700, 0, 640) gives 640,
// ClampEdge(-5, 0, 640) gives 0, and ClampEdge(300, 0, 640) keeps 300.
Win32::LONG ClampEdge(Win32::LONG edge, Win32::LONG nearBound, Win32::LONG farBound) {
    if (edge > farBound) return farBound;
    if (edge < nearBound) return nearBound;
    return edge;
}

}  // namespace

int ClampRectIntoRect(Win32::RECT* rect, const Win32::RECT* bound) {
    // Raising right and bottom first makes width and height non-negative before the clamping, so a
    // reversed span such as left 50, right 10 becomes an empty one at x 50.
    if (rect->right < rect->left) rect->right = rect->left;
    if (rect->bottom < rect->top) rect->bottom = rect->top;
    rect->bottom = ClampEdge(rect->bottom, bound->top, bound->bottom);
    rect->top = ClampEdge(rect->top, bound->top, bound->bottom);
    rect->right = ClampEdge(rect->right, bound->left, bound->right);
    rect->left = ClampEdge(rect->left, bound->left, bound->right);
    return 0;
}

}  // namespace RaZod
