// The growable byte ring.
#include "Library/Main/DxRingBuffer.h"

#include <cstring>

#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

int RingBuffer_Initialize(RingBuffer* ring) {
    // Gives zero capacity and null Data; the first Reserve allocates.
    std::memset(ring, 0, sizeof *ring);
    return 0;
}

void RingBuffer_NormalizeOffsets(RingBuffer* ring) {
    if (ring->ReadOffset == ring->Capacity) ring->ReadOffset = 0;
    if (ring->WriteOffset == ring->Capacity) ring->WriteOffset = 0;
}

int RingBuffer_Reserve(RingBuffer* ring, int n) {
    RingBuffer_NormalizeOffsets(ring);
    if (n < 0) return -1;
    // Widened to 64 bits so Stored + n cannot overflow. It checks total free space, not the
    // contiguous run after the write offset.
    if (static_cast<long long>(ring->Capacity) >= static_cast<long long>(ring->Stored) + n) return 0;

    // Growth is Stored x 1.5 + n + 1000; for example, 4000 stored with n 500 gives 7500 bytes.
    long long wanted = static_cast<long long>(ring->Stored) * 3 / 2 + n + 1000;
    if (wanted > 0x7FFFFFFF) wanted = -1;
    auto* fresh = wanted < 0 ? nullptr : static_cast<unsigned char*>(DXALLOC(static_cast<std::size_t>(wanted)));
    if (fresh == nullptr) {
        // The buffered bytes stay where they are; only the growth failed.
        Log_AddFormatUtf16(u"リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)", static_cast<int>(wanted));
        return -1;
    }
    if (ring->Stored > 0) {
        // The stored bytes are unwrapped to the start of the new block. Example: capacity 8, read
        // offset 6 and 5 stored copy bytes 6-7, then bytes 0-2.
        int first = ring->Capacity - ring->ReadOffset;
        if (first >= ring->Stored) {
            std::memcpy(fresh, ring->Data + ring->ReadOffset, static_cast<std::size_t>(ring->Stored));
        } else {
            std::memcpy(fresh, ring->Data + ring->ReadOffset, static_cast<std::size_t>(first));
            std::memcpy(fresh + first, ring->Data, static_cast<std::size_t>(ring->Stored - first));
        }
    }
    if (ring->Data) DXFREE(ring->Data);
    ring->Data = fresh;
    ring->ReadOffset = 0;
    // After the move the data is contiguous from 0, so the write offset equals the stored count.
    ring->WriteOffset = ring->Stored;
    ring->Capacity = static_cast<int>(wanted);
    return 0;
}

int RingBuffer_Read(RingBuffer* ring, void* destination, int n, int peek) {
    if (n < 0 || ring->Stored < n) return -1;
    RingBuffer_NormalizeOffsets(ring);
    auto* out = static_cast<unsigned char*>(destination);
    if (ring->ReadOffset + n > ring->Capacity) {
        int first = ring->Capacity - ring->ReadOffset;
        std::memcpy(out, ring->Data + ring->ReadOffset, static_cast<std::size_t>(first));
        std::memcpy(out + first, ring->Data, static_cast<std::size_t>(n - first));
        // Example: capacity 10, read offset 8, n 5 reads 2 bytes from the end and 3 from the
        // start, leaving the read offset at 3.
        if (!peek) ring->ReadOffset = ring->ReadOffset + n - ring->Capacity;
    } else {
        if (n > 0) std::memcpy(out, ring->Data + ring->ReadOffset, static_cast<std::size_t>(n));
        if (!peek) ring->ReadOffset += n;
    }
    // A peek leaves the offsets and the count untouched, so the same bytes are read again next
    // time.
    if (!peek) ring->Stored -= n;
    return 0;
}

int RingBuffer_Terminate(RingBuffer* ring) {
    if (ring->Data) DXFREE(ring->Data);
    std::memset(ring, 0, sizeof *ring);
    return 0;
}

}  // namespace RaZod
