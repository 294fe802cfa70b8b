// Tests of the Direct3D 11 stand-in's state objects and pipeline state over GL: a state equal to the one bound
// makes no GL call, descriptions out of range are refused, samplers, constant buffers and render targets land on
// GL's sampler, uniform-buffer and framebuffer bindings.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "Platform/Win32/d3d11/D3D11.h"
#include "Platform/Win32/gl/GlCore.h"
#include "D3D11TestDevice.h"

using namespace Win32;
using namespace D3D11Tests;

namespace {

// Point filtering with clamped addressing on all three axes, a maximum anisotropy of 16 and an
// unbounded level-of-detail range. The refusal test breaks one field of this at a time, so every
// other field here must stay valid.
D3D11_SAMPLER_DESC PointClamp() {
    return D3D11_SAMPLER_DESC{D3D11_FILTER_MIN_MAG_MIP_POINT,
                              D3D11_TEXTURE_ADDRESS_CLAMP,
                              D3D11_TEXTURE_ADDRESS_CLAMP,
                              D3D11_TEXTURE_ADDRESS_CLAMP,
                              0.0f,
                              16,
                              D3D11_COMPARISON_ALWAYS,
                              {0, 0, 0, 0},
                              -FLT_MAX,
                              FLT_MAX};
}

// Source-alpha blending on all eight render targets with write mask 15, which is every channel.
// Breaking a single target later makes it differ from the other seven, and the refusal test relies
// on that.
D3D11_BLEND_DESC AlphaBlend() {
    D3D11_BLEND_DESC d{};
    for (auto& t : d.RenderTarget)
        t = D3D11_RENDER_TARGET_BLEND_DESC{1,
                                           D3D11_BLEND_SRC_ALPHA,
                                           D3D11_BLEND_INV_SRC_ALPHA,
                                           D3D11_BLEND_OP_ADD,
                                           D3D11_BLEND_SRC_ALPHA,
                                           D3D11_BLEND_INV_SRC_ALPHA,
                                           D3D11_BLEND_OP_ADD,
                                           15};
    return d;
}

class D3D11States : public DeviceTest {
protected:
    // The base TearDown releases the context and checks the device's final count first. The reset
    // afterwards clears what the test hooks recorded, so no counts carry into the next test.
    void TearDown() override {
        DeviceTest::TearDown();
        D3D11Test_Reset();
    }
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
    // returning void. On failure the caller gets a null texture.
    ID3D11Texture2D* Texture(UINT width, UINT height, DXGI_FORMAT format, UINT bind) {
        D3D11_TEXTURE2D_DESC desc{width, height, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        return texture;
    }

};

// Two objects built from one description must count as one state, so the context has to compare
// contents, not pointers.
TEST_F(D3D11States, AStateEqualToTheBoundOneMakesNoGlCall) {
    const D3D11_BLEND_DESC blend = AlphaBlend();
    ID3D11BlendState *first = nullptr, *twin = nullptr;
    ASSERT_EQ(device->CreateBlendState(&blend, &first), S_OK);
    ASSERT_EQ(device->CreateBlendState(&blend, &twin), S_OK);
    const float factor[4] = {0, 0, 0, 0};
    // D3D11Test_StateCallCount is read before and after each bind, and only the differences are
    // checked, never the absolute count.
    unsigned long calls = D3D11Test_StateCallCount();
    context->OMSetBlendState(first, factor, 0xFFFFFFFF);
    EXPECT_GT(D3D11Test_StateCallCount(), calls);
    calls = D3D11Test_StateCallCount();
    context->OMSetBlendState(first, factor, 0xFFFFFFFF);
    context->OMSetBlendState(twin, factor, 0xFFFFFFFF);
    EXPECT_EQ(D3D11Test_StateCallCount(), calls) << "the same object and an equal one send nothing";
    const float other[4] = {1, 0, 0, 0};
    // Same object with a new factor costs exactly one call, so the blend equations and enables are
    // not sent again.
    context->OMSetBlendState(twin, other, 0xFFFFFFFF);
    EXPECT_EQ(D3D11Test_StateCallCount(), calls + 1) << "only the blend factor is sent";

    const D3D11_DEPTH_STENCILOP_DESC keep{1, 1, 1, D3D11_COMPARISON_ALWAYS};
    const D3D11_DEPTH_STENCIL_DESC depth{
        1, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS_EQUAL, 0, 0xFF, 0xFF, keep, keep};
    // Solid fill, no culling, and depth clip and multisampling on; these values only need to be
    // valid.
    const D3D11_RASTERIZER_DESC raster{D3D11_FILL_SOLID, D3D11_CULL_NONE, 0, 0, 0, 0, 1, 0, 1, 0};
    ID3D11DepthStencilState* depthState = nullptr;
    ID3D11RasterizerState* rasterState = nullptr;
    ASSERT_EQ(device->CreateDepthStencilState(&depth, &depthState), S_OK);
    ASSERT_EQ(device->CreateRasterizerState(&raster, &rasterState), S_OK);
    // Both are bound once first, so the repeated binds below are measured against a known current
    // state.
    context->OMSetDepthStencilState(depthState, 0);
    context->RSSetState(rasterState);
    calls = D3D11Test_StateCallCount();
    context->OMSetDepthStencilState(depthState, 0);
    context->RSSetState(rasterState);
    const D3D11_VIEWPORT viewport{0, 0, 64, 32, 0, 1};
    context->RSSetViewports(1, &viewport);
    const unsigned long afterViewport = D3D11Test_StateCallCount();
    // The viewport costs two calls, the rectangle and the 0..1 depth range, and re-binding the
    // unchanged depth-stencil and rasterizer states adds none.
    EXPECT_EQ(afterViewport, calls + 2) << "viewport and depth range only";
    context->RSSetViewports(1, &viewport);
    EXPECT_EQ(D3D11Test_StateCallCount(), afterViewport);
    // Same object, but the stencil reference goes from 0 to 1, so the reference is part of what is
    // compared.
    context->OMSetDepthStencilState(depthState, 1);
    EXPECT_GT(D3D11Test_StateCallCount(), afterViewport) << "a new stencil reference is sent";
    // When a GL context is current, GL's own state confirms the depth test is on and LESS_EQUAL
    // became GL_LEQUAL.
    if (Gl::Current() != nullptr) {
        GLint enabled = -1, func = 0;
        Gl::Current()->glGetIntegerv(GL_DEPTH_TEST, &enabled);
        Gl::Current()->glGetIntegerv(GL_DEPTH_FUNC, &func);
        EXPECT_EQ(enabled, 1);
        EXPECT_EQ(func, GL_LEQUAL);
    }
    // Unbinding before the Drops lets the device's count reach zero in TearDown.
    context->ClearState();
    Drop(first);
    Drop(twin);
    Drop(depthState);
    Drop(rasterState);
}

// Each case breaks one field of an otherwise valid description. The address-mode, blend-op and
// fill-mode enumerations start at 1, so 0 lies outside them, and an anisotropy of 17 is above the
// limit of 16.
TEST_F(D3D11States, DescriptionsOutOfRangeAreRefused) {
    D3D11_SAMPLER_DESC sampler = PointClamp();
    ID3D11SamplerState* s = nullptr;
    sampler.AddressU = 0;
    EXPECT_EQ(device->CreateSamplerState(&sampler, &s), E_INVALIDARG);
    sampler = PointClamp();
    sampler.Filter = 0x40;
    EXPECT_EQ(device->CreateSamplerState(&sampler, &s), E_INVALIDARG);
    sampler = PointClamp();
    sampler.MaxAnisotropy = 17;
    EXPECT_EQ(device->CreateSamplerState(&sampler, &s), E_INVALIDARG);
    // After three refusals the out-pointer is still null, so a refused call writes out no object.
    EXPECT_EQ(s, nullptr);
    D3D11_BLEND_DESC blend = AlphaBlend();
    // Only target 3 is broken, so validation has to look at every target, not just the first.
    blend.RenderTarget[3].BlendOp = 0;
    ID3D11BlendState* b = nullptr;
    EXPECT_EQ(device->CreateBlendState(&blend, &b), E_INVALIDARG);
    const D3D11_RASTERIZER_DESC raster{0, D3D11_CULL_NONE, 0, 0, 0, 0, 1, 0, 1, 0};
    ID3D11RasterizerState* r = nullptr;
    EXPECT_EQ(device->CreateRasterizerState(&raster, &r), E_INVALIDARG);
    // A null description is refused in the same way as a bad one.
    EXPECT_EQ(device->CreateRasterizerState(nullptr, &r), E_INVALIDARG);
}

TEST_F(D3D11States, SamplersAndConstantBuffersLandOnGlBindings) {
    ID3D11SamplerState *point = nullptr, *linear = nullptr;
    D3D11_SAMPLER_DESC desc = PointClamp();
    ASSERT_EQ(device->CreateSamplerState(&desc, &point), S_OK);
    desc.Filter = D3D11_FILTER_ANISOTROPIC;
    desc.AddressU = D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
    ASSERT_EQ(device->CreateSamplerState(&desc, &linear), S_OK);
    ID3D11SamplerState* const pair[2] = {point, linear};
    // Start slot 3 with count 2 binds D3D sampler slots 3 and 4, which land on GL sampler units 3
    // and 4.
    context->PSSetSamplers(3, 2, pair);
    EXPECT_EQ(D3D11Test_BoundSampler(3), D3D11Test_SamplerName(point));
    EXPECT_EQ(D3D11Test_BoundSampler(4), D3D11Test_SamplerName(linear));
    const unsigned long calls = D3D11Test_StateCallCount();
    // Re-binding the same pair issues no state call.
    context->PSSetSamplers(3, 2, pair);
    EXPECT_EQ(D3D11Test_StateCallCount(), calls);

    const D3D11_BUFFER_DESC cb{64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&cb, nullptr, &buffer), S_OK);
    // The buffer goes to vertex slot 2 and pixel slot 0. Because the vertex stage's slot 0 stays
    // empty, the pixel stage's slot 0 does not share the vertex stage's GL binding.
    context->VSSetConstantBuffers(2, 1, &buffer);
    context->PSSetConstantBuffers(0, 1, &buffer);
    EXPECT_EQ(D3D11Test_BoundUniformBuffer(false, 2), D3D11Test_BufferName(buffer));
    EXPECT_EQ(D3D11Test_BoundUniformBuffer(true, 0), D3D11Test_BufferName(buffer));
    EXPECT_EQ(D3D11Test_BoundUniformBuffer(false, 0), 0u);
    float values[16];
    for (int i = 0; i < 16; ++i) values[i] = static_cast<float>(i) * 0.5f;
    // A null box updates the whole 64-byte buffer, so the 16 floats 0, 0.5, ... 7.5 fill it
    // exactly and the stored copy must match byte for byte.
    context->UpdateSubresource(buffer, 0, nullptr, values, 0, 0);
    std::vector<BYTE> stored;
    ASSERT_TRUE(D3D11Test_ReadBufferStore(buffer, &stored));
    ASSERT_EQ(stored.size(), sizeof values);
    EXPECT_EQ(std::memcmp(stored.data(), values, sizeof values), 0);

    // ClearState empties the slots in GL too.
    context->ClearState();
    EXPECT_EQ(D3D11Test_BoundSampler(3), 0u);
    EXPECT_EQ(D3D11Test_BoundUniformBuffer(true, 0), 0u);
    Drop(buffer);
    Drop(point);
    Drop(linear);
}

TEST_F(D3D11States, RenderTargetsAndTheDepthViewBecomeFramebufferAttachments) {
    ID3D11Texture2D* a = Texture(32, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    ID3D11Texture2D* b = Texture(32, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    ID3D11Texture2D* d = Texture(32, 16, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
    ID3D11RenderTargetView *va = nullptr, *vb = nullptr;
    ID3D11DepthStencilView* vd = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(a, nullptr, &va), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(b, nullptr, &vb), S_OK);
    ASSERT_EQ(device->CreateDepthStencilView(d, nullptr, &vd), S_OK);
    // Eight entries with a gap at slot 1; the null slot leaves its attachment empty instead of
    // shifting later views down.
    ID3D11RenderTargetView* const views[8] = {va, nullptr, vb, nullptr, nullptr, nullptr, nullptr, nullptr};
    context->OMSetRenderTargets(8, views, vd);
    EXPECT_NE(D3D11Test_AttachedTexture(0), 0u);
    EXPECT_EQ(D3D11Test_AttachedTexture(1), 0u);
    EXPECT_NE(D3D11Test_AttachedTexture(2), 0u);
    EXPECT_NE(D3D11Test_AttachedTexture(2), D3D11Test_AttachedTexture(0));
    // Index 8, one past the eight colour slots, is where the hook reports the depth-stencil
    // attachment.
    EXPECT_NE(D3D11Test_AttachedTexture(8), 0u);
    const unsigned long calls = D3D11Test_StateCallCount();
    // The same views and depth view bound again cost no state call.
    context->OMSetRenderTargets(8, views, vd);
    EXPECT_EQ(D3D11Test_StateCallCount(), calls);
    // Zero views and no depth view empty every attachment, colour and depth alike.
    context->OMSetRenderTargets(0, nullptr, nullptr);
    EXPECT_EQ(D3D11Test_AttachedTexture(0), 0u);
    EXPECT_EQ(D3D11Test_AttachedTexture(8), 0u);
    Drop(va);
    Drop(vb);
    Drop(vd);
    Drop(a);
    Drop(b);
    Drop(d);
}

}  // namespace
