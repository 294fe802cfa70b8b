// Tests of the Direct3D 9 state cache, blend pipeline and vertex batch on a stand-in device: the stage programs,
// the setter rule, the blend-mode choices, the batch's flushes and a failing render-state call.
#include <gtest/gtest.h>

#include <string>

#include "tests/library/d3d9/D3D9StateFixture.h"

using namespace D3D9StateTesting;

namespace {

// The records of a program as their letters, looked up by comparing with the record table.
std::string Letters(const D3D9StageProgram& p) {
    // Each record of the program becomes the first letter here whose table record is byte-for-byte
    // equal to it, so a record that matches no letter adds nothing to the string.
    static const std::string names = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz012345678";
    std::string out;
    // Only the first p.Count records are named; the record at Records[Count] is the terminator
    // that the test checks on its own.
    for (int k = 0; k < p.Count; ++k)
        for (char n : names) {
            D3D9StageRecord r{};
            Graphics_D3D9_StageRecordOf(n, &r);
            if (std::memcmp(&r, &p.Records[k], sizeof r) == 0) {
                out += n;
                break;
            }
        }
    return out;
}

// Each case holds the kind, blend, colour, alpha and image arguments of Graphics_D3D9_StageProgram
// and the letters expected back; the last case expects an empty program, so its Count is 0 and the
// terminator checks read Records[0].
TEST(D3D9StagePrograms, EntriesFollowTheTableAndEndWithADisabledStage) {
    struct Case {
        int kind, blend, colour, alpha, image;
        const char* letters;
    } cases[] = {
        {0, 0, 0, 0, 0, "A"},     {0, 0, 0, 1, 1, "C"},      {0, 0, 1, 1, 2, "F"},      {0, 2, 0, 0, 1, "KLM"},
        {0, 2, 1, 1, 1, "KLRO"},  {2, 1, 0, 0, 0, "BGc"},    {3, 1, 1, 0, 2, "Tmnop"},  {5, 2, 1, 1, 0, "Kh8"},
        {6, 1, 1, 1, 0, "Tmnopw"}, {4, 3, 0, 1, 1, "2UH"},   {1, 0, 1, 1, 1, "FV"},     {1, 2, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const D3D9StageProgram p = Graphics_D3D9_StageProgram(c.kind, c.blend, c.colour, c.alpha, c.image);
        // The failure message prints kind and blend with spaces, then colour, alpha and image run
        // together, so the fifth case prints "0 2 111".
        EXPECT_EQ(Letters(p), c.letters) << c.kind << " " << c.blend << " " << c.colour << c.alpha << c.image;
        // Every program, the empty one included, needs a record after its last entry with both
        // colour and alpha disabled, because a disabled colour stage ends Direct3D 9's stage
        // cascade there.
        EXPECT_EQ(p.Records[p.Count].ColorOp, static_cast<int>(D3DTOP_DISABLE));
        EXPECT_EQ(p.Records[p.Count].AlphaOp, static_cast<int>(D3DTOP_DISABLE));
    }
    // Record K: coordinate set 0, colour SELECTARG2 (-, DIFFUSE), alpha ADD (TEXTURE, TFACTOR).
    D3D9StageRecord k{};
    // This is an ASSERT because the field checks below would otherwise read a record that was
    // never filled.
    ASSERT_TRUE(Graphics_D3D9_StageRecordOf('K', &k));
    EXPECT_EQ(k.TexCoord, 0);
    EXPECT_EQ(k.ColorOp, static_cast<int>(D3DTOP_SELECTARG2));
    // A -1 argument marks one the operation does not read; SELECTARG2 only looks at the second
    // argument.
    EXPECT_EQ(k.ColorArg1, -1);
    EXPECT_EQ(k.ColorArg2, static_cast<int>(D3DTA_DIFFUSE));
    EXPECT_EQ(k.AlphaOp, static_cast<int>(D3DTOP_ADD));
    EXPECT_EQ(k.AlphaArg1, static_cast<int>(D3DTA_TEXTURE));
    EXPECT_EQ(k.AlphaArg2, static_cast<int>(D3DTA_TFACTOR));
    // Record 3: COMPLEMENT TEXTURE modulated by the replicated diffuse alpha.
    D3D9StageRecord three{};
    ASSERT_TRUE(Graphics_D3D9_StageRecordOf('3', &three));
    EXPECT_EQ(three.ColorArg1, static_cast<int>(D3DTA_COMPLEMENT | D3DTA_TEXTURE));
    EXPECT_EQ(three.ColorArg2, static_cast<int>(D3DTA_ALPHAREPLICATE | D3DTA_DIFFUSE));
    // Untextured kind 6: two stages, the second ending in alpha SELECTARG1 CURRENT.
    const D3D9StageProgram six = Graphics_D3D9_UntexturedProgram(6, 0);
    // The count is asserted before Records[1] is indexed.
    ASSERT_EQ(six.Count, 2);
    EXPECT_EQ(six.Records[0].ColorOp, static_cast<int>(D3DTOP_MODULATE4X));
    EXPECT_EQ(six.Records[1].AlphaOp, static_cast<int>(D3DTOP_SELECTARG1));
}

using D3D9State = D3D9StateDevice;

TEST_F(D3D9State, AnEqualValueSendsNothingAndRefreshAllSendsItAgain) {
    // SetUp reset the counts, so this one call is the only render-state call seen; it differs from
    // the cached ZFunc, which starts at LESSEQUAL.
    ASSERT_EQ(Graphics_D3D9_ApplyZFunc(D3DCMP_ALWAYS), 0);
    EXPECT_EQ(Counts().RenderState, 1);
    // StateChanged is cleared by hand so the next call can show that a value the cache already
    // holds leaves it at 0.
    D3D9RenderState.StateChanged = 0;
    EXPECT_EQ(Graphics_D3D9_ApplyZFunc(D3DCMP_ALWAYS), 0);
    EXPECT_EQ(Counts().RenderState, 1);
    EXPECT_EQ(D3D9RenderState.StateChanged, 0);
    // RefreshAll makes a setter send even an equal value and set StateChanged; it is cleared again
    // at once so that later setters go back to skipping equal values.
    D3D9RenderState.RefreshAll = 1;
    EXPECT_EQ(Graphics_D3D9_ApplyZFunc(D3DCMP_ALWAYS), 0);
    D3D9RenderState.RefreshAll = 0;
    EXPECT_EQ(Counts().RenderState, 2);
    EXPECT_EQ(D3D9RenderState.StateChanged, 1);

    // A changed value draws out the pending vertices first.
    AppendQuad(0, 0, 2, 2, 0xFFFFFFFFu);
    ASSERT_EQ(D3D9Batch.VertexCount, 6);
    // The cull mode differs from the cached one, so the setter first draws the six pending
    // vertices: Draw goes from 0 to 1 and VertexCount falls to 0.
    EXPECT_EQ(Graphics_D3D9_ApplyCullMode(1), 0);
    EXPECT_EQ(D3D9Batch.VertexCount, 0);
    EXPECT_EQ(Counts().Draw, 1);
}

TEST_F(D3D9State, SamplerFilterSetsCustomModeAndFvfIsAlwaysSent) {
    ASSERT_EQ(Graphics_D3D9_ApplyDrawFilterMode(1), 0);
    EXPECT_EQ(D3D9RenderState.DrawFilterMode, 1);
    // The baseline is taken after ApplyDrawFilterMode, which may send sampler states of its own,
    // so only the calls that follow are measured.
    const int sent = Counts().SamplerState;
    // The sampler already holds LINEAR magnification: nothing is sent, yet the draw filter becomes custom.
    EXPECT_EQ(Graphics_D3D9_ApplySamplerFilter(0, 16, D3DTEXF_LINEAR), 0);
    EXPECT_EQ(D3D9RenderState.DrawFilterMode, 3);
    EXPECT_EQ(Counts().SamplerState, sent);
    // POINT differs from the LINEAR the sampler holds, so exactly one sampler-state call goes out.
    EXPECT_EQ(Graphics_D3D9_ApplySamplerFilter(0, 16, D3DTEXF_POINT), 0);
    EXPECT_EQ(Counts().SamplerState, sent + 1);

    // ApplyFVF keeps no cache: the same value twice makes two calls, while a zero value is not
    // sent at all and leaves the count at 2.
    EXPECT_EQ(Graphics_D3D9_ApplyFVF(0x144), 0);
    EXPECT_EQ(Graphics_D3D9_ApplyFVF(0x144), 0);
    EXPECT_EQ(Counts().Fvf, 2);
    EXPECT_EQ(Graphics_D3D9_ApplyFVF(0), 0);
    EXPECT_EQ(Counts().Fvf, 2);
}

TEST_F(D3D9State, DisablingTheHighestLightFallsBackToTheNextEnabledOne) {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    // Lights 1, 3 and 5 get the same directional light and are enabled, leaving gaps at 2 and 4.
    for (int i : {1, 3, 5}) {
        ASSERT_EQ(Graphics_D3D9_ApplyLight(i, &light), 0);
        ASSERT_EQ(Graphics_D3D9_ApplyLightEnable(i, 1), 0);
    }
    EXPECT_EQ(D3D9RenderState.HighestEnabledLight, 5);
    // Disabling the top light searches downwards for the next enabled index, skipping 4 to land on
    // 3; once none is enabled the field reads 0.
    Graphics_D3D9_ApplyLightEnable(5, 0);
    EXPECT_EQ(D3D9RenderState.HighestEnabledLight, 3);
    Graphics_D3D9_ApplyLightEnable(3, 0);
    Graphics_D3D9_ApplyLightEnable(1, 0);
    EXPECT_EQ(D3D9RenderState.HighestEnabledLight, 0);
}

// The image's pixels carry alpha 0x80, and ImageHasAlpha turns mode 0 into SRCALPHA/INVSRCALPHA
// blending; the batch switches to format 1, the layout that AppendQuad fills with one coordinate
// set at byte 20.
TEST_F(D3D9State, BlendModeZeroWithAnAlphaImageBlendsLikeModeOne) {
    IDirect3DTexture9* image = MakeTexture(2, 2, {0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF});
    D3D9RenderStateCache& c = D3D9RenderState;
    c.Texture = image;
    c.ImageHasAlpha = 1;
    c.BlendMode = 0;
    // Without PipelineDirty the call finds nothing to do and returns -1, as the texture-only test
    // shows.
    c.PipelineDirty = 1;
    ASSERT_EQ(Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1), 0);
    EXPECT_EQ(c.AlphaBlendEnable, 1);
    EXPECT_EQ(c.SrcBlend, static_cast<int>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(c.DestBlend, static_cast<int>(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(D3D9Batch.Format, 1);
    EXPECT_EQ(c.Stages[0].Texture, image);
}

// The fixture gives the device the BlendOp capability, so mode 3 uses REVSUBTRACT: the destination
// minus the source scaled by source alpha.
TEST_F(D3D9State, ModeThreeSubtractsNativelyOnlyWithBlendOp) {
    D3D9RenderStateCache& c = D3D9RenderState;
    c.BlendMode = 3;
    c.PipelineDirty = 1;
    ASSERT_EQ(Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1), 0);
    EXPECT_EQ(c.BlendOp, static_cast<int>(D3DBLENDOP_REVSUBTRACT));
    EXPECT_EQ(c.SrcBlend, static_cast<int>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(c.DestBlend, static_cast<int>(D3DBLEND_ONE));

    // With the capability cleared, the fallback adds source × (1 − destination) to nothing: a
    // source of 1 over a destination of 0.25 gives 0.75. Stage 0 passes the diffuse colour alone
    // and stage 1 ends the cascade.
    D3D9DeviceInfo.BlendOp = 0;
    c.PipelineDirty = 1;
    ASSERT_EQ(Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1), 0);
    EXPECT_EQ(c.BlendOp, static_cast<int>(D3DBLENDOP_ADD));
    EXPECT_EQ(c.SrcBlend, static_cast<int>(D3DBLEND_INVDESTCOLOR));
    EXPECT_EQ(c.DestBlend, static_cast<int>(D3DBLEND_ZERO));
    EXPECT_EQ(c.Stages[0].ColorOp, static_cast<int>(D3DTOP_SELECTARG1));
    EXPECT_EQ(c.Stages[0].ColorArg1, static_cast<int>(D3DTA_DIFFUSE));
    EXPECT_EQ(c.Stages[1].ColorOp, static_cast<int>(D3DTOP_DISABLE));
}

TEST_F(D3D9State, ATextureOnlyChangeRebindsTexturesAndNothingElse) {
    IDirect3DTexture9* a = MakeTexture(1, 1, {0xFFFFFFFF});
    IDirect3DTexture9* b = MakeTexture(1, 1, {0xFF000000});
    D3D9RenderStateCache& c = D3D9RenderState;
    c.Texture = a;
    c.PipelineDirty = 1;
    ASSERT_EQ(Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1), 0);
    // Once the pipeline is applied, both dirty flags are clear, so a second apply changes nothing
    // and returns -1.
    EXPECT_EQ(Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1), -1);  // nothing dirty
    // The counts are reset so that only the texture-only change is measured.
    D3D9Test_ResetCounts(Device());
    c.Texture = b;
    // Only TextureDirty is set, not PipelineDirty, so the apply must bind textures without
    // resending any render or stage state.
    c.TextureDirty = 1;
    ASSERT_EQ(Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1), 0);
    EXPECT_EQ(c.Stages[0].Texture, b);
    EXPECT_EQ(Counts().RenderState, 0);
    EXPECT_EQ(Counts().StageState, 0);
    EXPECT_EQ(Counts().Texture, 2);  // the stage and its vertex-texture sampler
}

TEST_F(D3D9State, ACallersDescriptionReachesAll16Stages) {
    // A user shader's texture slot 15 is stage 15: a description of 16 stages binds it on the device.
    IDirect3DTexture9* last = MakeTexture(1, 1, {0xFF102030});
    IDirect3DTexture9* first = MakeTexture(1, 1, {0xFFFFFFFF});
    D3D9UserBlendInfo d{};
    // The description turns alpha blending off; -1 fills every blend factor and operation field.
    d.AlphaBlendEnable = 0, d.SrcBlend = d.DestBlend = d.BlendOp = -1;
    d.SrcBlendAlpha = d.DestBlendAlpha = d.BlendOpAlpha = -1;
    d.TextureFactor = 0xFFFFFFFFu;
    d.StageCount = 16;
    d.Stages[0].Texture = first;
    d.Stages[15].Texture = last;
    // All 16 stages get the same record, with its first field set to the stage number, so the last
    // stage is as complete as the first.
    for (int s = 0; s < 16; ++s)
        d.Stages[s].Record = D3D9StageRecord{s, -1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
                                             D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1};
    // The cache's StageCount must follow the caller's 16, not a fixed smaller limit, for stage
    // 15's texture to land.
    ASSERT_EQ(Graphics_D3D9_ApplyUserBlendInfo(&d, 1, 0, 1), 0);
    EXPECT_EQ(D3D9RenderState.StageCount, 16);
    EXPECT_EQ(D3D9RenderState.Stages[0].Texture, first);
    EXPECT_EQ(D3D9RenderState.Stages[15].Texture, last);
}

TEST_F(D3D9State, AnEmptyFlushCallsNothing) {
    // VertexCount is still 0 after SetUp's flush, while the write position sits 40 bytes in, so
    // the flush must judge emptiness by the count and must still rewind the position to the start
    // of the current format's array.
    D3D9Batch.WritePosition = D3D9Batch.Arrays[D3D9Batch.Format] + 40;
    EXPECT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    const D3D9TestCounts n = Counts();
    EXPECT_EQ(n.Draw + n.Fvf + n.RenderState + n.BeginScene, 0);
    EXPECT_EQ(D3D9Batch.WritePosition, D3D9Batch.Arrays[D3D9Batch.Format]);
}

TEST_F(D3D9State, TheBatchFlushesBeforeAQuadThatWouldFillIt) {
    IDirect3DTexture9* image = MakeTexture(1, 1, {0xFFFFFFFF});
    D3D9RenderState.Texture = image;
    D3D9RenderState.PipelineDirty = 1;
    ASSERT_EQ(Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1), 0);
    ASSERT_EQ(D3D9Batch.Format, 1);
    // The textured pipeline put the batch in format 1, where 389 quads make 389 × 6 = 2334
    // vertices without a draw; the 390th quad's reservation would reach 2340, so it draws the 2334
    // first and starts over with its own 6.
    for (int q = 0; q < 389; ++q) AppendQuad(0, 0, 1, 1, 0xFFFFFFFFu);
    EXPECT_EQ(D3D9Batch.VertexCount, 2334);
    EXPECT_EQ(Counts().Draw, 0);
    AppendQuad(0, 0, 1, 1, 0xFFFFFFFFu);  // 2334 + 6 >= 2340
    EXPECT_EQ(Counts().Draw, 1);
    EXPECT_EQ(D3D9Batch.VertexCount, 6);
}

TEST_F(D3D9State, ALineAfterTrianglesFlushesAndLinesShareOneList) {
    AppendQuad(0, 0, 2, 2, 0xFFFFFFFFu);
    ASSERT_EQ(Counts().Draw, 0);
    for (int k = 0; k < 2; ++k) {
        // Changing the primitive type from triangles to lines draws the pending quad first; the
        // second line reservation keeps the type and joins the same list.
        std::uint8_t* out = Graphics_D3D9_ReserveVertices(D3DPT_LINELIST, 2);
        ASSERT_NE(out, nullptr);
        // The vertices are only reserved, not written; the position advances by format 0's stride
        // because no textured pipeline was applied in this test.
        D3D9Batch.WritePosition += 2 * D3D9BatchStride[0];
        D3D9Batch.VertexCount += 2;
    }
    EXPECT_EQ(Counts().Draw, 1);
    EXPECT_EQ(D3D9Batch.PrimitiveType, static_cast<int>(D3DPT_LINELIST));
    EXPECT_EQ(D3D9Batch.VertexCount, 4);
    // The primitive count is n/2 for a list of lines, n−2 for a fan (5 → 3) and n−1 for a strip of
    // lines (4 → 3).
    EXPECT_EQ(Graphics_D3D9_PrimitiveCount(D3DPT_LINELIST, 4), 2);
    EXPECT_EQ(Graphics_D3D9_PrimitiveCount(D3DPT_TRIANGLEFAN, 5), 3);
    EXPECT_EQ(Graphics_D3D9_PrimitiveCount(D3DPT_LINESTRIP, 4), 3);
}

TEST_F(D3D9State, TheDrawNothingFlagEmptiesTheBatchWithoutADraw) {
    const int calls = GraphicsSys.DrawCallCount;
    AppendQuad(0, 0, 2, 2, 0xFFFFFFFFu);
    // With DrawNothing set, the flush throws the vertices away without a device draw and without
    // raising GraphicsSys.DrawCallCount.
    D3D9Batch.DrawNothing = 1;
    EXPECT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    EXPECT_EQ(D3D9Batch.VertexCount, 0);
    EXPECT_EQ(Counts().Draw, 0);
    EXPECT_EQ(GraphicsSys.DrawCallCount, calls);
    D3D9Batch.DrawNothing = 0;
}

TEST_F(D3D9State, AFailedRenderStateCallLeavesTheCacheAsTheDeviceHasIt) {
    ASSERT_EQ(D3D9RenderState.ZFunc, static_cast<int>(D3DCMP_LESSEQUAL));
    D3D9Test_FailRenderStates(Device(), 1);
    EXPECT_EQ(Graphics_D3D9_ApplyZFunc(D3DCMP_ALWAYS), -1);
    EXPECT_EQ(D3D9RenderState.ZFunc, static_cast<int>(D3DCMP_LESSEQUAL));
    // The same value again reaches the device this time.
    EXPECT_EQ(Graphics_D3D9_ApplyZFunc(D3DCMP_ALWAYS), 0);
    EXPECT_EQ(Counts().RenderState, 2);
    EXPECT_EQ(D3D9RenderState.ZFunc, static_cast<int>(D3DCMP_ALWAYS));
}

TEST_F(D3D9State, TheFrontEndFlushReachesTheBatch) {
    AppendQuad(0, 0, 2, 2, 0xFFFFFFFFu);
    // SetUp made Direct3D 9 the API type, so the front end's flush is routed to this batch and
    // draws the quad.
    EXPECT_EQ(Graphics_Hardware_FlushVertexBatch(0), 0);
    EXPECT_EQ(D3D9Batch.VertexCount, 0);
    EXPECT_EQ(Counts().Draw, 1);
}

// InitializeDrawState leaves one point at (0, 0) in a point-list batch of format 0, and flushing
// it makes one draw.
TEST_F(D3D9State, SetUpLeavesOnePointAndReapplyingResendsEverything) {
    ASSERT_EQ(Graphics_D3D9_InitializeDrawState(), 0);
    EXPECT_EQ(D3D9Batch.VertexCount, 1);
    EXPECT_EQ(D3D9Batch.PrimitiveType, static_cast<int>(D3DPT_POINTLIST));
    EXPECT_EQ(D3D9Batch.Format, 0);
    // The array starts at 1 so that the zeros read back must have come from the batch.
    float origin[2] = {1, 1};
    std::memcpy(origin, D3D9Batch.Arrays[0], sizeof origin);
    EXPECT_EQ(origin[0], 0.0f);
    EXPECT_EQ(origin[1], 0.0f);
    D3D9Test_ResetCounts(Device());
    EXPECT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    EXPECT_EQ(Counts().Draw, 1);

    // Everything is sent again although the cache holds it, and refreshAll ends cleared.
    D3D9Test_ResetCounts(Device());
    // ReapplyAllStates sends everything again, even what the cache already holds, and clears
    // RefreshAll when done.
    EXPECT_EQ(Graphics_D3D9_ReapplyAllStates(), 0);
    EXPECT_EQ(D3D9RenderState.RefreshAll, 0);
    EXPECT_GT(Counts().RenderState, 10);
    EXPECT_GT(Counts().StageState, 16);
    D3D9Test_ResetCounts(Device());
    // RefreshAll is clear again, so a value equal to the cache sends nothing.
    EXPECT_EQ(Graphics_D3D9_ApplyZEnable(D3D9RenderState.ZEnable), 0);
    EXPECT_EQ(Counts().RenderState, 0);
}

TEST_F(D3D9State, WithoutADeviceSettersAndFlushCallNothing) {
    IDirect3DDevice9* device = D3D9DeviceInfo.Device;
    D3D9DeviceInfo.Device = nullptr;
    EXPECT_EQ(Graphics_D3D9_ApplyZEnable(0), -1);
    EXPECT_EQ(Graphics_D3D9_FlushVertexBatch(0), -1);
    EXPECT_EQ(Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1), -1);
    // With no device, the setters, the flush and the pipeline report -1, while EndScene returns 0.
    EXPECT_EQ(Graphics_D3D9_EndScene(), 0);
    D3D9DeviceInfo.Device = device;
    // The saved pointer is used to show that no render-state call reached the device while the
    // pointer was cleared.
    EXPECT_EQ(D3D9Test_Counts(device).RenderState, 0);
}

}  // namespace
