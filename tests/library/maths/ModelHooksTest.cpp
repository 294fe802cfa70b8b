// Tests of the model hooks while no model type is registered.
#include <gtest/gtest.h>

#include <functional>

#include "Library/Main/DxHandle.h"
#include "Library/Main/DxModel.h"

using namespace RaZod;

namespace {

TEST(ModelHooks, AnswerAsWithoutModelTypes) {
    struct Hook {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    const Hook hooks[] = {
        {"MV1_InitializeModelSystem", MV1_InitializeModelSystem, 0},
        {"MV1_FlushPendingModelDraw", MV1_FlushPendingModelDraw, 0},
        {"MV1_SetupAllModelVertexBuffers", [] { return MV1_SetupAllModelVertexBuffers(0); }, -1},
        {"MV1_ReleaseAllModelVertexBuffers", MV1_ReleaseAllModelVertexBuffers, 0},
        {"MV1_DeleteAllModels", MV1_DeleteAllModels, -1},
        {"MV1_DeleteAllModelBases", MV1_DeleteAllModelBases, -1},
        {"MV1_TerminateModelSystem", MV1_TerminateModelSystem, 0},
    };
    // The deletions answer -1: the handle manager refuses a type that is not registered.
    for (const Hook& h : hooks) EXPECT_EQ(h.call(), h.expected) << h.name;
    // Start-up registered no model type.
    EXPECT_EQ(HandleManageArray[HandleType_ModelBase].InitializeFlag, 0);
    EXPECT_EQ(HandleManageArray[HandleType_Model].InitializeFlag, 0);
    // A second start-up succeeds too.
    EXPECT_EQ(MV1_InitializeModelSystem(), 0);
}

}  // namespace
