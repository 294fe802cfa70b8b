// Helpers the codec stand-ins share: decoded frames as interleaved 16-bit PCM, and MPEG audio frame lengths.
//
// Used only inside Source/Platform by the audio compression manager and the media reader stand-ins.
#pragma once

#include <cstdint>
#include <vector>

struct AVFrame;

namespace Win32 {

// Appends the frame's samples (any of libavcodec's 16/32-bit integer or float formats, planar or packed) as
// interleaved signed 16-bit PCM of `channels` channels: missing channels are silent, extra ones dropped.
void AppendFrameAsPcm16(const AVFrame* frame, int channels, std::vector<std::uint8_t>* out);

// Length in bytes of the MPEG audio frame whose 4-byte header is at `header`, and its samples per channel; 0 when
// the bytes are no valid header.
int MpegFrameLength(const std::uint8_t* header, int* samples);

}  // namespace Win32
