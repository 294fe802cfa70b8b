// The Direct3D 11 stand-in's state objects and the immediate context's pipeline state over GL: blend,
// depth-stencil and rasterizer states as GL switches, samplers as GL sampler objects, constant buffers as
// uniform-buffer bindings, vertex and index buffers, render targets as framebuffer attachments and viewports.
#include <atomic>
#include <cstring>

#include "Platform/Win32/d3d11/D3D11Objects.h"
#include "Platform/Win32/gl/GlStateShadow.h"

namespace Win32 {

namespace D3D11 {

namespace {

// Serials handed out by NextSerial; the first one is 1, so 0 is free to mean "no object" in every
// slot array below.
std::atomic<std::uint64_t> s_serial{0};
// A counter only, read by D3D11Test_StateCallCount; relaxed ordering is enough because nothing
// else is ordered by it.
std::atomic<unsigned long> s_stateCalls{0};
// The framebuffer of the live context's pipeline (one device at a time), for the test controls.
GLuint s_lastFramebuffer = 0;

// Every GL call that changes pipeline state goes through here to be counted.
const Gl::Functions& Send() {
    // Counts the call and hands back the same function table as GL(), so callers write
    // Send().glX(...) in place of GL().glX(...).
    s_stateCalls.fetch_add(1, std::memory_order_relaxed);
    return GL();
}

// The GL comparison enums run in the same order as the Direct3D ones, so an offset from GL_NEVER
// maps them: D3D11_COMPARISON_LESS, one past NEVER, gives GL_NEVER + 1, which is GL_LESS.
GLenum Comparison(D3D11_COMPARISON_FUNC func) { return GL_NEVER + (func - D3D11_COMPARISON_NEVER); }

GLenum BlendFactor(D3D11_BLEND blend) {
    // Indexed by the D3D11_BLEND value; entries 0, 12 and 13 are not blend values and only keep
    // the later entries at their indices (ValidBlendFactor rejects them).
    static const GLenum factors[] = {GL_ZERO,
                                     GL_ZERO,
                                     GL_ONE,
                                     GL_SRC_COLOR,
                                     GL_ONE_MINUS_SRC_COLOR,
                                     GL_SRC_ALPHA,
                                     GL_ONE_MINUS_SRC_ALPHA,
                                     GL_DST_ALPHA,
                                     GL_ONE_MINUS_DST_ALPHA,
                                     GL_DST_COLOR,
                                     GL_ONE_MINUS_DST_COLOR,
                                     GL_SRC_ALPHA_SATURATE,
                                     GL_ZERO,
                                     GL_ZERO,
                                     GL_CONSTANT_COLOR,
                                     GL_ONE_MINUS_CONSTANT_COLOR,
                                     GL_SRC1_COLOR,
                                     GL_ONE_MINUS_SRC1_COLOR,
                                     GL_SRC1_ALPHA,
                                     GL_ONE_MINUS_SRC1_ALPHA};
    // A value past the table's 20 entries falls back to GL_ONE instead of reading out of bounds.
    return blend < sizeof factors / sizeof factors[0] ? factors[blend] : GL_ONE;
}

GLenum BlendEquation(D3D11_BLEND_OP op) {
    // Any operation not listed, including D3D11_BLEND_OP_ADD and out-of-range values, becomes
    // GL_FUNC_ADD.
    switch (op) {
        case D3D11_BLEND_OP_SUBTRACT: return GL_FUNC_SUBTRACT;
        case D3D11_BLEND_OP_REV_SUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
        case D3D11_BLEND_OP_MIN: return GL_MIN;
        case D3D11_BLEND_OP_MAX: return GL_MAX;
        default: return GL_FUNC_ADD;
    }
}

GLenum StencilOp(D3D11_STENCIL_OP op) {
    // Indexed by D3D11_STENCIL_OP (1 to 8). The saturating increment and decrement map to GL_INCR
    // and GL_DECR, and the wrapping ones to the _WRAP forms; index 0 is only filler.
    static const GLenum ops[] = {GL_KEEP, GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
                                 GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op < sizeof ops / sizeof ops[0] ? ops[op] : GL_KEEP;
}

GLint AddressMode(D3D11_TEXTURE_ADDRESS_MODE mode) {
    // Clamp and any unlisted mode fall to GL_CLAMP_TO_EDGE.
    switch (mode) {
        case D3D11_TEXTURE_ADDRESS_WRAP: return GL_REPEAT;
        case D3D11_TEXTURE_ADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case D3D11_TEXTURE_ADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE: return GL_MIRROR_CLAMP_TO_EDGE;
        default: return GL_CLAMP_TO_EDGE;
    }
}

// Accepts the indices 1 to 19 of BlendFactor's table, except the two filler entries 12 and 13.
bool ValidBlendFactor(D3D11_BLEND b) { return b >= 1 && b <= 19 && b != 12 && b != 13; }
bool ValidBlendOp(D3D11_BLEND_OP op) { return op >= D3D11_BLEND_OP_ADD && op <= D3D11_BLEND_OP_MAX; }
bool ValidComparison(D3D11_COMPARISON_FUNC f) { return f >= D3D11_COMPARISON_NEVER && f <= D3D11_COMPARISON_ALWAYS; }
bool ValidStencilFace(const D3D11_DEPTH_STENCILOP_DESC& f) {
    // Each stencil operation must lie in 1 to 8, the range StencilOp's table covers, and the
    // face's function must be a valid comparison.
    return f.StencilFailOp >= 1 && f.StencilFailOp <= 8 && f.StencilDepthFailOp >= 1 && f.StencilDepthFailOp <= 8 &&
           f.StencilPassOp >= 1 && f.StencilPassOp <= 8 && ValidComparison(f.StencilFunc);
}

// The descriptions a null state stands for.
D3D11_BLEND_DESC DefaultBlend() {
    // Each of the eight targets gets blending off, ONE/ZERO factors with ADD for colour and alpha,
    // and write mask 15 (all four channel bits that SetBlend reads).
    D3D11_BLEND_DESC d{};
    for (auto& t : d.RenderTarget)
        t = D3D11_RENDER_TARGET_BLEND_DESC{0,
                                           D3D11_BLEND_ONE,
                                           D3D11_BLEND_ZERO,
                                           D3D11_BLEND_OP_ADD,
                                           D3D11_BLEND_ONE,
                                           D3D11_BLEND_ZERO,
                                           D3D11_BLEND_OP_ADD,
                                           15};
    return d;
}
D3D11_DEPTH_STENCIL_DESC DefaultDepthStencil() {
    // Both faces keep the stencil value in every case and always pass the stencil test.
    const D3D11_DEPTH_STENCILOP_DESC face{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                          D3D11_COMPARISON_ALWAYS};
    // Depth test on with full writes and LESS, stencil test off, and 0xFF for the stencil read and
    // write masks.
    return D3D11_DEPTH_STENCIL_DESC{1, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, 0, 0xFF, 0xFF, face, face};
}
D3D11_RASTERIZER_DESC DefaultRasterizer() {
    // Solid fill, back-face culling, clockwise front faces, no depth bias, depth clipping on, and
    // scissor, multisample and line antialiasing off.
    return D3D11_RASTERIZER_DESC{D3D11_FILL_SOLID, D3D11_CULL_BACK, 0, 0, 0.0f, 0.0f, 1, 0, 0, 0};
}

// Field by field: the descriptions have padding bytes that a copy need not keep.
bool Same(const D3D11_BLEND_DESC& a, const D3D11_BLEND_DESC& b) {
    // All eight targets are compared, even without independent blending, so a difference in an
    // unused target still counts as a change.
    if (a.AlphaToCoverageEnable != b.AlphaToCoverageEnable || a.IndependentBlendEnable != b.IndependentBlendEnable)
        return false;
    for (int i = 0; i < 8; ++i) {
        const D3D11_RENDER_TARGET_BLEND_DESC &x = a.RenderTarget[i], &y = b.RenderTarget[i];
        if (x.BlendEnable != y.BlendEnable || x.SrcBlend != y.SrcBlend || x.DestBlend != y.DestBlend ||
            x.BlendOp != y.BlendOp || x.SrcBlendAlpha != y.SrcBlendAlpha || x.DestBlendAlpha != y.DestBlendAlpha ||
            x.BlendOpAlpha != y.BlendOpAlpha || x.RenderTargetWriteMask != y.RenderTargetWriteMask)
            return false;
    }
    return true;
}
bool Same(const D3D11_DEPTH_STENCILOP_DESC& a, const D3D11_DEPTH_STENCILOP_DESC& b) {
    return a.StencilFailOp == b.StencilFailOp && a.StencilDepthFailOp == b.StencilDepthFailOp &&
           a.StencilPassOp == b.StencilPassOp && a.StencilFunc == b.StencilFunc;
}
bool Same(const D3D11_DEPTH_STENCIL_DESC& a, const D3D11_DEPTH_STENCIL_DESC& b) {
    return a.DepthEnable == b.DepthEnable && a.DepthWriteMask == b.DepthWriteMask && a.DepthFunc == b.DepthFunc &&
           a.StencilEnable == b.StencilEnable && a.StencilReadMask == b.StencilReadMask &&
           a.StencilWriteMask == b.StencilWriteMask && Same(a.FrontFace, b.FrontFace) && Same(a.BackFace, b.BackFace);
}

// A null buffer gives 0, the same value an empty slot holds, so unbinding an empty slot is skipped
// as unchanged.
std::uint64_t SerialOf(ID3D11Buffer* buffer) { return buffer != nullptr ? static_cast<Buffer*>(buffer)->Serial : 0; }

}  // namespace

// fetch_add returns the old value; adding 1 makes serials start at 1 and never repeat within a
// run.
std::uint64_t NextSerial() { return s_serial.fetch_add(1, std::memory_order_relaxed) + 1; }

bool ValidBlend(const D3D11_BLEND_DESC& desc) {
    // Every one of the eight targets is checked whether or not it is used; a write mask above 15
    // has bits beyond the four channels.
    for (const auto& t : desc.RenderTarget)
        if (!ValidBlendFactor(t.SrcBlend) || !ValidBlendFactor(t.DestBlend) || !ValidBlendOp(t.BlendOp) ||
            !ValidBlendFactor(t.SrcBlendAlpha) || !ValidBlendFactor(t.DestBlendAlpha) ||
            !ValidBlendOp(t.BlendOpAlpha) || t.RenderTargetWriteMask > 15)
            return false;
    return true;
}

bool ValidDepthStencil(const D3D11_DEPTH_STENCIL_DESC& desc) {
    // Only the write mask, the depth function and the two stencil faces are checked; the enable
    // flags and the 8-bit masks take any value.
    return desc.DepthWriteMask <= D3D11_DEPTH_WRITE_MASK_ALL && ValidComparison(desc.DepthFunc) &&
           ValidStencilFace(desc.FrontFace) && ValidStencilFace(desc.BackFace);
}

bool ValidRasterizer(const D3D11_RASTERIZER_DESC& desc) {
    // Only the fill and cull modes are checked; the bias, clip, scissor and multisample fields are
    // not limited.
    return (desc.FillMode == D3D11_FILL_SOLID || desc.FillMode == D3D11_FILL_WIREFRAME) &&
           desc.CullMode >= D3D11_CULL_NONE && desc.CullMode <= D3D11_CULL_BACK;
}

bool ValidSampler(const D3D11_SAMPLER_DESC& desc) {
    // Filter bits: mip, magnification and minification linear (0x1, 0x4, 0x10), anisotropic (0x55 together),
    // comparison (0x80).
    const UINT f = desc.Filter;
    // Anisotropic sampling is recognised only when all of the bits 0x55 are set, with or without
    // the comparison bit.
    const bool anisotropic = (f & 0x7F) == D3D11_FILTER_ANISOTROPIC;
    // Any bit outside 0xD5 is rejected, and so is the lone 0x40 bit without the full anisotropic
    // pattern. For example, 0x14 (linear minification and magnification, point mip) passes, while
    // 0x40 alone fails.
    if ((f & ~0xD5u) != 0 || ((f & 0x40) != 0 && !anisotropic)) return false;
    auto address = [](UINT m) { return m >= D3D11_TEXTURE_ADDRESS_WRAP && m <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE; };
    // MaxAnisotropy may be 0 unless the filter is anisotropic, where it must be 1 to 16.
    return address(desc.AddressU) && address(desc.AddressV) && address(desc.AddressW) && desc.MaxAnisotropy <= 16 &&
           (!anisotropic || desc.MaxAnisotropy >= 1) && ValidComparison(desc.ComparisonFunc) &&
           !(desc.MinLOD > desc.MaxLOD);
}

namespace {

// Sets a GL sampler to a description, with the given minification filter.
void Describe(GLuint sampler, const D3D11_SAMPLER_DESC& desc, GLint minFilter) {
    // GL() rather than Send(): setting a sampler object's parameters is not counted as a pipeline
    // state change.
    const Gl::Functions& gl = GL();
    const UINT f = desc.Filter;
    const bool magLinear = (f & 0x4) != 0;
    const bool anisotropic = (f & 0x40) != 0;
    gl.glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
    gl.glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(desc.AddressU));
    gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(desc.AddressV));
    gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, AddressMode(desc.AddressW));
    gl.glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, desc.MipLODBias);
    gl.glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, desc.MinLOD);
    gl.glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, desc.MaxLOD);
    gl.glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, desc.BorderColor);
    // The comparison mode is set only for comparison filters. Otherwise the sampler keeps GL's
    // default, which does no comparison.
    if ((f & 0x80) != 0) {
        gl.glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        gl.glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(Comparison(desc.ComparisonFunc)));
    }
    // Anisotropy is a driver extension on a 3.3 context: a driver without it leaves an error that is dropped.
    gl.glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY,
                           anisotropic ? static_cast<float>(desc.MaxAnisotropy) : 1.0f);
    // Drains every pending GL error, including any raised before this call, so the one from an
    // unsupported anisotropy parameter does not reach a later glGetError check.
    while (gl.glGetError() != GL_NO_ERROR) {
    }
}

}  // namespace

// Makes one or two GL samplers from one description: Name uses a mip-aware minification filter and
// OneLevelName a plain one. Pipeline::SamplerName lets the caller choose between them.
SamplerState::SamplerState(ID3D11Device* device, const D3D11_SAMPLER_DESC& desc) : StateObject(device, desc) {
    const Gl::Functions& gl = GL();
    const UINT f = desc.Filter;
    const bool mipLinear = (f & 0x1) != 0, minLinear = (f & 0x10) != 0;
    const bool anisotropic = (f & 0x40) != 0;
    gl.glGenSamplers(1, &Name);
    // Minification linear (0x10) selects the LINEAR or NEAREST texel filter and mip linear (0x1)
    // selects the _MIPMAP_ suffix; 0x11 gives GL_LINEAR_MIPMAP_LINEAR.
    Describe(Name, desc, minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                   : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST));
    // On a texture of one level every mip filter reads that level, so a plain filter gives the same texels;
    // it spares the rasteriser the level-of-detail work per pixel group. Anisotropic sampling keeps its form.
    OneLevelName = Name;
    if (!anisotropic) {
        gl.glGenSamplers(1, &OneLevelName);
        Describe(OneLevelName, desc, minLinear ? GL_LINEAR : GL_NEAREST);
    }
    // Registers the serial as live; Pipeline::SamplerName checks IsLive before it returns a stored
    // name.
    MarkLive(Serial, true);
}

SamplerState::~SamplerState() {
    // The serial is marked dead even when no GL context is current, so pipelines stop handing out
    // its names before they are deleted.
    MarkLive(Serial, false);
    if (Gl::Current() == nullptr) return;
    // Deletes the one-level sampler only when it is a separate object from Name.
    if (OneLevelName != 0 && OneLevelName != Name) GL().glDeleteSamplers(1, &OneLevelName);
    if (Name != 0) GL().glDeleteSamplers(1, &Name);
}

Pipeline::Pipeline() = default;

// Without a current context the GL objects are left alone, because a GL call then has no context
// to act on.
Pipeline::~Pipeline() {
    if (Gl::Current() == nullptr) return;
    if (m_framebuffer != 0) Gl::Shadow().DeleteFramebuffer(m_framebuffer);
    if (m_vertexArray != 0) {
        // The vertex array is unbound through the state shadow before it is deleted, so the
        // recorded binding does not name a deleted array.
        Gl::Shadow().BindVertexArray(0);
        GL().glDeleteVertexArrays(1, &m_vertexArray);
    }
    // Clears the test controls' framebuffer when it is this pipeline's, so
    // D3D11Test_AttachedTexture never queries a deleted name.
    if (s_lastFramebuffer == m_framebuffer) s_lastFramebuffer = 0;
}

// Each of the three parts (description, blend factor, sample mask) is sent to GL only when it
// differs from the last one sent. Until the first call, or after ForgetOutputStates, all three are
// sent.
void Pipeline::SetBlend(const BlendState* state, const float factor[4], UINT sampleMask) {
    const D3D11_BLEND_DESC desc = state != nullptr ? state->Description : DefaultBlend();
    // A null factor means the Direct3D default of all ones.
    float f[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (factor != nullptr) std::memcpy(f, factor, sizeof f);
    const bool sameDesc = m_blendKnown && Same(desc, m_blend);
    const bool sameFactor = m_blendKnown && std::memcmp(f, m_blendFactor, sizeof f) == 0;
    const bool sameMask = m_blendKnown && sampleMask == m_sampleMask;
    if (sameDesc && sameFactor && sameMask) return;
    if (!sameDesc) {
        // GL 3.3 switches blending and write masks per target but has one set of factors: the first target's
        // factors (or, with independent blending, the first blending target's) serve all.
        const D3D11_RENDER_TARGET_BLEND_DESC* factors = &desc.RenderTarget[0];
        // Without independent blending only target 0 is considered and it supplies every target's
        // settings; with it, the first target that blends supplies the factors. For example,
        // targets 0 and 1 off and target 2 on gives target 2's factors.
        const int targets = desc.IndependentBlendEnable ? 8 : 1;
        for (int i = 0; i < targets; ++i)
            if (desc.RenderTarget[i].BlendEnable) {
                factors = &desc.RenderTarget[i];
                break;
            }
        for (GLuint i = 0; i < 8; ++i) {
            // Without independent blending, target 0's switch and write mask are repeated on all
            // eight draw buffers.
            const D3D11_RENDER_TARGET_BLEND_DESC& t = desc.RenderTarget[desc.IndependentBlendEnable ? i : 0];
            if (t.BlendEnable)
                Send().glEnablei(GL_BLEND, i);
            else
                Send().glDisablei(GL_BLEND, i);
            const BYTE m = t.RenderTargetWriteMask;
            // Write-mask bits 1, 2, 4 and 8 are red, green, blue and alpha, so 15 writes all four.
            Send().glColorMaski(i, (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
        }
        Send().glBlendFuncSeparate(BlendFactor(factors->SrcBlend), BlendFactor(factors->DestBlend),
                                   BlendFactor(factors->SrcBlendAlpha), BlendFactor(factors->DestBlendAlpha));
        Send().glBlendEquationSeparate(BlendEquation(factors->BlendOp), BlendEquation(factors->BlendOpAlpha));
        if (desc.AlphaToCoverageEnable)
            Send().glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        else
            Send().glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    }
    if (!sameFactor) Send().glBlendColor(f[0], f[1], f[2], f[3]);
    if (!sameMask) {
        // An all-ones mask keeps every sample, so the sample mask is switched off instead of set.
        if (sampleMask == 0xFFFFFFFFu) {
            Send().glDisable(GL_SAMPLE_MASK);
        } else {
            Send().glEnable(GL_SAMPLE_MASK);
            Send().glSampleMaski(0, sampleMask);
        }
    }
    // Recorded only after the sends, so the next call compares against what GL now holds.
    m_blend = desc;
    std::memcpy(m_blendFactor, f, sizeof f);
    m_sampleMask = sampleMask;
    m_blendKnown = true;
}

void Pipeline::SetDepthStencil(const DepthStencilState* state, UINT stencilRef) {
    // A null state stands for the Direct3D default description.
    const D3D11_DEPTH_STENCIL_DESC d = state != nullptr ? state->Description : DefaultDepthStencil();
    // Any change, in the description or the reference, resends the whole depth-stencil state.
    if (m_depthKnown && Same(d, m_depth) && stencilRef == m_stencilRef) return;
    if (d.DepthEnable)
        Send().glEnable(GL_DEPTH_TEST);
    else
        Send().glDisable(GL_DEPTH_TEST);
    Send().glDepthMask(d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE);
    Send().glDepthFunc(Comparison(d.DepthFunc));
    if (d.StencilEnable)
        Send().glEnable(GL_STENCIL_TEST);
    else
        Send().glDisable(GL_STENCIL_TEST);
    // Both faces take the same reference value and read mask; only their function and operations
    // differ.
    const struct {
        GLenum Face;
        const D3D11_DEPTH_STENCILOP_DESC& Op;
    } faces[] = {{GL_FRONT, d.FrontFace}, {GL_BACK, d.BackFace}};
    for (const auto& face : faces) {
        // The reference is cast to GLint; GL masks it with the read mask when it compares.
        Send().glStencilFuncSeparate(face.Face, Comparison(face.Op.StencilFunc), static_cast<GLint>(stencilRef),
                                     d.StencilReadMask);
        Send().glStencilOpSeparate(face.Face, StencilOp(face.Op.StencilFailOp), StencilOp(face.Op.StencilDepthFailOp),
                                   StencilOp(face.Op.StencilPassOp));
    }
    // One write mask serves both faces, as in the description.
    Send().glStencilMask(d.StencilWriteMask);
    m_depth = d;
    m_stencilRef = stencilRef;
    m_depthKnown = true;
}

void Pipeline::SetRasterizer(const RasterizerState* state) {
    const D3D11_RASTERIZER_DESC d = state != nullptr ? state->Description : DefaultRasterizer();
    // Compared byte by byte, unlike the blend and depth-stencil descriptions, which use Same.
    if (m_rasterKnown && std::memcmp(&d, &m_raster, sizeof d) == 0) return;
    if (d.CullMode == D3D11_CULL_NONE) {
        Send().glDisable(GL_CULL_FACE);
    } else {
        Send().glEnable(GL_CULL_FACE);
        Send().glCullFace(d.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
    }
    // Draws turn y over so that Direct3D's top row lands on GL's row 0 (see SetViewports); that turns the
    // winding round as well.
    Send().glFrontFace(d.FrontCounterClockwise ? GL_CW : GL_CCW);
    Send().glPolygonMode(GL_FRONT_AND_BACK, d.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
    // Enabled only when a bias is set. GL's polygon offset takes the slope factor first and the
    // constant units second.
    if (d.DepthBias != 0 || d.SlopeScaledDepthBias != 0.0f) {
        Send().glEnable(GL_POLYGON_OFFSET_FILL);
        Send().glPolygonOffset(d.SlopeScaledDepthBias, static_cast<float>(d.DepthBias));
    } else {
        Send().glDisable(GL_POLYGON_OFFSET_FILL);
    }
    // Without depth clipping the depth is clamped instead.
    if (d.DepthClipEnable)
        Send().glDisable(GL_DEPTH_CLAMP);
    else
        Send().glEnable(GL_DEPTH_CLAMP);
    if (d.ScissorEnable)
        Send().glEnable(GL_SCISSOR_TEST);
    else
        Send().glDisable(GL_SCISSOR_TEST);
    if (d.MultisampleEnable)
        Send().glEnable(GL_MULTISAMPLE);
    else
        Send().glDisable(GL_MULTISAMPLE);
    m_raster = d;
    m_rasterKnown = true;
}

// Slots past SamplerSlots are dropped, and a slot is rebound only when the sampler's serial
// changes. Because serials never repeat, a new object at a reused address still counts as a
// change.
void Pipeline::SetSamplers(UINT first, UINT count, ID3D11SamplerState* const* samplers) {
    if (samplers == nullptr || first >= SamplerSlots) return;
    for (UINT i = 0; i < count && first + i < SamplerSlots; ++i) {
        auto* s = static_cast<SamplerState*>(samplers[i]);
        const std::uint64_t serial = s != nullptr ? s->Serial : 0;
        if (serial == m_samplers[first + i]) continue;
        // Slot k samples texture unit k + 1 (unit 0 belongs to uploads and copies).
        Send();
        Gl::Shadow().BindSampler(static_cast<int>(first + i) + 1, s != nullptr ? s->Name : 0);
        m_samplers[first + i] = serial;
        // Both names are kept per slot, so a draw can take the one-level sampler for a texture of
        // one level without rebinding here.
        m_samplerNames[first + i][0] = s != nullptr ? s->Name : 0;
        m_samplerNames[first + i][1] = s != nullptr ? s->OneLevelName : 0;
    }
}

GLuint Pipeline::SamplerName(UINT slot, bool oneLevel) const {
    // Returns 0 for an empty slot and for a sampler whose serial is no longer live, so a released
    // sampler's names are never handed out.
    if (slot >= SamplerSlots || m_samplers[slot] == 0 || !IsLive(m_samplers[slot])) return 0;
    return m_samplerNames[slot][oneLevel ? 1 : 0];
}

void Pipeline::SetConstantBuffers(bool pixelStage, UINT first, UINT count, ID3D11Buffer* const* buffers) {
    if (buffers == nullptr || first >= ConstantSlots) return;
    // Row 0 of m_constants holds the vertex stage's slots and row 1 the pixel stage's.
    std::uint64_t* slots = m_constants[pixelStage ? 1 : 0];
    for (UINT i = 0; i < count && first + i < ConstantSlots; ++i) {
        const std::uint64_t serial = SerialOf(buffers[i]);
        if (serial == slots[first + i]) continue;
        // The stages share one range of uniform-buffer bindings: vertex slot k uses binding k, and
        // pixel slot k uses binding ConstantSlots + k.
        const GLuint binding = (pixelStage ? ConstantSlots : 0) + first + i;
        Send().glBindBufferBase(GL_UNIFORM_BUFFER, binding,
                                buffers[i] != nullptr ? static_cast<Buffer*>(buffers[i])->Name : 0);
        slots[first + i] = serial;
    }
}

void Pipeline::SetVertexBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                const UINT* offsets) {
    // A null buffer array changes nothing, but a null entry in the array empties its slot.
    if (buffers == nullptr || first >= VertexSlots) return;
    // The vertex buffers are read by the draws (through the input layout); here they are only kept.
    for (UINT i = 0; i < count && first + i < VertexSlots; ++i) {
        // The serial is kept beside the raw pointer so VertexBufferObject can tell whether the
        // pointer still refers to a live buffer.
        m_vertexBuffers[first + i] = SerialOf(buffers[i]);
        m_vertexBufferNames[first + i] = buffers[i] != nullptr ? static_cast<Buffer*>(buffers[i])->Name : 0;
        m_vertexBufferObjects[first + i] = static_cast<Buffer*>(buffers[i]);
        // Null stride or offset arrays give 0 for every slot.
        m_strides[first + i] = strides != nullptr ? strides[i] : 0;
        m_offsets[first + i] = offsets != nullptr ? offsets[i] : 0;
    }
}

void Pipeline::SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
    const std::uint64_t serial = SerialOf(buffer);
    // Skipped when buffer, format and offset all match; the format and offset are only recorded
    // here for the draws.
    if (serial == m_indexBuffer && format == m_indexFormat && offset == m_indexOffset) return;
    // The element-array binding belongs to the bound vertex array in GL, so that array is bound
    // first, or the index buffer would attach to whichever array was bound.
    Gl::Shadow().BindVertexArray(VertexArray());
    Send().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer != nullptr ? static_cast<Buffer*>(buffer)->Name : 0);
    m_indexBuffer = serial;
    m_indexFormat = format;
    m_indexOffset = offset;
}

void Pipeline::SetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depthView) {
    // Entries 0 to 7 hold the colour views' serials and entry 8 the depth view's; empty entries
    // stay 0.
    std::uint64_t targets[9] = {};
    RenderTargetView* colour[8] = {};
    // Views past the eighth are ignored, and a null views array leaves every colour slot empty.
    for (UINT i = 0; i < count && i < 8 && views != nullptr; ++i) {
        colour[i] = static_cast<RenderTargetView*>(views[i]);
        targets[i] = colour[i] != nullptr ? colour[i]->Serial : 0;
    }
    auto* depth = static_cast<DepthStencilView*>(depthView);
    targets[8] = depth != nullptr ? depth->Serial : 0;
    // The framebuffer is touched only when some view's serial differs from the last call.
    if (m_targetsKnown && std::memcmp(targets, m_targets, sizeof targets) == 0) return;
    // The framebuffer is made lazily on the first call; the pipeline's destructor deletes it.
    if (m_framebuffer == 0) GL().glGenFramebuffers(1, &m_framebuffer);
    s_lastFramebuffer = m_framebuffer;
    Gl::Shadow().BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
    GLenum drawBuffers[8];
    for (GLuint i = 0; i < 8; ++i) {
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + i;
        // Colour slots without a view, or whose storage has no GL texture, are detached and left
        // out of the draw buffers, so nothing is written to them.
        drawBuffers[i] = GL_NONE;
        Storage* s = colour[i] != nullptr ? colour[i]->Store() : nullptr;
        if (s == nullptr || s->Name == 0) {
            Send().glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
            continue;
        }
        const D3D11_RENDER_TARGET_VIEW_DESC& d = colour[i]->Description;
        AttachLevel(Send(), GL_DRAW_FRAMEBUFFER, attachment, s, static_cast<int>(d.MipSlice), ViewSlice(d));
        drawBuffers[i] = attachment;
    }
    Storage* ds = depth != nullptr ? depth->Store() : nullptr;
    // One attachment point carries depth (and stencil when the format has it); the other is emptied.
    const bool stencil = ds != nullptr && ds->Info->Stencil;
    // The other point is emptied before attaching. Without stencil, emptying the depth-stencil
    // point clears both depth and stencil, and the depth texture is attached after that. With no
    // depth view, that same step leaves both points empty.
    Send().glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, stencil ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT,
                                  GL_TEXTURE_2D, 0, 0);
    if (ds != nullptr)
        Send().glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                      GL_TEXTURE_2D, ds->Name, static_cast<GLint>(depth->Description.MipSlice));
    // All eight draw buffers are always given, with GL_NONE where a slot has no target.
    Send().glDrawBuffers(8, drawBuffers);
    std::memcpy(m_targets, targets, sizeof targets);
    m_targetsKnown = true;
}

void Pipeline::SetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
    if (count == 0 || viewports == nullptr) return;
    const D3D11_VIEWPORT& v = viewports[0];
    // Only the first viewport is used, and it is resent only when its bytes differ from the last
    // one.
    if (m_viewportKnown && std::memcmp(&v, &m_viewport, sizeof v) == 0) return;
    // Resources keep Direct3D's top row first, so the viewport's top edge is GL's y as it stands.
    Send();
    // The float corners and sizes are truncated to integers.
    Gl::Shadow().Viewport(static_cast<GLint>(v.TopLeftX), static_cast<GLint>(v.TopLeftY),
                          static_cast<GLsizei>(v.Width), static_cast<GLsizei>(v.Height));
    Send().glDepthRange(v.MinDepth, v.MaxDepth);
    m_viewport = v;
    m_viewportKnown = true;
}

Buffer* Pipeline::VertexBufferObject(UINT slot) const {
    // Returns null for an empty slot or when IsLive reports the stored serial dead, so the kept
    // pointer is not returned after its buffer has gone.
    if (slot >= VertexSlots || m_vertexBufferObjects[slot] == nullptr || !IsLive(m_vertexBuffers[slot])) return nullptr;
    return m_vertexBufferObjects[slot];
}

GLuint Pipeline::VertexArray() {
    // Made lazily; SetIndexBuffer is one caller, and the destructor deletes it.
    if (m_vertexArray == 0) GL().glGenVertexArrays(1, &m_vertexArray);
    return m_vertexArray;
}

// Only blend, depth-stencil and rasterizer are forgotten, so each is sent in full on its next Set
// call; the other cached bindings are kept.
void Pipeline::ForgetOutputStates() { m_blendKnown = m_depthKnown = m_rasterKnown = false; }

void Pipeline::Reset() {
    // The viewport and render targets are marked unknown without changing GL, so their next Set
    // call sends them whatever the arguments.
    m_blendKnown = m_depthKnown = m_rasterKnown = m_viewportKnown = m_targetsKnown = false;
    std::memset(m_samplers, 0, sizeof m_samplers);
    std::memset(m_samplerNames, 0, sizeof m_samplerNames);
    std::memset(m_vertexBuffers, 0, sizeof m_vertexBuffers);
    std::memset(m_vertexBufferNames, 0, sizeof m_vertexBufferNames);
    std::memset(m_vertexBufferObjects, 0, sizeof m_vertexBufferObjects);
    m_topology = 0;
    // Slots are emptied in GL too, so that a released buffer or sampler is never left bound.
    for (GLuint i = 0; i < SamplerSlots; ++i) {
        Send();
        Gl::Shadow().BindSampler(static_cast<int>(i) + 1, 0);
    }
    // Only uniform bindings that hold a buffer are cleared.
    for (int stage = 0; stage < 2; ++stage)
        for (UINT i = 0; i < ConstantSlots; ++i)
            if (m_constants[stage][i] != 0) {
                Send().glBindBufferBase(GL_UNIFORM_BUFFER, (stage != 0 ? ConstantSlots : 0) + i, 0);
                m_constants[stage][i] = 0;
            }
    // Unbinds the index buffer through the usual comparison; when the recorded buffer, format and
    // offset are already 0, nothing is sent.
    SetIndexBuffer(nullptr, 0, 0);
}

}  // namespace D3D11

unsigned long D3D11Test_StateCallCount() { return D3D11::s_stateCalls.load(std::memory_order_relaxed); }

bool D3D11Test_ReadBufferStore(ID3D11Buffer* buffer, std::vector<BYTE>* bytes) {
    // Fails without a GL context, a null argument or a buffer with no GL store.
    if (buffer == nullptr || bytes == nullptr || Gl::Current() == nullptr) return false;
    auto* b = static_cast<D3D11::Buffer*>(buffer);
    if (b->Name == 0) return false;
    b->SendUpTo(b->Bytes.size());
    const Gl::Functions& gl = D3D11::GL();
    // The output is sized to the buffer's byte count, so the read covers the whole store.
    bytes->assign(b->Bytes.size(), 0);
    // Read through the copy-read target and unbound afterwards, so the vertex, index and uniform
    // bindings stay as they were.
    gl.glBindBuffer(GL_COPY_READ_BUFFER, b->Name);
    gl.glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(bytes->size()), bytes->data());
    gl.glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return true;
}

unsigned D3D11Test_BoundUniformBuffer(bool pixelStage, UINT slot) {
    if (Gl::Current() == nullptr) return 0;
    GLint name = 0;
    // Uses the same binding layout as SetConstantBuffers, with pixel slots ConstantSlots past the
    // vertex slots.
    D3D11::GL().glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, (pixelStage ? D3D11::Pipeline::ConstantSlots : 0) + slot,
                                &name);
    return static_cast<unsigned>(name);
}

unsigned D3D11Test_BufferName(ID3D11Buffer* buffer) {
    return buffer != nullptr ? static_cast<D3D11::Buffer*>(buffer)->Name : 0;
}

// Takes a pipeline sampler slot; as in SetSamplers, slot k is texture unit k + 1.
unsigned D3D11Test_BoundSampler(UINT unit) {
    if (Gl::Current() == nullptr) return 0;
    const Gl::Functions& gl = D3D11::GL();
    GLint active = 0, name = 0;
    // The active texture unit is saved and restored, because the sampler binding is read per unit.
    gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    gl.glActiveTexture(GL_TEXTURE0 + unit + 1);
    gl.glGetIntegerv(GL_SAMPLER_BINDING, &name);
    gl.glActiveTexture(static_cast<GLenum>(active));
    return static_cast<unsigned>(name);
}

unsigned D3D11Test_SamplerName(ID3D11SamplerState* state) {
    return state != nullptr ? static_cast<D3D11::SamplerState*>(state)->Name : 0;
}

unsigned D3D11Test_AttachedTexture(UINT attachment) {
    if (Gl::Current() == nullptr || D3D11::s_lastFramebuffer == 0) return 0;
    const Gl::Functions& gl = D3D11::GL();
    GLint previous = 0, type = 0, name = 0;
    gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, D3D11::s_lastFramebuffer);
    // Any attachment number of 8 or more asks for the depth point. A texture attached at the
    // depth-stencil point shows up there too.
    const GLenum point = attachment < 8 ? GL_COLOR_ATTACHMENT0 + attachment : GL_DEPTH_ATTACHMENT;
    gl.glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type == GL_TEXTURE)
        gl.glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                                 &name);
    // The previous draw framebuffer is rebound directly with GL, not through the shadow.
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
    // Returns 0 when the point is empty or holds something other than a texture.
    return type == GL_TEXTURE ? static_cast<unsigned>(name) : 0;
}

}  // namespace Win32
