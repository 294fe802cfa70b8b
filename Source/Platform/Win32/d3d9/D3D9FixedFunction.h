// The Direct3D 9 stand-in's fixed-function draw path (internal to d3d9/): the render, texture-stage and sampler
// states a device holds, and the drawing of pre-transformed vertices with them over GL.
//
// The pixel stage is written as GLSL from the stage states (colour and alpha operations and arguments with
// COMPLEMENT and ALPHAREPLICATE, TFACTOR, SPECULAR, the temporary register through RESULTARG, the coordinate set
// of each stage; the first stage whose colour operation is DISABLE ends the cascade), the specular add and the
// alpha test; the programs are kept by the packed key of those states, so a state change costs a program only
// the first time. Blending (factors and operations, separate alpha), colour writes, the scissor and the viewport
// are GL state set through the state record (gl/GlStateShadow.h), so an unchanged state sends nothing.
// Vertices: FVF 0x44, 0x144 and 0x2C4 (position with rhw, diffuse, specular, one or two coordinate sets); a
// position's pixel centre lies on integers as in Direct3D 9. Flat shading takes the first vertex's colours.
// Neither depth, fog nor culling is applied to these draws (the 2D drawing sends no depth and culls nothing).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Platform/Win32/d3d9/D3D9.h"
#include "Platform/Win32/gl/GlCore.h"

namespace Win32::D3D9 {

constexpr int FixedStages = 8;
constexpr int FixedSamplers = 16;

// The states a device holds, with Direct3D 9's defaults after creation.
struct FixedFunctionState {
    FixedFunctionState();
    DWORD Render[D3DRENDERSTATE_COUNT];
    DWORD Stage[FixedStages][D3DTEXTURESTAGESTATE_COUNT];
    DWORD Sampler[FixedSamplers][D3DSAMPLERSTATE_COUNT];
    DWORD VertexSampler[4][D3DSAMPLERSTATE_COUNT];
    IDirect3DBaseTexture9* Textures[FixedSamplers] = {};  // held references
    IDirect3DBaseTexture9* VertexTextures[4] = {};
    DWORD Fvf = 0;
};

// Where a draw lands: the framebuffer of render target 0, its size, the viewport and the scissor rectangle.
struct DrawTarget {
    GLuint Framebuffer;
    int Width, Height;
    D3DVIEWPORT9 Viewport;
    RECT Scissor;
};

// A pixel shader of our code drawn in place of the stages: its GL shader, a number that names it for good, and
// the device's 224 pixel float registers.
struct PixelShaderStage {
    GLuint Name;
    std::uint64_t Serial;
    const std::uint32_t* Constants;
};

// The GL objects of one device's fixed-function draws.
class FixedFunctionPipeline {
public:
    ~FixedFunctionPipeline();
    // Draws `primitiveCount` primitives of `vertices` (`stride` bytes apart) with the states; with a pixel shader
    // the shader replaces the stages (the vertices stay pre-transformed; all eight stages' textures are bound).
    HRESULT DrawUP(const FixedFunctionState& state, const DrawTarget& target, D3DPRIMITIVETYPE type,
                   UINT primitiveCount, const void* vertices, UINT stride, const PixelShaderStage* shader = nullptr);
    // The number of programs made so far (one per distinct stage key).
    int ProgramCount() const { return static_cast<int>(m_programs.size()); }

private:
    struct Program {
        GLuint Name = 0;
        GLint TargetSize = -1, TextureFactor = -1, AlphaRef = -1;
        GLint Constants = -1, ShaderAlphaFunc = -1, ShaderAlphaRef = -1;  // shader-path programs
        float SentSize[2] = {-1, -1};
        DWORD SentFactor = 0, SentRef = 0;
        bool FactorSent = false, RefSent = false;
    };
    struct SamplerParams {
        GLint Min = -1, Mag = -1, WrapS = -1, WrapT = -1, WrapR = -1;
    };
    Program* ProgramFor(const FixedFunctionState& state, int coordinateSets, bool hasSpecular);
    Program* ShaderProgramFor(const PixelShaderStage& shader);
    // Links a program of the two stages into `made` (its target-size uniform and stage samplers set).
    static bool Link(Program& made, GLuint vertex, GLuint pixel, int stages);
    void ApplySampler(int stage, const FixedFunctionState& state);

    std::map<std::vector<std::uint64_t>, Program> m_programs;
    std::map<std::uint64_t, Program> m_shaderPrograms;  // by pixel shader serial
    GLuint m_vertexArrays[3] = {};     // untextured, textured, with specular
    std::uint64_t m_layoutOf[3] = {};  // FVF and stride each array is laid out for
    GLuint m_buffer = 0;
    GLuint m_samplers[FixedSamplers] = {};
    SamplerParams m_samplerParams[FixedSamplers];
    std::vector<std::uint64_t> m_key;
};

// The stage program's pixel code as GLSL for the states (what the program of the key compiles).
std::string FixedFunctionPixelSource(const FixedFunctionState& state, int coordinateSets, bool hasSpecular);
// The stages that take part: up to the first whose colour operation is DISABLE.
int ActiveStageCount(const FixedFunctionState& state);

// The GL name and bind target of a Direct3D texture (0 for none or a system-memory texture).
GLuint TextureNameOf(IDirect3DBaseTexture9* texture, GLenum* target);

}  // namespace Win32::D3D9
