// Sound loading: settings, time conversions, WAVE images, loop texts, normal against stream sounds, files,
// buffer counts and duplicates.
#include <cstdio>
#include <fstream>

#include "tests/library/soundhandle/SoundHandleTestSupport.h"
#include "tools/sound/SoundSynth.h"
#include "tools/sound/SoundWriter.h"

using namespace soundhandletest;

namespace {

// Checks sound loading through the sound-handle layer: load settings, time conversions, the WAVE
// image builder, loop text names and parsing, the choice between normal and stream sounds by
// length, loop tags and loop files, stream rings, buffer counts, duplicates, and the fault each
// refused load records. SaveBytes writes test files into the working directory, and the shared
// CountingWave and WaveFile helpers build WAVE images, so a mixed frame shows which source frame
// it came from. SoundHandleTest starts the sound system on the null output before each test. The
// queued variant also sets up asynchronous loading and, before shutting down, waits for queued
// loads and runs deferred deletes.
void SaveBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The bytes of the text without a terminator.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// UTF-16 of an ASCII text, little- or big-endian, after the matching byte-order mark.
Bytes Utf16(const std::string& text, bool big) {
    // FE FF leads big-endian text and FF FE little-endian. Each ASCII character gets a zero byte
    // before it (big) or after it (little): 'A' becomes 00 41 or 41 00.
    Bytes b = big ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
    for (char c : text) {
        if (big) b.push_back(0);
        b.push_back(static_cast<std::uint8_t>(c));
        if (!big) b.push_back(0);
    }
    return b;
}

TEST(SoundLoadSettings, DataTypes) {
    struct Case {
        int set, result, stored;
    } cases[] = {{2, 0, 2}, {1, 0, 0}, {3, 0, 3}, {4, -1, 3}, {-1, -1, 3}, {0, 0, 0}, {4, -1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(SetSoundLoadDataType(c.set), c.result) << c.set;
        EXPECT_EQ(SoundLoadSettings.dataType, c.stored) << c.set;
    }
}

TEST(SoundLoadSettings, TimeConversionsUse128BitProducts) {
    EXPECT_EQ(MillisecondsToSamples(44100, 1000), 44100);
    // Results round down: 44.1 samples for 1 ms give 44, and 44099 samples give 999 ms.
    EXPECT_EQ(MillisecondsToSamples(44100, 1), 44);
    EXPECT_EQ(SamplesToMilliseconds(44100, 44099), 999);
    // rate x ms would pass 64 bits here.
    EXPECT_EQ(MillisecondsToSamples(48000, 400000000000000000LL), INT64_MAX);  // held to the range
    // 9×10^18 × 1000 / 48000 = 1.875×10^17; the product 9×10^21 does not fit in 64 bits.
    EXPECT_EQ(SamplesToMilliseconds(48000, 9000000000000000000LL), 187500000000000000LL);
    // 2^50 ms × 44100 / 1000, computed with a 128-bit product for comparison.
    EXPECT_EQ(MillisecondsToSamples(44100, 1LL << 50), static_cast<std::int64_t>((static_cast<__int128>(44100) << 50) / 1000));
    EXPECT_EQ(SamplesToMilliseconds(0, 1000), 0);  // no rate, no time
    // Negative times give negative sample counts.
    EXPECT_EQ(MillisecondsToSamples(44100, -1000), -44100);
}

TEST(SoundLoadSettings, WaveImageLayout) {
    const Win32::WAVEFORMATEX f{Win32::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    const unsigned char data[6] = {1, 2, 3, 4, 5, 6};
    void* image = nullptr;
    std::int64_t bytes = 0;
    ASSERT_EQ(BuildWaveFileImage(&image, &bytes, &f, 18, data, 6), 0);
    // 18-byte format, 6 data bytes, and 28 header bytes: RIFF with its size (8), WAVE (4), the fmt
    // header (8) and the data header (8). That makes 52 in total.
    ASSERT_EQ(bytes, 6 + 18 + 28);
    const auto* b = static_cast<const unsigned char*>(image);
    EXPECT_EQ(std::memcmp(b, "RIFF", 4), 0);
    EXPECT_EQ(b[4], 44);  // total - 8
    EXPECT_EQ(std::memcmp(b + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(b[16], 18);
    // The 18-byte format is copied as it is, cbSize included, from offset 20 to 38.
    EXPECT_EQ(std::memcmp(b + 20, &f, 18), 0);
    EXPECT_EQ(std::memcmp(b + 38, "data", 4), 0);
    EXPECT_EQ(b[42], 6);
    EXPECT_EQ(std::memcmp(b + 46, data, 6), 0);
    // Frees the image the builder allocated.
    DXFREE(image);
}

TEST(SoundLoadSettings, LoopTextNames) {
    char16_t out[64];
    // Only the extension after the last slash is replaced, so the dot in a.b stays; a name without
    // an extension just gets _loop.txt appended.
    MakeLoopTextFileName(u"BGM/a.b/title.ogg", out, sizeof out);
    EXPECT_EQ(std::u16string(out), u"BGM/a.b/title_loop.txt");
    MakeLoopTextFileName(u"noext", out, sizeof out);
    EXPECT_EQ(std::u16string(out), u"noext_loop.txt");
}

TEST(SoundLoadSettings, LoopTexts) {
    struct Case {
        const char* name;
        Bytes text;
        int result;
        std::int64_t start, end;
    };
    // "ループ" in Shift_JIS ahead of the keywords.
    Bytes sjis = {0x83, 0x8B, 0x81, 0x5B, 0x83, 0x76, 0x0D, 0x0A};
    const Bytes tail = Text("LOOPSTART=1000\r\nLOOPLENGTH=500\r\n");
    sjis.insert(sjis.end(), tail.begin(), tail.end());
    Bytes utf8 = {0xEF, 0xBB, 0xBF};
    const Bytes endText = Text("LOOPSTART=20\nLOOPEND=90\n");
    utf8.insert(utf8.end(), endText.begin(), endText.end());
    // LOOPLENGTH gives end = start + length, so 1000 + 500 = 1500. LOOPEND is taken as it stands
    // and must not lie before the start. Spaces around '=' are allowed, and a minus sign is
    // skipped. A word that begins like a keyword but is none, or a number or sum past 64 bits,
    // refuses the whole text.
    const Case cases[] = {
        {"length", Text("LOOPSTART=1000\nLOOPLENGTH=500\n"), 0, 1000, 1500},
        {"end before start", Text("LOOPSTART=1000\nLOOPEND=900\n"), -1, 0, 0},
        {"end", Text("LOOPSTART = 7 LOOPEND = 9"), 0, 7, 9},
        {"utf-16le", Utf16("LOOPSTART=5\nLOOPEND=15\n", false), 0, 5, 15},
        {"utf-16be", Utf16("LOOPSTART=6\nLOOPLENGTH=4\n", true), 0, 6, 10},
        {"utf-8", utf8, 0, 20, 90},
        {"shift_jis", sjis, 0, 1000, 1500},
        {"signs are not read", Text("LOOPSTART=-5\nLOOPEND=-9\n"), 0, 5, 9},
        {"start ends the text", Text("LOOPSTART=5"), -1, 0, 0},
        {"no equals", Text("LOOPSTART 5\nLOOPEND=9"), -1, 0, 0},
        {"other keyword", Text("LOOPSTART=5\nLOOPBACK=9"), -1, 0, 0},
        {"first L is no keyword", Text("Loop LOOPSTART=5\nLOOPEND=9"), -1, 0, 0},
        {"number beyond 64 bits", Text("LOOPSTART=99999999999999999999\nLOOPEND=9"), -1, 0, 0},
        {"end beyond 64 bits", Text("LOOPSTART=1\nLOOPEND=99999999999999999999"), -1, 0, 0},
        {"length overflows", Text("LOOPSTART=9223372036854775807\nLOOPLENGTH=2"), -1, 0, 0},
        {"empty", Text(""), -1, 0, 0},
    };
    for (const Case& c : cases) {
        std::int64_t start = 0, end = 0;
        EXPECT_EQ(ParseLoopText(c.text.data(), static_cast<std::int64_t>(c.text.size()), &start, &end), c.result)
            << c.name;
        // Outputs are checked only on success; after -1 their values are not relied on.
        if (c.result == 0) {
            EXPECT_EQ(start, c.start) << c.name;
            EXPECT_EQ(end, c.end) << c.name;
        }
    }
}

// A sound of the given seconds: 8 kHz 8-bit mono keeps long sounds small.
Bytes Seconds(int seconds) {
    // Mono 8-bit at 8000 Hz is 8000 bytes per second, and 128 is unsigned 8-bit silence.
    return WaveFile(1, 8000, 8, Bytes(static_cast<std::size_t>(8000) * static_cast<std::size_t>(seconds), 128));
}

TEST_F(SoundHandleTest, OneHundredEightySecondsStayNormal) {
    // 180 seconds load as kind 0 and 181 as kind 1, so the switch to a stream lies between them.
    const int normal = LoadImage(Seconds(180));
    const int stream = LoadImage(Seconds(181));
    ASSERT_GE(normal, 0);
    ASSERT_GE(stream, 0);
    EXPECT_EQ(Record(normal)->kind, 0);
    EXPECT_EQ(Record(stream)->kind, 1);
    EXPECT_EQ(Record(stream)->streamEntries[0].dataType, 2);
    EXPECT_EQ(Record(stream)->streamBufferBytes, 8000);  // a 1-second ring
    // 181 × 8000 = 1448000 samples.
    EXPECT_EQ(GetSoundTotalSamples(stream), 181 * 8000);
    EXPECT_EQ(GetSoundLengthMs(normal), 180000);
}

TEST_F(SoundHandleTest, LoopTagsMakeAStreamUnlessIgnored) {
    SoundTools::OggOptions options;
    // Loop start 4410 and length 22050 give a loop end of 26460. loopCount -1 is what the loaded
    // stream entry records.
    options.Comments = SoundTools::LoopComments(4410, 22050);
    const SoundTools::Bytes ogg = SoundTools::WriteOggVorbis(SoundTools::Tone(440, 1.0), options);
    ASSERT_FALSE(ogg.empty());
    const int looped = LoadImage(Bytes(ogg.begin(), ogg.end()));
    ASSERT_GE(looped, 0);
    SoundHandleRecord* r = Record(looped);
    EXPECT_EQ(r->kind, 1);
    EXPECT_EQ(r->streamEntries[0].loopStartSample, 4410);
    EXPECT_EQ(r->streamEntries[0].loopEndSample, 4410 + 22050);
    EXPECT_EQ(r->streamEntries[0].loopCount, -1);

    // With the keep-type flag, the same looped Ogg loads as a normal sound without stream entries.
    // The flag is reset at once so that later loads are unaffected.
    SetSoundLoadKeepTypeFlag(1);
    const int effect = LoadImage(Bytes(ogg.begin(), ogg.end()));
    SetSoundLoadKeepTypeFlag(0);
    ASSERT_GE(effect, 0);
    EXPECT_EQ(Record(effect)->kind, 0);
    EXPECT_EQ(Record(effect)->streamEntryCount, 0);
}

TEST_F(SoundHandleTest, LoopTextFilesGiveTheLoopArea) {
    SaveBytes("looped.wav", CountingWave(4000));
    // looped_loop.txt is the name MakeLoopTextFileName gives for looped.wav, so the file loader
    // finds it next to the sound.
    SaveBytes("looped_loop.txt", Text("LOOPSTART=1000\r\nLOOPLENGTH=500\r\n"));
    SaveBytes("refused.wav", CountingWave(4000));
    // The end lies before the start, so the parse fails and the sound loads without a loop area.
    SaveBytes("refused_loop.txt", Text("LOOPSTART=1000\r\nLOOPEND=900\r\n"));
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    const int looped = LoadSoundFileWithParams(&params, u"looped.wav", 1, -1, 0, nullptr);
    ASSERT_GE(looped, 0);
    EXPECT_EQ(Record(looped)->kind, 1);
    EXPECT_EQ(Record(looped)->streamEntries[0].loopStartSample, 1000);
    EXPECT_EQ(Record(looped)->streamEntries[0].loopEndSample, 1500);
    InitSoundLoadParams(&params);
    const int refused = LoadSoundFileWithParams(&params, u"refused.wav", 1, -1, 0, nullptr);
    ASSERT_GE(refused, 0);
    EXPECT_EQ(Record(refused)->kind, 0);  // no loop area: a normal sound
}

TEST_F(SoundHandleTest, StreamFilesAndImagesTakeTheirRings) {
    SaveBytes("stream.WAV", CountingWave(44100));
    const SoundTools::Bytes ogg = SoundTools::WriteOggVorbis(SoundTools::Tone(440, 0.5));
    SaveBytes("stream.ogg", Bytes(ogg.begin(), ogg.end()));
    // With data type 0 set, the stream loader picks type 3 for the file and type 2 for the image,
    // and leaves the stored setting at 0.
    SetSoundLoadDataType(0);
    const int wav = LoadStreamSoundFile("stream.WAV");
    const int image = LoadStreamSoundFile("stream.ogg");
    ASSERT_GE(wav, 0);
    ASSERT_GE(image, 0);
    EXPECT_EQ(Record(wav)->streamFromFile, 1);
    EXPECT_EQ(Record(wav)->streamEntries[0].dataType, 3);
    // The file stream gets a 13-second ring of 176400 bytes per second; the Ogg image gets one
    // second.
    EXPECT_EQ(Record(wav)->streamBufferBytes, 13 * 176400);
    EXPECT_EQ(Record(image)->streamFromFile, 0);
    EXPECT_EQ(Record(image)->streamEntries[0].dataType, 2);
    EXPECT_EQ(Record(image)->streamBufferBytes, 176400);
    EXPECT_EQ(SoundLoadSettings.dataType, 0);
    // The file streams from its source: deleting the handle closes it.
    Handle_Delete(wav, 0, 0);
    EXPECT_EQ(std::remove("stream.WAV"), 0);
}

TEST_F(SoundHandleTest, AStreamWithoutItsRingIsRefused) {
    // 48 MHz stereo: thirteen seconds of ring do not fit the record's 32-bit size.
    SaveBytes("fast.wav", WaveFile(2, 48000000, 16, Bytes(4000, 1)));
    EXPECT_EQ(LoadStreamSoundFile("fast.wav"), -1);
    EXPECT_TRUE(LogHas(u"Sound File Setup Error"));
}

TEST_F(SoundHandleTest, BufferCounts) {
    const Bytes wave = CountingWave(100);
    SaveBytes("counted.wav", wave);
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    const int handle = AddSoundHandle(0, 0, nullptr);
    // A memory image asking for 11 buffers is refused, while the file loader accepts 11 and
    // records 10.
    EXPECT_EQ(LoadSoundMemByMemImageBase(&params, handle, wave.data(), static_cast<std::int64_t>(wave.size()), 11, -1,
                                         nullptr),
              -1);
    InitSoundLoadParams(&params);
    const int file = AddSoundHandle(0, 0, nullptr);
    ASSERT_EQ(LoadSoundFileCore(&params, file, u"counted.wav", 11, -1, nullptr), 0);
    EXPECT_EQ(Record(file)->bufferCount, 10);
}

TEST_F(SoundHandleTest, ADuplicateOutlivesItsSource) {
    const int source = LoadImage(CountingWave(1000));
    ASSERT_GE(source, 0);
    // The copy shares waveData with its source, and the shared count rises to 2. Deleting the
    // source drops it to 1, and the copy still plays.
    const int copy = DuplicateSoundHandle(source, 2);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(Record(copy)->bufferCount, 2);
    EXPECT_EQ(Record(copy)->waveData, Record(source)->waveData);
    EXPECT_EQ(*Record(copy)->waveDataRefCount, 2);
    ASSERT_EQ(Handle_Delete(source, 0, 0), 0);
    EXPECT_EQ(*Record(copy)->waveDataRefCount, 1);
    ASSERT_EQ(PlaySoundHandle(copy, 1, 1), 0);
    const auto mixed = Mix(1000);
    // Each mixed frame i must hold source frame i. After 1000 frames the whole sound has played
    // and the copy reports that it is not playing.
    for (std::uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(mixed[i], i);
    EXPECT_EQ(CheckSoundHandlePlaying(copy), 0);
    // A stream cannot be duplicated.
    const int stream = LoadImage(Seconds(181));
    // A 181-second sound loads as a stream, and DuplicateSoundHandle refuses it.
    EXPECT_EQ(DuplicateSoundHandle(stream, 1), -1);
}

// Every refused load says why; a load that works clears what the one before said.
TEST_F(SoundHandleTest, RefusedLoadsSayWhy) {
    const Bytes junk = Text("not a sound at all");
    Bytes flipped = CountingWave(100);
    // Inverts every byte from offset 16 on, past RIFF, its size, WAVE and fmt, so the format chunk
    // and everything after it are garbage.
    for (std::size_t i = 16; i < flipped.size(); ++i) flipped[i] = static_cast<std::uint8_t>(~flipped[i]);
    struct Case {
        const char* name;
        int dataType;
        Bytes image;
        const char* file;  // loaded as a stream file instead, when set
        SoundLoadFault fault;
    };
    const Case cases[] = {
        {"junk, whole", 0, junk, nullptr, SoundLoadFault_NotDecodable},
        {"junk, stream", 2, junk, nullptr, SoundLoadFault_NotDecodable},
        {"flipped after the RIFF header", 0, flipped, nullptr, SoundLoadFault_NotDecodable},
        {"empty", 0, Bytes(), nullptr, SoundLoadFault_NotDecodable},
        {"missing stream file", 0, Bytes(), "missing.ogg", SoundLoadFault_FileUnreadable},
        {"missing whole file", 0, Bytes(), "missing.wav", SoundLoadFault_FileUnreadable},
        {"a sound", 0, CountingWave(100), nullptr, SoundLoadFault_None},
        {"a sound, stream", 2, CountingWave(100), nullptr, SoundLoadFault_None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What the previous case left must not show through.
        EXPECT_EQ(LoadImage(junk), -1);
        SetSoundLoadDataType(c.dataType);
        int handle;
        if (c.file) {
            SoundLoadParams params;
            InitSoundLoadParams(&params);
            const std::u16string name(c.file, c.file + std::strlen(c.file));
            // A .wav name goes through the file loader, and any other name through the stream
            // loader.
            handle = std::strstr(c.file, ".wav") ? LoadSoundFileWithParams(&params, name.c_str(), 1, -1, 0, nullptr)
                                                 : LoadStreamSoundFile(c.file);
        } else {
            handle = LoadImage(c.image);
        }
        // Puts the data type back to 0 before the checks, so the next case's junk load runs with
        // the default.
        SetSoundLoadDataType(0);
        EXPECT_EQ(handle == -1, c.fault != SoundLoadFault_None);
        EXPECT_EQ(GetLastSoundLoadFault(), c.fault);
        if (handle != -1) Handle_Delete(handle, 0, 0);
    }
    EXPECT_TRUE(LogHas(u"音声ファイルのＰＣＭへの変換に失敗しました"));
}

// Without a running sound output a load is refused as no fault of the sound's.
TEST_F(SoundHandleTest, NoSoundSystemIsNoFaultOfTheSound) {
    // Once the output is shut down, every load reports NoSoundSystem, whatever it is given. The
    // restart at the end gives TearDown a running system to shut down.
    ShutdownSoundSystem();
    EXPECT_EQ(LoadImage(CountingWave(100)), -1);
    EXPECT_EQ(GetLastSoundLoadFault(), SoundLoadFault_NoSoundSystem);
    EXPECT_EQ(LoadImage(Text("not a sound at all")), -1);
    EXPECT_EQ(GetLastSoundLoadFault(), SoundLoadFault_NoSoundSystem);
    EXPECT_EQ(LoadStreamSoundFile("missing.ogg"), -1);
    EXPECT_EQ(GetLastSoundLoadFault(), SoundLoadFault_NoSoundSystem);
    ASSERT_EQ(StartSoundSystem(), 0);
}

}  // namespace

namespace {

class QueuedSoundLoadTest : public SoundHandleTest {
protected:
    void SetUp() override {
        SoundHandleTest::SetUp();
        ASSERT_EQ(ASyncLoad_Initialize(System_GetCurrentThreadId()), 0);
        ASSERT_EQ(ASyncLoad_SetupThreads(4), 0);
        ASyncLoad_SetUseFlag(1);
    }
    // Turns queueing off, waits up to 10000 for queued loads, and runs deferred deletes before the
    // base shuts the sound system down. The loader threads close last.
    void TearDown() override {
        ASyncLoad_SetUseFlag(0);
        EXPECT_EQ(ASyncLoad_WaitAllDataProcessed(10000), 0);
        EXPECT_EQ(Handle_ProcessDeferredDeletes(1), 0);
        SoundHandleTest::TearDown();
        EXPECT_EQ(ASyncLoad_CloseThreads(), 0);
        EXPECT_EQ(ASyncLoad_Terminate(), 0);
    }
};

TEST_F(QueuedSoundLoadTest, QueuedLoadsFinishBeforeTheHandleIsUsed) {
    SoundTools::OggOptions options;
    options.Comments = SoundTools::LoopComments(4410, 22050);
    const SoundTools::Bytes ogg = SoundTools::WriteOggVorbis(SoundTools::Tone(440, 1.0), options);
    const Bytes looped(ogg.begin(), ogg.end());
    const Bytes normal = CountingWave(4410);
    const Bytes junk(100, 7);
    const int a = LoadImage(looped);
    const int b = LoadImage(normal, 2);
    const int c = LoadImage(junk);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Queued loads hand out handles at once, even for junk.
    ASSERT_GE(c, 0);  // queued: the failure shows later
    // Any operation finishes the pending load first.
    EXPECT_EQ(PlaySoundHandle(a, 3, 1), 0);
    EXPECT_EQ(Record(a)->kind, 1);
    EXPECT_EQ(Record(a)->streamEntries[0].loopStartSample, 4410);
    EXPECT_EQ(Record(a)->streamEntries[0].loopEndSample, 4410 + 22050);
    EXPECT_EQ(GetSoundTotalSamples(b), 4410);
    // The queued load keeps the buffer count of 2 that was asked for.
    EXPECT_EQ(Record(b)->bufferCount, 2);
    // The failed load deletes its handle (on the main thread's next deferred deletes).
    ASSERT_NE(Handle_FinishPendingLoad(c), nullptr);
    // The failed load's record holds a negative result until the deferred delete removes it.
    EXPECT_LT(Handle_GetRecord(c)->ASyncLoadResult, 0);
    EXPECT_EQ(ASyncLoad_WaitAllDataProcessed(10000), 0);
    Handle_ProcessDeferredDeletes(1);
    // Once the deferred deletes have run, the record is gone and CheckSoundHandlePlaying answers
    // -1.
    EXPECT_EQ(Handle_GetRecord(c), nullptr);
    EXPECT_EQ(CheckSoundHandlePlaying(c), -1);
}

}  // namespace
