// Fuzz target: a movie image through the Theora decoder: opening with its index pass, pictures of the first frames, forward steps across the end, and seeks.
#include <cstddef>
#include <cstdint>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxUseCLibOgg.h"

// Each input is read through a memory stream, so the decoder never touches a file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The static local makes the image tables initialize only once per process; the returned value
    // is not used.
    static const int tables = RaZod::BaseImage_Initialize();
    (void)tables;
    // The length is passed as a 32-bit count, so larger inputs are skipped rather than truncated.
    if (size > 0xFFFFFFFF) return 0;
    RaZod::MemoryStream* stream = RaZod::File_CreateMemoryStream(data, static_cast<std::uint32_t>(size));
    const auto value = reinterpret_cast<RaZod::StreamValue>(stream);
    RaZod::TheoraDecoder* d = RaZod::Movie_Theora_Open(RaZod::File_GetMemoryStreamFunctions(), value, 4, 0, 0, 0);
    if (d != nullptr) {
        RaZod::TheoraMovieInfo info{};
        RaZod::Movie_Theora_GetInfo(d, &info);
        if (info.TotalFrames < 1) __builtin_trap();
        for (int i = 0; i < 6; ++i) {
            if (RaZod::Movie_Theora_GetRgbImage(d) == nullptr) __builtin_trap();
            // Steps grow with i: with TotalFrames 8 they are 1, 3, 5, 7, 9 and 11, asking for far
            // more frames than exist, and the next check requires the current frame to stay within
            // 0 .. TotalFrames-1.
            RaZod::Movie_Theora_AdvanceFrames(d, 1 + i * info.TotalFrames / 4);
            const int frame = RaZod::Movie_Theora_GetCurrentFrame(d);
            if (frame < 0 || frame >= info.TotalFrames) __builtin_trap();
        }
        // The last frame, a time point and frame 0 are sought, each followed by a picture, and
        // those results are not checked.
        RaZod::Movie_Theora_SeekFrame(d, info.TotalFrames - 1);
        RaZod::Movie_Theora_GetRgbImage(d);
        RaZod::Movie_Theora_SeekTime(d, 500000);
        RaZod::Movie_Theora_GetRgbImage(d);
        RaZod::Movie_Theora_SeekFrame(d, 0);
        RaZod::Movie_Theora_GetRgbImage(d);
        RaZod::Movie_Theora_Close(d);
    }
    // The stream is closed on both paths, after the decoder when one opened.
    RaZod::File_MemoryStreamClose(value);
    return 0;
}
