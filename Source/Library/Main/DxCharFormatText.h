// The text decoder shared by the printf and scanf engines: a format string or source text as 32-bit codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/DxChar.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {
namespace CharFormatDetail {

constexpr int kStackCodeBytes = 4096;

// A text decoded into 32-bit codes: on the stack for ordinary sizes, from the tracked allocator beyond.
struct DecodedText {
    std::uint32_t Stack[kStackCodeBytes / 4];
    std::uint32_t* Codes = nullptr;
    std::uint32_t* Heap = nullptr;

    ~DecodedText() {
        if (Heap) DXFREE(Heap);
    }

    // The common case in one pass: ASCII in a byte format, or UTF-16LE without surrogates, that fits the stack
    // area. Those units are their own codes in every format; anything else takes the general decoder.
    bool DecodeSimple(const void* text, int format) {
        constexpr std::size_t kLimit = (kStackCodeBytes - 64) / 4 - 1;
        const auto* p = static_cast<const unsigned char*>(text);
        std::size_t n = 0;
        if (Char_GetUnitSize(format) == 1) {
            for (; p[n] != 0; ++n) {
                if (p[n] >= 0x80 || n >= kLimit) return false;
                Stack[n] = p[n];
            }
        } else if (format == DX_CHARCODEFORMAT_UTF16LE) {
            for (;; ++n) {
                std::uint32_t unit = p[2 * n] | (static_cast<std::uint32_t>(p[2 * n + 1]) << 8);
                if (unit == 0) break;
                if ((unit >= 0xD800 && unit < 0xE000) || n >= kLimit) return false;
                Stack[n] = unit;
            }
        } else {
            return false;
        }
        Stack[n] = 0;
        Codes = Stack;
        return true;
    }

    bool Decode(const void* text, int format) {
        if (DecodeSimple(text, format)) return true;
        int bytes = Char_DecodeToCodePoints(text, format, nullptr);
        if (bytes + 64 <= kStackCodeBytes) {
            Codes = Stack;
        } else {
            Heap = static_cast<std::uint32_t*>(DXALLOC(static_cast<std::size_t>(bytes)));
            if (Heap == nullptr) return false;
            Codes = Heap;
        }
        Char_DecodeToCodePoints(text, format, Codes);
        return true;
    }
};

}  // namespace CharFormatDetail
}  // namespace RaZod
