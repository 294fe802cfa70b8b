// Fuzz target: the bytes of a text file as the string operation and the download's text read them: the UTF-8
// test, the conversion from the first byte's data code page, the mixed-encoding decode of data texts, cuts by
// bytes (on whole characters) and by display width, coded texts made plain, and the trip through UTF-16.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "game/data/TextHelpers.h"

namespace {

// A cut is a start of the text, never longer than asked for (or the text itself when it fits).
void CheckCut(const std::string& text, const std::string& cut, std::size_t maxBytes) {
    if (cut.size() > text.size() || text.compare(0, cut.size(), cut) != 0) __builtin_trap();
    if (text.size() > maxBytes && cut.size() > maxBytes) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > (1 << 16)) return 0;
    const std::string& locale = Game::TextEncodingLocales[data[0] % 10];
    const std::size_t maxBytes = data[1];
    // A file's text ends at its first zero byte, as the string operation reads it.
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    text.resize(std::strlen(text.c_str()));

    const bool utf8 = Game::IsValidUtf8(text.c_str());
    const std::string converted = Game::CodePageToUtf8(text.c_str(), locale);
    if (!Game::IsValidUtf8(converted.c_str())) __builtin_trap();
    // Markers (0x01, a length, its bytes) pass through the mixed decode as they are; without them it is the
    // plain conversion.
    const std::string mixed = Game::DecodeMixedEncodingText(text, locale);
    if (text.find('\x01') == std::string::npos && mixed != converted) __builtin_trap();

    const int codePage = Game::CodePageFromLocaleName(locale);
    CheckCut(text, Game::CutTextToBytes(text, maxBytes, codePage), maxBytes);
    CheckCut(converted, Game::CutTextToBytes(converted, maxBytes, 65001), maxBytes);
    Game::CutTextToWidth(converted, static_cast<unsigned int>(maxBytes), (data[0] & 0x80) != 0);
    Game::TextDisplayWidth(converted);
    Game::PlainTextFromCoded(converted);

    // A converted text survives the trip through UTF-16 unchanged. (The UTF-8 test lets overlong forms,
    // surrogates and values past U+10FFFF pass, so a text it accepts may still change on that trip.)
    const std::u16string wide = Game::Utf8ToUtf16String(converted);
    if (Game::Utf16ToUtf8String(wide) != converted) __builtin_trap();
    if (utf8) Game::Utf16ToUtf8String(Game::Utf8ToUtf16String(text));
    Game::Utf16ToCodePageString(wide, codePage);
    Game::CodePageToUtf16String(text, codePage);
    return 0;
}
