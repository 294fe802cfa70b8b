// The graph filter front: entry points, checks, clipping, parameter decoding and the pass loop.
#include "Library/Main/DxGraphFilter.h"

namespace RaZod {

int GraphFilter_Run(int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int,
                    std::va_list) {
    return -1;
}

int ApplyGraphFilter(int graph, int kind, ...) {
    std::va_list params;
    va_start(params, kind);
    const int result = GraphFilter_Run(0, graph, -1, graph, 0, kind, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, params);
    va_end(params);
    return result;
}

int ApplyGraphFilterBlt(int source, int destination, int kind, ...) {
    std::va_list params;
    va_start(params, kind);
    const int result =
        GraphFilter_Run(0, source, -1, destination, 0, kind, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, params);
    va_end(params);
    return result;
}

int ApplyGraphFilterRectBlt(int source, int destination, int x1, int y1, int x2, int y2, int destX, int destY,
                            int kind, ...) {
    std::va_list params;
    va_start(params, kind);
    const int result = GraphFilter_Run(0, source, -1, destination, 0, kind, x1, y1, x2, y2, 0, 0, 0, 0, 0, 0, destX,
                                       destY, params);
    va_end(params);
    return result;
}

int ResetGraphFilterShaderHandles() { return 0; }

int GraphFilter_SoftBegin(GraphFilterInfo*, int, int, int, const Win32::RECT*) { return -1; }
int GraphFilter_SoftEnd(GraphFilterInfo*) { return 0; }
int ReadGraphRegionToBaseImage(int, BASEIMAGE*, const Win32::RECT*) { return -1; }

}  // namespace RaZod
