// The global data stream, its item encodings, and the frame and scrambling of the data files.
#include "game/data/DataStream.h"

#include <bit>
#include <cstring>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/GameFiles.h"
#include "game/data/EventData.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/shell/ErrorReport.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Platform/Win32/kernel/CRuntime.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace Game {

std::vector<std::uint8_t> DataStream::Data;
int DataStream::Position = 0;
int DataStream::TextIsUtf8 = 0;
bool DataStream::DataOverflow = false;

std::uint8_t* DataStream::SaveBuffer = nullptr;
int DataStream::SavePosition = 0;
int DataStream::SaveSize = 0;
int DataStream::Counting = 0;
int DataStream::LastWidth = 0;
std::uint8_t DataStream::Overflow = 0;
int DataStream::SaveTextIsUtf8 = 0;
std::int16_t DataStream::SaveDataVersion = 143;
std::uint8_t DataStream::DatabaseInSave = 0;

// ---- data-file half ----

bool DataStream::LoadFile(const std::string& path) {
    std::vector<std::uint8_t> image;
    if (!ReadWholeGameFile(path, image)) return false;
    LoadBuffer(std::move(image));
    return true;
}

void DataStream::LoadBuffer(std::vector<std::uint8_t> image) {
    Data = std::move(image);
    Position = 0;
    DataOverflow = false;
}

void DataStream::Release() {
    Data.clear();
    Data.shrink_to_fit();
}

namespace {
// True when `width` more bytes exist at the position; otherwise marks the image as overrun.
bool DataHas(long long width) {
    if (width < 0 || DataStream::Position < 0 ||
        static_cast<long long>(DataStream::Position) + width > static_cast<long long>(DataStream::Data.size())) {
        DataStream::DataOverflow = true;
        return false;
    }
    return true;
}
}  // namespace

std::uint8_t DataStream::ReadByte() {
    if (!DataHas(1)) return 0;
    return Data[static_cast<std::size_t>(Position++)];
}

std::int16_t DataStream::ReadWord() {
    if (!DataHas(2)) return 0;
    const std::uint8_t* p = Data.data() + Position;
    Position += 2;
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

std::int32_t DataStream::ReadInt() {
    if (!DataHas(4)) return 0;
    const std::uint8_t* p = Data.data() + Position;
    Position += 4;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

namespace {
// The stored text of n bytes at p: up to its first zero byte, or all n bytes.
std::string StoredText(const std::uint8_t* p, std::size_t n) {
    const void* zero = n ? std::memchr(p, 0, n) : nullptr;
    std::size_t length = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p) : n;
    return std::string(reinterpret_cast<const char*>(p), length);
}
}  // namespace

std::string DataStream::ReadText() {
    std::int32_t n = ReadInt();
    if (DataOverflow || !DataHas(n)) return {};
    std::string stored = StoredText(Data.data() + Position, static_cast<std::size_t>(n));
    Position += n;
    if (TextIsUtf8) return stored;
    return CodePageToUtf8(stored.c_str(), TextEncodingLocales[TextEncodingIndexClamped()]);
}

std::string DataStream::ReadShortText() {
    int n = ReadByte();
    if (DataOverflow || !DataHas(n)) return {};
    std::string stored = StoredText(Data.data() + Position, static_cast<std::size_t>(n));
    Position += n;
    return stored;
}

void DataStream::Skip(int count) {
    if (!DataHas(count)) return;
    Position += count;
}

int DataStream::ByteAt(int offset) {
    if (offset < 0 || static_cast<std::size_t>(offset) >= Data.size()) return -1;
    return Data[static_cast<std::size_t>(offset)];
}

std::string DataStream::ReadTextLimited(std::size_t limit) {
    std::string text = ReadText();
    LimitTextBytes(text, limit);
    return text;
}

int DataStream::ReadCount(int width) {
    const std::int32_t n = ReadInt();
    if (DataOverflow) return -1;
    if (n < 0 || static_cast<long long>(n) * width > Remaining()) {
        DataOverflow = true;
        return -1;
    }
    return n;
}

// ---- save half ----

namespace {
void PutBytes(const void* bytes, int width) {
    if (!DataStream::Counting && DataStream::SaveBuffer && width > 0)
        std::memcpy(DataStream::SaveBuffer + DataStream::SavePosition, bytes, static_cast<std::size_t>(width));
    DataStream::SavePosition += width;
    DataStream::LastWidth = width;
}

void PutLittleEndian(std::uint32_t value, int width) {
    std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                         static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    PutBytes(b, width);
}

bool SaveHas(long long width) {
    if (width < 0 || static_cast<long long>(DataStream::SavePosition) + width > DataStream::SaveSize ||
        DataStream::SaveBuffer == nullptr) {
        DataStream::Overflow = 1;
        return false;
    }
    return true;
}

bool GetLittleEndian(std::uint32_t& value, int width) {
    if (!SaveHas(width)) return false;
    const std::uint8_t* p = DataStream::SaveBuffer + DataStream::SavePosition;
    value = 0;
    for (int i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    DataStream::SavePosition += width;
    DataStream::LastWidth = width;
    return true;
}

bool GetSaveText(std::string& value, int countWidth) {
    std::uint32_t n;
    if (!GetLittleEndian(n, countWidth)) return false;
    if (countWidth == 4 && n > 0x7FFFFFFFu) {
        DataStream::Overflow = 1;
        return false;
    }
    if (!SaveHas(n)) return false;
    std::string stored = StoredText(DataStream::SaveBuffer + DataStream::SavePosition, n);
    DataStream::LastWidth = static_cast<int>(n);
    if (DataStream::SaveTextIsUtf8 || countWidth == 1)
        value = stored;
    else
        value = DecodeMixedEncodingText(stored, TextEncodingLocales[TextEncodingIndexClamped()]);
    DataStream::SavePosition += DataStream::LastWidth;
    return true;
}
}  // namespace

void DataStream::PutByte(std::uint8_t value) { PutLittleEndian(value, 1); }
void DataStream::PutWord(std::int16_t value) { PutLittleEndian(static_cast<std::uint16_t>(value), 2); }
void DataStream::PutInt(std::int32_t value) { PutLittleEndian(static_cast<std::uint32_t>(value), 4); }

void DataStream::PutInts(const std::int32_t* values, std::size_t count) {
    if (count == 0) return;
    if (!DataStream::Counting && DataStream::SaveBuffer) {
        std::uint8_t* out = DataStream::SaveBuffer + DataStream::SavePosition;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, values, 4 * count);  // already the stored form
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                const auto v = static_cast<std::uint32_t>(values[i]);
                out[4 * i] = static_cast<std::uint8_t>(v);
                out[4 * i + 1] = static_cast<std::uint8_t>(v >> 8);
                out[4 * i + 2] = static_cast<std::uint8_t>(v >> 16);
                out[4 * i + 3] = static_cast<std::uint8_t>(v >> 24);
            }
        }
    }
    DataStream::SavePosition += static_cast<int>(4 * count);
    DataStream::LastWidth = 4;
}

void DataStream::PutText(const std::string& text) {
    PutInt(static_cast<std::int32_t>(text.size() + 1));
    PutBytes(text.c_str(), static_cast<int>(text.size() + 1));
}

void DataStream::PutText16(const std::string& text) {
    // The count is at most 32767: a longer text is cut, before a whole character, so that the count and the
    // bytes stay consistent. Save texts are UTF-8.
    std::string cut = CutTextToBytes(text, 32766, 65001);
    PutWord(static_cast<std::int16_t>(cut.size() + 1));
    PutBytes(cut.c_str(), static_cast<int>(cut.size() + 1));
}

void DataStream::PutShortText(const std::string& text) {
    // At most 254 bytes and the zero byte: a longer text is cut rather than letting the count wrap. Short texts
    // keep the bytes of the data files, so the cut follows the data files' encoding.
    int codePage = GameInfo.DataTextsAreUtf8 == 0
                       ? CodePageFromLocaleName(TextEncodingLocales[TextEncodingIndexClamped()])
                       : 65001;
    std::string cut = CutTextToBytes(text, 254, codePage);
    PutByte(static_cast<std::uint8_t>(cut.size() + 1));
    PutBytes(cut.c_str(), static_cast<int>(cut.size() + 1));
}

bool DataStream::GetByte(std::uint8_t& value) {
    std::uint32_t v;
    if (!GetLittleEndian(v, 1)) return false;
    value = static_cast<std::uint8_t>(v);
    return true;
}

bool DataStream::GetWord(std::int16_t& value) {
    std::uint32_t v;
    if (!GetLittleEndian(v, 2)) return false;
    value = static_cast<std::int16_t>(v);
    return true;
}

bool DataStream::GetInt(std::int32_t& value) {
    std::uint32_t v;
    if (!GetLittleEndian(v, 4)) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

bool DataStream::GetText(std::string& value) { return GetSaveText(value, 4); }
bool DataStream::GetText16(std::string& value) { return GetSaveText(value, 2); }
bool DataStream::GetShortText(std::string& value) { return GetSaveText(value, 1); }

// ---- frame ----

const DataFileFrame GameDatFrame = {10, {1, 4, 5, 7, 8}, {'V', 'E', 'L', 'K', 'M'}, {0, 8, 6}, -1, 9};
const DataFileFrame CommonEventFrame = {10, {1, 4, 5, 7, 8}, {'V', 'E', 'L', 'K', 'C'}, {0, 3, 9}, 2, 6};
const DataFileFrame DatabaseFrame = {10, {1, 4, 5, 7, 8}, {'V', 'E', 'L', 'K', 'M'}, {0, 3, 9}, 2, 6};
const DataFileFrame TileSetFrame = {10, {1, 4, 5, 7, 8}, {'V', 'E', 'L', 'K', 'M'}, {0, 3, 9}, 2, 6};
const DataFileFrame MapFileFrame = {20, {10, 11, 12, 13, 14}, {'V', 'E', 'L', 'K', 'M'}, {0, 3, 9}, 2, 16};

namespace {
void FrameSeeds(const DataFileFrame& frame, std::uint8_t seeds[3]) {
    for (int i = 0; i < 3; ++i) seeds[i] = DataStream::Data[static_cast<std::size_t>(frame.SeedOffsets[i])];
}
}  // namespace

bool OpenDataFileFrame(const DataFileFrame& frame) {
    if (DataStream::Size() < frame.HeaderLength) {
        DataStream::DataOverflow = true;
        return false;
    }
    std::uint8_t seeds[3];
    FrameSeeds(frame, seeds);
    bool plain = true;
    for (int i = 0; i < 5; ++i)
        if (DataStream::Data[static_cast<std::size_t>(frame.PlainTagOffsets[i])] != static_cast<std::uint8_t>(frame.PlainTag[i]))
            plain = false;
    if (!plain)
        UnscrambleDataBuffer(DataStream::Data.data(), frame.HeaderLength, DataStream::Size(), 3, seeds, 0, nullptr, "");
    DataStream::TextIsUtf8 = DataStream::Data[static_cast<std::size_t>(frame.Utf8TagOffset)] == 'U' ? 1 : 0;
    DataStream::Position = frame.HeaderLength;
    return true;
}

void CheckDataFileFrame(const DataFileFrame& frame, const std::string& fileName) {
    if (frame.CheckByteOffset < 0 || DataStream::Size() < frame.HeaderLength) return;
    std::uint8_t seeds[3];
    FrameSeeds(frame, seeds);
    if (seeds[0] == 0 && seeds[1] == 0 && seeds[2] == 0) return;
    int end = DataStream::Position;
    if (end > DataStream::Size()) end = DataStream::Size();
    UnscrambleDataBuffer(DataStream::Data.data(), frame.HeaderLength, end, 0, nullptr, 3,
                         &DataStream::Data[static_cast<std::size_t>(frame.CheckByteOffset)], fileName);
}

namespace {
// The key streams of the passes: the run time's generator (state × 214013 + 2531011), one draw per byte the pass
// reaches, the byte being bits 28 to 30 of the state (the draw shifted right by 12). Pass p starts from its seed
// and XORs every step-th byte (steps 1, 2 and 5) from the start. XOR does not care about order, so all passes are
// applied in one sweep over blocks of 160 bytes (160 draws of pass 1, 80 of pass 2, 32 of pass 5), then a tail
// byte by byte.
//
// A block is five rows of eight 32-bit lanes, lane i of a row holding its bytes 4i to 4i + 3. The generator
// states are kept in lanes too, each lane's state being the one of the draw that lands in that lane's byte, so
// that no byte is gathered or scattered: the key bits are shifted into their byte. Pass 1 has four such state
// rows (one for each byte of a lane) and pass 2 two (bytes 0 and 2); each moves 32 or 16 draws on per row with
// one multiply-add. Four bytes in a row hold at most one multiple of 5, at a byte that varies by lane and row,
// so pass 5 has one state row for each of the five rows of a block, with its own shifts and masks, moved on 32
// draws per block.
constexpr int KeyBlock = 160;
constexpr int KeyRows = KeyBlock / 32;

typedef std::uint32_t Lanes __attribute__((vector_size(32)));
typedef std::uint8_t LaneBytes __attribute__((vector_size(32)));
static_assert(std::endian::native == std::endian::little, "byte b of a lane is its bits 8b to 8b + 7");

struct KeyTable {
    // The state after d + 1 draws from s is mul[d] × s + add[d]; these hold mul and add for each lane's first
    // draw (pass 1 by byte, pass 2 by byte 0 and 2, pass 5 by row of the block).
    Lanes mul1[4], add1[4], mul2[2], add2[2], mul5[KeyRows], add5[KeyRows];
    Lanes shift5[KeyRows], mask5[KeyRows];
    std::uint32_t mul16, add16, mul32, add32;          // 16 and 32 draws on
    std::uint32_t blockMul[3], blockAdd[3];            // a whole block's draws of each pass on
};

const KeyTable& BlockKeyTable() {
    static const KeyTable table = [] {
        KeyTable t{};
        std::uint32_t mul[KeyBlock], add[KeyBlock];
        std::uint32_t m = 1, c = 0;
        for (int d = 0; d < KeyBlock; ++d) {
            m *= 214013u;
            c = c * 214013u + 2531011u;
            mul[d] = m;
            add[d] = c;
        }
        for (int i = 0; i < 8; ++i) {
            for (int b = 0; b < 4; ++b) {
                t.mul1[b][i] = mul[4 * i + b];
                t.add1[b][i] = add[4 * i + b];
            }
            for (int h = 0; h < 2; ++h) {
                t.mul2[h][i] = mul[2 * i + h];
                t.add2[h][i] = add[2 * i + h];
            }
            for (int r = 0; r < KeyRows; ++r)
                for (int b = 0; b < 4; ++b) {
                    const int index = 32 * r + 4 * i + b;
                    if (index % 5 != 0) continue;
                    t.mul5[r][i] = mul[index / 5];
                    t.add5[r][i] = add[index / 5];
                    t.shift5[r][i] = static_cast<std::uint32_t>(28 - 8 * b);
                    t.mask5[r][i] = 7u << (8 * b);
                }
        }
        t.mul16 = mul[15];
        t.add16 = add[15];
        t.mul32 = mul[31];
        t.add32 = add[31];
        const int steps[3] = {1, 2, 5};
        for (int p = 0; p < 3; ++p) {
            t.blockMul[p] = mul[KeyBlock / steps[p] - 1];
            t.blockAdd[p] = add[KeyBlock / steps[p] - 1];
        }
        return t;
    }();
    return table;
}

// Byte sums taken during the sweep: none, of the bytes before they are XORed, or after.
enum class SweepSum { None, Before, After };

// XORs buffer[0, length) with the key streams of `passes` passes (1 to 3) whose generator states are in `states`,
// and leaves in `states` the state after each pass's last draw. Answers the sum of the bytes, modulo 256, taken as
// `when` asks (0 for None). Inlined into a plain and an AVX2 build of itself below.
[[gnu::always_inline]] inline std::uint8_t XorKeyStreamsBody(const KeyTable& t, std::uint8_t* buffer,
                                                             long long length, int passes, std::uint32_t states[3],
                                                             SweepSum when) {
    std::uint32_t s1 = states[0], s2 = states[1], s5 = states[2];
    LaneBytes sums{};  // byte by byte, wrapping: their total modulo 256 is the data's
    std::uint8_t* at = buffer;
    const long long blocks = length / KeyBlock;
    if (blocks > 0) {
        Lanes p1[4], p2[2], p5[KeyRows];
        for (int b = 0; b < 4; ++b) p1[b] = t.mul1[b] * s1 + t.add1[b];
        for (int h = 0; h < 2; ++h) p2[h] = t.mul2[h] * s2 + t.add2[h];
        for (int r = 0; r < KeyRows; ++r) p5[r] = t.mul5[r] * s5 + t.add5[r];
        for (long long block = 0; block < blocks; ++block, at += KeyBlock) {
            for (int r = 0; r < KeyRows; ++r) {
                Lanes key = ((p1[0] >> 28) & 7u) | ((p1[1] >> 20) & 0x700u) | ((p1[2] >> 12) & 0x70000u) |
                            ((p1[3] >> 4) & 0x7000000u);
                for (int b = 0; b < 4; ++b) p1[b] = p1[b] * t.mul32 + t.add32;
                if (passes >= 2) {
                    key ^= ((p2[0] >> 28) & 7u) | ((p2[1] >> 12) & 0x70000u);
                    for (int h = 0; h < 2; ++h) p2[h] = p2[h] * t.mul16 + t.add16;
                }
                if (passes >= 3) key ^= (p5[r] >> t.shift5[r]) & t.mask5[r];
                Lanes data;
                std::memcpy(&data, at + 32 * r, sizeof data);
                if (when == SweepSum::Before) sums += __builtin_bit_cast(LaneBytes, data);
                data ^= key;
                if (when == SweepSum::After) sums += __builtin_bit_cast(LaneBytes, data);
                std::memcpy(at + 32 * r, &data, sizeof data);
            }
            if (passes >= 3)
                for (int r = 0; r < KeyRows; ++r) p5[r] = p5[r] * t.mul32 + t.add32;
        }
        // The scalar states after all the blocks' draws, for the tail.
        for (long long block = 0; block < blocks; ++block) {
            s1 = t.blockMul[0] * s1 + t.blockAdd[0];
            s2 = t.blockMul[1] * s2 + t.blockAdd[1];
            s5 = t.blockMul[2] * s5 + t.blockAdd[2];
        }
    }
    std::uint8_t sum = 0;
    for (int j = 0; j < 32; ++j) sum = static_cast<std::uint8_t>(sum + sums[j]);
    // The tail: blocks are a multiple of 10 bytes, so steps 2 and 5 fall on the same offsets here.
    const long long rest = length % KeyBlock;
    for (long long i = 0; i < rest; ++i) {
        s1 = s1 * 214013u + 2531011u;
        std::uint8_t k = static_cast<std::uint8_t>((s1 >> 28) & 7);
        if (passes >= 2 && i % 2 == 0) {
            s2 = s2 * 214013u + 2531011u;
            k ^= static_cast<std::uint8_t>((s2 >> 28) & 7);
        }
        if (passes >= 3 && i % 5 == 0) {
            s5 = s5 * 214013u + 2531011u;
            k ^= static_cast<std::uint8_t>((s5 >> 28) & 7);
        }
        if (when == SweepSum::Before) sum = static_cast<std::uint8_t>(sum + at[i]);
        at[i] ^= k;
        if (when == SweepSum::After) sum = static_cast<std::uint8_t>(sum + at[i]);
    }
    states[0] = s1;
    states[1] = s2;
    states[2] = s5;
    return when == SweepSum::None ? 0 : sum;
}

std::uint8_t XorKeyStreamsPlain(const KeyTable& t, std::uint8_t* buffer, long long length, int passes,
                                std::uint32_t states[3], SweepSum when) {
    return XorKeyStreamsBody(t, buffer, length, passes, states, when);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) std::uint8_t XorKeyStreamsAvx2(const KeyTable& t, std::uint8_t* buffer,
                                                               long long length, int passes,
                                                               std::uint32_t states[3], SweepSum when) {
    return XorKeyStreamsBody(t, buffer, length, passes, states, when);
}
#endif

// The AVX2 build where the runtime's SIMD choice (one CPU check at first use, RAZOD_SIMD honoured) is AVX2, the
// plain one otherwise. Chosen per call rather than by the loader, so that nothing runs before the program (and a
// sanitizer's run time) is set up, and so that a test can switch paths.
std::uint8_t XorKeyStreams(const KeyTable& t, std::uint8_t* buffer, long long length, int passes,
                           std::uint32_t states[3], SweepSum when) {
#if defined(__x86_64__)
    if (RaZod::GetMemImgSimdPath() == RaZod::MemImgSimdPath::Avx2)
        return XorKeyStreamsAvx2(t, buffer, length, passes, states, when);
#endif
    return XorKeyStreamsPlain(t, buffer, length, passes, states, when);
}

unsigned int ByteSum(const std::uint8_t* buffer, int start, int end) {
    unsigned int sum = 0;
    for (int i = start; i < end; ++i) sum += buffer[i];
    return sum;
}
}  // namespace

std::string RenameBrokenFile(const std::string& fileName, const std::string& suffix) {
    // Windows never replaces an existing file on rename, and neither do we; the tries are bounded so a file that
    // cannot be moved at all (one inside a data archive, say) does not keep us here.
    std::string target = fileName + suffix;
    for (int tries = 0; tries < 64; ++tries) {
        if (Win32::crt_rename(fileName.c_str(), target.c_str()) == 0) return target;
        target += "x";
    }
    return {};
}

void UnscrambleDataBuffer(std::uint8_t* buffer, int start, int end, int passCount, const std::uint8_t* seeds,
                          int checkMode, std::uint8_t* checkByte, std::string fileName) {
    if (passCount >= 1) {
        bool allZero = true;
        for (int i = 0; i < passCount; ++i)
            if (seeds[i] != 0) allZero = false;
        if (allZero) return;
    }
    if (start < 0) start = 0;
    const int passes = passCount < 0 ? 0 : passCount > 3 ? 3 : passCount;
    const bool sumBefore = checkMode < 0 && checkByte, sumAfter = checkMode > 0 && checkByte;
    unsigned int sum = 0;
    if (passes == 0) {
        if (sumBefore || sumAfter) sum = ByteSum(buffer, start, end);
    } else {
        // One sweep over the buffer for all passes, summing the bytes on the way for the check. The run time's
        // generator is left where the last pass ended, as drawing through crt_rand would leave it.
        std::uint32_t states[3] = {seeds[0], passes >= 2 ? seeds[1] : 0u, passes >= 3 ? seeds[2] : 0u};
        const long long length = end > start ? static_cast<long long>(end) - start : 0;
        sum = XorKeyStreams(BlockKeyTable(), buffer + start, length, passes, states,
                            sumBefore ? SweepSum::Before : sumAfter ? SweepSum::After : SweepSum::None);
        Win32::crt_srand(states[passes - 1]);
    }
    if (sumBefore) *checkByte = static_cast<std::uint8_t>(sum & 0xFF);
    if (!sumAfter || static_cast<std::uint8_t>(sum & 0xFF) == *checkByte) return;

    RenameBrokenFile(fileName);
    char message[1024];
    std::snprintf(message, sizeof message,
                  LocalizeTextUtf8(u"ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。"),
                  fileName.c_str());
    ReportError(true, message, "", "");
    Win32::ExitProcess(1);
}

}  // namespace Game
