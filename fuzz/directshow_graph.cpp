// Fuzz target: a media image through the filter graph: the MP3 conversion (memory reader, splitter, decoder,
// sample grabber, null renderer), and a movie graph (memory reader, splitter-decoder, the movie renderer and a
// null renderer) run to its end without a clock, with a seek on the way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Library/Main/DxFile.h"
#include "Library/Main/DxSoundConvert.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/DxUseCLib.h"
#include "Library/Main/Windows/DxUseCStrmBaseFilter.h"
#include "Library/Main/Windows/Movie/DxMovieWinDShow.h"

namespace {

// Releases the object if there is one, then nulls the pointer, so a second call on the same
// pointer does nothing.
template <typename T>
void ReleaseAndClear(T** object) {
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
}

void ThroughTheConversion(const std::uint8_t* data, std::size_t size) {
    RaZod::MemoryStream* stream = RaZod::File_CreateMemoryStream(data, static_cast<std::uint32_t>(size));
    // Pairs the memory stream's function table with the stream handle, which is how the conversion
    // reads the input's bytes.
    RaZod::StreamData streamData{*RaZod::File_GetMemoryStreamFunctions(), reinterpret_cast<RaZod::StreamValue>(stream)};
    RaZod::SoundConvert convert{};
    // The skip mask is the complement of the MP3-graph flag, so every bit is set except that one.
    if (RaZod::SoundConvert_Open(&convert, &streamData, ~RaZod::SoundConvertSkip_Mp3Graph, 2, 0) == 0) {
        static std::uint8_t buffer[8192];
        // Caps the decoded output at 1 MiB: at most 128 full 8192-byte reads. Each read must
        // return a count from 0 to the buffer size, and 0 ends the loop.
        std::int64_t budget = 1 << 20;
        while (budget > 0) {
            const std::int64_t n = RaZod::SoundConvert_Read(&convert, buffer, sizeof buffer);
            if (n < 0 || n > static_cast<std::int64_t>(sizeof buffer)) __builtin_trap();
            if (n == 0) break;
            budget -= n;
        }
        // A seek after reading to the end or to the cap, then one more read, so repositioning a
        // stream that was already drained is exercised too.
        RaZod::SoundConvert_Seek(&convert, 1000);
        RaZod::SoundConvert_Read(&convert, buffer, sizeof buffer);
        RaZod::SoundConvert_Close(&convert);
    }
    // The memory stream is closed only after the conversion is closed, since the conversion reads
    // through it.
    RaZod::File_MemoryStreamClose(streamData.Stream);
}

void ThroughAMovieGraph(const std::uint8_t* data, std::size_t size) {
    using namespace Win32;
    RaZod::D_CMemStream* stream = RaZod::D_CMemStream::Create(data, static_cast<LONGLONG>(size), 0xFFFFFFFFu);
    if (stream == nullptr) return;
    // Only the major type is filled in; the reader is offered a plain stream.
    AM_MEDIA_TYPE offered{};
    offered.majortype = MEDIATYPE_Stream;
    HRESULT hr = S_OK;
    RaZod::D_CMemReader* reader = RaZod::D_CMemReader::Create(stream, &offered, &hr);
    RaZod::D_CMovieRender* renderer = RaZod::D_CMovieRender::Create(&hr);
    IBaseFilter* sink = nullptr;
    IGraphBuilder* graph = nullptr;
    // These extra references are given back at the end: the renderer's through ReleaseAndClear,
    // the reader's through DeleteFilterObject.
    if (reader != nullptr) reader->AddRef();
    if (renderer != nullptr) renderer->AddRef();
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&sink));
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    // The chain of && adds the renderer, then the null renderer, then the reader; the first
    // failure skips the rest and jumps straight to the clean-up.
    if (reader != nullptr && renderer != nullptr && sink != nullptr && graph != nullptr &&
        graph->AddFilter(renderer, u"MovieRenderer") >= 0 && graph->AddFilter(sink, u"Null") >= 0 &&
        graph->AddFilter(reader, u"MemFile") >= 0) {
        IPin* out = RaZod::FindFilterPinByDirection(reader, PINDIR_OUTPUT);
        // Render lets the graph build the rest of the chain from the reader's output pin.
        if (out != nullptr && graph->Render(out) >= 0) {
            IMediaFilter* timing = nullptr;
            IMediaControl* control = nullptr;
            IMediaEvent* events = nullptr;
            IMediaSeeking* seeking = nullptr;
            graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&timing));
            graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
            graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
            graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
            if (timing != nullptr && control != nullptr && events != nullptr && seeking != nullptr) {
                // Removing the clock lets samples pass as fast as the filters deliver them.
                timing->SetSyncSource(nullptr);
                LONGLONG duration = 0;
                seeking->GetDuration(&duration);
                control->Run();
                // A seek to half the duration after Run; a duration of 0 gives position 0.
                LONGLONG half = duration / 2;
                seeking->SetPositions(&half, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
                LONG code = 0;
                // Every stream ends or fails; the graph reports one or the other.
                for (int i = 0; i < 600 && events->WaitForCompletion(100, &code) == E_ABORT; ++i) {
                }
                // A code of 0 means no completion or error event was reported at all.
                if (code == 0) __builtin_trap();
                control->Stop();
            }
            ReleaseAndClear(&timing);
            ReleaseAndClear(&control);
            ReleaseAndClear(&events);
            ReleaseAndClear(&seeking);
        }
        ReleaseAndClear(&out);
    }
    ReleaseAndClear(&graph);
    ReleaseAndClear(&sink);
    ReleaseAndClear(&renderer);
    // The reader is deleted only after the graph has dropped it, and the stream is deleted last
    // because the reader reads from it.
    RaZod::DeleteFilterObject(reader);
    RaZod::DeleteMemStream(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    // The audio setting is made before the conversion system starts, once per process. Later
    // inputs run whether or not the start succeeded.
    static const bool started = [] {
        setenv("RAZOD_AUDIO", "null", 1);
        return RaZod::StartSoundConversionSystem() == 0;
    }();
    (void)started;
    // Both paths receive the same bytes.
    ThroughTheConversion(data, size);
    ThroughAMovieGraph(data, size);
    return 0;
}
