// Archive streams: one file of an archive opened for reading, decoded whole at open or read on demand.
#include <cstring>

#include "Library/Main/DxArchive_.h"
#include "Library/Main/DxArchive_Plain.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxSystemWin.h"

namespace RaZod {

namespace {

// Frees the decoded and work buffers and nulls both pointers, so a later fail path or Close cannot
// free them twice; the stream's file handle is left alone.
void ReleaseBuffers(ArchiveStream* stream) {
    if (stream->Decoded != nullptr) DXFREE(stream->Decoded);
    if (stream->Work != nullptr) DXFREE(stream->Work);
    stream->Decoded = nullptr;
    stream->Work = nullptr;
}

// Decodes the stored bytes of a coded file (already unscrambled) into `out` (Size bytes). The sizes in the
// streams' own headers must be those of the entry.
bool DecodeStored(const Archive* archive, const ArchiveFileEntry& entry, const std::uint8_t* stored,
                  std::uint64_t storedSize, std::uint8_t* out) {
    // A size of ArchiveNoneValue means that stage was not applied. Without Huffman the bytes must
    // be an LZ stream: a call with no output must report entry.Size, the stored size and the
    // stream's own size field (bytes 4-7, little-endian) must both equal LzSize, and only then is
    // `out` written.
    const bool lz = entry.LzSize != ArchiveNoneValue;
    const bool huffman = entry.HuffmanSize != ArchiveNoneValue;
    if (!huffman) {
        return lz && Archive_DecodeLz(stored, storedSize, nullptr, 0) == static_cast<std::int64_t>(entry.Size) &&
               storedSize == entry.LzSize && stored != nullptr &&
               // the stream's own size field must equal LzSize
               (static_cast<std::uint64_t>(stored[4]) | (static_cast<std::uint64_t>(stored[5]) << 8) |
                (static_cast<std::uint64_t>(stored[6]) << 16) | (static_cast<std::uint64_t>(stored[7]) << 24)) == entry.LzSize &&
               Archive_DecodeLz(stored, storedSize, out, entry.Size) == static_cast<std::int64_t>(entry.Size);
    }
    // D: the data itself, or the LZ stream that decodes to it.
    const std::uint64_t length = lz ? entry.LzSize : entry.Size;
    // The Huffman-coded bytes come first in the stored bytes; any bytes after them are the uncoded
    // middle.
    if (entry.HuffmanSize > storedSize) return false;
    std::uint8_t* d = out;
    // The LZ stream between the two decoders: on the stack when it is small, else allocated.
    std::uint8_t local[8192];
    bool allocated = false;
    // With LZ as well, Huffman decodes into an intermediate buffer of LzSize bytes that LZ then
    // decodes into `out`; without LZ, Huffman writes straight into `out` (Size bytes).
    if (lz) {
        if (length < ArchiveLzHeaderSize) return false;
        if (length <= sizeof local) {
            d = local;
        } else {
            d = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(length)));
            if (d == nullptr) return false;
            allocated = true;
        }
    }
    // Only the first and last `part` bytes are Huffman-coded unless k is 255 or the data is at
    // most two parts long. Example: k = 4, length 20000 gives part 4096 and middle 11808. The
    // decoder writes 8192 bytes to d[0..8192); the memmove carries d[4096..8192) to
    // d[15904..20000); then the middle is copied to d[4096..15904). The move must come first,
    // since the copy overwrites where the last part sat; the ranges can overlap when length < 3 *
    // part, hence memmove.
    const std::uint64_t k = archive->Header.HuffmanPartKB;
    const std::uint64_t part = 1024 * k;
    bool ok;
    if (k == 255 || length <= 2 * part) {
        ok = Archive_DecodeHuffman(stored, entry.HuffmanSize, d, length) == static_cast<std::int64_t>(length);
    } else {
        // The coded ends, then the middle unchanged: put the last part at the end and the middle between.
        const std::uint64_t middle = length - 2 * part;
        // The raw middle must be present after the Huffman bytes before anything is decoded.
        ok = storedSize - entry.HuffmanSize >= middle &&
             Archive_DecodeHuffman(stored, entry.HuffmanSize, d, 2 * part) == static_cast<std::int64_t>(2 * part);
        if (ok) {
            std::memmove(d + length - part, d + part, static_cast<std::size_t>(part));
            std::memcpy(d + part, stored + entry.HuffmanSize, static_cast<std::size_t>(middle));
        }
    }
    // The intermediate LZ stream gets the same header and dry-run checks as a plain LZ file.
    if (ok && lz) {
        const std::uint64_t field = static_cast<std::uint64_t>(d[4]) | (static_cast<std::uint64_t>(d[5]) << 8) |
                                    (static_cast<std::uint64_t>(d[6]) << 16) | (static_cast<std::uint64_t>(d[7]) << 24);
        ok = field == length && Archive_DecodeLz(d, length, nullptr, 0) == static_cast<std::int64_t>(entry.Size) &&
             Archive_DecodeLz(d, length, out, entry.Size) == static_cast<std::int64_t>(entry.Size);
    }
    // Only the heap buffer is freed; the 8 KB stack buffer needs nothing.
    if (allocated) DXFREE(d);
    return ok;
}

// A decoded size the stored bytes cannot produce is refused before anything is allocated: an LZ token of at
// most 4 bytes gives at most 8195 bytes, a Huffman symbol takes at least one bit.
bool PlausibleSizes(const Archive* archive, const ArchiveFileEntry& entry, std::uint64_t stored) {
    const bool lz = entry.LzSize != ArchiveNoneValue;
    const bool huffman = entry.HuffmanSize != ArchiveNoneValue;
    std::uint64_t lzBytes = stored;
    if (huffman) {
        const std::uint64_t length = lz ? entry.LzSize : entry.Size;
        // Length minus the raw middle is the coded part. The HuffmanSize > stored test below runs
        // first and short-circuits, because `coded` wraps when HuffmanSize exceeds stored.
        const std::uint64_t coded = length - (stored - entry.HuffmanSize);  // the part that is Huffman-coded
        if (entry.HuffmanSize > stored || coded / 8 > entry.HuffmanSize) return false;
        (void)archive;
        lzBytes = length;
    }
    if (lz) {
        if (entry.LzSize < ArchiveLzHeaderSize || entry.Size > 0xFFFFFFFFull) return false;
        // Example: 100 LZ bytes can yield at most about 204,900 bytes, so a Size of 206,949 or
        // more (101 * 2049) is refused.
        if (entry.Size / 2049 > lzBytes) return false;
    }
    return true;
}

// Unscrambles Work in place, with key positions starting at entry.Size (the same base Read uses,
// Size + Position), then decodes into Decoded. Work is freed whether or not decoding succeeds.
bool FinishDecode(ArchiveStream* stream) {
    const Archive* archive = stream->Owner;
    const std::uint64_t stored = Archive_StoredSize(archive, stream->Entry);
    if (stream->NoKey == 0) Archive_XorWithKey(stream->Work, stored, stream->Entry.Size, stream->Key);
    const bool ok = DecodeStored(archive, stream->Entry, stream->Work, stored, stream->Decoded);
    DXFREE(stream->Work);
    stream->Work = nullptr;
    return ok;
}

// Spins until IdleCheck reports 1, which also completes any pending step. Seek, Tell, Eof and
// Close call it so they never see a half-finished read or decode.
void WaitStep(ArchiveStream* stream) {
    while (ArchiveStream_IdleCheck(stream) == 0) System_Sleep(1);
}

}  // namespace

// Fills `stream` for the file `innerPath` of `archive`. Returns 0 or -1; on -1 nothing stays
// allocated. Coded files are decoded whole here, or by IdleCheck when the read is asynchronous.
// Uncoded files are read piece by piece in Read.
int ArchiveStream_Open(ArchiveStream* stream, Archive* archive, const char* innerPath, int asyncRead) {
    while (Archive_CheckIdle(archive) == 0) System_Sleep(0);
    std::memset(static_cast<void*>(stream), 0, sizeof *stream);
    stream->Owner = archive;
    stream->asyncRead = asyncRead;

    std::uint64_t fileOffset, dirOffset;
    if (Archive_FindFileEntry(archive, innerPath, &fileOffset, &dirOffset) != 0) return -1;
    if (!Archive_ReadFileEntry(archive, fileOffset, &stream->Entry)) return -1;
    const ArchiveFileEntry& entry = stream->Entry;
    const std::uint64_t at = archive->Header.DataOffset + entry.DataOffset;
    const std::uint64_t stored = Archive_StoredSize(archive, entry);
    // The range test avoids overflow: `at < DataOffset` catches a wrapped sum, and `stored >
    // DataLimit - at` replaces `at + stored > DataLimit`.
    if (stored == ArchiveNoneValue || at < archive->Header.DataOffset || at > archive->DataLimit ||
        stored > archive->DataLimit - at)
        return -1;

    // Only archives read on demand give each stream its own file handle; in-memory archives are
    // read from Image.
    if (archive->InMemory == 0) {
        stream->File = ArchivePlain_Open(archive->Path, asyncRead);
        if (stream->File == nullptr) return -1;
    }
    stream->NoKey = archive->NoKey;
    // An unscrambled image needs no file key: its bytes are read as they are.
    const bool plainImage = archive->InMemory != 0 && archive->KeepScrambled == 0;
    // The key text is built from the directory and file entry offsets, so each file in the archive
    // gets its own key.
    if (stream->NoKey == 0 && !plainImage) {
        char keyText[2048];
        Archive_DeriveKey(keyText, Archive_BuildFileKeyText(archive, dirOffset, fileOffset, keyText), stream->Key);
    }
    const bool coded = entry.LzSize != ArchiveNoneValue || entry.HuffmanSize != ArchiveNoneValue;
    // Uncoded or empty files need no buffers.
    if (!coded || entry.Size == 0) return 0;

    auto fail = [&] {
        ReleaseBuffers(stream);
        if (stream->File != nullptr) ArchivePlain_Close(stream->File);
        // The stream is zeroed after a failure, so a later Close finds nothing to free or close.
        std::memset(static_cast<void*>(stream), 0, sizeof *stream);
        return -1;
    };
    if (!PlausibleSizes(archive, entry, stored)) return fail();
    stream->Decoded = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(entry.Size)));
    if (stream->Decoded == nullptr) return fail();

    // An unscrambled image is decoded straight from the image, with no work copy.
    if (archive->InMemory != 0 && archive->KeepScrambled == 0) {
        if (!DecodeStored(archive, entry, archive->Image + at, stored, stream->Decoded)) return fail();
        return 0;
    }
    // The stored bytes are copied into Work because unscrambling happens in place, which must not
    // alter a shared image.
    stream->Work = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(stored)));
    if (stream->Work == nullptr) return fail();
    if (archive->InMemory != 0) {
        std::memcpy(stream->Work, archive->Image + at, static_cast<std::size_t>(stored));
    } else {
        if (ArchivePlain_SeekTo(stream->File, static_cast<std::int64_t>(at)) != 0) return fail();
        const std::uint64_t got = ArchivePlain_Read(stream->Work, stored, stream->File);
        if (got != stored) return fail();
        // The read may still be running, so decoding is left to IdleCheck as step 1.
        if (asyncRead != 0) {
            stream->PendingStep = 1;  // decoded once the read is found finished
            return 0;
        }
    }
    if (!FinishDecode(stream)) return fail();
    return 0;
}

// Returns 1 when nothing is pending, and 0 while the file's read is still running. Step 1 finishes
// the deferred decode of an asynchronous open. Step 2 unscrambles the destination of an
// asynchronous Read, using the position recorded then.
int ArchiveStream_IdleCheck(ArchiveStream* stream) {
    if (stream->asyncRead == 0 || stream->PendingStep == 0) return 1;
    if (stream->File != nullptr && ArchivePlain_IdleCheck(stream->File) == 0) return 0;
    if (stream->PendingStep == 1) {
        if (!FinishDecode(stream)) {
            // The stored bytes did not decode: the stream reads as empty rather than as garbage.
            ReleaseBuffers(stream);
            // Size 0 makes every later Read report end of file.
            stream->Entry.Size = 0;
            stream->Position = 0;
        }
    } else if (stream->NoKey == 0) {
        Archive_XorWithKey(stream->PendingDestination, static_cast<std::uint64_t>(stream->PendingLength),
                           stream->Entry.Size + static_cast<std::uint64_t>(stream->PendingPosition), stream->Key);
    }
    stream->PendingStep = 0;
    return 1;
}

// Returns the number of bytes copied, clamped to what remains. Example: Size 100, Position 90,
// count 50 copies 10 bytes and moves Position to 100. The next call sets EndFlag and returns 0.
std::int64_t ArchiveStream_Read(ArchiveStream* stream, void* destination, std::int64_t count) {
    if (stream->asyncRead != 0 && stream->PendingStep != 0) WaitStep(stream);
    if (stream->EndFlag != 0) return 0;
    const auto size = static_cast<std::int64_t>(stream->Entry.Size);
    if (stream->Position >= size) {
        stream->EndFlag = 1;
        return 0;
    }
    if (count <= 0) return 0;
    if (count > size - stream->Position) count = size - stream->Position;

    const Archive* archive = stream->Owner;
    // The absolute archive offset of Position; it is only used when the file is uncoded (Decoded
    // is null).
    const std::uint64_t at = archive->Header.DataOffset + stream->Entry.DataOffset + static_cast<std::uint64_t>(stream->Position);
    if (stream->Decoded != nullptr) {
        std::memcpy(destination, stream->Decoded + stream->Position, static_cast<std::size_t>(count));
    } else if (archive->InMemory != 0) {
        std::memcpy(destination, archive->Image + at, static_cast<std::size_t>(count));
        // Only the caller's copy is unscrambled; the image keeps its scrambled bytes.
        if (archive->KeepScrambled != 0 && stream->NoKey == 0)
            Archive_XorWithKey(destination, static_cast<std::uint64_t>(count),
                               stream->Entry.Size + static_cast<std::uint64_t>(stream->Position), stream->Key);
    } else {
        // Comparing with Tell first skips the seek for sequential reads.
        if (ArchivePlain_Tell(stream->File) != static_cast<std::int64_t>(at) &&
            ArchivePlain_SeekTo(stream->File, static_cast<std::int64_t>(at)) != 0)
            return 0;
        const std::uint64_t got = ArchivePlain_Read(destination, static_cast<std::uint64_t>(count), stream->File);
        if (got < static_cast<std::uint64_t>(count)) count = static_cast<std::int64_t>(got);  // the file shrank
        // The data may not have arrived yet, so its unscrambling is recorded for IdleCheck step 2.
        // Position advances now, and the next call on the stream waits for the step.
        if (stream->asyncRead != 0) {
            stream->PendingStep = 2;
            stream->PendingPosition = stream->Position;
            stream->PendingDestination = destination;
            stream->PendingLength = count;
        } else if (stream->NoKey == 0) {
            Archive_XorWithKey(destination, static_cast<std::uint64_t>(count),
                               stream->Entry.Size + static_cast<std::uint64_t>(stream->Position), stream->Key);
        }
    }
    stream->EndFlag = 0;
    stream->Position += count;
    return count;
}

// Origin 1 is the current position, 2 the end, anything else the start; the target is clamped to
// 0..Size. Example: Size 100, origin 2, offset -30 gives 70, while offset 50 gives 100. Always
// returns 0.
int ArchiveStream_Seek(ArchiveStream* stream, std::int64_t offset, int origin) {
    WaitStep(stream);
    const auto size = static_cast<std::int64_t>(stream->Entry.Size);
    std::int64_t target;
    if (origin == 1) target = stream->Position + offset;
    else if (origin == 2) target = size + offset;
    else target = offset;
    if (target < 0) target = 0;
    if (target > size) target = size;
    stream->Position = target;
    stream->EndFlag = 0;
    return 0;
}

std::int64_t ArchiveStream_Tell(ArchiveStream* stream) {
    WaitStep(stream);
    return stream->Position;
}

// -1 only after a Read has found Position at the end, not merely when Position equals Size; Seek
// clears it.
int ArchiveStream_Eof(ArchiveStream* stream) {
    WaitStep(stream);
    return stream->EndFlag != 0 ? -1 : 0;
}

int ArchiveStream_Close(ArchiveStream* stream) {
    WaitStep(stream);
    ReleaseBuffers(stream);
    // The file is closed only for archives read on demand, the only case in which Open gave the
    // stream one.
    if (stream->File != nullptr && stream->Owner != nullptr && stream->Owner->InMemory == 0) ArchivePlain_Close(stream->File);
    std::memset(static_cast<void*>(stream), 0, sizeof *stream);
    return 0;
}

}  // namespace RaZod
