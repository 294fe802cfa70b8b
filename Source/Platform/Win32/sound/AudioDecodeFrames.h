// Helpers the codec stand-ins share: decoded frames as interleaved 16-bit PCM, and MPEG audio frame lengths.
//
// Used only inside Source/Platform by the audio compression manager and the media reader stand-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVFrame;

namespace Win32 {

// Appends the frame's samples (any of libavcodec's 16/32-bit integer or float formats, planar or packed) as
// interleaved signed 16-bit PCM of `channels` channels: missing channels are silent, extra ones dropped.
void AppendFrameAsPcm16(const AVFrame* frame, int channels, std::vector<std::uint8_t>* out);
// The bytes AppendFrameAsPcm16 adds for the frame, and the same samples written to `out`, which holds that many.
std::size_t FramePcm16Bytes(const AVFrame* frame, int channels);
void WriteFrameAsPcm16(const AVFrame* frame, int channels, std::uint8_t* out);

// Length in bytes of the MPEG audio frame whose 4-byte header is at `header`, and its samples per channel; 0 when
// the bytes are no valid header.
int MpegFrameLength(const std::uint8_t* header, int* samples);

}  // namespace Win32
