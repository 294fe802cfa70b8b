// Shared set-up of the graphics tests: a clean graphics state, the main thread registered, and fake back ends
// whose start-up can be told to succeed or fail and which note what was called.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"

namespace GraphicsTestSupport {

// SetUp clears this before each test. Each fake start-up adds its API number and a space, Finish
// adds "finish ", and Present adds a bare "p", so one string shows both which calls ran and their
// order.
inline std::string g_calls;       // "11 9 " ... in call order
// Reset to false in SetUp, so both fake start-ups fail unless a test turns them on.
inline bool g_d3d11Starts = false;
inline bool g_d3d9Starts = false;
inline int g_finishResult = 0;
inline int g_texturesMade = 0;
inline int g_texturesReleased = 0;

// Device capabilities the fake start-up reports: power-of-two textures up to 2048.
inline void SetCaps(int maxSize, int powerOfTwo, int square) {
    RaZod::GraphicsSystemState& g = RaZod::GraphicsSys;
    g.MaxTextureWidth = g.MaxTextureHeight = g.MaxTextureSize = maxSize;
    g.PowerOfTwoRequired = powerOfTwo;
    g.NonPowerOfTwoConditional = 0;
    g.SquareTexturesRequired = square;
}

inline int StartD3D11() {
    g_calls += "11 ";
    // A failed start clears HardwareFlag even if an earlier start had set it.
    RaZod::GraphicsSys.HardwareFlag = g_d3d11Starts ? 1 : 0;
    if (g_d3d11Starts) SetCaps(2048, 1, 0);
    // 0 is success and -1 is failure.
    return g_d3d11Starts ? 0 : -1;
}
inline int StartD3D9() {
    g_calls += "9 ";
    RaZod::GraphicsSys.HardwareFlag = g_d3d9Starts ? 1 : 0;
    if (g_d3d9Starts) SetCaps(2048, 1, 0);
    return g_d3d9Starts ? 0 : -1;
}
// g_finishResult is handed back unchanged, so a test picks what the completion step reports.
inline int Finish() {
    g_calls += "finish ";
    return g_finishResult;
}
inline int Present() {
    g_calls += "p";
    return 0;
}
inline int CreateTextures(RaZod::GraphImage*, int) {
    ++g_texturesMade;
    return 0;
}
inline int ReleaseTextures(RaZod::GraphImage*) {
    ++g_texturesReleased;
    return 0;
}

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId()), 0);
        RaZod::GraphicsSys = RaZod::GraphicsSystemState{};
        // All back-end slots are wiped first. Only slots 1 and 2 get fakes: slot 2 starts as
        // Direct3D 11 and slot 1 as Direct3D 9.
        for (RaZod::GraphicsBackEnd& b : RaZod::GraphicsBackEnds) b = RaZod::GraphicsBackEnd{};
        for (int api : {1, 2}) {
            RaZod::GraphicsBackEnd& b = RaZod::GraphicsBackEnds[api];
            b.StartUp = api == 2 ? StartD3D11 : StartD3D9;
            b.FinishStartUp = Finish;
            b.PresentScreen = Present;
            b.CreateGraphTextures = CreateTextures;
            b.ReleaseGraphTextures = ReleaseTextures;
            b.TextureBlockSize = 24;
        }
        // The notes are reset after the back ends are filled, so nothing SetUp did shows up in
        // them.
        g_calls.clear();
        g_d3d11Starts = g_d3d9Starts = false;
        g_finishResult = 0;
        g_texturesMade = g_texturesReleased = 0;
    }
    void TearDown() override {
        // Teardown runs in the reverse order of SetUp: graphics shut down first, then the loading
        // layer.
        RaZod::ShutDownGraphicsSystem();
        RaZod::ASyncLoad_Terminate();
    }
};

}  // namespace GraphicsTestSupport
