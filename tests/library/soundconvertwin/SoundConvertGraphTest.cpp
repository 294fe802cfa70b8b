// MP3 through a filter graph: the decode against the media reader's, damaged input, and the memory reader and
// sample grabber the conversion builds it from.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "Library/Main/Windows/DxSoundConvertWin.h"
#include "Library/Main/Windows/DxUseCStrmBaseFilter.h"
#include "Platform/Win32/media/DirectShowBase.h"
#include "tests/library/soundconvert/SoundConvertFixture.h"
#include "tools/sound/CompressedWriter.h"

using namespace SoundConvertTest;
using namespace RaZod;

namespace {

// Opens MP3 images made by the sound tools through the sound conversion, with a mask that is the
// complement of one skip flag so that only one decoder may take the image, and compares the filter
// graph's PCM with the media reader's. GraphTest starts the conversion system before each of its
// tests and ends it after. The later tests build a filter graph by hand: memory reader, sample
// grabber and a counting renderer in place of the chosen audio renderer, run to completion. The
// last two tests check the pull reader's and the grabber's answers directly, without a started
// conversion system.
constexpr int kOnlyGraph = ~SoundConvertSkip_Mp3Graph;
constexpr int kOnlyMf = ~SoundConvertSkip_MediaFoundation;

// Reads sample number index as 16-bit little-endian and reinterprets it as signed, so bytes 0xFF,
// 0xFF give -1; in stereo, frame f's left sample is index 2f and its right is 2f+1.
std::int16_t SampleAt(const Bytes& pcm, std::size_t index) {
    return static_cast<std::int16_t>(pcm[index * 2] | pcm[index * 2 + 1] << 8);
}

class GraphTest : public ::testing::Test {
protected:
    // A failed start ends the test before it opens any sound; gtest still calls TearDown
    // afterwards.
    void SetUp() override { ASSERT_EQ(StartSoundConversionSystem(), 0); }
    void TearDown() override { EndSoundConversionSystem(); }
};

template <typename T>
void ReleaseAndClear(T** object) {
    // Releases one reference only when the pointer is set and nulls it either way, so a second
    // call on the same variable does nothing.
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
}

// A renderer that counts what reaches it.
class CountingRenderer final : public Win32::D_CBaseRenderer {
public:
    explicit CountingRenderer(Win32::HRESULT* result)
        : D_CBaseRenderer(Win32::CLSID_NullRenderer, u"Counting Renderer", result) {}
    // Any non-null type passes, so the graph can connect the grabber's output to it whatever
    // format the grabber carries.
    Win32::HRESULT CheckMediaType(const Win32::AM_MEDIA_TYPE* type) override {
        return type != nullptr ? Win32::S_OK : Win32::E_POINTER;
    }
    // Counts every sample the grabber passes on and ignores its data; the count is atomic because
    // it rises on the streaming thread and is read on the test thread.
    Win32::HRESULT DoRenderSample(Win32::IMediaSample*) override {
        ++Samples;
        return Win32::S_OK;
    }
    std::atomic<int> Samples{0};
};

// Shared by the grabber callback on the streaming thread and the test thread; every callback call
// returns Answer.
struct Calls {
    std::atomic<int> Count{0};
    std::atomic<int> Changed{0};
    bool FirstChanged = false;
    Win32::HRESULT Answer = Win32::S_OK;
};

Win32::HRESULT Count(Win32::IMediaSample*, Win32::REFERENCE_TIME*, Win32::REFERENCE_TIME*, Win32::BOOL changed,
                     void* user) {
    auto* calls = static_cast<Calls*>(user);
    // Count++ returns the old value, so only the very first call records whether the changed flag
    // was set; later calls only add to Changed when it is set.
    if (calls->Count++ == 0) calls->FirstChanged = changed != 0;
    if (changed) ++calls->Changed;
    return calls->Answer;
}

Win32::IPin* PinOf(Win32::IBaseFilter* filter, Win32::PIN_DIRECTION direction) {
    return FindFilterPinByDirection(filter, direction);
}

}  // namespace

TEST_F(GraphTest, ATwoSecondMp3DecodesAsThroughTheMediaReader) {
    const Bytes image = SoundTools::EncodeMp3Frames(SoundTools::Tone(440, 2.0, 44100, 2, 0.5), 128);
    OpenSound graph(image, kOnlyGraph);
    ASSERT_TRUE(graph.Ok());
    EXPECT_EQ(graph->Method, SoundConvertMethod_Mp3Graph);
    const Win32::WAVEFORMATEX f = graph.Format();
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    // One second of output: 44100 frames × 2 channels × 2 bytes = 176400.
    EXPECT_EQ(graph->WorkBufferSize, 44100 * 4);
    const Bytes viaGraph = graph.ConvertAll();
    // The byte count ConvertAll delivers must equal the total the handle reports beforehand.
    EXPECT_EQ(static_cast<std::int64_t>(viaGraph.size()), SoundConvert_GetTotalBytes(graph.Get()));

    OpenSound reader(image, kOnlyMf);
    ASSERT_TRUE(reader.Ok());
    const Bytes viaReader = reader.ConvertAll();
    // The same frames (within one MP3 frame of 1152 samples), with the same samples.
    EXPECT_NEAR(static_cast<double>(viaGraph.size()), static_cast<double>(viaReader.size()), 1152 * 4.0);
    // Four bytes per stereo frame. Two seconds are 88200 frames, so the bound of 80000 allows some
    // frames to differ at the edges but still catches a short decode.
    const std::size_t frames = std::min(viaGraph.size(), viaReader.size()) / 4;
    ASSERT_GT(frames, 80000u);
    int worst = 0;
    // Starts at sample index 4608 = 2 channels × 2304 frames, that is two 1152-sample MP3 frames
    // in, where the two decoders may differ. From there on, each sample may be off by at most 64.
    for (std::size_t i = 2 * 2304; i < 2 * frames; ++i)
        worst = std::max(worst, std::abs(SampleAt(viaGraph, i) - SampleAt(viaReader, i)));
    EXPECT_LE(worst, 64);

    // Seeks move within the decoded image.
    ASSERT_EQ(SoundConvert_Seek(graph.Get(), 50000), 0);
    Bytes piece(4000);
    ASSERT_EQ(SoundConvert_Read(graph.Get(), piece.data(), 4000), 4000);
    // Seek counts frames: frame 50000 is byte 200000 of the full decode, and the 4000 bytes read
    // there must match it.
    EXPECT_EQ(std::memcmp(piece.data(), viaGraph.data() + 50000 * 4, 4000), 0);
}

// Each image is either too short or not MP3. With only the graph allowed, the open must fail,
// InitializeFlag must stay 0, and Tell must stay at 0.
TEST_F(GraphTest, DamagedMp3sAreRefusedCleanly) {
    const Bytes whole = SoundTools::EncodeMp3Frames(SoundTools::Tone(440, 0.5), 128);
    Bytes text(4000);
    // Repeats the 19-character phrase, character i mod 19, to fill 4000 bytes.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>("not a sound at all "[i % 19]);
    const struct {
        const char* Name;
        Bytes Image;
    } cases[] = {
        {"text", text},
        {"header only", Bytes(whole.begin(), whole.begin() + 3)},
        {"one byte", Bytes(1, 0xFF)},
    };
    for (const auto& c : cases) {
        OpenSound s(c.Image, kOnlyGraph);
        EXPECT_FALSE(s.Ok()) << c.Name;
        EXPECT_EQ(s->InitializeFlag, 0) << c.Name;
        EXPECT_EQ(s.Sound().Tell(), 0) << c.Name;
    }
}

TEST_F(GraphTest, TheGrabberHandsEverySampleOnOnlyWhenItsCallbackSaysSo) {
    const Bytes image = SoundTools::EncodeMp3Frames(SoundTools::Tone(440, 0.5), 128);
    // Two passes. With S_OK from the callback, the renderer must get every sample the callback
    // saw. With S_FALSE it must get none, and the run must still complete.
    for (const Win32::HRESULT answer : {Win32::S_OK, Win32::S_FALSE}) {
        SCOPED_TRACE(answer);
        D_CMemStream* stream = D_CMemStream::Create(image.data(), static_cast<Win32::LONGLONG>(image.size()), 0xFFFFFFFFu);
        ASSERT_NE(stream, nullptr);
        Win32::AM_MEDIA_TYPE offered{};
        offered.majortype = Win32::MEDIATYPE_Stream;
        offered.subtype = Win32::MEDIASUBTYPE_MPEG1Audio;
        Win32::HRESULT hr = Win32::E_FAIL;
        // The reader offers a byte stream of MPEG-1 audio, so Render has to place a parser and
        // decoder between it and the grabber.
        D_CMemReader* reader = D_CMemReader::Create(stream, &offered, &hr);
        ASSERT_NE(reader, nullptr);
        reader->AddRef();
        D_CSampleGrabber* grabber = D_CSampleGrabber::Create(nullptr, &hr);
        ASSERT_NE(grabber, nullptr);
        grabber->AddRef();
        Win32::AM_MEDIA_TYPE accepted{};
        accepted.majortype = Win32::MEDIATYPE_Audio;
        accepted.subtype = Win32::MEDIASUBTYPE_PCM;
        // PCM-only, so the grabber can sit only after a decoder; the connection type checked below
        // confirms this.
        grabber->SetAcceptedType(&accepted);
        Calls calls;
        calls.Answer = answer;
        // calls lives until the end of this pass, after the graph has stopped, so the callback
        // never sees a dead pointer.
        grabber->SetSampleCallback(Count, &calls);
        auto* counter = new CountingRenderer(&hr);
        counter->AddRef();

        Win32::IGraphBuilder* graph = nullptr;
        ASSERT_GE(Win32::CoCreateInstance(Win32::CLSID_FilterGraph, nullptr, Win32::CLSCTX_INPROC_SERVER,
                                          Win32::IID_IGraphBuilder, reinterpret_cast<void**>(&graph)),
                  0);
        // Added before Render so that Render can route the stream through a filter already in the
        // graph.
        ASSERT_GE(graph->AddFilter(grabber, u"SampleGrabber"), 0);
        ASSERT_GE(graph->AddFilter(reader, u"MemFile"), 0);
        Win32::IPin* out = PinOf(reader, Win32::PINDIR_OUTPUT);
        ASSERT_GE(graph->Render(out), 0);
        out->Release();
        // The grabber feeds the counting renderer instead of the audio renderer the graph chose.
        Win32::IPin* grabberOut = PinOf(grabber, Win32::PINDIR_OUTPUT);
        Win32::IPin* chosen = nullptr;
        ASSERT_GE(grabberOut->ConnectedTo(&chosen), 0);
        // IGraphBuilder::Disconnect frees one pin, so both ends of the link are disconnected
        // before the grabber is reconnected.
        graph->Disconnect(chosen);
        graph->Disconnect(grabberOut);
        ASSERT_GE(graph->AddFilter(counter, u"Counter"), 0);
        Win32::IPin* counterIn = PinOf(counter, Win32::PINDIR_INPUT);
        ASSERT_GE(graph->Connect(grabberOut, counterIn), 0);
        // ConnectedTo handed out a reference to chosen, and the pin lookups handed out the other
        // two; all three are released here.
        ReleaseAndClear(&chosen);
        ReleaseAndClear(&grabberOut);
        ReleaseAndClear(&counterIn);

        Win32::AM_MEDIA_TYPE connection{};
        ASSERT_GE(grabber->GetConnectionType(&connection), 0);
        EXPECT_TRUE(Win32::IsEqualGUID(connection.subtype, Win32::MEDIASUBTYPE_PCM));
        // Frees the format block that GetConnectionType allocated in the copy.
        Win32::FreeMediaType(connection);

        Win32::IMediaFilter* timing = nullptr;
        Win32::IMediaControl* control = nullptr;
        Win32::IMediaEvent* events = nullptr;
        ASSERT_GE(graph->QueryInterface(Win32::IID_IMediaFilter, reinterpret_cast<void**>(&timing)), 0);
        // With no sync source, the graph renders samples as soon as they arrive instead of on a
        // clock, so the 120-second wait is only a ceiling.
        timing->SetSyncSource(nullptr);
        ASSERT_GE(graph->QueryInterface(Win32::IID_IMediaControl, reinterpret_cast<void**>(&control)), 0);
        ASSERT_GE(graph->QueryInterface(Win32::IID_IMediaEvent, reinterpret_cast<void**>(&events)), 0);
        ASSERT_GE(control->Run(), 0);
        Win32::LONG code = 0;
        // The end comes either way: a refused sample ends the stream early.
        ASSERT_EQ(events->WaitForCompletion(120000, &code), Win32::S_OK);
        EXPECT_EQ(code, Win32::EC_COMPLETE);
        control->Stop();
        EXPECT_GT(calls.Count.load(), 0);
        EXPECT_TRUE(calls.FirstChanged);
        // Only the first sample carries the changed flag, and no later one does.
        EXPECT_EQ(calls.Changed.load(), 1);
        // With S_FALSE the callback still runs at least once, but nothing reaches the renderer.
        EXPECT_EQ(counter->Samples.load(), answer == Win32::S_OK ? calls.Count.load() : 0);
        timing->Release();
        control->Release();
        events->Release();
        // The graph is released before the filters are deleted, so it lets go of its references
        // first.
        graph->Release();
        counter->Release();
        DeleteFilterObject(grabber);
        DeleteFilterObject(reader);
        DeleteMemStream(stream);
    }
}

TEST(MemReader, OffersOneTypeAndConnectsOnlyToAPullReader) {
    const Bytes image(1000, 0x5A);
    D_CMemStream* stream = D_CMemStream::Create(image.data(), 1000, 0xFFFFFFFFu);
    Win32::AM_MEDIA_TYPE offered{};
    offered.majortype = Win32::MEDIATYPE_Stream;
    Win32::HRESULT hr = Win32::E_FAIL;
    D_CMemReader* reader = D_CMemReader::Create(stream, &offered, &hr);
    ASSERT_NE(reader, nullptr);
    reader->AddRef();
    auto* pin = static_cast<D_CAsyncOutputPin*>(reader->GetPin(0));
    Win32::AM_MEDIA_TYPE type{};
    // Index 0 is the only type. 1 lies past the end, and -1 is refused as a bad argument.
    EXPECT_EQ(pin->GetMediaType(0, &type), Win32::S_OK);
    Win32::FreeMediaType(type);
    EXPECT_EQ(pin->GetMediaType(1, &type), Win32::VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin->GetMediaType(-1, &type), Win32::E_INVALIDARG);

    // A null renderer takes any type but never asks for the pull reader: the connection cannot complete.
    Win32::IBaseFilter* renderer = nullptr;
    ASSERT_GE(Win32::CoCreateInstance(Win32::CLSID_NullRenderer, nullptr, Win32::CLSCTX_INPROC_SERVER,
                                      Win32::IID_IBaseFilter, reinterpret_cast<void**>(&renderer)),
              0);
    Win32::IPin* in = FindFilterPinByDirection(renderer, Win32::PINDIR_INPUT);
    // The failed Connect must also leave the renderer's input pin unconnected.
    EXPECT_LT(pin->Connect(in, nullptr), 0);
    Win32::IPin* other = nullptr;
    EXPECT_EQ(in->ConnectedTo(&other), Win32::VFW_E_NOT_CONNECTED);
    in->Release();
    renderer->Release();

    // Requests: one past the end is cut to it and reported whole; none is taken during a flush.
    Win32::IAsyncReader* pull = nullptr;
    ASSERT_GE(pin->QueryInterface(Win32::IID_IAsyncReader, reinterpret_cast<void**>(&pull)), 0);
    Win32::D_CMemAllocator* allocator = Win32::D_CMemAllocator::Create();
    allocator->AddRef();
    // Two buffers of 512 bytes each, with alignment 1 and no prefix.
    Win32::ALLOCATOR_PROPERTIES want{2, 512, 1, 0}, got{};
    ASSERT_GE(allocator->SetProperties(&want, &got), 0);
    ASSERT_GE(allocator->Commit(), 0);
    Win32::IMediaSample* sample = nullptr;
    ASSERT_GE(allocator->GetBuffer(&sample, nullptr, nullptr, 0), 0);
    // The pull reader takes sample times as byte offsets × 10^7. This asks for bytes 800 to 1200,
    // of which the 1000-byte image holds 200.
    Win32::REFERENCE_TIME start = 800 * 10000000LL, stop = 1200 * 10000000LL;
    sample->SetTime(&start, &stop);
    ASSERT_EQ(pull->Request(sample, 7), Win32::S_OK);
    Win32::IMediaSample* done = nullptr;
    Win32::DWORD_PTR user = 0;
    // The user value 7 given with Request comes back with the finished sample.
    EXPECT_EQ(pull->WaitForNext(60000, &done, &user), Win32::S_OK);
    EXPECT_EQ(done, sample);
    EXPECT_EQ(user, 7u);
    EXPECT_EQ(sample->GetActualDataLength(), 200);
    // Nothing else is queued, so a zero wait times out.
    EXPECT_EQ(pull->WaitForNext(0, &done, &user), Win32::VFW_E_TIMEOUT);
    pull->BeginFlush();
    // While a flush is in progress, new requests are refused.
    EXPECT_EQ(pull->Request(sample, 8), Win32::VFW_E_WRONG_STATE);
    pull->EndFlush();
    Win32::BYTE bytes[16] = {};
    // 990 + 16 runs past the 1000-byte end, so ten bytes are read and S_FALSE reports the short
    // read; bytes[9] is the image's last byte.
    EXPECT_EQ(pull->SyncRead(990, 16, bytes), Win32::S_FALSE);  // the last ten bytes only
    EXPECT_EQ(bytes[9], 0x5A);
    sample->Release();
    allocator->Decommit();
    allocator->Release();
    pull->Release();
    DeleteFilterObject(reader);
    DeleteMemStream(stream);
}

TEST(SampleGrabber, AcceptsOnlyItsTypeAndOneDeliveryBuffer) {
    Win32::HRESULT hr = Win32::E_FAIL;
    D_CSampleGrabber* grabber = D_CSampleGrabber::Create(nullptr, &hr);
    ASSERT_NE(grabber, nullptr);
    grabber->AddRef();
    Win32::AM_MEDIA_TYPE accepted{};
    accepted.majortype = Win32::MEDIATYPE_Audio;
    accepted.subtype = Win32::MEDIASUBTYPE_PCM;
    ASSERT_EQ(grabber->SetAcceptedType(&accepted), Win32::S_OK);
    Win32::AM_MEDIA_TYPE pcm = accepted;
    pcm.formattype = Win32::FORMAT_WaveFormatEx;
    // A type with the accepted major and sub type passes even though the accepted type left the
    // format type unset. A different subtype or major type is refused.
    EXPECT_EQ(grabber->CheckInputType(&pcm), Win32::S_OK);
    Win32::AM_MEDIA_TYPE other = pcm;
    other.subtype = Win32::MEDIASUBTYPE_MPEG1Audio;
    EXPECT_EQ(grabber->CheckInputType(&other), Win32::VFW_E_INVALIDMEDIATYPE);
    other = pcm;
    other.majortype = Win32::MEDIATYPE_Video;
    EXPECT_EQ(grabber->CheckInputType(&other), Win32::VFW_E_INVALIDMEDIATYPE);
    // Clearing the accepted type with null lets any type through, video included.
    ASSERT_EQ(grabber->SetAcceptedType(nullptr), Win32::S_OK);
    EXPECT_EQ(grabber->CheckInputType(&other), Win32::S_OK);

    Win32::AM_MEDIA_TYPE connection{};
    EXPECT_EQ(grabber->GetConnectionType(&connection), Win32::VFW_E_NOT_CONNECTED);
    Win32::BYTE buffer[4096];
    Win32::ALLOCATOR_PROPERTIES two{2, 1024, 1, 0}, one{1, 1024, 1, 0};
    // Only a single buffer is taken: asking for two gives E_INVALIDARG, and a null buffer gives
    // E_POINTER even when the count is right.
    EXPECT_EQ(grabber->SetSampleBuffer(&two, buffer), Win32::E_INVALIDARG);
    EXPECT_EQ(grabber->SetSampleBuffer(&one, nullptr), Win32::E_POINTER);
    EXPECT_EQ(grabber->SetSampleBuffer(&one, buffer), Win32::S_OK);
    DeleteFilterObject(grabber);
}
