// Decoders of the LZ stream and the static byte Huffman coding, bounded by their input and output sizes.
#include "Library/Main/DxArchive_Decode.h"

#include <algorithm>
#include <cstring>

namespace RaZod {

namespace {

std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Copies `length` bytes from `distance` bytes back; with overlap the copied bytes repeat. The block grows
// with each copy (distance, then twice that ...) so a short period still moves in large pieces.
inline void CopyBackReference(std::uint8_t* out, std::uint32_t distance, std::uint32_t length) {
    const std::uint8_t* from = out - distance;
    if (distance >= length) {
        std::memcpy(out, from, length);
        return;
    }
    // After `done` bytes the period-`distance` pattern runs from `from` for done + distance bytes; `done`
    // stays a multiple of the distance, so copying from `from` again continues the pattern.
    std::uint32_t done = 0;
    while (done < length) {
        const std::uint32_t block = done + distance;
        const std::uint32_t n = length - done < block ? length - done : block;
        std::memcpy(out + done, from, n);
        done += n;
    }
}

}  // namespace

std::int64_t Archive_DecodeLz(const void* source, std::uint64_t sourceSize, void* destination,
                              std::uint64_t destinationCapacity) {
    if (source == nullptr || sourceSize < ArchiveLzHeaderSize) return -1;
    const auto* src = static_cast<const std::uint8_t*>(source);
    const std::uint32_t decodedSize = LoadU32(src);
    const std::uint32_t streamSize = LoadU32(src + 4);
    if (streamSize < ArchiveLzHeaderSize || streamSize > sourceSize) return -1;
    if (destination == nullptr) return decodedSize;
    if (decodedSize > destinationCapacity) return -1;

    const std::uint8_t escape = src[8];
    const std::uint8_t* in = src + ArchiveLzHeaderSize;
    const std::uint8_t* const end = src + streamSize;
    auto* const start = static_cast<std::uint8_t*>(destination);
    std::uint8_t* out = start;
    std::uint8_t* const outEnd = start + decodedSize;

    const std::uint64_t escapes = 0x0101010101010101ull * escape;
    while (in < end) {
        // Literals up to the next escape byte, eight at a time while eight bytes of input and output remain
        // (a word may carry bytes past the escape into the output: later tokens write over them).
        for (;;) {
            if (end - in >= 8 && outEnd - out >= 8) {
                std::uint64_t word;
                std::memcpy(&word, in, 8);
                std::memcpy(out, &word, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                word = __builtin_bswap64(word);
#endif
                const std::uint64_t x = word ^ escapes;
                const std::uint64_t found = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
                if (found == 0) {
                    in += 8;
                    out += 8;
                    continue;
                }
                const int n = __builtin_ctzll(found) >> 3;
                in += n;
                out += n;
                break;
            }
            while (in < end && *in != escape) {
                if (out >= outEnd) return -1;
                *out++ = *in++;
            }
            break;
        }
        if (in >= end) break;

        ++in;  // the escape byte
        if (in >= end) return -1;
        const std::uint8_t code = *in++;
        if (code == escape) {
            if (out >= outEnd) return -1;
            *out++ = escape;
            continue;
        }
        const std::uint32_t v = code > escape ? code - 1u : code;
        std::uint32_t field = v >> 3;
        if ((v & 4u) != 0) {
            if (in >= end) return -1;
            field |= static_cast<std::uint32_t>(*in++) << 5;
        }
        const std::uint32_t length = field + 4;
        const std::uint32_t distanceBytes = (v & 3u) + 1;
        if (distanceBytes == 4) return -1;  // no valid stream uses this size
        if (static_cast<std::size_t>(end - in) < distanceBytes) return -1;
        std::uint32_t distance = in[0];
        if (distanceBytes > 1) distance |= static_cast<std::uint32_t>(in[1]) << 8;
        if (distanceBytes > 2) distance |= static_cast<std::uint32_t>(in[2]) << 16;
        in += distanceBytes;
        distance += 1;
        if (distance > static_cast<std::size_t>(out - start)) return -1;
        if (length > static_cast<std::size_t>(outEnd - out)) return -1;
        if (distance >= 8 && static_cast<std::size_t>(outEnd - out) >= length + 7) {
            // Whole words: each reads only bytes written before it, and the last may run up to 7 bytes past
            // the reference inside the output, to be written over.
            const std::uint8_t* from = out - distance;
            for (std::uint32_t i = 0; i < length; i += 8) std::memcpy(out + i, from + i, 8);
        } else if (static_cast<std::size_t>(outEnd - out) >= length + 7) {
            // A short period: the first eight bytes one by one, then whole words from the nearest multiple of
            // the period that is at least eight bytes back (it starts at most 6 bytes before the output).
            for (int k = 0; k < 8; ++k) out[k] = out[static_cast<std::ptrdiff_t>(k) - static_cast<std::ptrdiff_t>(distance)];
            const std::uint32_t period = distance * ((8 + distance - 1) / distance);
            for (std::uint32_t i = 8; i < length; i += 8) std::memcpy(out + i, out + i - period, 8);
        } else {
            CopyBackReference(out, distance, length);
        }
        out += length;
    }
    if (out != outEnd) return -1;
    return decodedSize;
}

std::uint64_t Archive_ReadBits(ArchiveBitReader* reader, int bitCount) {
    if (bitCount <= 57 && reader->Size >= 8 && reader->BytePosition <= reader->Size - 8) {
        // Eight whole bytes ahead: the bits come from one big-endian word.
        std::uint64_t word;
        std::memcpy(&word, reader->Data + reader->BytePosition, 8);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        const std::uint64_t value = (word << reader->BitPosition) >> (64 - bitCount);
        const int total = reader->BitPosition + bitCount;
        reader->BytePosition += static_cast<std::uint64_t>(total >> 3);
        reader->BitPosition = total & 7;
        return value;
    }
    std::uint64_t value = 0;
    while (bitCount > 0) {
        // As many bits as remain in the current byte, at most the count asked for.
        const int take = 8 - reader->BitPosition < bitCount ? 8 - reader->BitPosition : bitCount;
        std::uint64_t bits = 0;
        if (reader->BytePosition < reader->Size) {
            bits = (static_cast<std::uint64_t>(reader->Data[reader->BytePosition]) >> (8 - reader->BitPosition - take)) &
                   ((1u << take) - 1u);
        } else {
            reader->Overrun = 1;
        }
        value = (value << take) | bits;
        bitCount -= take;
        reader->BitPosition += take;
        if (reader->BitPosition == 8) {
            reader->BitPosition = 0;
            ++reader->BytePosition;
        }
    }
    return value;
}

namespace {

constexpr int kLeafCount = 256;
constexpr int kNodeCount = 511;
constexpr int kRoot = 510;
constexpr int kTableBits = 9;

struct HuffmanNode {
    std::uint64_t Weight;
    std::int16_t Parent;
    std::int16_t Child[2];
    std::uint16_t Depth;
};

// The coded data, read least significant bit first; past its end the bits read as 0.
struct CodedBits {
    const std::uint8_t* Data;
    std::uint64_t Size;
    std::uint64_t BitPosition;

    std::uint32_t Peek(int count) const {
        const std::uint64_t byte = BitPosition >> 3;
        const int shift = static_cast<int>(BitPosition & 7);
        std::uint64_t window = 0;
        if (byte + 8 <= Size) {
            std::memcpy(&window, Data + byte, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            window = __builtin_bswap64(window);
#endif
        } else {
            for (std::uint64_t i = 0; byte + i < Size && i < 8; ++i) window |= static_cast<std::uint64_t>(Data[byte + i]) << (8 * i);
        }
        return static_cast<std::uint32_t>(window >> shift) & ((1u << count) - 1u);
    }
    int Next() {
        const std::uint64_t byte = BitPosition >> 3;
        int bit = byte < Size ? (Data[byte] >> (BitPosition & 7)) & 1 : 0;
        ++BitPosition;
        return bit;
    }
};

}  // namespace

std::int64_t Archive_DecodeHuffman(const void* source, std::uint64_t sourceSize, void* destination,
                                   std::uint64_t destinationCapacity) {
    if (source == nullptr) return -1;
    ArchiveBitReader reader{static_cast<const std::uint8_t*>(source), sourceSize, 0, 0, 0};

    const int sizeBits = static_cast<int>(Archive_ReadBits(&reader, 6)) + 1;
    const std::uint64_t decodedSize = Archive_ReadBits(&reader, sizeBits);
    const int storedBits = static_cast<int>(Archive_ReadBits(&reader, 6)) + 1;
    Archive_ReadBits(&reader, storedBits);  // the stored size: not needed for decoding

    HuffmanNode nodes[kNodeCount];
    std::uint16_t weight = 0;
    for (int i = 0; i < kLeafCount; ++i) {
        int k;
        std::uint64_t sign;
        std::uint16_t d;
        if (reader.BytePosition + 8 <= reader.Size) {
            // One weight (at most 20 bits) from a big-endian word of the eight bytes ahead.
            std::uint64_t word;
            std::memcpy(&word, reader.Data + reader.BytePosition, 8);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            word = __builtin_bswap64(word);
#endif
            word <<= reader.BitPosition;
            k = static_cast<int>(word >> 61);
            sign = (word >> 60) & 1u;
            const int bits = 2 * k + 2;
            d = static_cast<std::uint16_t>((word << 4) >> (64 - bits));
            const int total = reader.BitPosition + 4 + bits;
            reader.BytePosition += static_cast<std::uint64_t>(total >> 3);
            reader.BitPosition = total & 7;
        } else {
            k = static_cast<int>(Archive_ReadBits(&reader, 3));
            sign = Archive_ReadBits(&reader, 1);
            d = static_cast<std::uint16_t>(Archive_ReadBits(&reader, 2 * k + 2));
        }
        if (i == 0) {
            weight = d;
        } else {
            weight = static_cast<std::uint16_t>(sign != 0 ? weight - d : weight + d);
        }
        nodes[i].Weight = weight;
    }
    if (reader.Overrun || decodedSize > static_cast<std::uint64_t>(INT64_MAX)) return -1;
    if (destination == nullptr) return static_cast<std::int64_t>(decodedSize);
    if (decodedSize > destinationCapacity) return -1;
    if (reader.BitPosition != 0) ++reader.BytePosition;

    CodedBits bits{reader.Data + reader.BytePosition, sourceSize - reader.BytePosition, 0};
    const std::uint64_t availableBits = bits.Size * 8;
    // Every symbol takes at least one bit: a size the data cannot hold is refused before any work.
    if (decodedSize > availableBits) return -1;

    // The tree: each new node joins the two parentless nodes of smallest weight, the lower index first
    // among equals; child 0 is the smaller. Ordered by (weight, index), the leaves sorted once and the new
    // nodes (made with ever larger weights and indexes) form two sorted queues; the smaller of their fronts
    // is exactly the node a scan in index order would pick.
    for (int i = 0; i < kNodeCount; ++i) {
        nodes[i].Parent = -1;
        nodes[i].Child[0] = nodes[i].Child[1] = -1;
    }
    auto before = [&](int a, int b) { return nodes[a].Weight < nodes[b].Weight || (nodes[a].Weight == nodes[b].Weight && a < b); };
    // The leaves by weight, equal weights in index order: a stable sort on the low byte, then the high byte.
    std::int16_t leaves[kLeafCount];
    {
        std::int16_t byLow[kLeafCount];
        int count[257];
        for (int pass = 0; pass < 2; ++pass) {
            std::fill(count, count + 257, 0);
            const std::int16_t* from = byLow;
            std::int16_t* to = pass == 0 ? byLow : leaves;
            const int shift = pass * 8;
            for (int i = 0; i < kLeafCount; ++i) ++count[((nodes[i].Weight >> shift) & 0xFF) + 1];
            for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
            for (int i = 0; i < kLeafCount; ++i) {
                const int node = pass == 0 ? i : from[i];
                to[count[(nodes[node].Weight >> shift) & 0xFF]++] = static_cast<std::int16_t>(node);
            }
        }
    }
    int nextLeaf = 0;
    int nextInner = kLeafCount;
    for (int made = kLeafCount; made < kNodeCount; ++made) {
        int pick[2];
        for (int& p : pick) {
            if (nextLeaf < kLeafCount && (nextInner >= made || before(leaves[nextLeaf], nextInner))) p = leaves[nextLeaf++];
            else p = nextInner++;
        }
        nodes[made].Weight = nodes[pick[0]].Weight + nodes[pick[1]].Weight;
        nodes[made].Child[0] = static_cast<std::int16_t>(pick[0]);
        nodes[made].Child[1] = static_cast<std::int16_t>(pick[1]);
        nodes[pick[0]].Parent = nodes[pick[1]].Parent = static_cast<std::int16_t>(made);
    }
    // Code lengths, from the root down (a parent has a higher index than its children).
    nodes[kRoot].Depth = 0;
    for (int i = kRoot; i >= kLeafCount; --i) {
        nodes[nodes[i].Child[0]].Depth = static_cast<std::uint16_t>(nodes[i].Depth + 1);
        nodes[nodes[i].Child[1]].Depth = static_cast<std::uint16_t>(nodes[i].Depth + 1);
    }
    // Shortcut table: 9 coded bits lead to the leaf they begin with, or to the deepest node within 9 bits
    // (the first in index order, as children come before their parents). Filled from the root down: a node
    // that ends the walk takes every entry whose low bits are its code.
    std::uint16_t table[1 << kTableBits];
    {
        struct Step {
            std::int16_t Node;
            std::uint16_t Code;
        };
        Step stack[2 * kTableBits + 2];
        int top = 0;
        stack[top++] = {static_cast<std::int16_t>(kRoot), 0};
        while (top > 0) {
            const Step step = stack[--top];
            const int depth = nodes[step.Node].Depth;
            if (step.Node < kLeafCount || depth == kTableBits) {
                for (int i = step.Code; i < (1 << kTableBits); i += 1 << depth) table[i] = static_cast<std::uint16_t>(step.Node);
                continue;
            }
            stack[top++] = {nodes[step.Node].Child[0], step.Code};
            stack[top++] = {nodes[step.Node].Child[1], static_cast<std::uint16_t>(step.Code | (1u << depth))};
        }
    }

    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint64_t remaining = decodedSize;
    // The shortcut table with each node's code length beside it (at most 9 bits, a node within the table):
    // one look-up per symbol on the fast path.
    std::uint16_t fast[1 << kTableBits];
    for (int i = 0; i < (1 << kTableBits); ++i) fast[i] = static_cast<std::uint16_t>(table[i] | (nodes[table[i]].Depth << 9));
    while (remaining > 17) {
        // Where eight whole bytes remain, take them as one window and decode the short codes from it.
        const std::uint64_t byte = bits.BitPosition >> 3;
        if (byte + 8 <= bits.Size) {
            std::uint64_t window;
            std::memcpy(&window, bits.Data + byte, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            window = __builtin_bswap64(window);
#endif
            const int shift = static_cast<int>(bits.BitPosition & 7);
            window >>= shift;
            int available = 64 - shift;
            while (available >= kTableBits && remaining > 17) {
                const unsigned e = fast[window & ((1u << kTableBits) - 1)];
                const int node = static_cast<int>(e & 0x1FFu);
                if (node >= kLeafCount) break;
                const int d = static_cast<int>(e >> 9);
                window >>= d;
                available -= d;
                bits.BitPosition += static_cast<std::uint64_t>(d);
                *out++ = static_cast<std::uint8_t>(node);
                --remaining;
            }
            if (remaining <= 17) break;
            if (available < kTableBits) continue;  // the window is used up: take the next one
        }
        // One symbol: a long code, or near the end of the data.
        int node = table[bits.Peek(kTableBits)];
        bits.BitPosition += nodes[node].Depth;
        while (node >= kLeafCount) node = nodes[node].Child[bits.Next()];
        *out++ = static_cast<std::uint8_t>(node);
        --remaining;
        if (bits.BitPosition > availableBits) return -1;
    }
    while (remaining > 0) {
        int node = kRoot;
        while (node >= kLeafCount) node = nodes[node].Child[bits.Next()];
        *out++ = static_cast<std::uint8_t>(node);
        --remaining;
    }
    if (bits.BitPosition > availableBits) return -1;
    return static_cast<std::int64_t>(decodedSize);
}

}  // namespace RaZod
