// The Live2D framework support classes: D_csmString, the vectors and the JSON value classes.
#include "Library/Main/DxUseCLibLive2DCubism4.h"

#include <cstring>

#include "Library/Main/DxChar.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

// Each block is recorded under this source file's name with the caller's line, so every framework
// allocation appears under one module in the tracked list.
void* D_csmAlloc(std::size_t size, int line) { return Memory_Alloc(size, __FILE__, line); }

// Null is skipped, so DropConversions and FreeAll can free caches that were never allocated.
void D_csmFree(void* block) {
    if (block != nullptr) Memory_Free(block);
}

// ---- D_csmString ----

D_csmString::D_csmString()
    : HeapText(nullptr), Length(0), HashValue(0), InlineText{}, NarrowDone(0), NarrowHeapText(nullptr),
      NarrowLength(0), NarrowInlineText{}, WideDone(0), WideHeapText(nullptr), WideLength(0), WideInlineText{} {}

// A null text leaves the string empty, exactly as the default constructor made it.
D_csmString::D_csmString(const char* text) : D_csmString() {
    if (text != nullptr) SetText(text, static_cast<int>(std::strlen(text)));
}

// Delegating first gives every pointer a null value, so the assignment's FreeAll has nothing stale
// to free.
D_csmString::D_csmString(const D_csmString& other) : D_csmString() { *this = other; }

// Only the UTF-8 text is taken over; the other string's cached conversions are not, and this
// string rebuilds its own on request.
D_csmString& D_csmString::operator=(const D_csmString& other) {
    if (this != &other) SetText(other.GetRawString(), other.Length);
    return *this;
}

D_csmString& D_csmString::operator=(const char* text) {
    // A text taken from this string itself stays readable while the old storage goes.
    if (text == GetRawString()) return *this;
    // A null text becomes the empty string: length 0 copies nothing and stores only the
    // terminator.
    SetText(text, text != nullptr ? static_cast<int>(std::strlen(text)) : 0);
    return *this;
}

// Frees the heap text and both cached conversions.
D_csmString::~D_csmString() { FreeAll(); }

// Example: "ab" goes from the last byte back, h = 0*31+98 = 98, then 98*31+97 = 3135. Bytes of
// 0x80 and above enter as negative values.
int D_csmString::Hash(const char* text, int length) {
    std::uint32_t h = 0;
    for (int i = length - 1; i >= 0; --i)
        h = h * 31u + static_cast<std::uint32_t>(static_cast<int>(static_cast<signed char>(text[i])));
    const int result = static_cast<int>(h);
    return result == -1 ? -2 : result;
}

// Every text change reaches this through FreeAll, so a conversion cached for the old text is never
// answered for the new one.
void D_csmString::DropConversions() {
    D_csmFree(NarrowHeapText);
    NarrowHeapText = nullptr;
    NarrowLength = 0;
    NarrowDone = 0;
    NarrowInlineText[0] = '\0';
    D_csmFree(WideHeapText);
    WideHeapText = nullptr;
    WideLength = 0;
    WideDone = 0;
    WideInlineText[0] = u'\0';
}

void D_csmString::FreeAll() {
    D_csmFree(HeapText);
    HeapText = nullptr;
    DropConversions();
}

// Up to InlineLimit bytes stay inline: 62 bytes plus the terminator fit the 64-byte buffer. A
// 63-byte text takes a 64-byte heap block.
void D_csmString::SetText(const char* text, int length) {
    // The new text is copied before the old storage goes: it may point into it.
    char* heap = nullptr;
    char shortText[InlineSize];
    if (length <= InlineLimit) {
        if (length > 0) std::memcpy(shortText, text, static_cast<std::size_t>(length));
        shortText[length] = '\0';
    } else {
        heap = static_cast<char*>(D_csmAlloc(static_cast<std::size_t>(length) + 1, __LINE__));
        if (heap != nullptr) {
            std::memcpy(heap, text, static_cast<std::size_t>(length));
            heap[length] = '\0';
        } else {
            // No memory: the string is left empty rather than with a length and no text.
            length = 0;
            shortText[0] = '\0';
        }
    }
    FreeAll();
    // A heap text leaves the inline buffer empty; an inline text is copied with its terminator,
    // hence length + 1.
    HeapText = heap;
    Length = length;
    if (heap == nullptr)
        std::memcpy(InlineText, shortText, static_cast<std::size_t>(length) + 1);
    else
        InlineText[0] = '\0';
    // The hash is always recomputed from the stored text, so the empty text gets 0, the same value
    // Clear sets.
    HashValue = Hash(GetRawString(), Length);
}

bool D_csmString::operator==(const char* text) const {
    // Null equals only the empty string.
    if (text == nullptr) return Length == 0;
    const std::size_t n = std::strlen(text);
    if (n != static_cast<std::size_t>(Length)) return false;
    const char* own = GetRawString();
    for (int i = Length - 1; i >= 0; --i)
        if (own[i] != text[i]) return false;
    return true;
}

bool D_csmString::operator==(const D_csmString& other) const {
    // Unequal hashes reject at once; equal hashes still need the byte comparison, since different
    // texts can share a hash.
    if (Length != other.Length || HashValue != other.HashValue) return false;
    const char* a = GetRawString();
    const char* b = other.GetRawString();
    for (int i = Length - 1; i >= 0; --i)
        if (a[i] != b[i]) return false;
    return true;
}

void D_csmString::Clear() {
    // An already empty string is left as it is; any conversion cached for the empty text stays
    // correct.
    if (HeapText == nullptr && InlineText[0] == '\0' && Length == 0) return;
    FreeAll();
    Length = 0;
    HashValue = 0;
    InlineText[0] = '\0';
}

// The text is converted in two passes: the first measures the bytes the result needs, terminator
// included, and the second converts into inline or heap storage. A failed measure leaves
// NarrowDone unset, so the next call tries again.
const char* D_csmString::GetNarrowString() {
    if (NarrowDone) return NarrowHeapText != nullptr ? NarrowHeapText : NarrowInlineText;
    Char_InitDefaultCharCodeFormat();
    const int format = Char_GetNarrowCodeFormat();
    const char* source = GetRawString();
    const int size = Char_ConvertString(source, -1, DX_CHARCODEFORMAT_UTF8, nullptr, CHAR_MEASURE_SIZE, format);
    if (size <= 0) {
        NarrowInlineText[0] = '\0';
        return NarrowInlineText;
    }
    char* target = NarrowInlineText;
    // 64 or more bytes do not fit NarrowInlineText and go to the heap.
    if (size >= InlineSize) {
        target = static_cast<char*>(D_csmAlloc(static_cast<std::size_t>(size), __LINE__));
        if (target == nullptr) {
            NarrowInlineText[0] = '\0';  // no memory: empty now, tried again on the next request
            return NarrowInlineText;
        }
        NarrowHeapText = target;
    }
    const int written = Char_ConvertString(source, -1, DX_CHARCODEFORMAT_UTF8, target, static_cast<std::uint32_t>(size), format);
    // A unit size of 0 or less is counted as 1. Example: 6 bytes written with 1-byte units give
    // NarrowLength 5.
    const int unit = Char_GetUnitSize(format) > 0 ? Char_GetUnitSize(format) : 1;
    NarrowLength = written >= unit ? written - unit : 0;
    NarrowDone = 1;
    return target;
}

const char16_t* D_csmString::GetWideString() {
    if (WideDone) return WideHeapText != nullptr ? WideHeapText : WideInlineText;
    Char_InitDefaultCharCodeFormat();
    const int format = Char_GetWideCodeFormat();
    const char* source = GetRawString();
    const int size = Char_ConvertString(source, -1, DX_CHARCODEFORMAT_UTF8, nullptr, CHAR_MEASURE_SIZE, format);
    if (size <= 0) {
        WideInlineText[0] = u'\0';
        return WideInlineText;
    }
    char16_t* target = WideInlineText;
    // The measured size is in bytes; the inline buffer holds 128 char16_t, which is 256 bytes.
    if (size > static_cast<int>(sizeof WideInlineText)) {
        // Rounded up to whole characters, so the block always holds the terminator it is given.
        const std::size_t bytes = (static_cast<std::size_t>(size) + 1) & ~std::size_t{1};
        target = static_cast<char16_t*>(D_csmAlloc(bytes, __LINE__));
        if (target == nullptr) {
            WideInlineText[0] = u'\0';
            return WideInlineText;
        }
        WideHeapText = target;
    }
    const int written = Char_ConvertString(source, -1, DX_CHARCODEFORMAT_UTF8, target, static_cast<std::uint32_t>(size), format);
    // Bytes are counted as 2-byte characters less the terminator: 12 bytes written give 5
    // characters.
    WideLength = written >= 2 ? written / 2 - 1 : 0;
    WideDone = 1;
    return target;
}

// ---- JSON values ----

D_JsonBoolean* D_JsonValue::TrueValue = nullptr;
D_JsonBoolean* D_JsonValue::FalseValue = nullptr;
D_JsonError* D_JsonValue::ErrorValue = nullptr;
D_JsonNullValue* D_JsonValue::NullValue = nullptr;
D_csmVector<D_csmString>* D_JsonValue::EmptyKeys = nullptr;

// The pointer belongs to the string GetString answers, so it lasts only until that string next
// changes; D_JsonBoolean rewrites its string on each call.
const char* D_JsonValue::GetRawString(const D_csmString* defaultValue, const D_csmString* indent) {
    return GetString(defaultValue, indent).GetRawString();
}

const char* D_JsonValue::GetNarrowString(const D_csmString* defaultValue, const D_csmString* indent) {
    return GetString(defaultValue, indent).GetNarrowString();
}

const char16_t* D_JsonValue::GetWideString(const D_csmString* defaultValue, const D_csmString* indent) {
    return GetString(defaultValue, indent).GetWideString();
}

// Values that are not numbers or booleans answer the caller's default.
int D_JsonValue::ToInt(int defaultValue) { return defaultValue; }
float D_JsonValue::ToFloat(float defaultValue) { return defaultValue; }
bool D_JsonValue::ToBoolean(bool defaultValue) { return defaultValue; }
int D_JsonValue::GetSize() { return 0; }
void* D_JsonValue::GetArrayView(void* defaultValue) { return defaultValue; }
void* D_JsonValue::GetMapView(void* defaultValue) { return defaultValue; }
// Null while the shared values do not exist.
D_csmVector<D_csmString>* D_JsonValue::GetKeys() { return EmptyKeys; }

// The first two forms go through the null value, which leaves the error text as it is.
D_JsonValue* D_JsonValue::ElementAt(int) {
    // D_JsonNullValue keeps the base SetErrorText, which answers ErrorValue. Without a null value,
    // ErrorValue is answered directly, and it is null too when the shared values do not exist.
    return NullValue != nullptr ? NullValue->SetErrorText("D_JsonError:type mismatch") : ErrorValue;
}

D_JsonValue* D_JsonValue::ElementAt(const char*) {
    return NullValue != nullptr ? NullValue->SetErrorText("D_JsonError:type mismatch") : ErrorValue;
}

D_JsonValue* D_JsonValue::ElementAt(const D_csmString&) {
    // The shared error object's text changes for everyone who holds it.
    return ErrorValue != nullptr ? ErrorValue->SetErrorText("D_JsonError:type mismatch") : nullptr;
}

bool D_JsonValue::IsError() { return false; }
bool D_JsonValue::IsNull() { return false; }
bool D_JsonValue::IsBool() { return false; }
bool D_JsonValue::IsNumber() { return false; }
bool D_JsonValue::IsString() { return false; }
bool D_JsonValue::IsArray() { return false; }
bool D_JsonValue::IsMap() { return false; }
bool D_JsonValue::Equals(bool) { return false; }
bool D_JsonValue::Equals(int) { return false; }
bool D_JsonValue::Equals(float) { return false; }
bool D_JsonValue::Equals(const char*) { return false; }
bool D_JsonValue::Equals(const D_csmString&) { return false; }
bool D_JsonValue::IsStatic() { return false; }
// The text is dropped; only D_JsonError overrides this to keep it.
D_JsonValue* D_JsonValue::SetErrorText(const char*) { return ErrorValue; }

// The text is copied into StringBuffer; a null text leaves it empty.
D_JsonString::D_JsonString(const char* text) { StringBuffer = text; }
// The default and the indent are ignored: the stored text is always answered.
D_csmString& D_JsonString::GetString(const D_csmString*, const D_csmString*) { return StringBuffer; }
bool D_JsonString::IsString() { return true; }
// A null text equals only an empty string.
bool D_JsonString::Equals(const char* text) { return StringBuffer == text; }
bool D_JsonString::Equals(const D_csmString& text) { return StringBuffer == text; }

// The shared error value is made with isStatic true, so its holders do not delete it.
D_JsonError::D_JsonError(const char* text, bool isStatic) : D_JsonString(text), IsStaticFlag(isStatic ? 1 : 0) {}
D_csmString& D_JsonError::GetString(const D_csmString*, const D_csmString*) { return StringBuffer; }
bool D_JsonError::IsError() { return true; }
bool D_JsonError::IsStatic() { return IsStaticFlag != 0; }

D_JsonValue* D_JsonError::SetErrorText(const char* text) {
    // Replacing the text also drops the string's cached conversions.
    StringBuffer = text;
    return this;
}

// The text of the null value is its class name.
D_JsonNullValue::D_JsonNullValue() { StringBuffer = "D_JsonNullValue"; }
D_csmString& D_JsonNullValue::GetString(const D_csmString*, const D_csmString*) { return StringBuffer; }
bool D_JsonNullValue::IsNull() { return true; }
bool D_JsonNullValue::IsStatic() { return true; }

D_JsonBoolean::D_JsonBoolean(bool value) : Value(value ? 1 : 0) {}

D_csmString& D_JsonBoolean::GetString(const D_csmString*, const D_csmString*) {
    // Each call resets the text, which drops any conversion cached by an earlier call.
    StringBuffer = Value ? "true" : "false";
    return StringBuffer;
}

// The default is ignored: a boolean always has its own value.
bool D_JsonBoolean::ToBoolean(bool) { return Value != 0; }
bool D_JsonBoolean::IsBool() { return true; }
bool D_JsonBoolean::Equals(bool value) { return value == (Value != 0); }
bool D_JsonBoolean::IsStatic() { return true; }

}  // namespace RaZod
