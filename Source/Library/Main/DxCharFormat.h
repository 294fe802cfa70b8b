// The library's own printf and scanf engines over any char-code format, with their narrow and wide fronts.
//
// Nothing needs to be set up first: the narrow and wide fronts read the process-wide char-code formats
// (DxChar.h), choosing the defaults on first use. Every call works on its own buffers, so any thread may call
// at any time.
//
// Formatting: the format string and the result share one char-code format; %s/%c take text in the call's own
// width (narrow for a narrow call, wide for a wide call), %S/%C in the other width, converted on the way.
// Sizes count code units of the result, terminator included; the result is always terminated and never
// longer than the size. The engine returns the code units written (terminator excluded), 0 when not even a
// terminator fits, -1 when the format string cannot be decoded for lack of memory or names an unknown format.
// Directives it does not know are dropped, never fatal. Floating point uses the library's own digit
// generation: three-digit exponents, "1.#INF" and "1.#QNAN" for the special values.
//
// Argument types: %d/%i take int (short with h, 64-bit with ll or I64); %u/%o/%x/%X the unsigned forms;
// %p a pointer; %c/%C a character promoted to int; %s/%S a pointer to text (null prints nothing);
// %e/%f/%g/%a a double.
//
// Scanning: the source text and the format string share one char-code format; every target is a pointer
// argument (%d int*, %hd short*, %I64d 64-bit*, %f float*, %lf double*, %s/%c/%[ a text buffer that must be
// large enough, as with any scanf). The result is the number of items stored.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace RaZod {

int Char_FormatStringV(int format, int wideFlag, int narrowFormat, int wideFormat, void* dest, int size,
                       const void* formatString, va_list args);
int Char_FormatString(int format, int wideFlag, int narrowFormat, int wideFormat, void* dest, int size,
                      const void* formatString, ...);
// The same with no practical size limit (0x7FFFFFFF code units): the caller guarantees the room.
int Char_FormatStringUnbounded(int format, int wideFlag, int narrowFormat, int wideFormat, void* dest,
                               const void* formatString, ...);
int Char_FormatStringUnboundedV(int format, int wideFlag, int narrowFormat, int wideFormat, void* dest,
                                const void* formatString, va_list args);

// Narrow call: result and format string in the narrow format. Wide calls: in the wide format (UTF-16 here).
int FormatStringA(char* dest, int size, const char* formatString, ...);
int FormatStringW(char16_t* dest, int size, const char16_t* formatString, ...);
int FormatStringVW(char16_t* dest, int size, const char16_t* formatString, va_list args);
int FormatStringUnboundedW(char16_t* dest, const char16_t* formatString, ...);

int Char_ScanStringV(int format, int wideFlag, int narrowFormat, int wideFormat, const void* source,
                     const void* formatString, va_list args);
int Char_ScanString(int format, int wideFlag, int narrowFormat, int wideFormat, const void* source,
                    const void* formatString, ...);

}  // namespace RaZod
