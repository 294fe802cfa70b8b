// MultiByteToWideChar stand-in: the Windows code pages 932, 936, 949, 950, 1252 and UTF-8 through glibc iconv.
#include "Platform/Win32/kernel/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"

namespace Win32 {

namespace {

struct CodePageConverter {
    UINT CodePage;
    const char* IconvName;
    char16_t DefaultChar;  // what a bad sequence becomes without MB_ERR_INVALID_CHARS
    bool DoubleByte;
    iconv_t Descriptor;
    bool OpenFailed;
};

// iconv descriptors keep state, so one lock serialises every conversion; descriptors stay open for the run.
std::mutex s_converterLock;
CodePageConverter s_converters[] = {
    {932, "CP932", u'\u30FB', true, reinterpret_cast<iconv_t>(-1), false},
    {936, "CP936", u'?', true, reinterpret_cast<iconv_t>(-1), false},
    {949, "CP949", u'?', true, reinterpret_cast<iconv_t>(-1), false},
    {950, "CP950", u'?', true, reinterpret_cast<iconv_t>(-1), false},
    {1252, "CP1252", u'?', false, reinterpret_cast<iconv_t>(-1), false},
    {CP_UTF8, "UTF-8", u'\uFFFD', false, reinterpret_cast<iconv_t>(-1), false},
};

// Single bytes that Windows maps but glibc's tables leave undefined: the five holes of 1252 become the C1
// controls of the same value, and 932 maps 0x80 to U+0080 and 0xA0, 0xFD-0xFF to the private use area.
// Returns 0 for a byte without such a mapping.
char16_t ExtraSingleByte(UINT codePage, unsigned char b) {
    if (codePage == 1252) {
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) return b;
    } else if (codePage == 932) {
        if (b == 0x80) return 0x0080;
        if (b == 0xA0) return 0xF8F0;
        if (b >= 0xFD) return static_cast<char16_t>(0xF8F1 + (b - 0xFD));
    }
    return 0;
}

// Lead bytes of the double-byte code pages: a bad pair is replaced as one character.
bool IsLeadByte(const CodePageConverter& conv, unsigned char b) {
    if (!conv.DoubleByte) return false;
    if (conv.CodePage == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return b >= 0x81 && b <= 0xFE;
}

CodePageConverter* FindConverter(UINT codePage) {
    for (auto& c : s_converters) {
        if (c.CodePage != codePage) continue;
        if (c.Descriptor == reinterpret_cast<iconv_t>(-1) && !c.OpenFailed) {
            c.Descriptor = iconv_open("UTF-16LE", c.IconvName);
            c.OpenFailed = c.Descriptor == reinterpret_cast<iconv_t>(-1);
        }
        return c.OpenFailed ? nullptr : &c;
    }
    return nullptr;
}

// Converts the whole input; false when a bad sequence is met and strict is set.
bool ConvertAll(CodePageConverter& conv, const unsigned char* text, std::size_t length, bool strict,
                std::u16string& result) {
    iconv(conv.Descriptor, nullptr, nullptr, nullptr, nullptr);
    char16_t chunk[512];
    const unsigned char* in = text;
    std::size_t left = length;
    while (left > 0) {
        char* ip = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
        char* op = reinterpret_cast<char*>(chunk);
        std::size_t il = left;
        std::size_t ol = sizeof chunk;
        std::size_t r = iconv(conv.Descriptor, &ip, &il, &op, &ol);
        int err = errno;
        result.append(chunk, static_cast<std::size_t>(op - reinterpret_cast<char*>(chunk)) / 2);
        in = reinterpret_cast<const unsigned char*>(ip);
        left = il;
        if (r != static_cast<std::size_t>(-1)) break;
        if (err == E2BIG) continue;
        // EILSEQ or EINVAL: the sequence at `in` is bad or cut short.
        iconv(conv.Descriptor, nullptr, nullptr, nullptr, nullptr);
        if (char16_t mapped = ExtraSingleByte(conv.CodePage, in[0])) {
            result.push_back(mapped);
            ++in;
            --left;
            continue;
        }
        if (strict) return false;
        std::size_t skip = 1;
        if (IsLeadByte(conv, in[0]) && left >= 2 && in[1] >= 0x40 && in[1] <= 0xFE) skip = 2;
        result.push_back(conv.DefaultChar);
        in += skip;
        left -= skip;
    }
    return true;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out, int outCount) {
    if (text == nullptr || length == 0 || length < -1 || outCount < 0 || (out == nullptr && outCount != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t n = length < 0 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
    std::u16string result;
    {
        std::lock_guard<std::mutex> lock(s_converterLock);
        CodePageConverter* conv = FindConverter(codePage);
        if (conv == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (!ConvertAll(*conv, reinterpret_cast<const unsigned char*>(text), n, (flags & MB_ERR_INVALID_CHARS) != 0,
                        result)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    }
    if (outCount == 0) return static_cast<int>(result.size());
    if (result.size() > static_cast<std::size_t>(outCount)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, result.data(), result.size() * sizeof(char16_t));
    return static_cast<int>(result.size());
}

bool IsDBCSLeadByteEx(UINT codePage, BYTE b) {
    for (const auto& c : s_converters)
        if (c.CodePage == codePage) return IsLeadByte(c, b);
    return false;
}

static ModuleExports s_kernel32CodePage{"kernel32.dll", {WIN32_EXPORT(MultiByteToWideChar)}};

}  // namespace Win32
