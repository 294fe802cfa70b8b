// The Live2D framework support classes: the string with cached conversions, the vector and the JSON values.
//
// All text inside these classes is UTF-8. Objects are made in tracked memory (D_csmAlloc, then placement new)
// and released with D_csmDelete, which runs the virtual destructor and frees the block. The shared JSON values
// (D_JsonValue::TrueValue and the others) exist between Live2D_CreateJsonStatics and Live2D_ReleaseJsonStatics
// (DxLive2DCubism4.h); while they do not, the operations that answer them answer null. None of these classes
// locks: the shared values are made and released on the main thread during Live2D start-up and shutdown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace RaZod {

// Tracked memory of the framework (the allocation list names this module); null when memory runs out.
void* D_csmAlloc(std::size_t size, int line);
void D_csmFree(void* block);

// Makes a T in tracked memory; null when memory runs out.
template <class T, class... Args>
T* D_csmNew(int line, Args&&... args) {
    void* block = D_csmAlloc(sizeof(T), line);
    return block != nullptr ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}

// Destroys an object made by D_csmNew (through its virtual destructor) and frees its memory; null is skipped.
template <class T>
void D_csmDelete(T* object) {
    if (object == nullptr) return;
    // The most derived object starts where its block does: none of these classes has a second base.
    object->~T();
    D_csmFree(object);
}

// A UTF-8 string that keeps short texts inside itself and caches its narrow and wide conversions.
class D_csmString {
public:
    static constexpr int InlineSize = 64;       // bytes of the inline UTF-8 and narrow texts
    static constexpr int WideInlineSize = 128;  // characters of the inline wide text
    static constexpr int InlineLimit = 62;      // longest UTF-8 text kept inline

    D_csmString();
    explicit D_csmString(const char* text);
    D_csmString(const D_csmString& other);
    D_csmString& operator=(const D_csmString& other);
    D_csmString& operator=(const char* text);
    virtual ~D_csmString();

    // Hash of a UTF-8 text: from the last byte back, h = h * 31 + byte (bytes signed, 32-bit wrap); -1 gives -2.
    static int Hash(const char* text, int length);

    bool operator==(const char* text) const;
    // Lengths and hashes first, then the bytes.
    bool operator==(const D_csmString& other) const;
    void Clear();

    const char* GetRawString() const { return HeapText != nullptr ? HeapText : InlineText; }
    int GetLength() const { return Length; }
    int GetHash() const { return HashValue; }
    bool IsOnHeap() const { return HeapText != nullptr; }
    // The text in the library's narrow and wide char-code formats; valid until the string changes or dies.
    // Empty when memory for a long conversion runs out.
    const char* GetNarrowString();
    const char16_t* GetWideString();
    bool HasNarrowCache() const { return NarrowDone != 0; }
    bool HasWideCache() const { return WideDone != 0; }

private:
    void SetText(const char* text, int length);
    void DropConversions();
    void FreeAll();

    char* HeapText;
    int Length;
    int HashValue;
    char InlineText[InlineSize];
    std::uint8_t NarrowDone;
    char* NarrowHeapText;
    int NarrowLength;  // bytes, terminator excluded
    char NarrowInlineText[InlineSize];
    std::uint8_t WideDone;
    char16_t* WideHeapText;
    int WideLength;  // characters, terminator excluded
    char16_t WideInlineText[WideInlineSize];
};

// A growable array that owns its elements' array; elements with a destructor are destroyed by Clear.
template <class T>
class D_csmVector {
public:
    D_csmVector() : Array(nullptr), Count(0), Capacity(0) {}
    D_csmVector(const D_csmVector&) = delete;
    D_csmVector& operator=(const D_csmVector&) = delete;
    virtual ~D_csmVector() { Clear(); }

    void Clear() {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (int i = 0; i < Count; ++i) Array[i].~T();
        D_csmFree(Array);
        Array = nullptr;
        Count = 0;
        Capacity = 0;
    }
    int GetSize() const { return Count; }

    T* Array;  // Capacity elements, the first Count in use (tracked memory)
    int Count;
    int Capacity;
};

// The Live2D renderer's saved render state (plain values: no destructor) and the store that keeps them.
struct D_CubismRenderState_RaZod {
    struct Stored {
        int BlendMode;
        int CullFlag;
        int DepthFlag;
        int Viewport[4];
    };
    D_csmVector<Stored> States;
};

// A framework object owned by someone else and released through its virtual destructor.
class D_csmFrameworkObject {
public:
    virtual ~D_csmFrameworkObject() = default;
};

class D_JsonError;
class D_JsonBoolean;
class D_JsonNullValue;

// A JSON value. The text operations pass their two arguments on to GetString unchanged; the values that are
// no container answer the shared error value when asked for an element.
class D_JsonValue {
public:
    D_JsonValue() = default;
    D_JsonValue(const D_JsonValue&) = delete;
    D_JsonValue& operator=(const D_JsonValue&) = delete;
    virtual ~D_JsonValue() = default;

    virtual D_csmString& GetString(const D_csmString* defaultValue = nullptr, const D_csmString* indent = nullptr) = 0;
    virtual const char* GetRawString(const D_csmString* defaultValue = nullptr, const D_csmString* indent = nullptr);
    virtual const char* GetNarrowString(const D_csmString* defaultValue = nullptr, const D_csmString* indent = nullptr);
    virtual const char16_t* GetWideString(const D_csmString* defaultValue = nullptr, const D_csmString* indent = nullptr);
    virtual int ToInt(int defaultValue = 0);
    virtual float ToFloat(float defaultValue = 0.0f);
    virtual bool ToBoolean(bool defaultValue = false);
    virtual int GetSize();
    virtual void* GetArrayView(void* defaultValue = nullptr);
    virtual void* GetMapView(void* defaultValue = nullptr);
    // The shared empty key list (null while the shared values do not exist).
    virtual D_csmVector<D_csmString>* GetKeys();
    virtual D_JsonValue* ElementAt(int index);
    virtual D_JsonValue* ElementAt(const char* key);
    // Also records "D_JsonError:type mismatch" as the shared error value's text.
    virtual D_JsonValue* ElementAt(const D_csmString& key);
    virtual bool IsError();
    virtual bool IsNull();
    virtual bool IsBool();
    virtual bool IsNumber();
    virtual bool IsString();
    virtual bool IsArray();
    virtual bool IsMap();
    virtual bool Equals(bool value);
    virtual bool Equals(int value);
    virtual bool Equals(float value);
    virtual bool Equals(const char* text);
    virtual bool Equals(const D_csmString& text);
    // Shared values are not deleted by whoever holds them.
    virtual bool IsStatic();
    // The error value keeps the text and answers itself; the others ignore it and answer the shared error value.
    virtual D_JsonValue* SetErrorText(const char* text);

    // The shared values, made by Live2D_CreateJsonStatics.
    static D_JsonBoolean* TrueValue;
    static D_JsonBoolean* FalseValue;
    static D_JsonError* ErrorValue;
    static D_JsonNullValue* NullValue;
    static D_csmVector<D_csmString>* EmptyKeys;

protected:
    D_csmString StringBuffer;
};

class D_JsonString : public D_JsonValue {
public:
    explicit D_JsonString(const char* text);
    D_csmString& GetString(const D_csmString* defaultValue = nullptr, const D_csmString* indent = nullptr) override;
    bool IsString() override;
    bool Equals(const char* text) override;
    bool Equals(const D_csmString& text) override;
    using D_JsonValue::Equals;
};

class D_JsonError : public D_JsonString {
public:
    D_JsonError(const char* text, bool isStatic);
    D_csmString& GetString(const D_csmString* defaultValue = nullptr, const D_csmString* indent = nullptr) override;
    bool IsError() override;
    bool IsStatic() override;
    D_JsonValue* SetErrorText(const char* text) override;

private:
    std::uint8_t IsStaticFlag;
};

class D_JsonNullValue : public D_JsonValue {
public:
    D_JsonNullValue();
    D_csmString& GetString(const D_csmString* defaultValue = nullptr, const D_csmString* indent = nullptr) override;
    bool IsNull() override;
    bool IsStatic() override;
};

class D_JsonBoolean : public D_JsonValue {
public:
    explicit D_JsonBoolean(bool value);
    // Sets the text to "true" or "false" and answers it.
    D_csmString& GetString(const D_csmString* defaultValue = nullptr, const D_csmString* indent = nullptr) override;
    bool ToBoolean(bool defaultValue = false) override;
    bool IsBool() override;
    bool Equals(bool value) override;
    using D_JsonValue::Equals;
    bool IsStatic() override;

private:
    std::uint8_t Value;
};

}  // namespace RaZod
