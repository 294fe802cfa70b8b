// The Ogg Theora movie decoder: header reading, the index pass, the decode thread with its picture slots, seeks and the conversion to XRGB or plane graphs.
#include <ogg/ogg.h>
#include <theora/theora.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxUseCLibOgg.h"
#include "Library/Main/DxUseCLibOggYuvRows.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"

namespace RaZod {

struct TheoraPageEntry {
    std::int64_t Offset;  // file offset of the page
    int FirstPacket;      // the first data packet completed after it
    int PacketCount;
};

struct TheoraFrameSlot {
    int Filled;
    int Packet;
    std::uint8_t* Y;
    std::uint8_t* UV;  // U in even bytes, V in odd bytes
    int YWidth, YHeight, YStride;
    int UVWidth, UVHeight, UVStride;
};

struct TheoraDecoder {
    CriticalSectionRecord Lock;
    // Shared with the decode thread, under Lock.
    int ThreadState;  // 0 idle, 1 decoding, 2 seeking, 3 ended, 4 holding
    int HoldRequest, CloseRequest, SeekRequest, Started, SeekTargetPacket, EndOfFile;
    ThreadRecord Thread;
    int ThreadCreated;
    StreamDataFunctions Functions;
    StreamValue Stream;
    // libogg and libtheora: the opening thread until the decode thread starts, then only the decode thread.
    ogg_sync_state Sync;
    ogg_stream_state StreamState;
    int StreamInitialised;
    theora_info Info;
    theora_comment Comment;
    theora_state State;
    int DecoderInitialised;
    // The index, written at opening and read only afterwards.
    TheoraPageEntry* Pages;
    int PageCount, PageCapacity;
    int* FramePackets;
    int FrameCount, FrameCapacity;
    std::uint8_t* KeyFrames;
    std::int64_t PacketCount, KeyCapacity;
    double FrameDuration;
    int CurrentFrame, CurrentPacket;
    int DecoderPosition;
    int HeaderCount;
    TheoraFrameSlot* Slots;
    int SlotCount;
    BASEIMAGE RgbImage;
    int RgbUpToDate, SurfaceUpToDate, PlanesUpToDate;
    int SurfaceOption, PlaneGraphOption;
    int SurfaceAvailable, SurfaceLost, SurfaceFormat;
    void* Surface;
    int YGraph, UVGraph;
    MoviePlaneSpread Spread;  // the planes as the plane graphs get them
    int SlotFailureLogged;  // decode thread only
    int PictureDecoded;     // decode thread only: a data packet has decoded into a picture
};

namespace {

constexpr int kReadChunk = 4096;
constexpr int kTableStep = 1000;
// Largest picture accepted, in pixels: keeps a damaged header from asking for gigabytes of frame buffers.
constexpr std::int64_t kMaxPicturePixels = 8192LL * 8192LL;

std::atomic<TheoraSlotAllocFunction> s_slotAlloc{nullptr};

struct Locked {
    explicit Locked(TheoraDecoder* d) : D(d) { CRITICALSECTION_LOCK(&D->Lock); }
    ~Locked() { CRITICALSECTION_UNLOCK(&D->Lock); }
    TheoraDecoder* D;
};

int ReadChunk(TheoraDecoder* d) {
    char* buffer = ogg_sync_buffer(&d->Sync, kReadChunk);
    if (buffer == nullptr) return 0;
    const std::uint32_t got = d->Functions.Read(buffer, 1, kReadChunk, d->Stream);
    const long n = got > static_cast<std::uint32_t>(kReadChunk) ? 0 : static_cast<long>(got);
    ogg_sync_wrote(&d->Sync, n);
    return static_cast<int>(n);
}

void RestartFromFileStart(TheoraDecoder* d) {
    ogg_sync_reset(&d->Sync);
    ogg_stream_reset(&d->StreamState);
    d->Functions.Seek(d->Stream, d->PageCount > 0 ? d->Pages[0].Offset : 0, 0);
}

// Grows a table by kTableStep entries when `count` reaches `capacity`; false when memory runs out.
template <class T, class N>
bool Reserve(T*& table, N count, N& capacity) {
    if (count < capacity) return true;
    void* grown = DXREALLOC(table, static_cast<std::size_t>(capacity + kTableStep) * sizeof(T));
    if (grown == nullptr) return false;
    table = static_cast<T*>(grown);
    capacity += kTableStep;
    return true;
}

int ReadHeaders(TheoraDecoder* d) {
    ogg_page page;
    ogg_packet packet;
    bool found = false;
    for (bool searching = true; searching;) {
        int r;
        while (searching && (r = ogg_sync_pageout(&d->Sync, &page)) != 0) {
            if (r < 0) continue;
            if (!ogg_page_bos(&page)) {
                if (found) ogg_stream_pagein(&d->StreamState, &page);
                searching = false;
                break;
            }
            ogg_stream_state trial;
            if (ogg_stream_init(&trial, ogg_page_serialno(&page)) != 0) return -1;
            ogg_stream_pagein(&trial, &page);
            if (!found && ogg_stream_packetout(&trial, &packet) == 1 &&
                theora_decode_header(&d->Info, &d->Comment, &packet) >= 0) {
                d->StreamState = trial;
                d->StreamInitialised = 1;
                d->HeaderCount = 1;
                found = true;
            } else {
                ogg_stream_clear(&trial);
            }
        }
        if (searching && ReadChunk(d) == 0) return -1;
    }
    if (!found) return -1;
    while (d->HeaderCount < 3) {
        const int r = ogg_stream_packetout(&d->StreamState, &packet);
        if (r < 0) return -1;
        if (r == 1) {
            if (theora_decode_header(&d->Info, &d->Comment, &packet) < 0) return -1;
            ++d->HeaderCount;
            continue;
        }
        if (ogg_sync_pageout(&d->Sync, &page) > 0) {
            ogg_stream_pagein(&d->StreamState, &page);
            continue;
        }
        if (ReadChunk(d) == 0) return -1;
    }
    return 0;
}

// The index pass: every data packet's key-frame flag, the page it follows, and the packet that shows each frame.
int IndexStream(TheoraDecoder* d, std::int64_t fileSize) {
    d->Pages = static_cast<TheoraPageEntry*>(DXALLOC(kTableStep * sizeof(TheoraPageEntry)));
    if (d->Pages == nullptr) {
        Log_AddTextUtf16(u"Theora ページ情報格納用メモリの確保に失敗しました\n");
        return -1;
    }
    d->PageCapacity = kTableStep;
    d->KeyFrames = static_cast<std::uint8_t*>(DXALLOC(kTableStep));
    if (d->KeyFrames == nullptr) {
        Log_AddTextUtf16(u"Theora キーフレーム情報格納用メモリの確保に失敗しました\n");
        return -1;
    }
    d->KeyCapacity = kTableStep;
    d->FramePackets = static_cast<int*>(DXALLOC(kTableStep * sizeof(int)));
    if (d->FramePackets == nullptr) {
        Log_AddTextUtf16(u"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n");
        return -1;
    }
    d->FrameCapacity = kTableStep;

    const std::int64_t frameLimit = fileSize > 0 && fileSize < 0x7FFFFFFE ? fileSize : 0x7FFFFFFE;
    std::int64_t offset = 0, pageStart = 0;
    bool newPage = false;
    int previousFrame = -1;
    ogg_page page;
    ogg_packet packet;
    for (;;) {
        const int r = ogg_stream_packetout(&d->StreamState, &packet);
        if (r == 0) {
            const long n = ogg_sync_pageseek(&d->Sync, &page);
            if (n < 0) {
                offset -= n;  // bytes skipped while looking for the next page
                continue;
            }
            if (n > 0) {
                pageStart = offset;
                offset += n;
                newPage = true;
                ogg_stream_pagein(&d->StreamState, &page);
                continue;
            }
            if (ReadChunk(d) == 0) break;
            continue;
        }
        if (r < 0) continue;  // a lost packet: the next one follows
        const int key = theora_packet_iskeyframe(&packet);
        if (key < 0) continue;  // header packets are not counted
        if (d->PacketCount >= 0x7FFFFFFE) break;
        std::int64_t frame = previousFrame + 1;
        if (packet.granulepos >= 0) frame = theora_granule_frame(&d->State, packet.granulepos);
        // A frame number beyond what the file's bytes can describe is damage: the index ends before it.
        if (frame < 0 || frame >= frameLimit) break;
        if (newPage) {
            if (!Reserve(d->Pages, d->PageCount, d->PageCapacity)) break;
            d->Pages[d->PageCount++] = {pageStart, static_cast<int>(d->PacketCount), 0};
            newPage = false;
        }
        if (d->PageCount == 0) break;
        if (!Reserve(d->KeyFrames, d->PacketCount, d->KeyCapacity)) break;
        d->KeyFrames[d->PacketCount] = key == 1 ? 1 : 0;
        bool full = false;
        while (d->FrameCount <= frame) {
            if (!Reserve(d->FramePackets, d->FrameCount, d->FrameCapacity)) {
                full = true;
                break;
            }
            d->FramePackets[d->FrameCount++] = static_cast<int>(d->PacketCount);
        }
        ++d->PacketCount;
        ++d->Pages[d->PageCount - 1].PacketCount;
        previousFrame = static_cast<int>(frame);
        if (full) break;
    }
    if (d->PageCount > 0) d->Pages[0].Offset = 0;
    // Three headers and no picture make no movie.
    return d->FrameCount > 0 ? 0 : -1;
}

// Decodes the next n data packets; packets before the key frame ahead of the last key frame among them are
// read but not decoded. -1 when the stream ends first, else 1 when the last packet was a key frame, else 0.
int DecodePackets(TheoraDecoder* d, int n) {
    int position;
    {
        Locked lock(d);
        position = d->DecoderPosition;
    }
    int last = -1, before = -1;
    for (int i = 1; i <= n; ++i) {
        const std::int64_t p = static_cast<std::int64_t>(position) + i;
        if (p < d->PacketCount && d->KeyFrames[p]) {
            before = last;
            last = static_cast<int>(p);
        }
    }
    int lastKey = 0;
    ogg_page page;
    ogg_packet packet;
    for (int i = 0; i < n; ++i) {
        for (;;) {
            const int r = ogg_stream_packetout(&d->StreamState, &packet);
            if (r == 1) {
                if (theora_packet_iskeyframe(&packet) < 0) continue;  // headers again after a restart
                break;
            }
            if (r < 0) continue;
            if (ogg_sync_pageout(&d->Sync, &page) > 0) {
                ogg_stream_pagein(&d->StreamState, &page);
                continue;
            }
            if (ReadChunk(d) == 0 && d->Functions.Eof(d->Stream)) return -1;
        }
        ++position;
        if ((before == -1 || position >= before) && theora_decode_packetin(&d->State, &packet) == 0)
            d->PictureDecoded = 1;
        if (packet.granulepos >= 0) {
            ogg_int64_t granule = packet.granulepos;
            theora_control(&d->State, TH_DECCTL_SET_GRANPOS, &granule, sizeof granule);
        }
        lastKey = theora_packet_iskeyframe(&packet) == 1 ? 1 : 0;
        Locked lock(d);
        d->DecoderPosition = position;
    }
    return lastKey;
}

void* SlotRealloc(void* block, std::size_t bytes) {
    const TheoraSlotAllocFunction hook = s_slotAlloc.load(std::memory_order_acquire);
    if (hook != nullptr) return hook(block, bytes);
    return DXREALLOC(block, bytes);
}

// Copies the decoder's present picture into a slot that is not filled. False when its buffers cannot grow.
bool FillSlot(TheoraDecoder* d, TheoraFrameSlot& slot) {
    yuv_buffer yuv;
    if (theora_decode_YUVout(&d->State, &yuv) < 0) return false;
    const int yStride = yuv.y_width, uvStride = 2 * yuv.uv_width;
    if (slot.Y == nullptr || slot.YWidth != yuv.y_width || slot.YHeight != yuv.y_height ||
        slot.UVWidth != yuv.uv_width || slot.UVHeight != yuv.uv_height) {
        void* y = SlotRealloc(slot.Y, static_cast<std::size_t>(yStride) * yuv.y_height);
        if (y == nullptr) return false;
        slot.Y = static_cast<std::uint8_t*>(y);
        void* uv = SlotRealloc(slot.UV, static_cast<std::size_t>(uvStride) * yuv.uv_height);
        if (uv == nullptr) return false;
        slot.UV = static_cast<std::uint8_t*>(uv);
        slot.YWidth = yuv.y_width;
        slot.YHeight = yuv.y_height;
        slot.YStride = yStride;
        slot.UVWidth = yuv.uv_width;
        slot.UVHeight = yuv.uv_height;
        slot.UVStride = uvStride;
    }
    // The decoder's rows may run upwards (negative strides): copy row by row.
    for (int row = 0; row < slot.YHeight; ++row)
        std::memcpy(slot.Y + static_cast<std::ptrdiff_t>(row) * slot.YStride,
                    yuv.y + static_cast<std::ptrdiff_t>(row) * yuv.y_stride, static_cast<std::size_t>(slot.YWidth));
    for (int row = 0; row < slot.UVHeight; ++row) {
        const unsigned char* u = yuv.u + static_cast<std::ptrdiff_t>(row) * yuv.uv_stride;
        const unsigned char* v = yuv.v + static_cast<std::ptrdiff_t>(row) * yuv.uv_stride;
        std::uint8_t* out = slot.UV + static_cast<std::ptrdiff_t>(row) * slot.UVStride;
        for (int x = 0; x < slot.UVWidth; ++x) {
            out[2 * x] = u[x];
            out[2 * x + 1] = v[x];
        }
    }
    return true;
}

// One step of the decode thread: 2 when it is to end.
int ThreadStep(TheoraDecoder* d) {
    CRITICALSECTION_LOCK(&d->Lock);
    if (d->CloseRequest) {
        d->ThreadState = 3;
        CRITICALSECTION_UNLOCK(&d->Lock);
        return 2;
    }
    if (d->HoldRequest) {
        d->ThreadState = 4;
        CRITICALSECTION_UNLOCK(&d->Lock);
        System_Sleep(1);
        return 0;
    }
    if (d->SeekRequest) {
        d->ThreadState = 2;
        const int target = d->SeekTargetPacket;
        bool covered = false;
        for (int i = 0; i < d->PageCount && !covered; ++i)
            covered = static_cast<std::int64_t>(d->Pages[i].FirstPacket) + d->Pages[i].PacketCount > target;
        if (!covered) {
            // No page holds the target: nothing can be shown, which the picture wait takes as the end.
            for (int i = 0; i < d->SlotCount; ++i) d->Slots[i].Filled = 0;
            d->SeekRequest = 0;
            d->EndOfFile = 1;
            CRITICALSECTION_UNLOCK(&d->Lock);
            return -1;
        }
        d->DecoderPosition = -1;
        CRITICALSECTION_UNLOCK(&d->Lock);
        RestartFromFileStart(d);
        DecodePackets(d, target + 1);
        CRITICALSECTION_LOCK(&d->Lock);
        for (int i = 0; i < d->SlotCount; ++i) d->Slots[i].Filled = 0;
        d->DecoderPosition = target;
        d->SeekRequest = 0;
        d->EndOfFile = 0;
        CRITICALSECTION_UNLOCK(&d->Lock);
        return 0;
    }
    if (!d->Started) {
        CRITICALSECTION_UNLOCK(&d->Lock);
        System_Sleep(1);
        return 0;
    }
    const int current = d->CurrentPacket, n = d->SlotCount;
    const std::int64_t total = d->PacketCount;
    if (!d->EndOfFile) {
        for (int i = 0; i < n; ++i) {
            TheoraFrameSlot& s = d->Slots[i];
            if (!s.Filled) continue;
            if (s.Packet < current) {
                if (static_cast<std::int64_t>(current) + n < total || s.Packet > current + n - total) s.Filled = 0;
            } else if (s.Packet > d->DecoderPosition && s.Packet > current + n) {
                s.Filled = 0;
            }
        }
    }
    int freeSlot = -1;
    bool hasCurrent = false, hasPosition = false;
    for (int i = 0; i < n; ++i) {
        const TheoraFrameSlot& s = d->Slots[i];
        if (!s.Filled) {
            if (freeSlot < 0) freeSlot = i;
            continue;
        }
        hasCurrent |= s.Packet == current;
        hasPosition |= s.Packet == d->DecoderPosition;
    }
    if (freeSlot < 0) {
        if (!hasCurrent) {
            for (int i = 0; i < n; ++i) d->Slots[i].Filled = 0;
        } else {
            d->ThreadState = 0;
        }
        const int idle = d->ThreadState == 0;
        CRITICALSECTION_UNLOCK(&d->Lock);
        System_Sleep(idle ? 1 : 0);
        return 0;
    }
    d->ThreadState = 1;
    int count = 1;
    if (!hasCurrent && d->DecoderPosition < current) count = current - d->DecoderPosition;
    if (!hasPosition && current <= d->DecoderPosition) {
        // The decoder already holds the picture wanted (right after a seek): it goes into the slot as it is.
    } else if (static_cast<std::int64_t>(d->DecoderPosition) + count < total) {
        CRITICALSECTION_UNLOCK(&d->Lock);
        const int r = DecodePackets(d, count);
        CRITICALSECTION_LOCK(&d->Lock);
        if (r == -1) {
            d->EndOfFile = 1;
            CRITICALSECTION_UNLOCK(&d->Lock);
            System_Sleep(1);
            return 0;
        }
    } else {
        // The window runs past the last packet (a looping movie): start again at the first page.
        const int target = static_cast<int>(d->DecoderPosition + count - total);
        d->DecoderPosition = -1;
        CRITICALSECTION_UNLOCK(&d->Lock);
        RestartFromFileStart(d);
        DecodePackets(d, target + 1);
        CRITICALSECTION_LOCK(&d->Lock);
    }
    if (!d->PictureDecoded) {
        // No data packet has decoded yet (a damaged stream): the decoder holds no picture to hand out, and
        // asking it for one would read a frame buffer it never made. The movie ends on its blank picture.
        d->EndOfFile = 1;
        CRITICALSECTION_UNLOCK(&d->Lock);
        System_Sleep(1);
        return 0;
    }
    TheoraFrameSlot& slot = d->Slots[freeSlot];
    const int packet = d->DecoderPosition;
    CRITICALSECTION_UNLOCK(&d->Lock);
    const bool filled = FillSlot(d, slot);
    CRITICALSECTION_LOCK(&d->Lock);
    if (filled) {
        slot.Filled = 1;
        slot.Packet = packet;
    } else {
        // A picture that cannot be stored ends the movie here; the last picture shown stays.
        d->EndOfFile = 1;
        if (!d->SlotFailureLogged) {
            d->SlotFailureLogged = 1;
            Log_AddTextUtf16(u"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
        }
    }
    const int idle = d->ThreadState == 0;
    CRITICALSECTION_UNLOCK(&d->Lock);
    System_Sleep(idle || !filled ? 1 : 0);
    return 0;
}

void ThreadProc(ThreadRecord*, void* parameter) {
    auto* d = static_cast<TheoraDecoder*>(parameter);
    while (ThreadStep(d) != 2) {
    }
}

int StartThread(TheoraDecoder* d) {
    {
        Locked lock(d);
        d->HoldRequest = 1;
        d->ThreadState = 0;
    }
    if (System_CreateThread(&d->Thread, ThreadProc, d, "movie decoder") != 0) {
        Log_AddTextUtf16(u"Theora ムービーデコード用スレッドの作成に失敗しました\n");
        return -1;
    }
    d->ThreadCreated = 1;
    while (System_ResumeThread(&d->Thread) != 1) System_Sleep(0);
    return 0;
}

void ReleaseSurface(TheoraDecoder* d) {
    d->Surface = nullptr;
    d->SurfaceAvailable = 0;
    d->SurfaceUpToDate = 0;
}

// Asks the back end for a YUV surface; no back end here offers one.
void CreateSurface(TheoraDecoder* d) {
    ReleaseSurface(d);
    d->SurfaceFormat = 0;
}

void FreeDecoder(TheoraDecoder* d) {
    if (d->Slots != nullptr) {
        for (int i = 0; i < d->SlotCount; ++i) {
            DXFREE(d->Slots[i].Y);
            DXFREE(d->Slots[i].UV);
        }
        DXFREE(d->Slots);
    }
    ReleaseSurface(d);
    DXFREE(d->Pages);
    DXFREE(d->KeyFrames);
    DXFREE(d->FramePackets);
    if (d->RgbImage.pixels != nullptr) ReleaseBaseImage(&d->RgbImage);
    Movie_FreePlaneSpread(&d->Spread);
    if (d->YGraph != -1) Handle_Delete(d->YGraph, 0, 0);
    if (d->UVGraph != -1) Handle_Delete(d->UVGraph, 0, 0);
    if (d->StreamInitialised) ogg_stream_clear(&d->StreamState);
    if (d->DecoderInitialised) theora_clear(&d->State);
    theora_comment_clear(&d->Comment);
    theora_info_clear(&d->Info);
    ogg_sync_clear(&d->Sync);
    System_DeleteCriticalSection(&d->Lock);
    DXFREE(d);
}

// BT.601 limited range into XRGB. 4:2:0 goes by 2 x 2 blocks over the image layer's 14-bit tables, other
// layouts pixel by pixel in floating point; both round to the nearest value, so that Y 235 gives full white.
}  // namespace

int Movie_Theora_ConvertToXrgb(const TheoraPlanes& s, BASEIMAGE* out) {
    if (out == nullptr || out->pixels == nullptr || s.Y == nullptr || s.UV == nullptr || s.UVWidth < 1 ||
        s.UVHeight < 1)
        return -1;
    BASEIMAGE& image = *out;
    const int width = std::min(s.YWidth, image.width), height = std::min(s.YHeight, image.height);
    auto* pixels = static_cast<std::uint8_t*>(image.pixels);
    const std::uint8_t* clamp = ClampByteTable + 512;
    if (s.UVWidth * 2 == s.YWidth && s.UVHeight * 2 == s.YHeight) {
        // The tables keep every sum of a luma and a chroma term within the clamp table's -512..767 after the
        // shift, so the index needs no guard here. The SIMD kernel, where the CPU has one, converts the blocks of
        // a row pair it can take whole, the loop below the rest.
        const YuvRowPairKernel kernel = Movie_YuvRowPairKernel();
        for (int by = 0; by < height / 2; ++by) {
            const std::uint8_t* uv = s.UV + static_cast<std::ptrdiff_t>(by) * s.UVStride;
            const std::uint8_t* rows[2] = {s.Y + static_cast<std::ptrdiff_t>(2 * by) * s.YStride,
                                           s.Y + static_cast<std::ptrdiff_t>(2 * by + 1) * s.YStride};
            std::uint8_t* outs[2] = {pixels + static_cast<std::ptrdiff_t>(2 * by) * image.pitch,
                                     pixels + static_cast<std::ptrdiff_t>(2 * by + 1) * image.pitch};
            const int first = kernel != nullptr ? kernel(rows[0], rows[1], uv, outs[0], outs[1], width / 2) : 0;
            for (int bx = first; bx < width / 2; ++bx) {
                const int u = uv[2 * bx], v = uv[2 * bx + 1];
                const int r = YuvTableVR[v] + 8192, g = YuvTableUG[u] + YuvTableVG[v] + 8192, b = YuvTableUB[u] + 8192;
                for (int k = 0; k < 4; ++k) {
                    const int x = 2 * bx + (k & 1);
                    const int luma = YuvTableY[rows[k >> 1][x]];
                    std::uint8_t* p = outs[k >> 1] + 4 * x;
                    p[0] = clamp[(luma + b) >> 14];
                    p[1] = clamp[(luma + g) >> 14];
                    p[2] = clamp[(luma + r) >> 14];
                    p[3] = 255;
                }
            }
        }
        return 0;
    }
    auto to8 = [](float value) {
        const float rounded = value + 0.5f;
        return static_cast<std::uint8_t>(rounded < 0.0f ? 0 : rounded > 255.0f ? 255 : static_cast<int>(rounded));
    };
    const int xShift = s.UVWidth < s.YWidth ? 1 : 0, yShift = s.UVHeight < s.YHeight ? 1 : 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* uv = s.UV + static_cast<std::ptrdiff_t>(std::min(y >> yShift, s.UVHeight - 1)) * s.UVStride;
        std::uint8_t* p = pixels + static_cast<std::ptrdiff_t>(y) * image.pitch;
        for (int x = 0; x < width; ++x, p += 4) {
            const int c = std::min(x >> xShift, s.UVWidth - 1);
            const float yy = 1.164f * (s.Y[static_cast<std::ptrdiff_t>(y) * s.YStride + x] - 16);
            const float u = uv[2 * c] - 128.0f, v = uv[2 * c + 1] - 128.0f;
            p[0] = to8(yy + 2.018f * u);
            p[1] = to8(yy - 0.391f * u - 0.813f * v);
            p[2] = to8(yy + 1.596f * v);
            p[3] = 255;
        }
    }
    return 0;
}

namespace {

// Polls the decode thread's state until it is `state`, sleeping `sleepMilliseconds` between looks.
void WaitForThreadState(TheoraDecoder* d, int state, int sleepMilliseconds) {
    for (;;) {
        {
            Locked lock(d);
            if (d->ThreadState == state) return;
        }
        System_Sleep(sleepMilliseconds);
    }
}

}  // namespace

int Movie_MakePlaneGraph(int& graph, int channels, int width, int height, int asyncContext) {
    if (graph != -1) return 0;
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    InitGraphCreateParamsDefault(&params, 32, 0, 0);
    params.ChannelCount = channels;
    params.ChannelBits = 8;
    graph = CreateEmptyGraphWithParams(&params, width, height, 0, 0, 0, 0, asyncContext);
    if (graph == -1) return -1;
    Handle_SetLostFlag(graph, &graph);
    return 0;
}

void Movie_TransferPlane(int graph, int channels, int width, int height, int pitch, std::uint8_t* pixels, int asyncContext) {
    BASEIMAGE image{};
    image.format.channelCount = static_cast<std::uint8_t>(channels);
    image.format.channelBits = 8;
    image.format.bytesPerPixel = static_cast<std::uint8_t>(channels);
    image.width = width;
    image.height = height;
    image.pitch = pitch;
    image.pixels = pixels;
    TransferImageToGraph(nullptr, 0, 0, graph, &image, nullptr, 0, 0, 0, asyncContext);
}


void Movie_Theora_SetSlotAllocFunction(TheoraSlotAllocFunction function) {
    s_slotAlloc.store(function, std::memory_order_release);
}

TheoraDecoder* Movie_Theora_Open(const StreamDataFunctions* functions, StreamValue stream, int slotCount,
                                 int surfaceOption, int planeGraphOption, int asyncContext) {
    if (functions == nullptr || slotCount < 1) return nullptr;
    char magic[4] = {};
    if (functions->Read(magic, 1, 4, stream) != 4 || std::memcmp(magic, "OggS", 4) != 0) return nullptr;
    // The file size bounds the frame table.
    functions->Seek(stream, 0, 2);
    const std::int64_t fileSize = functions->Tell(stream);
    functions->Seek(stream, 0, 0);

    auto* d = static_cast<TheoraDecoder*>(DXCALLOC(sizeof(TheoraDecoder)));
    if (d == nullptr) {
        Log_AddTextUtf16(u"Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
        return nullptr;
    }
    System_InitializeCriticalSection(&d->Lock);
    d->HeaderCount = 0;
    d->CurrentPacket = d->CurrentFrame = -1;
    d->DecoderPosition = -1;
    d->YGraph = d->UVGraph = -1;
    d->SurfaceOption = surfaceOption;
    d->PlaneGraphOption = planeGraphOption;
    ogg_sync_init(&d->Sync);
    theora_info_init(&d->Info);
    theora_comment_init(&d->Comment);
    d->Functions = *functions;
    d->Stream = stream;

    if (ReadHeaders(d) != 0) {
        FreeDecoder(d);
        return nullptr;
    }
    const theora_info& info = d->Info;
    // A rate of 0 frames or 0 seconds, or a picture beyond any use, is no playable movie.
    if (info.fps_numerator == 0 || info.fps_denominator == 0 || info.frame_width == 0 || info.frame_height == 0 ||
        static_cast<std::int64_t>(info.width) * info.height > kMaxPicturePixels) {
        FreeDecoder(d);
        return nullptr;
    }
    CRITICALSECTION_LOCK(&d->Lock);
    const int initialised = theora_decode_init(&d->State, &d->Info) == 0;
    if (initialised) {
        d->DecoderInitialised = 1;
        d->FrameDuration = static_cast<double>(info.fps_denominator) / info.fps_numerator;
        ogg_sync_reset(&d->Sync);
        ogg_stream_reset(&d->StreamState);
        d->Functions.Seek(d->Stream, 0, 0);
    }
    CRITICALSECTION_UNLOCK(&d->Lock);
    if (!initialised) {
        FreeDecoder(d);
        return nullptr;
    }
    if (IndexStream(d, fileSize) != 0) {
        FreeDecoder(d);
        return nullptr;
    }
    CreateSurface(d);
    if (AllocBaseImageXRGB8(static_cast<int>(info.width), static_cast<int>(info.height), &d->RgbImage) != 0) {
        d->RgbImage.pixels = nullptr;
        Log_AddTextUtf16(u"Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
        FreeDecoder(d);
        return nullptr;
    }
    std::memset(d->RgbImage.pixels, 0, static_cast<std::size_t>(d->RgbImage.pitch) * d->RgbImage.height);
    d->Slots = static_cast<TheoraFrameSlot*>(DXCALLOC(sizeof(TheoraFrameSlot) * static_cast<std::size_t>(slotCount)));
    if (d->Slots == nullptr) {
        Log_AddTextUtf16(u"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
        FreeDecoder(d);
        return nullptr;
    }
    d->SlotCount = slotCount;
    if (StartThread(d) != 0) {
        FreeDecoder(d);
        return nullptr;
    }
    Movie_Theora_SeekFrame(d, 0);
    {
        Locked lock(d);
        d->Started = 1;
    }
    Movie_Theora_DecodeToSurface(d, 1, 1, 1, asyncContext);
    return d;
}

int Movie_Theora_Close(TheoraDecoder* d) {
    if (d == nullptr) return -1;
    if (d->ThreadCreated) {
        {
            Locked lock(d);
            d->CloseRequest = 1;
        }
        WaitForThreadState(d, 3, 1);
        System_CloseThread(&d->Thread);
    }
    FreeDecoder(d);
    return 0;
}

int Movie_Theora_GetInfo(TheoraDecoder* d, TheoraMovieInfo* info) {
    if (d == nullptr || info == nullptr) return -1;
    info->FramesPerSecond = static_cast<double>(d->Info.fps_numerator) / d->Info.fps_denominator;
    info->TotalFrames = d->FrameCount;
    info->Width = static_cast<int>(d->Info.frame_width);
    info->Height = static_cast<int>(d->Info.frame_height);
    return 0;
}

int Movie_Theora_GetCurrentFrame(TheoraDecoder* d) {
    if (d == nullptr) return -1;
    Locked lock(d);
    return d->CurrentFrame;
}

int Movie_Theora_AdvanceFrames(TheoraDecoder* d, int n) {
    if (d == nullptr) return -1;
    if (n <= 0) return 0;
    Locked lock(d);
    std::int64_t frame = static_cast<std::int64_t>(d->CurrentFrame) + n;
    if (frame >= d->FrameCount) frame -= d->FrameCount;
    if (frame >= d->FrameCount) frame %= d->FrameCount;  // more than a whole round in one step
    d->CurrentFrame = static_cast<int>(frame);
    d->CurrentPacket = d->FramePackets[d->CurrentFrame];
    d->RgbUpToDate = d->SurfaceUpToDate = d->PlanesUpToDate = 0;
    return 0;
}

int Movie_Theora_SeekFrame(TheoraDecoder* d, int frame) {
    if (d == nullptr) return -1;
    frame = std::max(0, std::min(frame, d->FrameCount - 1));
    const int packet = d->FramePackets[frame];
    {
        Locked lock(d);
        if (packet == d->CurrentPacket) return 0;
        d->RgbUpToDate = d->SurfaceUpToDate = d->PlanesUpToDate = 0;
        d->HoldRequest = 1;
    }
    WaitForThreadState(d, 4, 0);
    Locked lock(d);
    d->CurrentPacket = packet;
    d->CurrentFrame = frame;
    d->SeekTargetPacket = packet;
    d->SeekRequest = 1;
    d->HoldRequest = 0;
    return 0;
}

int Movie_Theora_SeekTime(TheoraDecoder* d, std::int64_t microseconds) {
    if (d == nullptr) return -1;
    // time x rate in whole numbers: a time that is exactly a frame's start finds that frame, not the one before.
    const __int128 frame = static_cast<__int128>(microseconds) * d->Info.fps_numerator /
                           (static_cast<__int128>(1000000) * d->Info.fps_denominator);
    return Movie_Theora_SeekFrame(d, static_cast<int>(std::max<__int128>(-1, std::min<__int128>(frame, 0x7FFFFFFF))));
}

namespace {

// A byte table from studio range to full range: luma 16..235 onto 0..255, chroma 16..240 onto 0..255 around 128;
// rounded to the nearest level and clamped. `from` maps to `to`, and the span of `range` levels to 255.
struct RangeTable {
    std::uint8_t Bytes[256];
    RangeTable(int from, int to, int range) {
        for (int i = 0; i < 256; ++i) {
            const double v = std::floor(to + (i - from) * 255.0 / range + 0.5);
            Bytes[i] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
};

// The plane's bytes through the table into the buffer (grown when the plane is larger); null when the buffer
// cannot be had.
std::uint8_t* SpreadPlane(const std::uint8_t* plane, std::size_t bytes, const std::uint8_t* table,
                          std::uint8_t** buffer, std::size_t* size) {
    if (*size < bytes) {
        void* grown = DXREALLOC(*buffer, bytes);
        if (grown == nullptr) return nullptr;
        *buffer = static_cast<std::uint8_t*>(grown);
        *size = bytes;
    }
    for (std::size_t k = 0; k < bytes; ++k) (*buffer)[k] = table[plane[k]];
    return *buffer;
}

}  // namespace

const std::uint8_t* Movie_Theora_FullRangeLuma() {
    static const RangeTable table(16, 0, 219);
    return table.Bytes;
}

const std::uint8_t* Movie_Theora_FullRangeChroma() {
    static const RangeTable table(128, 128, 224);
    return table.Bytes;
}

int Movie_TransferStudioPlanes(MoviePlaneSpread* spread, int yGraph, int uvGraph, const std::uint8_t* y, int yWidth,
                               int yHeight, int yPitch, const std::uint8_t* uv, int uvWidth, int uvHeight, int uvPitch,
                               int asyncContext) {
    std::uint8_t* fullY = SpreadPlane(y, static_cast<std::size_t>(yPitch) * yHeight, Movie_Theora_FullRangeLuma(),
                                      &spread->Y, &spread->YSize);
    std::uint8_t* fullUv = SpreadPlane(uv, static_cast<std::size_t>(uvPitch) * uvHeight,
                                       Movie_Theora_FullRangeChroma(), &spread->UV, &spread->UVSize);
    if (fullY == nullptr || fullUv == nullptr) return -1;
    Movie_TransferPlane(yGraph, 1, yWidth, yHeight, yPitch, fullY, asyncContext);
    Movie_TransferPlane(uvGraph, 2, uvWidth, uvHeight, uvPitch, fullUv, asyncContext);
    return 0;
}

void Movie_FreePlaneSpread(MoviePlaneSpread* spread) {
    if (spread->Y != nullptr) DXFREE(spread->Y);
    if (spread->UV != nullptr) DXFREE(spread->UV);
    *spread = MoviePlaneSpread{};
}

int Movie_Theora_DecodeToSurface(TheoraDecoder* d, int wantRgb, int wantPlanes, int wantSurface, int asyncContext) {
    if (d == nullptr) return 0;
    const bool usePlanes = d->PlaneGraphOption == 0 && GetShaderModelLevel() > 199;
    bool surfaceWanted, planesWanted, rgbWanted;
    {
        Locked lock(d);
        surfaceWanted = wantSurface && !d->SurfaceUpToDate && d->SurfaceAvailable;
        planesWanted = wantPlanes && !d->PlanesUpToDate && d->PlaneGraphOption != 1;
        rgbWanted = wantRgb && !d->RgbUpToDate;
    }
    if (!surfaceWanted && !planesWanted && !rgbWanted) return 0;

    const TheoraFrameSlot* slot = nullptr;
    for (;;) {
        bool seeking;
        {
            Locked lock(d);
            if (d->ThreadState == 3) return 0;
            // A seek that the thread has not finished (or not begun) is about to empty every slot.
            seeking = d->ThreadState == 2 || d->SeekRequest;
            if (!seeking) {
                for (int i = 0; i < d->SlotCount && slot == nullptr; ++i)
                    if (d->Slots[i].Filled && d->Slots[i].Packet == d->CurrentPacket) slot = &d->Slots[i];
                if (slot != nullptr) break;
                if (d->EndOfFile) return 0;
            }
        }
        System_Sleep(seeking ? 1 : 0);
    }
    // The slot holds the current packet: the thread neither drops nor refills it until this thread moves on.
    // The plane graphs get full-range samples, which the YUV filter reads.
    if (planesWanted && usePlanes) {
        if (Movie_MakePlaneGraph(d->YGraph, 1, slot->YWidth, slot->YHeight, asyncContext) == 0 &&
            Movie_MakePlaneGraph(d->UVGraph, 2, slot->UVWidth, slot->UVHeight, asyncContext) == 0) {
            if (Movie_TransferStudioPlanes(&d->Spread, d->YGraph, d->UVGraph, slot->Y, slot->YWidth, slot->YHeight,
                                           slot->YStride, slot->UV, slot->UVWidth, slot->UVHeight, slot->UVStride,
                                           asyncContext) == 0) {
                Locked lock(d);
                d->PlanesUpToDate = 1;
            }
        }
    }
    if (rgbWanted) {
        const TheoraPlanes planes{slot->Y,       slot->YWidth,  slot->YHeight,  slot->YStride,
                                  slot->UV,      slot->UVWidth, slot->UVHeight, slot->UVStride};
        Movie_Theora_ConvertToXrgb(planes, &d->RgbImage);
        Locked lock(d);
        d->RgbUpToDate = 1;
    }
    return 1;
}

BASEIMAGE* Movie_Theora_GetRgbImage(TheoraDecoder* d) {
    if (d == nullptr) return nullptr;
    Movie_Theora_DecodeToSurface(d, 1, 0, 0, 0);
    return &d->RgbImage;
}

int Movie_Theora_GetYGraph(TheoraDecoder* d) { return d != nullptr ? d->YGraph : -1; }
int Movie_Theora_GetUvGraph(TheoraDecoder* d) { return d != nullptr ? d->UVGraph : -1; }
void* Movie_Theora_GetYuvSurface(TheoraDecoder* d) { return d != nullptr ? d->Surface : nullptr; }

int Movie_Theora_SetSurfaceLost(TheoraDecoder* d) {
    if (d == nullptr) return -1;
    d->SurfaceLost = 1;
    return 0;
}

}  // namespace RaZod
