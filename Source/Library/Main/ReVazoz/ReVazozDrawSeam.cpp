// Stand-ins for the two pieces of model drawing the model system calls before drawing exists: the draw of a
// held-back model and the per-instance buffer set-up. Both answer 0 and touch nothing; model drawing replaces
// this file.
#include "Library/Main/ReVazoz/ReVazoz.h"

namespace RaZod {

int MV1_DrawModelMeshes(ModelRecord* /*model*/) { return 0; }

int MV1_SetupModelInstanceBuffers(int /*modelHandle*/, int /*asyncFlag*/) { return 0; }

}  // namespace RaZod
