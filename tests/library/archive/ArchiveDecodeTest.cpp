// Tests of the LZ and Huffman decoders: hand-made streams, round trips through our writer, damaged streams.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Library/Main/DxArchive_Decode.h"
#include "tools/archive/ArchiveWriter.h"
#include "Platform/CompilerWarnings.h"

using namespace RaZod;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes LzStream(std::uint32_t decodedSize, std::uint8_t escape, const Bytes& body) {
    Bytes s(9);
    const std::uint32_t streamSize = static_cast<std::uint32_t>(9 + body.size());
    for (int i = 0; i < 4; ++i) {
        s[i] = static_cast<std::uint8_t>(decodedSize >> (8 * i));
        s[4 + i] = static_cast<std::uint8_t>(streamSize >> (8 * i));
    }
    s[8] = escape;
    // GCC 12 reports a false out-of-bounds access (-Warray-bounds, and with that off -Wstringop-overread) inside
    // the inlined standard library code here.
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Warray-bounds")
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wstringop-overread")
    s.insert(s.end(), body.begin(), body.end());
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
    return s;
}

std::int64_t DecodeLz(const Bytes& stream, Bytes& out) {
    std::int64_t size = Archive_DecodeLz(stream.data(), stream.size(), nullptr, 0);
    if (size < 0) return size;
    out.assign(static_cast<std::size_t>(size), 0xCD);
    return Archive_DecodeLz(stream.data(), stream.size(), out.data(), out.size());
}

std::int64_t DecodeHuffman(const Bytes& stream, Bytes& out) {
    std::int64_t size = Archive_DecodeHuffman(stream.data(), stream.size(), nullptr, 0);
    if (size < 0) return size;
    out.assign(static_cast<std::size_t>(size), 0xCD);
    return Archive_DecodeHuffman(stream.data(), stream.size(), out.data(), out.size());
}

// Game-like sample data: map-like int arrays, image-like bytes, text, noise.
Bytes Sample(int kind, std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes d(size);
    for (std::size_t i = 0; i < size; ++i) {
        switch (kind) {
            case 0: d[i] = (i % 4 == 0) ? static_cast<std::uint8_t>(rng() % 8) : 0; break;
            case 1: d[i] = static_cast<std::uint8_t>((i / 64) * 3 + (rng() % 3)); break;
            case 2: d[i] = static_cast<std::uint8_t>("the quick brown fox jumps over the lazy dog\n"[rng() % 44]); break;
            default: d[i] = static_cast<std::uint8_t>(rng()); break;
        }
    }
    return d;
}

}  // namespace

TEST(ArchiveLz, EmptyBodyGivesHeaderSize) {
    Bytes stream = LzStream(0, 0x80, {});
    Bytes out;
    EXPECT_EQ(DecodeLz(stream, out), 0);
    // With a null destination the decoded-size field comes back whatever it holds.
    EXPECT_EQ(Archive_DecodeLz(LzStream(1234, 0x80, {}).data(), 9, nullptr, 0), 1234);
}

TEST(ArchiveLz, HandExamples) {
    struct Case {
        const char* what;
        Bytes body;
        Bytes expected;
    };
    Bytes abc = {'a', 'b', 'c'};
    std::vector<Case> cases;
    cases.push_back({"escape twice is a literal escape", {0x80, 0x80}, {0x80}});
    {
        // v = 0x80: length field 16, one distance byte; copy 20 bytes from 3 back.
        Bytes expect = abc;
        for (int i = 0; i < 20; ++i) expect.push_back(expect[expect.size() - 3]);
        cases.push_back({"escape 0x81 d copies 20", {'a', 'b', 'c', 0x80, 0x81, 2}, expect});
    }
    {
        // v = 6: extra length byte x = 2 -> 2*32 + 4 = 68 bytes; three distance bytes 1,0,0 -> distance 2.
        Bytes expect = abc;
        for (int i = 0; i < 68; ++i) expect.push_back(expect[expect.size() - 2]);
        cases.push_back({"escape 0x06 x d0 d1 d2", {'a', 'b', 'c', 0x80, 0x06, 2, 1, 0, 0}, expect});
    }
    {
        // distance 1 length 10: v = (6 << 3) | 0 = 48.
        Bytes expect(11, 'z');
        cases.push_back({"distance 1 repeats", {'z', 0x80, 48, 0}, expect});
    }
    {
        // A code byte above the escape stands for one less: with E = 0x10, 0x31 means v = 0x30 (length 10).
        Bytes expect(11, 'q');
        cases.push_back({"code above escape", {'q', 0x10, 0x31, 0}, expect});
    }
    for (const Case& c : cases) {
        const std::uint8_t escape = std::string(c.what) == "code above escape" ? 0x10 : 0x80;
        Bytes out;
        Bytes stream = LzStream(static_cast<std::uint32_t>(c.expected.size()), escape, c.body);
        EXPECT_EQ(DecodeLz(stream, out), static_cast<std::int64_t>(c.expected.size())) << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(ArchiveLz, EveryShortPeriodRepeatsAsByteByByte) {
    // A prefix of `distance` distinct bytes, one back-reference of `length` bytes from that far back, then
    // either nothing or some literals: the result is always that of copying byte by byte.
    const std::uint8_t escape = 0x80;
    for (std::uint32_t distance = 1; distance <= 17; ++distance) {
        for (std::uint32_t length = 4; length <= 45; ++length) {
            for (std::uint32_t tail : {0u, 3u, 20u}) {
                Bytes body, expected;
                for (std::uint32_t i = 0; i < distance; ++i) {
                    body.push_back(static_cast<std::uint8_t>(i + 1));
                    expected.push_back(static_cast<std::uint8_t>(i + 1));
                }
                const std::uint32_t field = length - 4;
                std::uint32_t v = (field & 31u) << 3;
                if (field > 31) v |= 4u;
                body.push_back(escape);
                body.push_back(static_cast<std::uint8_t>(v >= escape ? v + 1 : v));
                if (field > 31) body.push_back(static_cast<std::uint8_t>(field >> 5));
                body.push_back(static_cast<std::uint8_t>(distance - 1));
                for (std::uint32_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
                for (std::uint32_t i = 0; i < tail; ++i) {
                    body.push_back(static_cast<std::uint8_t>(0x40 + i));
                    expected.push_back(static_cast<std::uint8_t>(0x40 + i));
                }
                Bytes out;
                ASSERT_EQ(DecodeLz(LzStream(static_cast<std::uint32_t>(expected.size()), escape, body), out),
                          static_cast<std::int64_t>(expected.size()))
                    << "distance " << distance << " length " << length << " tail " << tail;
                EXPECT_EQ(out, expected) << "distance " << distance << " length " << length << " tail " << tail;
            }
        }
    }
}

TEST(ArchiveLz, DamagedStreamsFail) {
    struct Case {
        const char* what;
        Bytes stream;
        std::uint64_t capacity;
    };
    std::vector<Case> cases = {
        {"reference before the start", LzStream(5, 0x80, {'a', 0x80, 0x08, 1}), 5},
        {"output past the decoded size", LzStream(3, 0x80, {'a', 0x80, 0x08, 0}), 100},
        {"decoded size past the capacity", LzStream(11, 0x80, {'a', 0x80, 48, 0}), 10},
        {"fewer bytes than the decoded size", LzStream(12, 0x80, {'a', 0x80, 48, 0}), 12},
        {"escape at the end", LzStream(2, 0x80, {'a', 0x80}), 2},
        {"distance bytes missing", LzStream(12, 0x80, {'a', 0x80, 0x0A, 0}), 12},
        {"distance field of four bytes", LzStream(12, 0x80, {'a', 0x80, 0x03, 0, 0, 0, 0}), 12},
        {"literals past the capacity", LzStream(4, 0x80, {'a', 'b', 'c', 'd', 'e'}), 4},
    };
    Bytes truncated = LzStream(4, 0x80, {'a', 'b', 'c', 'd'});
    truncated.pop_back();  // the stream size field now claims one byte more than there is
    cases.push_back({"stream size past the source", truncated, 4});
    cases.push_back({"header cut short", Bytes{1, 0, 0, 0, 9, 0, 0}, 4});
    Bytes small = LzStream(0, 0x80, {});
    small[4] = 5;  // a stream size below the header's own
    cases.push_back({"stream size below the header", small, 4});
    for (const Case& c : cases) {
        Bytes out(static_cast<std::size_t>(c.capacity) + 1, 0);
        EXPECT_EQ(Archive_DecodeLz(c.stream.data(), c.stream.size(), out.data(), c.capacity), -1) << c.what;
        EXPECT_EQ(out.back(), 0) << c.what << ": wrote past the capacity";
    }
}

TEST(ArchiveLz, RoundTripsThroughWriter) {
    for (int kind = 0; kind < 4; ++kind) {
        for (std::size_t size : {0u, 1u, 4u, 17u, 1000u, 70000u}) {
            Bytes data = Sample(kind, size, 7 + kind);
            Bytes stream = ArchiveWriter::LzEncode(data);
            Bytes out;
            ASSERT_EQ(DecodeLz(stream, out), static_cast<std::int64_t>(size)) << "kind " << kind << " size " << size;
            EXPECT_EQ(out, data) << "kind " << kind << " size " << size;
        }
    }
    // Long overlapping runs and far references.
    Bytes runs(20000, 7);
    Bytes far = Sample(3, 70000, 1);
    far.insert(far.end(), far.begin(), far.begin() + 9000);
    for (const Bytes& data : {runs, far}) {
        Bytes out;
        ASSERT_EQ(DecodeLz(ArchiveWriter::LzEncode(data), out), static_cast<std::int64_t>(data.size()));
        EXPECT_EQ(out, data);
    }
}

TEST(ArchiveHuffman, RoundTripsThroughWriter) {
    for (int kind = 0; kind < 4; ++kind) {
        for (std::size_t size : {0u, 1u, 16u, 17u, 18u, 1000u, 65536u}) {
            Bytes data = Sample(kind, size, 11 + kind);
            Bytes stream = ArchiveWriter::HuffmanEncode(data);
            Bytes out;
            ASSERT_EQ(DecodeHuffman(stream, out), static_cast<std::int64_t>(size)) << "kind " << kind << " size " << size;
            EXPECT_EQ(out, data) << "kind " << kind << " size " << size;
        }
    }
}

TEST(ArchiveHuffman, EqualWeightsGiveEightBitCodes) {
    std::array<std::uint16_t, 256> weights;
    weights.fill(100);
    const std::uint8_t zero = 0, one = 1;
    Bytes a = ArchiveWriter::HuffmanEncodeWithWeights(&zero, 1, weights);
    Bytes b = ArchiveWriter::HuffmanEncodeWithWeights(&one, 1, weights);
    ASSERT_EQ(a.size(), b.size());
    // One coded byte each; the codes of 0 and 1 differ only in their last bit (bit 7, read last).
    EXPECT_EQ(a.back() ^ b.back(), 0x80);
    EXPECT_TRUE(std::equal(a.begin(), a.end() - 1, b.begin()));
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    Bytes stream = ArchiveWriter::HuffmanEncodeWithWeights(all.data(), all.size(), weights);
    Bytes out;
    ASSERT_EQ(DecodeHuffman(stream, out), 256);
    EXPECT_EQ(out, all);
}

TEST(ArchiveHuffman, ZeroWeightsStillDecode) {
    std::array<std::uint16_t, 256> weights{};
    weights['a'] = 65535;
    Bytes data = {'a', 'a', 0, 255, 'b', 'a'};
    Bytes out;
    ASSERT_EQ(DecodeHuffman(ArchiveWriter::HuffmanEncodeWithWeights(data.data(), data.size(), weights), out), 6);
    EXPECT_EQ(out, data);
}

TEST(ArchiveHuffman, ShortAndLongCodesMixed) {
    // Weights falling by half give codes of 1 to 16 bits and more; every byte value, in runs and alone,
    // far more than 17 symbols so the table and the walk below it both take part.
    std::array<std::uint16_t, 256> weights{};
    for (int i = 0; i < 256; ++i) weights[i] = static_cast<std::uint16_t>(i < 16 ? 32768 >> i : 1);
    std::mt19937 rng(17);
    Bytes data;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 256; ++i) data.push_back(static_cast<std::uint8_t>((i * 37 + round) & 0xFF));
        for (int i = 0; i < 300; ++i) data.push_back(static_cast<std::uint8_t>(rng() % 3));
    }
    Bytes stream = ArchiveWriter::HuffmanEncodeWithWeights(data.data(), data.size(), weights);
    Bytes out;
    ASSERT_EQ(DecodeHuffman(stream, out), static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(out, data);
}

TEST(ArchiveHuffman, NullDestinationTouchesNothing) {
    Bytes data = Sample(2, 300, 3);
    Bytes stream = ArchiveWriter::HuffmanEncode(data);
    EXPECT_EQ(Archive_DecodeHuffman(stream.data(), stream.size(), nullptr, 0), 300);
}

TEST(ArchiveHuffman, DamagedStreamsFail) {
    Bytes data = Sample(2, 5000, 5);
    Bytes stream = ArchiveWriter::HuffmanEncode(data);
    Bytes out(data.size() + 1, 0);
    // Too small a destination.
    EXPECT_EQ(Archive_DecodeHuffman(stream.data(), stream.size(), out.data(), data.size() - 1), -1);
    // Cut anywhere: the header or the coded data runs out, never read past.
    for (std::size_t cut : {0ul, 1ul, 10ul, 100ul, stream.size() / 2, stream.size() - 2}) {
        Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(Archive_DecodeHuffman(part.data(), part.size(), out.data(), out.size()), -1) << "cut at " << cut;
    }
    EXPECT_EQ(out.back(), 0);
    // A size far beyond what the coded bits can hold.
    Bytes big = ArchiveWriter::HuffmanEncode(Sample(2, 10, 5));
    big[0] = static_cast<std::uint8_t>((40 - 1) << 2);  // 40-bit size field, all following bits as they fall
    EXPECT_EQ(Archive_DecodeHuffman(big.data(), big.size(), out.data(), out.size()), -1);
}

TEST(ArchiveBits, ReadBitsIsBounded) {
    const std::uint8_t bytes[] = {0xA5, 0x0F};
    ArchiveBitReader r{bytes, 2, 0, 0, 0};
    EXPECT_EQ(Archive_ReadBits(&r, 3), 0b101u);
    EXPECT_EQ(Archive_ReadBits(&r, 9), 0b001010000u);
    EXPECT_EQ(r.Overrun, 0);
    EXPECT_EQ(Archive_ReadBits(&r, 8), 0xF0u);  // four real bits, then zeros
    EXPECT_EQ(r.Overrun, 1);
}

TEST(ArchiveBits, WideReadsMatchBitByBit) {
    // Fields of every width from every bit offset, far from the end and close to it, against the bits
    // taken one at a time by hand.
    std::mt19937 rng(5);
    std::uint8_t bytes[24];
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    auto bitAt = [&](std::size_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1u; };
    for (int width = 1; width <= 64; ++width) {
        for (std::size_t start = 0; start + static_cast<std::size_t>(width) <= sizeof bytes * 8; start += 5) {
            ArchiveBitReader r{bytes, sizeof bytes, start / 8, static_cast<int>(start % 8), 0};
            std::uint64_t expected = 0;
            for (int k = 0; k < width; ++k) expected = (expected << 1) | bitAt(start + static_cast<std::size_t>(k));
            ASSERT_EQ(Archive_ReadBits(&r, width), expected) << "width " << width << " from bit " << start;
            EXPECT_EQ(r.BytePosition * 8 + static_cast<std::size_t>(r.BitPosition), start + static_cast<std::size_t>(width));
            EXPECT_EQ(r.Overrun, 0);
        }
    }
}
