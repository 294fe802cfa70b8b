// The Direct3D 9 stand-in's fixed-function draw path (internal to d3d9/): the render, texture-stage and sampler
// states, transforms, material and lights a device holds, and the drawing of vertices with them over GL.
//
// The pixel stage is written as GLSL from the stage states (colour and alpha operations and arguments with
// COMPLEMENT and ALPHAREPLICATE, TFACTOR, SPECULAR, the temporary register through RESULTARG, the coordinate set
// of each stage; the first stage whose colour operation is DISABLE ends the cascade), the specular add and the
// alpha test; the programs are kept by the packed key of those states, so a state change costs a program only
// the first time. Blending (factors and operations, separate alpha), colour writes, the scissor and the viewport
// are GL state set through the state record (gl/GlStateShadow.h), so an unchanged state sends nothing.
// Pre-transformed vertices: FVF 0x44, 0x144 and 0x2C4 (position with rhw, diffuse, specular, one or two coordinate
// sets); a position's pixel centre lies on integers as in Direct3D 9. Flat shading takes the first vertex's
// colours. Neither depth, fog nor culling is applied to these draws (the 2D drawing sends no depth and culls
// nothing).
// Untransformed vertices (FVF with XYZ, and NORMAL, DIFFUSE, SPECULAR, up to eight coordinate sets of one to four
// floats) go through a vertex stage written as GLSL as well (D3D9FixedFunctionVertex.cpp): world, view and
// projection, the viewport, lighting, vertex fog and the texture transforms; these draws also cull by CULLMODE and
// test and write depth against the device's depth surface.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Win32/d3d9/D3D9.h"
#include "Platform/Win32/gl/GlCore.h"

namespace Win32::D3D9 {

constexpr int FixedStages = 8;
constexpr int FixedSamplers = 16;

// A light the device was given, and whether it is switched on.
struct Light {
    D3DLIGHT9 Value;
    bool Enabled;
};
// The lights a draw lights with: the first this many switched on, by index.
constexpr int FixedLights = 8;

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
    // The transforms (identity after creation), the material and the lights the vertex stage reads.
    D3DMATRIX World, View, Projection, TextureMatrix[FixedStages];
    D3DMATERIAL9 Material{};
    std::map<DWORD, Light> Lights;
    // Grows with every change of the transforms, the material, the lights or a render state the vertex stage reads
    // as a value, so a draw sends those values again only after a change.
    std::uint64_t VertexSerial = 1;
};

// Where a draw lands: the framebuffer of render target 0, its size, the viewport and the scissor rectangle; for
// untransformed draws also the framebuffer with the depth surface attached as well (0: no depth surface).
struct DrawTarget {
    GLuint Framebuffer;
    int Width, Height;
    D3DVIEWPORT9 Viewport;
    RECT Scissor;
    GLuint DepthFramebuffer = 0;
};

// Where each element of an untransformed vertex lies (byte offsets, -1 when absent) and the component count of
// each coordinate set.
struct VertexInput {
    int Normal = -1, Diffuse = -1, Specular = -1;
    int Tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int TexSize[8] = {};
    int Sets = 0;
    int Bytes = 0;  // the size of one vertex of the format
};
// The elements of a format of untransformed vertices (XYZ position first); false for any other format.
bool UntransformedInputOf(DWORD fvf, VertexInput* out);

// What the vertex stage of an untransformed draw does, decided from the format and the states; the stage's
// program is written from it and kept by its key.
struct VertexFeatures {
    VertexInput Input;
    DWORD Fvf = 0;
    bool Lighting = false, LocalViewer = false, Normalize = false, Specular = false;
    int DiffuseSource = 0, AmbientSource = 0, SpecularSource = 0, EmissiveSource = 0;  // D3DMCS after fallback
    int LightCount = 0;
    DWORD LightType[FixedLights] = {};
    DWORD LightIndex[FixedLights] = {};
    int Fog = 0;  // D3DFOG mode of the vertex fog, 0 without fog
    bool RangeFog = false;
    int Stages = 0;                 // coordinates are made for this many stages
    int StageSet[FixedStages] = {};  // the set each stage reads (-1: none)
    int StageTransform[FixedStages] = {};  // D3DTTFF count, 0 without a transform
    // The words the program is kept by.
    void Key(std::vector<std::uint64_t>* key) const;
};
VertexFeatures VertexFeaturesOf(const FixedFunctionState& state, const VertexInput& input, DWORD fvf);
// The vertex stage's GLSL for the features (no GL calls; the pixel stage of the same draw reads its outputs).
std::string FixedFunctionVertexSource(const VertexFeatures& features, bool flat);

// A pixel shader of our code drawn in place of the stages: its GL shader, a number that names it for good, and
// the device's 224 pixel float registers (null: none set yet, all zero).
struct PixelShaderStage {
    GLuint Name;
    std::uint64_t Serial;
    const std::uint32_t* Constants;
    bool FlatColours;  // Name is the shader's variant with flat colour inputs
    bool AlphaTest;    // and runs the device's alpha test
};

// A draw through a vertex shader and a pixel shader of our code: the two GL shaders with the numbers that name
// them, the inputs the vertex code reads (usage and index at attribute location k), the float registers of both
// stages (256 vertex, 224 pixel; null: none set yet, all zero), the vertex declaration, and the GL buffers of
// stream 0 and the indices with the numbers that name those buffers for good.
struct ShadedDraw {
    GLuint VertexName;
    std::uint64_t VertexSerial;
    const std::vector<std::pair<BYTE, BYTE>>* Inputs;
    const std::uint32_t* VertexConstants;
    GLuint PixelName;
    std::uint64_t PixelSerial;  // names the pixel code in the variant drawn
    const std::uint32_t* PixelConstants;
    const std::vector<D3DVERTEXELEMENT9>* Elements;
    GLuint VertexBuffer;
    UINT StreamOffset, Stride;
    GLuint IndexBuffer;
    UINT StartIndex;
    INT BaseVertex;
    std::uint64_t VertexBufferSerial, IndexBufferSerial;
};

// The GL objects of one device's fixed-function draws.
class FixedFunctionPipeline {
public:
    ~FixedFunctionPipeline();
    // Draws `primitiveCount` primitives of `vertices` (`stride` bytes apart) with the states; with a pixel shader
    // the shader replaces the stages (the vertices stay pre-transformed; all eight stages' textures are bound).
    HRESULT DrawUP(const FixedFunctionState& state, const DrawTarget& target, D3DPRIMITIVETYPE type,
                   UINT primitiveCount, const void* vertices, UINT stride, const PixelShaderStage* shader = nullptr);
    // Draws indexed primitives (16-bit indices) through the two shaders: the vertex code's clip position goes
    // through the viewport as Direct3D's does; culling, depth, blending and the alpha test are the device's.
    HRESULT DrawShaded(const FixedFunctionState& state, const DrawTarget& target, D3DPRIMITIVETYPE type,
                       UINT primitiveCount, const ShadedDraw& draw);
    // The number of programs made so far (one per distinct stage key).
    int ProgramCount() const { return static_cast<int>(m_programs.size()); }
    // Float registers [start, start + count) of a stage (0 vertex, 1 pixel) were set: the next draw through a
    // shader of that stage sends them.
    void RegistersChanged(int stage, UINT start, UINT count);

    // The uniform-buffer bindings of the two stages' float registers (above the Direct3D 11 stand-in's
    // constant-buffer bindings, so the two never take each other's).
    static constexpr GLuint RegisterBinding[2] = {28, 29};
    static constexpr UINT RegisterCount[2] = {256, 224};

private:
    struct Program {
        GLuint Name = 0;
        GLint TargetSize = -1, TextureFactor = -1, AlphaRef = -1;
        GLint ShaderAlphaFunc = -1, ShaderAlphaRef = -1;  // shader-path programs
        float SentSize[2] = {-1, -1};
        DWORD SentFactor = 0, SentRef = 0;
        bool FactorSent = false, RefSent = false;
        std::uint64_t SentSerial = 0;  // the state's vertex serial the vertex-stage values were sent for
        D3DVIEWPORT9 SentViewport{};
        GLint ClipScale = -1, ClipOffset = -1;  // shaded draws
        float SentClip[8] = {};
        bool ClipSent = false;
        GLint SentAlphaFunc = -1;  // what the shader-path alpha test was last given
        float SentAlphaRef = -1.0f;
    };
    struct SamplerParams {
        GLint Min = -1, Mag = -1, WrapS = -1, WrapT = -1, WrapR = -1;
    };
    Program* ProgramFor(const FixedFunctionState& state, int coordinateSets, bool hasSpecular,
                        const VertexFeatures* untransformed = nullptr);
    // Sends the transforms, viewport, material, lights, fog and texture matrices an untransformed draw reads.
    void SendVertexValues(Program& program, const FixedFunctionState& state, const DrawTarget& target,
                          const VertexFeatures& features);
    Program* ShaderProgramFor(const PixelShaderStage& shader);
    // Binds a stage's register buffer and sends it the registers changed since they were last sent.
    void SendRegisters(int stage, const std::uint32_t* words);
    // Gives the shader-path alpha test the device's function and reference, where they changed.
    static void SendShaderAlphaTest(Program& program, const FixedFunctionState& state);
    bool ApplyOutputState(const FixedFunctionState& state, const DrawTarget& target, bool transformed);
    // Links a program of the two stages into `made` (its target-size uniform and stage samplers set).
    static bool Link(Program& made, GLuint vertex, GLuint pixel, int stages);
    void ApplySampler(int stage, const FixedFunctionState& state);

    std::map<std::vector<std::uint64_t>, Program> m_programs;
    std::map<std::uint64_t, Program> m_shaderPrograms;  // by pixel shader serial x 2 + flat colours
    std::map<std::pair<std::uint64_t, std::uint64_t>, Program> m_shadedPrograms;  // by vertex and pixel serial
    GLuint m_shadedArray = 0;
    std::vector<std::uint64_t> m_shadedLayout;  // what the shaded array's attributes were last set to
    std::vector<std::uint64_t> m_layoutScratch;
    std::vector<GLuint> m_missingInputs;  // the inputs of that layout its declaration lacks
    GLuint m_registers[2] = {};           // the float registers of the vertex and the pixel stage
    UINT m_changedFrom[2] = {0, 0}, m_changedTo[2] = {0, 0};  // registers not sent yet
    GLuint m_vertexArrays[4] = {};     // untextured, textured, with specular; untransformed
    std::uint64_t m_layoutOf[4] = {};  // FVF and stride each array is laid out for
    GLuint m_buffer = 0;
    GLuint m_samplers[FixedSamplers] = {};
    SamplerParams m_samplerParams[FixedSamplers];
    std::vector<std::uint64_t> m_key;
};

// The stage program's pixel code as GLSL for the states (what the program of the key compiles). With
// `untransformed` the coordinates arrive per stage from the vertex stage (vTex<stage>) and vertex fog is mixed
// in when the features have it.
std::string FixedFunctionPixelSource(const FixedFunctionState& state, int coordinateSets, bool hasSpecular,
                                     const VertexFeatures* untransformed = nullptr);
// The stages that take part: up to the first whose colour operation is DISABLE.
int ActiveStageCount(const FixedFunctionState& state);

// The GL name and bind target of a Direct3D texture (0 for none or a system-memory texture).
GLuint TextureNameOf(IDirect3DBaseTexture9* texture, GLenum* target);

}  // namespace Win32::D3D9
