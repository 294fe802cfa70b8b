// Records of the shader, constant-buffer, vertex-buffer, index-buffer and shadow-map handles: for now only the
// handle header; nothing is made on a device, so their callbacks have nothing to release.
#include "Library/Main/DxHandle.h"

namespace RaZod {

void InitShaderHandleRecord(HandleHeader*) {}
int TerminateShaderHandleRecord(HandleHeader*) { return 0; }
void InitConstantBufferHandleRecord(HandleHeader*) {}
int TerminateConstantBufferHandleRecord(HandleHeader*) { return 0; }
void InitBufferHandleRecord(HandleHeader*) {}
int TerminateBufferHandleRecord(HandleHeader*) { return 0; }
void InitShadowMapHandleRecord(HandleHeader*) {}
int TerminateShadowMapHandleRecord(HandleHeader*) { return 0; }

// The record size each of these handle types is registered with.
int GraphicsShaderHandleRecordSize(int) { return static_cast<int>(sizeof(HandleHeader)); }

}  // namespace RaZod
