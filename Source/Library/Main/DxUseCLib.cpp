// Image codecs over libjpeg, libpng and libtiff (readers and the JPEG and PNG writers), the Mersenne Twister
// state, and the DirectShow helpers of the MP3 conversion.
#include "Library/Main/DxUseCLib.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <png.h>
#include <tiffio.h>

#include "Library/Main/DxBaseImageLoadInternal.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/DxSoundConvert.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxBaseImageWin.h"
#include "Library/Main/Windows/DxUseCStrmBaseFilter.h"
#include "Library/Main/Windows/DxWinAPI.h"

namespace RaZod {

// Starts zeroed; SeedMersenneTwister fills its state and output tables, sets seeded to 1 and
// resets index to 0.
MersenneTwisterState MTState = {};

namespace {

// ---- the stream seen by a library: its data ends where the stream ended at set-up ----

struct StreamBridge {
    StreamData* Stream;
    // The byte count from the set-up position to the stream's end. Left compares it with the
    // absolute position, so for a stream set up at 0 it is the stream's size: 1000 bytes with 600
    // read leaves 400.
    std::int64_t End;

    // Measures by seeking to the end (origin 2) and back to the saved position (origin 0), so the
    // caller's position is unchanged.
    void Setup(StreamData* stream) {
        Stream = stream;
        const std::int64_t now = stream->Functions.Tell(stream->Stream);
        stream->Functions.Seek(stream->Stream, 0, 2);
        End = stream->Functions.Tell(stream->Stream) - now;
        stream->Functions.Seek(stream->Stream, now, 0);
    }
    std::int64_t Position() const { return Stream->Functions.Tell(Stream->Stream); }
    // Clamped at 0, so a position past End reads as nothing left rather than a negative count.
    std::uint64_t Left() const {
        const std::int64_t left = End - Position();
        return left > 0 ? static_cast<std::uint64_t>(left) : 0;
    }
    // Up to `bytes`, never past the end; the count read.
    std::uint64_t Read(void* buffer, std::uint64_t bytes) {
        // The request is cut to what is left, then to 32 bits because the stream's Read takes a
        // 32-bit count; a zero result then ends the caller's read without calling the stream.
        const std::uint64_t left = Left();
        if (bytes > left) bytes = left;
        if (bytes > 0xFFFFFFFFu) bytes = 0xFFFFFFFFu;
        if (bytes == 0) return 0;
        const std::uint32_t got =
            Stream->Functions.Read(buffer, 1, static_cast<std::uint32_t>(bytes), Stream->Stream);
        // A count larger than the one asked for is taken as a failed read and reported as 0.
        return got > bytes ? 0 : got;
    }
};

// Saturates to a byte: -5 becomes 0, 300 becomes 255, 128 stays 128.
std::uint8_t ClampByte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The colour of one pixel as the writers want it; missing channels read as 0, a missing alpha as opaque.
void PixelRGBA(BASEIMAGE* image, int x, int y, std::uint8_t* out) {
    int r = 0, g = 0, b = 0, a = 255;
    ReadBaseImagePixelRGBA(image, x, y, &r, &g, &b, &a);
    out[0] = ClampByte(r);
    out[1] = ClampByte(g);
    out[2] = ClampByte(b);
    out[3] = ClampByte(a);
}

// The wide name of a writer: the wide one, or the narrow one converted from the library's narrow format.
const char16_t* WriterFileName(const char16_t* wide, const char* narrow, char16_t (&buffer)[512]) {
    if (wide != nullptr) return wide;
    if (narrow == nullptr) return nullptr;
    // The buffer's size in bytes (512 char16_t, so 1024) is passed; a conversion that yields
    // nothing or fails gives null, and the writers then return -1 without opening a file.
    if (Char_ConvertString(narrow, -1, Char_GetNarrowCodeFormat(), buffer, sizeof buffer, Char_GetWideCodeFormat()) <= 0)
        return nullptr;
    return buffer;
}

// ---- libjpeg ----

constexpr std::size_t JpegBufferSize = 4096;

// The error manager with the jump back into the reader or writer right after it.
struct JpegErrorRecord {
    // Must stay the first member: JpegErrorExit turns info->err, which points at Manager, back
    // into the whole record to reach Jump.
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

// libjpeg's error_exit must not return; this logs the message first, then jumps to the setjmp in
// JpegRead or JpegWrite, whose cleanup destroys the object.
void JpegErrorExit(j_common_ptr info) {
    (*info->err->output_message)(info);
    auto* record = reinterpret_cast<JpegErrorRecord*>(info->err);
    std::longjmp(record->Jump, 1);
}

// Messages go to the library log.
void JpegOutputMessage(j_common_ptr info) {
    // Two bytes beyond the formatted message's maximum leave room for the appended newline and the
    // terminator.
    char text[JMSG_LENGTH_MAX + 2];
    (*info->err->format_message)(info, text);
    std::strcat(text, "\n");
    Log_AddText(text);
}

struct JpegSource {
    // First member, so info->src can be cast back to the whole JpegSource in each callback.
    jpeg_source_mgr Fields;
    JOCTET* Buffer;
    StreamBridge Bridge;
    boolean StartOfFile;
};

// Marks that nothing has been read yet, so an empty first fill is fatal and not a truncated file.
void JpegInitSource(j_decompress_ptr info) { reinterpret_cast<JpegSource*>(info->src)->StartOfFile = TRUE; }

// Refills the 4096-byte buffer from the bridge; ERREXIT does not return, so an empty stream never
// reaches the code below.
boolean JpegFillInput(j_decompress_ptr info) {
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    std::uint64_t got = source->Bridge.Read(source->Buffer, JpegBufferSize);
    if (got == 0) {
        if (source->StartOfFile) ERREXIT(info, JERR_INPUT_EMPTY);
        // A file cut short (or one without its end-of-image code) is told in the log, and an end-of-image code
        // lets the decoder finish the image: what the data did not hold is filled in by the decoder.
        WARNMS(info, JWRN_JPEG_EOF);
        // The buffer holds 4096 bytes, so there is always room for these two.
        source->Buffer[0] = 0xFF;
        source->Buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->Fields.next_input_byte = source->Buffer;
    source->Fields.bytes_in_buffer = static_cast<std::size_t>(got);
    source->StartOfFile = FALSE;
    return TRUE;
}

// A skip past the buffered bytes consumes them and refills until the rest fits: 5000 bytes with
// 1000 buffered drops those 1000, refills 4096 and advances 4000. Past the data end each refill
// supplies two bytes, so the loop still ends.
void JpegSkipInput(j_decompress_ptr info, long count) {
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    if (count <= 0) return;
    while (static_cast<std::size_t>(count) > source->Fields.bytes_in_buffer) {
        count -= static_cast<long>(source->Fields.bytes_in_buffer);
        JpegFillInput(info);
    }
    source->Fields.next_input_byte += count;
    source->Fields.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void JpegTermSource(j_decompress_ptr) {}

// The source and its buffer come from libjpeg's permanent pool on first use and are reused on
// later calls; jpeg_destroy_decompress frees them.
void JpegStreamSource(j_decompress_ptr info, StreamData* stream) {
    if (info->src == nullptr) {
        auto* source = static_cast<JpegSource*>(
            (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegSource)));
        source->Buffer = static_cast<JOCTET*>(
            (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, JpegBufferSize));
        info->src = &source->Fields;
    }
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    source->Fields.init_source = JpegInitSource;
    source->Fields.fill_input_buffer = JpegFillInput;
    source->Fields.skip_input_data = JpegSkipInput;
    source->Fields.resync_to_restart = jpeg_resync_to_restart;
    source->Fields.term_source = JpegTermSource;
    source->Fields.bytes_in_buffer = 0;
    source->Fields.next_input_byte = nullptr;
    // The bridge measures the stream from where it stands now, so the caller must position it at
    // the image's first byte.
    source->Bridge.Setup(stream);
}

// What a JPEG read holds, reachable after a jump.
struct JpegReadJob {
    JpegErrorRecord Error;
    jpeg_decompress_struct Info;
    // Owned by the job until the image takes it; the error path frees whatever is still here.
    std::uint8_t* Pixels;
};

int JpegRead(JpegReadJob* job, StreamData* stream, BASEIMAGE* image, int formatOnly) {
    jpeg_decompress_struct* info = &job->Info;
    // Zero on the first pass; nonzero when JpegErrorExit jumps back, which then destroys the
    // decompressor and frees any pixel block.
    if (setjmp(job->Error.Jump) != 0) {
        jpeg_destroy_decompress(info);
        if (job->Pixels != nullptr) DXFREE(job->Pixels);
        job->Pixels = nullptr;
        return -1;
    }
    jpeg_create_decompress(info);
    // Working memory beyond this (large progressive images) is an error, not a swap file.
    info->mem->max_memory_to_use = static_cast<long>(ImageDecodeByteLimit);
    JpegStreamSource(info, stream);
    // TRUE requires an image: a stream with only tables is an error and jumps back.
    jpeg_read_header(info, TRUE);
    // A format query gets only the size; pitch is 0 and the pixel format is left as it was.
    if (formatOnly != 0) {
        image->width = static_cast<std::int32_t>(info->image_width);
        image->height = static_cast<std::int32_t>(info->image_height);
        image->pitch = 0;
        jpeg_destroy_decompress(info);
        return 0;
    }
#ifdef JCS_EXTENSIONS
    // Colour comes out in blue, green, red order straight from the decoder.
    if (info->out_color_space == JCS_RGB) info->out_color_space = JCS_EXT_BGR;
#endif
    jpeg_start_decompress(info);
    const int components = info->output_components;
    // Only grey, three-channel and four-channel output is decoded; other counts are refused.
    if (components != 1 && components != 3 && components != 4) {
        jpeg_destroy_decompress(info);
        return -1;
    }
    // Four-channel input is reduced to three bytes per pixel below.
    const int outComponents = components == 1 ? 1 : 3;
    const std::uint64_t width = info->output_width, height = info->output_height;
    const std::uint64_t pitch = width * static_cast<std::uint64_t>(outComponents);
    // Besides the library's byte limit, a row must fit the 32-bit pitch field.
    if (!ImageBytesAllowed(pitch * height) || pitch > 0x7FFFFFFF) {
        jpeg_destroy_decompress(info);
        return -1;
    }
    job->Pixels = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(pitch * height)));
    if (job->Pixels == nullptr) {
        jpeg_destroy_decompress(info);
        return -1;
    }
    // Grey and blue-green-red rows are decoded straight into the pixel block, as many at a time as the
    // decoder offers.
    bool direct = components == 1;
#ifdef JCS_EXTENSIONS
    direct = direct || info->out_color_space == JCS_EXT_BGR;
#endif
    // The direct path fills every row, so the conversion loop below finds output_scanline at the
    // end and runs no rows.
    if (direct) {
        while (info->output_scanline < info->output_height) {
            JSAMPROW rows[4];
            const JDIMENSION first = info->output_scanline;
            JDIMENSION count = info->output_height - first;
            if (count > 4) count = 4;
            // Row pointers are computed from the absolute scanline, e.g. with pitch 300 the rows
            // starting at 8 begin at byte 2400.
            for (JDIMENSION i = 0; i < count; ++i) rows[i] = job->Pixels + (first + i) * pitch;
            jpeg_read_scanlines(info, rows, count);
        }
    }
    // A one-row buffer of the decoder's own width, from the image pool that
    // jpeg_destroy_decompress releases.
    JSAMPARRAY row = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(width * components), 1);
    while (info->output_scanline < info->output_height) {
        const std::uint64_t y = info->output_scanline;
        if (jpeg_read_scanlines(info, row, 1) != 1) continue;
        const std::uint8_t* in = row[0];
        std::uint8_t* out = job->Pixels + y * pitch;
        if (components == 1) {
            std::memcpy(out, in, static_cast<std::size_t>(width));
        } else if (components == 3) {
            for (std::uint64_t x = 0; x < width; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        } else {
            // Each of the first three bytes is scaled by the fourth and stored reversed: {200,
            // 100, 50, 128} becomes 50*128/255 = 25, then 50, then 100.
            for (std::uint64_t x = 0; x < width; ++x, in += 4, out += 3) {
                const unsigned k = in[3];
                out[0] = static_cast<std::uint8_t>(in[2] * k / 255);
                out[1] = static_cast<std::uint8_t>(in[1] * k / 255);
                out[2] = static_cast<std::uint8_t>(in[0] * k / 255);
            }
        }
    }
    jpeg_finish_decompress(info);
    image->width = static_cast<std::int32_t>(width);
    image->height = static_cast<std::int32_t>(height);
    image->pitch = static_cast<std::int32_t>(pitch);
    image->pixels = job->Pixels;
    if (components == 1)
        SetPixelFormatGray8(&image->format);
    else
        SetPixelFormatRGB8(&image->format);
    // The image now owns the block; clearing it keeps the job from freeing it.
    job->Pixels = nullptr;
    jpeg_destroy_decompress(info);
    return 0;
}

struct JpegDestination {
    // First member, so info->dest can be cast back to the whole JpegDestination.
    jpeg_destination_mgr Fields;
    Win32::HANDLE File;
    JOCTET* Buffer;
};

void JpegInitDestination(j_compress_ptr info) {
    auto* dest = reinterpret_cast<JpegDestination*>(info->dest);
    // Taken from the image pool, so the buffer lasts until compression ends and is freed by
    // libjpeg.
    dest->Buffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, JpegBufferSize));
    dest->Fields.next_output_byte = dest->Buffer;
    dest->Fields.free_in_buffer = JpegBufferSize;
}

// libjpeg calls this only when the buffer is full, so the whole 4096 bytes are written; a nonzero
// write result is a failure and ERREXIT jumps back into JpegWrite.
boolean JpegEmptyOutput(j_compress_ptr info) {
    auto* dest = reinterpret_cast<JpegDestination*>(info->dest);
    if (File_WriteToWriteOnly(dest->File, dest->Buffer, JpegBufferSize, nullptr) != 0)
        ERREXIT(info, JERR_FILE_WRITE);
    dest->Fields.next_output_byte = dest->Buffer;
    dest->Fields.free_in_buffer = JpegBufferSize;
    return TRUE;
}

void JpegTermDestination(j_compress_ptr info) {
    auto* dest = reinterpret_cast<JpegDestination*>(info->dest);
    // Only the bytes still pending are written, e.g. 1000 bytes free leaves 3096 to write.
    const std::size_t used = JpegBufferSize - dest->Fields.free_in_buffer;
    if (used > 0 && File_WriteToWriteOnly(dest->File, dest->Buffer, static_cast<Win32::DWORD>(used), nullptr) != 0)
        ERREXIT(info, JERR_FILE_WRITE);
}

// The rows of an image as 8-bit R, G, B (channels 3) or R, G, B, A (channels 4): a zeroed table of height
// pointers; null when an allocation fails (nothing is then left allocated).
std::uint8_t** BuildRows(BASEIMAGE* image, int channels) {
    const auto height = static_cast<std::size_t>(image->height);
    // Zeroed and filled row by row, so a failure frees exactly the rows made so far.
    auto** rows = static_cast<std::uint8_t**>(DXCALLOC(sizeof(std::uint8_t*) * height));
    if (rows == nullptr) return nullptr;
    for (std::size_t y = 0; y < height; ++y) {
        rows[y] = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(image->width) * channels));
        if (rows[y] == nullptr) {
            for (std::size_t i = 0; i < y; ++i) DXFREE(rows[i]);
            DXFREE(rows);
            return nullptr;
        }
        std::uint8_t pixel[4];
        for (int x = 0; x < image->width; ++x) {
            PixelRGBA(image, x, static_cast<int>(y), pixel);
            // Only the first channels bytes of each RGBA pixel are copied, so channels 3 drops
            // alpha; a 2-pixel row takes 6 bytes.
            std::memcpy(rows[y] + static_cast<std::size_t>(x) * channels, pixel, static_cast<std::size_t>(channels));
        }
    }
    return rows;
}

void FreeRows(std::uint8_t** rows, int height) {
    // Accepts a null table, which is what a jump before BuildRows has finished leaves in a job.
    if (rows == nullptr) return;
    for (int y = 0; y < height; ++y) DXFREE(rows[y]);
    DXFREE(rows);
}

// Whether an image can be written at all: a size and pixels to read.
bool WritableImage(const BASEIMAGE* image) {
    // The size check counts 4 bytes per pixel whatever the writer later builds.
    return image != nullptr && image->pixels != nullptr && image->width > 0 && image->height > 0 &&
           ImageBytesAllowed(static_cast<std::uint64_t>(image->width) * static_cast<std::uint64_t>(image->height) * 4);
}

struct JpegWriteJob {
    JpegErrorRecord Error;
    jpeg_compress_struct Info;
    JpegDestination Destination;
    std::uint8_t** Rows;
};

int JpegWrite(JpegWriteJob* job, BASEIMAGE* image, int quality) {
    jpeg_compress_struct* info = &job->Info;
    // A jump from libjpeg lands here; FreeRows tolerates the rows not being built yet.
    if (setjmp(job->Error.Jump) != 0) {
        FreeRows(job->Rows, image->height);
        job->Rows = nullptr;
        jpeg_destroy_compress(info);
        return -1;
    }
    jpeg_create_compress(info);
    job->Destination.Fields.init_destination = JpegInitDestination;
    job->Destination.Fields.empty_output_buffer = JpegEmptyOutput;
    job->Destination.Fields.term_destination = JpegTermDestination;
    info->dest = &job->Destination.Fields;
    info->image_width = static_cast<JDIMENSION>(image->width);
    info->image_height = static_cast<JDIMENSION>(image->height);
    // The rows given are 3-byte RGB, so components and colour space are set before
    // jpeg_set_defaults, which reads them.
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    jpeg_set_defaults(info);
    // TRUE forces baseline-compatible quantisation tables.
    jpeg_set_quality(info, quality, TRUE);
    // Rows are built before compression starts, so a failed allocation needs only the compressor
    // destroyed.
    job->Rows = BuildRows(image, 3);
    if (job->Rows == nullptr) {
        jpeg_destroy_compress(info);
        return -1;
    }
    jpeg_start_compress(info, TRUE);
    // All rows are handed over in one call; the destination writes to the file as its buffer
    // fills.
    jpeg_write_scanlines(info, job->Rows, static_cast<JDIMENSION>(image->height));
    jpeg_finish_compress(info);
    jpeg_destroy_compress(info);
    FreeRows(job->Rows, image->height);
    job->Rows = nullptr;
    return 0;
}

// ---- libpng ----

// libpng's messages go to the library log, as libjpeg's do, instead of its default printer on the standard error
// stream; an error then jumps back into the reader or writer.
void PngMessageToLog(const char* kind, png_const_charp message) {
    char text[256];
    // snprintf cuts a long message to fit the 256-byte buffer.
    std::snprintf(text, sizeof text, "libpng %s: %s\n", kind, message != nullptr ? message : "");
    Log_AddText(text);
}

// libpng's error handler must not return; png_longjmp goes to the setjmp in PngRead or PngWrite.
void PngErrorToLog(png_structp png, png_const_charp message) {
    PngMessageToLog("error", message);
    png_longjmp(png, 1);
}

void PngWarningToLog(png_structp, png_const_charp message) { PngMessageToLog("warning", message); }

void PngReadData(png_structp png, png_bytep data, png_size_t length) {
    auto* bridge = static_cast<StreamBridge*>(png_get_io_ptr(png));
    // A read that cannot be met in full is an error: checked against what is left, then against
    // the count read.
    if (bridge->Left() < length || bridge->Read(data, length) != length) png_error(png, "Read Error");
}

struct PngReadJob {
    png_structp Png;
    png_infop Info;
    StreamBridge Bridge;
    std::uint8_t* Rows;      // the image as libpng delivers it
    png_bytep* RowPointers;
    std::uint8_t* Converted;  // the A8R8G8B8 form, when one is made
};

// Every exit of PngRead goes through here, so each block is freed once and the fields are cleared;
// libpng's structures are destroyed too.
void PngReleaseJob(PngReadJob* job) {
    if (job->RowPointers != nullptr) DXFREE(job->RowPointers);
    if (job->Rows != nullptr) DXFREE(job->Rows);
    if (job->Converted != nullptr) DXFREE(job->Converted);
    job->RowPointers = nullptr;
    job->Rows = nullptr;
    job->Converted = nullptr;
    png_destroy_read_struct(&job->Png, &job->Info, nullptr);
}

int PngRead(PngReadJob* job, StreamData* stream, BASEIMAGE* image, int formatOnly) {
    // The jump target for PngErrorToLog: nonzero means libpng failed, and everything the job holds
    // is released.
    if (setjmp(png_jmpbuf(job->Png)) != 0) {
        PngReleaseJob(job);
        return -1;
    }
    job->Bridge.Setup(stream);
    png_set_read_fn(job->Png, &job->Bridge, PngReadData);
    // ReadImagePNG has seeked back to the start, so libpng reads the signature itself.
    png_set_sig_bytes(job->Png, 0);
    png_read_info(job->Png, job->Info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(job->Png, job->Info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    // A 16-bit key is matched on the whole samples: it becomes alpha before the samples are cut to 8 bits.
    if (bitDepth == 16 && (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB) &&
        png_get_valid(job->Png, job->Info, PNG_INFO_tRNS) != 0) {
        png_set_tRNS_to_alpha(job->Png);
        colorType = colorType == PNG_COLOR_TYPE_GRAY ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGB_ALPHA;
    }
    // Samples become 8 bits; packing gives each sub-byte sample its own byte; png_set_bgr swaps
    // red and blue so RGB rows arrive blue first.
    png_set_strip_16(job->Png);
    png_set_packing(job->Png);
    png_set_packswap(job->Png);
    png_set_bgr(job->Png);
    // With this set, png_read_image runs every interlace pass and the rows end up complete.
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(job->Png);
    // Updates rowbytes to the transformed layout used below.
    png_read_update_info(job->Png, job->Info);
    const std::uint64_t rowBytes = png_get_rowbytes(job->Png, job->Info);
    // Every form made below holds at most four bytes per pixel.
    const std::uint64_t largest = static_cast<std::uint64_t>(width) * 4 > rowBytes ? static_cast<std::uint64_t>(width) * 4 : rowBytes;
    // Empty images and rows too long for the 32-bit pitch are refused before anything is
    // allocated.
    if (width == 0 || height == 0 || !ImageBytesAllowed(largest * height) || largest > 0x7FFFFFFF) {
        PngReleaseJob(job);
        return -1;
    }
    image->width = static_cast<std::int32_t>(width);
    image->height = static_cast<std::int32_t>(height);
    // The pitch of the rows as delivered; argbImage replaces it with width*4 when a converted form
    // is made.
    image->pitch = static_cast<std::int32_t>(rowBytes);

    // A format query skips the pixels but still goes through the colour-type cases below to set
    // the format.
    if (formatOnly == 0) {
        job->Rows = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(rowBytes * height)));
        job->RowPointers = static_cast<png_bytep*>(DXALLOC(sizeof(png_bytep) * height));
        if (job->Rows == nullptr || job->RowPointers == nullptr) {
            PngReleaseJob(job);
            return -1;
        }
        for (png_uint_32 y = 0; y < height; ++y) job->RowPointers[y] = job->Rows + rowBytes * y;
        png_read_image(job->Png, job->RowPointers);
        // Only the row pointer table goes here; the rows themselves stay for conversion or for the
        // image.
        DXFREE(job->RowPointers);
        job->RowPointers = nullptr;
        png_read_end(job->Png, nullptr);
    }

    png_color_16p key = nullptr;
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    const bool hasKey = png_get_valid(job->Png, job->Info, PNG_INFO_tRNS) != 0 &&
                        png_get_tRNS(job->Png, job->Info, &alphas, &alphaCount, &key) != 0;
    // Only keys of 8 bits and fewer remain here (16-bit ones became alpha above).
    const std::uint8_t* rows = job->Rows;
    // Sets the 4-byte pitch and format in every case, but allocates the converted block only when
    // pixels are read.
    auto argbImage = [&]() -> std::uint8_t* {
        image->pitch = static_cast<std::int32_t>(width * 4);
        SetPixelFormatARGB8(&image->format);
        if (formatOnly != 0) return nullptr;
        job->Converted = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(width) * 4 * height));
        return job->Converted;
    };
    bool failed = false;
    switch (colorType) {
    // Palette pixels stay as one index byte each in the rows; only the palette is filled here.
    case PNG_COLOR_TYPE_PALETTE: {
        SetPixelFormatPal8Header(&image->format);
        png_colorp palette = nullptr;
        int entries = 0;
        png_get_PLTE(job->Png, job->Info, &palette, &entries);
        if (entries > 256) entries = 256;
        for (int i = 0; i < entries; ++i) {
            image->format.palette[i].blue = palette[i].blue;
            image->format.palette[i].green = palette[i].green;
            image->format.palette[i].red = palette[i].red;
            image->format.palette[i].alpha = 0;
        }
        // Entries covered by the transparency table take its values and the rest are opaque: with
        // two values, entries 0 and 1 take them and 2 to 255 get 255.
        if (hasKey) {
            for (int i = 0; i < 256; ++i)
                image->format.palette[i].alpha = i < alphaCount && alphas != nullptr ? alphas[i] : 255;
            image->format.alphaBitCount = 8;
            image->format.alphaShift = 24;
            image->format.alphaMask = 0xFF000000u;
        }
        break;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
        std::uint8_t* out = argbImage();
        if (formatOnly != 0) break;
        if (out == nullptr) {
            failed = true;
            break;
        }
        for (png_uint_32 y = 0; y < height; ++y) {
            const std::uint8_t* in = rows + rowBytes * y;
            std::uint8_t* o = out + static_cast<std::size_t>(width) * 4 * y;
            for (png_uint_32 x = 0; x < width; ++x, in += 2, o += 4) {
                // Grey and alpha pairs become four bytes: {90, 200} gives {90, 90, 90, 200}.
                o[0] = o[1] = o[2] = in[0];
                o[3] = in[1];
            }
        }
        break;
    }
    // These rows already hold four bytes per pixel, blue first, and are used as they are with
    // pitch rowBytes.
    case PNG_COLOR_TYPE_RGB_ALPHA:
        SetPixelFormatARGB8(&image->format);
        break;
    // Without a key the 3-byte blue, green, red rows are kept unconverted.
    case PNG_COLOR_TYPE_RGB:
        if (!hasKey || key == nullptr) {
            SetPixelFormatRGB8(&image->format);
            break;
        } else {
            std::uint8_t* out = argbImage();
            if (formatOnly != 0) break;
            if (out == nullptr) {
                failed = true;
                break;
            }
            const int kr = key->red, kg = key->green, kb = key->blue;
            for (png_uint_32 y = 0; y < height; ++y) {
                const std::uint8_t* in = rows + rowBytes * y;
                std::uint8_t* o = out + static_cast<std::size_t>(width) * 4 * y;
                for (png_uint_32 x = 0; x < width; ++x, in += 3, o += 4) {
                    o[0] = in[0];
                    o[1] = in[1];
                    o[2] = in[2];
                    // Because of png_set_bgr the first byte is blue, so it is matched with the
                    // key's blue: key red 255, green 0, blue 255 makes {255, 0, 255} transparent.
                    o[3] = in[0] == kb && in[1] == kg && in[2] == kr ? 0 : 255;
                }
            }
        }
        break;
    case PNG_COLOR_TYPE_GRAY: {
        // Samples of fewer than 8 bits arrive as levels 0 .. 2^depth - 1.
        const int scale = bitDepth == 1 ? 255 : bitDepth == 2 ? 85 : bitDepth == 4 ? 17 : 1;
        if (!hasKey || key == nullptr) {
            SetPixelFormatGray8(&image->format);
            // 8-bit grey needs no change; lower depths are scaled in place in the delivered rows.
            if (formatOnly != 0 || scale == 1) break;
            for (png_uint_32 y = 0; y < height; ++y) {
                std::uint8_t* row = job->Rows + rowBytes * y;
                for (png_uint_32 x = 0; x < width; ++x) row[x] = static_cast<std::uint8_t>(row[x] * scale);
            }
            break;
        }
        std::uint8_t* out = argbImage();
        if (formatOnly != 0) break;
        if (out == nullptr) {
            failed = true;
            break;
        }
        const int keyGray = key->gray;
        for (png_uint_32 y = 0; y < height; ++y) {
            const std::uint8_t* in = rows + rowBytes * y;
            std::uint8_t* o = out + static_cast<std::size_t>(width) * 4 * y;
            for (png_uint_32 x = 0; x < width; ++x, o += 4) {
                o[0] = o[1] = o[2] = static_cast<std::uint8_t>(in[x] * scale);
                // The key is compared with the unscaled level, as it is stored in the file's
                // samples.
                o[3] = in[x] == keyGray ? 0 : 255;
            }
        }
        break;
    }
    // Any other colour type is refused.
    default:
        failed = true;
        break;
    }
    if (failed) {
        PngReleaseJob(job);
        return -1;
    }
    // A converted block takes precedence; the delivered rows it replaced are freed by
    // PngReleaseJob.
    if (formatOnly != 0) {
        image->pixels = nullptr;
    } else if (job->Converted != nullptr) {
        image->pixels = job->Converted;
        job->Converted = nullptr;
    } else {
        image->pixels = job->Rows;
        job->Rows = nullptr;
    }
    PngReleaseJob(job);
    return 0;
}

struct PngWriteJob {
    png_structp Png;
    png_infop Info;
    Win32::HANDLE File;
    std::uint8_t** Rows;
    // Kept from the image so the error path can free the rows without the image.
    int Height;
};

void PngWriteData(png_structp png, png_bytep data, png_size_t length) {
    auto* job = static_cast<PngWriteJob*>(png_get_io_ptr(png));
    while (length > 0) {
        // Written in pieces of at most 1 GiB to fit the 32-bit count: 3 GiB takes three writes.
        const Win32::DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<Win32::DWORD>(length);
        if (File_WriteToWriteOnly(job->File, data, chunk, nullptr) != 0) png_error(png, "Write Error");
        data += chunk;
        length -= chunk;
    }
}

// Output goes straight to the file handle, so there is nothing to flush.
void PngFlush(png_structp) {}

int PngWrite(PngWriteJob* job, BASEIMAGE* image, int compressionLevel) {
    // Jump target for PngErrorToLog during writing; rows built so far and libpng's structures are
    // released.
    if (setjmp(png_jmpbuf(job->Png)) != 0) {
        FreeRows(job->Rows, job->Height);
        job->Rows = nullptr;
        png_destroy_write_struct(&job->Png, &job->Info);
        return -1;
    }
    png_set_write_fn(job->Png, job, PngWriteData, PngFlush);
    png_set_filter(job->Png, 0, PNG_ALL_FILTERS);
    // The level is clamped to zlib's 0 to 9, so 12 becomes 9 and -1 becomes 0.
    png_set_compression_level(job->Png, compressionLevel < 0 ? 0 : compressionLevel > 9 ? 9 : compressionLevel);
    // An image with alpha bits is written as 8-bit RGBA, otherwise as 8-bit RGB, so the rows built
    // have 4 or 3 bytes per pixel.
    const bool alpha = image->format.alphaBitCount != 0;
    png_set_IHDR(job->Png, job->Info, static_cast<png_uint_32>(image->width), static_cast<png_uint_32>(image->height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The header must be written before the rows.
    png_write_info(job->Png, job->Info);
    job->Rows = BuildRows(image, alpha ? 4 : 3);
    if (job->Rows == nullptr) {
        png_destroy_write_struct(&job->Png, &job->Info);
        return -1;
    }
    png_write_image(job->Png, job->Rows);
    png_write_end(job->Png, nullptr);
    // Destroyed before the rows are freed.
    png_destroy_write_struct(&job->Png, &job->Info);
    FreeRows(job->Rows, job->Height);
    job->Rows = nullptr;
    return 0;
}

// ---- libtiff ----

struct TiffClient {
    // Passed to libtiff as the client handle; each callback casts it back to reach the stream.
    StreamBridge Bridge;
};

tmsize_t TiffRead(thandle_t handle, void* buffer, tmsize_t size) {
    // Non-positive sizes read nothing; otherwise the bridge keeps the read inside the stream's
    // end.
    if (size <= 0) return 0;
    return static_cast<tmsize_t>(static_cast<TiffClient*>(handle)->Bridge.Read(buffer, static_cast<std::uint64_t>(size)));
}
// The file is opened read-only, so writes only report the requested size.
tmsize_t TiffWrite(thandle_t, void*, tmsize_t size) { return size; }
toff_t TiffSeek(thandle_t handle, toff_t offset, int origin) {
    StreamData* s = static_cast<TiffClient*>(handle)->Bridge.Stream;
    // stdio origins map to the stream's 0, 1, 2 codes; the new absolute position is returned.
    s->Functions.Seek(s->Stream, static_cast<std::int64_t>(offset), origin == SEEK_CUR ? 1 : origin == SEEK_END ? 2 : 0);
    return static_cast<toff_t>(s->Functions.Tell(s->Stream));
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<toff_t>(static_cast<TiffClient*>(handle)->Bridge.End); }
// Returning 0 declines mapping, so libtiff reads through TiffRead.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

// libtiff's messages are not the library's: a file the reader refuses says so by its result.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

// ---- readers ----

int ReadImageJPEG(StreamData* stream, BASEIMAGE* image, int formatOnly) {
    ImageStream in{stream};
    std::uint8_t first = 0;
    // A JPEG stream begins with 0xFF; anything else is refused before libjpeg is involved.
    if (!in.Read(&first, 1) || first != 0xFF) return -1;
    in.Seek(0, 0);
    // On the heap and value-initialised, so Pixels starts null and the job's state outlives the
    // frame that calls setjmp.
    auto* job = new JpegReadJob{};
    // The error manager must be in place before JpegRead creates the decompressor, which reports
    // through it.
    job->Info.err = jpeg_std_error(&job->Error.Manager);
    job->Error.Manager.error_exit = JpegErrorExit;
    job->Error.Manager.output_message = JpegOutputMessage;
    const int result = JpegRead(job, stream, image, formatOnly);
    delete job;
    // On failure the image is cleared, so the caller never sees partial fields.
    if (result != 0) std::memset(image, 0, sizeof *image);
    return result;
}

int ReadImagePNG(StreamData* stream, BASEIMAGE* image, int formatOnly) {
    ImageStream in{stream};
    std::uint8_t signature[8];
    // The 8-byte PNG signature is checked here, then the stream is rewound so libpng reads it
    // again.
    if (!in.Read(signature, 8) || png_sig_cmp(signature, 0, 8) != 0) return -1;
    in.Seek(0, 0);
    auto* job = new PngReadJob{};
    job->Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorToLog, PngWarningToLog);
    if (job->Png == nullptr) {
        delete job;
        return -1;
    }
    job->Info = png_create_info_struct(job->Png);
    if (job->Info == nullptr) {
        // Without an info structure only the read structure exists to destroy.
        png_destroy_read_struct(&job->Png, nullptr, nullptr);
        delete job;
        return -1;
    }
    // png_longjmp then uses std::longjmp with a buffer of this size.
    png_set_longjmp_fn(job->Png, std::longjmp, sizeof(std::jmp_buf));
    const int result = PngRead(job, stream, image, formatOnly);
    delete job;
    if (result != 0) std::memset(image, 0, sizeof *image);
    return result;
}

int ReadImageTIFF(StreamData* stream, BASEIMAGE* image, int formatOnly) {
    TiffClient client;
    // The bridge is set up at the current position, before the byte-order check moves it.
    client.Bridge.Setup(stream);
    ImageStream in{stream};
    std::uint8_t order[2];
    // Only the two byte-order marks 'II' and 'MM' are accepted; the stream then goes back two
    // bytes.
    if (!in.Read(order, 2) || !((order[0] == 'I' && order[1] == 'I') || (order[0] == 'M' && order[1] == 'M'))) return -1;
    in.Seek(-2, 1);

    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return -1;
    // libtiff refuses any single allocation above the library's decode limit.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(ImageDecodeByteLimit));
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
    // The handle is this function's client, valid until TIFFClose.
    TIFF* tiff = TIFFClientOpenExt("Read", "r", &client, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                                   TiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) return -1;

    std::uint32_t height = 0, width = 0, rowsPerStrip = 0xFFFFFFFFu;
    std::uint16_t bitsPerSample = 0, samplesPerPixel = 0, photometric = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    // Without the tag (or with a count past the image) the whole image is one strip.
    if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
    // Every pixel is stored as four bytes.
    const std::uint64_t pitch = static_cast<std::uint64_t>(width) * 4;
    // The size is checked before formatOnly returns, so a format query fails on the same images a
    // full read would.
    if (width == 0 || height == 0 || pitch > 0x7FFFFFFF || !ImageBytesAllowed(pitch * height)) {
        TIFFClose(tiff);
        return -1;
    }
    image->width = static_cast<std::int32_t>(width);
    image->height = static_cast<std::int32_t>(height);
    image->pitch = static_cast<std::int32_t>(pitch);
    SetPixelFormatARGB8(&image->format);
    if (formatOnly != 0) {
        TIFFClose(tiff);
        return 0;
    }
    // Holds one strip of 32-bit RGBA pixels, rowsPerStrip rows of width each.
    auto* strip = static_cast<std::uint32_t*>(DXALLOC(static_cast<std::size_t>(pitch * rowsPerStrip)));
    auto* pixels = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(pitch * height)));
    auto fail = [&]() {
        if (strip != nullptr) DXFREE(strip);
        if (pixels != nullptr) DXFREE(pixels);
        TIFFClose(tiff);
        std::memset(image, 0, sizeof *image);
        return -1;
    };
    if (strip == nullptr || pixels == nullptr) return fail();
    // One strip at a time; the last may be shorter: with height 40 and 16 rows per strip, strips
    // start at 0, 16 and 32, the last with 8 rows.
    for (std::uint64_t start = 0; start < height; start += rowsPerStrip) {
        if (TIFFReadRGBAStrip(tiff, static_cast<std::uint32_t>(start), strip) == 0) return fail();
        const std::uint64_t rows = height - start < rowsPerStrip ? height - start : rowsPerStrip;
        for (std::uint64_t i = 0; i < rows; ++i) {
            const std::uint32_t* in = strip + i * width;
            // TIFFReadRGBAStrip delivers a strip's rows bottom-up, so row i goes to start + rows -
            // 1 - i: in the last strip above, row 0 lands on row 39.
            std::uint8_t* out = pixels + (start + rows - 1 - i) * pitch;
            for (std::uint32_t x = 0; x < width; ++x, out += 4) {
                const std::uint32_t p = in[x];
                // Stored in memory as blue, green, red, alpha.
                out[0] = static_cast<std::uint8_t>(TIFFGetB(p));
                out[1] = static_cast<std::uint8_t>(TIFFGetG(p));
                out[2] = static_cast<std::uint8_t>(TIFFGetR(p));
                out[3] = static_cast<std::uint8_t>(TIFFGetA(p));
            }
        }
    }
    DXFREE(strip);
    TIFFClose(tiff);
    image->pixels = pixels;
    return 0;
}

// ---- writers ----

int WriteImageJPEG(const char16_t* wideFileName, const char* narrowFileName, BASEIMAGE* image, int quality, int) {
    char16_t nameBuffer[512];
    const char16_t* name = WriterFileName(wideFileName, narrowFileName, nameBuffer);
    // The image is checked before anything is opened, so an invalid image creates no file.
    if (name == nullptr || !WritableImage(image)) return -1;
    char16_t temporary[1024];
    // The save goes to a target opened by File_OpenSaveTarget, which writes its temporary name
    // into the buffer.
    Win32::HANDLE file = File_OpenSaveTarget(name, temporary, 1024);
    if (file == nullptr) return -1;
    // Value-initialised on the heap, so Rows starts null for the error path.
    auto* job = new JpegWriteJob{};
    job->Info.err = jpeg_std_error(&job->Error.Manager);
    job->Error.Manager.error_exit = JpegErrorExit;
    job->Error.Manager.output_message = JpegOutputMessage;
    job->Destination.File = file;
    const int result = JpegWrite(job, image, quality);
    delete job;
    // Whether encoding succeeded is passed on; File_FinishSaveTarget's result is the writer's
    // result.
    return File_FinishSaveTarget(file, temporary, name, result == 0);
}

int WriteImagePNG(const char16_t* wideFileName, const char* narrowFileName, BASEIMAGE* image, int compressionLevel) {
    char16_t nameBuffer[512];
    const char16_t* name = WriterFileName(wideFileName, narrowFileName, nameBuffer);
    if (name == nullptr || !WritableImage(image)) return -1;
    char16_t temporary[1024];
    Win32::HANDLE file = File_OpenSaveTarget(name, temporary, 1024);
    if (file == nullptr) return -1;
    auto* job = new PngWriteJob{};
    job->File = file;
    // Set before any libpng call, so a jump can free the rows.
    job->Height = image->height;
    job->Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorToLog, PngWarningToLog);
    if (job->Png != nullptr) job->Info = png_create_info_struct(job->Png);
    int result = -1;
    if (job->Png != nullptr && job->Info != nullptr) {
        png_set_longjmp_fn(job->Png, std::longjmp, sizeof(std::jmp_buf));
        result = PngWrite(job, image, compressionLevel);
    } else if (job->Png != nullptr) {
        png_destroy_write_struct(&job->Png, nullptr);
    }
    delete job;
    // Reached on every path after the file was opened, so the save target is always finished.
    return File_FinishSaveTarget(file, temporary, name, result == 0);
}

// ---- random numbers ----

void SeedMersenneTwister(std::uint32_t seed) {
    MersenneTwisterState& mt = MTState;
    // Each word takes the high 16 bits of one step of the seed's sequence and the high 16 bits of
    // the next as its low half: seed 1 gives state[0] = 0x00000001.
    for (int i = 0; i < 624; ++i) {
        mt.state[i] = seed & 0xFFFF0000u;
        seed = seed * 69069u + 1u;
        mt.state[i] |= (seed & 0xFFFF0000u) >> 16;
        seed = seed * 69069u + 1u;
    }
    mt.seeded = 1;
    constexpr std::uint32_t upper = 0x80000000u, lower = 0x7FFFFFFFu, matrix = 0x9908B0DFu;
    // One full pass over all 624 words, each mixed with its next word and the word 397 ahead,
    // before any output is taken.
    for (int i = 0; i < 624; ++i) {
        const std::uint32_t y = (mt.state[i] & upper) | (mt.state[(i + 1) % 624] & lower);
        mt.state[i] = mt.state[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) != 0 ? matrix : 0u);
    }
    // The whole output table is precomputed from the state by shifts and masks.
    for (int i = 0; i < 624; ++i) {
        std::uint32_t y = mt.state[i];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        mt.output[i] = y;
    }
    mt.copy = mt.state[623];
    // Reading starts at the first precomputed output.
    mt.index = 0;
}

// ---- DirectShow helpers ----

Win32::HRESULT AppendGrabbedSample(Win32::IMediaSample* sample, Win32::REFERENCE_TIME*, Win32::REFERENCE_TIME*,
                                   Win32::BOOL, void* user) {
    auto* capture = static_cast<PCMCaptureBuffer*>(user);
    // The grabber's callback always returns 0; missing pieces, an empty sample or a block already
    // lost simply add nothing.
    if (capture == nullptr || capture->block == nullptr || sample == nullptr) return 0;
    Win32::BYTE* data = nullptr;
    if (sample->GetPointer(&data) != Win32::S_OK || data == nullptr) return 0;
    const Win32::LONG length = sample->GetActualDataLength();
    if (length <= 0) return 0;
    const std::uint64_t needed = static_cast<std::uint64_t>(capture->written) + static_cast<std::uint64_t>(length);
    // The block grows only when the sample does not fit: capacity 10 MiB with 100 bytes free and a
    // 4096-byte sample grows to 11 MiB.
    if (needed > capture->capacity) {
        // One step of 1 MiB, or as much as the sample needs beyond it.
        std::uint64_t grown = static_cast<std::uint64_t>(capture->capacity) + 0x100000u;
        if (grown < needed) grown = needed;
        // A size past 32 bits is not allocated, which is handled below as a failed allocation.
        void* larger = grown <= 0xFFFFFFFFu ? DXALLOC(static_cast<std::size_t>(grown)) : nullptr;
        capture->capacity = grown <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(grown) : 0xFFFFFFFFu;
        // A failed growth drops everything captured, and the null block makes later samples add
        // nothing; the converter reports it after the run.
        if (larger == nullptr) {
            DXFREE(capture->block);
            capture->block = nullptr;
            return 0;
        }
        // Only the bytes written so far are carried over to the larger block.
        std::memcpy(larger, capture->block, capture->written);
        DXFREE(capture->block);
        capture->block = larger;
    }
    std::memcpy(static_cast<std::uint8_t*>(capture->block) + capture->written, data, static_cast<std::size_t>(length));
    capture->written += static_cast<std::uint32_t>(length);
    return 0;
}

Win32::IPin* FindFilterPinByDirection(Win32::IBaseFilter* filter, Win32::PIN_DIRECTION direction) {
    if (filter == nullptr) return nullptr;
    Win32::IEnumPins* pins = nullptr;
    // The pin enumerator is released on every path.
    if (filter->EnumPins(&pins) != Win32::S_OK || pins == nullptr) return nullptr;
    Win32::IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == Win32::S_OK && pin != nullptr) {
        Win32::PIN_DIRECTION its = Win32::PINDIR_INPUT;
        // The first pin in the wanted direction is returned with its reference, which the caller
        // releases; the others are released here.
        if (pin->QueryDirection(&its) == Win32::S_OK && its == direction) {
            pins->Release();
            return pin;
        }
        pin->Release();
        pin = nullptr;
    }
    pins->Release();
    return nullptr;
}

// ---- MP3 through a filter graph ----

namespace {

template <typename T>
void ReleaseAndClear(T** object) {
    // Clearing the pointer makes a second call harmless.
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
}

// What one conversion's graph holds; everything is released whatever the outcome.
struct Mp3Graph {
    unsigned char* Image = nullptr;
    D_CMemStream* Stream = nullptr;
    D_CMemReader* Reader = nullptr;
    D_CSampleGrabber* Grabber = nullptr;
    Win32::IBaseFilter* NullRenderer = nullptr;
    Win32::IGraphBuilder* Graph = nullptr;
    Win32::IMediaControl* Control = nullptr;
    Win32::IMediaEvent* Events = nullptr;

    // Runs when the converter returns, on success as on failure; the captured PCM lives in the
    // converter's own state, not here.
    ~Mp3Graph() {
        // The graph stops its streaming before anything it reads from goes away.
        if (Control != nullptr) Control->Stop();
        // COM references go first, then the filters, then the memory stream and last the file
        // image the stream serves.
        ReleaseAndClear(&Events);
        ReleaseAndClear(&Control);
        ReleaseAndClear(&Graph);
        ReleaseAndClear(&NullRenderer);
        DeleteFilterObject(Grabber);
        DeleteFilterObject(Reader);
        DeleteMemStream(Stream);
        if (Image != nullptr) DXFREE(Image);
    }
};

// The filter of the graph that renders (a connected input pin and no output pin), other than `except`.
Win32::IBaseFilter* FindRenderer(Win32::IGraphBuilder* graph, Win32::IBaseFilter* except) {
    Win32::IEnumFilters* filters = nullptr;
    if (graph->EnumFilters(&filters) < 0 || filters == nullptr) return nullptr;
    Win32::IBaseFilter* filter = nullptr;
    Win32::IBaseFilter* found = nullptr;
    // Stops at the first match; each filter and pin visited is released.
    while (found == nullptr && filters->Next(1, &filter, nullptr) == Win32::S_OK && filter != nullptr) {
        Win32::IPin* in = FindFilterPinByDirection(filter, Win32::PINDIR_INPUT);
        Win32::IPin* out = FindFilterPinByDirection(filter, Win32::PINDIR_OUTPUT);
        Win32::IPin* upstream = nullptr;
        if (filter != except && in != nullptr && out == nullptr && in->ConnectedTo(&upstream) >= 0 &&
            upstream != nullptr) {
            found = filter;
            // The extra reference keeps the filter alive after the release below; the caller
            // releases it.
            found->AddRef();
        }
        ReleaseAndClear(&upstream);
        ReleaseAndClear(&in);
        ReleaseAndClear(&out);
        ReleaseAndClear(&filter);
    }
    filters->Release();
    return found;
}

// A conversion blocks its caller: on the main thread the window keeps answering meanwhile (other threads only
// wait). -1 once the program is ending: its window has closed, or an end was asked for.
int PumpWhileConverting() {
    // Only the main thread pumps; a nonzero pump result means its window has closed.
    if (ASyncLoad_IsMainThread() && PumpWindowMessages() != 0) return -1;
    return System_GetEndRequestFlag() != 0 ? -1 : 0;
}

}  // namespace

int ConvertMP3ToPCMWithDirectShow(SoundConvert* c) {
    using namespace Win32;
    // The capture lives in the converter's state, so it outlives the graph and the PCM stays
    // available after return.
    PCMCaptureBuffer& capture = c->MethodState.Mp3Graph;
    // Cleared first, so nothing from an earlier conversion is reused.
    capture = PCMCaptureBuffer{};
    Mp3Graph g;
    // Every refusal with a reason says it in the log. Once the graph has run, it stops before the PCM image its
    // streaming thread writes into goes away.
    const auto refuse = [&](const char16_t* reason) {
        if (g.Control != nullptr) g.Control->Stop();
        SoundConvertMp3Graph_Close(c);
        Log_AddFormatUtf16(u"%s", reason);
        return -1;
    };

    // 1. The whole stream in memory, served by a memory reader.
    StreamData& in = c->Stream;
    in.Functions.Seek(in.Stream, 0, 2);
    const std::int64_t size = in.Functions.Tell(in.Stream);
    in.Functions.Seek(in.Stream, 0, 0);
    // The PCM image starts at ten times the file's size, which must fit its 32-bit capacity.
    if (size <= 0 || size > 0xFFFFFFFF / 10) return -1;
    g.Image = static_cast<unsigned char*>(DXALLOC(static_cast<std::size_t>(size)));
    if (g.Image == nullptr) return -1;
    std::int64_t done = 0;
    while (done < size) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::int64_t>(size - done, 0x40000000));
        const std::uint32_t got = in.Functions.Read(g.Image + done, 1, piece, in.Stream);
        // A read of nothing or more than asked ends the loop, and the size check below then
        // refuses the file.
        if (got == 0 || got > piece) break;
        done += got;
    }
    // The stream is rewound whether or not the read succeeded.
    in.Functions.Seek(in.Stream, 0, 0);
    if (done != size) return -1;
    g.Stream = D_CMemStream::Create(g.Image, size, 0xFFFFFFFFu);
    if (g.Stream == nullptr) return refuse(u"MP3変換用 D_CMemStream の作成に失敗しました");
    AM_MEDIA_TYPE offered{};
    offered.majortype = MEDIATYPE_Stream;
    offered.subtype = MEDIASUBTYPE_MPEG1Audio;
    HRESULT hr = S_OK;
    g.Reader = D_CMemReader::Create(g.Stream, &offered, &hr);
    if (g.Reader == nullptr) return refuse(u"MP3変換用 D_CMemReader の作成に失敗しました");
    // The extra reference is held by the graph object and given up when it is destroyed.
    g.Reader->AddRef();

    // 2. The null renderer (with COM started when it was not), the graph and the grabber.
    WinAPI_EnsureLoaded();
    // A failed creation is retried once after starting COM on this thread in an apartment.
    if (WINAPI_FN(CoCreateInstance)(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(&g.NullRenderer)) < 0) {
        WINAPI_FN(CoInitializeEx)(nullptr, COINIT_APARTMENTTHREADED);
        if (WINAPI_FN(CoCreateInstance)(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                        reinterpret_cast<void**>(&g.NullRenderer)) < 0)
            g.NullRenderer = nullptr;
    }
    if (g.NullRenderer == nullptr) return refuse(u"MP3変換用 NullRender の作成に失敗しました");
    if (WINAPI_FN(CoCreateInstance)(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(&g.Graph)) < 0 ||
        g.Graph == nullptr) {
        g.Graph = nullptr;
        return refuse(u"MP3変換用 IGraphBuilder の作成に失敗しました");
    }
    g.Grabber = D_CSampleGrabber::Create(nullptr, &hr);
    if (g.Grabber == nullptr) return refuse(u"MP3変換用 D_CSampleGrabber の作成に失敗しました");
    g.Grabber->AddRef();
    AM_MEDIA_TYPE accepted{};
    accepted.majortype = MEDIATYPE_Audio;
    accepted.subtype = MEDIASUBTYPE_PCM;
    // The grabber takes only PCM audio, so the graph must decode the MP3 before the grabber.
    if (g.Grabber->SetAcceptedType(&accepted) < 0)
        return refuse(u"サンプルグラバフィルタのメディアタイプの設定に失敗しました");

    // 3. Reader and grabber in the graph, the reader's output rendered, the null renderer added.
    if (g.Graph->AddFilter(g.Grabber, u"SampleGrabber") < 0)
        return refuse(u"サンプルグラバフィルタのグラフへの追加に失敗しました");
    if (g.Graph->AddFilter(g.Reader, u"MemFile") < 0)
        return refuse(u"メモリファイルフィルタのグラフへの追加に失敗しました");
    IPin* readerOut = FindFilterPinByDirection(g.Reader, PINDIR_OUTPUT);
    // Render builds the chain from the reader's output; without that pin the build fails.
    hr = readerOut != nullptr ? g.Graph->Render(readerOut) : E_FAIL;
    ReleaseAndClear(&readerOut);
    if (hr < 0) return refuse(u"グラフの構築に失敗しました");
    if (g.Graph->AddFilter(g.NullRenderer, u"File Renderer") < 0)
        return refuse(u"ヌルレンダラーフィルタのグラフへの追加に失敗しました");

    // 4. The renderer the graph chose gives way to the null renderer.
    IBaseFilter* chosen = FindRenderer(g.Graph, g.NullRenderer);
    IPin* chosenIn = chosen != nullptr ? FindFilterPinByDirection(chosen, PINDIR_INPUT) : nullptr;
    IPin* upstream = nullptr;
    IPin* nullIn = FindFilterPinByDirection(g.NullRenderer, PINDIR_INPUT);
    hr = chosenIn != nullptr && chosenIn->ConnectedTo(&upstream) >= 0 && upstream != nullptr && nullIn != nullptr
             ? S_OK
             : E_FAIL;
    if (hr >= 0) {
        // Both ends are disconnected before the upstream pin is connected to the null renderer.
        g.Graph->Disconnect(upstream);
        g.Graph->Disconnect(chosenIn);
        hr = g.Graph->Connect(upstream, nullIn);
    }
    ReleaseAndClear(&upstream);
    ReleaseAndClear(&chosenIn);
    ReleaseAndClear(&nullIn);
    ReleaseAndClear(&chosen);
    if (hr < 0) return refuse(u"既存レンダラーをNullレンダラーと交換する処理が失敗しました");

    // 5. The PCM format the grabber was connected with.
    AM_MEDIA_TYPE connection{};
    if (g.Grabber->GetConnectionType(&connection) < 0)
        return refuse(u"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。");
    WAVEFORMATEX wave{};
    const bool waveFormat = IsEqualGUID(connection.formattype, FORMAT_WaveFormatEx) &&
                            connection.pbFormat != nullptr && connection.cbFormat >= sizeof(WAVEFORMATEX);
    if (waveFormat) std::memcpy(&wave, connection.pbFormat, sizeof wave);
    FreeMediaType(connection);
    if (!waveFormat) return refuse(u"サポート外のストリームフォーマットです。");
    if (wave.wFormatTag != WAVE_FORMAT_PCM) return refuse(u"サポート外のオーディオフォーマットです。");
    // Bits per sample come from the block size: stereo with a 4-byte block gives 4*8/2 = 16.
    const int bits = wave.nChannels != 0 ? wave.nBlockAlign * 8 / wave.nChannels : 0;
    if (bits == 0 || bits % 8 != 0 || SoundConvert_SetPcmOutFormat(c, wave.nChannels, wave.nSamplesPerSec, bits) != 0)
        return refuse(u"サポート外のオーディオフォーマットです。");

    // 6. The callback and the PCM image.
    if (g.Grabber->SetSampleCallback(AppendGrabbedSample, &capture) < 0)
        return refuse(u"コールバック関数を設定できません");
    // The initial PCM capacity, ten times the file's size; the callback grows it as needed.
    capture.capacity = static_cast<std::uint32_t>(size * 10);
    capture.block = DXALLOC(capture.capacity);
    if (capture.block == nullptr) return refuse(u"PCMデータを格納するメモリ領域の確保に失敗しました");

    // 7. Run without a clock (as fast as it decodes) to the end, keeping the program answering meanwhile.
    IMediaFilter* timing = nullptr;
    if (g.Graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&timing)) < 0 || timing == nullptr)
        return refuse(u"IMediaFilter の取得に失敗しました");
    // With no reference clock the graph delivers samples without waiting for their time.
    timing->SetSyncSource(nullptr);
    timing->Release();
    if (g.Graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&g.Control)) < 0 || g.Control == nullptr) {
        g.Control = nullptr;
        return refuse(u"IMediaControl の取得に失敗しました");
    }
    if (g.Graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&g.Events)) < 0 || g.Events == nullptr) {
        g.Events = nullptr;
        return refuse(u"IMediaEvent の取得に失敗しました");
    }
    if (g.Control->Run() < 0) return refuse(u"MP3変換の途中でエラーが発生しました");
    constexpr const char16_t* kEnding = u"MP3変換の途中でソフトが終了しました";
    if (PumpWhileConverting() != 0) return refuse(kEnding);
    LONG code = 0;
    // Each wait lasts up to 100 ms; E_ABORT means still running, so the program is pumped between
    // waits.
    while (g.Events->WaitForCompletion(100, &code) == E_ABORT) {
        if (PumpWhileConverting() != 0) return refuse(kEnding);
    }
    // Stopped before the captured data is used, so the streaming thread no longer writes to it.
    g.Control->Stop();
    if (code != EC_COMPLETE) return refuse(u"MP3変換の途中でエラーが発生しました");
    if (capture.block == nullptr) return refuse(u"PCMデータを格納するメモリ領域の再確保に失敗しました");
    // A graph that finished but produced no PCM is refused without a log line.
    if (capture.written == 0) {
        SoundConvertMp3Graph_Close(c);
        return -1;
    }
    capture.readPosition = 0;
    c->Method = SoundConvertMethod_Mp3Graph;
    // One second of output data at a time.
    c->WorkBufferSize = c->OutFormat.nAvgBytesPerSec;
    c->DataPosition = 0;
    // The decoded data is exactly the bytes the callback wrote.
    c->DataSize = capture.written;
    return 0;
}

}  // namespace RaZod
