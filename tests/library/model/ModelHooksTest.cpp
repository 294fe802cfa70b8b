// Tests of the model hooks while the model types are not registered, and of start-up without a device.
#include <gtest/gtest.h>

#include <functional>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxModel.h"

using namespace RaZod;

namespace {

int g_batchFlushes = 0;
int CountBatchFlush(int) { return ++g_batchFlushes, 0; }

// Drawing on the software renderer: the model system starts without registering its types.
class ModelHooks : public ::testing::Test {
protected:
    void SetUp() override {
        m_graphics = GraphicsSys;
        m_backEnd = GraphicsBackEnds[0];
        GraphicsSys.HardwareFlag = 0;
        GraphicsSys.GraphicsApiType = GraphicsApi_Software;
        GraphicsBackEnds[0].FlushVertexBatch = CountBatchFlush;
        g_batchFlushes = 0;
    }
    void TearDown() override {
        GraphicsSys = m_graphics;
        GraphicsBackEnds[0] = m_backEnd;
    }
    GraphicsSystemState m_graphics{};
    GraphicsBackEnd m_backEnd{};
};

TEST_F(ModelHooks, AnswerAsWithoutModelTypes) {
    struct Hook {
        const char* name;
        std::function<int()> call;
        int expected;
        int batchFlushes;
    };
    const Hook hooks[] = {
        {"MV1_InitializeModelSystem", MV1_InitializeModelSystem, 0, 0},
        {"MV1_FlushPendingModelDraw", MV1_FlushPendingModelDraw, 0, 0},
        {"MV1_SetupAllModelVertexBuffers", [] { return MV1_SetupAllModelVertexBuffers(0); }, -1, 0},
        // The release still draws out the 2D batch.
        {"MV1_ReleaseAllModelVertexBuffers", MV1_ReleaseAllModelVertexBuffers, 0, 1},
        {"MV1_DeleteAllModels", MV1_DeleteAllModels, -1, 0},
        {"MV1_DeleteAllModelBases", MV1_DeleteAllModelBases, -1, 0},
        {"MV1_ReleaseModelBaseVertexBuffers", [] { return MV1_ReleaseModelBaseVertexBuffers(0); }, 0, 0},
        {"MV1_GetBuiltInToonGraph(0)", [] { return MV1_GetBuiltInToonGraph(0); }, -1, 0},
        {"MV1_DetachAnimation", [] { return MV1_DetachAnimation(0, 0); }, -1, 0},
        {"MV1_TerminateModelSystem", MV1_TerminateModelSystem, 0, 0},
    };
    // The deletions answer -1: the handle manager refuses a type that is not registered.
    for (const Hook& h : hooks) {
        g_batchFlushes = 0;
        EXPECT_EQ(h.call(), h.expected) << h.name;
        EXPECT_EQ(g_batchFlushes, h.batchFlushes) << h.name;
    }
    EXPECT_EQ(HandleManageArray[HandleType_ModelBase].InitializeFlag, 0);
    EXPECT_EQ(HandleManageArray[HandleType_Model].InitializeFlag, 0);
}

TEST_F(ModelHooks, SoftwareRenderingRegistersNothingAndTerminationEndsNothing) {
    // A type registered by someone else stays registered: the model system never started.
    ASSERT_EQ(Handle_InitializeManager(HandleType_ModelBase, sizeof(HandleHeader) + 8, 8, nullptr, nullptr, nullptr, u"Other"), 0);
    for (const int software : {0, 1}) {
        GraphicsSys.HardwareFlag = software ? 1 : 0;
        GraphicsSys.SoftwareRequest = software;
        EXPECT_EQ(MV1_InitializeModelSystem(), 0);
        EXPECT_EQ(HandleManageArray[HandleType_Model].InitializeFlag, 0) << software;
        EXPECT_EQ(MV1_TerminateModelSystem(), 0);
        EXPECT_NE(HandleManageArray[HandleType_ModelBase].InitializeFlag, 0) << software;
    }
    Handle_TerminateManager(HandleType_ModelBase);
}

}  // namespace
