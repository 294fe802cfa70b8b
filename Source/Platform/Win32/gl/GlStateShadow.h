// A record of the GL state the stand-ins set, so that setting a state equal to what GL holds sends no GL call.
//
// llvmpipe pays for every draw-state change, so the stand-ins set framebuffers, viewport, scissor, masks, blending,
// culling, program, vertex array, textures and samplers only through this record. It is true only while every change of
// these states goes through it: the stand-ins route their own binds here, deletions of objects go through it (GL
// unbinds a deleted object), and Forget() makes everything unknown when other code may have touched GL (a new
// device, another stand-in). Draw textures live on units 1 and up; BindTextureForEdit binds on unit 0, which
// uploads and copies use, so a draw binding is never disturbed by them. Main thread only, like the context.
#pragma once

#include <GL/glcorearb.h>

namespace Win32::Gl {

class StateShadow {
public:
    static constexpr int Units = 20;

    // Every state unknown: the next set of each sends it.
    void Forget();

    void BindFramebuffer(GLenum target, GLuint name);
    void DeleteFramebuffer(GLuint name);
    void Viewport(GLint x, GLint y, GLsizei width, GLsizei height);
    void SetScissorTest(bool on);
    void Scissor(GLint x, GLint y, GLsizei width, GLsizei height);
    void ColorMask(bool red, bool green, bool blue, bool alpha);
    void DepthMask(bool on);
    void SetDepthTest(bool on);
    void DepthFunc(GLenum function);
    void SetCullFace(bool on);
    void CullFace(GLenum face);
    void FrontFace(GLenum winding);
    void SetBlend(bool on);
    void BlendFunc(GLenum sourceRgb, GLenum destRgb, GLenum sourceAlpha, GLenum destAlpha);
    void BlendEquation(GLenum rgb, GLenum alpha);
    void ProvokingVertex(GLenum convention);
    void UseProgram(GLuint program);
    void DeleteProgram(GLuint program);
    void BindVertexArray(GLuint array);
    void BindArrayBuffer(GLuint buffer);
    // Binds a texture for drawing on `unit` (1 and up); leaves that unit active.
    void BindTexture(int unit, GLenum target, GLuint name);
    // Binds a texture on unit 0 for an upload or a copy (always sent: the caller means to use it now).
    void BindTextureForEdit(GLenum target, GLuint name);
    void DeleteTexture(GLuint name);
    void BindSampler(int unit, GLuint sampler);
    // Binds a buffer to an indexed uniform-buffer binding below UniformBindings (GL makes it the generic
    // uniform-buffer binding too).
    void BindUniformBuffer(GLuint index, GLuint buffer);
    static constexpr GLuint UniformBindings = 32;

    // The GL calls this record has sent (tests count them).
    long Calls() const { return m_calls; }

private:
    static constexpr unsigned Unknown = 0xFFFFFFFFu;
    void Active(int unit);
    void Toggle(GLenum capability, bool on, int& held);

    unsigned m_drawFramebuffer = Unknown, m_readFramebuffer = Unknown;
    GLint m_viewport[4] = {-1, -1, -1, -1};
    int m_scissorTest = -1;
    GLint m_scissor[4] = {-1, -1, -1, -1};
    int m_colorMask = -1;
    int m_depthMask = -1;
    int m_depthTest = -1;
    unsigned m_depthFunc = Unknown;
    int m_cullFace = -1;
    unsigned m_cullWhich = Unknown, m_frontFace = Unknown;
    int m_blend = -1;
    unsigned m_blendFunc[4] = {Unknown, Unknown, Unknown, Unknown};
    unsigned m_blendEquation[2] = {Unknown, Unknown};
    unsigned m_provoking = Unknown;
    unsigned m_program = Unknown;
    unsigned m_vertexArray = Unknown;
    unsigned m_arrayBuffer = Unknown;
    int m_activeUnit = -1;
    unsigned m_texture[Units] = {};
    unsigned m_textureTarget[Units] = {};
    unsigned m_sampler[Units] = {};
    unsigned m_uniformBuffer[UniformBindings] = {};  // the buffer bound plus one (0: unknown)
    bool m_unitsKnown = false;
    long m_calls = 0;
};

// The record of the process's one context (see GlCore.h); Release() of the context forgets it.
StateShadow& Shadow();

}  // namespace Win32::Gl
