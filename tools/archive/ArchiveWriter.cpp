// Archive writer: LZ and Huffman encoders, the keyed XOR, the name, file and folder tables and the file layout.
#include "tools/archive/ArchiveWriter.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace ArchiveWriter {

namespace {

// Little-endian writers into bytes that already exist. The caller must have sized out so that at
// plus the width fits.
void PutU16(Bytes& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(Bytes& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutU64(Bytes& out, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// All ones marks an absent size. A file entry gets it for the LZ or Huffman size when that coding
// was not used.
constexpr std::uint64_t kNone = ~0ull;

// ---- LZ ----

void EmitLiteral(Bytes& out, std::uint8_t b, std::uint8_t escape) {
    // A literal equal to the escape byte is doubled. A decoder can then tell it from a match,
    // whose code byte never equals the escape.
    out.push_back(b);
    if (b == escape) out.push_back(escape);
}

// Stores distance-1 in as few bytes as fit. Distance 256 gives field 255 and one byte; distance
// 257 needs two. The match search never goes beyond 1<<24, so three bytes always suffice.
std::size_t DistanceBytes(std::uint32_t distance) {
    const std::uint32_t field = distance - 1;
    return field < 0x100 ? 1 : field < 0x10000 ? 2 : 3;
}

// Escape plus code byte, one more byte when length-4 reaches 32, then the distance bytes. Length
// 40 at distance 300 costs 2+1+2 = 5.
std::size_t MatchCost(std::uint32_t length, std::uint32_t distance) {
    return 2 + (length - 4 >= 32 ? 1 : 0) + DistanceBytes(distance);
}

// The code byte packs the low five length bits above bit 3, a flag for the extra length byte in
// bit 2, and the distance byte count minus one in bits 0-1. Its largest value is 254, and it is
// bumped past the escape so it never equals it. For length 40 at distance 300 with escape 20, v is
// 37, the code is 38, then 1, 0x2B, 0x01 follow.
void EmitMatch(Bytes& out, std::uint32_t length, std::uint32_t distance, std::uint8_t escape) {
    const std::uint32_t field = length - 4;
    const std::uint32_t distField = distance - 1;
    const std::size_t db = DistanceBytes(distance);
    std::uint32_t v = ((field & 31u) << 3) | static_cast<std::uint32_t>(db - 1);
    if (field >= 32) v |= 4u;
    const std::uint32_t code = v >= escape ? v + 1 : v;
    out.push_back(escape);
    out.push_back(static_cast<std::uint8_t>(code));
    if (field >= 32) out.push_back(static_cast<std::uint8_t>(field >> 5));
    for (std::size_t i = 0; i < db; ++i) out.push_back(static_cast<std::uint8_t>(distField >> (8 * i)));
}

// Picks the least frequent byte value, the lowest value on ties, so escapes cost the fewest
// doublings. On empty input every count is zero and the result is 0.
std::uint8_t RarestByte(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint64_t, 256> counts{};
    for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
    return static_cast<std::uint8_t>(std::min_element(counts.begin(), counts.end()) - counts.begin());
}

// Nine-byte header: decoded size at 0, the whole stream's size at 4 (filled by FinishLz), and the
// escape byte at 8.
Bytes LzHeader(std::size_t size, std::uint8_t escape) {
    if (size > 0xFFFFFFFFull) throw std::length_error("LZ streams hold less than 4 GB");
    Bytes out(9);
    PutU32(out, 0, static_cast<std::uint32_t>(size));
    out[8] = escape;
    return out;
}

// Must run after all output is emitted, because the stored size counts the header and every
// emitted byte.
void FinishLz(Bytes& out) {
    if (out.size() > 0xFFFFFFFFull) throw std::length_error("LZ stream too large");
    PutU32(out, 4, static_cast<std::uint32_t>(out.size()));
}

// ---- Huffman ----

struct TreeNode {
    std::uint64_t weight = 0;
    int parent = -1;
    int zero = -1, one = -1;
};

// The tree the format prescribes: 255 times join the two parentless nodes of least weight, the lower
// index winning ties, the least as branch 0.
std::vector<TreeNode> BuildTree(const std::array<std::uint16_t, 256>& weights) {
    // 256 leaves plus 255 joined nodes. Leaves with weight zero are joined too, so every byte
    // value gets a code, and node 510 ends as the root.
    std::vector<TreeNode> tree(511);
    for (int i = 0; i < 256; ++i) tree[i].weight = weights[i];
    for (int next = 256; next < 511; ++next) {
        int least = -1;
        for (int i = 0; i < next; ++i)
            if (tree[i].parent < 0 && (least < 0 || tree[i].weight < tree[least].weight)) least = i;
        int second = -1;
        for (int i = 0; i < next; ++i)
            if (i != least && tree[i].parent < 0 && (second < 0 || tree[i].weight < tree[second].weight)) second = i;
        tree[next].weight = tree[least].weight + tree[second].weight;
        tree[next].zero = least;
        tree[next].one = second;
        tree[least].parent = next;
        tree[second].parent = next;
    }
    return tree;
}

// Packs bits into bytes from the top bit down. used_ counts the bits already filled in the last
// byte, so a new byte is started whenever it wraps to 0.
class MsbBits {
public:
    void Put(std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> used_);
            used_ = (used_ + 1) & 7;
        }
    }
    Bytes& bytes() { return bytes_; }

private:
    Bytes bytes_;
    int used_ = 0;
};

// Counts significant bits, but never fewer than one, so 0 takes one bit and 5 takes three.
int BitLength(std::uint64_t v) {
    int n = 1;
    while (n < 64 && (v >> n) != 0) ++n;
    return n;
}

// Each size is written as a 6-bit width minus one, then the value in that many bits. The first
// weight is written as is and each later weight as its difference from the one before.
Bytes HuffmanHeader(std::uint64_t decodedSize, std::uint64_t storedSize, const std::array<std::uint16_t, 256>& weights) {
    MsbBits bits;
    const int n = BitLength(decodedSize);
    bits.Put(static_cast<std::uint64_t>(n - 1), 6);
    bits.Put(decodedSize, n);
    const int m = BitLength(storedSize);
    bits.Put(static_cast<std::uint64_t>(m - 1), 6);
    bits.Put(storedSize, m);
    for (int i = 0; i < 256; ++i) {
        std::uint32_t d;
        std::uint32_t sign = 0;
        if (i == 0) {
            d = weights[0];
        } else {
            const int delta = static_cast<int>(weights[i]) - static_cast<int>(weights[i - 1]);
            sign = delta < 0 ? 1 : 0;
            d = static_cast<std::uint32_t>(delta < 0 ? -delta : delta);
        }
        // Picks the smallest k with d below 4^(k+1), capped at 7, so 16 bits cover any 16-bit
        // difference. Going from weight 10 to 3 writes k=1, sign 1, then 7 in four bits.
        int k = 0;
        while (k < 7 && (d >> (2 * k + 2)) != 0) ++k;
        bits.Put(static_cast<std::uint64_t>(k), 3);
        bits.Put(sign, 1);
        bits.Put(d, 2 * k + 2);
    }
    return std::move(bits.bytes());
}

}  // namespace

// Emits every byte as a literal with the caller's escape. The output is still a valid LZ stream,
// just with no matches.
Bytes LzEncodeLiterals(const std::uint8_t* data, std::size_t size, std::uint8_t escape) {
    Bytes out = LzHeader(size, escape);
    for (std::size_t i = 0; i < size; ++i) EmitLiteral(out, data[i], escape);
    FinishLz(out);
    return out;
}

// Greedy matcher: hash chains over 4-byte prefixes, up to 24 candidates per position, distances up
// to 1<<24. Length is capped at 8195 so that (length-4)>>5 fits the one extra length byte.
Bytes LzEncode(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t escape = RarestByte(data, size);
    Bytes out = LzHeader(size, escape);
    out.reserve(9 + size / 2);

    constexpr int kHashBits = 16;
    constexpr std::uint32_t kWindow = 1u << 24;
    constexpr std::uint32_t kMaxLength = 8195;
    constexpr int kChainDepth = 24;
    std::vector<std::int64_t> head(std::size_t{1} << kHashBits, -1);
    std::vector<std::int64_t> prev(size, -1);
    // Reads four bytes at i, so it may only be called when i+4 <= size. insert and the search both
    // check this first.
    auto hashAt = [&](std::size_t i) {
        std::uint32_t x;
        std::memcpy(&x, data + i, 4);
        return (x * 2654435761u) >> (32 - kHashBits);
    };
    auto insert = [&](std::size_t i) {
        if (i + 4 > size) return;
        const std::uint32_t h = hashAt(i);
        prev[i] = head[h];
        head[h] = static_cast<std::int64_t>(i);
    };

    std::size_t i = 0;
    while (i < size) {
        std::uint32_t bestLength = 0, bestDistance = 0;
        if (i + 4 <= size) {
            std::int64_t candidate = head[hashAt(i)];
            const std::size_t limit = std::min<std::size_t>(kMaxLength, size - i);
            for (int depth = 0; candidate >= 0 && depth < kChainDepth; ++depth, candidate = prev[candidate]) {
                const std::size_t distance = i - static_cast<std::size_t>(candidate);
                if (distance > kWindow) break;
                std::size_t length = 0;
                while (length < limit && data[candidate + length] == data[i + length]) ++length;
                if (length > bestLength) {
                    bestLength = static_cast<std::uint32_t>(length);
                    bestDistance = static_cast<std::uint32_t>(distance);
                    if (length == limit) break;
                }
            }
        }
        std::size_t literalCost = 0;
        for (std::uint32_t k = 0; k < bestLength; ++k) literalCost += data[i + k] == escape ? 2 : 1;
        // A match is taken only when it is shorter than the same bytes as literals, escape
        // doublings included. A 4-byte match at distance 10 costs 3 against 4 literals.
        if (bestLength >= 4 && MatchCost(bestLength, bestDistance) < literalCost) {
            EmitMatch(out, bestLength, bestDistance, escape);
            // Every covered position is added to the chains, so later matches can start inside
            // this one.
            for (std::uint32_t k = 0; k < bestLength; ++k) insert(i + k);
            i += bestLength;
        } else {
            EmitLiteral(out, data[i], escape);
            insert(i);
            ++i;
        }
    }
    FinishLz(out);
    return out;
}

Bytes HuffmanEncodeWithWeights(const std::uint8_t* data, std::size_t size, const std::array<std::uint16_t, 256>& weights) {
    const std::vector<TreeNode> tree = BuildTree(weights);
    // Each leaf's code, root first.
    std::array<std::vector<std::uint8_t>, 256> codes;
    // Walks from each leaf up to the root, recording whether it is its parent's one-branch, then
    // reverses the path so codes start at the root.
    for (int leaf = 0; leaf < 256; ++leaf) {
        std::vector<std::uint8_t> path;
        for (int node = leaf; tree[node].parent >= 0; node = tree[node].parent)
            path.push_back(tree[tree[node].parent].one == node ? 1 : 0);
        codes[leaf].assign(path.rbegin(), path.rend());
    }
    Bytes coded;
    std::uint8_t acc = 0;
    int used = 0;
    for (std::size_t i = 0; i < size; ++i) {
        for (std::uint8_t bit : codes[data[i]]) {
            // Code bits fill each byte from the low bit up, unlike the header's top-bit-first
            // order.
            acc |= static_cast<std::uint8_t>(bit << used);
            if (++used == 8) {
                coded.push_back(acc);
                acc = 0;
                used = 0;
            }
        }
    }
    if (used > 0) coded.push_back(acc);

    // The header names the whole stream's size, whose own width depends on it: settle it by trying.
    std::uint64_t total = coded.size();
    Bytes header;
    // The header holds the stream's total size, and that size's width changes the header's length.
    // Each pass recomputes the total until the header it produces gives back the same total.
    for (;;) {
        header = HuffmanHeader(size, total, weights);
        if (header.size() + coded.size() == total) break;
        total = header.size() + coded.size();
    }
    header.insert(header.end(), coded.begin(), coded.end());
    return header;
}

// Scales counts into 16-bit weights only when the largest count exceeds 0xFFFF. A byte that occurs
// keeps at least weight 1, and an absent byte gets 0. With a largest count of 131070, a count of 2
// scales to 1.
Bytes HuffmanEncode(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint64_t, 256> counts{};
    for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
    const std::uint64_t most = *std::max_element(counts.begin(), counts.end());
    std::array<std::uint16_t, 256> weights{};
    for (int b = 0; b < 256; ++b) {
        if (counts[b] == 0) continue;
        std::uint64_t w = most <= 0xFFFF ? counts[b] : counts[b] * 0xFFFF / most;
        weights[b] = static_cast<std::uint16_t>(std::max<std::uint64_t>(w, 1));
    }
    return HuffmanEncodeWithWeights(data, size, weights);
}

// Feeds zlib at most 1<<30 bytes per call because its length parameter is a uInt.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = crc32(crc, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

std::array<std::uint8_t, 7> DeriveKey(const std::string& text, const std::string& defaultKey) {
    // Text shorter than four bytes is extended with the default key. Even- and odd-position bytes
    // are each run through a CRC. The key is the first CRC's four bytes, then the low three bytes
    // of the second.
    const std::string source = text.size() < 4 ? text + defaultKey : text;
    Bytes even, odd;
    for (std::size_t i = 0; i < source.size(); ++i) (i % 2 == 0 ? even : odd).push_back(static_cast<std::uint8_t>(source[i]));
    const std::uint32_t c = Crc32(even.data(), even.size());
    const std::uint32_t d = Crc32(odd.data(), odd.size());
    return {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16),
            static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(d >> 8),
            static_cast<std::uint8_t>(d >> 16)};
}

// The phase shifts the key position, so with phase 10 the first byte uses key[3].
void XorWithKey(std::uint8_t* data, std::size_t size, std::uint64_t phase, const std::array<std::uint8_t, 7>& key) {
    for (std::size_t i = 0; i < size; ++i) data[i] ^= key[(phase + i) % 7];
}

std::string UpperAscii(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Returns 2 only when the byte leads a double-byte character in the given code page and a second
// byte follows. Otherwise it returns 1.
std::size_t NameCharBytes(const std::string& text, std::size_t at, std::uint32_t codePage) {
    const auto b = static_cast<std::uint8_t>(text[at]);
    bool lead = false;
    if (codePage == 932) lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    else if (codePage == 936 || codePage == 949 || codePage == 950) lead = b >= 0x80;
    return lead && at + 1 < text.size() ? 2 : 1;
}

std::string UpperAscii(const std::string& text, std::uint32_t codePage) {
    // In the double-byte code pages the second byte of a character may look like a-z and stays as it is.
    std::string out = text;
    // Steps over whole characters, so only single-byte a-z are raised.
    for (std::size_t i = 0; i < out.size(); i += NameCharBytes(out, i, codePage)) {
        const auto b = static_cast<std::uint8_t>(out[i]);
        if (b >= 'a' && b <= 'z') out[i] = static_cast<char>(b - 'a' + 'A');
    }
    return out;
}

// ---- archive ----

struct ArchiveBuilder::Node {
    std::string name;
    bool directory = false;
    Bytes data;
    Coding coding = Coding::Smallest;
    FileTimes times;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    // The children by upper-cased name (a folder of thousands of files is looked up once per file added).
    std::map<std::string, Node*> byName;

    // Looks up by the upper-cased name, so names that differ only in ASCII letter case find the
    // same child.
    Node* Find(const std::string& wanted, std::uint32_t codePage) {
        const auto found = byName.find(UpperAscii(wanted, codePage));
        return found != byName.end() ? found->second : nullptr;
    }
    // Indexes the child under its upper-cased name and takes ownership. Callers adopt only after
    // Find returned nothing, so no name is indexed twice.
    void Adopt(std::unique_ptr<Node> child, std::uint32_t codePage) {
        byName[UpperAscii(child->name, codePage)] = child.get();
        children.push_back(std::move(child));
    }
};

// The root is a folder with an empty name. Build gives it file entry 0 and folder entry 0.
ArchiveBuilder::ArchiveBuilder(std::uint32_t nameCodePage) : root_(std::make_unique<Node>()), nameCodePage_(nameCodePage) {
    root_->directory = true;
}
ArchiveBuilder::~ArchiveBuilder() = default;

namespace {

std::vector<std::string> SplitPath(const std::string& path, std::uint32_t codePage) {
    std::vector<std::string> parts;
    std::string current;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t n = NameCharBytes(path, i, codePage);
        if (n == 1 && (path[i] == '/' || path[i] == '\\')) {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current.append(path, i, n);
        }
        i += n;
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

}  // namespace

// Creates each missing folder on the path with the given times. Existing folders keep theirs. The
// call fails if any part is already a file.
bool ArchiveBuilder::AddDirectory(const std::string& path, FileTimes times) {
    Node* dir = root_.get();
    for (const std::string& part : SplitPath(path, nameCodePage_)) {
        Node* next = dir->Find(part, nameCodePage_);
        if (next == nullptr) {
            auto node = std::make_unique<Node>();
            node->name = part;
            node->directory = true;
            node->times = times;
            node->parent = dir;
            next = node.get();
            dir->Adopt(std::move(node), nameCodePage_);
        } else if (!next->directory) {
            return false;
        }
        dir = next;
    }
    return true;
}

// Fails on an empty path or when the name is already a folder. Otherwise it ensures the parent
// folders exist, then adds the file or replaces an existing one. A replaced file takes the new
// spelling, data, coding and times.
bool ArchiveBuilder::AddFile(const std::string& path, Bytes data, Coding coding, FileTimes times) {
    std::vector<std::string> parts = SplitPath(path, nameCodePage_);
    if (parts.empty()) return false;
    const std::string name = parts.back();
    parts.pop_back();
    std::string folder;
    for (const std::string& part : parts) folder += part + "/";
    if (!AddDirectory(folder)) return false;
    Node* dir = root_.get();
    // AddDirectory has just made every part a folder, so each Find here returns a node.
    for (const std::string& part : parts) dir = dir->Find(part, nameCodePage_);
    Node* existing = dir->Find(name, nameCodePage_);
    if (existing != nullptr && existing->directory) return false;
    if (existing == nullptr) {
        auto node = std::make_unique<Node>();
        node->parent = dir;
        node->name = name;
        existing = node.get();
        dir->Adopt(std::move(node), nameCodePage_);
    }
    existing->name = name;
    existing->data = std::move(data);
    existing->coding = coding;
    existing->times = times;
    return true;
}

namespace {

// The stored bytes, plus the LZ stream size and the Huffman-coded size, each kNone when that
// coding was not applied.
struct StoredFile {
    Bytes bytes;
    std::uint64_t lzSize = kNone;
    std::uint64_t huffmanSize = kNone;
};

// With partKB 255, or a file of at most two parts, the whole file is Huffman-coded. Otherwise only
// the first and last part are coded and the middle is appended unchanged. With partKB 10, a
// 30000-byte file codes 20480 bytes and appends 9520 raw, and huffmanSize counts only the coded
// block.
StoredFile HuffmanLayout(const Bytes& d, std::uint8_t partKB) {
    StoredFile out;
    const std::uint64_t part = 1024ull * partKB;
    if (partKB == 255 || d.size() <= 2 * part) {
        out.bytes = HuffmanEncode(d);
        out.huffmanSize = out.bytes.size();
        return out;
    }
    Bytes ends(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(part));
    ends.insert(ends.end(), d.end() - static_cast<std::ptrdiff_t>(part), d.end());
    out.bytes = HuffmanEncode(ends);
    out.huffmanSize = out.bytes.size();
    out.bytes.insert(out.bytes.end(), d.begin() + static_cast<std::ptrdiff_t>(part), d.end() - static_cast<std::ptrdiff_t>(part));
    return out;
}

StoredFile Store(const Bytes& data, Coding coding, std::uint8_t partKB) {
    StoredFile raw;
    raw.bytes = data;
    // Empty data is always stored raw, with both sizes absent, whatever coding was asked for.
    if (data.empty()) return raw;
    switch (coding) {
        case Coding::Raw: return raw;
        case Coding::Lz: {
            StoredFile out;
            out.bytes = LzEncode(data);
            out.lzSize = out.bytes.size();
            return out;
        }
        case Coding::Huffman: return HuffmanLayout(data, partKB);
        case Coding::LzHuffman: {
            const Bytes lz = LzEncode(data);
            StoredFile out = HuffmanLayout(lz, partKB);
            out.lzSize = lz.size();
            return out;
        }
        // Tries the three codings and keeps the shortest. Raw wins ties because only a strictly
        // smaller result replaces it.
        case Coding::Smallest: {
            StoredFile best = raw;
            for (Coding c : {Coding::Lz, Coding::Huffman, Coding::LzHuffman}) {
                StoredFile s = Store(data, c, partKB);
                if (s.bytes.size() < best.bytes.size()) best = std::move(s);
            }
            return best;
        }
    }
    return raw;
}

struct TableWriter {
    Bytes names;
    Bytes files;
    Bytes dirs;

    std::uint32_t codePage = 65001;

    // Each entry is a 4-byte head (unit count, 16-bit sum of the upper-cased bytes), then the
    // upper-cased name and then the name as given, each zero-padded to 4*units bytes. "abc" takes
    // 12 bytes. units is size/4+1, so a 4-byte name gets 8 bytes per copy and always ends with a
    // zero.
    std::uint64_t AddName(const std::string& name) {
        const std::uint64_t at = names.size();
        const std::size_t units = name.size() / 4 + 1;
        const std::string upper = UpperAscii(name, codePage);
        std::uint16_t sum = 0;
        for (unsigned char c : upper) sum = static_cast<std::uint16_t>(sum + c);
        names.resize(at + 4 + 8 * units, 0);
        PutU16(names, at, static_cast<std::uint16_t>(units));
        PutU16(names, at + 2, sum);
        std::memcpy(names.data() + at + 4, upper.data(), upper.size());
        std::memcpy(names.data() + at + 4 + 4 * units, name.data(), name.size());
        return at;
    }
};

}  // namespace

Bytes ArchiveBuilder::Build(const Options& options) const {
    const std::string keyInUse = options.KeyString.value_or(options.DefaultKey);
    Bytes out(64, 0);
    TableWriter table;
    table.codePage = options.CodePage;

    // File-table slots: the root's own entry first, then each folder's children as one block, folders in
    // breadth-first order; folder entries in the same order, the root's at 0.
    std::vector<const Node*> order{root_.get()};
    std::map<const Node*, std::uint64_t> fileOffset{{root_.get(), 0}};
    std::map<const Node*, std::uint64_t> dirOffset{{root_.get(), 0}};
    // File entries are 72 bytes and folder entries 32. The root holds slot 0 of each, so numbering
    // starts one entry in.
    std::uint64_t nextFile = 72;
    std::uint64_t nextDir = 32;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Each folder's children get consecutive slots while that folder is visited. Every child
        // block is therefore contiguous, and a folder's first child plus its count locates all of
        // them.
        for (const auto& child : order[i]->children) {
            fileOffset[child.get()] = nextFile;
            nextFile += 72;
            if (child->directory) {
                dirOffset[child.get()] = nextDir;
                nextDir += 32;
                order.push_back(child.get());
            }
        }
    }
    table.files.assign(nextFile, 0);
    table.dirs.assign(nextDir, 0);

    // The data offset is counted from the end of the 64-byte header. A folder's entry holds its
    // folder-table offset there instead.
    auto writeEntry = [&](const Node* node, std::uint64_t dataOffset, const StoredFile* stored) {
        const std::uint64_t at = fileOffset[node];
        PutU64(table.files, at + 0, table.AddName(node->name));
        PutU64(table.files, at + 8, node->directory ? 0x10 : 0x20);
        PutU64(table.files, at + 16, node->times.Creation);
        PutU64(table.files, at + 24, node->times.LastAccess);
        PutU64(table.files, at + 32, node->times.LastWrite);
        PutU64(table.files, at + 40, dataOffset);
        PutU64(table.files, at + 48, node->directory ? 0 : node->data.size());
        PutU64(table.files, at + 56, stored != nullptr ? stored->lzSize : kNone);
        PutU64(table.files, at + 64, stored != nullptr ? stored->huffmanSize : kNone);
    };

    // Data already stored, by coding and contents: its offset and stored form.
    std::map<std::pair<Coding, Bytes>, std::pair<std::uint64_t, StoredFile>> shared;
    for (const Node* dir : order) {
        const std::uint64_t at = dirOffset[dir];
        writeEntry(dir, at, nullptr);
        // Folder entry: its own file entry, its parent's folder entry (kNone for the root), its
        // child count, and the file entry of its first child.
        PutU64(table.dirs, at + 0, fileOffset[dir]);
        PutU64(table.dirs, at + 8, dir->parent != nullptr ? dirOffset[dir->parent] : kNone);
        PutU64(table.dirs, at + 16, dir->children.size());
        PutU64(table.dirs, at + 24, dir->children.empty() ? 0 : fileOffset[dir->children.front().get()]);
        for (const auto& child : dir->children) {
            if (child->directory) continue;
            // Sharing is off with a key, because keyed bytes are XORed with a key built from each
            // file's own name and folders, so equal contents are stored differently.
            const bool share = options.ShareIdenticalFiles && !options.UseKey;
            if (share) {
                const auto found = shared.find({child->coding, child->data});
                if (found != shared.end()) {
                    writeEntry(child.get(), found->second.first, &found->second.second);
                    continue;
                }
            }
            StoredFile stored = Store(child->data, child->coding, options.HuffmanPartKB);
            if (options.UseKey && !child->data.empty()) {
                // The key text is the key, then the upper-cased file name, then each enclosing
                // folder's name from the innermost out, the root excluded, cut to 2040 bytes. The
                // original size sets the phase, so a 10-byte file starts at key[3].
                std::string keyText = keyInUse + UpperAscii(child->name, options.CodePage);
                for (const Node* up = child->parent; up != nullptr && up->parent != nullptr; up = up->parent)
                    keyText += UpperAscii(up->name, options.CodePage);
                if (keyText.size() > 2040) keyText.resize(2040);
                XorWithKey(stored.bytes.data(), stored.bytes.size(), child->data.size(), DeriveKey(keyText, options.DefaultKey));
            }
            writeEntry(child.get(), out.size() - 64, &stored);
            if (share) shared.emplace(std::make_pair(child->coding, child->data), std::make_pair(out.size() - 64, stored));
            out.insert(out.end(), stored.bytes.begin(), stored.bytes.end());
        }
    }

    // The table block is names, then file entries, then folder entries. The offsets in the header
    // count from the block's start, and tableSize is its size before any coding or key.
    Bytes block = table.names;
    const std::uint64_t fileTableOffset = block.size();
    block.insert(block.end(), table.files.begin(), table.files.end());
    const std::uint64_t dirTableOffset = block.size();
    block.insert(block.end(), table.dirs.begin(), table.dirs.end());
    const std::uint64_t tableSize = block.size();
    Bytes stored = options.CompressTable ? HuffmanEncode(LzEncode(block)) : block;
    if (options.UseKey) XorWithKey(stored.data(), stored.size(), 0, DeriveKey(keyInUse, options.DefaultKey));
    const std::uint64_t tableOffset = out.size();
    out.insert(out.end(), stored.begin(), stored.end());

    // Header fields are little-endian: table size at 4, data start at 8, table offset at 16, the
    // two sub-table offsets at 24 and 32, and the code page at 40. At 44, bit 0 is set without a
    // key, bit 1 is set for an uncompressed table, and Kind sits in the high half. The part size
    // is at 48, and the remaining bytes stay zero.
    PutU16(out, 0, 0x5844);
    PutU16(out, 2, 8);
    PutU32(out, 4, static_cast<std::uint32_t>(tableSize));
    PutU64(out, 8, 64);
    PutU64(out, 16, tableOffset);
    PutU64(out, 24, fileTableOffset);
    PutU64(out, 32, dirTableOffset);
    PutU32(out, 40, options.CodePage);
    PutU32(out, 44, (options.UseKey ? 0u : 1u) | (options.CompressTable ? 0u : 2u) | static_cast<std::uint32_t>(options.Kind) << 16);
    out[48] = options.HuffmanPartKB;
    return out;
}

namespace {

// Groups of three bytes as four characters; a last group of one or two bytes as two or three.
void AppendBase64(std::string& out, const std::uint8_t* p, std::size_t n) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // No padding is written. The decoder must know the length, which the pack text supplies up
    // front.
    for (std::size_t i = 0; i < n; i += 3) {
        const std::uint32_t v = static_cast<std::uint32_t>(p[i]) << 16 |
                                (i + 1 < n ? static_cast<std::uint32_t>(p[i + 1]) << 8 : 0) |
                                (i + 2 < n ? p[i + 2] : 0);
        const std::size_t chars = i + 2 < n ? 4 : i + 1 < n ? 3 : 2;
        for (std::size_t k = 0; k < chars; ++k) out += alphabet[(v >> (18 - 6 * k)) & 63];
    }
}

}  // namespace

std::string Base64PackText(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t sizeBytes[4] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                       static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    std::string text;
    // The size's four bytes are coded as a 3-byte group and a 1-byte group. That always takes six
    // characters, so the data starts at character 6.
    AppendBase64(text, sizeBytes, 3);
    AppendBase64(text, sizeBytes + 3, 1);
    AppendBase64(text, data, size);
    return text;
}

bool WritePackSource(const std::string& path, const std::string& comment,
                     const std::vector<std::pair<const char*, Bytes>>& packs, const char* tool) {
    std::string text = comment + "\n";
    for (const auto& [name, data] : packs)
        text += std::string("char ") + name + "[] = \"" + Base64PackText(LzEncode(data)) + "\";\n";
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << text;
        if (!out) {
            std::fprintf(stderr, "%s: cannot write %s\n", tool, temporary.c_str());
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, path.c_str());
        return false;
    }
    return true;
}

}  // namespace ArchiveWriter
