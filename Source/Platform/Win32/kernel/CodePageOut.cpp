// WideCharToMultiByte stand-in: UTF-16 to the Windows code pages 932, 936, 949, 950, 1252 and UTF-8.
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "Platform/Win32/kernel/CodePage.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/kernel/TextUtf.h"

namespace Win32 {

namespace {

// One cached iconv descriptor per code page. A Descriptor of -1 with OpenFailed false means the
// descriptor has not been opened yet. OpenFailed stays set after a failed iconv_open, so the open
// is never tried again.
struct OutConverter {
    UINT CodePage;
    const char* IconvName;
    iconv_t Descriptor;
    bool OpenFailed;
};

// Guards the lazy open in FindConverter and every conversion on a shared descriptor, because an
// iconv descriptor carries conversion state between calls.
std::mutex s_lock;
OutConverter s_converters[] = {
    {932, "CP932", reinterpret_cast<iconv_t>(-1), false},   {936, "CP936", reinterpret_cast<iconv_t>(-1), false},
    {949, "CP949", reinterpret_cast<iconv_t>(-1), false},   {950, "CP950", reinterpret_cast<iconv_t>(-1), false},
    {1252, "CP1252", reinterpret_cast<iconv_t>(-1), false},
};

// Returns null for a code page that is not in the table, or whose descriptor could not be opened.
// The first call for a code page opens its descriptor. The caller must hold s_lock.
OutConverter* FindConverter(UINT codePage) {
    for (OutConverter& c : s_converters) {
        if (c.CodePage != codePage) continue;
        if (c.Descriptor == reinterpret_cast<iconv_t>(-1) && !c.OpenFailed) {
            c.Descriptor = iconv_open(c.IconvName, "UTF-16LE");
            c.OpenFailed = c.Descriptor == reinterpret_cast<iconv_t>(-1);
        }
        return c.OpenFailed ? nullptr : &c;
    }
    return nullptr;
}

// The whole text in one conversion, when every character in it converts exactly (the code pages hold no shift
// state, so that is what the conversion one character at a time gives); false otherwise.
bool ConvertWhole(OutConverter& conv, const char16_t* text, std::size_t units, std::string& out) {
    // Builds the UTF-16LE bytes by hand, low byte first. The input then matches the "UTF-16LE"
    // name given to iconv_open whatever the host byte order.
    std::string in(units * 2, '\0');
    for (std::size_t i = 0; i < units; ++i) {
        in[2 * i] = static_cast<char>(text[i] & 0xFF);
        in[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    // Gives four output bytes per unit plus four, and the buffer is trimmed to the real length
    // afterwards.
    out.assign(units * 4 + 4, '\0');
    char* ip = in.data();
    std::size_t il = in.size();
    char* op = out.data();
    std::size_t ol = out.size();
    // Resets the descriptor to its initial state, so an earlier conversion that stopped partway
    // cannot affect this one.
    iconv(conv.Descriptor, nullptr, nullptr, nullptr, nullptr);
    const std::size_t r = iconv(conv.Descriptor, &ip, &il, &op, &ol);
    // iconv returns the number of characters it converted irreversibly. Any such character, or
    // input left unconverted, sends the text to the per-character path. For example, "A" followed
    // by a lone U+D800 fails here and is then converted piece by piece.
    if (r != 0 || il != 0) return false;
    out.resize(static_cast<std::size_t>(op - out.data()));
    return true;
}

// Converts the units one character at a time, so an unconvertible character is replaced alone; a text in which
// every character converts goes in one piece.
std::string ConvertUnits(OutConverter& conv, const char16_t* text, std::size_t units, const std::string& fallback,
                         bool& usedDefault) {
    std::string out;
    if (ConvertWhole(conv, text, units, out)) return out;
    out.clear();
    out.reserve(units * 2);
    std::size_t i = 0;
    while (i < units) {
        std::size_t n = 1;
        // Takes two units only for a high surrogate directly followed by a low surrogate. A lone
        // surrogate goes on its own, like any other single unit.
        if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) n = 2;
        char in[4];
        for (std::size_t k = 0; k < n; ++k) {
            in[2 * k] = static_cast<char>(text[i + k] & 0xFF);
            in[2 * k + 1] = static_cast<char>(text[i + k] >> 8);
        }
        // Sixteen bytes is room enough for the encoding of one character.
        char buffer[16];
        char* ip = in;
        std::size_t il = n * 2;
        char* op = buffer;
        std::size_t ol = sizeof buffer;
        iconv(conv.Descriptor, nullptr, nullptr, nullptr, nullptr);
        std::size_t r = iconv(conv.Descriptor, &ip, &il, &op, &ol);
        if (r == static_cast<std::size_t>(-1) || il != 0 || r > 0) {
            // Also a reversible-only (approximated) character counts as missing: no best-fit guesses.
            out += fallback;
            usedDefault = true;
        } else {
            out.append(buffer, static_cast<std::size_t>(op - buffer));
        }
        i += n;
    }
    return out;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR text, int length, LPSTR out, int outCount, LPCSTR defaultChar,
                        BOOL* usedDefault) {
    // Null text, a length below -1, a negative outCount, or a null buffer with a non-zero outCount
    // all fail before any conversion. The flags parameter is never read.
    if (text == nullptr || length < -1 || outCount < 0 || (outCount > 0 && out == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With length -1 the terminator is counted and converted too, so the result ends with a zero
    // byte.
    std::size_t units = length == -1 ? Utf16Length(text) + 1 : static_cast<std::size_t>(length);
    bool defaulted = false;
    std::string result;
    if (codePage == CP_UTF8) {
        result = Utf16ToUtf8(text, units);
    } else {
        std::lock_guard<std::mutex> guard(s_lock);
        OutConverter* conv = FindConverter(codePage);
        if (conv == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // A null defaultChar means "?". A given defaultChar is inserted in full for each character
        // that cannot be converted.
        result = ConvertUnits(*conv, text, units, defaultChar ? std::string(defaultChar) : std::string("?"), defaulted);
    }
    if (usedDefault) *usedDefault = defaulted ? TRUE : FALSE;
    // The conversion is always done in full, even when only the size is asked for.
    if (outCount == 0) return static_cast<int>(result.size());
    if (result.size() > static_cast<std::size_t>(outCount)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, result.data(), result.size());
    return static_cast<int>(result.size());
}

// Lists WideCharToMultiByte among the kernel32.dll exports.
static ModuleExports s_kernel32CodePageOut{"kernel32.dll", {WIN32_EXPORT(WideCharToMultiByte)}};

}  // namespace Win32
