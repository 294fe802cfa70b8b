// The one stream state of every data-file reader and save serialiser, and the data-file frame.
//
// The data-file half holds one whole file image while a reader parses it: LoadFile (or LoadBuffer), then the
// Read* items in the file's order. Every read is bounded by the image: a read past its end returns 0 or an
// empty text and sets DataOverflow, and the reader refuses the file. The save half serves the two passes of a
// save write (counting, then storing) and the bounded reads of a save load. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Game {

class DataStream {
public:
    // ---- data-file half ----
    static std::vector<std::uint8_t> Data;
    static int Position;
    static int TextIsUtf8;
    static bool DataOverflow;

    static bool LoadFile(const std::string& path);
    static void LoadBuffer(std::vector<std::uint8_t> image);
    static void Release();
    static int Size() { return static_cast<int>(Data.size()); }
    static std::uint8_t ReadByte();
    static std::int16_t ReadWord();
    static std::int32_t ReadInt();
    static std::string ReadText();       // 32-bit count, converted to UTF-8 unless the file's texts are UTF-8
    static std::string ReadShortText();  // 8-bit count, bytes as stored
    static void Skip(int count);
    // The byte at an absolute offset, or -1 outside the image.
    static int ByteAt(int offset);
    // The bytes left in the image after the position.
    static long long Remaining() { return static_cast<long long>(Data.size()) - Position; }
    // ReadText cut to at most `limit` bytes, on a character boundary.
    static std::string ReadTextLimited(std::size_t limit);
    // A count for a list of items of at least `width` bytes each; -1 (and DataOverflow set) when negative or
    // beyond the image.
    static int ReadCount(int width);

    // ---- save half ----
    static std::uint8_t* SaveBuffer;
    static int SavePosition;
    static int SaveSize;
    static int Counting;
    static int LastWidth;
    static std::uint8_t Overflow;
    static int SaveTextIsUtf8;
    static std::int16_t SaveDataVersion;
    static std::uint8_t DatabaseInSave;

    static void PutByte(std::uint8_t value);
    static void PutWord(std::int16_t value);
    static void PutInt(std::int32_t value);
    // `count` ints in a row, each as PutInt stores it.
    static void PutInts(const std::int32_t* values, std::size_t count);
    static void PutText(const std::string& text);
    static void PutText16(const std::string& text);
    static void PutShortText(const std::string& text);

    static bool GetByte(std::uint8_t& value);
    static bool GetWord(std::int16_t& value);
    static bool GetInt(std::int32_t& value);
    static bool GetText(std::string& value);
    static bool GetText16(std::string& value);
    static bool GetShortText(std::string& value);
};

// The frame of each kind of data file: header length, where its plain-file tag, seeds, check byte and UTF-8
// tag stand, and whether the parsed body is checked.
struct DataFileFrame {
    int HeaderLength;
    int PlainTagOffsets[5];
    char PlainTag[5];
    int SeedOffsets[3];
    int CheckByteOffset;  // -1: no check byte
    int Utf8TagOffset;
};

extern const DataFileFrame GameDatFrame;
extern const DataFileFrame CommonEventFrame;
extern const DataFileFrame DatabaseFrame;
extern const DataFileFrame TileSetFrame;
extern const DataFileFrame MapFileFrame;

// Opens the frame of the image in DataStream: undoes the scrambling, sets the text flag and moves the position
// past the header. False when the image is shorter than the header.
bool OpenDataFileFrame(const DataFileFrame& frame);
// After parsing: verifies the check byte over the parsed body when any seed is set. Does not return on a
// mismatch (the file is renamed ".broken", reported, and the process ends with status 1).
void CheckDataFileFrame(const DataFileFrame& frame, const std::string& fileName);

// The XOR passes of the data and save files, and their byte-sum check. checkMode < 0 computes the check into
// *checkByte before the passes, > 0 verifies after them, 0 checks nothing.
void UnscrambleDataBuffer(std::uint8_t* buffer, int start, int end, int passCount, const std::uint8_t* seeds,
                          int checkMode, std::uint8_t* checkByte, std::string fileName);

// Moves a damaged file to name + ".broken" (one more "x" for each name that exists already); the new name,
// or "" when no name could be used. Save files of another game are moved aside with the suffix ".anotherGame".
std::string RenameBrokenFile(const std::string& fileName, const std::string& suffix = ".broken");

}  // namespace Game
