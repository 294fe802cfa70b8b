// A growable byte ring for socket input and sound stream data. It has no lock: its users hold theirs.
//
// Writers call RingBuffer_Reserve for n bytes, copy them in at the write offset (wrapping at the capacity)
// and then advance the write offset and the stored count themselves (RingBuffer_NormalizeOffsets first).
#pragma once

namespace RaZod {

struct RingBuffer {
    unsigned char* Data;
    int ReadOffset;
    int WriteOffset;
    int Stored;
    int Capacity;
};

int RingBuffer_Initialize(RingBuffer* ring);
// An offset equal to the capacity means 0; every operation replaces such an offset by 0 first.
void RingBuffer_NormalizeOffsets(RingBuffer* ring);
int RingBuffer_Reserve(RingBuffer* ring, int n);
int RingBuffer_Read(RingBuffer* ring, void* destination, int n, int peek);
int RingBuffer_Terminate(RingBuffer* ring);

}  // namespace RaZod
