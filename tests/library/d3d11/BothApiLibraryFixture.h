// The whole library started on the Direct3D 9 or the Direct3D 11 stand-in (the test's parameter, a GraphicsApi_
// value), the Direct3D 9 adapter with shaders, the log captured; terminated after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Entries.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Setup.h"
#include "Platform/Win32/d3d9/D3D9.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/LogCapture.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "tests/library/d3d11/D3D11TestSupport.h"

namespace D3D11TestSupport {

// GetParam() is a GraphicsApi_ value: GraphicsApi_D3D9 selects API number 1 and any other value 3,
// and SetUp then checks that the library reports the parameter back as its API type.
class BothApiLibrary : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        using namespace RaZod;
        TestSupport::UsePrivateRuntimeFolder();
        // The third argument 1 makes setenv overwrite values an earlier test left.
        setenv("RAZOD_JOYPADS", "virtual", 1);
        setenv("RAZOD_D3D9_SHADER_MODEL", "2", 1);  // the Direct3D 9 adapter then has shaders
        TestSupport::ClearCapturedLog();
        // The hook goes in after the log is cleared and before InitializeLibrary, so the captured
        // log holds only this test's start-up.
        Win32::Stub_SetDebugOutputHook(TestSupport::CaptureLog);
        ResetBackEnd();
        Win32::D3D9Test_Reset();
        ReleaseDisplayInformation();
        GraphicsSys = GraphicsSystemState{};
        GraphicsSys.ColorBitDepth = 32;
        // Entries 1 and 2 of the back-end table are filled before SelectGraphicsApi runs.
        Graphics_D3D9_FillBackEndEntry(&GraphicsBackEnds[1]);
        Graphics_D3D11_FillBackEndEntry(&GraphicsBackEnds[2]);
        ChangeWindowMode(1);
        ASSERT_EQ(SelectGraphicsApi(GetParam() == GraphicsApi_D3D9 ? 1 : 3), 0);
        ASSERT_EQ(InitializeLibrary(), 0);
        // m_started turns true only once InitializeLibrary has returned 0; a failed ASSERT above
        // leaves SetUp early, so TearDown terminates only a library that started.
        m_started = true;
        ASSERT_EQ(GraphicsSys.GraphicsApiType, GetParam());
    }
    void TearDown() override {
        using namespace RaZod;
        if (m_started) {
            EXPECT_EQ(TerminateLibrary(), 0);
            System_ClearEndRequest();
        }
        Win32::Stub_SetDebugOutputHook(nullptr);
        ResetBackEnd();
        Win32::D3D9Test_Reset();
        unsetenv("RAZOD_D3D9_SHADER_MODEL");
    }
    bool m_started = false;
};

inline std::string ApiName(const ::testing::TestParamInfo<int>& info) {
    // Any value other than GraphicsApi_D3D9 gets the Direct3D11 name.
    return info.param == RaZod::GraphicsApi_D3D9 ? "Direct3D9" : "Direct3D11";
}

}  // namespace D3D11TestSupport
