// The whole library started on Direct3D 11 in a window, its log captured; terminated after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Entries.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/LogCapture.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "tests/library/d3d11/D3D11TestSupport.h"

namespace D3D11TestSupport {

// Base fixture for tests that need the whole library running; TearDown does nothing unless SetUp
// got as far as a successful InitializeLibrary.
class D3D11Library : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace RaZod;
        TestSupport::UsePrivateRuntimeFolder();
        setenv("RAZOD_JOYPADS", "virtual", 1);
        TestSupport::ClearCapturedLog();
        // The log hook goes in before start-up, so messages written while starting are captured
        // too; TearDown removes it again.
        Win32::Stub_SetDebugOutputHook(TestSupport::CaptureLog);
        ResetBackEnd();
        ReleaseDisplayInformation();
        // All graphics settings go back to their defaults, so nothing an earlier test changed
        // reaches this start-up.
        GraphicsSys = GraphicsSystemState{};
        GraphicsSys.ColorBitDepth = 32;  // as the game draws
        Graphics_D3D11_FillBackEndEntry(&GraphicsBackEnds[2]);
        ChangeWindowMode(1);
        ASSERT_EQ(SelectGraphicsApi(3), 0);
        ASSERT_EQ(InitializeLibrary(), 0);
        m_started = true;
    }
    void TearDown() override {
        using namespace RaZod;
        // When an assertion in SetUp stopped it early, the library was never started, and
        // terminating it here would be wrong.
        if (!m_started) return;
        EXPECT_EQ(TerminateLibrary(), 0);
        System_ClearEndRequest();
        Win32::Stub_SetDebugOutputHook(nullptr);
        ResetBackEnd();
    }
    // Set only after InitializeLibrary has returned 0.
    bool m_started = false;
};

}  // namespace D3D11TestSupport
