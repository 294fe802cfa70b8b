// One quad of a model drawn by the whole library started offscreen: the user shaders and shader texture slots
// in the model draw on Direct3D 11, and the toon outline in its own colour on both back ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/ReVazoz/ReVazozMesh.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"
#include "tests/library/model/ModelBuilder.h"

namespace ModelTesting {
namespace {

// A quad of 120 x 120 pixels around the middle of the 640 x 480 screen, facing the camera.
constexpr int CentreX = 320, CentreY = 240;

int ChannelOf(std::uint32_t rgb, int channel) { return static_cast<int>(rgb >> (16 - 8 * channel) & 0xFF); }

class ModelLibraryDraw : public ::testing::Test {
protected:
    void TearDown() override {
        ModelModes = ModelModeFlags{};
        UserShaders = UserShaderState{};
        if (m_started) {
            // Ending the library deletes the model's handles while the builder still holds their arrays.
            TerminateLibrary();
            System_ClearEndRequest();
        }
    }

    // Starts the library on the renderer (1 Direct3D 9, 3 Direct3D 11); false when another one came up.
    bool Start(int kind, int api) {
        ChangeWindowMode(1);
        GraphicsSys.ColorBitDepth = 32;
        if (SelectGraphicsApi(kind) != 0 || InitializeLibrary() != 0) return false;
        m_started = true;
        return GraphicsSys.GraphicsApiType == api;
    }

    // The quad on a rigid list (its outline on the same corners), material 0 plain and lit.
    ModelRecord* BuildQuad() {
        ModelBuilder& b = m_builder;
        b.Frames = {FrameSpec{4, 4}};
        b.StandInBackEndBlocks = false;
        b.Meshes = {MeshSpec{0, 0, 1, 4}};
        ListSpec list;
        list.VertexCount = 4;
        list.IndexCount = 6;
        list.OutlineIndexCount = 6;
        b.Lists = {list};
        const int baseHandle = b.BuildBase();
        if (baseHandle < 0) return nullptr;
        auto* base = reinterpret_cast<ModelBaseRecord*>(Handle_GetRecord(baseHandle));
        ModelTriangleList& quad = base->TriangleLists[0];
        // The outline pass culls what the camera faces; the model's faces turn away from it on screen.
        const std::uint16_t faces[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(quad.Indices, faces, sizeof faces);
        std::memcpy(quad.OutlineIndices, faces, sizeof faces);
        float* normals = base->Frames[0].Normals;
        for (int k = 0; k < 4; ++k) {
            const float corner[3] = {(k == 1 || k == 2) ? 380.0f : 260.0f, k >= 2 ? 300.0f : 180.0f, 0.0f};
            std::memcpy(quad.VertexRecords + 32 * k, corner, 12);
            const float normal[9] = {0.0f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
            std::memcpy(normals + 9 * k, normal, sizeof normal);
        }
        const int handle = b.BuildInstance(baseHandle);
        if (handle < 0 || MV1_SetupModelBaseVertexBuffers(baseHandle, 1, 0) != 0) return nullptr;
        auto* model = reinterpret_cast<ModelRecord*>(Handle_GetRecord(handle));
        model->ZEnable = 0;
        model->ZWriteEnable = 0;
        ModelMaterialRecord& m = model->Materials[0];
        const float colours[4][4] = {{0.8f, 0.6f, 0.4f, 1.0f}, {0.3f, 0.3f, 0.3f, 1.0f}, {0, 0, 0, 0}, {0, 0, 0, 0}};
        std::memcpy(m.Diffuse, colours, sizeof colours);
        return model;
    }

    // Clears the screen, draws the model and reads the pixel at the quad's centre (0xRRGGBB; ~0u when the draw
    // or the read failed).
    static std::uint32_t DrawAndRead(ModelRecord* model) {
        SetDrawTarget(DrawTarget_BackScreen);
        SetDrawClipRect(0, 0, 640, 480);
        ClearWholeDrawTarget();
        if (MV1_DrawModelMeshes(model) != 0) return ~0u;
        BASEIMAGE captured{};
        AllocBaseImageWithFormat(1, 1, GetPresetColorFormat(4), &captured);
        std::uint32_t rgb = ~0u;
        if (CaptureDrawScreenToImage(CentreX, CentreY, CentreX + 1, CentreY + 1, &captured) == 0)
            rgb = ReadBaseImagePixelARGB(&captured, 0, 0) & 0xFFFFFF;
        ReleaseBaseImage(&captured);
        return rgb;
    }

    static void ExpectColour(std::uint32_t got, std::uint32_t expected, const char* what) {
        ASSERT_NE(got, ~0u) << what;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(ChannelOf(got, c), ChannelOf(expected, c), 2) << what << std::hex << ": " << got;
    }

    // A plain graph of one colour.
    static int ColourGraph(int red, int green, int blue) {
        const int graph = CreatePlainGraph(8, 8, 0);
        EXPECT_GE(graph, 0);
        EXPECT_EQ(FillGraphColor(graph, red, green, blue, 255), 0);
        return graph;
    }

    static int Bytes(const std::vector<Win32::DWORD>& code) { return static_cast<int>(code.size() * 4); }

    ModelBuilder m_builder;
    bool m_started = false;
};

TEST_F(ModelLibraryDraw, UserShadersAndTextureSlotsReplaceTheModelsOnDirect3D11) {
    ASSERT_TRUE(Start(3, GraphicsApi_D3D11));
    ModelRecord* model = BuildQuad();
    ASSERT_NE(model, nullptr);
    const std::uint32_t built = DrawAndRead(model);
    ASSERT_NE(built, ~0u);
    ASSERT_NE(built, 0u) << "the built-in shaders draw the lit quad";

    // Our pixel shader: red from shader texture slot 0, green from slot 12 (past the model's eleven slots).
    const std::vector<Win32::DWORD> pixelCode = Win32::D3D9::WriteShaderCode(
        Win32::D3D9::ShaderStagePixel, {},
        "layout(location = 0) out vec4 Target0;\nuniform sampler2D Texture0;\nuniform sampler2D Texture12;\n"
        "void main() { Target0 = vec4(texture(Texture0, vec2(0.5)).r, texture(Texture12, vec2(0.5)).g, 0.0, 1.0); }");
    const std::vector<Win32::DWORD> vertexCode = Win32::D3D9::WriteShaderCode(
        Win32::D3D9::ShaderStageVertex, {{0, 0}}, "void main() { gl_Position = POSITION0; }");
    const int pixel = CreatePixelShaderFromMemory(pixelCode.data(), Bytes(pixelCode));
    const int vertex = CreateVertexShaderFromMemory(vertexCode.data(), Bytes(vertexCode));
    ASSERT_GE(pixel, 0);
    ASSERT_GE(vertex, 0);
    const int red = ColourGraph(200, 0, 0), green = ColourGraph(0, 100, 0);
    ASSERT_EQ(SetShaderTextureSlot(0, red), 0);
    ASSERT_EQ(SetShaderTextureSlot(12, green), 0);
    ASSERT_EQ(SelectPixelShader(pixel), 0);

    // Without the user-shader mode the selection and the slots take no part in a model draw.
    ExpectColour(DrawAndRead(model), built, "user-shader mode off");

    ModelModes.UserShader = 1;
    ExpectColour(DrawAndRead(model), 0xC86400u, "our pixel shader over the model's vertex shader, both slots");

    // No shader selected: the built-in shaders draw, slot 0 standing in for the white texture of the material.
    ASSERT_EQ(SelectPixelShader(0), 0);
    const std::uint32_t tinted = static_cast<std::uint32_t>(ChannelOf(built, 0) * 200 / 255) << 16;
    ExpectColour(DrawAndRead(model), tinted, "built-in shaders over slot 0");

    // A selection that cannot be bound (a vertex shader where the pixel shader goes): the built-in shaders.
    ASSERT_EQ(SetShaderTextureSlot(0, -1), 0);
    ASSERT_EQ(SetShaderTextureSlot(12, -1), 0);
    UserShaders.PixelShader = vertex;
    ExpectColour(DrawAndRead(model), built, "a failing user shader");
}

TEST_F(ModelLibraryDraw, TheToonOutlineTakesItsOwnColourOnBothBackEnds) {
    for (const auto& [kind, api] : {std::pair{3, GraphicsApi_D3D11}, std::pair{1, GraphicsApi_D3D9}}) {
        SCOPED_TRACE(api == GraphicsApi_D3D11 ? "Direct3D 11" : "Direct3D 9");
        ASSERT_TRUE(Start(kind, api));
        ModelRecord* model = BuildQuad();
        ASSERT_NE(model, nullptr);
        ModelMaterialRecord& m = model->Materials[0];
        m.Type = 1;
        m.OutlineWidth = 0.01f;
        m.OutlineColor[0] = 0.25f, m.OutlineColor[1] = 0.75f, m.OutlineColor[2] = 0.5f, m.OutlineColor[3] = 1.0f;
        for (const int mode : {0, 1}) {
            m.BlendMode = mode;
            model->SkipNormalPass = 1;
            ExpectColour(DrawAndRead(model), 0x40BF80u, mode == 0 ? "blend mode 0" : "alpha blending");
        }
        TerminateLibrary();
        System_ClearEndRequest();
        m_started = false;
        m_builder = ModelBuilder{};
    }
}

}  // namespace
}  // namespace ModelTesting
