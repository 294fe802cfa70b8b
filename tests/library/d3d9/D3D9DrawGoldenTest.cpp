// Golden test of the Direct3D 9 graph and shape draws drawn offscreen: the shared scene table drawn through the
// Direct3D 9 entries of the back-end table against the software renderer (or the computed references).
#include <gtest/gtest.h>

#include "tests/common/DrawGoldenScenes.h"
#include "tests/library/d3d9/D3D9DrawFixture.h"

using namespace D3D9StateTesting;
using namespace DrawGolden;

namespace {

// Draws every shared scene through the Direct3D 9 back-end entries into a Size x Size target and
// compares the read-back pixels with the expected pictures.
class D3D9DrawGolden : public D3D9DrawDevice {
protected:
    void SetUp() override {
        // GraphicsSys is saved before the base SetUp changes it, and it is restored only after the
        // base TearDown.
        m_saved = GraphicsSys;
        m_scenes = Scenes();
        m_expected = ExpectedPictures(m_scenes, false);
        D3D9DrawDevice::SetUp();
        // The four scene graphs come from the shared table, with each graph's tile widths as given
        // there.
        for (int k = 0; k < 4; ++k) m_graphs[k] = MakeGraph(Graphs[k].Width, Graphs[k].Height, GraphPixels(Graphs[k]), Graphs[k].Tiles);
        m_target = UseTarget(Size, Size);
    }
    void TearDown() override {
        D3D9DrawDevice::TearDown();
        GraphicsSys = m_saved;
    }

    std::vector<std::uint32_t> DrawScene(const Scene& scene) {
        const RECT all{0, 0, Size, Size};
        // Each scene starts on the opaque background colour, so nothing from the scene before can
        // show through.
        Device()->ColorFill(m_target, &all, 0xFF000000u | Background);
        // A scene clip with a positive right edge is applied; any other scene clips to the whole
        // target.
        if (scene.Clip.right > 0)
            SetClip(scene.Clip.left, scene.Clip.top, scene.Clip.right, scene.Clip.bottom);
        else
            SetClip(0, 0, Size, Size);
        DrawSettings.TextureFilterMode = scene.Filter;
        // Flagging a change forces the next draw to prepare again, so the scene's filter mode
        // takes effect.
        DrawSettingsChanged = 1;
        scene.Hardware(GraphicsBackEnds[1], m_graphs);
        // The pending batch is drawn before the pixels are read back.
        Graphics_D3D9_FlushVertexBatch(0);
        std::vector<std::uint32_t> pixels = Read(m_target, Size, Size);
        // Alpha is masked off, so only the colour channels are compared.
        for (std::uint32_t& p : pixels) p &= 0xFFFFFFu;
        return pixels;
    }

    GraphicsSystemState m_saved{};
    std::vector<Scene> m_scenes;
    std::vector<std::vector<std::uint32_t>> m_expected;
    GraphRecord* m_graphs[4] = {};
    IDirect3DSurface9* m_target = nullptr;
};

TEST_F(D3D9DrawGolden, EverySceneMatchesTheSoftwareRenderer) {
    CheckScenes("d3d9", false, m_scenes, m_expected, [this](const Scene& scene) { return DrawScene(scene); });
}

}  // namespace
