// The outputs' own rules: ASIO's sample-type table, driver number and buffer size, the waveOut buffer length,
// and the registry and class-id services the ASIO driver list is read through.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Platform/Win32/kernel/Registry.h"
#include "Platform/Win32/shell/Com.h"
#include "Platform/Win32/sound/AsioDriver.h"
#include "Platform/Win32/sound/XAudio2.h"

using namespace RaZod;

namespace {

// Checks the pure helpers behind the Windows sound outputs against fixed expected answers. It
// covers the ASIO sample-type lookup and the WAVEFORMATEXTENSIBLE built from one of its rows, and
// the clamping of the ASIO driver number and buffer size. It also covers the waveOut buffer length
// and the registry and CLSID-parsing calls used to read the ASIO driver list. Last comes
// X3DAudio's panning, distance volume and Doppler factor. Each test builds its own inputs, and the
// registry test closes the keys it opens.
TEST(OutputRules, AsioSampleTypeRows) {
    struct Row {
        int type;
        const char16_t* name;
        int bits, valid, isFloat, msbFirst, mixable;
    };
    // Types 5 and 39 lie inside the table's range but have no entry. The lookup still returns 0
    // for them, with a null name and every field zero.
    const Row rows[] = {
        {0, u"ASIOSTInt16MSB", 16, 16, 0, 1, 0},     {3, u"ASIOSTFloat32MSB", 32, 32, 1, 1, 0},
        {11, u"ASIOSTInt32MSB24", 32, 24, 0, 1, 0},  {16, u"ASIOSTInt16LSB", 16, 16, 0, 0, 1},
        {17, u"ASIOSTInt24LSB", 24, 24, 0, 0, 1},    {18, u"ASIOSTInt32LSB", 32, 32, 0, 0, 1},
        {19, u"ASIOSTFloat32LSB", 32, 32, 1, 0, 1},  {20, u"ASIOSTFloat64LSB", 64, 64, 1, 0, 0},
        {25, u"ASIOSTInt32LSB18", 32, 18, 0, 0, 0},  {27, u"ASIOSTInt32LSB24", 32, 24, 0, 0, 1},
        {33, u"ASIOSTDSDInt8MSB1", 8, 8, 0, 1, 0},   {40, u"ASIOSTDSDInt8NER8", 8, 8, 0, 0, 0},
        {5, nullptr, 0, 0, 0, 0, 0},                 {39, nullptr, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        AsioSampleTypeInfo info{};
        ASSERT_EQ(SoundWin_GetAsioSampleType(r.type, &info), 0) << r.type;
        // A null Name is mapped to an empty string on both sides, so an empty row compares equal
        // without building a u16string from a null pointer.
        EXPECT_EQ(info.Name ? std::u16string(info.Name) : std::u16string(), r.name ? std::u16string(r.name) : u"")
            << r.type;
        EXPECT_EQ(info.Bits, r.bits) << r.type;
        EXPECT_EQ(info.ValidBits, r.valid) << r.type;
        EXPECT_EQ(info.Float, r.isFloat) << r.type;
        EXPECT_EQ(info.MsbFirst, r.msbFirst) << r.type;
        // Mixability is a separate answer from the row. In this table only Int16LSB, Int24LSB,
        // Int32LSB, Float32LSB and Int32LSB24 are mixable, not Float64LSB or Int32LSB18.
        EXPECT_EQ(SoundWin_AsioSampleTypeMixable(r.type), r.mixable) << r.type;
    }
    // Past either end of the table there is no row to read.
    AsioSampleTypeInfo info{};
    // Type 41 is the first number past the last row; negative and far-out types fail the same way,
    // and Mixable answers 0 for them.
    EXPECT_EQ(SoundWin_GetAsioSampleType(41, &info), -1);
    EXPECT_EQ(SoundWin_GetAsioSampleType(-1, &info), -1);
    EXPECT_EQ(SoundWin_GetAsioSampleType(1000, &info), -1);
    EXPECT_EQ(SoundWin_AsioSampleTypeMixable(41), 0);

    Win32::WAVEFORMATEXTENSIBLE format{};
    SoundWin_GetAsioSampleType(19, &info);
    // The rate 44100.7 is expected to become 44100, so it is cut, not rounded. Float32LSB gives 4
    // bytes a sample, so nBlockAlign 8 means two channels and nAvgBytesPerSec is 44100 × 8 =
    // 352800.
    SoundWin_AsioDeviceFormat(info, 44100.7, &format);
    EXPECT_EQ(format.Format.wFormatTag, Win32::WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(format.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.Format.wBitsPerSample, 32);
    EXPECT_EQ(format.Format.nBlockAlign, 8);
    EXPECT_EQ(format.Format.nAvgBytesPerSec, 44100u * 8);
    EXPECT_EQ(format.Format.cbSize, 22);
    EXPECT_EQ(format.wValidBitsPerSample, 32);
    EXPECT_EQ(format.dwChannelMask, 3u);
    EXPECT_TRUE(Win32::IsEqualGUID(format.SubFormat, Win32::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT));
    // format is reused without being cleared, so AsioDeviceFormat must write every checked field
    // itself. For Int16MSB, 2 bytes × 2 channels give nBlockAlign 4 and the PCM subtype.
    SoundWin_GetAsioSampleType(0, &info);
    SoundWin_AsioDeviceFormat(info, 48000.0, &format);
    EXPECT_EQ(format.Format.nBlockAlign, 4);
    EXPECT_TRUE(Win32::IsEqualGUID(format.SubFormat, Win32::KSDATAFORMAT_SUBTYPE_PCM));
}

TEST(OutputRules, AsioDriverNumberAndBufferSize) {
    // The driver number is clamped into 0 .. count − 1: with 2 drivers, 5 becomes 1 and −3 becomes
    // 0.
    EXPECT_EQ(SoundWin_AsioDriverNumber(5, 2), 1);
    EXPECT_EQ(SoundWin_AsioDriverNumber(-3, 2), 0);
    EXPECT_EQ(SoundWin_AsioDriverNumber(1, 2), 1);
    EXPECT_EQ(SoundWin_AsioDriverNumber(0, 1), 0);
    struct Size {
        int flag, setting, want;
    };
    // With flag 0 or a negative setting the default 512 is used. Otherwise the setting is clamped
    // to [64, 2048]: 10 → 64 and 4096 → 2048, while 100 is kept.
    for (Size c : {Size{1, 10, 64}, Size{1, 100, 100}, Size{1, 4096, 2048}, Size{0, 100, 512}, Size{1, -1, 512}})
        EXPECT_EQ(SoundWin_AsioBufferSize(c.flag, c.setting, 64, 2048, 512), c.want) << c.flag << " " << c.setting;
}

TEST(OutputRules, WaveOutBufferLength) {
    // The default length is a thirtieth of a second: 44100 / 30 = 1470 and 48000 / 30 = 1600. It
    // is used unless the flag is set and the setting is positive.
    EXPECT_EQ(SoundWin_WaveOutBufferFrames(0, 0, 44100), 1470);
    EXPECT_EQ(SoundWin_WaveOutBufferFrames(1, 0, 44100), 1470);
    EXPECT_EQ(SoundWin_WaveOutBufferFrames(1, -5, 48000), 1600);
    EXPECT_EQ(SoundWin_WaveOutBufferFrames(1, 700, 44100), 700);
    EXPECT_EQ(SoundWin_WaveOutBufferFrames(0, 700, 44100), 1470);
}

TEST(OutputRules, TheAsioDriverIsListedInTheRegistry) {
    Win32::HKEY asio = nullptr;
    // The key is opened by a lower-case path and later by a lower-case subkey name while the
    // stored name is "SDL Audio", so lookups ignore case.
    ASSERT_EQ(Win32::RegOpenKeyW(Win32::HKEY_LOCAL_MACHINE, u"software\\asio", &asio), 0);
    char16_t name[256];
    ASSERT_EQ(Win32::RegEnumKeyW(asio, 0, name, 256), 0);
    EXPECT_EQ(std::u16string(name), u"SDL Audio");
    // Only one driver subkey exists: index 1 reports the end of the list, and a 4-character buffer
    // is too short for the name at index 0.
    EXPECT_EQ(Win32::RegEnumKeyW(asio, 1, name, 256), static_cast<Win32::LONG>(Win32::ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(Win32::RegEnumKeyW(asio, 0, name, 4), static_cast<Win32::LONG>(Win32::ERROR_MORE_DATA));
    Win32::HKEY driver = nullptr;
    ASSERT_EQ(Win32::RegOpenKeyExW(asio, u"sdl audio", 0, Win32::KEY_READ, &driver), 0);
    char16_t text[64] = {};
    Win32::DWORD bytes = sizeof text;
    Win32::DWORD type = 0;
    ASSERT_EQ(Win32::RegQueryValueExW(driver, u"clsid", nullptr, &type, reinterpret_cast<Win32::BYTE*>(text), &bytes),
              0);
    EXPECT_EQ(type, Win32::REG_SZ);
    // The size is counted in bytes and includes the terminator: a braced GUID is 38 UTF-16 units,
    // plus 1, × 2.
    EXPECT_EQ(bytes, 39u * 2);
    Win32::CLSID id{};
    ASSERT_EQ(Win32::CLSIDFromString(text, &id), Win32::S_OK);
    EXPECT_TRUE(Win32::IsEqualGUID(id, Win32::CLSID_SdlAsioDriver));
    // A 4-byte buffer is too small for the Description value, so the query reports
    // ERROR_MORE_DATA.
    bytes = 4;
    EXPECT_EQ(Win32::RegQueryValueExW(driver, u"Description", nullptr, nullptr, reinterpret_cast<Win32::BYTE*>(text),
                                      &bytes),
              static_cast<Win32::LONG>(Win32::ERROR_MORE_DATA));
    // A missing value is reported as not found even with null type, data and size pointers.
    EXPECT_EQ(Win32::RegQueryValueExW(driver, u"missing", nullptr, nullptr, nullptr, nullptr),
              static_cast<Win32::LONG>(Win32::ERROR_FILE_NOT_FOUND));
    Win32::HKEY none = nullptr;
    // A path of several levels that does not exist fails without creating anything into none.
    EXPECT_EQ(Win32::RegOpenKeyW(asio, u"nothing\\here", &none), static_cast<Win32::LONG>(Win32::ERROR_FILE_NOT_FOUND));
    Win32::RegCloseKey(driver);
    Win32::RegCloseKey(asio);

    // The strings, in order: empty, one hex digit short in the last group, two digits too many, an
    // underscore where a dash belongs, and a non-hex 'G'.
    for (const char16_t* bad : {u"", u"{6F3A9C12-58B4-4D2E-9A61-2C7E0B93D41}", u"{6F3A9C12-58B4-4D2E-9A61-2C7E0B93D4155}",
                                u"{6F3A9C12-58B4-4D2E-9A61_2C7E0B93D415}", u"{6F3A9C1G-58B4-4D2E-9A61-2C7E0B93D415}"})
        EXPECT_NE(Win32::CLSIDFromString(bad, &id), Win32::S_OK) << std::string(bad, bad + 1);
}

TEST(OutputRules, X3DAudioPansAnEmitterMovedFromLeftToRight) {
    Win32::X3DAUDIO_HANDLE instance{};
    ASSERT_EQ(Win32::X3DAudioInitialize(0x3, 343.5f, instance), Win32::S_OK);
    Win32::X3DAUDIO_LISTENER listener{};
    listener.OrientFront = {0.0f, 0.0f, 1.0f};
    listener.OrientTop = {0.0f, 1.0f, 0.0f};
    // A linear curve from volume 1 at distance 0 to 0 at the scaled distance 1. With
    // CurveDistanceScaler 14, an emitter d away gets 1 − d / 14.
    Win32::X3DAUDIO_DISTANCE_CURVE_POINT points[2] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    Win32::X3DAUDIO_DISTANCE_CURVE curve{points, 2};
    Win32::X3DAUDIO_EMITTER emitter{};
    emitter.OrientFront = {0.0f, 0.0f, 1.0f};
    emitter.OrientTop = {0.0f, 1.0f, 0.0f};
    emitter.ChannelCount = 1;
    emitter.pVolumeCurve = &curve;
    emitter.CurveDistanceScaler = 14.0f;
    emitter.DopplerScaler = 1.0f;
    float previousBalance = -2.0f;
    // Five positions at x = −7, −3.5, 0, 3.5 and 7, each 3 ahead. previousBalance starts at −2,
    // below any possible (R − L) / (R + L), so the first step always passes.
    for (float x = -7.0f; x <= 7.0f; x += 3.5f) {
        emitter.Position = {x, 0.0f, 3.0f};
        float matrix[2] = {};
        Win32::X3DAUDIO_DSP_SETTINGS settings{};
        settings.pMatrixCoefficients = matrix;
        settings.SrcChannelCount = 1;
        settings.DstChannelCount = 2;
        Win32::X3DAudioCalculate(instance, &listener, &emitter, 0x3D, &settings);
        const float balance = (matrix[1] - matrix[0]) / (matrix[0] + matrix[1]);
        EXPECT_GT(balance, previousBalance) << x;
        previousBalance = balance;
        // For x = −7, distance = √58 ≈ 7.616, so the expected L² + R² is (1 − 0.544)² ≈ 0.208.
        const float distance = std::sqrt(x * x + 9.0f);
        // Equal power: the two sides carry the curve's volume between them.
        EXPECT_NEAR(matrix[0] * matrix[0] + matrix[1] * matrix[1], std::pow(1.0f - distance / 14.0f, 2.0f), 1e-4f)
            << x;
        // The emitter has no velocity in this loop, so there is no pitch change.
        EXPECT_FLOAT_EQ(settings.DopplerFactor, 1.0f);
    }
    // The last position, x = 7, must lean clearly to the right channel.
    EXPECT_GT(previousBalance, 0.5f);
    // Moving away at a tenth of the speed of sound lowers the pitch.
    emitter.Position = {0.0f, 0.0f, 5.0f};
    // 34.35 is 343.5 / 10. A receding source gives c / (c + v) = 1 / 1.1.
    emitter.Velocity = {0.0f, 0.0f, 34.35f};
    Win32::X3DAUDIO_DSP_SETTINGS settings{};
    Win32::X3DAudioCalculate(instance, &listener, &emitter, 0x20, &settings);
    EXPECT_NEAR(settings.DopplerFactor, 1.0f / 1.1f, 1e-5f);
}

}  // namespace
