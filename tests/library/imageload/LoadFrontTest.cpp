// The loading front: reader order, the options that post-process an image, the alpha companion and its name.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ImageFileBuilders.h"
#include "ImageLoadTestSupport.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxBaseImageSave.h"
#include "Library/Main/VeVovori.h"

using namespace RaZod;
using namespace ImageFileBuilders;
using ImageLoadTestSupport::Image;

namespace {

// Each reader stub appends its name here, so a test can compare the exact order in which readers
// were tried; SetUp clears it.
std::vector<std::string> g_calls;

// Always refuses with -1, so loading moves on to the next reader.
int RecordingPlatformReader(StreamData*, BASEIMAGE*, int) {
    g_calls.push_back("platform");
    return -1;
}

// Takes anything: a 1 x 1 A8R8G8B8 image.
int TakingPlatformReader(StreamData*, BASEIMAGE* image, int) {
    g_calls.push_back("platform");
    return AllocBaseImageARGB8(1, 1, image);
}

int RecordingUserReader(StreamData*, BASEIMAGE*) {
    g_calls.push_back("user");
    return -1;
}

// A 2 x 1 24-bit BMP: magenta, then red.
Bytes MagentaAndRed() {
    // Pixels are stored blue, green, red: FF 00 FF is magenta and 00 00 FF red, then two padding
    // bytes round the 6-byte row up to 8.
    return Bmp(2, 1, 24, 0, {}, Bytes{0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0, 0});
}

class LoadFront : public ::testing::Test {
protected:
    // The reader tables and PlatformReadersLast are globals, so each test starts with no platform
    // or user reader and gets the ordering flag back in TearDown.
    void SetUp() override {
        BaseImage_Initialize();
        g_calls.clear();
        saved_ = PlatformReadersLast;
        PlatformImageReaders[0] = nullptr;
        UserImageReaders.count = 0;
    }
    void TearDown() override {
        PlatformReadersLast = saved_;
        PlatformImageReaders[0] = nullptr;
        UserImageReaders.count = 0;
    }
    static ImageLoadSettings Settings() {
        ImageLoadSettings s;
        FillImageLoadSettings(&s, 0);
        return s;
    }
    static int FromMemory(const ImageLoadSettings& s, const Bytes& file, BASEIMAGE* image, int reverseX = 0,
                          int notUseTransColor = 0, int makeDIB = 0) {
        return LoadBaseImageOrDIB(&s, nullptr, file.data(), file.size(), 1, makeDIB, reverseX, notUseTransColor, image,
                                  nullptr, nullptr);
    }
    int saved_ = 0;
};

TEST_F(LoadFront, ReaderOrderFollowsPlatformReadersLast) {
    const Bytes bmp = MagentaAndRed();
    const Bytes unknown = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
    UserImageReaders.readers[0] = RecordingUserReader;
    UserImageReaders.count = 1;
    PlatformImageReaders[0] = RecordingPlatformReader;

    // Before the imaging layer starts the platform reader goes first; the built-in readers follow.
    PlatformReadersLast = 0;
    // With the flag at 0 both stubs refuse, the user reader first, and the built-in BMP reader
    // then takes the data.
    Image first;
    EXPECT_EQ(FromMemory(Settings(), bmp, &first.base), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"user", "platform"}));
    EXPECT_EQ(first.base.width, 2);

    // Afterwards it is tried last, only when no built-in reader took the data.
    PlatformReadersLast = 1;
    g_calls.clear();
    Image second;
    // With the flag at 1 the BMP reader accepts before the platform stub's turn, so only the user
    // reader is recorded.
    EXPECT_EQ(FromMemory(Settings(), bmp, &second.base), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"user"}));

    PlatformImageReaders[0] = TakingPlatformReader;
    g_calls.clear();
    Image third;
    // No built-in reader takes these bytes, as the expected calls show, so the platform reader is
    // reached last and supplies its 1 x 1 image.
    EXPECT_EQ(FromMemory(Settings(), unknown, &third.base), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"user", "platform"}));
    EXPECT_EQ(third.base.width, 1);
}

TEST_F(LoadFront, NothingAcceptsLeavesTheImageUntouched) {
    BASEIMAGE image;
    // Filling with 0x5A makes any write by a failing load show up in the memcmp below.
    std::memset(&image, 0x5A, sizeof image);
    const BASEIMAGE before = image;
    EXPECT_EQ(FromMemory(Settings(), Bytes{1, 2, 3, 4, 5, 6, 7, 8}, &image), -1);
    EXPECT_EQ(std::memcmp(&image, &before, sizeof image), 0);
    const ImageLoadSettings s = Settings();
    // A null buffer of size zero in memory mode and a file that does not exist both give -1.
    EXPECT_EQ(LoadBaseImageOrDIB(&s, nullptr, nullptr, 0, 1, 0, 0, 0, &image, nullptr, nullptr), -1);
    EXPECT_EQ(LoadBaseImageOrDIB(&s, u"no such file.bmp", nullptr, 0, 0, 0, 0, 0, &image, nullptr, nullptr), -1);
}

TEST_F(LoadFront, PremultiplyTurnsTheTransparentColourIntoTransparentBlack) {
    ImageLoadSettings s = Settings();
    s.premultiplyAlpha = 1;
    s.useTransColor = 1;
    // The key is the left pixel's magenta; with premultiplied alpha that pixel becomes all zero
    // while red keeps full alpha.
    s.transColor = 0x00FF00FF;
    Image img;
    ASSERT_EQ(FromMemory(s, MagentaAndRed(), &img.base), 0);
    EXPECT_EQ(img.base.format.alphaMask, 0xFF000000u);
    EXPECT_EQ(img.At(0, 0), 0x00000000u);
    EXPECT_EQ(img.At(1, 0), 0xFFFF0000u);

    // Without the transparent-colour pass an image without alpha stays as it was.
    Image plain;
    // The last argument sets notUseTransColor, so nothing is keyed and the 3-byte BGR pixels come
    // back as stored.
    ASSERT_EQ(FromMemory(s, MagentaAndRed(), &plain.base, 0, 1), 0);
    EXPECT_EQ(plain.base.format.bytesPerPixel, 3);
    EXPECT_EQ(plain.At(0, 0), 0xFF00FFu);
}

TEST_F(LoadFront, OnlyReverseXOneMirrors) {
    struct Case {
        int reverseX;
        std::uint32_t left;
    };
    // Values other than 1, here 0 and 2, keep magenta on the left; only 1 swaps it with red.
    for (const Case& c : {Case{0, 0xFF00FF}, Case{1, 0xFF0000}, Case{2, 0xFF00FF}}) {
        Image img;
        ASSERT_EQ(FromMemory(Settings(), MagentaAndRed(), &img.base, c.reverseX), 0);
        EXPECT_EQ(img.At(0, 0), c.left) << c.reverseX;
    }
}

TEST_F(LoadFront, BitmapRequestsGiveABitmapButFormatOnlyAnswersTheRecord) {
    BASEIMAGE image{};
    void* info = nullptr;
    void* bits = nullptr;
    ImageLoadSettings s = Settings();
    const Bytes bmp = MagentaAndRed();
    // makeDIB = 1 with both output pointers yields a BITMAPINFO and a bits buffer, which the
    // caller frees with Memory_Free.
    ASSERT_EQ(LoadBaseImageOrDIB(&s, nullptr, bmp.data(), bmp.size(), 1, 1, 0, 0, &image, &info, &bits), 0);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(static_cast<const Win32::BITMAPINFO*>(info)->bmiHeader.biWidth, 2);
    Memory_Free(info);
    Memory_Free(bits);
    info = bits = nullptr;
    ImageLoadSettings formatOnly;
    FillImageLoadSettings(&formatOnly, 1);
    Image img;
    // Settings filled for format only still return 0 and the width, but leave the pixel pointer
    // null.
    EXPECT_EQ(LoadBaseImageOrDIB(&formatOnly, nullptr, bmp.data(), bmp.size(), 1, 1, 0, 0, &img.base, &info, &bits), 0);
    EXPECT_EQ(img.base.width, 2);
    EXPECT_EQ(img.base.pixels, nullptr);
}

TEST_F(LoadFront, AlphaCompanionFromFileAndMemory) {
    const Bytes colour = MagentaAndRed();
    const Bytes alpha = Bmp(1, 1, 24, 0, {}, Bytes{1, 2, 3, 0});
    // Removing both files first keeps a companion left from an earlier run from changing the first
    // expectation.
    std::remove("chara.bmp");
    std::remove("chara_a.bmp");
    {
        std::FILE* f = std::fopen("chara.bmp", "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(colour.data(), 1, colour.size(), f);
        std::fclose(f);
    }
    ImageLoadSettings s = Settings();
    {
        Image img, a;
        // With only chara.bmp present the call returns 1 and the alpha image gets no pixels.
        EXPECT_EQ(LoadBaseImagePlusAlpha(&s, u"chara.bmp", nullptr, 0, 0, nullptr, 0, 0, &img.base, &a.base, 0, 0), 1);
        EXPECT_EQ(img.base.width, 2);
        EXPECT_EQ(a.base.pixels, nullptr);
    }
    {
        std::FILE* f = std::fopen("chara_a.bmp", "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(alpha.data(), 1, alpha.size(), f);
        std::fclose(f);
    }
    {
        Image img, a;
        EXPECT_EQ(LoadBaseImagePlusAlpha(&s, u"chara.bmp", nullptr, 0, 0, nullptr, 0, 0, &img.base, &a.base, 0, 0), 0);
        EXPECT_EQ(a.base.width, 1);
        // The alpha BMP's bytes 1, 2, 3 read back as 0x030201 because At assembles bytes from the
        // highest address down.
        EXPECT_EQ(a.At(0, 0), 0x030201u);
    }
    {
        Image img, a, b, c, d;
        EXPECT_EQ(LoadBaseImagePlusAlpha(&s, nullptr, colour.data(), colour.size(), 1, alpha.data(), alpha.size(), 1,
                                         &img.base, &a.base, 0, 0),
                  0);
        EXPECT_EQ(a.base.width, 1);
        // Changing the flag after the alpha data from 1 to 2 gives 1 and no alpha pixels; a
        // missing main file gives -1 even with a null alpha pointer.
        EXPECT_EQ(LoadBaseImagePlusAlpha(&s, nullptr, colour.data(), colour.size(), 1, alpha.data(), alpha.size(), 2,
                                         &b.base, &c.base, 0, 0),
                  1);
        EXPECT_EQ(c.base.pixels, nullptr);
        EXPECT_EQ(LoadBaseImagePlusAlpha(&s, u"missing.bmp", nullptr, 0, 0, nullptr, 0, 0, &d.base, nullptr, 0, 0), -1);
    }
    std::remove("chara.bmp");
    std::remove("chara_a.bmp");
}

TEST(AlphaImageFileName, UnderscoreAGoesBeforeTheLastDot) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"chara.png", u"chara_a.png"},
        {u"chara", u"chara_a"},
        {u"pics.old\\chara", u"pics_a.old\\chara"},
        {u"a.b.bmp", u"a.b_a.bmp"},
        {u"", u"_a"},
    };
    // The cases show the insert point is the last dot anywhere in the string, even inside a
    // directory name, and that a name without a dot gets _a appended.
    for (const auto& [in, out] : cases) {
        // The size argument is in bytes, hence sizeof rather than the element count.
        char16_t buffer[3072 / 2];
        ASSERT_EQ(MakeAlphaImageFileName(in.c_str(), buffer, sizeof buffer), 0);
        EXPECT_EQ(std::u16string(buffer), out);
    }
    // A small buffer is never overrun and stays terminated.
    char16_t small[4];
    // Four char16_t are 8 bytes, so the output is cut to three characters plus the terminator.
    MakeAlphaImageFileName(u"character.png", small, sizeof small);
    EXPECT_EQ(std::u16string(small).size(), 3u);
}

}  // namespace
