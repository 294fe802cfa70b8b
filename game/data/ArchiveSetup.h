// Finding out how a game ships its data: loose files or data archives, the archives' extension and key text.
//
// Start-up calls SetUpDataArchives and ClassifyDataPath once ExeFolder and GameFolder are known and before any
// data file is read, then hands extension and key to the library's archive reader. The list file and key file
// layouts are described beside their writer (tools/archive/ListFiles.md). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Game {

// The game's archive extension with its dot; ".velk" until a list file names another.
extern std::string ArchiveExtension;
extern const char* const ArchiveExtensions[8];
extern const char* const ArchiveListNames[5];

// The list file: at least this many bytes, and this check byte at its last required offset.
constexpr std::size_t ArchiveListMinimumSize = 23736;
constexpr std::uint8_t ArchiveListCheckByte = 0x95;
constexpr std::size_t ArchiveKeyTextLimit = 127;

// Codes of ClassifyDataPath.
constexpr int DataPathFolder = 0;       // no such file, but a folder (or file) of its name without extension
constexpr int DataPathMissing = -1;
constexpr int DataPathNotArchive = -2;
constexpr int DataPathUnknownKind = -3;
constexpr int DataPathOldVersion = 9;

// The classification of an archive's first bytes (fewer than 64 bytes are no archive).
int ClassifyArchiveHeader(const std::uint8_t* bytes, std::size_t size);
int ClassifyDataPath(const std::string& utf8Path);

// Extra key inputs; start-up passes them empty. Their texts go in front of the key read from the files.
struct ArchiveKeyInputs {
    std::string Text1;
    std::string Text2;
    int Value1 = 0;
    int Value2 = 0;
};

// The contents of a list file image (scrambled, as stored).
struct ArchiveList {
    bool Valid = false;      // long enough, extension index 0 to 7, check byte present
    int ExtensionIndex = 0;
    std::string Key;         // at most 127 characters, possibly empty
};
ArchiveList ParseArchiveList(std::vector<std::uint8_t> image);
// The key text of a key file image (scrambled, as stored); empty when it holds none.
std::string ParseArchiveKeyFile(std::vector<std::uint8_t> image);
// Undoes the scrambling of a list or key file image in place (the list's plain bytes are kept).
void UnscrambleArchiveList(std::vector<std::uint8_t>& image);
void UnscrambleArchiveKeyFile(std::vector<std::uint8_t>& image);

// Searches the list file (mode -1 beside the executable, 0 in the data folder), sets *extension from it and
// returns the key text ("" when there is none).
std::string SetUpDataArchives(int mode, std::string* extension, const ArchiveKeyInputs& inputs = {});
// The key text of the key file "GameFile.data" in the data folder; "" when it cannot be opened.
std::string BuildArchiveKey(const ArchiveKeyInputs& inputs = {});
// The key handed to the archive reader for archives of `kind` (a ClassifyDataPath code of 10 or more):
// the key found by SetUpDataArchives, or null for the reader's default key when there was none.
const char* ArchiveKeyForKind(int kind, const std::string& foundKey);

}  // namespace Game
