// Movies through the media reader: the writer's MP4, AVI and MPEG clips, readers made here (frame layouts, rates of 0), seeks, loops, archived movies' temporary copies, the DirectShow open and the movie renderer.
#include "tests/library/movie/MovieTestSupport.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <vector>

#include "Library/Main/DxFile.h"
#include "Library/Main/Windows/DxFileWin.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/Windows/DxSoundConvertWin.h"
#include "Library/Main/Windows/Movie/DxMovieWinDShow.h"
#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/media/MediaFoundation.h"
#include "tests/common/SystemFunctionOverride.h"

using namespace RaZod;
using namespace MovieTestSupport;
namespace fs = std::filesystem;

namespace {

// ---- a reader made here: frames of one grey each, in a chosen padding ----

template <typename Interface>
class Counted : public Interface {
public:
    // The count starts at 1, so a new object is already held by whoever made it. Release deletes
    // the object at 0 and returns what is left.
    Win32::ULONG AddRef() override { return ++count_; }
    Win32::ULONG Release() override {
        const Win32::ULONG left = --count_;
        if (left == 0) delete this;
        return left;
    }
    // Every interface is refused, and *out is set to null.
    Win32::HRESULT QueryInterface(Win32::REFIID, void** out) override {
        *out = nullptr;
        return Win32::E_NOINTERFACE;
    }
    virtual ~Counted() = default;

private:
    std::atomic<Win32::ULONG> count_{1};
};

// Owns one frame's bytes. Lock hands out their address with the size as both capacity and length,
// and Unlock does nothing.
class FakeBuffer : public Counted<Win32::IMFMediaBuffer> {
public:
    explicit FakeBuffer(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    Win32::HRESULT Lock(Win32::BYTE** data, Win32::DWORD* max, Win32::DWORD* length) override {
        *data = bytes_.data();
        if (max) *max = static_cast<Win32::DWORD>(bytes_.size());
        if (length) *length = static_cast<Win32::DWORD>(bytes_.size());
        return Win32::S_OK;
    }
    Win32::HRESULT Unlock() override { return Win32::S_OK; }
    Win32::HRESULT GetCurrentLength(Win32::DWORD* length) override {
        *length = static_cast<Win32::DWORD>(bytes_.size());
        return Win32::S_OK;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// Holds the reference its buffer was made with and gives it back in the destructor, so the bytes
// live as long as the sample or any caller's own reference.
class FakeSample : public Counted<Win32::IMFSample> {
public:
    FakeSample(std::vector<std::uint8_t> bytes, Win32::LONGLONG time) : buffer_(new FakeBuffer(std::move(bytes))), time_(time) {}
    ~FakeSample() override { buffer_->Release(); }
    Win32::HRESULT GetSampleTime(Win32::LONGLONG* time) override {
        *time = time_;
        return Win32::S_OK;
    }
    Win32::HRESULT ConvertToContiguousBuffer(Win32::IMFMediaBuffer** buffer) override { return GetBufferByIndex(0, buffer); }
    // The index is ignored because there is one buffer; each call adds a reference that the caller
    // must release.
    Win32::HRESULT GetBufferByIndex(Win32::DWORD, Win32::IMFMediaBuffer** buffer) override {
        buffer_->AddRef();
        *buffer = buffer_;
        return Win32::S_OK;
    }

private:
    FakeBuffer* buffer_;
    Win32::LONGLONG time_;
};

// Settings of the made-up movie, read by FakeReader at every call, so a test changes them before
// opening; SetUp puts back these defaults.
struct FakeMovie {
    int Width = 40, Height = 40;
    // The frame rate the media type reports, as numerator over denominator.
    Win32::UINT32 RateNumerator = 25, RateDenominator = 1;
    Win32::LONGLONG FrameUnits = 400000;  // the sample times' step, 100 ns
    // With FrameUnits at 400000, 20 frames give a duration of 8000000 units, 0.8 s.
    int Frames = 20;
    // Padding of each sample: Y pitch and rows, chroma pitch and rows, as multiples (1: none).
    int YPitch = 1, YRows = 1, ChromaPitch = 1, ChromaRows = 1;
    std::size_t CutBytes = 0;  // taken off the end of every buffer
};
FakeMovie g_fake;

// Each frame's luma: frame 0 is 30, frame 3 is 60, frame 15 is 180 and frame 19 is 220, and the
// values repeat every 20 frames.
int FakeLuma(int frame) { return 30 + (frame % 20) * 10; }

// A source reader whose samples are a Y plane followed by a U plane and a V plane, each padded as
// g_fake says.
class FakeReader : public Counted<Win32::IMFSourceReader> {
public:
    Win32::HRESULT GetStreamSelection(Win32::DWORD, Win32::BOOL*) override { return Win32::E_NOTIMPL; }
    Win32::HRESULT SetStreamSelection(Win32::DWORD, Win32::BOOL) override { return Win32::S_OK; }
    // Width goes in the high 32 bits and height in the low, so 40 x 40 gives (40 << 32) | 40. The
    // rate is packed the same way as numerator over denominator, and the pixel aspect is 1:1.
    Win32::HRESULT GetCurrentMediaType(Win32::DWORD, Win32::IMFMediaType** type) override {
        Win32::MFCreateMediaType(type);
        (*type)->SetUINT64(Win32::MF_MT_FRAME_SIZE, (static_cast<Win32::UINT64>(g_fake.Width) << 32) | g_fake.Height);
        (*type)->SetUINT64(Win32::MF_MT_FRAME_RATE,
                           (static_cast<Win32::UINT64>(g_fake.RateNumerator) << 32) | g_fake.RateDenominator);
        (*type)->SetUINT64(Win32::MF_MT_PIXEL_ASPECT_RATIO, (1ULL << 32) | 1);
        return Win32::S_OK;
    }
    Win32::HRESULT SetCurrentMediaType(Win32::DWORD, Win32::DWORD*, Win32::IMFMediaType*) override { return Win32::S_OK; }
    // The position is in 100 ns units, and integer division by FrameUnits gives the next frame to
    // read: 2500000 / 166666 = 15.
    Win32::HRESULT SetCurrentPosition(const Win32::GUID&, const Win32::PROPVARIANT& at) override {
        next_ = static_cast<int>(static_cast<Win32::LONGLONG>(at.uhVal) / g_fake.FrameUnits);
        return Win32::S_OK;
    }
    Win32::HRESULT ReadSample(Win32::DWORD, Win32::DWORD, Win32::DWORD*, Win32::DWORD* flags, Win32::LONGLONG* time,
                              Win32::IMFSample** sample) override {
        *sample = nullptr;
        *flags = 0;
        // Past the last frame, the end-of-stream flag comes with a null sample and S_OK.
        if (next_ >= g_fake.Frames) {
            *flags = Win32::MF_SOURCE_READERF_ENDOFSTREAM;
            return Win32::S_OK;
        }
        const int f = next_++;
        // Rounds v up to a multiple of n: up(40, 16) = 48 and up(20, 8) = 24; with n = 1 nothing
        // changes.
        auto up = [](int v, int n) { return (v + n - 1) / n * n; };
        const int yp = up(g_fake.Width, g_fake.YPitch), yr = up(g_fake.Height, g_fake.YRows);
        // Chroma planes are half width and half height. For the case 16, 32, 8, 16 at 40 x 40, the
        // Y plane is 48 x 64 and each chroma plane 24 x 32, 4608 bytes in all; without padding it
        // is 1600 + 2 * 400 = 2400.
        const int cp = up(g_fake.Width / 2, g_fake.ChromaPitch), cr = up(g_fake.Height / 2, g_fake.ChromaRows);
        // Filled with 128, so padding and every chroma byte outside the first rows read as
        // neutral.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(yp) * yr + 2 * static_cast<std::size_t>(cp) * cr, 128);
        for (int y = 0; y < g_fake.Height; ++y)
            for (int x = 0; x < g_fake.Width; ++x) bytes[static_cast<std::size_t>(y) * yp + x] = static_cast<std::uint8_t>(FakeLuma(f));
        // The U plane's first row is 170 across, the V plane's 90: they must land in the right bytes.
        for (int x = 0; x < g_fake.Width / 2; ++x) {
            // U starts right after the padded Y plane and V after the padded U plane, so a reader
            // that ignores the padding reads the wrong bytes.
            bytes[static_cast<std::size_t>(yp) * yr + x] = 170;
            bytes[static_cast<std::size_t>(yp) * yr + static_cast<std::size_t>(cp) * cr + x] = 90;
        }
        // min keeps a cut larger than the buffer from wrapping the size; in that case the buffer
        // becomes empty.
        bytes.resize(bytes.size() - std::min(bytes.size(), g_fake.CutBytes));
        *time = f * g_fake.FrameUnits;
        *sample = new FakeSample(std::move(bytes), *time);
        return Win32::S_OK;
    }
    // Duration in 100 ns units is Frames * FrameUnits: 20 * 400000 = 8000000 with the defaults.
    Win32::HRESULT GetPresentationAttribute(Win32::DWORD, const Win32::GUID&, Win32::PROPVARIANT* value) override {
        Win32::PropVariantInit(value);
        value->vt = Win32::VT_UI8;
        value->uhVal = static_cast<Win32::ULONGLONG>(g_fake.Frames * g_fake.FrameUnits);
        return Win32::S_OK;
    }

private:
    // Index of the frame the next ReadSample returns; SetCurrentPosition sets it.
    int next_ = 0;
};

// The URL and attributes are ignored. Each call makes a fresh reader starting at frame 0, and
// hands the caller its count of 1.
Win32::HRESULT CreateFakeReader(Win32::LPCWSTR, Win32::IMFAttributes*, Win32::IMFSourceReader** reader) {
    *reader = new FakeReader;
    return Win32::S_OK;
}

class MoviePlatformTest : public MovieTest {
protected:
    void SetUp() override {
        MovieTest::SetUp();
        UseFakeClock();
        // g_fake is global, so each test starts from the defaults.
        g_fake = FakeMovie{};
    }
    void TearDown() override {
        // The override is dropped before the base teardown runs.
        fakeReader_.reset();
        MovieTest::TearDown();
    }
    void UseFakeReader() {
        // MFCreateSourceReaderFromURL is routed to CreateFakeReader for as long as fakeReader_
        // holds the override.
        fakeReader_.emplace(SYSTEM_STAND_IN(MFCreateSourceReaderFromURL, CreateFakeReader));
        WriteFile("fake.mp4", Bytes(16, 0));  // not Theora: the platform reader is asked
    }
    int OpenFile(const char16_t* name, int* width = nullptr, int* height = nullptr) {
        return OpenMovieHandle(-1, nullptr, name, nullptr, 0, width, height, 0, 0);
    }
    // Green at (2, 2) unless told otherwise.
    static int Green(MovieHandleRecord* m, int x = 2, int y = 2) { return GreenAt(m->CurrentImage, x, y); }
    std::optional<TestSupport::SystemFunctionOverride> fakeReader_;
};

// The writer's frames are told apart by their grey.
TEST_F(MoviePlatformTest, EveryWrittenContainerOpensWithItsSizeFramesAndDurationAndPlays) {
    // Each container goes through the same checks, and SCOPED_TRACE names the one that fails.
    for (const char* name : {"clip.mp4", "clip.avi", "clip.mpg"}) {
        SCOPED_TRACE(name);
        MovieTools::MovieWriteOptions o;
        o.width = 80;
        o.height = 48;
        o.frames = 25;
        o.fps = 25;
        ASSERT_TRUE(MovieTools::WriteMovieFile(name, o));
        // The names are ASCII, so each char widens to one char16_t.
        std::u16string wide(name, name + std::strlen(name));
        int width = 0, height = 0;
        const int movie = OpenFile(wide.c_str(), &width, &height);
        ASSERT_NE(movie, -1);
        EXPECT_EQ(width, 80);
        EXPECT_EQ(height, 48);
        EXPECT_EQ(GetMovieFrameCount(movie), 25);
        // 40000 us is a 25th of a second. MfDuration is in 100 ns units, so 10000000 is the clip's
        // 1 s.
        EXPECT_EQ(GetMovieFrameDuration(movie), 40000);
        MovieHandleRecord* m = GetMovieRecord(movie);
        EXPECT_EQ(m->MfDuration, 10000000);
        EXPECT_NE(m->SoundHandle, -1);
        // The sound may differ from the picture's second by 80 ms.
        EXPECT_NEAR(m->SoundLength, 1000, 80);
        EXPECT_EQ(FrameOfGrey(Green(m)), 0);
        PlayMovie(movie, 1, 0);
        g_now += 400000;  // ten frames
        UpdateMovieFrame(movie);
        EXPECT_EQ(m->MfCurrentFrame, 10);
        EXPECT_EQ(FrameOfGrey(Green(m)), 10);
        EXPECT_EQ(GetMoviePlayTime(movie), 400);
        EXPECT_EQ(SeekMovie(movie, 200), 0);  // backwards: the reader starts again from a key frame
        EXPECT_EQ(FrameOfGrey(Green(m)), 5);
        // Two more seconds of clock pass the end, so the frame stops at 24, the last of 25.
        g_now += 2000000;
        UpdateMovieFrame(movie);
        EXPECT_EQ(m->MfCurrentFrame, 24);
        // The last frame's grey reads as frame 24 % 16 = 8.
        EXPECT_EQ(FrameOfGrey(Green(m)), 24 % 16);
        EXPECT_EQ(Handle_Delete(movie, 0, 0), 0);
    }
}

TEST_F(MoviePlatformTest, PaddedFramesAreReadByTheirLayoutAndAShortBufferGivesNoFrame) {
    UseFakeReader();
    struct Case {
        int yPitch, yRows, chromaPitch, chromaRows;
    };
    // 16, 32, 8, 16 pads rows and pitches by different amounts; 16, 16, 8, 8 pads rows and pitches
    // alike; all 1s means no padding.
    for (const Case c : {Case{16, 32, 8, 16}, Case{16, 16, 8, 8}, Case{1, 1, 1, 1}}) {
        SCOPED_TRACE(c.yRows);
        g_fake.YPitch = c.yPitch, g_fake.YRows = c.yRows, g_fake.ChromaPitch = c.chromaPitch,
        g_fake.ChromaRows = c.chromaRows;
        const int movie = OpenFile(u"fake.mp4");
        ASSERT_NE(movie, -1);
        MovieHandleRecord* m = GetMovieRecord(movie);
        EXPECT_EQ(m->MfTotalFrames, 20);
        EXPECT_EQ(m->MfYBuffer[0], FakeLuma(0));
        // Pixel (39, 39), the last one, found through the pitch the movie took from the layout.
        EXPECT_EQ(m->MfYBuffer[static_cast<std::size_t>(39) * m->MfYPitch + 39], FakeLuma(0));
        // The movie keeps chroma interleaved, U then V, so the first row's 170 and 90 appear at
        // bytes 0 and 1, and the next row starts neutral.
        EXPECT_EQ(m->MfUvBuffer[0], 170);  // U
        EXPECT_EQ(m->MfUvBuffer[1], 90);   // V
        EXPECT_EQ(m->MfUvBuffer[m->MfUvPitch], 128);
        // Three frames on is frame 3, with luma 60.
        Movie_MF_AdvanceFrames(m, 3);
        EXPECT_EQ(m->MfLastDecodedFrame, 3);
        EXPECT_EQ(m->MfYBuffer[5], FakeLuma(3));
        Handle_Delete(movie, 0, 0);
    }
    // Shorter than the smallest layout: no frame, the previous one stays.
    g_fake.YPitch = g_fake.YRows = g_fake.ChromaPitch = g_fake.ChromaRows = 1;
    const int movie = OpenFile(u"fake.mp4");
    ASSERT_NE(movie, -1);
    MovieHandleRecord* m = GetMovieRecord(movie);
    g_fake.CutBytes = 1;
    // The decode is called with frame 2 as current and the conversion flag cleared.
    m->MfCurrentFrame = 2;
    m->MfRgbConverted = 0;
    // The short sample is refused with -1, and the Y buffer still holds frame 0's luma of 30.
    EXPECT_EQ(Movie_MF_DecodeFrame(m, 1, 0, 0), -1);
    EXPECT_EQ(m->MfYBuffer[0], FakeLuma(0));
}

TEST_F(MoviePlatformTest, ARateWithoutNumeratorOrDenominatorRunsOnTheSixtiethOfASecond) {
    UseFakeReader();
    // A numerator of 0 and a denominator of 0 each give a rate that cannot be used, and both are
    // expected to fall back to 60 frames a second.
    for (const auto& rate : {std::pair<Win32::UINT32, Win32::UINT32>{0, 1}, {25, 0}}) {
        g_fake.RateNumerator = rate.first;
        g_fake.RateDenominator = rate.second;
        // 166666 units of 100 ns is a 60th of a second, so the samples' times match the fallback
        // rate.
        g_fake.FrameUnits = 166666;
        g_fake.Frames = 60;
        const int movie = OpenFile(u"fake.mp4");
        ASSERT_NE(movie, -1);
        MovieHandleRecord* m = GetMovieRecord(movie);
        // 16666 us is a 60th of a second, truncated.
        EXPECT_EQ(GetMovieFrameDuration(movie), 16666);
        EXPECT_EQ(GetMovieFrameCount(movie), 60);
        PlayMovie(movie, 1, 0);
        // 500000 / 16666 = 30 frames; 30 * 16666 us = 499980 us, reported as 499 ms.
        g_now += 500000;
        UpdateMovieFrame(movie);
        EXPECT_EQ(m->MfCurrentFrame, 30);
        EXPECT_EQ(GetMoviePlayTime(movie), 499);
        // 250 ms is 250000 / 16666 = frame 15, so the luma is FakeLuma(15) = 180.
        EXPECT_EQ(SeekMovie(movie, 250), 0);
        EXPECT_EQ(m->MfCurrentFrame, 15);
        EXPECT_EQ(m->MfYBuffer[0], FakeLuma(15));
        g_now += 2000000;  // past the end; no sound plays on
        UpdateMovieFrame(movie);
        EXPECT_EQ(m->MfCurrentFrame, 59);
        // The update after the last frame stops the movie.
        UpdateMovieFrame(movie);
        EXPECT_EQ(GetMoviePlayState(movie), 0);
        Handle_Delete(movie, 0, 0);
    }
}

TEST_F(MoviePlatformTest, SeeksPastTheLastFrameChangeNothingAndALoopRestartsItsSoundWhereItWraps) {
    MovieTools::MovieWriteOptions o;
    o.frames = 25;
    o.fps = 25;
    ASSERT_TRUE(MovieTools::WriteMovieFile("loop.mp4", o));
    const int movie = OpenFile(u"loop.mp4");
    ASSERT_NE(movie, -1);
    MovieHandleRecord* m = GetMovieRecord(movie);
    // 600 ms / 40 ms gives frame 15.
    EXPECT_EQ(SeekMovie(movie, 600), 0);
    // Frame 25 is one past the last of 25, and 1000 ms is the total time. Both are refused, so
    // frame 15 and its picture stay.
    EXPECT_EQ(Movie_Platform_SeekFrame(m, 25), -1);  // the total frames
    EXPECT_EQ(SeekMovie(movie, 1000), -1);
    EXPECT_EQ(m->MfCurrentFrame, 15);
    EXPECT_EQ(FrameOfGrey(GreenAt(m->CurrentImage, 2, 2)), 15);
    EXPECT_EQ(Movie_Platform_SeekFrame(m, 24), 0);

    ASSERT_EQ(SeekMovie(movie, 0), 0);
    PlayMovie(movie, 3, 0);  // the loop bit
    // 800000 us is 20 frames at 25 a second.
    g_now += 800000;
    UpdateMovieFrame(movie);
    EXPECT_EQ(m->MfCurrentFrame, 20);
    g_now += 400000;  // 30 frames: the fifth of the second round
    UpdateMovieFrame(movie);
    // 1200000 us is 30 frames, and 30 - 25 = 5 frames into the second round.
    EXPECT_EQ(m->MfCurrentFrame, 5);
    EXPECT_EQ(FrameOfGrey(GreenAt(m->CurrentImage, 2, 2)), 5);
    EXPECT_EQ(GetMoviePlayState(movie), 1);
    // The sound was set to the wrap's place and plays on from there (the null output moves it in real time).
    const std::int64_t sound = GetSoundPlayTime(m->SoundHandle);
    // The wrap lands 5 frames, 200 ms, into the sound. The lower bound allows 10 ms below that,
    // and the upper bound leaves room for the sound moving on in real time.
    EXPECT_GE(sound, 190);
    EXPECT_LT(sound, 700);
}

// A stream table whose "archive" holds pack/clip.mp4 (read from a file of another name), as a data archive would.
StreamValue ArchiveOpen(const char16_t* path, int cache, int block, int async) {
    const std::u16string name(path);
    if (name == u"pack\\clip.mp4" || name == u"pack/clip.mp4")
        return DefaultPlainStreamFunctions.Open(u"archived_clip.bin", cache, block, async);
    return DefaultPlainStreamFunctions.Open(path, cache, block, async);
}
// Every stream counts as inside an archive, so the movie is read as archived.
int ArchiveInArchive(StreamValue) { return 1; }

// Counts the entries whose name begins with "tmp"; rfind at position 0 matches only a prefix.
std::size_t TemporaryFiles(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("tmp", 0) == 0) ++n;
    return n;
}

TEST_F(MoviePlatformTest, AnArchivedMoviePlaysFromATemporaryCopyThatNothingLeavesBehind) {
    const fs::path folder = fs::absolute("movie_temp");
    fs::remove_all(folder);
    fs::create_directories(folder);
    // TMPDIR points into folder, so temporary copies are made where TemporaryFiles looks.
    setenv("TMPDIR", folder.c_str(), 1);
    MovieTools::MovieWriteOptions o;
    o.frames = 25;
    o.fps = 25;
    ASSERT_TRUE(MovieTools::WriteMovieFile("archived_clip.mp4", o));
    // The clip is on disk only under another name, so it can be reached only through ArchiveOpen.
    fs::rename("archived_clip.mp4", "archived_clip.bin");
    // static, so the address handed to File_SetArchiveStreamFunctions stays valid after the test
    // body returns.
    static StreamFunctions table = DefaultPlainStreamFunctions;
    table.Open = ArchiveOpen;
    table.InArchive = ArchiveInArchive;
    File_SetArchiveStreamFunctions(&table);

    const int movie = OpenFile(u"pack/clip.mp4");
    ASSERT_NE(movie, -1);
    MovieHandleRecord* m = GetMovieRecord(movie);
    EXPECT_EQ(GetMovieFrameCount(movie), 25);
    EXPECT_NE(m->SoundHandle, -1);
    // The copy's name is gone once the reader and the sound hold it open; both still read it.
    EXPECT_EQ(TemporaryFiles(folder), 0u);
    // 800 ms is frame 20, whose grey reads as 20 % 16 = 4.
    EXPECT_EQ(SeekMovie(movie, 800), 0);
    EXPECT_EQ(FrameOfGrey(GreenAt(m->CurrentImage, 2, 2)), 20 % 16);
    EXPECT_EQ(Handle_Delete(movie, 0, 0), 0);
    EXPECT_EQ(TemporaryFiles(folder), 0u);

    // A copy that stops early fails the open and is deleted.
    Win32::Stub_SetWriteFailureAfter(1000);
    EXPECT_EQ(OpenFile(u"pack/clip.mp4"), -1);
    Win32::Stub_SetWriteFailureAfter(-1);
    EXPECT_EQ(TemporaryFiles(folder), 0u);
    EXPECT_EQ(LogCount(u"ムービーファイルオープン処理時にエラーが発生しました"), 1u);

    // The plain stream table and the environment are put back for the tests that follow.
    File_SetArchiveStreamFunctions(nullptr);
    unsetenv("TMPDIR");
}

TEST_F(MoviePlatformTest, AFileNoReaderTakesFailsThroughTheGraphThatCannotRenderIt) {
    WriteFile("junk.avi", Bytes(4096, 0x37));
    // A file that no reader takes also fails through the graph, and both its own message and the
    // open error are logged once.
    EXPECT_EQ(OpenFile(u"junk.avi"), -1);
    EXPECT_EQ(LogCount(u"Movie File Open Error : junk.avi"), 1u);
    EXPECT_EQ(LogCount(u"ムービーファイルオープン処理時にエラーが発生しました"), 1u);
    // A damaged clip: the first half of a real one.
    MovieTools::MovieWriteOptions o;
    o.frames = 25;
    o.fps = 25;
    ASSERT_TRUE(MovieTools::WriteMovieFile("whole.avi", o));
    // Half the bytes of the whole clip, read back from its file.
    Bytes half(fs::file_size("whole.avi") / 2);
    std::FILE* f = std::fopen("whole.avi", "rb");
    ASSERT_EQ(std::fread(half.data(), 1, half.size(), f), half.size());
    std::fclose(f);
    WriteFile("half.avi", half);
    // It opens or not as the demuxer sees it; either way playing it to the end neither crashes nor hangs.
    const int movie = OpenFile(u"half.avi");
    if (movie != -1) {
        PlayMovie(movie, 1, 0);
        for (int i = 0; i < 30; ++i) {
            g_now += 100000;
            UpdateMovieFrame(movie);
        }
        // When the file does open, thirty tenths of a second reach past its frame count, so the
        // movie stops on its last frame.
        EXPECT_EQ(GetMovieRecord(movie)->MfCurrentFrame, GetMovieFrameCount(movie) - 1);
    }
}

TEST_F(MoviePlatformTest, MediaFoundationStartsOnceAndTheMovieSystemsEndShutsItDown) {
    // The startup state is reset and the stub's counts are taken first, so only this test's calls
    // are counted.
    SoundConvertMf_ResetStartup();
    const int before = Win32::Stub_MFStartupCount(), shut = Win32::Stub_MFShutdownCount();
    MovieTools::MovieWriteOptions o;
    o.frames = 5;
    o.fps = 25;
    ASSERT_TRUE(MovieTools::WriteMovieFile("once.mp4", o));
    // Two movies open, but startup happens only once.
    const int a = OpenFile(u"once.mp4"), b = OpenFile(u"once.mp4");
    ASSERT_NE(a, -1);
    ASSERT_NE(b, -1);
    EXPECT_EQ(Win32::Stub_MFStartupCount(), before + 1);  // the sound tracks share it too
    // The end shuts down once; a second end returns 0 without a second shutdown.
    EXPECT_EQ(Movie_Platform_End(), 0);
    EXPECT_EQ(Win32::Stub_MFShutdownCount(), shut + 1);
    EXPECT_EQ(Movie_Platform_End(), 0);
    EXPECT_EQ(Win32::Stub_MFShutdownCount(), shut + 1);
}

// ---- the movie renderer ----

class BytesSample : public Win32::IMediaSample {
public:
    explicit BytesSample(Bytes bytes) : bytes_(std::move(bytes)) {}
    Win32::ULONG AddRef() override { return 1; }
    Win32::ULONG Release() override { return 1; }
    Win32::HRESULT QueryInterface(Win32::REFIID, void** out) override {
        *out = nullptr;
        return Win32::E_NOINTERFACE;
    }
    // Hands out the address of the bytes; GetActualDataLength gives their count.
    Win32::HRESULT GetPointer(Win32::BYTE** data) override {
        *data = bytes_.data();
        return Win32::S_OK;
    }
    Win32::LONG GetActualDataLength() override { return static_cast<Win32::LONG>(bytes_.size()); }

private:
    Bytes bytes_;
};

// Only width and height are set in the header, and pbFormat points at the local info, valid just
// for these calls. A failed check is returned without setting the type.
Win32::HRESULT SetType(D_CMovieRender* r, const Win32::GUID& subtype, int width, int height) {
    Win32::VIDEOINFOHEADER info{};
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    Win32::AM_MEDIA_TYPE type{};
    type.majortype = Win32::MEDIATYPE_Video;
    type.subtype = subtype;
    type.formattype = Win32::FORMAT_VideoInfo;
    type.cbFormat = sizeof info;
    type.pbFormat = reinterpret_cast<Win32::BYTE*>(&info);
    const Win32::HRESULT checked = r->CheckMediaType(&type);
    return checked < 0 ? checked : r->SetMediaType(&type);
}

// Takes a reference after Create and gives it back when the holder goes out of scope.
struct RendererHolder {
    D_CMovieRender* r;
    RendererHolder() : r(D_CMovieRender::Create(nullptr)) { r->AddRef(); }
    ~RendererHolder() { r->Release(); }
};

TEST_F(MoviePlatformTest, TheRendererKeepsYuvSamplesAsXrgbAndPlanes) {
    // 4 x 2 pictures of Y 16 on the left half and 235 on the right, neutral chroma.
    struct Case {
        const Win32::GUID* subtype;
        Bytes bytes;
        int uvPitch;
    };
    // 4 x 2 Y bytes, then 4 chroma bytes that are all 128, since each chroma plane of a 4 x 2
    // picture is 2 x 1.
    const Bytes yv12 = {16, 16, 235, 235, 16, 16, 235, 235, 128, 128, 128, 128};
    const Bytes nv12 = yv12;
    // YUY2 packs two pixels into four bytes, Y U Y V, so a row of 4 pixels is 8 bytes and the
    // picture is 16.
    const Bytes yuy2 = {16, 128, 16, 128, 235, 128, 235, 128, 16, 128, 16, 128, 235, 128, 235, 128};
    for (const Case& c : {Case{&Win32::MEDIASUBTYPE_YV12, yv12, 4}, Case{&Win32::MEDIASUBTYPE_NV12, nv12, 4},
                          Case{&Win32::MEDIASUBTYPE_YUY2, yuy2, 4}}) {
        RendererHolder h;
        D_CMovieRender* r = h.r;
        ASSERT_EQ(SetType(r, *c.subtype, 4, 2), Win32::S_OK);
        // 4 pixels of 4 bytes each.
        EXPECT_EQ(r->Pitch, 16);
        EXPECT_EQ(r->Convert, 1);
        EXPECT_EQ(r->BottomUp, 0);  // YUV is top-down whatever the header says
        EXPECT_EQ(r->UvPitch, c.uvPitch);
        const bool planes = r->PlaneBuffer != nullptr;
        // Separate planes are kept only on shader model 2.0 or above.
        EXPECT_EQ(planes, GetShaderModelLevel() >= 200);
        BytesSample sample(c.bytes);
        ASSERT_EQ(r->DoRenderSample(&sample), Win32::S_OK);
        EXPECT_EQ(r->NewFrame.load(), 1);
        // Byte 1 of each 4 is green. With neutral chroma the full-range conversion keeps Y as it
        // is: 16 on the left, and 235 at pixel 2 (byte 9) and on the second row at byte 25. Byte 3
        // is 255.
        EXPECT_EQ(r->FrameBuffer[1], 16);      // green of the dark left pixel (full-range conversion)
        EXPECT_EQ(r->FrameBuffer[8 + 1], 235);
        EXPECT_EQ(r->FrameBuffer[16 + 8 + 1], 235);
        EXPECT_EQ(r->FrameBuffer[3], 255);
        // A null sample gives E_POINTER, and 3 bytes, fewer than the 12 or 16 a frame needs, give
        // a failure.
        EXPECT_EQ(r->DoRenderSample(nullptr), Win32::E_POINTER);
        BytesSample tooShort(Bytes(3, 0));
        EXPECT_LT(r->DoRenderSample(&tooShort), 0);
    }
}

TEST_F(MoviePlatformTest, TheRendererStoresBottomUpRgbTopDownAndRefusesOtherTypes) {
    RendererHolder h;
    D_CMovieRender* r = h.r;
    // 3 pixels of 3 bytes make 9 bytes, rounded up to a multiple of 4 for a pitch of 12.
    ASSERT_EQ(SetType(r, Win32::MEDIASUBTYPE_RGB24, 3, 2), Win32::S_OK);  // positive height: bottom-up
    EXPECT_EQ(r->PixelKind, 0);
    EXPECT_EQ(r->Pitch, 12);
    EXPECT_EQ(r->BottomUp, 1);
    Bytes rows(24, 0);
    // The first row is 10s and the second 200s; stored top-down, the 200 row comes first.
    for (int x = 0; x < 12; ++x) rows[x] = 10, rows[12 + x] = 200;  // the sample's first row is the bottom one
    BytesSample sample(rows);
    ASSERT_EQ(r->DoRenderSample(&sample), Win32::S_OK);
    EXPECT_EQ(r->FrameBuffer[0], 200);
    EXPECT_EQ(r->FrameBuffer[12], 10);
    BASEIMAGE frame;
    // DescribeFrame gives the stored frame's layout: 3 bytes a pixel, pitch 12.
    r->DescribeFrame(&frame);
    EXPECT_EQ(frame.format.bytesPerPixel, 3);
    EXPECT_EQ(frame.pitch, 12);

    Win32::AM_MEDIA_TYPE type{};
    // The checks go in order: a null type, then a format that is not FORMAT_VideoInfo, then a
    // major type that is not video, then a subtype it does not take, such as IYUV. RGB565 passes
    // and sets PixelKind to 8 on the check alone.
    EXPECT_EQ(r->CheckMediaType(nullptr), Win32::E_POINTER);
    EXPECT_EQ(r->CheckMediaType(&type), Win32::E_INVALIDARG);  // not FORMAT_VideoInfo
    type.formattype = Win32::FORMAT_VideoInfo;
    EXPECT_EQ(r->CheckMediaType(&type), Win32::E_FAIL);  // not video
    type.majortype = Win32::MEDIATYPE_Video;
    type.subtype = Win32::MFVideoFormat_IYUV;
    EXPECT_EQ(r->CheckMediaType(&type), Win32::E_FAIL);
    type.subtype = Win32::MEDIASUBTYPE_RGB565;
    EXPECT_EQ(r->CheckMediaType(&type), Win32::S_OK);
    EXPECT_EQ(r->PixelKind, 8);
}

}  // namespace
