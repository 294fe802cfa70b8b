// Writes Ogg Theora test movies, frames drawn by code and an optional Ogg Vorbis tone, into a byte buffer.
//
// Frame f is a flat grey whose level tells the frame (MovieFrameLevel), with a blue bar below that moves right; a
// side-by-side movie carries the colour picture in its left half and its alpha picture in its right half.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace MovieTools {

struct MovieWriteOptions {
    int width = 64;
    int height = 48;
    int frames = 30;
    int fps = 30;
    bool allKeyFrames = false;  // every frame a key frame
    int droppedPacket = -1;     // this data packet is left out (a granule gap), -1 none
    bool sideBySideAlpha = false;
    bool sound = true;          // a 440 Hz tone as long as the video
    int quality = 48;           // 0..63
};

// The luma of frame f's upper part.
int MovieFrameLevel(int frame);

// The movie's bytes; empty when the encoders refuse the options.
std::vector<std::uint8_t> WriteMovie(const MovieWriteOptions& options);
bool WriteMovieFile(const std::string& path, const MovieWriteOptions& options);

}  // namespace MovieTools
