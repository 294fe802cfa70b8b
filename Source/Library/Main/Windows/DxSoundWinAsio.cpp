// The ASIO output: the registered drivers listed, one loaded, two output channels in its sample format, and the
// own mixer's sum written into each half-buffer the driver's buffer switch asks for.
#include <cstring>

#include "Library/Main/DxLog.h"
#include "Library/Main/DxSound.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Registry.h"
#include "Platform/Win32/sound/AsioDriver.h"
#include "Platform/Win32/shell/Com.h"
#include "Platform/Win32/user/User32Text.h"

namespace RaZod {

int AsioSettingsFlag = 0;
int AsioBufferSizeSetting = 0;
int AsioSampleRateSetting = 0;
int AsioDriverNumberSetting = 0;

namespace {

const AsioSampleTypeInfo kAsioSampleTypes[kAsioSampleTypeCount] = {
    {u"ASIOSTInt16MSB", 16, 16, 0, 1},    {u"ASIOSTInt24MSB", 24, 24, 0, 1},    {u"ASIOSTInt32MSB", 32, 32, 0, 1},
    {u"ASIOSTFloat32MSB", 32, 32, 1, 1},  {u"ASIOSTFloat64MSB", 64, 64, 1, 1},  {},
    {},                                   {},                                   {u"ASIOSTInt32MSB16", 32, 16, 0, 1},
    {u"ASIOSTInt32MSB18", 32, 18, 0, 1},  {u"ASIOSTInt32MSB20", 32, 20, 0, 1},  {u"ASIOSTInt32MSB24", 32, 24, 0, 1},
    {},                                   {},                                   {},
    {},                                   {u"ASIOSTInt16LSB", 16, 16, 0, 0},    {u"ASIOSTInt24LSB", 24, 24, 0, 0},
    {u"ASIOSTInt32LSB", 32, 32, 0, 0},    {u"ASIOSTFloat32LSB", 32, 32, 1, 0},  {u"ASIOSTFloat64LSB", 64, 64, 1, 0},
    {},                                   {},                                   {},
    {u"ASIOSTInt32LSB16", 32, 16, 0, 0},  {u"ASIOSTInt32LSB18", 32, 18, 0, 0},  {u"ASIOSTInt32LSB20", 32, 20, 0, 0},
    {u"ASIOSTInt32LSB24", 32, 24, 0, 0},  {},                                   {},
    {},                                   {},                                   {u"ASIOSTDSDInt8LSB1", 8, 8, 0, 0},
    {u"ASIOSTDSDInt8MSB1", 8, 8, 0, 1},   {},                                   {},
    {},                                   {},                                   {},
    {},                                   {u"ASIOSTDSDInt8NER8", 8, 8, 0, 0},
};

constexpr int kMaxDrivers = 32;

struct AsioDriverEntry {
    Win32::CLSID ClassId;
    char16_t Name[257];
    Win32::IASIO* Driver;
};

AsioDriverEntry Drivers[kMaxDrivers];
int DriverCount = 0;
int DriverInUse = -1;
Win32::ASIOBufferInfo BufferInfos[2];
Win32::ASIOCallbacks Callbacks{};
std::int32_t BufferSizeInUse = 0;
Win32::WAVEFORMATEXTENSIBLE AsioDeviceFormat{};
int AsioRunning = 0;

std::int32_t AsioMessage(std::int32_t, std::int32_t, void*, double*) { return 0; }

// Reads a string value into `text` (at most `bytes` bytes, always terminated); false when it cannot be had.
bool ReadString(Win32::HKEY key, const char16_t* name, char16_t* text, Win32::DWORD bytes) {
    // Leaves room for one char16_t terminator: the query may fill at most `size` bytes, and the
    // memset has already zeroed the last character, so the text ends in a null even when the value
    // fills the space.
    Win32::DWORD size = bytes - sizeof(char16_t);
    Win32::DWORD type = 0;
    std::memset(text, 0, bytes);
    return WINAPI_FN(RegQueryValueExW)(key, name, nullptr, &type, reinterpret_cast<Win32::BYTE*>(text), &size) ==
           static_cast<Win32::LONG>(Win32::ERROR_SUCCESS);
}

// Opens a subkey of `parent` for reading only; true only when the call answers ERROR_SUCCESS, and
// `*out` then holds a key the caller must close.
bool Open(Win32::HKEY parent, const char16_t* name, Win32::HKEY* out) {
    return WINAPI_FN(RegOpenKeyExW)(parent, name, 0, Win32::KEY_READ, out) ==
           static_cast<Win32::LONG>(Win32::ERROR_SUCCESS);
}

// Compares two null-terminated strings character by character, case included; both callers
// lower-case their text first, so the class ids match without regard to case.
bool SameText(const char16_t* a, const char16_t* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

std::size_t Length(const char16_t* text) {
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Finds the class-id key of `classId` (lower case) under HKEY_CLASSES_ROOT "clsid" and reads the path of its
// in-process server; false ends the enumeration.
bool ReadDriverPath(int index, const char16_t* classId, char16_t* path, Win32::DWORD pathBytes) {
    // The clsid key is opened afresh for each driver and closed on every path before returning,
    // whether or not the class id was found.
    Win32::HKEY classes = nullptr;
    if (!Open(Win32::HKEY_CLASSES_ROOT, u"clsid", &classes)) return false;
    bool found = false;
    char16_t name[1025];
    // Walks every subkey of clsid until RegEnumKeyW stops answering success, at the end of the
    // keys or on an error, and lower-cases each name so it can match the class id that
    // EnumerateDrivers lower-cased.
    for (Win32::DWORD i = 0;; ++i) {
        std::memset(name, 0, sizeof name);
        // Asks for at most 1024 characters, one fewer than the buffer holds, so the zeroed last
        // character keeps the name terminated.
        if (WINAPI_FN(RegEnumKeyW)(classes, i, name, 1024) != static_cast<Win32::LONG>(Win32::ERROR_SUCCESS)) break;
        WINAPI_FN(CharLowerBuffW)(name, static_cast<Win32::DWORD>(Length(name)));
        if (SameText(name, classId)) {
            found = true;
            break;
        }
    }
    // `read` turns true only when the class key, its InprocServer32 subkey and that subkey's value
    // have all been had; each key opened is closed again in reverse order.
    bool read = false;
    if (found) {
        Log_AddFormatUtf16(u"ASIOドライバNo.%d のCLSIDの情報を発見しました", index);
        Win32::HKEY classKey = nullptr;
        if (Open(classes, name, &classKey)) {
            Log_AddFormatUtf16(u"ASIOドライバNo.%d のCLSIDの情報階層の取得に成功しました", index);
            Win32::HKEY server = nullptr;
            if (Open(classKey, u"InprocServer32", &server)) {
                Log_AddFormatUtf16(u"ASIOドライバNo.%d のドライバのパスキーの取得に成功しました", index);
                // A null value name reads the key's default value, the path of the in-process
                // server DLL that EnumerateDrivers then checks on disk.
                if (ReadString(server, nullptr, path, pathBytes)) {
                    Log_AddFormatUtf16(u"ASIOドライバNo.%d のドライバのパスは %s です", index, path);
                    read = true;
                }
                Win32::RegCloseKey(server);
            }
            Win32::RegCloseKey(classKey);
        }
    }
    Win32::RegCloseKey(classes);
    return read;
}

// Rebuilds the driver list from HKEY_LOCAL_MACHINE "software\asio", one subkey per driver,
// stopping at kMaxDrivers entries; nothing is listed when that key cannot be opened.
void EnumerateDrivers() {
    DriverCount = 0;
    Win32::HKEY asio = nullptr;
    if (WINAPI_FN(RegOpenKeyW)(Win32::HKEY_LOCAL_MACHINE, u"software\\asio", &asio) !=
        static_cast<Win32::LONG>(Win32::ERROR_SUCCESS))
        return;
    // `i` counts every registry subkey visited, while DriverCount counts only those listed, so a
    // skipped subkey leaves the log's driver numbers ahead of the list's indices.
    for (int i = 0; DriverCount < kMaxDrivers; ++i) {
        char16_t keyName[257] = {};
        if (WINAPI_FN(RegEnumKeyW)(asio, static_cast<Win32::DWORD>(i), keyName, 256) !=
            static_cast<Win32::LONG>(Win32::ERROR_SUCCESS))
            break;
        if (i == 0) Log_AddTextUtf16(u"ASIOドライバのレジストリ階層を取得しました\n");
        Log_AddFormatUtf16(u"ASIOドライバNo.%d のドライバキー名は %s です", i, keyName);
        Win32::HKEY driverKey = nullptr;
        // A subkey that cannot be opened, a missing clsid value, a class id without a readable
        // server path, or one CLSIDFromString rejects all end the whole enumeration; only a
        // missing DLL or a path naming a directory skips to the next subkey.
        if (!Open(asio, keyName, &driverKey)) break;
        Log_AddFormatUtf16(u"ASIOドライバNo.%d のドライバキー階層の取得に成功しました", i);
        // Room for 128 characters and a terminator; ReadString is given the full size in bytes.
        char16_t classId[129];
        if (!ReadString(driverKey, u"clsid", classId, sizeof classId)) {
            Win32::RegCloseKey(driverKey);
            break;
        }
        WINAPI_FN(CharLowerBuffW)(classId, static_cast<Win32::DWORD>(Length(classId)));
        Log_AddFormatUtf16(u"ASIOドライバNo.%d のCLSIDは %s です", i, classId);
        char16_t path[257];
        if (!ReadDriverPath(i, classId, path, sizeof path)) {
            Win32::RegCloseKey(driverKey);
            break;
        }
        Win32::WIN32_FIND_DATAW found{};
        // FindFirstFileW is used only to learn whether the path names something on disk; the
        // handle is closed right away.
        const Win32::HANDLE search = WINAPI_FN(FindFirstFileW)(path, &found);
        if (search == Win32::INVALID_HANDLE_VALUE) {
            Log_AddFormatUtf16(u"ASIOドライバNo.%d のドライバDllの存在が確認できませんでした", i);
            Win32::RegCloseKey(driverKey);
            continue;
        }
        WINAPI_FN(FindClose)(search);
        // A path that names a directory is skipped like a missing file.
        if (found.dwFileAttributes & Win32::FILE_ATTRIBUTE_DIRECTORY) {
            Win32::RegCloseKey(driverKey);
            continue;
        }
        Log_AddFormatUtf16(u"ASIOドライバNo.%d のドライバDllの存在が確認できました", i);
        // The entry is filled in place but counted only by the increment below, so breaking off
        // after a failed CLSIDFromString leaves it outside the list.
        AsioDriverEntry& entry = Drivers[DriverCount];
        if (WINAPI_FN(CLSIDFromString)(classId, &entry.ClassId) != Win32::S_OK) {
            Win32::RegCloseKey(driverKey);
            break;
        }
        entry.Driver = nullptr;
        // The description is limited to 256 bytes here; the copied key name is at most 256
        // characters and fits the 257-character field, which the memset zeroes first, so it stays
        // terminated.
        const bool described = ReadString(driverKey, u"description", entry.Name, 256);
        if (!described) {
            std::memset(entry.Name, 0, sizeof entry.Name);
            std::memcpy(entry.Name, keyName, Length(keyName) * sizeof(char16_t));
        }
        ++DriverCount;
        Log_AddFormatUtf16(u"ASIOドライバNo.%d のドライバをリストに追加しました", i);
        Win32::RegCloseKey(driverKey);
        // A driver without a description ends the list.
        if (!described) break;
    }
    Win32::RegCloseKey(asio);
}

// Releases the interface of the loaded entry only, since no other entry is ever created; with no
// driver loaded it just leaves DriverInUse at -1.
void ReleaseDriver() {
    if (DriverInUse >= 0 && Drivers[DriverInUse].Driver) {
        Drivers[DriverInUse].Driver->Release();
        Drivers[DriverInUse].Driver = nullptr;
    }
    DriverInUse = -1;
}

// Shared failure path of SoundWin_StartAsio: undoes the log indent only when it was raised, logs
// the message, releases the driver and clears SoundOutputUp, AsioRequestFlag and OwnMixerActive,
// answering -1. Buffers already created must be disposed by the caller first.
int Fail(bool indented, const char16_t* message) {
    if (indented) Log_DecIndent();
    Log_AddTextUtf16(message);
    ReleaseDriver();
    SoundOutputUp = 0;
    AsioRequestFlag = 0;
    OwnMixerActive = 0;
    return -1;
}

}  // namespace

// `info` may be null, which only tests whether the type is in range; a type in range whose row is
// empty still answers 0 with a zeroed record.
int SoundWin_GetAsioSampleType(int type, AsioSampleTypeInfo* info) {
    // The table has 41 rows: any other type is no type at all.
    if (type < 0 || type >= kAsioSampleTypeCount) return -1;
    if (info) *info = kAsioSampleTypes[type];
    return 0;
}

// Clamps the chosen driver into 0..count-1: setting 5 with 3 drivers gives 2 and -1 gives 0; with
// count 0 any setting gives 0, which is why the caller checks DriverCount first.
int SoundWin_AsioDriverNumber(int setting, int count) {
    if (setting >= count) setting = count - 1;
    if (setting < 0) setting = 0;
    return setting;
}

// With the settings flag set, 100 against a range of 64..2048 gives 64 and 4096 gives 2048; with
// the flag clear or a negative setting the driver's preferred size is used unchanged.
std::int32_t SoundWin_AsioBufferSize(int settingsFlag, int setting, std::int32_t minimum, std::int32_t maximum,
                                     std::int32_t preferred) {
    if (!settingsFlag || setting < 0) return preferred;
    if (setting < minimum) return minimum;
    if (setting > maximum) return maximum;
    return setting;
}

// Called by the driver for each half-buffer: `index` picks the half, MixSoundBuffers writes the
// left channel into BufferInfos[0] and the right into BufferInfos[1] with the sample width in
// bytes taken from the device format, and outputReady then tells the driver the data is in place.
// Any other index, or no loaded driver, writes nothing.
void SoundWin_AsioBufferSwitch(std::int32_t index, std::int32_t) {
    const int bytes = AsioDeviceFormat.Format.wBitsPerSample / 8;
    if ((index != 0 && index != 1) || DriverInUse < 0) return;
    MixSoundBuffers(BufferInfos[0].buffers[index], BufferInfos[1].buffers[index], bytes,
                    static_cast<std::uint32_t>(BufferSizeInUse));
    Drivers[DriverInUse].Driver->outputReady();
}

// Only the rate changes: channels and sample width stay, so nBlockAlign is kept, and a 32-bit
// stereo device moving to 48000 Hz gets 48000 * 8 = 384000 bytes per second. The mixer's rate
// follows the device's.
void SoundWin_AsioSampleRateDidChange(double rate) {
    AsioDeviceFormat.Format.nSamplesPerSec = static_cast<Win32::DWORD>(rate);
    AsioDeviceFormat.Format.nAvgBytesPerSec = AsioDeviceFormat.Format.nSamplesPerSec * AsioDeviceFormat.Format.nBlockAlign;
    MixerOutputFormat.SampleRate = AsioDeviceFormat.Format.nSamplesPerSec;
}

// The steps run in the order the driver needs: load, init, buffer sizes, channel info, sample
// rate, createBuffers, the own mixer's work buffer, then start. Each failure goes through Fail and
// answers -1; success answers 0 with AsioRunning and SoundOutputUp set.
int SoundWin_StartAsio() {
    WinAPI_EnsureLoaded();
    Log_AddTextUtf16(u"ASIO の初期化を行います\n");
    // Set before anything else, so the sound-buffer layer mixes on its own instead of calling the
    // platform buffer functions; Fail clears it again.
    OwnMixerActive = 1;
    if (!WINAPI_HAS(CharLowerBuffW) || !WINAPI_HAS(RegOpenKeyW) || !WINAPI_HAS(RegEnumKeyW) ||
        !WINAPI_HAS(RegOpenKeyExW) || !WINAPI_HAS(RegQueryValueExW) || !WINAPI_HAS(FindFirstFileW) ||
        !WINAPI_HAS(CLSIDFromString) || !WINAPI_HAS(CoCreateInstance))
        return Fail(false, u"ASIO の使用に必要な API が使用できませんでした\n");

    Log_IncIndent();
    Log_AddTextUtf16(u"ASIOドライバの列挙を開始します\n");
    EnumerateDrivers();
    Log_AddTextUtf16(u"ASIOドライバの列挙が完了しました\n");
    if (DriverCount == 0) return Fail(true, u"ASIOドライバがみつかりませんでした\n");

    const int number = SoundWin_AsioDriverNumber(AsioDriverNumberSetting, DriverCount);
    Log_AddTextUtf16(u"ASIOドライバをロードします\n");
    void* created = nullptr;
    // The driver's class id is passed both as the class to create and as the interface to ask for.
    if (WINAPI_FN(CoCreateInstance)(Drivers[number].ClassId, nullptr, Win32::CLSCTX_INPROC_SERVER,
                                    Drivers[number].ClassId, &created) != Win32::S_OK ||
        !created)
        return Fail(true, u"ASIOドライバのロードに失敗しました\n");
    Drivers[number].Driver = static_cast<Win32::IASIO*>(created);
    DriverInUse = number;
    Win32::IASIO* driver = Drivers[number].Driver;

    Log_AddTextUtf16(u"ASIOドライバをロードに成功しました\n");
    Log_AddTextUtf16(u"ASIOを初期化します\n");
    // The driver's init takes the main window handle and answers false on failure.
    if (!driver->init(GetMainWindowHandle())) return Fail(true, u"ASIOの初期化に失敗しました\n");

    Log_AddTextUtf16(u"ASIOを初期化に成功しました\n");
    Log_AddTextUtf16(u"ASIOのバッファサイズを取得します\n");
    std::int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    if (driver->getBufferSize(&minimum, &maximum, &preferred, &granularity) != Win32::ASE_OK)
        return Fail(true, u"ASIOの作成可能なバッファサイズの取得に失敗しました\n");
    BufferSizeInUse = SoundWin_AsioBufferSize(AsioSettingsFlag, AsioBufferSizeSetting, minimum, maximum, preferred);
    Log_AddTextUtf16(u"ASIOのバッファサイズの取得に成功しました\n");
    Log_AddFormatUtf16(u"\t最小バッファサイズ   : %d", static_cast<int>(minimum));
    Log_AddFormatUtf16(u"\t最大バッファサイズ   : %d", static_cast<int>(maximum));
    Log_AddFormatUtf16(u"\t優先バッファサイズ   : %d", static_cast<int>(preferred));
    Log_AddFormatUtf16(u"\tバッファサイズの粒度 : %d", static_cast<int>(granularity));
    Log_AddFormatUtf16(u"\t使用するバッファサイズ : %d", static_cast<int>(BufferSizeInUse));

    // The two buffer records ask for output channels 0 and 1, the left and right of the mixer's
    // stereo sum.
    std::memset(BufferInfos, 0, sizeof BufferInfos);
    for (int c = 0; c < 2; ++c) {
        BufferInfos[c].isInput = Win32::ASIOFalse;
        BufferInfos[c].channelNum = c;
    }
    Log_AddTextUtf16(u"ASIOのチャンネル情報を取得します\n");
    // Only channel 0 is queried; its sample type is taken as the format of both channels.
    Win32::ASIOChannelInfo channel{};
    channel.channel = 0;
    channel.isInput = Win32::ASIOFalse;
    if (driver->getChannelInfo(&channel) != Win32::ASE_OK)
        return Fail(true, u"ASIOのチャンネル情報の取得に失敗しました\n");
    AsioSampleTypeInfo type{};
    // A type outside the table, or one the own mixer cannot write, cannot be played.
    if (SoundWin_GetAsioSampleType(channel.type, &type) != 0 || !SoundWin_AsioSampleTypeMixable(channel.type))
        return Fail(true, u"ASIOのチャンネル情報の取得に失敗しました\n");
    Log_AddTextUtf16(u"ASIOのチャンネル情報の取得に成功しました\n");
    Log_AddFormatUtf16(u"\tフォーマットタイプ : %s", type.Name);

    // Without the settings flag the driver is asked for 44100 Hz.
    const double wantedRate = AsioSettingsFlag ? static_cast<double>(AsioSampleRateSetting) : 44100.0;
    Log_AddFormatUtf16(u"ASIOのサンプルレートを %dHz に設定します", static_cast<int>(wantedRate));
    // A refused rate is only logged: the rate read back from the driver below is the one that is
    // used.
    Log_AddTextUtf16(driver->setSampleRate(wantedRate) == Win32::ASE_OK ? u"ASIOのサンプルレートの設定に成功しました\n"
                                                                        : u"ASIOのサンプルレートの設定に失敗しました\n");
    Log_AddTextUtf16(u"ASIOのサンプルレートを取得します\n");
    Win32::ASIOSampleRate rate = 0.0;
    // The negated range test also rejects a NaN rate, since every comparison with NaN is false.
    if (driver->getSampleRate(&rate) != Win32::ASE_OK || !(rate >= 1.0 && rate <= 1e7))
        return Fail(true, u"ASIOのサンプルレートの取得に失敗しました\n");
    Log_AddTextUtf16(u"ASIOのサンプルレートの取得に成功しました\n");
    Log_AddFormatUtf16(u"\tサンプルレート : %.3f", rate);

    // The mixer's output format is taken from the device format, so the sum comes out in the
    // channel's container and valid bits.
    SoundWin_AsioDeviceFormat(type, rate, &AsioDeviceFormat);
    MixerOutputFormat.Channels = 2;
    MixerOutputFormat.SampleRate = AsioDeviceFormat.Format.nSamplesPerSec;
    MixerOutputFormat.ContainerBits = AsioDeviceFormat.Format.wBitsPerSample;
    MixerOutputFormat.ValidBits = type.ValidBits;
    MixerOutputFormat.Float = type.Float;

    // Callbacks lives at namespace scope because createBuffers is given its address;
    // bufferSwitchTimeInfo is left null, so the driver is offered only bufferSwitch.
    Callbacks.bufferSwitch = SoundWin_AsioBufferSwitch;
    Callbacks.sampleRateDidChange = SoundWin_AsioSampleRateDidChange;
    Callbacks.asioMessage = AsioMessage;
    Callbacks.bufferSwitchTimeInfo = nullptr;
    Log_AddTextUtf16(u"ASIOのバッファを作成します\n");
    if (driver->createBuffers(BufferInfos, 2, BufferSizeInUse, &Callbacks) != Win32::ASE_OK)
        return Fail(true, u"ASIOのバッファー作成に失敗しました\n");
    Log_AddTextUtf16(u"ASIOのバッファの作成に成功しました\n");

    // The mix buffer is sized to one half-buffer of frames; when it cannot be had, the driver's
    // buffers are disposed before Fail releases the driver.
    if (SetupMixBuffer(type.Float, static_cast<std::uint32_t>(BufferSizeInUse)) != 0) {
        driver->disposeBuffers();
        return Fail(true, u"自前ミキシング作業用バッファの確保に失敗しました\n");
    }
    // SoundOutputUp is raised before start and cleared by Fail if start is refused.
    SoundOutputUp = 1;
    Log_AddTextUtf16(u"ASIOのサウンドの再生を開始します\n");
    if (driver->start() != Win32::ASE_OK) {
        driver->disposeBuffers();
        return Fail(true, u"ASIOのサウンドの再生の開始に失敗しました\n");
    }
    AsioRunning = 1;
    Log_DecIndent();
    Log_AddTextUtf16(u"ASIO の初期化に成功しました\n");
    return 0;
}

// Stops and disposes of the buffers before the driver is released; with no driver loaded only the
// flags are cleared, and it answers 0 in every case.
int SoundWin_EndAsio() {
    if (DriverInUse >= 0 && Drivers[DriverInUse].Driver) {
        Win32::IASIO* driver = Drivers[DriverInUse].Driver;
        driver->stop();
        driver->disposeBuffers();
    }
    ReleaseDriver();
    AsioRunning = 0;
    SoundOutputUp = 0;
    return 0;
}

int SoundWin_IsAsioRunning() { return AsioRunning; }

// Answers 1 only for LSB-first rows the own mixer can write: 32-bit float, 16-bit, 24-bit packed,
// and 32-bit containers holding 24 or 32 valid bits. A 32-bit container with 20 valid bits, any
// MSB-first row, or an empty row (Bits 0) answers 0.
int SoundWin_AsioSampleTypeMixable(int type) {
    AsioSampleTypeInfo info{};
    if (SoundWin_GetAsioSampleType(type, &info) != 0 || info.MsbFirst || info.Bits == 0) return 0;
    if (info.Float) return info.Bits == 32;
    // 16-bit, 24-bit packed, 24 bits in 32 and 32-bit integer samples.
    return (info.Bits == 16 && info.ValidBits == 16) || (info.Bits == 24 && info.ValidBits == 24) ||
           (info.Bits == 32 && (info.ValidBits == 24 || info.ValidBits == 32));
}

// Builds a stereo WAVEFORMATEXTENSIBLE: 24-bit samples at 48000 Hz give nBlockAlign 2 * 24 / 8 = 6
// and 288000 bytes per second. The rate is truncated to whole hertz, cbSize 22 covers the
// extensible tail, and channel mask 3 is front left plus front right.
void SoundWin_AsioDeviceFormat(const AsioSampleTypeInfo& type, double rate, Win32::WAVEFORMATEXTENSIBLE* format) {
    *format = {};
    format->Format.wFormatTag = Win32::WAVE_FORMAT_EXTENSIBLE;
    format->Format.nChannels = 2;
    format->Format.nSamplesPerSec = static_cast<Win32::DWORD>(rate);
    format->Format.wBitsPerSample = static_cast<Win32::WORD>(type.Bits);
    format->Format.nBlockAlign = static_cast<Win32::WORD>(2 * type.Bits / 8);
    format->Format.nAvgBytesPerSec = format->Format.nBlockAlign * format->Format.nSamplesPerSec;
    format->Format.cbSize = 22;
    format->wValidBitsPerSample = static_cast<Win32::WORD>(type.ValidBits);
    format->dwChannelMask = 3;
    format->SubFormat = type.Float ? Win32::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : Win32::KSDATAFORMAT_SUBTYPE_PCM;
}

}  // namespace RaZod
