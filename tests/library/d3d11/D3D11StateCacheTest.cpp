// Tests of the Direct3D 11 device-state cache over the offscreen stand-in, through a context that records every
// call before passing it on: the compare / flush rule, shared and one-off state objects, sampler runs, render
// targets, lights, the pipeline choice, constant buffers and their bytes in GL, the general buffers and the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"
#include "tests/library/d3d11/D3D11TestSupport.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Platform/Win32/kernel/Modules.h"
#include "tests/library/async/LoaderFixture.h"
#include "tests/library/memory/LogCapture.h"

using namespace RaZod;
using MemoryTestSupport::LogCapture;
using namespace Win32;

namespace {

// Passes every call to the stand-in's context and writes down the state calls as "Name(first,count)" texts.
class RecordingContext final : public ID3D11DeviceContext {
public:
    explicit RecordingContext(ID3D11DeviceContext* inner) : m_inner(inner) {}
    std::vector<std::string> Calls;
    // Counts recorded calls whose text starts with the prefix, because rfind(prefix, 0) can only
    // match at position 0. A prefix that ends in a parenthesis pins the slots: "PSSetSamplers"
    // counts both "PSSetSamplers(3,1)" and "PSSetSamplers(5,1)", but "PSSetSamplers(3,1)" counts
    // only its own run. A prefix without the parenthesis also counts longer names, so "Draw" would
    // count "DrawIndexed(4)" as well.
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& c : Calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // QueryInterface, AddRef, Release and GetDevice pass straight through and are not recorded, so
    // reference counts taken through the recorder land on the inner context. The recorder itself
    // is created with new and removed with delete by the fixture.
    HRESULT QueryInterface(REFIID id, void** out) override { return m_inner->QueryInterface(id, out); }
    ULONG AddRef() override { return m_inner->AddRef(); }
    ULONG Release() override { return m_inner->Release(); }
    void GetDevice(ID3D11Device** device) override { m_inner->GetDevice(device); }
    // The shader setters record only their name; the shader and class-instance arguments are
    // passed on unchanged.
    void CSSetShader(ID3D11ComputeShader* s, ID3D11ClassInstance* const* i, UINT n) override {
        Calls.push_back("CSSetShader");
        m_inner->CSSetShader(s, i, n);
    }
    void DSSetShader(ID3D11DomainShader* s, ID3D11ClassInstance* const* i, UINT n) override {
        Calls.push_back("DSSetShader");
        m_inner->DSSetShader(s, i, n);
    }
    void HSSetShader(ID3D11HullShader* s, ID3D11ClassInstance* const* i, UINT n) override {
        Calls.push_back("HSSetShader");
        m_inner->HSSetShader(s, i, n);
    }
    void GSSetShader(ID3D11GeometryShader* s, ID3D11ClassInstance* const* i, UINT n) override {
        Calls.push_back("GSSetShader");
        m_inner->GSSetShader(s, i, n);
    }
    void VSSetShader(ID3D11VertexShader* s, ID3D11ClassInstance* const* i, UINT n) override {
        Calls.push_back("VSSetShader");
        m_inner->VSSetShader(s, i, n);
    }
    void PSSetShader(ID3D11PixelShader* s, ID3D11ClassInstance* const* i, UINT n) override {
        Calls.push_back("PSSetShader");
        m_inner->PSSetShader(s, i, n);
    }
    // The shader-resource, constant-buffer and sampler setters record "Name(first,count)" through
    // Range, so the tests can check which slot runs were sent and not only how many calls there
    // were.
    void GSSetShaderResources(UINT f, UINT n, ID3D11ShaderResourceView* const* v) override {
        Calls.push_back(Range("GSSetShaderResources", f, n));
        m_inner->GSSetShaderResources(f, n, v);
    }
    void VSSetShaderResources(UINT f, UINT n, ID3D11ShaderResourceView* const* v) override {
        Calls.push_back(Range("VSSetShaderResources", f, n));
        m_inner->VSSetShaderResources(f, n, v);
    }
    void PSSetShaderResources(UINT f, UINT n, ID3D11ShaderResourceView* const* v) override {
        Calls.push_back(Range("PSSetShaderResources", f, n));
        m_inner->PSSetShaderResources(f, n, v);
    }
    void VSSetConstantBuffers(UINT f, UINT n, ID3D11Buffer* const* b) override {
        Calls.push_back(Range("VSSetConstantBuffers", f, n));
        m_inner->VSSetConstantBuffers(f, n, b);
    }
    void PSSetConstantBuffers(UINT f, UINT n, ID3D11Buffer* const* b) override {
        Calls.push_back(Range("PSSetConstantBuffers", f, n));
        m_inner->PSSetConstantBuffers(f, n, b);
    }
    void PSSetSamplers(UINT f, UINT n, ID3D11SamplerState* const* s) override {
        Calls.push_back(Range("PSSetSamplers", f, n));
        m_inner->PSSetSamplers(f, n, s);
    }
    void IASetInputLayout(ID3D11InputLayout* l) override {
        Calls.push_back("IASetInputLayout");
        m_inner->IASetInputLayout(l);
    }
    // Only the slot range is recorded here; the strides and offsets go on to the inner context
    // unrecorded, so the tests read the stride from the cache instead.
    void IASetVertexBuffers(UINT f, UINT n, ID3D11Buffer* const* b, const UINT* s, const UINT* o) override {
        Calls.push_back(Range("IASetVertexBuffers", f, n));
        m_inner->IASetVertexBuffers(f, n, b, s, o);
    }
    void IASetIndexBuffer(ID3D11Buffer* b, DXGI_FORMAT f, UINT o) override {
        Calls.push_back("IASetIndexBuffer");
        m_inner->IASetIndexBuffer(b, f, o);
    }
    // The topology is recorded with its numeric value, so the grid test can look for
    // "IASetPrimitiveTopology(5)" for its indexed strip.
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY t) override {
        Calls.push_back("IASetPrimitiveTopology(" + std::to_string(t) + ")");
        m_inner->IASetPrimitiveTopology(t);
    }
    void OMSetRenderTargets(UINT n, ID3D11RenderTargetView* const* v, ID3D11DepthStencilView* d) override {
        Calls.push_back("OMSetRenderTargets");
        m_inner->OMSetRenderTargets(n, v, d);
    }
    void OMSetBlendState(ID3D11BlendState* s, const float* f, UINT m) override {
        Calls.push_back("OMSetBlendState");
        m_inner->OMSetBlendState(s, f, m);
    }
    void OMSetDepthStencilState(ID3D11DepthStencilState* s, UINT r) override {
        Calls.push_back("OMSetDepthStencilState");
        m_inner->OMSetDepthStencilState(s, r);
    }
    void RSSetState(ID3D11RasterizerState* s) override {
        Calls.push_back("RSSetState");
        m_inner->RSSetState(s);
    }
    void RSSetViewports(UINT n, const D3D11_VIEWPORT* v) override {
        Calls.push_back("RSSetViewports");
        m_inner->RSSetViewports(n, v);
    }
    // Draw and DrawIndexed record only the vertex or index count, so "Draw(3)" and
    // "DrawIndexed(4)" are told apart by their full prefix.
    void Draw(UINT n, UINT s) override {
        Calls.push_back("Draw(" + std::to_string(n) + ")");
        m_inner->Draw(n, s);
    }
    void DrawIndexed(UINT n, UINT s, INT b) override {
        Calls.push_back("DrawIndexed(" + std::to_string(n) + ")");
        m_inner->DrawIndexed(n, s, b);
    }
    // Copies, resolves and clears are passed on without a record, so Count never sees them.
    void CopyResource(ID3D11Resource* d, ID3D11Resource* s) override { m_inner->CopyResource(d, s); }
    void CopySubresourceRegion(ID3D11Resource* d, UINT ds, UINT x, UINT y, UINT z, ID3D11Resource* s, UINT ss,
                               const D3D11_BOX* b) override {
        m_inner->CopySubresourceRegion(d, ds, x, y, z, s, ss, b);
    }
    void ResolveSubresource(ID3D11Resource* d, UINT ds, ID3D11Resource* s, UINT ss, DXGI_FORMAT f) override {
        m_inner->ResolveSubresource(d, ds, s, ss, f);
    }
    void ClearDepthStencilView(ID3D11DepthStencilView* v, UINT f, float d, BYTE s) override {
        m_inner->ClearDepthStencilView(v, f, d, s);
    }
    void ClearRenderTargetView(ID3D11RenderTargetView* v, const float c[4]) override {
        m_inner->ClearRenderTargetView(v, c);
    }
    // Map is recorded by name but Unmap is not, and UpdateSubresource is recorded so that
    // constant-buffer uploads can be counted after a commit.
    HRESULT Map(ID3D11Resource* r, UINT s, D3D11_MAP t, UINT f, D3D11_MAPPED_SUBRESOURCE* m) override {
        Calls.push_back("Map");
        return m_inner->Map(r, s, t, f, m);
    }
    void Unmap(ID3D11Resource* r, UINT s) override { m_inner->Unmap(r, s); }
    void UpdateSubresource(ID3D11Resource* r, UINT s, const D3D11_BOX* b, const void* d, UINT rp, UINT dp) override {
        Calls.push_back("UpdateSubresource");
        m_inner->UpdateSubresource(r, s, b, d, rp, dp);
    }
    // ClearState and Flush pass through unrecorded.
    void ClearState() override { m_inner->ClearState(); }
    void Flush() override { m_inner->Flush(); }

private:
    // Builds the text that is recorded for a slot range, for example Range("PSSetSamplers", 0, 16)
    // gives "PSSetSamplers(0,16)".
    static std::string Range(const char* name, UINT first, UINT count) {
        return std::string(name) + "(" + std::to_string(first) + "," + std::to_string(count) + ")";
    }
    // The recorder does not own the inner context; the fixture keeps its own copy of the pointer
    // and puts it back before deleting the recorder.
    ID3D11DeviceContext* m_inner;
};

// Counts calls to the FlushVertexBatch hook that the fixture installs in back-end slot 2. SetUp
// resets it, and a test may reset it again before the step it checks.
int s_flushes = 0;
// Ignores its argument and always reports 0, so a counted flush never fails the setter that caused
// it.
int CountFlush(int) {
    ++s_flushes;
    return 0;
}

// A plain substring test over captured log text.
bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// Reads four bytes at a byte offset through memcpy, which copes with unaligned offsets. The caller
// must keep offset + 4 within the vector, which is why each buffer's size is asserted before its
// fields are read.
float FloatAt(const std::vector<BYTE>& bytes, int offset) {
    float f = 0;
    std::memcpy(&f, bytes.data() + offset, sizeof f);
    return f;
}
// The int twin of FloatAt, with the same bounds rule.
int IntAt(const std::vector<BYTE>& bytes, int offset) {
    int i = 0;
    std::memcpy(&i, bytes.data() + offset, sizeof i);
    return i;
}

// Fills row r, column c with base + r * 4 + c, so every entry differs and its position can be read
// back. Numbered(100) gives m[0][0] = 100, m[1][2] = 106 and m[3][3] = 115, which lets the buffer
// checks tell rows from columns.
Matrix4 Numbered(float base) {
    Matrix4 m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = base + static_cast<float>(r * 4 + c);
    return m;
}

// Starts the back end, swaps back-end slot 2 for one whose only hook is the flush counter, forces
// the API type, and wraps the device context in a recorder. TearDown undoes each step in reverse
// order.
class D3D11Cache : public ::testing::Test {
protected:
    // The back end is reset before start-up so that no state is left over from an earlier test;
    // both start-up steps must report 0.
    void SetUp() override {
        D3D11TestSupport::ResetBackEnd();
        ASSERT_EQ(Graphics_D3D11_StartUpEntry(), 0);
        ASSERT_EQ(Graphics_D3D11_FinishStartUp(), 0);
        // The old back-end slot and API type are saved before they are overwritten, so TearDown
        // can restore them. The replacement slot is default-built except for FlushVertexBatch.
        m_savedBackEnd = GraphicsBackEnds[2];
        m_savedApi = GraphicsSys.GraphicsApiType;
        GraphicsBackEnds[2] = GraphicsBackEnd{};
        GraphicsBackEnds[2].FlushVertexBatch = &CountFlush;
        GraphicsSys.GraphicsApiType = GraphicsApi_D3D11;
        // The recorder wraps the context only after start-up has finished, so calls made during
        // start-up are not in Calls; what start-up did is checked through the GL-side helpers
        // instead.
        m_recorder = new RecordingContext(D3D11DeviceInfo.Context);
        m_inner = D3D11DeviceInfo.Context;
        D3D11DeviceInfo.Context = m_recorder;
        s_flushes = 0;
    }
    // The inner context goes back into D3D11DeviceInfo before the recorder is deleted, so shutdown
    // releases the real context and not a deleted wrapper. Device info and live counts are then
    // zeroed so that the next test starts from nothing.
    void TearDown() override {
        D3D11DeviceInfo.Context = m_inner;
        delete m_recorder;
        GraphicsBackEnds[2] = m_savedBackEnd;
        GraphicsSys.GraphicsApiType = m_savedApi;
        Graphics_D3D11_ShutDownDevice();
        D3D11DeviceInfo = D3D11DeviceState{};
        D3D11ObjectCounts = D3D11LiveCounts{};
    }
    RecordingContext& Rec() { return *m_recorder; }
    // The GL bytes of a standard buffer after the pending uploads.
    std::vector<BYTE> GlBytes(D3D11StandardBuffer which) {
        // If the read fails, the EXPECT records the failure and an empty vector comes back, which
        // the callers' size assertions then catch.
        std::vector<BYTE> bytes;
        EXPECT_TRUE(D3D11Test_ReadBufferStore(D3D11ConstantBuffers.Standard[which]->Buffer, &bytes));
        return bytes;
    }
    // Makes a single-mip, single-slice, single-sample texture with default usage and no CPU
    // access; only the size, bind flags and format vary. A failed creation is reported but returns
    // nullptr, and the test carries on.
    ID3D11Texture2D* Texture(UINT width, UINT height, UINT bind, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM) {
        D3D11_TEXTURE2D_DESC d{width, height, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
        ID3D11Texture2D* t = nullptr;
        EXPECT_EQ(D3D11Dev_CreateTexture2D(&d, nullptr, &t), 0);
        return t;
    }

    // The fixture owns the recorder, while m_inner only keeps the context that start-up made so it
    // can be put back.
    RecordingContext* m_recorder = nullptr;
    ID3D11DeviceContext* m_inner = nullptr;
    GraphicsBackEnd m_savedBackEnd{};
    int m_savedApi = 0;
};

// Checks the compare and flush rule: the first apply of a key flushes the pending batch and marks
// the blend dirty, a repeat of that key does neither, and RefreshAll forces both even though the
// key is equal.
TEST_F(D3D11Cache, TheSameBlendModeTwiceFlushesOnceAndRefreshAllResendsWithoutComparing) {
    const int user[7] = {};
    // Mode 5 is applied with a seven-int user array and a last argument of 0; the same three
    // arguments are repeated at each step, so only the cache state decides the outcome.
    ASSERT_EQ(Graphics_D3D11_ApplyBlendMode(5, user, 0), 0);
    EXPECT_EQ(s_flushes, 1);
    EXPECT_EQ(D3D11RenderStateCache.BlendDirty, 1);
    // The commit sends the dirty blend object once and clears BlendDirty, so the second apply is
    // compared against what was actually sent.
    Graphics_D3D11_CommitPendingStates();
    EXPECT_EQ(Rec().Count("OMSetBlendState"), 1);
    ASSERT_EQ(Graphics_D3D11_ApplyBlendMode(5, user, 0), 0);
    EXPECT_EQ(s_flushes, 1) << "an unchanged key neither flushes nor dirties";
    EXPECT_EQ(D3D11RenderStateCache.BlendDirty, 0);
    // RefreshAll is raised by hand and lowered right after, so the later steps compare keys again.
    D3D11RenderStateCache.RefreshAll = 1;
    ASSERT_EQ(Graphics_D3D11_ApplyBlendMode(5, user, 0), 0);
    EXPECT_EQ(s_flushes, 2);
    EXPECT_EQ(D3D11RenderStateCache.BlendDirty, 1);
    D3D11RenderStateCache.RefreshAll = 0;
    // A built-in mode shares its table object: mode 5 with keepDestAlpha 0 is entry 10.
    EXPECT_NE(D3D11RenderStateCache.BlendObjects[10], nullptr);
    // BlendOneOff 0 shows that the bound object came from the shared table rather than being made
    // for this key alone.
    EXPECT_EQ(D3D11RenderStateCache.BlendOneOff, 0);
}

// After initialization all sixteen slots hold equal keys and share one object. A mip bias on slot
// 2 and anisotropy 4 on slot 7 each force a separate object, which raises the live sampler count
// by two; putting both back releases them.
TEST_F(D3D11Cache, BiasAndOddAnisotropyMakeOneOffSamplersWhileSixteenShares) {
    auto& c = D3D11RenderStateCache;
    Graphics_D3D11_InitializeDeviceState();
    // The live sampler count after initialization is the baseline against which the one-off
    // objects are counted.
    const int shared = D3D11ObjectCounts.SamplerState;
    EXPECT_EQ(c.BoundSamplers[0], c.BoundSamplers[15]) << "sixteen equal keys share one object";
    EXPECT_EQ(c.SamplerOneOff[0], 0);

    c.SamplerKeys[2].MipLODBias = 0.5f;
    // The key is edited directly instead of through a setter, so both the slot flag and
    // AnySamplerDirty are raised by hand before the commit.
    c.SamplerDirty[2] = c.AnySamplerDirty = 1;
    // Anisotropy 4 is applied to slot 7; the later value of 16 on the same slot brings it back to
    // the shared object.
    ASSERT_EQ(Graphics_D3D11_ApplyMaxAnisotropy(4, 7), 0);
    Graphics_D3D11_CommitPendingStates();
    EXPECT_EQ(c.SamplerOneOff[2], 1);
    EXPECT_EQ(c.SamplerOneOff[7], 1);
    EXPECT_EQ(D3D11ObjectCounts.SamplerState, shared + 2);

    // Rebuilding the slots releases the one-off objects; anisotropy 16 goes back to the shared object.
    c.SamplerKeys[2].MipLODBias = 0.0f;
    c.SamplerDirty[2] = c.AnySamplerDirty = 1;
    ASSERT_EQ(Graphics_D3D11_ApplyMaxAnisotropy(16, 7), 0);
    Graphics_D3D11_CommitPendingStates();
    EXPECT_EQ(c.SamplerOneOff[2], 0);
    EXPECT_EQ(c.SamplerOneOff[7], 0);
    EXPECT_EQ(D3D11ObjectCounts.SamplerState, shared);
    EXPECT_EQ(c.BoundSamplers[7], c.BoundSamplers[0]);
    // The shared index of a clamp / point / 16 key.
    const int index = 3 * (3 + 6 * (3 + 6 * (3 + 6 * 0))) + 2;
    EXPECT_EQ(c.SamplerObjects[index], c.BoundSamplers[0]);
    // GL holds the very sampler objects the slots name.
    EXPECT_EQ(D3D11Test_BoundSampler(7), D3D11Test_SamplerName(c.BoundSamplers[7]));
}

// Changed slots are sent as runs of adjacent slots: slots 3 and 5 are not neighbours and give two
// single-slot calls, while slots 3, 4 and 5 give one call covering three slots.
TEST_F(D3D11Cache, ChangedSamplerSlotsAreSentInRuns) {
    Graphics_D3D11_InitializeDeviceState();
    // The commit right after initialization leaves nothing dirty, so after the record is cleared
    // only the changes made by this test are sent.
    Graphics_D3D11_CommitPendingStates();
    Rec().Calls.clear();
    Graphics_D3D11_ApplyTextureFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 3);
    Graphics_D3D11_ApplyTextureFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 5);
    Graphics_D3D11_CommitPendingStates();
    EXPECT_EQ(Rec().Count("PSSetSamplers"), 2);
    EXPECT_EQ(Rec().Count("PSSetSamplers(3,1)"), 1);
    EXPECT_EQ(Rec().Count("PSSetSamplers(5,1)"), 1);
    Rec().Calls.clear();
    // The same address mode is applied to slots 3, 4 and 5, which marks three neighbouring slots
    // dirty for the one run checked below.
    for (int slot = 3; slot <= 5; ++slot) Graphics_D3D11_ApplyTextureAddressU(D3D11_TEXTURE_ADDRESS_WRAP, slot);
    Graphics_D3D11_CommitPendingStates();
    EXPECT_EQ(Rec().Count("PSSetSamplers"), 1);
    EXPECT_EQ(Rec().Count("PSSetSamplers(3,3)"), 1);
    // Sampler indices of 16 and more: the filter setter ignores them, the address setters refuse them.
    EXPECT_EQ(Graphics_D3D11_ApplyTextureFilter(0, 16), 0);
    EXPECT_EQ(Graphics_D3D11_ApplyTextureAddressV(1, 16), -1);
}

TEST_F(D3D11Cache, AStencilKeyNeverUsesTheTableAndCullFiveIsNone) {
    auto& c = D3D11RenderStateCache;
    Graphics_D3D11_InitializeDeviceState();
    // With depth enabled and no stencil, the commit binds the table entry at 1 * 18 + 0 * 9 + 4 =
    // 22 and makes no one-off object.
    ASSERT_EQ(Graphics_D3D11_ApplyZEnable(1), 0);
    Graphics_D3D11_CommitPendingStates();
    EXPECT_EQ(c.DepthStencilOneOff, 0);
    EXPECT_EQ(c.CurrentDepthStencil, c.DepthStencilObjects[1 * 18 + 0 * 9 + 4]);
    // Stencil is switched on directly in the key, so the dirty flag has to be raised by hand as
    // well.
    c.DepthStencilKey.StencilEnable = 1;
    c.DepthStencilDirty = 1;
    // The live depth-stencil count before the commit shows that the stencil key makes exactly one
    // new object.
    const int counted = D3D11ObjectCounts.DepthStencilState;
    Graphics_D3D11_CommitPendingStates();
    EXPECT_EQ(c.DepthStencilOneOff, 1);
    EXPECT_EQ(D3D11ObjectCounts.DepthStencilState, counted + 1);
    // The object in use must not be any of the table entries.
    for (auto* o : c.DepthStencilObjects) EXPECT_NE(o, c.CurrentDepthStencil);

    // Cull mode 1 maps to back, 2 to front and 5 to none, and each setter call is checked at once
    // against the rasterizer key.
    ASSERT_EQ(Graphics_D3D11_ApplyCullMode(1), 0);
    EXPECT_EQ(c.RasterizerKey.CullMode, D3D11_CULL_BACK);
    ASSERT_EQ(Graphics_D3D11_ApplyCullMode(2), 0);
    EXPECT_EQ(c.RasterizerKey.CullMode, D3D11_CULL_FRONT);
    ASSERT_EQ(Graphics_D3D11_ApplyCullMode(5), 0);
    EXPECT_EQ(c.RasterizerKey.CullMode, D3D11_CULL_NONE);
}

// The depth textures are 1024 x 768 and 640 x 480 and the colour target is 640 x 480, so only the
// smaller depth texture matches the colour target's size.
TEST_F(D3D11Cache, TargetsOfAnotherSizeThanTheDepthTextureBindNothing) {
    ID3D11Texture2D* depth = Texture(1024, 768, D3D11_BIND_DEPTH_STENCIL, DXGI_FORMAT_D24_UNORM_S8_UINT);
    ID3D11Texture2D* smallDepth = Texture(640, 480, D3D11_BIND_DEPTH_STENCIL, DXGI_FORMAT_D24_UNORM_S8_UINT);
    ID3D11Texture2D* colour = Texture(640, 480, D3D11_BIND_RENDER_TARGET);
    ID3D11DepthStencilView *depthView = nullptr, *smallView = nullptr;
    ID3D11RenderTargetView* colourView = nullptr;
    ASSERT_EQ(D3D11Dev_CreateDepthStencilView(depth, nullptr, &depthView), 0);
    ASSERT_EQ(D3D11Dev_CreateDepthStencilView(smallDepth, nullptr, &smallView), 0);
    ASSERT_EQ(D3D11Dev_CreateRenderTargetView(colour, nullptr, &colourView), 0);

    // With no colour target the depth view is bound alone.
    ASSERT_EQ(Graphics_D3D11_ApplyDepthStencilView(depth, depthView), 0);
    EXPECT_EQ(Rec().Count("OMSetRenderTargets"), 1);
    EXPECT_NE(D3D11Test_AttachedTexture(8), 0u);
    EXPECT_EQ(D3D11Test_AttachedTexture(0), 0u);
    // 640 x 480 against 1024 x 768: nothing is bound.
    ASSERT_EQ(Graphics_D3D11_ApplyRenderTarget(colour, colourView, 0), 0);
    EXPECT_EQ(Rec().Count("OMSetRenderTargets"), 1);
    EXPECT_EQ(D3D11Test_AttachedTexture(0), 0u);
    // A depth texture of the same size binds both.
    ASSERT_EQ(Graphics_D3D11_ApplyDepthStencilView(smallDepth, smallView), 0);
    EXPECT_EQ(Rec().Count("OMSetRenderTargets"), 2);
    EXPECT_NE(D3D11Test_AttachedTexture(0), 0u);
    // Target index 8 is refused with -1.
    EXPECT_EQ(Graphics_D3D11_ApplyRenderTarget(colour, colourView, 8), -1);

    // Both bindings are cleared before the views and textures are released, so the cache names no
    // released view.
    Graphics_D3D11_ApplyRenderTarget(nullptr, nullptr, 0);
    Graphics_D3D11_ApplyDepthStencilView(nullptr, nullptr);
    D3D11Obj_ReleaseRenderTargetView(colourView);
    D3D11Obj_ReleaseDepthStencilView(depthView);
    D3D11Obj_ReleaseDepthStencilView(smallView);
    D3D11Obj_ReleaseTexture2D(colour);
    D3D11Obj_ReleaseTexture2D(depth);
    D3D11Obj_ReleaseTexture2D(smallDepth);
}

// HighestLight follows the highest enabled index: turning off 4 leaves 2, turning off 2 leaves 0,
// and turning off 0 still leaves 0. Index 6 is refused with -1.
TEST_F(D3D11Cache, DisablingTheHighestLightFallsBackToTheNextEnabledOne) {
    auto& c = D3D11RenderStateCache;
    Graphics_D3D11_ApplyLightEnable(0, 1);
    Graphics_D3D11_ApplyLightEnable(2, 1);
    Graphics_D3D11_ApplyLightEnable(4, 1);
    EXPECT_EQ(c.HighestLight, 4);
    Graphics_D3D11_ApplyLightEnable(4, 0);
    EXPECT_EQ(c.HighestLight, 2);
    Graphics_D3D11_ApplyLightEnable(2, 0);
    EXPECT_EQ(c.HighestLight, 0);
    Graphics_D3D11_ApplyLightEnable(0, 0);
    EXPECT_EQ(c.HighestLight, 0);
    EXPECT_EQ(Graphics_D3D11_ApplyLightEnable(6, 1), -1);
}

// One case of the pipeline choice: the draw settings, then what is chosen.
struct ChoiceCase {
    // Name labels each case in failure output through SCOPED_TRACE.
    const char* Name;
    // The twelve inputs, in order, are written into the cache and DrawSettings before each choice;
    // a DrawTestMode of -1 means no draw alpha test is set.
    int BlendMode, DrawTexture, BlendTexture, BlendGraphKind, BorderParam, BorderRange, AlphaChannel, AlphaTest,
        Float3, DrawTestMode, DrawTestRef, TargetAlpha;
    // The eight expected results, in order: the pixel table and index, the blend key mode, the
    // alpha-test on flag, mode and reference, and the variant and suppress flags of the choice.
    int Table, Index, KeyMode, TestOn, TestMode, TestRef, Variant, Suppress;
    float Factor[4];  // checked when Factor[0] is not -1
};

// Each case starts from a freshly initialized state, writes its inputs, runs the choice once and
// compares the chosen table, index, blend key, alpha test and factor colour.
TEST_F(D3D11Cache, ThePipelineChoiceRecordsTableIndexBlendAndAlphaTest) {
    ID3D11Texture2D* texture = Texture(4, 4, D3D11_BIND_SHADER_RESOURCE);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(D3D11Dev_CreateShaderResourceView(texture, nullptr, &view), 0);
    // Read the first row as follows: blend mode 1, no textures and no draw test give the
    // untextured table, index 0, key mode 1, no alpha test (mode 5, reference -1) and variant 0.
    // The index of "kind 2 with F" works out as 2 * 8 + 4 + 2 = 22, and the index of "kind 4" as 4
    // * 8 + 2 = 34.
    const ChoiceCase cases[] = {
        {"untextured alpha blend", 1, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, D3D11PixelTable_Untextured, 0, 1, 0, 5, -1, 0,
         0, {-1, 0, 0, 0}},
        {"no blend on an alpha target", 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 1, D3D11PixelTable_Untextured, 0, 14, 0, 5,
         -1, 0, 0, {-1, 0, 0, 0}},
        {"subtract becomes 16, draw test 7", 3, 0, 0, 0, 0, 0, 0, 0, 0, 7, 100, 0, D3D11PixelTable_Untextured, 1, 16,
         1, 7, 100, 0, 0, {-1, 0, 0, 0}},
        {"alpha-channel texture blends", 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, D3D11PixelTable_Textured, 0, 1, 1, 5, 0,
         1, 0, {-1, 0, 0, 0}},
        {"alpha-test texture", 0, 1, 0, 0, 0, 0, 0, 1, 0, -1, 0, 0, D3D11PixelTable_Textured, 0, 0, 1, 5, 16, 1, 0,
         {-1, 0, 0, 0}},
        {"kind 2 with F", 10, 1, 0, 0, 0, 0, 0, 0, 1, -1, 0, 0, D3D11PixelTable_Textured, 2 * 8 + 4 + 2, 10, 1, 5, 0, 1,
         0, {-1, 0, 0, 0}},
        {"kind 4, draw test 5", 17, 1, 0, 0, 0, 0, 0, 0, 0, 5, 30, 0, D3D11PixelTable_Textured, 4 * 8 + 2, 17, 1, 5, 30,
         1, 0, {-1, 0, 0, 0}},
        {"blend graph 0", 0, 1, 1, 0, 0, 0, 0, 0, 0, -1, 0, 0, D3D11PixelTable_BlendGraph0, 2, 0, 0, 5, -1, 2, 0,
         {1.0f, 1.0f, 1.0f, 128.0f / 255.0f}},
        {"border range 100", 0, 1, 1, 1, 128, 100, 0, 0, 0, -1, 0, 0, D3D11PixelTable_BlendGraph1, 2, 1, 0, 5, -1, 2,
         0, {101.0f, 452.0f, 2.0f, 65.0f / -255.0f}},
        {"border range 200 at 255", 0, 1, 1, 1, 255, 200, 0, 0, 0, -1, 0, 0, D3D11PixelTable_BlendGraph1, 2, 1, 0, 5,
         -1, 2, 1, {201.0f, 579.0f, 1.0f, -1.0f}},
        // A hard border is the same ramp, steep (divisor 2), drawn with alpha blending and no alpha test.
        {"border range 1 on alpha", 0, 1, 1, 1, 0, 1, 1, 0, 0, -1, 0, 0, D3D11PixelTable_BlendGraph1, 0, 1, 0, 5, -1, 2,
         0, {2.0f, 0.0f, 4.0f, 64.0f / 255.0f}},
        {"border range 1 without alpha", 0, 1, 1, 1, 0, 1, 0, 0, 0, -1, 0, 0, D3D11PixelTable_BlendGraph1, 2, 1, 0, 5,
         -1, 2, 0, {2.0f, 0.0f, 4.0f, 64.0f / 255.0f}},
        {"blend graph 2", 1, 1, 1, 2, 0, 0, 0, 0, 0, -1, 0, 0, D3D11PixelTable_BlendGraph2, 2, 1, 1, 5, 0, 2, 0,
         {-1, 0, 0, 0}},
    };
    auto& c = D3D11RenderStateCache;
    for (const ChoiceCase& k : cases) {
        SCOPED_TRACE(k.Name);
        // The state is initialized again on each pass, so no case inherits the keys or the choice
        // of the case before it.
        Graphics_D3D11_InitializeDeviceState();
        c.BlendMode = k.BlendMode;
        c.DrawTexture = k.DrawTexture ? view : nullptr;
        c.BlendTexture = k.BlendTexture ? view : nullptr;
        c.BlendGraphKind = k.BlendGraphKind;
        c.BlendGraphParams[0] = k.BorderParam;
        c.BlendGraphParams[1] = k.BorderRange;
        // BlendGraphAlpha is 128 in every case, which is where the alpha 128 / 255 expected by
        // "blend graph 0" comes from.
        c.BlendGraphAlpha = 128;
        c.AlphaChannelTexture = k.AlphaChannel;
        c.AlphaTestTexture = k.AlphaTest;
        c.ShaderSwitchFloat3 = k.Float3;
        c.DrawAlphaTestMode = k.DrawTestMode;
        c.DrawAlphaTestRef = k.DrawTestRef;
        // TargetHasAlpha lives in the global DrawSettings, which the fixture does not reset, so it
        // is put back to 0 after the loop.
        DrawSettings.TargetHasAlpha = k.TargetAlpha;
        ASSERT_EQ(Graphics_D3D11_NormalDraw_ChoosePipeline(), 0);
        const D3D11PipelineChoice& ch = c.Choice;
        EXPECT_EQ(ch.Table, k.Table);
        EXPECT_EQ(ch.Index, k.Index);
        EXPECT_EQ(c.BlendKey.Mode, k.KeyMode);
        EXPECT_EQ(c.AlphaTestEnabled, k.TestOn);
        EXPECT_EQ(c.AlphaTestMode, k.TestMode);
        EXPECT_EQ(c.AlphaTestRef, k.TestRef);
        EXPECT_EQ(ch.Variant, k.Variant);
        EXPECT_EQ(ch.Suppress, k.Suppress);
        // A Factor[0] of -1 marks a case in which no factor colour may be set.
        if (k.Factor[0] != -1) {
            EXPECT_EQ(ch.FactorColorSet, 1);
            for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(ch.FactorColor[i], k.Factor[i]) << i;
        } else {
            EXPECT_EQ(ch.FactorColorSet, 0);
        }
        // Every successful choice also marks the state as changed and clears ChoiceNeeded.
        EXPECT_EQ(c.StateChanged, 1);
        EXPECT_EQ(c.ChoiceNeeded, 0);
    }
    DrawSettings.TargetHasAlpha = 0;
    // The texture pointers are cleared from the cache before the state cache is released.
    c.DrawTexture = c.BlendTexture = nullptr;
    Graphics_D3D11_ReleaseStateCache();  // the cached views are let go before the view is released
    D3D11Obj_ReleaseShaderResourceView(view);
    D3D11Obj_ReleaseTexture2D(texture);
}

// With BlendMode 1, the blend parameter 0x80 becomes the top byte over the brightness 0x112233.
// When VertexColorArgb is 0, the red and blue bytes swap, giving 0x80332211. With BlendMode 0 the
// top byte is 0xFF.
TEST_F(D3D11Cache, TheDrawColourPacksBrightnessAndBlendParameter) {
    DrawSettings.BlendMode = 1;
    DrawSettings.BlendParam = 0x80;
    DrawSettings.Bright = 0x112233;
    GraphicsSys.VertexColorArgb = 1;
    EXPECT_EQ(Graphics_D3D11_ComputeDrawColor(), 0x80112233u);
    GraphicsSys.VertexColorArgb = 0;
    EXPECT_EQ(Graphics_D3D11_ComputeDrawColor(), 0x80332211u);
    DrawSettings.BlendMode = 0;
    EXPECT_EQ(Graphics_D3D11_ComputeDrawColor() >> 24, 0xFFu);
    // VertexColorArgb and Bright are set back to 1 and 0xFFFFFF at the end of the test.
    GraphicsSys.VertexColorArgb = 1;
    DrawSettings.Bright = 0xFFFFFF;
}

TEST_F(D3D11Cache, ConstantBuffersRefuseOddSizesAndDeletingClearsTheirSlots) {
    LogCapture capture;
    // A size of 20 is not a multiple of 16, so no buffer is made and the size message must reach
    // the log. A negative size is refused in the same way.
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Create(20, 0), nullptr);
    EXPECT_TRUE(Has(capture.Text(), "定数バッファのサイズは１６の倍数である必要があります")) << capture.Text();
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Create(-16, 0), nullptr);

    // Start-up has already made records, so counts are checked relative to this baseline.
    const int records = D3D11ConstantBuffers.Count;
    D3D11ConstantBufferInfo* first = Graphics_D3D11_ConstantBuffer_Create(64, 0);
    D3D11ConstantBufferInfo* second = Graphics_D3D11_ConstantBuffer_Create(64, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(D3D11ConstantBuffers.Count, records + 2);
    // The newer record becomes Head.
    EXPECT_EQ(D3D11ConstantBuffers.Head, second);
    // Binds the first record at pixel slot 5; a first argument of true reads the same side of GL
    // that the pixel-stage standard buffers are bound to.
    ASSERT_EQ(Graphics_D3D11_BindConstantBufferInfos(5, 1, &first), 0);
    EXPECT_EQ(D3D11Test_BoundUniformBuffer(true, 5), D3D11Test_BufferName(first->Buffer));
    // A run starting at slot 13 with a count of 2 is refused with -1.
    EXPECT_EQ(Graphics_D3D11_BindConstantBufferInfos(13, 2, &first), -1);
    // Deleting the record also clears the cache slot that named it, so binding a different record
    // at slot 5 is compared against nullptr and is really sent.
    Graphics_D3D11_ConstantBuffer_Delete(first);
    EXPECT_EQ(D3D11RenderStateCache.PsConstantBuffers[5], nullptr);
    Rec().Calls.clear();
    ASSERT_EQ(Graphics_D3D11_BindConstantBufferInfos(5, 1, &second), 0);
    EXPECT_EQ(Rec().Count("PSSetConstantBuffers(5,1)"), 1) << "the next bind of the slot is not skipped";
    EXPECT_EQ(D3D11Test_BoundUniformBuffer(true, 5), D3D11Test_BufferName(second->Buffer));
    Graphics_D3D11_ConstantBuffer_Delete(second);
    // Both records are gone, so the count is back at the baseline.
    EXPECT_EQ(D3D11ConstantBuffers.Count, records);
}

TEST_F(D3D11Cache, TheSevenStandardBuffersHoldTheirFieldsWhereGlReadsThem) {
    // Each standard buffer exists and has the size listed for it in D3D11StandardBufferSizes.
    for (int i = 0; i < D3D11Buffer_StandardCount; ++i) {
        ASSERT_NE(D3D11ConstantBuffers.Standard[i], nullptr);
        EXPECT_EQ(D3D11ConstantBuffers.Standard[i]->Size, D3D11StandardBufferSizes[i]);
    }
    // The start-up binds them where the shaders read them.
    D3D11ConstantBufferInfo* const* s = D3D11ConstantBuffers.Standard;
    // Common is bound at slot 0 on both sides; the other buffers fill slots 1 to 3 on one side
    // only.
    EXPECT_EQ(D3D11Test_BoundUniformBuffer(false, 0), D3D11Test_BufferName(s[D3D11Buffer_Common]->Buffer));
    EXPECT_EQ(D3D11Test_BoundUniformBuffer(false, 1), D3D11Test_BufferName(s[D3D11Buffer_ViewProjection]->Buffer));
    EXPECT_EQ(D3D11Test_BoundUniformBuffer(false, 2), D3D11Test_BufferName(s[D3D11Buffer_TextureMatrices]->Buffer));
    EXPECT_EQ(D3D11Test_BoundUniformBuffer(false, 3), D3D11Test_BufferName(s[D3D11Buffer_LocalWorld]->Buffer));
    EXPECT_EQ(D3D11Test_BoundUniformBuffer(true, 0), D3D11Test_BufferName(s[D3D11Buffer_Common]->Buffer));
    EXPECT_EQ(D3D11Test_BoundUniformBuffer(true, 1), D3D11Test_BufferName(s[D3D11Buffer_PixelParams]->Buffer));
    EXPECT_EQ(D3D11Test_BoundUniformBuffer(true, 2), D3D11Test_BufferName(s[D3D11Buffer_ShadowMapParams]->Buffer));
    EXPECT_EQ(D3D11Test_BoundUniformBuffer(true, 3), D3D11Test_BufferName(s[D3D11Buffer_FilterParams]->Buffer));

    // The view matrix is the identity with a translation of (10, 20, 30) in row 3; a point is
    // moved by it and a direction is not.
    Matrix4 view{};
    for (int i = 0; i < 4; ++i) view.m[i][i] = 1.0f;
    view.m[3][0] = 10.0f;
    view.m[3][1] = 20.0f;
    view.m[3][2] = 30.0f;
    // ViewF is saved here and put back after the commit, because DrawSettings outlives the test.
    const Matrix4 savedView = DrawSettings.Transform.ViewF;
    DrawSettings.Transform.ViewF = view;

    // A material with four colours and a power of 0; the power of 0 shows up later as 1e-11 at
    // byte 720.
    const D3D11Material material{{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.5f, 0.5f, 1.0f}, {0.6f, 0.7f, 0.8f, 0.9f},
                                 {0.01f, 0.02f, 0.03f, 0.04f}, 0.0f};
    const float extra[4] = {7, 8, 9, 10};
    ASSERT_EQ(Graphics_D3D11_ApplyMaterial(&material, extra), 0);
    const float ambient[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    ASSERT_EQ(Graphics_D3D11_ApplyGlobalAmbient(ambient), 0);
    // A light of type 2 at (1, 2, 3) pointing along +z, with range 10 and cone angles 0.5 and 1.0,
    // set on index 1 and enabled there. The copy on index 2 has equal cone angles and is never
    // enabled.
    LightDescription spot{2, {1, 0.9f, 0.8f, 1}, {0.7f, 0.6f, 0.5f, 1}, {1, 0.5f, 0.25f, 1}, {1, 2, 3}, {0, 0, 1},
                          10, 1.5f, 0.1f, 0.2f, 0.3f, 0.5f, 1.0f};
    ASSERT_EQ(Graphics_D3D11_ApplyLight(1, &spot), 0);
    ASSERT_EQ(Graphics_D3D11_ApplyLightEnable(1, 1), 0);
    LightDescription flat = spot;
    flat.Theta = flat.Phi = 1.0f;
    ASSERT_EQ(Graphics_D3D11_ApplyLight(2, &flat), 0);
    ASSERT_EQ(Graphics_D3D11_ApplyFogColor(0x336699), 0);
    D3D11RenderStateCache.FogDensity = 0.5f;
    ASSERT_EQ(Graphics_D3D11_ApplyFogStartEnd(10.0f, 110.0f), 0);

    // Numbered gives each of the four matrices different entries, so a transposed or misplaced
    // block would fail.
    const Matrix4 viewport = Numbered(100), projection = Numbered(200), world = Numbered(300), texture = Numbered(400);
    Graphics_D3D11_UploadViewportMatrix(&viewport);
    Graphics_D3D11_UploadProjectionMatrix(&projection);
    Graphics_D3D11_ApplyViewMatrix(&view);
    Graphics_D3D11_ApplyWorldMatrix(&world);
    Graphics_D3D11_ApplyVertexScalarParam(3.5f);
    Graphics_D3D11_ApplyDiffuseFromVertex(1);
    Graphics_D3D11_ApplySpecularFromVertex(0);
    // SpecularEnable is cleared by hand first, so the setter call below sees a change.
    D3D11RenderStateCache.SpecularEnable = 0;
    Graphics_D3D11_ApplySpecularEnable(1);
    Graphics_D3D11_ApplyTextureTransform(1, &texture);
    const float factor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    Graphics_D3D11_ApplyFactorColor(factor);
    Graphics_D3D11_ApplyAlphaMultipliedColorFlag(1);
    Graphics_D3D11_ApplyAlphaReference(128);
    Graphics_D3D11_ApplyAlphaTestMode(7);
    Rec().Calls.clear();
    Graphics_D3D11_CommitPendingStates();
    // Only four buffers are uploaded; LocalWorld, ShadowMapParams and FilterParams have no changes
    // here.
    EXPECT_EQ(Rec().Count("UpdateSubresource"), 4) << "common, view/projection, texture matrices, pixel parameters";
    DrawSettings.Transform.ViewF = savedView;

    const std::vector<BYTE> common = GlBytes(D3D11Buffer_Common);
    ASSERT_EQ(common.size(), 768u);
    // Each light block takes 112 bytes, so light 1 starts at byte 112 and light 2 at byte 224.
    const int l = 112;
    // The expected numbers follow from the inputs: the position (1, 2, 3) plus the view
    // translation gives 11, 22 and 33; the range 10 gives 100 = 10 * 10; and the light ambient (1,
    // 0.5, 0.25, 1) times the material's (0.5, 0.5, 0.5, 1) gives 0.5, 0.25, 0.125 and 1.
    EXPECT_EQ(IntAt(common, l + 0), 2);
    EXPECT_FLOAT_EQ(FloatAt(common, l + 16), 11.0f);
    EXPECT_FLOAT_EQ(FloatAt(common, l + 20), 22.0f);
    EXPECT_FLOAT_EQ(FloatAt(common, l + 24), 33.0f);
    EXPECT_FLOAT_EQ(FloatAt(common, l + 28), 100.0f);
    EXPECT_FLOAT_EQ(FloatAt(common, l + 32), 0.0f);
    EXPECT_FLOAT_EQ(FloatAt(common, l + 40), 1.0f) << "a direction is not moved";
    EXPECT_FLOAT_EQ(FloatAt(common, l + 44), 1.5f);
    EXPECT_FLOAT_EQ(FloatAt(common, l + 48), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(common, l + 56), 0.8f);
    // cos(0.5) is the cosine of half the 1.0 angle, and the factor at byte 76 is 1 / (cos(0.25) -
    // cos(0.5)), which uses half of each cone angle.
    EXPECT_NEAR(FloatAt(common, l + 60), std::cos(0.5f), 1e-4);
    EXPECT_FLOAT_EQ(FloatAt(common, l + 64), 0.7f);
    EXPECT_NEAR(FloatAt(common, l + 76), 1.0f / (std::cos(0.25f) - std::cos(0.5f)), 0.05);
    EXPECT_FLOAT_EQ(FloatAt(common, l + 80), 0.5f);
    EXPECT_FLOAT_EQ(FloatAt(common, l + 84), 0.25f);
    EXPECT_FLOAT_EQ(FloatAt(common, l + 88), 0.125f);
    EXPECT_FLOAT_EQ(FloatAt(common, l + 92), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(common, l + 96), 0.1f);
    EXPECT_FLOAT_EQ(FloatAt(common, l + 104), 0.3f);
    EXPECT_EQ(IntAt(common, l + 4), 0) << "not written";
    EXPECT_FLOAT_EQ(FloatAt(common, 2 * l + 76), 100000.0f) << "equal cone angles";
    EXPECT_FLOAT_EQ(FloatAt(common, 2 * l + 80), 0.0f) << "a light that is off gets no ambient";
    EXPECT_FLOAT_EQ(FloatAt(common, 672), 0.1f);
    EXPECT_FLOAT_EQ(FloatAt(common, 684), 0.4f);
    EXPECT_FLOAT_EQ(FloatAt(common, 688), 0.6f);
    // Each value is global ambient times material ambient plus the emissive colour, for example
    // 0.2 * 0.5 + 0.01 = 0.11 for the first channel.
    EXPECT_FLOAT_EQ(FloatAt(common, 704), 0.2f * 0.5f + 0.01f);
    EXPECT_FLOAT_EQ(FloatAt(common, 716), 0.8f * 1.0f + 0.04f);
    EXPECT_FLOAT_EQ(FloatAt(common, 720), 1e-11f);
    EXPECT_FLOAT_EQ(FloatAt(common, 724), 7.0f);
    EXPECT_FLOAT_EQ(FloatAt(common, 732), 9.0f);
    // Fog start 10 and end 110 give 110 / 100 = 1.1 and -1 / 100 = -0.01; the density 0.5 follows,
    // then 2.7182817, the float value of e.
    EXPECT_FLOAT_EQ(FloatAt(common, 736), 1.1f);
    EXPECT_FLOAT_EQ(FloatAt(common, 740), -0.01f);
    EXPECT_FLOAT_EQ(FloatAt(common, 744), 0.5f);
    EXPECT_FLOAT_EQ(FloatAt(common, 748), 2.7182817f);
    // The fog colour 0x336699 is split into bytes 0x33, 0x66 and 0x99 scaled by 1 / 255, with 1.0
    // in the fourth channel.
    EXPECT_FLOAT_EQ(FloatAt(common, 752), 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(FloatAt(common, 756), 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(FloatAt(common, 760), 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(FloatAt(common, 764), 1.0f);

    const std::vector<BYTE> vp = GlBytes(D3D11Buffer_ViewProjection);
    ASSERT_EQ(vp.size(), 256u);
    // Matrices are stored as columns: float (c, r) of a block holds m[r][c].
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            EXPECT_FLOAT_EQ(FloatAt(vp, 0 + (c * 4 + r) * 4), viewport.m[r][c]);
            EXPECT_FLOAT_EQ(FloatAt(vp, 64 + (c * 4 + r) * 4), projection.m[r][c]);
            // View and world are stored as three columns of 16 bytes each, 48 bytes per block, so
            // they sit at 128 and 176, and the next field begins at 176 + 48 = 224.
            if (c < 3) {
                EXPECT_FLOAT_EQ(FloatAt(vp, 128 + (c * 4 + r) * 4), view.m[r][c]);
                EXPECT_FLOAT_EQ(FloatAt(vp, 176 + (c * 4 + r) * 4), world.m[r][c]);
            }
        }
    // The scalar parameter 3.5 is repeated in all four floats at byte 224; bytes 240, 244 and 248
    // then hold diffuse-from-vertex 1, specular-from-vertex 0 and specular enable 1.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(FloatAt(vp, 224 + 4 * i), 3.5f);
    EXPECT_FLOAT_EQ(FloatAt(vp, 240), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(vp, 244), 0.0f);
    EXPECT_FLOAT_EQ(FloatAt(vp, 248), 1.0f);

    const std::vector<BYTE> tm = GlBytes(D3D11Buffer_TextureMatrices);
    ASSERT_EQ(tm.size(), 288u);
    // Only the first two columns of texture matrix 1 are stored, eight floats starting at byte
    // 192.
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_FLOAT_EQ(FloatAt(tm, 192 + (c * 4 + r) * 4), texture.m[r][c]);
    EXPECT_FLOAT_EQ(FloatAt(tm, 224), 0.0f) << "not written";

    const std::vector<BYTE> pp = GlBytes(D3D11Buffer_PixelParams);
    ASSERT_EQ(pp.size(), 80u);
    // The factor colour fills bytes 0 to 15, followed by the alpha-multiplied flag (1.0), the
    // alpha reference 128 / 255 and, as an int at byte 32, the test mode 7.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(FloatAt(pp, 4 * i), factor[i]);
    EXPECT_FLOAT_EQ(FloatAt(pp, 16), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(pp, 20), 128.0f / 255.0f);
    EXPECT_EQ(IntAt(pp, 32), 7);

    EXPECT_EQ(GlBytes(D3D11Buffer_LocalWorld).size(), 2592u);
    EXPECT_EQ(GlBytes(D3D11Buffer_ShadowMapParams).size(), 96u);
    EXPECT_EQ(GlBytes(D3D11Buffer_FilterParams).size(), 1280u);
    // Nothing changed: the next commit uploads nothing.
    Rec().Calls.clear();
    Graphics_D3D11_CommitPendingStates();
    EXPECT_EQ(Rec().Count("UpdateSubresource"), 0);
}

TEST_F(D3D11Cache, GeneralBuffersGrowWithSixteenKilobytesOfSlack) {
    // The sizes fit this rule: the request is rounded up to a multiple of 16 and 16384 is added.
    // So 100 becomes 112 + 16384 = 16496, a request of 16496 still fits and keeps the same buffer,
    // and 16497 becomes 16512 + 16384 = 32896.
    ASSERT_EQ(Graphics_D3D11_GeneralVertexBuffer_Setup(100), 0);
    EXPECT_EQ(D3D11GeneralBuffers.VertexBufferSize, 16496);
    Win32::ID3D11Buffer* first = D3D11GeneralBuffers.VertexBuffer;
    ASSERT_EQ(Graphics_D3D11_GeneralVertexBuffer_Setup(16496), 0);
    EXPECT_EQ(D3D11GeneralBuffers.VertexBuffer, first);
    // The live buffer count is the same before and after growing, because the smaller buffer is
    // released when the larger one replaces it.
    const int buffers = D3D11ObjectCounts.Buffer;
    ASSERT_EQ(Graphics_D3D11_GeneralVertexBuffer_Setup(16497), 0);
    EXPECT_EQ(D3D11GeneralBuffers.VertexBufferSize, 32896);
    EXPECT_EQ(D3D11ObjectCounts.Buffer, buffers) << "the smaller buffer is released";
    ASSERT_EQ(Graphics_D3D11_GeneralIndexBuffer_Setup(10, DXGI_FORMAT_R32_UINT), 0);
    EXPECT_EQ(D3D11GeneralBuffers.IndexBuffer32Size, 16400);
    // Only the 32-bit index buffer is made; the 16-bit one stays null until something asks for it.
    EXPECT_EQ(D3D11GeneralBuffers.IndexBuffer16, nullptr);

    // A draw through the general buffer: the vertices reach GL, the vertex buffer is bound, one draw call.
    const int calls = GraphicsSys.DrawCallCount;
    // Three 28-byte vertices filled with bytes 0 to 83, so the stored copy can be compared byte by
    // byte.
    std::vector<std::uint8_t> vertices(3 * 28);
    for (std::size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<std::uint8_t>(i);
    Rec().Calls.clear();
    ASSERT_EQ(Graphics_D3D11_DrawThroughGeneralBuffer(1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, vertices.data(), 3, 1),
              0);
    EXPECT_EQ(Rec().Count("Draw(3)"), 1);
    EXPECT_EQ(GraphicsSys.DrawCallCount, calls + 1);
    EXPECT_EQ(D3D11RenderStateCache.VertexBuffer, D3D11GeneralBuffers.VertexBuffer);
    // The draw records its buffer and its stride of 28 in the cache.
    EXPECT_EQ(D3D11RenderStateCache.VertexStride, 28);
    std::vector<BYTE> stored;
    ASSERT_TRUE(D3D11Test_ReadBufferStore(D3D11GeneralBuffers.VertexBuffer, &stored));
    // The stored buffer is larger than 84 bytes, so only the leading bytes are compared, over the
    // length of vertices.
    EXPECT_TRUE(std::equal(vertices.begin(), vertices.end(), stored.begin()));
}

TEST_F(D3D11Cache, GridsDrawAsOneStripJoinedByRepeatedIndices) {
    std::vector<std::vector<std::uint16_t>> batches;
    // Copies each batch into the vector passed as context and reports 0 so that building goes on.
    auto collect = [](const std::uint16_t* indices, int count, void* context) {
        static_cast<std::vector<std::vector<std::uint16_t>>*>(context)->emplace_back(indices, indices + count);
        return 0;
    };
    // In a 2 x 2 grid each column gives the index one row down and then its own index: column 0
    // gives 2, 0 and column 1 gives 3, 1. In the 2 x 3 grid the rows are joined by repeating the
    // last index of one row (1) and the first index of the next (4).
    ASSERT_EQ(Graphics_D3D11_BuildGridStrips(2, 2, collect, &batches), 0);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], (std::vector<std::uint16_t>{2, 0, 3, 1}));
    batches.clear();
    ASSERT_EQ(Graphics_D3D11_BuildGridStrips(2, 3, collect, &batches), 0);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], (std::vector<std::uint16_t>{2, 0, 3, 1, 1, 4, 4, 2, 5, 3}));
    // Rows of 100 columns (202 indices with the joins) fill a batch of 1000 with four rows.
    batches.clear();
    // A row of 100 columns takes 200 indices plus 2 for the join. Four rows use 808 of the 1000
    // and a fifth would need 1010, so 9 rows fill batches of 4, 4 and 1. The second batch opens at
    // (4 + 1) * 100 = 500.
    ASSERT_EQ(Graphics_D3D11_BuildGridStrips(100, 10, collect, &batches), 0);
    ASSERT_EQ(batches.size(), 3u);
    for (const auto& b : batches) EXPECT_LE(b.size(), 1000u);
    EXPECT_EQ(batches[1][0], 4 * 100 + 100) << "a new batch starts without a join";
    // A row wider than a batch is drawn in a batch of its own; grids beyond 16-bit indices are refused.
    batches.clear();
    // One 600-column row takes 1200 indices, more than a batch holds, and is sent alone. A 300 x
    // 300 grid is refused with -1, and so is a grid one column wide.
    ASSERT_EQ(Graphics_D3D11_BuildGridStrips(600, 2, collect, &batches), 0);
    EXPECT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].size(), 1200u);
    EXPECT_EQ(Graphics_D3D11_BuildGridStrips(300, 300, collect, &batches), -1);
    EXPECT_EQ(Graphics_D3D11_BuildGridStrips(1, 5, collect, &batches), -1);

    // Drawn: one indexed strip through the 16-bit index buffer.
    std::vector<std::uint8_t> vertices(4 * 28);
    Rec().Calls.clear();
    // A 2 x 2 grid drawn through the 16-bit index buffer gives one indexed draw of four indices,
    // one topology call and one flush, and leaves 2, 0, 3, 1 in the buffer.
    ASSERT_EQ(Graphics_D3D11_DrawTextureToQuadCore(vertices.data(), 2, 2), 0);
    EXPECT_EQ(Rec().Count("DrawIndexed(4)"), 1);
    EXPECT_EQ(Rec().Count("IASetPrimitiveTopology(5)"), 1);
    EXPECT_EQ(D3D11RenderStateCache.IndexBuffer, D3D11GeneralBuffers.IndexBuffer16);
    EXPECT_EQ(s_flushes, 1);
    std::vector<BYTE> indices;
    ASSERT_TRUE(D3D11Test_ReadBufferStore(D3D11GeneralBuffers.IndexBuffer16, &indices));
    const std::uint16_t expected[4] = {2, 0, 3, 1};
    EXPECT_EQ(std::memcmp(indices.data(), expected, sizeof expected), 0);
}

// Initialization clears RefreshAll, sets the default keys and sends each state object once, with
// all sixteen samplers in a single run.
TEST_F(D3D11Cache, TheInitialStateSendsEveryStateObjectOnce) {
    Rec().Calls.clear();
    LogCapture capture;
    ASSERT_EQ(Graphics_D3D11_InitializeDeviceState(), 0);
    const auto& c = D3D11RenderStateCache;
    EXPECT_EQ(c.RefreshAll, 0);
    EXPECT_EQ(c.RasterizerKey.CullMode, D3D11_CULL_NONE);
    EXPECT_EQ(c.DepthStencilKey.DepthFunc, D3D11_COMPARISON_LESS_EQUAL);
    EXPECT_EQ(c.SamplerKeys[9].AddressV, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(c.Topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(c.DrawAlphaTestMode, -1);
    EXPECT_EQ(c.ChoiceNeeded, 1);
    EXPECT_EQ(Rec().Count("PSSetSamplers(0,16)"), 1);
    EXPECT_EQ(Rec().Count("RSSetState"), 1);
    EXPECT_EQ(Rec().Count("OMSetDepthStencilState"), 1);
    EXPECT_EQ(Rec().Count("OMSetBlendState"), 1);
    // The captured log must not contain the failure phrase.
    EXPECT_FALSE(Has(capture.Text(), "失敗しました")) << capture.Text();
    // Every one of the sixteen AddressU entries in DrawSettings is nonzero after initialization.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(DrawSettings.AddressU[i] == 0, false);
    // The light and fog re-sends reach the cache again under refresh-all.
    s_flushes = 0;
    ASSERT_EQ(Graphics_D3D11_ReapplyFrontEndSettings(), 0);
    EXPECT_GT(s_flushes, 0);
    EXPECT_EQ(D3D11RenderStateCache.RefreshAll, 0);
}

// A loading thread makes a constant buffer through the main thread while the main thread makes one itself.
class D3D11LoaderBuffers : public loadertest::Loader {
protected:
    // Starts the loader with two threads, zeroes the device state and the stub controls, and loads
    // the libraries before creating the device. No recorder is used here.
    void SetUp() override {
        Loader::SetUp();
        StartThreads(2);
        D3D11DeviceInfo = D3D11DeviceState{};
        D3D11ObjectCounts = D3D11LiveCounts{};
        D3D11Test_Reset();
        DXGITest_Reset();
        Stub_ResetModuleControls();
        ASSERT_EQ(D3D11_LoadLibrary(), 0);
        ASSERT_EQ(DXGI_LoadLibrary(0), 0);
        ASSERT_EQ(Graphics_D3D11_CreateDeviceAndProbeFormats(), 0);
    }
    void TearDown() override {
        Graphics_D3D11_ShutDownDevice();
        D3D11DeviceInfo = D3D11DeviceState{};
        D3D11ObjectCounts = D3D11LiveCounts{};
        Loader::TearDown();
    }
};

// Written on the loader thread and read on the main thread, hence atomic.
std::atomic<D3D11ConstantBufferInfo*> s_loaded{nullptr};
std::atomic<int> s_loadDone{0};

// Runs on a loader thread; a second argument of 1 is used here, where the main-thread calls pass
// 0, and the test expects this call to send a request to the main thread.
void ConstantBufferLoad(ASyncLoadData*) {
    s_loaded = Graphics_D3D11_ConstantBuffer_Create(64, 1);
    ++s_loadDone;
}

// Reads RequestCount under ASyncLoadSystem.Lock so the count is not read while a request is being
// added.
int PendingMainThreadRequests() {
    System_LockCriticalSection(&ASyncLoadSystem.Lock, __FILE__, __LINE__);
    const int count = ASyncLoadSystem.RequestCount;
    System_UnlockCriticalSection(&ASyncLoadSystem.Lock);
    return count;
}

TEST_F(D3D11LoaderBuffers, TheMainThreadMakesARecordWhileALoaderWaitsForItsBuffer) {
    s_loaded = nullptr;
    s_loadDone = 0;
    ASSERT_EQ(loadertest::QueueLoad(ConstantBufferLoad, -1, 0), 0);
    // Wait, without serving, until the loader asks the main thread for its buffer.
    for (int waited = 0; waited < 120000 && PendingMainThreadRequests() == 0; ++waited) System_Sleep(1);
    ASSERT_GT(PendingMainThreadRequests(), 0);
    // The main thread makes its own record while the loader is blocked on its request; this
    // succeeds only if the waiting loader holds no lock.
    D3D11ConstantBufferInfo* own = Graphics_D3D11_ConstantBuffer_Create(32, 0);
    ASSERT_NE(own, nullptr) << "the loader holds no lock while it waits";
    // PumpUntil serves the pending request and returns once the loader has counted its finished
    // load.
    ASSERT_TRUE(loadertest::PumpUntil([] { return s_loadDone.load() == 1; }, 120000));
    ASSERT_NE(s_loaded.load(), nullptr);
    // Exactly two records and two live buffers exist, one for each thread.
    EXPECT_EQ(D3D11ConstantBuffers.Count, 2);
    EXPECT_EQ(D3D11ObjectCounts.Buffer, 2);
    Graphics_D3D11_ConstantBuffer_Delete(s_loaded.load());
    Graphics_D3D11_ConstantBuffer_Delete(own);
    EXPECT_EQ(D3D11ConstantBuffers.Count, 0);
    EXPECT_EQ(D3D11ConstantBuffers.Head, nullptr);
}

// With zeroed device info every setter and the pipeline choice answer -1, but the quad draw
// returns 0 even with null vertices.
TEST(D3D11CacheWithoutDevice, EverySetterAnswersMinusOne) {
    D3D11DeviceInfo = D3D11DeviceState{};
    const int user[7] = {};
    EXPECT_EQ(Graphics_D3D11_ApplyBlendMode(1, user, 0), -1);
    EXPECT_EQ(Graphics_D3D11_ApplyCullMode(1), -1);
    EXPECT_EQ(Graphics_D3D11_ApplyTextureFilter(21, -1), -1);
    EXPECT_EQ(Graphics_D3D11_ApplyLightEnable(0, 1), -1);
    EXPECT_EQ(Graphics_D3D11_ApplyFogColor(0x123456), -1);
    EXPECT_EQ(Graphics_D3D11_NormalDraw_ChoosePipeline(), -1);
    EXPECT_EQ(Graphics_D3D11_DrawTextureToQuadCore(nullptr, 2, 2), 0);
}

}  // namespace
