// Golden test of the Direct3D 11 graph and shape draws drawn offscreen: the shared scene table drawn through the
// Direct3D 11 entries of the back-end table against the software renderer (or the computed references).
#include <gtest/gtest.h>

#include "tests/common/DrawGoldenScenes.h"
#include "tests/library/d3d11/D3D11DrawFixture.h"

using namespace D3D11DrawTesting;
using namespace DrawGolden;

namespace {

// Draws each scene of the shared table onto one Size by Size target and compares it with pictures
// computed in SetUp.
class D3D11DrawGolden : public D3D11DrawDevice {
protected:
    void SetUp() override {
        m_scenes = Scenes();
        // The expected pictures are made before D3D11DrawDevice::SetUp starts the back end.
        m_expected = ExpectedPictures(m_scenes, true);
        D3D11DrawDevice::SetUp();
        // The four graphs are made once, after the device has started, and all scenes share them.
        for (int k = 0; k < 4; ++k)
            m_graphs[k] = MakeGraph(Graphs[k].Width, Graphs[k].Height, GraphPixels(Graphs[k]), Graphs[k].Tiles);
        // Bound last, so every scene draws here rather than into the fixture's 64 by 48 target.
        m_target = &UseTarget(Size, Size);
    }

    std::vector<std::uint32_t> DrawScene(const Scene& scene) {
        // The low byte of Background becomes an equal grey on all three channels; for example,
        // 0x80 gives about 0.502.
        const float grey = static_cast<float>(Background & 0xFF) / 255.0f;
        const float background[4] = {grey, grey, grey, 1.0f};
        D3D11Ctx_ClearRenderTargetView(m_target->RenderView, background);
        // A scene whose clip has a right edge of 0 or less clips to the whole target.
        if (scene.Clip.right > 0)
            SetClip(scene.Clip.left, scene.Clip.top, scene.Clip.right, scene.Clip.bottom);
        else
            SetClip(0, 0, Size, Size);
        DrawSettings.TextureFilterMode = scene.Filter;
        DrawSettingsChanged = 1;
        scene.Hardware(GraphicsBackEnds[2], m_graphs);
        // The queued vertices must reach the target before Read.
        Graphics_D3D11_FlushVertexBatch(0, 0);
        std::vector<std::uint32_t> pixels = m_target->Read();
        // Alpha is dropped, so only RGB is compared.
        for (std::uint32_t& p : pixels) p &= 0xFFFFFFu;
        return pixels;
    }

    std::vector<Scene> m_scenes;
    std::vector<std::vector<std::uint32_t>> m_expected;
    GraphRecord* m_graphs[4] = {};
    Target* m_target = nullptr;
};

TEST_F(D3D11DrawGolden, EverySceneMatchesTheSoftwareRenderer) {
    CheckScenes("d3d11", true, m_scenes, m_expected, [this](const Scene& scene) { return DrawScene(scene); });
}

}  // namespace
