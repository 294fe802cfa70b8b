// The media reader's video side: the first video stream of an opened libavformat input, decoded by libavcodec
// into IYUV frames (libswscale converts other layouts and sizes).
//
// Used by the source reader of MediaFoundation.cpp only, on the thread that calls the reader.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "Platform/Win32/media/MediaFoundation.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace Win32 {

// The length of stream `index` (100 ns) for inputs whose length libavformat guesses from the last time stamp
// it saw (MPEG program streams, where one time stamp stands for several frames): measured from the decoding times
// of the stream's last packets, the input left at its start. 0 for other inputs, or when nothing is found.
LONGLONG MeasureStreamFromTheEnd(AVFormatContext* format, int index);

// An allocator whose vectors leave the bytes they grow by unset: a picture's buffer is written whole right after it
// is sized, so clearing it first would only cost one more pass over the picture.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() noexcept = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using FrameBytes = std::vector<std::uint8_t, UnsetAllocator<std::uint8_t>>;

class VideoTrack {
public:
    VideoTrack() = default;
    VideoTrack(const VideoTrack&) = delete;
    VideoTrack& operator=(const VideoTrack&) = delete;
    ~VideoTrack();

    // Finds the first video stream of `format` and reads its description; false when there is none with a size.
    bool Find(AVFormatContext* format);
    bool Found() const { return m_stream >= 0; }
    int Stream() const { return m_stream; }
    // Opens the decoder (once); false when the stream's codec cannot be decoded.
    bool OpenDecoder();
    // The next frame as one IYUV buffer (Width x Height, chroma rounded up) and its time from the stream's
    // start in 100 ns units: 1 a frame, 0 the end of the stream, -1 a read error.
    int Next(AVPacket* packet, FrameBytes* bytes, LONGLONG* time);
    // Moves to the key frame at or before `time` (100 ns from the start); false when the input cannot seek.
    bool Seek(LONGLONG time);
    // 100 ns, 0 when the input does not say.
    LONGLONG Duration() const;

    UINT32 Width = 0, Height = 0;
    UINT32 RateNumerator = 0, RateDenominator = 1;
    UINT32 AspectNumerator = 1, AspectDenominator = 1;

private:
    bool TakeFrame(FrameBytes* bytes, LONGLONG* time);

    AVFormatContext* m_format = nullptr;
    int m_stream = -1;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVFrame* m_scaled = nullptr;
    SwsContext* m_scaler = nullptr;
    std::int64_t m_startTime = 0;  // stream time base
    LONGLONG m_nextTime = 0;
    LONGLONG m_measured = 0;  // 100 ns, 0 when not measured
    bool m_draining = false;
    bool m_ended = false;
};

}  // namespace Win32
