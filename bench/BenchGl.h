// Benchmark support for plain GL references: a program linked from two GLSL sources on the current context.
#pragma once

#include "Platform/Win32/gl/GlCore.h"

namespace BenchSupport {

// The program of a vertex and a pixel source, or 0 when it does not link.
inline GLuint LinkGlProgram(const Win32::Gl::Functions& gl, const char* vertexSource, const char* pixelSource) {
    auto compile = [&](GLenum kind, const char* source) {
        const GLuint shader = gl.glCreateShader(kind);
        gl.glShaderSource(shader, 1, &source, nullptr);
        gl.glCompileShader(shader);
        return shader;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, vertexSource), ps = compile(GL_FRAGMENT_SHADER, pixelSource);
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vs);
    gl.glAttachShader(program, ps);
    gl.glLinkProgram(program);
    gl.glDeleteShader(vs);
    gl.glDeleteShader(ps);
    GLint linked = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked) return program;
    gl.glDeleteProgram(program);
    return 0;
}

}  // namespace BenchSupport
