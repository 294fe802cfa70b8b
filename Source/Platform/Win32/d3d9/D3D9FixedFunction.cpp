// The Direct3D 9 stand-in's fixed-function draws: GLSL written from the stage states, programs kept by their
// packed key, and pre-transformed and untransformed vertices drawn through the GL state record.
#include "Platform/Win32/d3d9/D3D9FixedFunction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Platform/Win32/d3d9/D3D9Objects.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"

namespace Win32::D3D9 {

namespace {

// The number of coordinate sets and whether the format carries the two colours; false for formats without
// a pre-transformed position.
struct VertexLayout {
    // Byte offsets into one vertex, measured from its start; -1 marks a part the format lacks.
    // Sets counts every coordinate set, but only the first two get an offset.
    int Diffuse = -1, Specular = -1, Tex[2] = {-1, -1};
    int Sets = 0;
};

// The position's bits must equal D3DFVF_XYZRHW, which takes the first 16 bytes (four floats);
// colours and sets follow in that order. For example, XYZRHW with diffuse and one set gives
// Diffuse 16, Specular -1, Tex[0] 20 and Sets 1, so a 28-byte vertex.
bool LayoutOf(DWORD fvf, VertexLayout* out) {
    if ((fvf & 0x00E) != D3DFVF_XYZRHW) return false;
    int offset = 16;
    if (fvf & D3DFVF_DIFFUSE) out->Diffuse = offset, offset += 4;
    if (fvf & D3DFVF_SPECULAR) out->Specular = offset, offset += 4;
    // The count of coordinate sets sits in bits 8 to 11 of the format.
    out->Sets = static_cast<int>((fvf >> 8) & 0xF);
    for (int k = 0; k < out->Sets; ++k) {
        if (k < 2) out->Tex[k] = offset;
        // Sets past the second still move the offset along, but no attribute reads them.
        offset += 8;  // two floats per set (the formats drawn here)
    }
    return true;
}

// D3DBLEND_ONE and any value not listed fall to GL_ONE. The two "both" factors give only their
// source half here; ApplyOutputState picks their destination half.
GLenum BlendFactor(DWORD factor) {
    switch (factor) {
        case D3DBLEND_ZERO: return GL_ZERO;
        case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
        case D3DBLEND_BOTHSRCALPHA: return GL_SRC_ALPHA;
        case D3DBLEND_BOTHINVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        default: return GL_ONE;
    }
}

// D3DBLENDOP_ADD and any value not listed become GL_FUNC_ADD.
GLenum BlendEquation(DWORD op) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
        case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
        case D3DBLENDOP_MIN: return GL_MIN;
        case D3DBLENDOP_MAX: return GL_MAX;
        default: return GL_FUNC_ADD;
    }
}

// D3DTADDRESS_WRAP and any value not listed become GL_REPEAT.
GLint Wrap(DWORD mode) {
    switch (mode) {
        case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
        default: return GL_REPEAT;
    }
}

// Anisotropic filtering is treated as plain linear; no anisotropy level is set anywhere in this
// code.
bool Linear(DWORD filter) { return filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC; }

// D3DCMP_ALWAYS and any value not listed become GL_ALWAYS.
GLenum DepthFunction(DWORD function) {
    switch (function) {
        case D3DCMP_NEVER: return GL_NEVER;
        case D3DCMP_LESS: return GL_LESS;
        case D3DCMP_EQUAL: return GL_EQUAL;
        case D3DCMP_LESSEQUAL: return GL_LEQUAL;
        case D3DCMP_GREATER: return GL_GREATER;
        case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
        default: return GL_ALWAYS;
    }
}

// a x b in Direct3D's row-vector convention.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    // Starts at zero because each entry sums four products. With row vectors, v x (a x b) equals
    // (v x a) x b, so Multiply(World, View) applies World first.
    D3DMATRIX out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) out.m[r][c] += a.m[r][k] * b.m[k][c];
    return out;
}

// The inverse transpose of the upper 3 x 3 of m, row by row (zero when m has no inverse).
void NormalMatrix(const D3DMATRIX& m, float out[9]) {
    // The first row of cofactors, c00..c02, expands the determinant along row 0. For example, a
    // uniform scale of 2 gives det 8 and diagonal cofactors of 4, so the output is 0.5 on the
    // diagonal.
    const float(*a)[4] = m.m;
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1], c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2],
                c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    std::fill(out, out + 9, 0.0f);
    // A singular matrix leaves all nine outputs at zero, so normals come out as zero vectors
    // instead of dividing by zero.
    if (det == 0.0f) return;
    const float inv = 1.0f / det;
    // The cofactor matrix over the determinant is the inverse transpose.
    const float cof[3][3] = {{c00, c01, c02},
                             {a[0][2] * a[2][1] - a[0][1] * a[2][2], a[0][0] * a[2][2] - a[0][2] * a[2][0],
                              a[0][1] * a[2][0] - a[0][0] * a[2][1]},
                             {a[0][1] * a[1][2] - a[0][2] * a[1][1], a[0][2] * a[1][0] - a[0][0] * a[1][2],
                              a[0][0] * a[1][1] - a[0][1] * a[1][0]}};
    // Written row-major; SendVertexValues passes it untransposed, so GLSL reads each row as a
    // column, the same convention as the 4 x 4 matrices.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r * 3 + c] = cof[r][c] * inv;
}

// Render states such as fog start, end and density hold a float's bits in a DWORD; memcpy
// reinterprets them without breaking aliasing rules.
float FloatOf(DWORD bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Turns Direct3D's primitive count into a vertex count. For example, 2 triangles in a strip need 4
// vertices and 5 lines in a strip need 6. An unknown type yields 0 vertices, which every caller
// rejects as an invalid call.
GLenum Primitive(D3DPRIMITIVETYPE type, UINT count, GLsizei* vertices) {
    switch (type) {
        case D3DPT_POINTLIST: *vertices = static_cast<GLsizei>(count); return GL_POINTS;
        case D3DPT_LINELIST: *vertices = static_cast<GLsizei>(count * 2); return GL_LINES;
        case D3DPT_LINESTRIP: *vertices = static_cast<GLsizei>(count + 1); return GL_LINE_STRIP;
        case D3DPT_TRIANGLELIST: *vertices = static_cast<GLsizei>(count * 3); return GL_TRIANGLES;
        case D3DPT_TRIANGLESTRIP: *vertices = static_cast<GLsizei>(count + 2); return GL_TRIANGLE_STRIP;
        case D3DPT_TRIANGLEFAN: *vertices = static_cast<GLsizei>(count + 2); return GL_TRIANGLE_FAN;
        default: *vertices = 0; return GL_POINTS;
    }
}

// Maps pixel positions to GL clip space with a half-pixel shift. On a 640-wide target, x = 0 lands
// at 0.5 / 640 * 2 - 1, about -0.998, the first column's centre. Depth is clamped to 0..1 before
// being stretched to -1..1. WithShading fills the SHADING marks.
const char* const VertexSource = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aDiffuse;
layout(location = 2) in vec4 aSpecular;
layout(location = 3) in vec2 aTex0;
layout(location = 4) in vec2 aTex1;
uniform vec2 uTarget;
SHADING out vec4 vDiffuse;
SHADING out vec4 vSpecular;
out vec2 vTex0;
out vec2 vTex1;
void main() {
    // Pixel centres lie on integer positions; rows stay top-down in the target's storage.
    gl_Position = vec4((aPosition.x + 0.5) / uTarget.x * 2.0 - 1.0, (aPosition.y + 0.5) / uTarget.y * 2.0 - 1.0,
                       clamp(aPosition.z, 0.0, 1.0) * 2.0 - 1.0, 1.0);
    vDiffuse = aDiffuse;
    vSpecular = aSpecular;
    vTex0 = aTex0;
    vTex1 = aTex1;
}
)";

// The vertex stage in front of a pixel shader of our code: the same pre-transformed positions, the values passed
// under the names our pixel code reads.
const char* const ShaderPathVertexSource = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aDiffuse;
layout(location = 2) in vec4 aSpecular;
layout(location = 3) in vec2 aTex0;
layout(location = 4) in vec2 aTex1;
uniform vec2 uTarget;
SHADING out vec4 D3DColor0;
SHADING out vec4 D3DColor1;
out vec4 D3DTex[8];
void main() {
    gl_Position = vec4((aPosition.x + 0.5) / uTarget.x * 2.0 - 1.0, (aPosition.y + 0.5) / uTarget.y * 2.0 - 1.0,
                       clamp(aPosition.z, 0.0, 1.0) * 2.0 - 1.0, 1.0);
    D3DColor0 = aDiffuse;
    D3DColor1 = aSpecular;
    for (int k = 0; k < 8; ++k) D3DTex[k] = vec4(0.0, 0.0, 0.0, 1.0);
    D3DTex[0] = vec4(aTex0, 0.0, 1.0);
    D3DTex[1] = vec4(aTex1, 0.0, 1.0);
}
)";

// Replaces every "SHADING" mark with "flat" or with nothing. Each search restarts at the front,
// and this ends because neither replacement contains the mark. Flat colours take the provoking
// vertex's value, which the draws set to the first vertex.
std::string WithShading(const char* source, bool flat) {
    std::string text = source;
    for (std::size_t at; (at = text.find("SHADING")) != std::string::npos;) text.replace(at, 7, flat ? "flat" : "");
    return text;
}

// Returns 0 when compilation fails, deleting the shader first; no log is read. Callers test for 0
// before linking and before deleting.
GLuint Compile(GLenum stage, const std::string& source) {
    const Gl::Functions& gl = GL();
    const GLuint shader = gl.glCreateShader(stage);
    const char* text = source.c_str();
    gl.glShaderSource(shader, 1, &text, nullptr);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// Without a current GL context nothing is released, because no GL object can be touched. Programs
// are deleted through the state record, so it forgets a program that is still in use.
FixedFunctionPipeline::~FixedFunctionPipeline() {
    if (Gl::Current() == nullptr) return;
    const Gl::Functions& gl = GL();
    // Every cached program is deleted, including failed entries whose Name is 0.
    for (auto& [key, program] : m_programs) Gl::Shadow().DeleteProgram(program.Name);
    for (auto& [key, program] : m_shaderPrograms) Gl::Shadow().DeleteProgram(program.Name);
    for (auto& [key, program] : m_shadedPrograms) Gl::Shadow().DeleteProgram(program.Name);
    // The shaded array is unbound in the record before GL deletes it, so the record never names a
    // dead array.
    if (m_shadedArray != 0) {
        Gl::Shadow().BindVertexArray(0);
        gl.glDeleteVertexArrays(1, &m_shadedArray);
    }
    // A deleted vertex array or sampler is unbound by GL: forget what the record holds for them.
    for (GLuint array : m_vertexArrays)
        if (array != 0) {
            Gl::Shadow().BindVertexArray(0);
            gl.glDeleteVertexArrays(1, &array);
        }
    // Sampler k sits on unit k + 1, the same offset ApplySampler binds to.
    for (int k = 0; k < FixedSamplers; ++k)
        if (m_samplers[k] != 0) {
            Gl::Shadow().BindSampler(k + 1, 0);
            gl.glDeleteSamplers(1, &m_samplers[k]);
        }
    // The buffer is unbound in the record first, for the same reason the arrays are.
    if (m_buffer != 0) {
        Gl::Shadow().BindArrayBuffer(0);
        gl.glDeleteBuffers(1, &m_buffer);
    }
    // Each stage's register buffer is detached from its uniform binding point before deletion.
    for (int stage = 0; stage < 2; ++stage)
        if (m_registers[stage] != 0) {
            Gl::Shadow().BindUniformBuffer(RegisterBinding[stage], 0);
            gl.glDeleteBuffers(1, &m_registers[stage]);
        }
}

// Keeps one dirty range [from, to) per stage, which is empty when from >= to. For example, marking
// start 4, count 2 and then start 10, count 1 widens it to [4, 11), so the gap is uploaded as
// well. A count of zero changes nothing.
void FixedFunctionPipeline::RegistersChanged(int stage, UINT start, UINT count) {
    if (count == 0) return;
    UINT& from = m_changedFrom[stage];
    UINT& to = m_changedTo[stage];
    if (from >= to) {
        from = start, to = start + count;
        return;
    }
    from = std::min(from, start);
    to = std::max(to, start + count);
}

// Each register is four 32-bit words, so 16 bytes. The first call creates the buffer with every
// register: the given words, or zeros when words is null. That call also clears the dirty range,
// since the whole array was just written.
void FixedFunctionPipeline::SendRegisters(int stage, const std::uint32_t* words) {
    const Gl::Functions& gl = GL();
    GLuint& buffer = m_registers[stage];
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(RegisterCount[stage]) * 16;
    if (buffer == 0) {
        // Made with every register's value (zeros before any is set).
        gl.glGenBuffers(1, &buffer);
        gl.glBindBuffer(GL_UNIFORM_BUFFER, buffer);
        if (words != nullptr) {
            gl.glBufferData(GL_UNIFORM_BUFFER, bytes, words, GL_DYNAMIC_DRAW);
        } else {
            const std::vector<std::uint32_t> zeros(static_cast<std::size_t>(bytes) / 4, 0);
            gl.glBufferData(GL_UNIFORM_BUFFER, bytes, zeros.data(), GL_DYNAMIC_DRAW);
        }
        m_changedFrom[stage] = m_changedTo[stage] = 0;
    } else if (words != nullptr && m_changedFrom[stage] < m_changedTo[stage]) {
        const UINT from = m_changedFrom[stage], to = std::min(m_changedTo[stage], RegisterCount[stage]);
        gl.glBindBuffer(GL_UNIFORM_BUFFER, buffer);
        gl.glBufferSubData(GL_UNIFORM_BUFFER, static_cast<GLintptr>(from) * 16,
                           static_cast<GLsizeiptr>(to - from) * 16, words + static_cast<std::size_t>(from) * 4);
        m_changedFrom[stage] = m_changedTo[stage] = 0;
    }
    // The buffer is bound to its stage's binding point on every call, the point Link attached the
    // program's register block to.
    Gl::Shadow().BindUniformBuffer(RegisterBinding[stage], buffer);
}

// The function value 0 means the test is off; otherwise it is the low four bits of ALPHAFUNC. The
// reference is ALPHAREF's low byte as a float from 0 to 255. A uniform is sent only when the
// program has one (location not -1) and its cached value differs.
void FixedFunctionPipeline::SendShaderAlphaTest(Program& program, const FixedFunctionState& state) {
    const DWORD* rs = state.Render;
    const GLint function = rs[D3DRS_ALPHATESTENABLE] ? static_cast<GLint>(rs[D3DRS_ALPHAFUNC] & 0xF) : 0;
    const float reference = static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF);
    if (program.ShaderAlphaFunc >= 0 && program.SentAlphaFunc != function) {
        GL().glUniform1i(program.ShaderAlphaFunc, function);
        program.SentAlphaFunc = function;
    }
    if (program.ShaderAlphaRef >= 0 && program.SentAlphaRef != reference) {
        GL().glUniform1f(program.ShaderAlphaRef, reference);
        program.SentAlphaRef = reference;
    }
}

// Returns the cached or newly built program for the texture-stage and render states. It returns
// nullptr when that combination failed to compile or link, and never retries it. A non-null
// untransformed pointer selects the vertex-processing variant and adds its own words to the key.
FixedFunctionPipeline::Program* FixedFunctionPipeline::ProgramFor(const FixedFunctionState& state, int coordinateSets,
                                                                  bool hasSpecular,
                                                                  const VertexFeatures* untransformed) {
    // The key: one word per active stage and one of the states outside the stages.
    m_key.clear();
    // Only stages before the first disabled one are keyed, so settings of later stages never split
    // the cache.
    const int stages = ActiveStageCount(state);
    for (int k = 0; k < stages; ++k) {
        const DWORD* st = state.Stage[k];
        // The low six bits of an argument hold its selector plus the complement and
        // alpha-replicate flags.
        auto arg = [](DWORD code) { return static_cast<std::uint64_t>(code & 0x3F); };
        // Packed per stage: colour op in bits 0-5, arg1 in 6-11, arg2 in 12-17, alpha op in 18-23,
        // alpha arg1 in 24-29, alpha arg2 in 30-35, colour arg0 in 36-41, alpha arg0 in 42-47, the
        // coordinate index's low three bits in 48-50, and bit 51 when the result goes to the
        // temporary register.
        m_key.push_back(static_cast<std::uint64_t>(st[D3DTSS_COLOROP] & 0x3F) | arg(st[D3DTSS_COLORARG1]) << 6 |
                        arg(st[D3DTSS_COLORARG2]) << 12 | static_cast<std::uint64_t>(st[D3DTSS_ALPHAOP] & 0x3F) << 18 |
                        arg(st[D3DTSS_ALPHAARG1]) << 24 | arg(st[D3DTSS_ALPHAARG2]) << 30 |
                        arg(st[D3DTSS_COLORARG0]) << 36 | arg(st[D3DTSS_ALPHAARG0]) << 42 |
                        static_cast<std::uint64_t>(st[D3DTSS_TEXCOORDINDEX] & 0x7) << 48 |
                        static_cast<std::uint64_t>(st[D3DTSS_RESULTARG] == D3DTA_TEMP) << 51);
    }
    // Alpha test off keys as 0, like SendShaderAlphaTest's function value.
    const std::uint64_t alphaTest = state.Render[D3DRS_ALPHATESTENABLE] ? (state.Render[D3DRS_ALPHAFUNC] & 0xF) : 0;
    // Packed: alpha function in bits 0-3, flat shading in bit 4, coordinate sets capped at 2 in
    // bits 5-6, and in bit 7 specular used only when enabled and present. The stage count sits in
    // bits 8-15, and fog in bit 16 only for untransformed draws.
    m_key.push_back(alphaTest | static_cast<std::uint64_t>(state.Render[D3DRS_SHADEMODE] == D3DSHADE_FLAT) << 4 |
                    static_cast<std::uint64_t>(std::min(coordinateSets, 2)) << 5 |
                    static_cast<std::uint64_t>(state.Render[D3DRS_SPECULARENABLE] != 0 && hasSpecular) << 7 |
                    static_cast<std::uint64_t>(stages) << 8 |
                    static_cast<std::uint64_t>(state.Render[D3DRS_FOGENABLE] != 0 && untransformed != nullptr) << 16);
    // The vertex features append their own words after the state word.
    if (untransformed != nullptr) untransformed->Key(&m_key);
    auto found = m_programs.find(m_key);
    // A cached entry with Name 0 is a remembered failure.
    if (found != m_programs.end()) return found->second.Name != 0 ? &found->second : nullptr;

    // The entry is made before compiling, so a failure stays cached with Name 0.
    Program& made = m_programs[m_key];
    const bool flat = state.Render[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    // Untransformed input gets generated vertex code from its features; pre-transformed input uses
    // the fixed VertexSource.
    const GLuint vertex = Compile(GL_VERTEX_SHADER, untransformed != nullptr
                                                        ? FixedFunctionVertexSource(*untransformed, flat)
                                                        : WithShading(VertexSource, flat));
    const GLuint pixel =
        Compile(GL_FRAGMENT_SHADER, FixedFunctionPixelSource(state, coordinateSets, hasSpecular, untransformed));
    // Uniform lookups happen only after a successful link, since Link sets Name only then.
    if (vertex != 0 && pixel != 0 && Link(made, vertex, pixel, stages)) {
        made.TextureFactor = GL().glGetUniformLocation(made.Name, "uFactor");
        made.AlphaRef = GL().glGetUniformLocation(made.Name, "uAlphaRef");
    }
    // The shader objects are not needed after linking or failure; GL keeps an attached shader
    // alive until its program is deleted.
    if (vertex != 0) GL().glDeleteShader(vertex);
    if (pixel != 0) GL().glDeleteShader(pixel);
    return made.Name != 0 ? &made : nullptr;
}

// Builds the pixel-shader path's program. The key is the serial times 4 plus two flag bits, so one
// serial has four variants. For example, serial 5 with flat colours and alpha test keys as 23.
FixedFunctionPipeline::Program* FixedFunctionPipeline::ShaderProgramFor(const PixelShaderStage& shader) {
    const std::uint64_t key = shader.Serial * 4 + (shader.FlatColours ? 2 : 0) + (shader.AlphaTest ? 1 : 0);
    auto found = m_shaderPrograms.find(key);
    // A cached entry with Name 0 is a remembered failure, as in ProgramFor.
    if (found != m_shaderPrograms.end()) return found->second.Name != 0 ? &found->second : nullptr;
    Program& made = m_shaderPrograms[key];
    const GLuint vertex = Compile(GL_VERTEX_SHADER, WithShading(ShaderPathVertexSource, shader.FlatColours));
    // shader.Name is the pixel shader compiled elsewhere; only the vertex stage made here is
    // deleted below.
    if (vertex != 0 && shader.Name != 0 && Link(made, vertex, shader.Name, FixedStages)) {
        // The alpha test runs inside the pixel code, so its function and reference come from these
        // two uniforms, filled by SendShaderAlphaTest.
        made.ShaderAlphaFunc = GL().glGetUniformLocation(made.Name, "D3DAlphaFunc");
        made.ShaderAlphaRef = GL().glGetUniformLocation(made.Name, "D3DAlphaRef");
    }
    if (vertex != 0) GL().glDeleteShader(vertex);
    return made.Name != 0 ? &made : nullptr;
}

// Links the pair and, on success only, sets made.Name and the start-up uniforms. A failed link
// deletes the program and leaves made untouched, so its Name stays 0.
bool FixedFunctionPipeline::Link(Program& made, GLuint vertex, GLuint pixel, int stages) {
    const Gl::Functions& gl = GL();
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, pixel);
    gl.glLinkProgram(program);
    GLint ok = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        gl.glDeleteProgram(program);
        return false;
    }
    made.Name = program;
    made.TargetSize = gl.glGetUniformLocation(program, "uTarget");
    // glUniform1i writes to the current program, so the program must be in use first; going
    // through the record keeps it accurate.
    Gl::Shadow().UseProgram(program);
    // Stages beyond the program's samplers have no uniform and are skipped by the location test.
    for (int k = 0; k < stages; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "s%d", k);
        const GLint at = gl.glGetUniformLocation(program, name);
        if (at >= 0) gl.glUniform1i(at, k + 1);  // stage k samples texture unit k + 1
    }
    // Register blocks are tied to the binding points SendRegisters binds its buffers to; a program
    // without a block skips it.
    static const char* const blocks[2] = {"D3DVertexRegisters", "D3DPixelRegisters"};
    for (int stage = 0; stage < 2; ++stage) {
        const GLuint block = gl.glGetUniformBlockIndex(program, blocks[stage]);
        if (block != GL_INVALID_INDEX) gl.glUniformBlockBinding(program, block, RegisterBinding[stage]);
    }
    return true;
}

// Creates the stage's sampler object on first use. A mip filter other than point or linear leaves
// a non-mipmapped min filter. For example, linear min with point mip gives
// GL_LINEAR_MIPMAP_NEAREST.
void FixedFunctionPipeline::ApplySampler(int stage, const FixedFunctionState& state) {
    const Gl::Functions& gl = GL();
    if (m_samplers[stage] == 0) gl.glGenSamplers(1, &m_samplers[stage]);
    const DWORD* sm = state.Sampler[stage];
    const bool linearMin = Linear(sm[D3DSAMP_MINFILTER]);
    GLint minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
    if (sm[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
        minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (Linear(sm[D3DSAMP_MIPFILTER]))
        minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    const GLint want[5] = {minFilter, Linear(sm[D3DSAMP_MAGFILTER]) ? GL_LINEAR : GL_NEAREST,
                           Wrap(sm[D3DSAMP_ADDRESSU]), Wrap(sm[D3DSAMP_ADDRESSV]), Wrap(sm[D3DSAMP_ADDRESSW])};
    static constexpr GLenum names[5] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S,
                                        GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
    // The last values sent per stage; each of the five parameters is set only when it differs, so
    // repeated draws with unchanged states make no GL calls.
    SamplerParams& sent = m_samplerParams[stage];
    GLint* held[5] = {&sent.Min, &sent.Mag, &sent.WrapS, &sent.WrapT, &sent.WrapR};
    for (int k = 0; k < 5; ++k)
        if (*held[k] != want[k]) {
            gl.glSamplerParameteri(m_samplers[stage], names[k], want[k]);
            *held[k] = want[k];
        }
    // Stage k uses unit k + 1, matching the s<k> uniforms that Link set.
    Gl::Shadow().BindSampler(stage + 1, m_samplers[stage]);
}

// The GL state of where and how a draw's pixels land: framebuffer, viewport and scissor, colour writes, depth
// and culling (only for vertices the device transforms), blending. False when no pixel can land.
bool FixedFunctionPipeline::ApplyOutputState(const FixedFunctionState& state, const DrawTarget& target,
                                             bool transformed) {
    // The transformed flag means the device transforms the vertices (the untransformed input path
    // or the shader path), not pre-transformed positions.
    const DWORD* rs = state.Render;
    Gl::StateShadow& shadow = Gl::Shadow();
    // Depth needs a transformed draw, a depth framebuffer in the target and ZENABLE not false.
    const bool depth = transformed && target.DepthFramebuffer != 0 && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    // Where the pixels land: the viewport, cut by the scissor rectangle when that test is on.
    shadow.BindFramebuffer(GL_DRAW_FRAMEBUFFER, depth ? target.DepthFramebuffer : target.Framebuffer);
    // The GL viewport always covers the whole target. The Direct3D viewport limits pixels through
    // the scissor rectangle built below.
    shadow.Viewport(0, 0, target.Width, target.Height);
    LONG left = static_cast<LONG>(target.Viewport.X), top = static_cast<LONG>(target.Viewport.Y);
    LONG right = left + static_cast<LONG>(target.Viewport.Width), bottom = top + static_cast<LONG>(target.Viewport.Height);
    if (rs[D3DRS_SCISSORTESTENABLE]) {
        left = std::max(left, target.Scissor.left), top = std::max(top, target.Scissor.top);
        right = std::min(right, target.Scissor.right), bottom = std::min(bottom, target.Scissor.bottom);
    }
    // Clamped to the target, so a viewport of 800 x 600 on a 640 x 480 target becomes the whole
    // target, and the scissor test is switched off.
    left = std::max<LONG>(left, 0), top = std::max<LONG>(top, 0);
    right = std::min<LONG>(right, target.Width), bottom = std::min<LONG>(bottom, target.Height);
    // An empty rectangle returns false; callers then return D3D_OK without drawing.
    if (left >= right || top >= bottom) return false;
    const bool whole = left == 0 && top == 0 && right == target.Width && bottom == target.Height;
    // The top edge passes as GL's y because rows keep their top-down order in the target's
    // storage.
    shadow.SetScissorTest(!whole);
    if (!whole) shadow.Scissor(left, top, right - left, bottom - top);

    const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    // Bits 1, 2, 4 and 8 enable red, green, blue and alpha writes.
    shadow.ColorMask(mask & 1, mask & 2, mask & 4, mask & 8);
    shadow.SetDepthTest(depth);
    // The depth function and write mask are set only while depth testing is on; otherwise the
    // record keeps its earlier values.
    if (depth) {
        shadow.DepthFunc(DepthFunction(rs[D3DRS_ZFUNC]));
        shadow.DepthMask(rs[D3DRS_ZWRITEENABLE] != 0);
    }
    // Direct3D's clockwise on screen is GL's counter-clockwise here (rows keep their top-down order).
    const DWORD cull = transformed ? rs[D3DRS_CULLMODE] : D3DCULL_NONE;
    shadow.SetCullFace(cull == D3DCULL_CW || cull == D3DCULL_CCW);
    // Tracing D3DCULL_CCW: Direct3D's counter-clockwise is GL's clockwise here, which is a back
    // face under GL_CCW fronts, so GL_BACK is culled.
    if (cull == D3DCULL_CW || cull == D3DCULL_CCW) {
        shadow.FrontFace(GL_CCW);
        shadow.CullFace(cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    }
    shadow.SetBlend(rs[D3DRS_ALPHABLENDENABLE] != 0);
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
        const DWORD source = rs[D3DRS_SRCBLEND], dest = rs[D3DRS_DESTBLEND];
        const DWORD sourceAlpha = separate ? rs[D3DRS_SRCBLENDALPHA] : source;
        const DWORD destAlpha = separate ? rs[D3DRS_DESTBLENDALPHA] : dest;
        // The "both" factors set the destination factor as well.
        auto destOf = [](DWORD s, DWORD d) {
            // For example, a source of BOTHSRCALPHA gives GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA,
            // whatever DESTBLEND holds.
            return s == D3DBLEND_BOTHSRCALPHA ? GL_ONE_MINUS_SRC_ALPHA
                   : s == D3DBLEND_BOTHINVSRCALPHA ? GL_SRC_ALPHA
                                                   : BlendFactor(d);
        };
        shadow.BlendFunc(BlendFactor(source), destOf(source, dest), BlendFactor(sourceAlpha),
                         destOf(sourceAlpha, destAlpha));
        // The alpha equation follows BLENDOPALPHA only when separate alpha blending is on;
        // otherwise both use BLENDOP.
        shadow.BlendEquation(BlendEquation(rs[D3DRS_BLENDOP]),
                             BlendEquation(separate ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP]));
    }
    return true;
}

// Draws vertices from caller memory in one of three ways: through a pixel shader, through the
// generated vertex stage for untransformed input, or with pre-transformed positions through the
// fixed stages. Each draw streams its vertices into one buffer.
HRESULT FixedFunctionPipeline::DrawUP(const FixedFunctionState& state, const DrawTarget& target,
                                      D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride,
                                      const PixelShaderStage* shader) {
    VertexLayout layout;
    VertexInput input;
    GLsizei count = 0;
    const GLenum mode = Primitive(type, primitiveCount, &count);
    // Untransformed vertices go through the vertex stage (and never in front of a pixel shader here).
    const bool untransformed = shader == nullptr && UntransformedInputOf(state.Fvf, &input);
    // A zero count covers unknown primitive types. Pre-transformed input needs the XYZRHW layout
    // and at least its 16-byte position; untransformed input needs the stride to cover the bytes
    // its format uses.
    if (vertices == nullptr || primitiveCount == 0 || count == 0 || target.Framebuffer == 0 ||
        (untransformed ? stride < static_cast<UINT>(input.Bytes) : !LayoutOf(state.Fvf, &layout) || stride < 16))
        return D3DERR_INVALIDCALL;
    const Gl::Functions& gl = GL();
    Gl::StateShadow& shadow = Gl::Shadow();
    VertexFeatures features;
    if (untransformed) features = VertexFeaturesOf(state, input, state.Fvf);
    // The untransformed path always passes hasSpecular as true; its features decide what is used.
    Program* program = shader != nullptr ? ShaderProgramFor(*shader)
                       : untransformed  ? ProgramFor(state, input.Sets, true, &features)
                                        : ProgramFor(state, layout.Sets, layout.Specular >= 0);
    if (program == nullptr) return D3DERR_INVALIDCALL;

    const DWORD* rs = state.Render;
    // Depth is tested (and written) only by untransformed draws with a depth surface and ZENABLE on.
    if (!ApplyOutputState(state, target, untransformed)) return D3D_OK;  // nothing can land
    // Direct3D's flat shading colours a primitive from its first vertex, so GL's provoking vertex
    // is set to match.
    shadow.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    shadow.UseProgram(program->Name);
    const float size[2] = {static_cast<float>(target.Width), static_cast<float>(target.Height)};
    // Uniforms belong to a program, so each program caches what it was sent last.
    if (program->SentSize[0] != size[0] || program->SentSize[1] != size[1]) {
        gl.glUniform2f(program->TargetSize, size[0], size[1]);
        program->SentSize[0] = size[0], program->SentSize[1] = size[1];
    }
    const DWORD factor = rs[D3DRS_TEXTUREFACTOR];
    if (program->TextureFactor >= 0 && (!program->FactorSent || program->SentFactor != factor)) {
        // TEXTUREFACTOR is packed A, R, G, B from the top byte down; the uniform takes R, G, B, A.
        // For example, 0x80FF0000 gives (1, 0, 0, 0.502).
        gl.glUniform4f(program->TextureFactor, ((factor >> 16) & 0xFF) / 255.0f, ((factor >> 8) & 0xFF) / 255.0f,
                       (factor & 0xFF) / 255.0f, (factor >> 24) / 255.0f);
        program->SentFactor = factor, program->FactorSent = true;
    }
    const DWORD reference = rs[D3DRS_ALPHAREF] & 0xFF;
    // RefSent separates "never sent" from a cached reference of 0.
    if (program->AlphaRef >= 0 && (!program->RefSent || program->SentRef != reference)) {
        gl.glUniform1f(program->AlphaRef, static_cast<float>(reference));
        program->SentRef = reference, program->RefSent = true;
    }
    // Matrices, viewport, lighting and fog for the generated vertex stage; these are skipped when
    // nothing they depend on changed.
    if (untransformed) SendVertexValues(*program, state, target, features);
    if (shader != nullptr) {
        // Our pixel code reads the float registers; the device's alpha test runs after it.
        SendRegisters(1, shader->Constants);
        SendShaderAlphaTest(*program, state);
    }
    // The shader path binds all fixed stages, since the pixel code may sample any of them; the
    // fixed path binds only the active ones.
    const int stages = shader != nullptr ? FixedStages : ActiveStageCount(state);
    for (int k = 0; k < stages; ++k) {
        GLenum bindTarget = GL_TEXTURE_2D;
        const GLuint name = TextureNameOf(state.Textures[k], &bindTarget);
        // Only 2D textures are bound; a cube or volume texture leaves the unit's 2D binding empty.
        shadow.BindTexture(k + 1, GL_TEXTURE_2D, bindTarget == GL_TEXTURE_2D ? name : 0);
        ApplySampler(k, state);
    }

    // The vertices: one array object per vertex layout over one streamed buffer.
    if (m_buffer == 0) gl.glGenBuffers(1, &m_buffer);
    // Slot 0 has no coordinate sets, 1 has sets without specular, 2 has sets with specular, and 3
    // is untransformed input. Each slot keeps its own array and remembered layout key.
    const int slot = untransformed ? 3 : layout.Sets == 0 ? 0 : layout.Specular >= 0 ? 2 : 1;
    shadow.BindArrayBuffer(m_buffer);
    // count is the vertex count from Primitive, so exactly the vertices the draw reads are copied.
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(stride) * count, vertices, GL_STREAM_DRAW);
    GLuint& array = m_vertexArrays[slot];
    if (array == 0) gl.glGenVertexArrays(1, &array);
    shadow.BindVertexArray(array);
    // The attribute layout is sent only when the format or the stride differs from the array's last.
    const std::uint64_t layoutKey = static_cast<std::uint64_t>(state.Fvf) << 32 | stride;
    if (m_layoutOf[slot] != layoutKey) {
        const GLsizei s = static_cast<GLsizei>(stride);
        // A negative offset marks a part the format lacks, so its attribute is disabled and reads
        // the current value instead.
        auto attribute = [&](GLuint at, int offset, GLint size, GLenum kind, bool normalized) {
            if (offset < 0) {
                gl.glDisableVertexAttribArray(at);
                return;
            }
            gl.glEnableVertexAttribArray(at);
            // The pointer records the array buffer bound above, which is why m_buffer is bound
            // before this.
            gl.glVertexAttribPointer(at, size, kind, normalized, s, reinterpret_cast<const void*>(offset));
        };
        if (untransformed) {
            attribute(0, 0, 3, GL_FLOAT, false);
            // GL_BGRA as the size reads a colour's bytes in stored order blue, green, red, alpha
            // and needs normalized true, giving 0..1 RGBA from a D3DCOLOR.
            attribute(1, input.Diffuse, GL_BGRA, GL_UNSIGNED_BYTE, true);
            attribute(2, input.Specular, GL_BGRA, GL_UNSIGNED_BYTE, true);
            attribute(3, input.Normal, 3, GL_FLOAT, false);
            // Locations 4 to 11 carry up to eight coordinate sets, each with its own component
            // count.
            for (int k = 0; k < 8; ++k) attribute(4 + k, input.Tex[k], input.TexSize[k], GL_FLOAT, false);
        } else {
            attribute(0, 0, 4, GL_FLOAT, false);
            attribute(1, layout.Diffuse, GL_BGRA, GL_UNSIGNED_BYTE, true);
            attribute(2, layout.Specular, GL_BGRA, GL_UNSIGNED_BYTE, true);
            attribute(3, layout.Tex[0], 2, GL_FLOAT, false);
            attribute(4, layout.Tex[1], 2, GL_FLOAT, false);
        }
        m_layoutOf[slot] = layoutKey;
    }
    // Without diffuse, attribute 1 reads a constant white. A current attribute value is context
    // state, not array state, so it is set on every such draw.
    if (!untransformed && layout.Diffuse < 0) gl.glVertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
    gl.glDrawArrays(mode, 0, count);
    return D3D_OK;
}

// Draws indexed 16-bit vertices through a vertex shader and pixel shader pair. The attribute
// layout comes from the declaration's stream 0 elements, matched to the vertex code's inputs by
// usage and index.
HRESULT FixedFunctionPipeline::DrawShaded(const FixedFunctionState& state, const DrawTarget& target,
                                          D3DPRIMITIVETYPE type, UINT primitiveCount, const ShadedDraw& draw) {
    GLsizei count = 0;
    const GLenum mode = Primitive(type, primitiveCount, &count);
    // Every name, buffer, list and the stride must be set; an unknown primitive type gives count
    // 0.
    if (primitiveCount == 0 || count == 0 || target.Framebuffer == 0 || draw.VertexName == 0 || draw.PixelName == 0 ||
        draw.VertexBuffer == 0 || draw.IndexBuffer == 0 || draw.Elements == nullptr || draw.Inputs == nullptr ||
        draw.Stride == 0)
        return D3DERR_INVALIDCALL;
    const Gl::Functions& gl = GL();
    Gl::StateShadow& shadow = Gl::Shadow();
    // Programs are keyed by the two shaders' serials, not their GL names, since GL can reuse a
    // deleted name.
    const auto key = std::make_pair(draw.VertexSerial, draw.PixelSerial);
    auto found = m_shadedPrograms.find(key);
    if (found == m_shadedPrograms.end()) {
        // Inserted before linking, so a failed pair is cached with Name 0 and rejected without
        // relinking.
        Program& made = m_shadedPrograms[key];
        if (Link(made, draw.VertexName, draw.PixelName, FixedStages)) {
            made.ClipScale = gl.glGetUniformLocation(made.Name, "D3DClipScale");
            made.ClipOffset = gl.glGetUniformLocation(made.Name, "D3DClipOffset");
            made.ShaderAlphaFunc = gl.glGetUniformLocation(made.Name, "D3DAlphaFunc");
            made.ShaderAlphaRef = gl.glGetUniformLocation(made.Name, "D3DAlphaRef");
        }
        // found is taken again so it points at the entry just made.
        found = m_shadedPrograms.find(key);
    }
    Program* program = found->second.Name != 0 ? &found->second : nullptr;
    if (program == nullptr) return D3DERR_INVALIDCALL;
    // Counted in 64 bits so a large base vertex cannot overflow and a negative one shows as
    // negative. For example, offset 0, base vertex 100 and stride 32 give 3200.
    const std::int64_t base = static_cast<std::int64_t>(draw.StreamOffset) +
                              static_cast<std::int64_t>(draw.BaseVertex) * static_cast<std::int64_t>(draw.Stride);
    // A negative base would need a negative attribute offset, so the draw is refused.
    if (base < 0) return D3DERR_INVALIDCALL;
    if (!ApplyOutputState(state, target, true)) return D3D_OK;  // nothing can land
    shadow.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    shadow.UseProgram(program->Name);
    // Direct3D's clip space (z from 0 to w, y up) through the viewport onto the target's pixel centres, as a
    // scale and an offset times w of the clip position.
    const D3DVIEWPORT9& v = target.Viewport;
    const float w = static_cast<float>(target.Width), h = static_cast<float>(target.Height);
    // For a full 640 x 480 viewport with depth 0..1: scale (1, -1, 2, 0) and offset (1/640, 1/480,
    // -1, 0). The offsets are the half-pixel shift, and z = 0..w becomes -w..w.
    const float clip[8] = {static_cast<float>(v.Width) / w,
                           -static_cast<float>(v.Height) / h,
                           2.0f * (v.MaxZ - v.MinZ),
                           0.0f,
                           (2.0f * static_cast<float>(v.X) + static_cast<float>(v.Width) + 1.0f) / w - 1.0f,
                           (2.0f * static_cast<float>(v.Y) + static_cast<float>(v.Height) + 1.0f) / h - 1.0f,
                           2.0f * v.MinZ - 1.0f,
                           0.0f};
    // The bytes are compared, so both vectors are resent only when some value changed.
    if (!program->ClipSent || std::memcmp(program->SentClip, clip, sizeof clip) != 0) {
        gl.glUniform4fv(program->ClipScale, 1, clip);
        gl.glUniform4fv(program->ClipOffset, 1, clip + 4);
        std::memcpy(program->SentClip, clip, sizeof clip);
        program->ClipSent = true;
    }
    // The float registers of both stages; the device's alpha test runs after the pixel code.
    SendRegisters(0, draw.VertexConstants);
    SendRegisters(1, draw.PixelConstants);
    SendShaderAlphaTest(*program, state);
    // All fixed stages are bound, since the shader may sample any of them.
    for (int k = 0; k < FixedStages; ++k) {
        GLenum bindTarget = GL_TEXTURE_2D;
        const GLuint name = TextureNameOf(state.Textures[k], &bindTarget);
        shadow.BindTexture(k + 1, GL_TEXTURE_2D, bindTarget == GL_TEXTURE_2D ? name : 0);
        ApplySampler(k, state);
    }

    // The inputs the vertex code reads, from the declaration's elements of stream 0 (an input the declaration
    // lacks reads (0, 0, 0, 1)); the base vertex is folded into the offsets. The array keeps the index buffer.
    if (m_shadedArray == 0) gl.glGenVertexArrays(1, &m_shadedArray);
    shadow.BindVertexArray(m_shadedArray);
    // Attribute pointers record the buffer bound to GL_ARRAY_BUFFER when they are set, so the
    // vertex buffer must be bound first.
    shadow.BindArrayBuffer(draw.VertexBuffer);
    std::vector<std::uint64_t>& layout = m_layoutScratch;
    // Buffers are known by their serials: GL hands a deleted buffer's name out again, while the array would
    // still read the deleted one.
    layout.assign({draw.VertexBufferSerial, static_cast<std::uint64_t>(base), draw.Stride, draw.IndexBufferSerial});
    // Each input is packed as usage in bits 8 and up and index in the low byte.
    for (const auto& [usage, index] : *draw.Inputs) layout.push_back(static_cast<std::uint64_t>(usage) << 8 | index);
    // Each element is packed as stream, offset, type, usage and usage index, so any declaration
    // change alters the key.
    for (const D3DVERTEXELEMENT9& e : *draw.Elements)
        layout.push_back(static_cast<std::uint64_t>(e.Stream) << 40 | static_cast<std::uint64_t>(e.Offset) << 24 |
                         static_cast<std::uint64_t>(e.Type) << 16 | static_cast<std::uint64_t>(e.Usage) << 8 |
                         e.UsageIndex);
    // An unchanged key keeps the array's pointers and index binding as they are.
    if (layout != m_shadedLayout) {
        // Bound while the array is bound, so the index buffer is stored in the array.
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, draw.IndexBuffer);
        m_missingInputs.clear();
        // Location k serves the vertex code's k-th input; locations past the input list are
        // disabled.
        for (std::size_t at = 0; at < MaxShaderInputs; ++at) {
            const D3DVERTEXELEMENT9* element = nullptr;
            bool present = false;
            // The last matching element wins, and only stream 0 elements count.
            if (at < draw.Inputs->size())
                for (const D3DVERTEXELEMENT9& e : *draw.Elements)
                    if (e.Stream == 0 && e.Usage == (*draw.Inputs)[at].first &&
                        e.UsageIndex == (*draw.Inputs)[at].second) {
                        element = &e;
                        present = present || e.Type <= D3DDECLTYPE_UBYTE4N;
                    }
            // An input the declaration lacks (or gives only in types read as nothing) takes the value below.
            if (at < draw.Inputs->size() && !present) m_missingInputs.push_back(static_cast<GLuint>(at));
            GLint size = 0;
            GLenum kind = GL_FLOAT;
            bool normalized = false;
            // Types not listed leave size 0, so their location is disabled.
            if (element != nullptr) switch (element->Type) {
                    case D3DDECLTYPE_FLOAT1: size = 1; break;
                    case D3DDECLTYPE_FLOAT2: size = 2; break;
                    case D3DDECLTYPE_FLOAT3: size = 3; break;
                    case D3DDECLTYPE_FLOAT4: size = 4; break;
                    case D3DDECLTYPE_D3DCOLOR: size = GL_BGRA, kind = GL_UNSIGNED_BYTE, normalized = true; break;
                    // UBYTE4 and the SHORT types are not normalized, so a byte 200 reads as 200.0.
                    case D3DDECLTYPE_UBYTE4: size = 4, kind = GL_UNSIGNED_BYTE; break;
                    case D3DDECLTYPE_UBYTE4N: size = 4, kind = GL_UNSIGNED_BYTE, normalized = true; break;
                    case D3DDECLTYPE_SHORT2: size = 2, kind = GL_SHORT; break;
                    case D3DDECLTYPE_SHORT4: size = 4, kind = GL_SHORT; break;
                    default: break;
                }
            const GLuint location = static_cast<GLuint>(at);
            // A disabled location reads the current value set after this block.
            if (size == 0) {
                gl.glDisableVertexAttribArray(location);
                continue;
            }
            gl.glEnableVertexAttribArray(location);
            // The base vertex and stream offset are folded into each pointer through base.
            gl.glVertexAttribPointer(location, size, kind, normalized, static_cast<GLsizei>(draw.Stride),
                                     reinterpret_cast<const void*>(base + element->Offset));
        }
        // The new key is kept; the scratch vector takes the old one, which assign overwrites on
        // the next call.
        m_shadedLayout.swap(layout);
    }
    // The value of a missing input is not kept by the array: other draws set their own.
    for (const GLuint location : m_missingInputs) gl.glVertexAttrib4f(location, 0.0f, 0.0f, 0.0f, 1.0f);
    // The offset is in bytes at 2 per 16-bit index, so StartIndex 30 begins at byte 60.
    gl.glDrawElements(mode, count, GL_UNSIGNED_SHORT,
                      reinterpret_cast<const void*>(static_cast<std::uintptr_t>(draw.StartIndex) * 2));
    return D3D_OK;
}

// Resends everything only when the state's vertex serial or the viewport differs from the last
// send to this program. Uniform locations are looked up by name each time, and a name the program
// lacks gives -1, which GL ignores.
void FixedFunctionPipeline::SendVertexValues(Program& program, const FixedFunctionState& state,
                                             const DrawTarget& target, const VertexFeatures& features) {
    const D3DVIEWPORT9& v = target.Viewport;
    const D3DVIEWPORT9& sent = program.SentViewport;
    if (program.SentSerial == state.VertexSerial && sent.X == v.X && sent.Y == v.Y && sent.Width == v.Width &&
        sent.Height == v.Height && sent.MinZ == v.MinZ && sent.MaxZ == v.MaxZ)
        return;
    program.SentSerial = state.VertexSerial;
    program.SentViewport = v;
    const Gl::Functions& gl = GL();
    const GLuint p = program.Name;
    auto at = [&](const char* name) { return gl.glGetUniformLocation(p, name); };
    // Matrices go over as they are: a GLSL column is a Direct3D row, so M * v is Direct3D's v x M.
    const D3DMATRIX worldView = Multiply(state.World, state.View);
    // World then View, so positions reach view space in one product.
    gl.glUniformMatrix4fv(at("uWorldView"), 1, GL_FALSE, &worldView.m[0][0]);
    gl.glUniformMatrix4fv(at("uProjection"), 1, GL_FALSE, &state.Projection.m[0][0]);
    gl.glUniform4f(at("uViewport"), static_cast<float>(v.X), static_cast<float>(v.Y), static_cast<float>(v.Width),
                   static_cast<float>(v.Height));
    gl.glUniform2f(at("uDepthRange"), v.MinZ, v.MaxZ);
    const DWORD* rs = state.Render;
    if (features.Lighting) {
        float normal[9];
        NormalMatrix(worldView, normal);
        gl.glUniformMatrix3fv(at("uNormalMatrix"), 1, GL_FALSE, normal);
        const D3DMATERIAL9& m = state.Material;
        const D3DCOLORVALUE colours[4] = {m.Diffuse, m.Ambient, m.Specular, m.Emissive};
        gl.glUniform4fv(at("uMaterial"), 4, &colours[0].r);
        gl.glUniform1f(at("uPower"), m.Power);
        // AMBIENT is packed A, R, G, B; its alpha byte is dropped.
        const DWORD ambient = rs[D3DRS_AMBIENT];
        gl.glUniform3f(at("uAmbient"), ((ambient >> 16) & 0xFF) / 255.0f, ((ambient >> 8) & 0xFF) / 255.0f,
                       (ambient & 0xFF) / 255.0f);
        // Sized for FixedLights, but only the first LightCount entries are filled and sent.
        D3DCOLORVALUE diffuse[FixedLights], specular[FixedLights], ambientOf[FixedLights];
        float position[FixedLights][3], direction[FixedLights][3], attenuation[FixedLights][4], spot[FixedLights][3];
        for (int k = 0; k < features.LightCount; ++k) {
            const D3DLIGHT9& l = state.Lights.at(features.LightIndex[k]).Value;
            diffuse[k] = l.Diffuse, specular[k] = l.Specular, ambientOf[k] = l.Ambient;
            // Lights are given in world space; the vertex stage lights in view space.
            const D3DMATRIX& w = state.View;
            const float p[3] = {l.Position.x, l.Position.y, l.Position.z}, d[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
            float length = 0.0f;
            for (int c = 0; c < 3; ++c) {
                // The position moves as a point, with the view's translation row; the direction
                // leaves that row out and is then normalised unless it has zero length.
                position[k][c] = p[0] * w.m[0][c] + p[1] * w.m[1][c] + p[2] * w.m[2][c] + w.m[3][c];
                direction[k][c] = d[0] * w.m[0][c] + d[1] * w.m[1][c] + d[2] * w.m[2][c];
                length += direction[k][c] * direction[k][c];
            }
            if (length > 0.0f)
                for (float& c : direction[k]) c /= std::sqrt(length);
            const float a[4] = {l.Attenuation0, l.Attenuation1, l.Attenuation2, l.Range};
            std::memcpy(attenuation[k], a, sizeof a);
            // Stored as cosines of half the inner and outer cone angles. For example, a Theta of
            // pi/2 gives about 0.707.
            spot[k][0] = std::cos(l.Theta * 0.5f), spot[k][1] = std::cos(l.Phi * 0.5f), spot[k][2] = l.Falloff;
        }
        if (features.LightCount > 0) {
            const GLsizei n = features.LightCount;
            gl.glUniform4fv(at("uLightDiffuse"), n, &diffuse[0].r);
            gl.glUniform4fv(at("uLightSpecular"), n, &specular[0].r);
            gl.glUniform4fv(at("uLightAmbient"), n, &ambientOf[0].r);
            gl.glUniform3fv(at("uLightPosition"), n, position[0]);
            gl.glUniform3fv(at("uLightDirection"), n, direction[0]);
            gl.glUniform4fv(at("uLightAttenuation"), n, attenuation[0]);
            gl.glUniform3fv(at("uLightSpot"), n, spot[0]);
        }
    }
    if (features.Fog != 0) {
        const float start = FloatOf(rs[D3DRS_FOGSTART]), end = FloatOf(rs[D3DRS_FOGEND]);
        // Sent as (1 / (end - start), end, density), with 0 when start equals end. For example,
        // start 10 and end 110 give 0.01.
        gl.glUniform3f(at("uFog"), end != start ? 1.0f / (end - start) : 0.0f, end, FloatOf(rs[D3DRS_FOGDENSITY]));
        const DWORD colour = rs[D3DRS_FOGCOLOR];
        // FOGCOLOR's alpha byte is ignored; the uniform's alpha is always 1.
        gl.glUniform4f(at("uFogColor"), ((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                       (colour & 0xFF) / 255.0f, 1.0f);
    }
    const GLint textures = at("uTextureMatrix");
    // All fixed stages' texture matrices are sent in one call from the state's consecutive array.
    if (textures >= 0) gl.glUniformMatrix4fv(textures, FixedStages, GL_FALSE, &state.TextureMatrix[0].m[0][0]);
}

// A null texture returns 0 and leaves target as the caller set it. Types other than 2D and cube
// return 0 with the 3D target, which the draws treat as nothing bound.
GLuint TextureNameOf(IDirect3DBaseTexture9* texture, GLenum* target) {
    if (texture == nullptr) return 0;
    switch (texture->GetType()) {
        case D3DRTYPE_TEXTURE:
            *target = GL_TEXTURE_2D;
            // The Direct3D interface pointer is cast down to the object that holds the GL texture
            // name.
            return static_cast<Texture*>(static_cast<IDirect3DTexture9*>(texture))->Name;
        case D3DRTYPE_CUBETEXTURE:
            *target = GL_TEXTURE_CUBE_MAP;
            return static_cast<CubeTexture*>(static_cast<IDirect3DCubeTexture9*>(texture))->Name;
        default: *target = GL_TEXTURE_3D; return 0;
    }
}

}  // namespace Win32::D3D9
