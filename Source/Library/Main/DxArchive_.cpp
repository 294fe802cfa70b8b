// Archive records: keys, the table block and its checks, lookups inside an archive, opening from memory.
#include "Library/Main/DxArchive_.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "Library/Main/DxArchive_Plain.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxSystemWin.h"

namespace RaZod {

namespace {

constexpr const char* kFirstDefaultKeyString = "QMTPLVKE";
char g_defaultKeyString[ArchiveKeyStringLimit + 1] = "QMTPLVKE";

// Reads a little-endian 16-bit value; LoadU32 and LoadU64 below read the table block and header
// the same way, byte by byte, so the block needs no alignment.
std::uint16_t LoadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t LoadU64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(LoadU32(p)) | (static_cast<std::uint64_t>(LoadU32(p + 4)) << 32);
}

// True when [offset, offset + length) lies inside [0, limit), without overflow.
bool InRange(std::uint64_t offset, std::uint64_t length, std::uint64_t limit) {
    // Written as length <= limit - offset so no sum is formed; the first test keeps the
    // subtraction from wrapping. Example: offset 10, length 6, limit 16 is true; length 7 is
    // false.
    return offset <= limit && length <= limit - offset;
}

int UnitSize(int codePage) {
    // Falls back to one byte when the code page reports no unit size, so every scanning loop below
    // still steps forward.
    const int u = Char_GetUnitSize(codePage);
    return u > 0 ? u : 1;
}

// For these two formats the bytes of a unit are read most significant first in SimpleChar and
// UpperInPlace.
bool BigEndian(int codePage) { return codePage == DX_CHARCODEFORMAT_UTF16BE || codePage == DX_CHARCODEFORMAT_UTF32BE; }

// Byte length of the character at p (at least one unit).
int CharBytes(const char* p, int codePage) {
    // Never less than one unit, so the loops that step by this value always advance, even on a
    // malformed or zero-length character.
    const int n = Char_GetCharBytes(p, codePage);
    const int unit = UnitSize(codePage);
    return n >= unit ? n : unit;
}

// The value of a one-unit character, or 0x10000 for a character of several units; used for "\\", "/", a-z.
std::uint32_t SimpleChar(const char* p, int codePage, int bytes) {
    const int unit = UnitSize(codePage);
    // A multi-unit character gets 0x10000, which is above any value one UTF-16 unit can hold, so
    // it never equals '\\', '/', '.', '*', '?' or a-z.
    if (bytes != unit) return 0x10000;
    const auto* b = reinterpret_cast<const std::uint8_t*>(p);
    std::uint32_t v = 0;
    // Example: "A" in UTF-16LE is the bytes 41 00, giving 0x41; in UTF-16BE it is 00 41, and
    // reading the bytes reversed gives 0x41 too.
    for (int i = 0; i < unit; ++i) v |= static_cast<std::uint32_t>(BigEndian(codePage) ? b[unit - 1 - i] : b[i]) << (8 * i);
    return v;
}

bool IsZeroUnit(const char* p, int unit) {
    // A terminator is a whole unit of zero bytes, so a zero byte inside a UTF-16 character does
    // not end the text.
    for (int i = 0; i < unit; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Byte length of a zero-terminated text of the code page (without its terminator).
std::size_t TextBytes(const char* text, int codePage) {
    const int unit = UnitSize(codePage);
    std::size_t n = 0;
    while (!IsZeroUnit(text + n, unit)) n += static_cast<std::size_t>(unit);
    return n;
}

// Both backslash and slash split path components.
bool IsSeparator(const char* p, int codePage, int bytes) {
    const std::uint32_t c = SimpleChar(p, codePage, bytes);
    return c == '\\' || c == '/';
}

// Upper-cases ASCII a-z of the text in place, character by character.
void UpperInPlace(char* text, std::size_t length, int codePage) {
    std::size_t i = 0;
    while (i < length) {
        const int n = CharBytes(text + i, codePage);
        const std::uint32_t c = SimpleChar(text + i, codePage, n);
        // Only one-unit characters can pass here, since SimpleChar gives 0x10000 for longer ones.
        if (c >= 'a' && c <= 'z') {
            const int unit = UnitSize(codePage);
            // Only the least significant byte changes: the last byte of the unit for big-endian
            // formats, the first otherwise. This is enough because 'a'-'z' and 'A'-'Z' differ only
            // in that byte.
            text[i + (BigEndian(codePage) ? unit - 1 : 0)] = static_cast<char>(c - 'a' + 'A');
        }
        i += static_cast<std::size_t>(n);
    }
}

// The wanted form of one name: upper case, zero-padded to whole 4-byte units with at least one zero byte.
struct WantedName {
    // Holds at most 512 units, so a name is usable only up to 2,043 bytes.
    std::uint8_t Form[2048];
    // length / 4 + 1 always leaves at least one zero byte. Example: 8 bytes give 3 units (12
    // bytes, 4 zeros); 7 bytes give 2 units (8 bytes, 1 zero).
    std::uint16_t Units;
    std::uint16_t Checksum;
    bool Valid;

    WantedName(const char* name, std::size_t length, int codePage) {
        // A name too long for Form is marked invalid, and LookUp then finds nothing for it.
        Valid = length / 4 + 1 <= sizeof Form / 4;
        if (!Valid) return;
        Units = static_cast<std::uint16_t>(length / 4 + 1);
        // The padding must be zeroed before the copy, since LookUp compares all 4 * Units bytes
        // with the stored upper-case form.
        std::memset(Form, 0, static_cast<std::size_t>(Units) * 4);
        std::memcpy(Form, name, length);
        UpperInPlace(reinterpret_cast<char*>(Form), length, codePage);
        std::uint16_t sum = 0;
        // The checksum is the sum of the upper-cased bytes, modulo 65,536, without the padding.
        // LookUp compares it before the full byte comparison, which saves most memcmp calls.
        for (std::size_t i = 0; i < length; ++i) sum = static_cast<std::uint16_t>(sum + Form[i]);
        Checksum = sum;
    }
};

// The name entry at a name-table offset: its unit count, checksum and the two forms, checked to lie in the block.
struct NameView {
    // The table entry is laid out as: unit count, checksum, the upper-case form, then the stored
    // form, each form 4 * Units bytes long.
    std::uint16_t Units;
    std::uint16_t Checksum;
    const std::uint8_t* Upper;
    const std::uint8_t* Stored;
};

bool ReadName(const Archive* archive, std::uint64_t nameOffset, NameView* view) {
    const std::uint64_t at = archive->NameTable + nameOffset;
    // The first test keeps the sum from wrapping, and the second requires the 4-byte head to lie
    // inside the block.
    if (nameOffset > archive->TableBlockSize || !InRange(at, 4, archive->TableBlockSize)) return false;
    const std::uint8_t* p = archive->TableBlock + at;
    view->Units = LoadU16(p);
    view->Checksum = LoadU16(p + 2);
    // A zero unit count is refused. Both forms, 8 * Units bytes in all, must fit after the head,
    // so Upper and Stored can be read without further checks.
    if (view->Units == 0 || !InRange(at + 4, 8ull * view->Units, archive->TableBlockSize)) return false;
    view->Upper = p + 4;
    view->Stored = p + 4 + 4ull * view->Units;
    return true;
}

// Length of a name form up to its first zero unit, within the form's bytes.
std::size_t FormLength(const std::uint8_t* form, std::size_t bytes, int codePage) {
    const int unit = UnitSize(codePage);
    std::size_t n = 0;
    // Stops at the first zero unit or at the end of the form, whichever comes first, so a form
    // without padding is still read only within its own bytes.
    while (n + static_cast<std::size_t>(unit) <= bytes && !IsZeroUnit(reinterpret_cast<const char*>(form + n), unit))
        n += static_cast<std::size_t>(unit);
    return n;
}

// Looks among the folder's entries for one with the name and of the kind; its file-table offset or -1.
bool LookUp(const Archive* archive, std::uint64_t directoryOffset, const WantedName& wanted, bool directory,
            std::uint64_t* found) {
    ArchiveDirectoryEntry dir;
    // An invalid wanted name, meaning one too long for Form, makes the lookup fail before any
    // table access.
    if (!wanted.Valid || !Archive_ReadDirectoryEntry(archive, directoryOffset, &dir)) return false;
    // The folder's entries lie in the table block (checked by Archive_ReadDirectoryEntry): only the name
    // offset and the attributes of each are read.
    const std::uint8_t* entries = archive->TableBlock + archive->FileTable + dir.FirstFileOffset;
    for (std::uint64_t i = 0; i < dir.FileCount; ++i) {
        const std::uint64_t offset = dir.FirstFileOffset + i * ArchiveFileEntrySize;
        const std::uint8_t* p = entries + i * ArchiveFileEntrySize;
        // Entries of the wrong kind are skipped, so a file and a folder may share a name within
        // one folder.
        if (((LoadU64(p + 8) & ArchiveAttribute_Directory) != 0) != directory) continue;
        NameView name;
        // A name entry that lies outside the block ends the whole search as not found, not just
        // this entry.
        if (!ReadName(archive, LoadU64(p), &name)) return false;
        if (name.Units != wanted.Units || name.Checksum != wanted.Checksum) continue;
        // The comparison uses the upper-case forms, so matching ignores ASCII case. Other
        // characters must match byte for byte.
        if (std::memcmp(name.Upper, wanted.Form, 4ull * wanted.Units) != 0) continue;
        *found = offset;
        return true;
    }
    return false;
}

// Walks the folder components of path[0, length): an empty component goes back to the root; a separator at
// the very end is allowed. The folder reached, or false.
bool WalkFolders(const Archive* archive, const char* path, std::size_t length, std::uint64_t* directoryOffset) {
    const int cp = archive->NameCodePage;
    // The walk always starts at the root folder, offset 0.
    std::uint64_t dir = 0;
    std::size_t start = 0;
    // Example: "A\\B\\" with length 4. Component A is looked up, then B. The next start is 4,
    // which equals the length, so the empty end breaks with dir at B. "\\A" begins with an empty
    // component, which sets dir to the root.
    while (start <= length) {
        std::size_t end = start;
        while (end < length) {
            const int n = CharBytes(path + end, cp);
            if (IsSeparator(path + end, cp, n)) break;
            end += static_cast<std::size_t>(n);
        }
        if (end > length) end = length;
        if (end == start) {
            if (end >= length) break;  // the end of the path, or a trailing separator
            dir = 0;                   // an empty component starts again at the root
        } else {
            WantedName wanted(path + start, end - start, cp);
            std::uint64_t entryOffset;
            // Each named component must be a folder entry. A file of that name does not match, and
            // a missing folder fails the walk.
            if (!LookUp(archive, dir, wanted, true, &entryOffset)) return false;
            ArchiveFileEntry entry;
            if (!Archive_ReadFileEntry(archive, entryOffset, &entry)) return false;
            // For a folder entry, DataOffset is the offset of its directory entry.
            dir = entry.DataOffset;
        }
        if (end >= length) break;
        // Skips the separator by its own byte length, so the next start lies just past it.
        start = end + static_cast<std::size_t>(CharBytes(path + end, cp));
    }
    *directoryOffset = dir;
    return true;
}

std::uint32_t Crc32Update(std::uint32_t crc, std::uint8_t byte) {
    // The table is built once, on first use. The language makes the initialisation of a
    // function-local static happen only once.
    static const auto table = [] {
        std::vector<std::uint32_t> t(256);
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // 0xEDB88320 is the reflected CRC-32 polynomial; each table slot holds the CRC of one
            // byte value.
            for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // One table step per byte in reflected form. Archive_Crc32 starts from 0xFFFFFFFF and inverts
    // the result.
    return table[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
}

void ReleaseTable(Archive* archive) {
    // Leaves the record with no table, so a later ReadFileEntry or ReadDirectoryEntry refuses
    // every offset.
    if (archive->TableBlock != nullptr) DXFREE(archive->TableBlock);
    archive->TableBlock = nullptr;
    archive->TableBlockSize = 0;
}

// Checks every folder, entry, name and data range reachable from the root, once, so that lookups and
// decoding never leave the table block or the archive. A folder or entry reached twice is refused, which
// also rules out cycles.
bool CheckTable(const Archive* archive) {
    // The root counts as already reached. A child entry that points back at the root therefore
    // fails the insert and the table is refused.
    std::unordered_set<std::uint64_t> folders{0};
    std::unordered_set<std::uint64_t> entries;
    std::vector<std::uint64_t> pending{0};
    ArchiveDirectoryEntry root;
    // The root must have no parent; ChangeDirectory and BuildFileKeyText both stop at the folder
    // whose parent is ArchiveNoneValue.
    if (!Archive_ReadDirectoryEntry(archive, 0, &root) || root.ParentOffset != ArchiveNoneValue) return false;
    while (!pending.empty()) {
        const std::uint64_t dirOffset = pending.back();
        pending.pop_back();
        ArchiveDirectoryEntry dir;
        ArchiveFileEntry self;
        NameView name;
        if (!Archive_ReadDirectoryEntry(archive, dirOffset, &dir)) return false;
        // The folder's own entry and name must be readable too, since BuildFileKeyText reads them
        // for every folder on a file's path.
        if (!Archive_ReadFileEntry(archive, dir.SelfOffset, &self) || !ReadName(archive, self.NameOffset, &name)) return false;
        if (dir.FileCount > archive->TableBlockSize / ArchiveFileEntrySize) return false;
        for (std::uint64_t i = 0; i < dir.FileCount; ++i) {
            const std::uint64_t offset = dir.FirstFileOffset + i * ArchiveFileEntrySize;
            ArchiveFileEntry entry;
            if (!Archive_ReadFileEntry(archive, offset, &entry) || !ReadName(archive, entry.NameOffset, &name)) return false;
            // Each file-table entry may belong to only one folder, so two folders cannot share
            // entries.
            if (!entries.insert(offset).second) return false;
            if ((entry.Attributes & ArchiveAttribute_Directory) != 0) {
                ArchiveDirectoryEntry child;
                if (!Archive_ReadDirectoryEntry(archive, entry.DataOffset, &child)) return false;
                // A child folder must name this folder as its parent and must not be reached
                // before. This keeps the tree strict and the walk finite.
                if (child.ParentOffset != dirOffset || !folders.insert(entry.DataOffset).second) return false;
                pending.push_back(entry.DataOffset);
                continue;
            }
            // Empty files have no stored bytes, so their offsets are not checked.
            if (entry.Size == 0) continue;
            const std::uint64_t stored = Archive_StoredSize(archive, entry);
            // ArchiveNoneValue here means the stored size overflowed; the table is refused.
            if (stored == ArchiveNoneValue) return false;
            // The data region must start inside the archive, the entry's data must start inside
            // it, and the stored size must fit after that, all within DataLimit.
            if (!InRange(archive->Header.DataOffset, 0, archive->DataLimit) ||
                !InRange(archive->Header.DataOffset + 0, entry.DataOffset, archive->DataLimit) ||
                !InRange(archive->Header.DataOffset + entry.DataOffset, stored, archive->DataLimit))
                return false;
        }
    }
    return true;
}

}  // namespace

// ---- settings ----

int Archive_SetDefaultKeyString(const char* keyString) {
    // A null argument restores the first default, the same value g_defaultKeyString starts with.
    const char* source = keyString != nullptr ? keyString : kFirstDefaultKeyString;
    std::size_t n = std::strlen(source);
    // Longer strings are cut at ArchiveKeyStringLimit, which always leaves room for the
    // terminator.
    if (n > ArchiveKeyStringLimit) n = ArchiveKeyStringLimit;
    std::memcpy(g_defaultKeyString, source, n);
    g_defaultKeyString[n] = '\0';
    return 0;
}

const char* Archive_GetDefaultKeyString() { return g_defaultKeyString; }

// ---- keys ----

std::uint32_t Archive_Crc32(const void* bytes, std::uint64_t length) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    // Standard CRC-32: start at all ones and invert at the end; Crc32Update does one byte of the
    // work.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint64_t i = 0; i < length; ++i) crc = Crc32Update(crc, p[i]);
    return ~crc;
}

void Archive_DeriveKey(const void* text, int length, std::uint8_t key[ArchiveKeySize]) {
    const auto* t = static_cast<const std::uint8_t*>(text);
    // A positive length is used as given; zero or negative means a zero-terminated text.
    std::size_t n = length > 0 ? static_cast<std::size_t>(length) : std::strlen(static_cast<const char*>(text));
    const auto* tail = reinterpret_cast<const std::uint8_t*>(g_defaultKeyString);
    // A text shorter than 4 bytes gets the current default key string appended before hashing.
    // Example: "AB" is hashed as 'A', 'B', then every byte of the default string.
    const std::size_t tailLength = n < 4 ? std::strlen(g_defaultKeyString) : 0;
    // The even and the odd positions of text + tail, each through its own CRC.
    std::uint32_t even = 0xFFFFFFFFu, odd = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n + tailLength; ++i) {
        const std::uint8_t b = i < n ? t[i] : tail[i - n];
        // Bytes at even positions go into one CRC and bytes at odd positions into the other; the
        // position counts through text and tail together.
        if (i % 2 == 0) even = Crc32Update(even, b);
        else odd = Crc32Update(odd, b);
    }
    even = ~even;
    odd = ~odd;
    // The key is filled as four bytes of the even CRC, low byte first, then the three low bytes of
    // the odd CRC, which makes seven bytes in all.
    for (int i = 0; i < 4; ++i) key[i] = static_cast<std::uint8_t>(even >> (8 * i));
    for (int i = 0; i < 3; ++i) key[4 + i] = static_cast<std::uint8_t>(odd >> (8 * i));
}

// phase is the key position of the buffer's first byte: byte i is XORed with key[(phase + i) %
// ArchiveKeySize]. XOR is its own inverse, so the same call both scrambles and unscrambles.
void Archive_XorWithKey(void* buffer, std::uint64_t length, std::uint64_t phase, const std::uint8_t key[ArchiveKeySize]) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::uint64_t i = 0;
    // Bytes up to phase 0, then 56 bytes (eight turns of the key) at a time as 64-bit words, then the tail.
    while (i < length && (phase + i) % ArchiveKeySize != 0) {
        // Example: phase 5 with the seven-byte key handles two bytes here, key[5] and key[6]. The
        // block loop below then starts at key[0].
        p[i] ^= key[(phase + i) % ArchiveKeySize];
        ++i;
    }
    std::uint64_t words[7];
    std::uint8_t pattern[56];
    // 56 bytes are exactly eight turns of the key, so each block starts at key[0] again and the
    // seven words stay aligned with the key.
    for (int k = 0; k < 56; ++k) pattern[k] = key[k % ArchiveKeySize];
    std::memcpy(words, pattern, sizeof words);
    for (; i + 56 <= length; i += 56) {
        for (int w = 0; w < 7; ++w) {
            std::uint64_t v;
            // memcpy keeps these 8-byte reads and writes free of alignment limits.
            std::memcpy(&v, p + i + 8 * w, 8);
            v ^= words[w];
            std::memcpy(p + i + 8 * w, &v, 8);
        }
    }
    // The last bytes, fewer than 56, are done one at a time, starting again from the aligned
    // phase.
    for (; i < length; ++i) p[i] ^= key[(phase + i) % ArchiveKeySize];
}

int Archive_BuildFileKeyText(const Archive* archive, std::uint64_t directoryOffset, std::uint64_t entryOffset,
                             char destination[2048]) {
    // Eight bytes are kept spare below the 2,048-byte buffer, so the terminator always fits.
    constexpr std::size_t kLimit = 2040;
    std::size_t length = 0;
    auto append = [&](const std::uint8_t* bytes, std::size_t n) {
        // Each piece is cut to the space left, so the text is cut at the limit rather than
        // overflowing.
        if (n > kLimit - length) n = kLimit - length;
        std::memcpy(destination + length, bytes, n);
        length += n;
    };
    // The key text is the archive's key string, then the file's name, then the names of its
    // folders.
    append(reinterpret_cast<const std::uint8_t*>(archive->KeyString), static_cast<std::size_t>(archive->KeyStringLength));
    auto appendName = [&](std::uint64_t fileOffset) {
        ArchiveFileEntry entry;
        NameView name;
        if (!Archive_ReadFileEntry(archive, fileOffset, &entry) || !ReadName(archive, entry.NameOffset, &name)) return false;
        // Names are appended in upper case, up to their first zero unit, without padding.
        append(name.Upper, FormLength(name.Upper, 4ull * name.Units, archive->NameCodePage));
        return true;
    };
    // A name that cannot be read is left out; the key text is still built from what remains.
    appendName(entryOffset);
    // The folders that hold the file, innermost first, the root left out. A checked table has no cycles;
    // the count bound keeps a damaged one from looping.
    std::uint64_t dirOffset = directoryOffset;
    // This bounds the loop by the number of directory entries the block can hold.
    for (std::uint64_t steps = 0; steps <= archive->TableBlockSize / ArchiveDirectoryEntrySize; ++steps) {
        ArchiveDirectoryEntry dir;
        // The loop stops at the root, whose name is never added, or at an unreadable entry.
        if (!Archive_ReadDirectoryEntry(archive, dirOffset, &dir) || dir.ParentOffset == ArchiveNoneValue) break;
        if (length >= kLimit || !appendName(dir.SelfOffset)) break;
        dirOffset = dir.ParentOffset;
    }
    destination[length] = '\0';
    return static_cast<int>(length);
}

// ---- table block ----

bool Archive_ReadFileEntry(const Archive* archive, std::uint64_t fileOffset, ArchiveFileEntry* entry) {
    // fileOffset is relative to the file table. The first test, together with FileTable <=
    // TableBlockSize (checked at load), keeps the sum from wrapping.
    const std::uint64_t at = archive->FileTable + fileOffset;
    if (archive->TableBlock == nullptr || fileOffset > archive->TableBlockSize ||
        !InRange(at, ArchiveFileEntrySize, archive->TableBlockSize))
        return false;
    const std::uint8_t* p = archive->TableBlock + at;
    // The entry is 72 bytes of nine little-endian 64-bit fields, read in order.
    entry->NameOffset = LoadU64(p);
    entry->Attributes = LoadU64(p + 8);
    entry->CreationTime = LoadU64(p + 16);
    entry->LastAccessTime = LoadU64(p + 24);
    entry->LastWriteTime = LoadU64(p + 32);
    entry->DataOffset = LoadU64(p + 40);
    entry->Size = LoadU64(p + 48);
    entry->LzSize = LoadU64(p + 56);
    entry->HuffmanSize = LoadU64(p + 64);
    return true;
}

bool Archive_ReadDirectoryEntry(const Archive* archive, std::uint64_t directoryOffset, ArchiveDirectoryEntry* entry) {
    const std::uint64_t at = archive->DirectoryTable + directoryOffset;
    // Same bound as in ReadFileEntry, but against the directory table.
    if (archive->TableBlock == nullptr || directoryOffset > archive->TableBlockSize ||
        !InRange(at, ArchiveDirectoryEntrySize, archive->TableBlockSize))
        return false;
    const std::uint8_t* p = archive->TableBlock + at;
    entry->SelfOffset = LoadU64(p);
    entry->ParentOffset = LoadU64(p + 8);
    entry->FileCount = LoadU64(p + 16);
    entry->FirstFileOffset = LoadU64(p + 24);
    // The file count is bounded first, so the multiplication below cannot overflow.
    if (entry->FileCount > archive->TableBlockSize / ArchiveFileEntrySize) return false;
    const std::uint64_t first = archive->FileTable + entry->FirstFileOffset;
    // All the folder's entries must fit in the block. LookUp relies on this check to read them
    // directly, without checking each one.
    if (entry->FirstFileOffset > archive->TableBlockSize ||
        !InRange(first, entry->FileCount * ArchiveFileEntrySize, archive->TableBlockSize))
        return false;
    return true;
}

std::uint64_t Archive_StoredSize(const Archive* archive, const ArchiveFileEntry& entry) {
    // An empty file has no stored bytes, whatever its other sizes say.
    if (entry.Size == 0) return 0;
    const bool lz = entry.LzSize != ArchiveNoneValue;
    const bool huffman = entry.HuffmanSize != ArchiveNoneValue;
    // Without Huffman coding the stored bytes are the LZ result if the entry has one, otherwise
    // the plain data.
    if (!huffman) return lz ? entry.LzSize : entry.Size;
    const std::uint64_t coded = lz ? entry.LzSize : entry.Size;
    const std::uint64_t k = archive->Header.HuffmanPartKB;
    std::uint64_t middle = 0;
    // Only the first and last k KB of the coded bytes are Huffman-coded; the middle is stored as
    // is. k = 255 adds no middle. Example: k = 10, coded 30,000: middle = 30,000 - 20,480 = 9,520,
    // so a HuffmanSize of 15,000 gives 24,520 stored bytes.
    if (k != 255 && coded > 2048 * k) middle = coded - 2048 * k;
    // A sum that would reach ArchiveNoneValue is reported as ArchiveNoneValue, which callers treat
    // as failure.
    if (entry.HuffmanSize > ArchiveNoneValue - 1 - middle) return ArchiveNoneValue;
    return entry.HuffmanSize + middle;
}

int Archive_FindFileEntry(Archive* archive, const char* path, std::uint64_t* fileOffset, std::uint64_t* directoryOffset) {
    while (Archive_CheckIdle(archive) == 0) System_Sleep(0);
    // An empty path also fails below, since nameStart then equals the length, which is 0.
    if (archive->TableBlock == nullptr || path == nullptr) return -1;
    const int cp = archive->NameCodePage;
    const std::size_t length = TextBytes(path, cp);
    // The last separator splits the folders from the file name.
    std::size_t nameStart = 0;
    for (std::size_t i = 0; i < length;) {
        const int n = CharBytes(path + i, cp);
        // nameStart ends up just past the last separator. Example: "A\\B.TXT" gives 2.
        if (IsSeparator(path + i, cp, n)) nameStart = i + static_cast<std::size_t>(n);
        i += static_cast<std::size_t>(n);
    }
    if (nameStart == length) return -1;  // no name after the last separator
    std::uint64_t dir = 0;
    if (nameStart > 0) {
        // The folder part keeps its final separator, so an empty folder part ("\\NAME") means the root.
        if (!WalkFolders(archive, path, nameStart, &dir)) return -1;
    }
    WantedName wanted(path + nameStart, length - nameStart, cp);
    std::uint64_t found;
    // The last component must be a file entry; a folder of that name is not found.
    if (!LookUp(archive, dir, wanted, false, &found)) return -1;
    if (fileOffset != nullptr) *fileOffset = found;
    // The folder is handed out too, since BuildFileKeyText needs it to derive the file's key.
    if (directoryOffset != nullptr) *directoryOffset = dir;
    return 0;
}

int Archive_ChangeDirectory(Archive* archive, const char* path, std::uint64_t* directoryOffset) {
    while (Archive_CheckIdle(archive) == 0) System_Sleep(0);
    if (archive->TableBlock == nullptr || path == nullptr) return -1;
    const int cp = archive->NameCodePage;
    const std::size_t length = TextBytes(path, cp);
    const int first = length > 0 ? CharBytes(path, cp) : 0;
    const std::uint32_t c0 = length > 0 ? SimpleChar(path, cp, first) : 0;
    // A lone ".", "\\" or "/" means the root.
    if (length == static_cast<std::size_t>(first) && (c0 == '.' || c0 == '\\' || c0 == '/')) {
        *directoryOffset = 0;
        return 0;
    }
    // The walk has no current folder to go up from, so ".." alone is refused.
    if (length == 2 * static_cast<std::size_t>(first) && c0 == '.' && SimpleChar(path + first, cp, first) == '.') {
        return -1;  // the root has no parent
    }
    std::uint64_t dir;
    // Any other path is walked from the root; a trailing separator is allowed.
    if (!WalkFolders(archive, path, length, &dir)) return -1;
    *directoryOffset = dir;
    return 0;
}

// Public access to the same in-place ASCII upper-casing that lookups use.
void Archive_UpperCaseName(char* text, std::size_t length, int codePage) { UpperInPlace(text, length, codePage); }

bool Archive_MatchWildcard(const char* name, const char* pattern, int codePage) {
    const int unit = UnitSize(codePage);
    const char* n = name;
    const char* p = pattern;
    for (;;) {
        const bool nameEnd = IsZeroUnit(n, unit);
        const bool patternEnd = IsZeroUnit(p, unit);
        // The match ends when the pattern does; the name must end at the same point.
        if (patternEnd) return nameEnd;
        const int pb = CharBytes(p, codePage);
        const std::uint32_t pc = SimpleChar(p, codePage, pb);
        if (pc == '*') {
            while (!IsZeroUnit(p, unit) && SimpleChar(p, codePage, CharBytes(p, codePage)) == '*') p += CharBytes(p, codePage);
            if (IsZeroUnit(p, unit)) return true;
            // Skip the name up to the first occurrence of the character that follows the run; no going back.
            const int want = CharBytes(p, codePage);
            while (!IsZeroUnit(n, unit)) {
                const int nb = CharBytes(n, codePage);
                // Characters are compared by bytes and length, and case matters here. Example:
                // "*.TXT" on "A.B.TXT" stops at the first '.', then 'B' fails against 'T', so the
                // match is false.
                if (nb == want && std::memcmp(n, p, static_cast<std::size_t>(nb)) == 0) break;
                n += nb;
            }
            if (IsZeroUnit(n, unit)) return false;
            continue;
        }
        if (nameEnd) return false;
        const int nb = CharBytes(n, codePage);
        // '?' matches exactly one character of any length; other characters must match byte for
        // byte.
        if (pc != '?' && (nb != pb || std::memcmp(n, p, static_cast<std::size_t>(nb)) != 0)) return false;
        n += nb;
        p += pb;
    }
}

// ---- records ----

void Archive_Clear(Archive* archive) { std::memset(static_cast<void*>(archive), 0, sizeof *archive); }

// A null key string takes the default string as it stands at the time of the call.
void Archive_SetKey(Archive* archive, const char* keyString) {
    const char* source = keyString != nullptr ? keyString : g_defaultKeyString;
    std::size_t n = std::strlen(source);
    if (n > ArchiveKeyStringLimit) n = ArchiveKeyStringLimit;
    std::memcpy(archive->KeyString, source, n);
    archive->KeyString[n] = '\0';
    archive->KeyStringLength = static_cast<int>(n);
    // The key is derived from the copy that was cut to length, so the key and KeyString always
    // agree.
    Archive_DeriveKey(archive->KeyString, archive->KeyStringLength, archive->Key);
}

bool Archive_ParseHeader(const std::uint8_t* b, ArchiveHeader* h) {
    h->Magic = LoadU16(b);
    h->Version = LoadU16(b + 2);
    // The remaining fields are read only when magic and version match. The caller must supply the
    // full header, which OpenFromMemory checks through ArchiveHeaderSize.
    if (h->Magic != ArchiveMagic || h->Version != ArchiveVersion) return false;
    h->TableSize = LoadU32(b + 4);
    h->DataOffset = LoadU64(b + 8);
    h->TableOffset = LoadU64(b + 16);
    h->FileTableOffset = LoadU64(b + 24);
    h->DirectoryTableOffset = LoadU64(b + 32);
    h->CodePage = LoadU32(b + 40);
    h->Flags = LoadU32(b + 44);
    // This one-byte field drives how Archive_StoredSize splits Huffman-coded data.
    h->HuffmanPartKB = b[48];
    return true;
}

int Archive_AcceptCodePage(std::uint32_t codePage) {
    switch (codePage) {
        // Listed values are kept as they are; any other value becomes the Shift-JIS format.
        case 932: case 936: case 949: case 950: case 1200: case 1201: case 1252: case 32764: case 32766: case 32767:
        case 65001:
            return static_cast<int>(codePage);
        default:
            return DX_CHARCODEFORMAT_SHIFTJIS;
    }
}

int Archive_LoadTable(Archive* archive, std::uint8_t* stored, std::uint64_t storedSize) {
    const ArchiveHeader& h = archive->Header;
    const std::uint64_t tableSize = h.TableSize;
    // The stored bytes are unscrambled in place with phase 0, so the buffer passed in is changed.
    if (archive->NoKey == 0) Archive_XorWithKey(stored, storedSize, 0, archive->Key);
    std::uint8_t* block = nullptr;
    if ((h.Flags & ArchiveFlag_TableNotCompressed) != 0) {
        if (storedSize < tableSize) return -1;
        // At least one byte is allocated, so a zero-size table still gets a non-null block.
        block = static_cast<std::uint8_t*>(DXALLOC(tableSize > 0 ? tableSize : 1));
        if (block == nullptr) return -1;
        std::memcpy(block, stored, tableSize);
    } else {
        // Huffman around LZ. Each size is checked against what its input can hold before it is allocated:
        // a Huffman symbol takes at least one bit, an LZ token of at most 4 bytes gives at most 8195.
        const std::int64_t lzSize = Archive_DecodeHuffman(stored, storedSize, nullptr, 0);
        // The first decode call, with no output, measures the size. A result below the LZ header
        // size, or more than eight times the input, is refused before any memory is allocated.
        if (lzSize < static_cast<std::int64_t>(ArchiveLzHeaderSize) || static_cast<std::uint64_t>(lzSize) / 8 > storedSize) return -1;
        auto* lz = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(lzSize)));
        if (lz == nullptr) return -1;
        bool ok = Archive_DecodeHuffman(stored, storedSize, lz, static_cast<std::uint64_t>(lzSize)) == lzSize &&
                  Archive_DecodeLz(lz, static_cast<std::uint64_t>(lzSize), nullptr, 0) == static_cast<std::int64_t>(tableSize) &&
                  tableSize / 2049 <= static_cast<std::uint64_t>(lzSize);
        if (ok) {
            block = static_cast<std::uint8_t*>(DXALLOC(tableSize > 0 ? tableSize : 1));
            ok = block != nullptr &&
                 Archive_DecodeLz(lz, static_cast<std::uint64_t>(lzSize), block, tableSize) == static_cast<std::int64_t>(tableSize);
        }
        // The LZ buffer is freed on every path; only the final block is kept.
        DXFREE(lz);
        if (!ok) {
            if (block != nullptr) DXFREE(block);
            return -1;
        }
    }
    archive->TableBlock = block;
    archive->TableBlockSize = tableSize;
    // The name table starts the block, so name offsets are counted from byte 0.
    archive->NameTable = 0;
    archive->FileTable = h.FileTableOffset;
    archive->DirectoryTable = h.DirectoryTableOffset;
    // The offsets are checked before CheckTable because every entry read adds them to an offset.
    if (h.FileTableOffset > tableSize || h.DirectoryTableOffset > tableSize || !CheckTable(archive)) {
        ReleaseTable(archive);
        return -1;
    }
    return 0;
}

namespace {

// Copies the stored table block out of an image and builds the decoded one.
int LoadTableFromImage(Archive* archive, const std::uint8_t* image, std::uint64_t size) {
    const ArchiveHeader& h = archive->Header;
    // The stored table runs from TableOffset to the end of the image, or is exactly TableSize
    // bytes when uncompressed.
    if (h.TableOffset > size) return -1;
    std::uint64_t storedSize = size - h.TableOffset;
    if ((h.Flags & ArchiveFlag_TableNotCompressed) != 0) {
        if (storedSize < h.TableSize) return -1;
        storedSize = h.TableSize;
    }
    // The table is copied because Archive_LoadTable unscrambles its input in place, and the image
    // itself must stay as it is.
    auto* stored = static_cast<std::uint8_t*>(DXALLOC(storedSize > 0 ? storedSize : 1));
    if (stored == nullptr) return -1;
    std::memcpy(stored, image + h.TableOffset, storedSize);
    const int result = Archive_LoadTable(archive, stored, storedSize);
    DXFREE(stored);
    return result;
}

bool CopyPath(char16_t* destination, const char16_t* path) {
    std::size_t n = 0;
    // A null path is stored as an empty one.
    if (path != nullptr)
        while (path[n] != 0) ++n;
    // A path that does not fit with its terminator is refused instead of cut.
    if (n >= ArchivePathUnits) return false;
    if (n > 0) std::memcpy(destination, path, n * sizeof(char16_t));
    destination[n] = 0;
    return true;
}

}  // namespace

int Archive_OpenFromMemory(Archive* archive, void* image, std::int64_t size, int copyFlag, int keepScrambled,
                           const char* keyString, const char16_t* path) {
    // A record that is still open is refused, so it has to be closed first.
    if (archive == nullptr || archive->File != nullptr || archive->Image != nullptr) return -1;
    if (image == nullptr || size < ArchiveHeaderSize) return -1;
    // The record is cleared only after these checks, so refused calls leave the record unchanged.
    Archive_Clear(archive);
    if (!CopyPath(archive->Path, path)) return -1;
    Archive_SetKey(archive, keyString);
    std::uint8_t* bytes = static_cast<std::uint8_t*>(image);
    if (copyFlag != 0) {
        bytes = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(size)));
        if (bytes == nullptr) return -1;
        std::memcpy(bytes, image, static_cast<std::size_t>(size));
        // A copy is always unscrambled, so KeepScrambled does not apply to it.
        archive->CallerImage = image;
        archive->KeepScrambled = 0;
    } else {
        // Without a copy the caller's own bytes are used. Unless they are kept scrambled, they are
        // unscrambled below, and Archive_Close scrambles them again.
        archive->KeepScrambled = keepScrambled != 0 ? 1 : 0;
    }
    archive->Image = bytes;
    archive->CopyFlag = copyFlag != 0 ? 1 : 0;
    archive->ImageSize = size;
    // Every data range is checked against the image size.
    archive->DataLimit = static_cast<std::uint64_t>(size);
    if (!Archive_ParseHeader(bytes, &archive->Header)) goto fail;
    // Names are always treated as Shift-JIS here; the header's CodePage is not used.
    archive->NameCodePage = DX_CHARCODEFORMAT_SHIFTJIS;
    archive->NoKey = (archive->Header.Flags & ArchiveFlag_NoKey) != 0 ? 1 : 0;
    if (LoadTableFromImage(archive, bytes, static_cast<std::uint64_t>(size)) != 0) goto fail;
    archive->InMemory = 1;
    archive->FromCallerMemory = 1;
    // Every file's data is unscrambled in place, once, starting at the root.
    if (archive->NoKey == 0 && archive->KeepScrambled == 0) Archive_DecodeFileKeysInPlace(archive, 0);
    return 0;

fail:
    // Only an own copy is freed; the caller's image is not.
    if (archive->CopyFlag != 0) DXFREE(bytes);
    ReleaseTable(archive);
    Archive_Clear(archive);
    return -1;
}

int Archive_CheckIdle(Archive* archive) {
    // Returns 1 when no load is pending or the pending one has finished, and 0 while it is still
    // running. Callers spin on 0 with Sleep(0).
    if (archive->LoadPending == 0) return 1;
    if (ArchivePlain_IdleCheck(archive->PendingFile) == 0) return 0;
    ArchivePlain_Close(archive->PendingFile);
    archive->PendingFile = nullptr;
    // A finished load is unscrambled once, in place, before the flag is cleared, so no caller ever
    // sees scrambled data.
    if (archive->NoKey == 0) Archive_DecodeFileKeysInPlace(archive, 0);
    archive->LoadPending = 0;
    return 1;
}

int Archive_GetFileLocation(Archive* archive, int nameCodePage, const void* name, std::int64_t* offset, std::int64_t* size) {
    if (archive == nullptr || name == nullptr) return -1;
    char converted[4096];
    const char* wanted = static_cast<const char*>(name);
    if (nameCodePage != archive->NameCodePage) {
        // The name is converted into the archive's code page. It is measured first, and a name
        // whose converted form would not fit in the 4,096-byte buffer is refused.
        const int needed = Char_ConvertString(name, -1, nameCodePage, nullptr, CHAR_MEASURE_SIZE, archive->NameCodePage);
        if (needed <= 0 || static_cast<std::size_t>(needed) > sizeof converted) return -1;
        Char_ConvertString(name, -1, nameCodePage, converted, sizeof converted, archive->NameCodePage);
        wanted = converted;
    }
    while (Archive_CheckIdle(archive) == 0) System_Sleep(0);
    std::uint64_t fileOffset;
    ArchiveFileEntry entry;
    if (Archive_FindFileEntry(archive, wanted, &fileOffset, nullptr) != 0) return -1;
    if (!Archive_ReadFileEntry(archive, fileOffset, &entry)) return -1;
    // The offset is counted from the start of the archive. The size is the plain size of the file,
    // not its stored size.
    if (offset != nullptr) *offset = static_cast<std::int64_t>(archive->Header.DataOffset + entry.DataOffset);
    if (size != nullptr) *size = static_cast<std::int64_t>(entry.Size);
    return 0;
}

void* Archive_GetMemoryImage(Archive* archive) {
    while (Archive_CheckIdle(archive) == 0) System_Sleep(0);
    // Only in-memory archives have an image; for others this gives null.
    return archive->InMemory != 0 ? archive->Image : nullptr;
}

int Archive_Close(Archive* archive) {
    // A record with nothing open is left as it is and gets 0.
    if (archive == nullptr || (archive->File == nullptr && archive->Image == nullptr && archive->PendingFile == nullptr)) return 0;
    while (Archive_CheckIdle(archive) == 0) System_Sleep(0);
    // The branches are tried in this order: a file, memory of its own, a copy of the caller's
    // image, then the caller's image used directly.
    if (archive->InMemory == 0) {
        if (archive->File != nullptr) ArchivePlain_Close(archive->File);
    } else if (archive->FromCallerMemory == 0) {
        DXFREE(archive->Image);
    } else if (archive->CopyFlag != 0) {
        DXFREE(archive->Image);
    } else if (archive->KeepScrambled == 0 && archive->NoKey == 0) {
        // The caller's own image: scramble it again, so it gets its bytes back as they were.
        Archive_DecodeFileKeysInPlace(archive, 0);
    }
    ReleaseTable(archive);
    Archive_Clear(archive);
    return 0;
}

// The record is cleared even when Close returned early because nothing was open.
int Archive_CloseAndClear(Archive* archive) {
    Archive_Close(archive);
    // A null record is allowed here and does nothing.
    if (archive != nullptr) Archive_Clear(archive);
    return 0;
}

int Archive_DecodeFileKeysInPlace(Archive* archive, std::uint64_t directoryOffset) {
    if (archive->Image == nullptr || archive->TableBlock == nullptr) return -1;
    // The table was checked at open: each folder is reached once, and every stored range lies in the image.
    std::vector<std::uint64_t> pending{directoryOffset};
    char keyText[2048];
    while (!pending.empty()) {
        const std::uint64_t dirOffset = pending.back();
        pending.pop_back();
        ArchiveDirectoryEntry dir;
        if (!Archive_ReadDirectoryEntry(archive, dirOffset, &dir)) return -1;
        for (std::uint64_t i = 0; i < dir.FileCount; ++i) {
            const std::uint64_t offset = dir.FirstFileOffset + i * ArchiveFileEntrySize;
            ArchiveFileEntry entry;
            if (!Archive_ReadFileEntry(archive, offset, &entry)) return -1;
            if ((entry.Attributes & ArchiveAttribute_Directory) != 0) {
                pending.push_back(entry.DataOffset);
                continue;
            }
            if (entry.Size == 0) continue;
            const std::uint64_t stored = Archive_StoredSize(archive, entry);
            const std::uint64_t at = archive->Header.DataOffset + entry.DataOffset;
            // Stops at the first entry that is bad or lies outside the image; files handled before
            // it stay changed.
            if (stored == ArchiveNoneValue || !InRange(at, stored, archive->DataLimit)) return -1;
            std::uint8_t key[ArchiveKeySize];
            // Each file has its own key, derived from the key string and its folder path. Since
            // XOR is its own inverse, this same walk both scrambles and unscrambles.
            Archive_DeriveKey(keyText, Archive_BuildFileKeyText(archive, dirOffset, offset, keyText), key);
            // The phase is the file's plain size, so the key starts at position Size %
            // ArchiveKeySize.
            Archive_XorWithKey(archive->Image + at, stored, entry.Size, key);
        }
    }
    return 0;
}

}  // namespace RaZod
