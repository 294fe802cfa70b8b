// The model system started as on a Direct3D device, with no back end selected (so the buffer hooks touch no
// device), and a builder for models made in code.
#pragma once

#include <gtest/gtest.h>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "tests/library/model/ModelBuilder.h"

namespace ModelTesting {

// Starts the model system as on a device of the given back end (GraphicsSys is put back by Stop).
class ModelSystemRun {
public:
    void Start(int api) {
        ASSERT_EQ(ASyncLoad_Initialize(System_GetCurrentThreadId()), 0);
        m_graphics = GraphicsSys;
        GraphicsSys.HardwareFlag = 1;
        GraphicsSys.SoftwareRequest = 0;
        GraphicsSys.GraphicsApiType = api;
        ASSERT_EQ(MV1_InitializeModelSystem(), 0);
        ASSERT_NE(HandleManageArray[HandleType_Model].InitializeFlag, 0);
    }
    void Stop() {
        EXPECT_EQ(MV1_TerminateModelSystem(), 0);
        GraphicsSys = m_graphics;
        ASyncLoad_Terminate();
    }

private:
    GraphicsSystemState m_graphics{};
};

class ModelSystemTest : public ::testing::Test {
protected:
    void SetUp() override { m_run.Start(GraphicsApi_Software); }
    void TearDown() override { m_run.Stop(); }

    static ModelRecord* Model(int handle) { return reinterpret_cast<ModelRecord*>(Handle_GetRecord(handle)); }
    static ModelBaseRecord* Base(int handle) { return reinterpret_cast<ModelBaseRecord*>(Handle_GetRecord(handle)); }

    ModelBuilder Builder;

private:
    ModelSystemRun m_run;
};

}  // namespace ModelTesting
