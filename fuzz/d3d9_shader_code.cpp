// Fuzz target: shader code of any bytes given to the Direct3D 9 back end's shader-handle creation (its copy and
// the constant-table scan; without a device the creation then fails as it does for code the device refuses),
// and read by the Direct3D 9 stand-in's own code check, which reads code without knowing its size (then the
// stages its white copies stand for and that copy's source, and a copy with a switch set).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Setup.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"

using namespace RaZod;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    FuzzInput::Bytes input{data, size};
    const int kind = input.Byte() % 3;  // 2: a kind the back end does not know
    const std::uint8_t* code = data + input.at;
    const int codeSize = static_cast<int>(size - input.at);
    int offset = 0, tableSize = 0;
    if (Graphics_D3D9_FindShaderConstantTable(code, codeSize, &offset, &tableSize) == 0) {
        // What the scan reports lies inside the code.
        if (offset < 0 || tableSize < 0 || offset + tableSize > codeSize) __builtin_trap();
    }
    D3D9ShaderObject shader{};
    if (codeSize > 0 && Graphics_D3D9_CreateShaderHandleObject(&shader, kind, code, codeSize, 0) == 0)
        Graphics_D3D9_ReleaseShaderHandleObject(&shader);
    // The stand-in reads a copy followed by the zeros the back end keeps after every copy.
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(codeSize) + D3D9ShaderCodePadding, 0);
    if (codeSize > 0) std::memcpy(padded.data(), code, static_cast<std::size_t>(codeSize));
    std::vector<Win32::DWORD> words((padded.size() + 3) / 4, 0);
    std::memcpy(words.data(), padded.data(), padded.size());
    Win32::D3D9::ShaderCode parsed;
    if (Win32::D3D9::ReadShaderCode(words.data(), &parsed)) {
        // The stages a pixel body names for its white copies, and that copy's source.
        const unsigned white = Win32::D3D9::WhiteAwareStages(parsed);
        if (white > 0xFFu || (parsed.Stage != Win32::D3D9::ShaderStagePixel && white != 0)) __builtin_trap();
        Win32::D3D9::ShaderSource(parsed, false, false, white);
        // A copy with switches set reads back as the same stage with the defines in front.
        const std::vector<Win32::DWORD> copy = Win32::D3D9::CodeWithSwitches(words.data(), {"DROP_ADDITIVE_COLOR"});
        Win32::D3D9::ShaderCode again;
        if (!copy.empty() && (!Win32::D3D9::ReadShaderCode(copy.data(), &again) || again.Stage != parsed.Stage ||
                              again.Body != "#define DROP_ADDITIVE_COLOR\n" + parsed.Body))
            __builtin_trap();
    }
    return 0;
}
