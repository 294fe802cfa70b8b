// The media-reader decoder of the sound conversion and its byte stream over a library stream.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "Library/Main/Windows/DxSoundConvertWin.h"
#include "Platform/Win32/media/MediaFoundation.h"
#include "tests/library/soundconvert/SoundConvertFixture.h"
#include "tools/sound/CompressedWriter.h"

using namespace SoundConvertTest;
using namespace RaZod;

namespace {

// Opens M4A, MP3 and WAVE images through the sound conversion and checks the media reader's
// format, total and seeks, which decoder each mask chooses, and a read that fails midway being
// rebuilt. MfTest sets the read-failure stub back to 0 in TearDown before ending the conversion
// system, so one test's setting does not carry into the next. The second half drives the byte
// stream directly. It checks synchronous reads and seeks, then one asynchronous read whose
// callback fires on the stream's worker and is finished with EndRead, and last Close, which stops
// the worker.
constexpr int kOnlyMf = -65;

std::int16_t SampleAt(const Bytes& pcm, std::size_t index) {
    // The high byte is promoted to int before the shift, lands in bits 8 to 15, and the cast to
    // int16 restores the sign.
    return static_cast<std::int16_t>(pcm[index * 2] | pcm[index * 2 + 1] << 8);
}

// Joins the images back to back in order; an empty list gives an empty image.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class MfTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(StartSoundConversionSystem(), 0); }
    void TearDown() override {
        Win32::Stub_FailReadSampleAfter(0);
        EndSoundConversionSystem();
    }
};

}  // namespace

TEST_F(MfTest, M4aHasItsFormatTotalAndSeeks) {
    const SoundTools::Pcm source = SoundTools::Tone(440, 2.0, 44100, 2, 0.5);
    const Bytes image = SoundTools::WriteM4a(source);
    ASSERT_FALSE(image.empty());
    OpenSound s(image);  // every decoder may try: only the media reader takes it
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s->Method, SoundConvertMethod_MediaFoundation);
    const Win32::WAVEFORMATEX f = s.Format();
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    // The media reader works in 4096-byte pieces, not the graph's one second.
    EXPECT_EQ(s->WorkBufferSize, 4096);
    const std::int64_t total = SoundConvert_GetTotalBytes(s.Get());
    // Two seconds are 88200 frames × 4 = 352800 bytes, and the reported total may differ from that
    // by up to 2048 frames.
    EXPECT_NEAR(static_cast<double>(total), source.Frames() * 4.0, 2048 * 4.0);
    EXPECT_EQ(total % 4, 0);  // whole frames, whatever the duration
    const Bytes all = s.ConvertAll();
    EXPECT_NEAR(static_cast<double>(all.size()), static_cast<double>(total), 2048 * 4.0);
    ASSERT_GT(all.size(), 80000u * 4);
    // A seek lands on the sample asked for: past the decoder's start-up, the bytes match the whole decode.
    for (std::int64_t sample : {50000, 1000, 70001}) {
        ASSERT_EQ(SoundConvert_Seek(s.Get(), sample), 0);
        // OutputPosition counts bytes: frame 50000 gives byte 200000.
        EXPECT_EQ(s->OutputPosition, sample * 4);
        Bytes piece(10000 * 4);
        ASSERT_EQ(SoundConvert_Read(s.Get(), piece.data(), static_cast<std::int64_t>(piece.size())),
                  static_cast<std::int64_t>(piece.size()));
        int worst = 0;
        // Skips the first 4096 frames of each piece, where the decoder starts up, and compares up
        // to frame 10000. sample × 2 turns the frame seek target into a sample index in all.
        for (std::size_t i = 2 * 4096; i < 2 * 10000; ++i)
            worst = std::max(worst, std::abs(SampleAt(piece, i) - SampleAt(all, sample * 2 + i)));
        EXPECT_LE(worst, 64) << sample;
    }
}

TEST_F(MfTest, TheMp3sAcmRefusesGoToTheGraphAndThenToTheMediaReader) {
    const Bytes high = SoundTools::EncodeMp3Frames(SoundTools::Tone(440, 0.5, 44100, 2), 128);
    const Bytes mono = SoundTools::EncodeMp3Frames(SoundTools::Tone(440, 0.5, 44100, 1), 64);
    // Stereo frames followed by mono frames, so the channel count changes midway.
    const Bytes mixed = Concat({high, mono});
    OpenSound acmOnly(mixed, ~SoundConvertSkip_AcmMp3);
    // With only ACM allowed, the open fails; with every decoder allowed, the graph takes the
    // image; with only the graph skipped, the media reader does.
    EXPECT_FALSE(acmOnly.Ok());
    OpenSound graph(mixed);
    ASSERT_TRUE(graph.Ok());
    EXPECT_EQ(graph->Method, SoundConvertMethod_Mp3Graph);
    OpenSound s(mixed, SoundConvertSkip_Mp3Graph);
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s->Method, SoundConvertMethod_MediaFoundation);
    // Two half-second parts give about one second of 4-byte frames; the bound is 44100 × 4 × 9 /
    // 10 = 158760 bytes.
    EXPECT_GT(s.ReadRest(4096).size(), 44100u * 4 * 9 / 10);
    // Appended to the 44100 Hz frames, this drops the rate to 22050 Hz midway, and the media
    // reader still opens the result.
    const Bytes low = SoundTools::EncodeMp3Frames(SoundTools::Tone(440, 0.3, 22050, 2), 64);
    OpenSound rateDrop(Concat({high, low}), SoundConvertSkip_Mp3Graph);
    ASSERT_TRUE(rateDrop.Ok());
    EXPECT_EQ(rateDrop->Method, SoundConvertMethod_MediaFoundation);
    // An MP3 that ACM takes stays with ACM unless the mask leaves only the media reader.
    OpenSound plain(high);
    ASSERT_TRUE(plain.Ok());
    EXPECT_EQ(plain->Method, SoundConvertMethod_Acm);
    OpenSound onlyMf(high, kOnlyMf);
    ASSERT_TRUE(onlyMf.Ok());
    EXPECT_EQ(onlyMf->Method, SoundConvertMethod_MediaFoundation);
    OpenSound wave(SoundTools::WriteWave(SoundTools::Tone(440, 0.2)), kOnlyMf);
    ASSERT_TRUE(wave.Ok());
    EXPECT_EQ(wave->Method, SoundConvertMethod_MediaFoundation);
}

TEST_F(MfTest, AReaderThatFailsMidwayIsRebuiltAndGoesOn) {
    const Bytes image = SoundTools::WriteCompressedWave(SoundTools::Sweep(300, 3000, 1.5, 22050, 2),
                                                        {SoundTools::WaveCodec::MuLaw, false});
    Bytes reference;
    {
        OpenSound whole(image, kOnlyMf);
        ASSERT_TRUE(whole.Ok());
        // A clean decode of the same mu-law image, read in 3000-byte steps, is the reference.
        reference = whole.ReadRest(3000);
    }
    OpenSound s(image, kOnlyMf);
    ASSERT_TRUE(s.Ok());
    Bytes out(30000);
    ASSERT_EQ(SoundConvert_Read(s.Get(), out.data(), 30000), 30000);
    // Armed only after the first 30000 bytes, so the failure falls in the middle of the decode.
    // The joined output must still equal the reference byte for byte.
    Win32::Stub_FailReadSampleAfter(1);
    const Bytes rest = s.ReadRest(3000);
    // After the rebuild the handle still holds a byte stream.
    EXPECT_NE(s->MethodState.Mf.ByteStream, nullptr);
    out.insert(out.end(), rest.begin(), rest.end());
    ASSERT_EQ(out.size(), reference.size());
    EXPECT_EQ(out, reference);
}

TEST_F(MfTest, WithoutTheMediaReaderTheOpenRefuses) {
    // A lone ID3v1 tag and an empty image both leave the media reader nothing to open.
    OpenSound s(SoundTools::Id3v1Tag("nothing"), kOnlyMf);
    EXPECT_FALSE(s.Ok());
    OpenSound empty(Bytes{}, kOnlyMf);
    EXPECT_FALSE(empty.Ok());
}

// ---- the byte stream ----

namespace {

// Used on the stack: AddRef and Release return fixed counts and free nothing, so the stream may
// hold it while the test owns its lifetime. Invoke stores the result for EndRead and counts its
// calls.
class Callback final : public Win32::IMFAsyncCallback {
public:
    Win32::HRESULT QueryInterface(Win32::REFIID, void**) override { return Win32::E_NOINTERFACE; }
    Win32::ULONG AddRef() override { return 2; }
    Win32::ULONG Release() override { return 1; }
    Win32::HRESULT GetParameters(Win32::DWORD*, Win32::DWORD*) override { return Win32::E_NOTIMPL; }
    Win32::HRESULT Invoke(Win32::IMFAsyncResult* result) override {
        Result = result;
        Calls.fetch_add(1);
        return Win32::S_OK;
    }
    std::atomic<Win32::IMFAsyncResult*> Result{nullptr};
    std::atomic<int> Calls{0};
};

bool WaitFor(const std::atomic<int>& value, int target) {
    // Polls at most 500 times, 2 ms apart (about one second), and reports whether target was
    // reached.
    for (int i = 0; i < 500 && value.load() < target; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return value.load() >= target;
}

}  // namespace

TEST(MfByteStream, EdgeList) {
    Bytes image(100);
    for (int i = 0; i < 100; ++i) image[i] = static_cast<std::uint8_t>(i);
    MemorySound sound(image);
    D_SoundConvertMFByteStream* bs = D_SoundConvertMFByteStream::Create(sound.Data(), 100);
    ASSERT_NE(bs, nullptr);
    ASSERT_EQ(bs->StartWorker(), Win32::S_OK);

    void* out = nullptr;
    // Only IMFByteStream and IMFAttributes are answered. Each success adds a reference, released
    // at once, so the final Release can return 0.
    EXPECT_EQ(bs->QueryInterface(Win32::IID_IUnknown, &out), Win32::E_NOINTERFACE);
    EXPECT_EQ(bs->QueryInterface(Win32::IID_IMFByteStream, nullptr), Win32::E_INVALIDARG);
    ASSERT_EQ(bs->QueryInterface(Win32::IID_IMFByteStream, &out), Win32::S_OK);
    EXPECT_EQ(out, static_cast<Win32::IMFByteStream*>(bs));
    bs->Release();
    ASSERT_EQ(bs->QueryInterface(Win32::IID_IMFAttributes, &out), Win32::S_OK);
    static_cast<Win32::IMFAttributes*>(out)->Release();

    Win32::DWORD caps = 0;
    bs->GetCapabilities(&caps);
    // 5 is the Media Foundation readable flag (1) plus seekable (4); the write calls that follow
    // are not implemented.
    EXPECT_EQ(caps, 5u);
    EXPECT_EQ(bs->SetLength(5), Win32::E_NOTIMPL);
    EXPECT_EQ(bs->Write(nullptr, 0, nullptr), Win32::E_NOTIMPL);
    EXPECT_EQ(bs->Flush(), Win32::E_NOTIMPL);

    // The end turns 1 exactly at the length.
    Win32::BOOL end = 2;
    Win32::QWORD position = 0;
    // 99 is the last byte, so the stream is not at its end. One more step reaches 100, the length,
    // and the end flag turns on.
    ASSERT_EQ(bs->Seek(Win32::msoBegin, 99, 0, &position), Win32::S_OK);
    EXPECT_EQ(position, 99u);
    bs->IsEndOfStream(&end);
    EXPECT_EQ(end, Win32::FALSE);
    ASSERT_EQ(bs->Seek(Win32::msoCurrent, 1, 0, &position), Win32::S_OK);
    bs->IsEndOfStream(&end);
    EXPECT_EQ(end, Win32::TRUE);
    // Origin 2 is neither the begin nor the current origin, so Seek refuses it.
    EXPECT_EQ(bs->Seek(static_cast<Win32::MFBYTESTREAM_SEEK_ORIGIN>(2), 0, 0, &position), Win32::E_INVALIDARG);

    Win32::BYTE buffer[16] = {};
    Win32::ULONG got = 0;
    // Reads bytes 10 to 13 and leaves the position at 14.
    bs->SetCurrentPosition(10);
    ASSERT_EQ(bs->Read(buffer, 4, &got), Win32::S_OK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(buffer[0], 10);

    // One asynchronous read at a time; while it is pending, reads fail and seeks move nothing.
    Callback callback;
    ASSERT_EQ(bs->BeginRead(buffer, 8, &callback, nullptr), Win32::S_OK);
    // Reads 8 bytes from 14; a second BeginRead while the first is pending fails.
    EXPECT_EQ(bs->BeginRead(buffer, 8, &callback, nullptr), Win32::E_FAIL);
    ASSERT_TRUE(WaitFor(callback.Calls, 1));
    // Even after its callback has run, the read stays pending until EndRead. A synchronous Read
    // fails, and Seek returns S_OK without writing position (still 777), while the position has
    // already moved to 14 + 8 = 22.
    EXPECT_EQ(bs->Read(buffer, 1, &got), Win32::E_FAIL);
    position = 777;
    EXPECT_EQ(bs->Seek(Win32::msoBegin, 0, 0, &position), Win32::S_OK);
    EXPECT_EQ(position, 777u);
    bs->GetCurrentPosition(&position);
    EXPECT_EQ(position, 22u);
    Win32::IMFAsyncResult* other = nullptr;
    ASSERT_EQ(Win32::MFCreateAsyncResult(nullptr, &callback, nullptr, &other), Win32::S_OK);
    // A result this stream did not hand out is refused.
    EXPECT_EQ(bs->EndRead(other, &got), Win32::E_FAIL);
    other->Release();
    ASSERT_EQ(bs->EndRead(callback.Result, &got), Win32::S_OK);
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(buffer[0], 14);
    // That read is already finished, so a second EndRead on the same result fails.
    EXPECT_EQ(bs->EndRead(callback.Result, &got), Win32::E_FAIL);

    EXPECT_TRUE(bs->HasWorker());
    // Close stops the worker thread, and the last Release then frees the stream with a count of 0.
    EXPECT_EQ(bs->Close(), Win32::S_OK);
    EXPECT_FALSE(bs->HasWorker());
    EXPECT_EQ(bs->Release(), 0u);
}
