// The GL state record of the stand-ins: each setter compares with what GL holds and calls GL only on a change.
#include "Platform/Win32/gl/GlStateShadow.h"

#include "Platform/Win32/gl/GlCore.h"

namespace Win32::Gl {

namespace {
// GL entry points come from the table Current() returns, looked up at every call, so each setter
// reaches whatever table is current at that moment.
const Functions& F() { return *Current(); }
}  // namespace

// A function-local static: built on first use, then the same record for every caller.
StateShadow& Shadow() {
    static StateShadow shadow;
    return shadow;
}

// Assigning a fresh record puts every field back to its unknown start (-1, Unknown, or zero with
// m_unitsKnown false), so the next set of each state is sent; the call count is carried over so
// tests keep counting across a Forget.
void StateShadow::Forget() {
    const long calls = m_calls;
    *this = StateShadow{};
    m_calls = calls;
}

void StateShadow::BindFramebuffer(GLenum target, GLuint name) {
    const bool draw = target == GL_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER;
    const bool read = target == GL_FRAMEBUFFER || target == GL_READ_FRAMEBUFFER;
    // GL_FRAMEBUFFER touches both bindings, the draw or read target one each, and the call is
    // skipped only when every binding it touches already holds `name`. With draw 7 and read 5,
    // BindFramebuffer(GL_READ_FRAMEBUFFER, 5) sends nothing, while BindFramebuffer(GL_FRAMEBUFFER,
    // 7) sends and leaves both at 7. Any other target touches neither and sends nothing.
    if ((!draw || m_drawFramebuffer == name) && (!read || m_readFramebuffer == name)) return;
    F().glBindFramebuffer(target, name);
    ++m_calls;
    if (draw) m_drawFramebuffer = name;
    if (read) m_readFramebuffer = name;
}

void StateShadow::DeleteFramebuffer(GLuint name) {
    // Name 0 is no object, so nothing is sent or recorded.
    if (name == 0) return;
    F().glDeleteFramebuffers(1, &name);
    ++m_calls;
    // GL drops a deleted framebuffer's bindings back to 0; the record follows, or a later bind of
    // a reused name would be skipped.
    if (m_drawFramebuffer == name) m_drawFramebuffer = 0;
    if (m_readFramebuffer == name) m_readFramebuffer = 0;
}

void StateShadow::Viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    // The -1 start values are not a valid viewport, so the first real one always differs and is
    // sent.
    if (m_viewport[0] == x && m_viewport[1] == y && m_viewport[2] == width && m_viewport[3] == height) return;
    F().glViewport(x, y, width, height);
    ++m_calls;
    m_viewport[0] = x, m_viewport[1] = y, m_viewport[2] = width, m_viewport[3] = height;
}

void StateShadow::SetScissorTest(bool on) { Toggle(GL_SCISSOR_TEST, on, m_scissorTest); }

// Shared by the capability setters: `held` is -1 while unknown, else 0 or 1, so the first call
// after a Forget is always sent and later ones only on a change.
void StateShadow::Toggle(GLenum capability, bool on, int& held) {
    if (held == static_cast<int>(on)) return;
    if (on)
        F().glEnable(capability);
    else
        F().glDisable(capability);
    ++m_calls;
    held = on;
}

void StateShadow::Scissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (m_scissor[0] == x && m_scissor[1] == y && m_scissor[2] == width && m_scissor[3] == height) return;
    F().glScissor(x, y, width, height);
    ++m_calls;
    m_scissor[0] = x, m_scissor[1] = y, m_scissor[2] = width, m_scissor[3] = height;
}

void StateShadow::ColorMask(bool red, bool green, bool blue, bool alpha) {
    // The four flags packed into bits 0 to 3 so one int compares them: all four true gives 15,
    // alpha alone off gives 7; the -1 start matches none.
    const int mask = red | green << 1 | blue << 2 | alpha << 3;
    if (m_colorMask == mask) return;
    F().glColorMask(red, green, blue, alpha);
    ++m_calls;
    m_colorMask = mask;
}

void StateShadow::DepthMask(bool on) {
    // -1 while unknown, so the first DepthMask after a Forget is sent.
    if (m_depthMask == static_cast<int>(on)) return;
    F().glDepthMask(on);
    ++m_calls;
    m_depthMask = on;
}

void StateShadow::SetDepthTest(bool on) { Toggle(GL_DEPTH_TEST, on, m_depthTest); }

void StateShadow::DepthFunc(GLenum function) {
    if (m_depthFunc == function) return;
    F().glDepthFunc(function);
    ++m_calls;
    m_depthFunc = function;
}

void StateShadow::SetCullFace(bool on) { Toggle(GL_CULL_FACE, on, m_cullFace); }

void StateShadow::CullFace(GLenum face) {
    if (m_cullWhich == face) return;
    F().glCullFace(face);
    ++m_calls;
    m_cullWhich = face;
}

void StateShadow::FrontFace(GLenum winding) {
    if (m_frontFace == winding) return;
    F().glFrontFace(winding);
    ++m_calls;
    m_frontFace = winding;
}

void StateShadow::SetBlend(bool on) { Toggle(GL_BLEND, on, m_blend); }

void StateShadow::BlendFunc(GLenum sourceRgb, GLenum destRgb, GLenum sourceAlpha, GLenum destAlpha) {
    if (m_blendFunc[0] == sourceRgb && m_blendFunc[1] == destRgb && m_blendFunc[2] == sourceAlpha &&
        m_blendFunc[3] == destAlpha)
        return;
    F().glBlendFuncSeparate(sourceRgb, destRgb, sourceAlpha, destAlpha);
    ++m_calls;
    m_blendFunc[0] = sourceRgb, m_blendFunc[1] = destRgb, m_blendFunc[2] = sourceAlpha, m_blendFunc[3] = destAlpha;
}

void StateShadow::BlendEquation(GLenum rgb, GLenum alpha) {
    if (m_blendEquation[0] == rgb && m_blendEquation[1] == alpha) return;
    F().glBlendEquationSeparate(rgb, alpha);
    ++m_calls;
    m_blendEquation[0] = rgb, m_blendEquation[1] = alpha;
}

void StateShadow::ProvokingVertex(GLenum convention) {
    if (m_provoking == convention) return;
    F().glProvokingVertex(convention);
    ++m_calls;
    m_provoking = convention;
}

void StateShadow::UseProgram(GLuint program) {
    if (m_program == program) return;
    F().glUseProgram(program);
    ++m_calls;
    m_program = program;
}

void StateShadow::DeleteProgram(GLuint program) {
    if (program == 0) return;
    F().glDeleteProgram(program);
    ++m_calls;
    // A program in use is deleted once it is no longer current: stop using it.
    if (m_program == program) UseProgram(0);
}

void StateShadow::BindVertexArray(GLuint array) {
    if (m_vertexArray == array) return;
    F().glBindVertexArray(array);
    ++m_calls;
    m_vertexArray = array;
}

// Only the GL_ARRAY_BUFFER binding is recorded; other buffer targets are not tracked here.
void StateShadow::BindArrayBuffer(GLuint buffer) {
    if (m_arrayBuffer == buffer) return;
    F().glBindBuffer(GL_ARRAY_BUFFER, buffer);
    ++m_calls;
    m_arrayBuffer = buffer;
}

// The active unit is shared by BindTexture and BindTextureForEdit: an edit moves it to 0, and the
// next draw bind sees the difference and activates its own unit again.
void StateShadow::Active(int unit) {
    if (m_activeUnit == unit) return;
    // Unit n is GL_TEXTURE0 + n, so unit 3 is GL_TEXTURE3.
    F().glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    ++m_calls;
    m_activeUnit = unit;
}

void StateShadow::BindTexture(int unit, GLenum target, GLuint name) {
    // Unit 0 is left to BindTextureForEdit, so a draw bind there, or at Units and above, is
    // dropped without a call.
    if (unit <= 0 || unit >= Units) return;
    // The arrays start at zero, which would match a bind of name 0 with target 0; so the first
    // texture or sampler bind after construction or a Forget marks every unit Unknown.
    if (!m_unitsKnown) {
        // Unknown bindings: send every unit's first bind.
        for (int u = 0; u < Units; ++u) m_texture[u] = m_textureTarget[u] = m_sampler[u] = Unknown;
        m_unitsKnown = true;
    }
    // A binding is recorded together with its target, so the same name on another target is still
    // sent.
    if (m_texture[unit] == name && m_textureTarget[unit] == target) return;
    Active(unit);
    // A unit keeps one binding per target: clear the other target's binding first.
    if (m_textureTarget[unit] != target && m_textureTarget[unit] != Unknown && m_textureTarget[unit] != 0 &&
        m_texture[unit] != 0) {
        // Unit 2 holding texture 7 on GL_TEXTURE_2D and now given texture 9 on GL_TEXTURE_3D: the
        // 2D binding is set to 0 before the 3D bind. An Unknown or zero target, or name 0, leaves
        // nothing to clear.
        F().glBindTexture(m_textureTarget[unit], 0);
        ++m_calls;
    }
    F().glBindTexture(target, name);
    ++m_calls;
    m_texture[unit] = name;
    m_textureTarget[unit] = target;
}

void StateShadow::BindTextureForEdit(GLenum target, GLuint name) {
    // Unit 0's binding is not recorded, so this is always sent; only the active unit is noted, so
    // later draw binds activate their own unit again.
    Active(0);
    F().glBindTexture(target, name);
    ++m_calls;
}

void StateShadow::DeleteTexture(GLuint name) {
    if (name == 0) return;
    F().glDeleteTextures(1, &name);
    ++m_calls;
    // Every unit holding the deleted name drops to 0, as GL unbinds it, so a later bind of a
    // reused name is sent; the unit's target stays recorded.
    for (int u = 0; u < Units; ++u)
        if (m_texture[u] == name) m_texture[u] = 0;
}

void StateShadow::BindSampler(int unit, GLuint sampler) {
    // Unlike BindTexture, unit 0 is accepted here.
    if (unit < 0 || unit >= Units) return;
    if (!m_unitsKnown) {
        for (int u = 0; u < Units; ++u) m_texture[u] = m_textureTarget[u] = m_sampler[u] = Unknown;
        m_unitsKnown = true;
    }
    // Once the units are marked Unknown, even sampler 0 is sent once on each unit.
    if (m_sampler[unit] == sampler) return;
    F().glBindSampler(static_cast<GLuint>(unit), sampler);
    ++m_calls;
    m_sampler[unit] = sampler;
}

void StateShadow::BindUniformBuffer(GLuint index, GLuint buffer) {
    // Indexes at or above UniformBindings are dropped without a call. BindUniformBuffer(2, 0)
    // stores 1 and BindUniformBuffer(2, 5) stores 6, so an unbind is told apart from a fresh
    // record's zero.
    if (index >= UniformBindings || m_uniformBuffer[index] == buffer + 1) return;
    F().glBindBufferBase(GL_UNIFORM_BUFFER, index, buffer);
    ++m_calls;
    m_uniformBuffer[index] = buffer + 1;
}

}  // namespace Win32::Gl
