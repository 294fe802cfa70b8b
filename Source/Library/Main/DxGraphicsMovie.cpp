// Movie graphs: opening a movie as a graph, copying or converting its frames into the graph, and the movie calls made through graph handles.
#include <algorithm>
#include <cstring>

#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/DxGraphFilterInternal.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxUseCLibOgg.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"

namespace RaZod {

namespace {

// Registered by CreateMovieGraph through SetMovieFrameCallback; the movie side calls it with the
// graph handle given there, so each new frame is pushed into that graph.
int FrameCallback(MovieHandleRecord* movie, int graphHandle) { return UpdateGraphFromMovieFrame(movie, graphHandle); }

// Any non-zero first open parameter marks a side-by-side frame: colour on the left half, alpha on
// the right half of the same image.
bool SideBySideAlpha(const MovieHandleRecord* m) { return m->OpenParams[0] != 0; }

// The colour half and the alpha half of a side-by-side frame, as views of the frame image.
void SplitHalves(const BASEIMAGE& frame, BASEIMAGE* colour, BASEIMAGE* alpha) {
    *colour = frame;
    // Integer halving: a 641-pixel-wide frame gives a 320-pixel colour view and an alpha view
    // starting 320 * bytesPerPixel bytes in, so the last column is in neither. The alpha view
    // keeps the height, pitch and format; only its pixel pointer moves.
    colour->width = frame.width / 2;
    *alpha = *colour;
    alpha->pixels = static_cast<std::uint8_t*>(frame.pixels) +
                    static_cast<std::ptrdiff_t>(colour->width) * frame.format.bytesPerPixel;
}

// Only the layout fields are compared; frames that match here can be copied row by row with
// memcpy, with no per-pixel conversion.
bool SameColourFormat(const PixelFormat& a, const PixelFormat& b) {
    return a.bytesPerPixel == b.bytesPerPixel && a.redMask == b.redMask && a.greenMask == b.greenMask &&
           a.blueMask == b.blueMask && a.alphaMask == b.alphaMask && a.channelCount == b.channelCount;
}

void UpdateSoftwareGraph(MovieHandleRecord* m, GraphRecord* r) {
    if (m->TheoraFlag) {
        // Decodes straight into the surface. When nothing new was decoded and a frame has already
        // been shown, the graph keeps its pixels; the first call copies even when the decode
        // returns 0, so the graph is never left empty.
        const int decoded = Movie_Theora_DecodeToSurface(m->Theora, 1, 0, 0, 0);
        if (decoded == 0 && m->FirstFrameShown) return;
        m->FirstFrameShown = 1;
    }
    const BASEIMAGE* frame = m->CurrentImage;
    MEMIMG* target = &r->Image->MemImg;
    if (frame == nullptr || frame->pixels == nullptr || !IsMemImgValid(target)) return;
    MemImgBase* base = target->base;
    const PixelFormat* graphFormat = base->format;
    // The raw copy is taken only for a frame format other than 2 whose layout matches the graph
    // and that is not side-by-side. The bytes per pixel come from the screen depth, not the frame:
    // 8, 16 and 32 bits give 1, 2 and 4, and any other depth stops without copying.
    if (m->FrameFormat != 2 && graphFormat != nullptr && SameColourFormat(frame->format, *graphFormat) &&
        !SideBySideAlpha(m)) {
        const int depth = GetScreenColorDepth();
        const int bytes = depth == 8 ? 1 : depth == 16 ? 2 : depth == 32 ? 4 : 0;
        if (bytes == 0) return;
        // Rows and width are clamped to the smallest of the movie, frame and graph sizes so each
        // memcpy stays inside both buffers; a 640x480 movie and frame into a 512x512 graph copies
        // 480 rows of 512 pixels.
        const int rows = std::min({m->Height, frame->height, base->height});
        const int width = std::min({m->Width, frame->width, base->width});
        const std::size_t rowBytes = static_cast<std::size_t>(width) * bytes;
        for (int y = 0; y < rows; ++y)
            std::memcpy(base->pixelBuffer + static_cast<std::ptrdiff_t>(y) * base->pitch,
                        static_cast<const std::uint8_t*>(frame->pixels) + static_cast<std::ptrdiff_t>(y) * frame->pitch,
                        rowBytes);
        // The caches made from the old pixels no longer hold.
        base->premultipliedValid = 0;
        base->runLengthValid = 0;
        return;
    }
    // The converting path covers the graph's full Width x Height; for side-by-side frames the
    // right half is passed as the alpha source.
    if (SideBySideAlpha(m)) {
        BASEIMAGE colour, alpha;
        SplitHalves(*frame, &colour, &alpha);
        CopyBaseImageToMemImg(&colour, &alpha, target, 0, 0, r->Width, r->Height, 0, 0, 0);
    } else {
        CopyBaseImageToMemImg(frame, nullptr, target, 0, 0, r->Width, r->Height, 0, 0, 0);
    }
}

// A movie's Y and UV planes are turned into colour by the device's YUV filter passes whenever the filters run on
// the device (either Direct3D back end; each reads the plane textures as it makes them).
bool MoviePlanesOnDevice() { return GraphFilter_UsesHardware(); }

// The device path tries, in order, a Theora YUV surface, Theora plane graphs through the YUV
// filter, the platform reader's plane graphs, the first/second frame graph pair, and finally a CPU
// upload of the decoded frame; the first that applies returns.
void UpdateDeviceGraph(MovieHandleRecord* m, int graphHandle, GraphRecord* r) {
    // NoShaderConversion turns off the plane paths even when the device filters are available,
    // forcing the RGB routes.
    const bool planes = MoviePlanesOnDevice() && !m->NoShaderConversion;
    if (m->TheoraFlag) {
        const bool surface = Movie_Theora_GetYuvSurface(m->Theora) != nullptr;
        // The decode target follows the path that will read it: into the YUV surface when one
        // exists, else into the plane graphs when they will be filtered, else to RGB; exactly one
        // of the first three flags is set.
        const int decoded = Movie_Theora_DecodeToSurface(m->Theora, !surface && !planes, !surface && planes, surface, 0);
        if (decoded == 0 && m->FirstFrameShown) return;
        // A side-by-side frame is not handed to the back end's texture update; it goes on to the
        // plane path, which can split alpha.
        if (surface && !SideBySideAlpha(m)) {
            Graphics_Hardware_UpdateMovieTexture(m, r);
            m->FirstFrameShown = 1;
            return;
        }
        const int y = Movie_Theora_GetYGraph(m->Theora), uv = Movie_Theora_GetUvGraph(m->Theora);
        if (planes && y != -1 && uv != -1) {
            // Only the left half (Width / 2) of the Y graph is read; this filter kind takes alpha
            // from the right half of the planes.
            if (SideBySideAlpha(m))
                ApplyGraphFilterRectBlt(y, graphHandle, 0, 0, m->Width / 2, m->Height, 0, 0,
                                        GraphFilterKind::YuvToRgbWithUvRightAlpha, uv);
            else
                ApplyGraphFilterBlt(y, graphHandle, GraphFilterKind::YuvToRgbWithUv, uv);
            m->FirstFrameShown = 1;
            return;
        }
    }
    // A platform reader's plane graphs, when it made them for the current frame.
    if (!m->TheoraFlag && planes && m->YPlaneGraph != -1 && m->UVPlaneGraph != -1 && m->MfPlanesTransferred) {
        ApplyGraphFilterBlt(m->YPlaneGraph, graphHandle, GraphFilterKind::YuvToRgbWithUv, m->UVPlaneGraph);
        m->FirstFrameShown = 1;
        return;
    }
    // With a first-frame graph, that graph and the second-frame graph are converted as the Y and
    // UV inputs.
    if (m->FirstFrameGraph != -1) {
        ApplyGraphFilterBlt(m->FirstFrameGraph, graphHandle, GraphFilterKind::YuvToRgbWithUv, m->SecondFrameGraph);
        return;
    }
    const BASEIMAGE* frame = m->CurrentImage;
    if (frame == nullptr || frame->pixels == nullptr) return;
    // The source is the graph's used region: UseX and UseY with the graph's own width and height.
    const Win32::RECT source{r->UseX, r->UseY, r->UseX + r->Width, r->UseY + r->Height};
    if (SideBySideAlpha(m)) {
        BASEIMAGE colour, alpha;
        SplitHalves(*frame, &colour, &alpha);
        TransferImageToGraph(&source, 0, 0, graphHandle, &colour, &alpha, 0, 0, 0, 0);
    } else {
        TransferImageToGraph(&source, 0, 0, graphHandle, frame, nullptr, 0, 0, 0, 0);
    }
    m->FirstFrameShown = 1;
}

// A call on the graph's movie: -1 for an invalid graph, 0 for a graph without a movie.
template <class Call>
auto WithGraphMovie(int graphHandle, Call call) -> decltype(call(0)) {
    // The call's return type is the result type, so the -1 and 0 results convert to it, such as
    // the 64-bit frame time.
    GraphRecord* r = GetGraphRecord(graphHandle);
    if (r == nullptr) return -1;
    const int movie = r->Image != nullptr ? r->Image->MovieHandle : -1;
    return movie == -1 ? 0 : call(movie);
}

}  // namespace

// Opens the movie, sets up a graph sized for its frames and links the two. Returns 0 on success
// and -1 when either the open or the setup fails; a failed setup deletes the movie handle it
// opened.
int CreateMovieGraph(GraphCreateRequest* request, int graphHandle, const char16_t* fileName, const void* memoryImage,
                     std::size_t memorySize, int /*firstLoadOption*/, int movieOption, int /*unused*/, int asyncFlag) {
    if (request == nullptr) return -1;
    // The name is used only in log lines; an empty string stands in when the movie comes from
    // memory.
    const char16_t* name = fileName != nullptr ? fileName : u"";
    int width = 0, height = 0;
    const int movie = OpenMovieHandle(graphHandle, request->Load.MovieOpen.Words, fileName, memoryImage, memorySize,
                                      &width, &height, movieOption, asyncFlag);
    if (movie == -1) {
        Log_AddFormatUtf16(u"Image File Load Error : %s \n", name);
        return -1;
    }
    MovieHandleRecord* m = GetMovieRecord(movie);
    const bool sideBySide = SideBySideAlpha(m);
    const bool platformAlpha = m->PlatformPlayerFlag && m->PlatformFramesCarryAlpha;

    GraphCreateParams& p = request->Load.Create;
    const int depth = GetScreenColorDepth();
    // A screen depth of 0 falls back to 16 bits.
    p.ColorDepth = depth == 0 ? 16 : depth;
    p.AlphaChannel = platformAlpha ? 1 : 0;
    p.ChannelCount = p.ChannelBits = p.AlphaTest = p.CubeMap = p.Option9 = p.Option11 = p.MipLevels = 0;
    p.Option10 = p.Option23 = 1;
    // Frames are converted on the device when it can: the graph is then a draw target. No back end here offers
    // YUV surfaces, so only the filter passes decide.
    if (!sideBySide && MoviePlanesOnDevice() && !platformAlpha) {
        p.DrawTarget = 1;
        p.DrawTargetAlpha = p.DrawTargetFloat = p.DrawTargetDepthBuffer = p.DrawTargetMipLevels = 0;
        p.DrawTargetChannelCount = p.DepthBufferBits = p.MultiSampleCount = p.MultiSampleQuality = 0;
    }
    // A side-by-side graph is half the frame width because the right half becomes its alpha; the
    // graph gets an alpha channel for side-by-side frames or frames from the platform player that
    // carry alpha.
    const int graphWidth = sideBySide ? width / 2 : width;
    if (SetupGraphHandle(&p, graphHandle, graphWidth, height, sideBySide || p.AlphaChannel ? 1 : 0, 0, 0, 0, -1,
                         asyncFlag) != 0) {
        Log_AddFormatUtf16(u"Graph Handle Setup Error : %s", name);
        Handle_Delete(movie, 0, 0);
        return -1;
    }
    GraphRecord* r = GetGraphRecord(graphHandle, 1);
    // Storing the movie handle is what lets the WithGraphMovie calls below reach the movie from
    // the graph handle.
    r->Image->MovieHandle = movie;
    SetMovieFrameCallback(movie, FrameCallback, graphHandle);
    return 0;
}

int UpdateGraphFromMovieFrame(MovieHandleRecord* movie, int graphHandle) {
    GraphRecord* r = GetGraphRecord(graphHandle);
    // Always returns 0, also when the movie or graph is missing.
    if (movie == nullptr || r == nullptr || r->Image == nullptr) return 0;
    if (r->Image->Format.Hardware)
        UpdateDeviceGraph(movie, graphHandle, r);
    else
        UpdateSoftwareGraph(movie, r);
    return 0;
}

int Graphics_Hardware_UpdateMovieTexture(MovieHandleRecord* movie, GraphRecord* graph) {
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    // Back ends without this entry update nothing and return 0.
    return b.UpdateMovieTexture != nullptr ? b.UpdateMovieTexture(movie, graph) : 0;
}

// These calls return -1 for an invalid graph and 0 for a graph without a movie, which cannot be
// told apart from the movie call itself returning 0.
int GetGraphMoviePlayState(int graphHandle) { return WithGraphMovie(graphHandle, GetMoviePlayState); }
int GetGraphMovieTotalFrames(int graphHandle) { return WithGraphMovie(graphHandle, GetMovieFrameCount); }
std::int64_t GetGraphMovieFrameTime(int graphHandle) { return WithGraphMovie(graphHandle, GetMovieFrameDuration); }
int GetGraphMoviePosition(int graphHandle) { return WithGraphMovie(graphHandle, GetMoviePlayTime); }

int PlayGraphMovie(int graphHandle, int playType, int resumeFlag) {
    return WithGraphMovie(graphHandle, [&](int movie) { return PlayMovie(movie, playType, resumeFlag); });
}

int PauseGraphMovie(int graphHandle) {
    return WithGraphMovie(graphHandle, [](int movie) { return PauseMovie(movie, 0); });
}

int SeekGraphMovie(int graphHandle, int milliseconds) {
    return WithGraphMovie(graphHandle, [&](int movie) { return SeekMovie(movie, milliseconds); });
}

int SetGraphMovieVolume(int graphHandle, int volume) {
    // The volume comes first here, the movie handle second.
    return WithGraphMovie(graphHandle, [&](int movie) { return SetMovieSoundVolume(volume, movie); });
}

int SetGraphMovieSpeedRate(int graphHandle, double rate) {
    return WithGraphMovie(graphHandle, [&](int movie) { return SetMoviePlaySpeed(movie, rate); });
}

}  // namespace RaZod
