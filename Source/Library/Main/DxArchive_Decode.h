// The library's two compression formats: the escape-coded LZ stream and the static byte Huffman coding.
//
// Both decoders read only the source bytes they are given and write only the destination capacity they are
// given; a damaged stream makes them return -1 and never overrun. Call with a null destination first to learn
// the decoded size, allocate that much, then call again. Neither decoder allocates; both may be called from
// any thread at any time.
#pragma once

#include <cstdint>

namespace RaZod {

// Bytes of an LZ stream's header: decoded size (u32), stream size (u32), escape byte.
constexpr std::uint64_t ArchiveLzHeaderSize = 9;

// Decodes the LZ stream at `source` (at most `sourceSize` bytes are read; the stream's own size field must fit
// in them). Returns the decoded size from the header, or -1 when the stream is damaged. With a null
// destination only the header is checked. Otherwise the decoded size must fit in `destinationCapacity`, and
// the stream must produce exactly that many bytes, with every back-reference inside the output so far.
std::int64_t Archive_DecodeLz(const void* source, std::uint64_t sourceSize, void* destination,
                              std::uint64_t destinationCapacity);

// Reads bit fields most significant bit first; never reads past `Size` bytes. Reading beyond the end gives
// zero bits and sets `Overrun`.
struct ArchiveBitReader {
    const std::uint8_t* Data;
    std::uint64_t Size;
    std::uint64_t BytePosition;
    int BitPosition;  // 0-7; 0 is bit 7 of the current byte
    int Overrun;
};

// The next `bitCount` (1-64) bits, the first bit read in the most significant place.
std::uint64_t Archive_ReadBits(ArchiveBitReader* reader, int bitCount);

// Decodes the Huffman stream at `source` (at most `sourceSize` bytes). Returns the decoded size from the
// header, or -1 when the header or the coded data runs out, or the size does not fit the destination.
std::int64_t Archive_DecodeHuffman(const void* source, std::uint64_t sourceSize, void* destination,
                                   std::uint64_t destinationCapacity);

}  // namespace RaZod
