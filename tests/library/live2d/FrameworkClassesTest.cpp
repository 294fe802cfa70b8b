// Tests of the Live2D framework classes: the string and its caches, the vector and the JSON values.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxLive2DCubism4.h"
#include "Library/Main/DxUseCLibLive2DCubism4.h"
#include "Library/Main/VeVovori.h"
#include "Platform/Win32/kernel/VirtualMemory.h"

using namespace RaZod;

namespace {

// The hash written out as a sum: byte[k] * 31^k over the signed bytes, modulo 2^32.
int ReferenceHash(const std::string& text) {
    // Unsigned, so the sum and the power wrap modulo 2^32 instead of overflowing.
    std::uint32_t sum = 0, power = 1;
    for (char c : text) {
        // Each byte is sign-extended first, so bytes from 0x80 up count as negative.
        sum += static_cast<std::uint32_t>(static_cast<int>(static_cast<signed char>(c))) * power;
        power *= 31u;
    }
    return static_cast<int>(sum) == -1 ? -2 : static_cast<int>(sum);
}

TEST(CsmString, HashesOfTheExamples) {
    struct Case {
        const char* text;
        int hash;
    };
    const Case cases[] = {
        {"abc", 98274},
        {"\xC3\xA9", -2758},  // e-acute
        {"", 0},
        {"\xFF", -2},  // a hash of -1 is kept as -2
    };
    // Worked example: "abc" is 97 + 98 * 31 + 99 * 961 = 97 + 3038 + 95139 = 98274. "\xFF" is the
    // signed byte -1, and its hash of -1 turns into -2.
    for (const Case& c : cases) {
        D_csmString s(c.text);
        EXPECT_EQ(s.GetHash(), c.hash) << c.text;
        EXPECT_EQ(D_csmString::Hash(c.text, static_cast<int>(std::string(c.text).size())), c.hash) << c.text;
    }
}

TEST(CsmString, ShortTextsInsideLongOnesOnTheHeap) {
    // Per the checks, texts of 63 bytes or more go on the heap and shorter ones stay inside the
    // string; 62 and 63 sit on either side of that limit.
    for (int length : {1, 61, 62, 63, 64, 300}) {
        std::string text;
        // Even positions get bytes at or just below 0xE3, negative as signed char, so the hash
        // check covers sign extension.
        for (int i = 0; i < length; ++i) text += static_cast<char>(i % 2 ? 'a' + i % 26 : '\xE3' - i % 7);
        D_csmString s(text.c_str());
        EXPECT_EQ(s.GetLength(), length);
        EXPECT_EQ(s.IsOnHeap(), length >= 63) << length;
        EXPECT_EQ(std::string(s.GetRawString()), text);
        EXPECT_EQ(s.GetHash(), ReferenceHash(text)) << length;
        D_csmString copy;
        // Copy assignment keeps the same storage kind as the source.
        copy = s;
        EXPECT_TRUE(copy == s);
        EXPECT_TRUE(copy == text.c_str());
        EXPECT_EQ(copy.IsOnHeap(), s.IsOnHeap());
    }
}

TEST(CsmString, EmptyTextAndClear) {
    D_csmString empty("");
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_EQ(empty.GetHash(), 0);
    EXPECT_STREQ(empty.GetRawString(), "");
    empty.Clear();
    EXPECT_EQ(empty.GetLength(), 0);

    // Taken before the long string exists, so the last check shows Clear released everything the
    // string allocated.
    const int before = Memory_GetAllocCount();
    D_csmString s(std::string(100, 'x').c_str());
    // Both conversions are made so Clear has two caches to release.
    s.GetNarrowString();
    s.GetWideString();
    s.Clear();
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetHash(), 0);
    EXPECT_STREQ(s.GetRawString(), "");
    EXPECT_FALSE(s.HasNarrowCache());
    EXPECT_EQ(Memory_GetAllocCount(), before) << "clearing gives back the text and both conversions";
}

TEST(CsmString, Comparisons) {
    D_csmString abc("abc");
    EXPECT_TRUE(abc == "abc");
    EXPECT_FALSE(abc == "abd");
    EXPECT_FALSE(abc == "ab");
    EXPECT_FALSE(abc == "abcd");
    EXPECT_TRUE(abc == D_csmString("abc"));
    EXPECT_FALSE(abc == D_csmString("cba"));
    EXPECT_TRUE(D_csmString() == "");
}

TEST(CsmString, AssigningDropsTheCachedConversions) {
    SetNarrowCharCodeFormat(DX_CHARCODEFORMAT_UTF8);
    D_csmString s;
    s = "true";
    EXPECT_STREQ(s.GetNarrowString(), "true");
    EXPECT_EQ(std::u16string(s.GetWideString()), u"true");
    EXPECT_TRUE(s.HasNarrowCache());
    EXPECT_TRUE(s.HasWideCache());
    s = "false";
    EXPECT_FALSE(s.HasNarrowCache());
    EXPECT_FALSE(s.HasWideCache());
    EXPECT_STREQ(s.GetNarrowString(), "false");
    EXPECT_EQ(std::u16string(s.GetWideString()), u"false");
}

TEST(CsmString, ConversionsShortAndLong) {
    // Shift_JIS here, so each "あ" goes from 3 UTF-8 bytes to 2 narrow bytes: 31 make 62 narrow
    // bytes and 32 make 64.
    SetNarrowCharCodeFormat(DX_CHARCODEFORMAT_SHIFTJIS);
    // "あ" repeated: both sides of the inline limits of the narrow (64 bytes) and wide (128 characters) texts.
    for (int repeat : {1, 20, 31, 32, 127, 128, 129, 300}) {
        std::string utf8;
        std::u16string wide;
        std::string sjis;
        for (int i = 0; i < repeat; ++i) {
            utf8 += "\xE3\x81\x82";
            wide += u"\u3042";
            sjis += "\x82\xA0";
        }
        D_csmString s(utf8.c_str());
        EXPECT_EQ(std::string(s.GetNarrowString()), sjis) << repeat;
        EXPECT_EQ(std::u16string(s.GetWideString()), wide) << repeat;
        // The cached texts are answered again, unchanged.
        const char* narrow = s.GetNarrowString();
        EXPECT_EQ(s.GetNarrowString(), narrow);
        EXPECT_EQ(std::string(narrow), sjis);
    }
    // Set back so later tests find UTF-8.
    SetNarrowCharCodeFormat(DX_CHARCODEFORMAT_UTF8);
}

TEST(CsmString, TakesATextFromItself) {
    // The tail of its own heap text, short enough to go inline: read before the heap block goes.
    std::string text(63, 'q');
    text[1] = 'r';
    D_csmString s(text.c_str());
    ASSERT_TRUE(s.IsOnHeap());
    // The tail is 62 bytes, one under the heap limit, so the string moves inline.
    s = s.GetRawString() + 1;
    EXPECT_FALSE(s.IsOnHeap());
    EXPECT_EQ(std::string(s.GetRawString()), text.substr(1));
    EXPECT_EQ(s.GetHash(), ReferenceHash(text.substr(1)));
    // Self-assignment must leave the text as it was.
    s = s;
    EXPECT_EQ(std::string(s.GetRawString()), text.substr(1));
}

TEST(CsmString, NoMemoryForALongTextLeavesItEmpty) {
    // 3 MiB, more than the 1 MiB limit set below allows.
    std::string big(3 * 1024 * 1024, 'z');
    D_csmString s("before");
    // A narrow cache is made first, so the failed assignment must also drop it.
    s.GetNarrowString();
    Win32::Stub_SetVirtualAllocLimit(1024 * 1024);
    s = big.c_str();
    // The limit covers only the one assignment above.
    Win32::Stub_SetVirtualAllocLimit(0);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetHash(), 0);
    EXPECT_STREQ(s.GetRawString(), "");
    EXPECT_FALSE(s.IsOnHeap());
    EXPECT_FALSE(s.HasNarrowCache());
    EXPECT_TRUE(s == "");
    // And takes a text again afterwards.
    s = "after";
    EXPECT_STREQ(s.GetRawString(), "after");
}

TEST(CsmVector, ClearDestroysTheStringsAndFreesTheArray) {
    const int before = Memory_GetAllocCount();
    // The vector is filled by hand: a raw array from D_csmAlloc holds strings built in place with
    // placement new.
    auto* v = D_csmNew<D_csmVector<D_csmString>>(__LINE__);
    ASSERT_NE(v, nullptr);
    v->Array = static_cast<D_csmString*>(D_csmAlloc(4 * sizeof(D_csmString), __LINE__));
    v->Capacity = 4;
    const char* texts[] = {"one", "a text long enough to be kept on the heap, not inside the string itself", "three"};
    for (const char* t : texts) new (&v->Array[v->Count++]) D_csmString(t);
    // Gives the heap string a wide cache too, so Clear must free that as well.
    v->Array[1].GetWideString();
    EXPECT_EQ(v->GetSize(), 3);
    v->Clear();
    EXPECT_EQ(v->Array, nullptr);
    EXPECT_EQ(v->Count, 0);
    EXPECT_EQ(v->Capacity, 0);
    // A second Clear finds no array and changes nothing.
    v->Clear();  // twice is harmless
    D_csmDelete(v);

    // Saved render states have no destructor: only the array goes.
    auto* states = D_csmNew<D_csmVector<D_CubismRenderState_RaZod::Stored>>(__LINE__);
    states->Array = static_cast<D_CubismRenderState_RaZod::Stored*>(
        D_csmAlloc(2 * sizeof(D_CubismRenderState_RaZod::Stored), __LINE__));
    states->Count = states->Capacity = 2;
    D_csmDelete(states);
    // Back at the starting count: both vectors, their arrays and every string allocation were
    // freed.
    EXPECT_EQ(Memory_GetAllocCount(), before);
}

class JsonValues : public ::testing::Test {
protected:
    // The shared values exist only between these two calls.
    void SetUp() override { Live2D_CreateJsonStatics(); }
    void TearDown() override { Live2D_ReleaseJsonStatics(); }
};

TEST_F(JsonValues, SharedValuesAndTheirTexts) {
    ASSERT_NE(D_JsonValue::TrueValue, nullptr);
    ASSERT_NE(D_JsonValue::FalseValue, nullptr);
    ASSERT_NE(D_JsonValue::ErrorValue, nullptr);
    ASSERT_NE(D_JsonValue::NullValue, nullptr);
    ASSERT_NE(D_JsonValue::EmptyKeys, nullptr);
    EXPECT_STREQ(D_JsonValue::NullValue->GetRawString(), "D_JsonNullValue");
    EXPECT_STREQ(D_JsonValue::TrueValue->GetRawString(), "true");
    EXPECT_STREQ(D_JsonValue::FalseValue->GetRawString(), "false");
    EXPECT_STREQ(D_JsonValue::ErrorValue->GetRawString(), "ERROR");
    EXPECT_TRUE(D_JsonValue::TrueValue->ToBoolean(false));
    EXPECT_FALSE(D_JsonValue::FalseValue->ToBoolean(true));
    EXPECT_EQ(D_JsonValue::EmptyKeys->GetSize(), 0);
}

TEST_F(JsonValues, ElementsOfANonContainerAreTheErrorValue) {
    D_JsonString text("name");
    // The D_csmString-key form also writes the type-mismatch text into the shared error value.
    D_JsonValue* third = text.ElementAt(D_csmString("key"));
    EXPECT_EQ(third, D_JsonValue::ErrorValue);
    EXPECT_STREQ(third->GetRawString(), "D_JsonError:type mismatch");
    // The first two forms answer the same object and leave its text as it is.
    D_JsonValue::ErrorValue->SetErrorText("ERROR");
    EXPECT_EQ(text.ElementAt(0), D_JsonValue::ErrorValue);
    EXPECT_EQ(text.ElementAt("key"), D_JsonValue::ErrorValue);
    EXPECT_STREQ(D_JsonValue::ErrorValue->GetRawString(), "ERROR");
    text.ElementAt(D_csmString("key"));
    EXPECT_EQ(text.ElementAt(3), D_JsonValue::ErrorValue);
    EXPECT_STREQ(D_JsonValue::ErrorValue->GetRawString(), "D_JsonError:type mismatch");
    EXPECT_EQ(text.GetKeys(), D_JsonValue::EmptyKeys);
    // Other values ignore an error text; the error value keeps it.
    EXPECT_EQ(D_JsonValue::TrueValue->SetErrorText("x"), D_JsonValue::ErrorValue);
    EXPECT_STREQ(D_JsonValue::ErrorValue->GetRawString(), "D_JsonError:type mismatch");
}

TEST_F(JsonValues, KindsAndDefaults) {
    D_JsonString text("abc");
    // The false argument makes an error of its own, which the table below expects not to be
    // static.
    D_JsonError ownError("bad", false);
    struct Case {
        const char* name;
        D_JsonValue* value;
        bool isError, isNull, isBool, isString, isStatic;
    };
    // An error counts as a string as well. Only the shared values are static.
    const Case cases[] = {
        {"string", &text, false, false, false, true, false},
        {"error (own)", &ownError, true, false, false, true, false},
        {"error (shared)", D_JsonValue::ErrorValue, true, false, false, true, true},
        {"null", D_JsonValue::NullValue, false, true, false, false, true},
        {"true", D_JsonValue::TrueValue, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        D_JsonValue* v = c.value;
        EXPECT_EQ(v->IsError(), c.isError) << c.name;
        EXPECT_EQ(v->IsNull(), c.isNull) << c.name;
        EXPECT_EQ(v->IsBool(), c.isBool) << c.name;
        EXPECT_EQ(v->IsString(), c.isString) << c.name;
        EXPECT_EQ(v->IsStatic(), c.isStatic) << c.name;
        EXPECT_FALSE(v->IsNumber() || v->IsArray() || v->IsMap()) << c.name;
        EXPECT_EQ(v->ToInt(7), 7) << c.name;
        EXPECT_EQ(v->ToFloat(2.5f), 2.5f) << c.name;
        EXPECT_EQ(v->GetSize(), 0) << c.name;
        int marker = 0;
        // Neither view getter finds an array or map here, so each hands back the default pointer
        // it was given.
        EXPECT_EQ(v->GetArrayView(&marker), &marker) << c.name;
        EXPECT_EQ(v->GetMapView(&marker), &marker) << c.name;
        EXPECT_FALSE(v->Equals(1) || v->Equals(1.0f)) << c.name;
    }
    EXPECT_TRUE(text.Equals("abc"));
    EXPECT_FALSE(text.Equals("abd"));
    EXPECT_TRUE(text.Equals(D_csmString("abc")));
    EXPECT_TRUE(ownError.Equals("bad"));
    // The null value does not equal its own raw text.
    EXPECT_FALSE(D_JsonValue::NullValue->Equals("D_JsonNullValue"));
    EXPECT_TRUE(D_JsonValue::TrueValue->Equals(true));
    EXPECT_FALSE(D_JsonValue::TrueValue->Equals(false));
    EXPECT_FALSE(text.Equals(true));
    SetNarrowCharCodeFormat(DX_CHARCODEFORMAT_UTF8);
    EXPECT_STREQ(text.GetNarrowString(), "abc");
    EXPECT_EQ(std::u16string(D_JsonValue::TrueValue->GetWideString()), u"true");
}

TEST(JsonStatics, ReleasingTwiceIsHarmless) {
    const int before = Memory_GetAllocCount();
    Live2D_CreateJsonStatics();
    // Gives NullValue a wide cache, so the release must free it too.
    D_JsonValue::NullValue->GetWideString();
    Live2D_ReleaseJsonStatics();
    // The release sets the shared pointers back to null, so the second release finds nothing to
    // free.
    EXPECT_EQ(D_JsonValue::TrueValue, nullptr);
    EXPECT_EQ(D_JsonValue::EmptyKeys, nullptr);
    Live2D_ReleaseJsonStatics();
    EXPECT_EQ(Memory_GetAllocCount(), before);
}

}  // namespace
