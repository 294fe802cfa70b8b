// Writes test movies, frames drawn by code and an optional tone: Ogg Theora with Vorbis into a byte buffer, and
// files in Ogg, MP4 or AVI (MPEG-4 video, AAC) or MPEG (MPEG-1 video, MP2; 24, 25, 30, 50 or 60 frames a second).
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

enum class MovieContainer { Ogg, Mp4, Avi, Mpeg };

// The luma of frame f's upper part.
int MovieFrameLevel(int frame);
// Draws frame f into planes of codedWidth x codedHeight luma (chroma halved, rounded up).
void DrawMovieFrame(const MovieWriteOptions& options, int frame, int codedWidth, int codedHeight, std::uint8_t* y,
                    int yPitch, std::uint8_t* u, std::uint8_t* v, int uvPitch);
// The container a file name asks for by its extension (.mp4, .avi, .mpg / .mpeg; anything else Ogg).
MovieContainer ContainerOfPath(const std::string& path);

// The movie's bytes; empty when the encoders refuse the options.
std::vector<std::uint8_t> WriteMovie(const MovieWriteOptions& options);
// Writes the container that the path's extension names.
bool WriteMovieFile(const std::string& path, const MovieWriteOptions& options);
// MP4, AVI or MPEG through FFmpeg's encoders and muxers (not Ogg); false when they refuse the options.
bool WriteFfmpegMovieFile(const std::string& path, const MovieWriteOptions& options, MovieContainer container);

}  // namespace MovieTools
