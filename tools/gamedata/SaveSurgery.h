// A save file taken apart for tests and fuzz seeds: the 20-byte header, the plain body from the start marker to
// the end marker, and bytes after it. The scrambling is done with a generator of our own (the same linear
// congruential rule the save format depends on), so fixtures do not lean on the runtime's code.
//
// Open a file's bytes with SaveSurgery(bytes) (the whole body is taken as ending at the file's end), change
// what a test needs, and Build() the file again: the body and the trailing bytes scrambled with the header's
// three seeds (left plain when all three are 0), the check byte recomputed over the body unless kept.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace DataWriter {

// The three XOR passes of the save format over [start, end) of `bytes` (their own inverse).
void ScrambleSaveBytes(std::vector<std::uint8_t>& bytes, int start, int end, const std::uint8_t seeds[3]);

class SaveSurgery {
public:
    explicit SaveSurgery(const std::vector<std::uint8_t>& file);

    // The file again; keepCheckByte leaves header byte 2 as it stands (to build a mismatch).
    std::vector<std::uint8_t> Build(bool keepCheckByte = false) const;

    void ZeroSeeds();
    void SetSeeds(std::uint8_t a, std::uint8_t b, std::uint8_t c);
    void SetStartMarker(std::uint8_t value) { body.front() = value; }
    void SetEndMarker(std::uint8_t value) { body.back() = value; }
    // Body items 2 and 3.
    std::string Title() const;
    void SetTitle(const std::string& title);
    int Version() const;
    void SetVersion(std::int16_t version);
    // Bytes after the end marker, or cut from the file's end (trailing bytes first, then the body).
    void Append(std::size_t count, std::uint8_t value = 0);
    void Cut(std::size_t count);

    std::array<std::uint8_t, 20> header{};
    std::vector<std::uint8_t> body;      // plain, start marker first, end marker last
    std::vector<std::uint8_t> trailing;  // plain
};

}  // namespace DataWriter
