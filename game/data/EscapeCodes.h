// The escape codes of game texts, the internal text markers that stand for display codes, and the conversions
// between the marker forms and escape-code text.
//
// Game texts are UTF-8 byte strings; positions are byte offsets. A byte 0x01 always starts a marker: 0x01, a
// length byte L (counting itself, the code byte and the payload), a `MarkerCode` byte and L - 2 payload bytes.
// Texts read from database files and older saves may carry the shorter stored form (0x01 and the code byte,
// without the length); DecodeStoredEscapeMarkers widens it. Everything here is a pure function of its
// arguments, safe on any thread (the download worker scans texts too), and needs no set-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Game {

// The number of each escape code as SplitEscapeCodes lists it. 10 to 52 are the references (replaced by text);
// the rest are display codes (replaced by a marker, deleted, or, for \pic[, by a file name).
enum EscapeKind : int {
    EscapeProtectedBackslash = 1,  // "\\"
    EscapeLoneBackslash = 2,       // "\" before a byte that starts no code
    EscapeVariable = 10,           // "\v["; "\v1[" to "\v9[" are 11 to 19
    EscapeSpareVariable1 = 11,
    EscapeSpareVariable9 = 19,
    EscapeStringVariable = 20,     // "\s["
    EscapeSelfVariable = 30,       // "\self["
    EscapeCommonSelf = 31,         // "\cself["
    EscapeSystemVariable = 40,     // "\sys["
    EscapeSystemString = 41,       // "\sysS["
    EscapeUserDatabase = 50,       // "\udb["
    EscapeVariableDatabase = 51,   // "\cdb["
    EscapeSystemDatabase = 52,     // "\sdb["
    EscapeCarriageReturn = 100,    // CR byte
    EscapeColour = 101,            // "\c["
    EscapeFont = 102,              // "\font["
    EscapeFontSize = 103,          // "\f["
    EscapeMargin = 104,            // "\m["
    EscapeWaitEnd = 105,           // "\E"
    EscapeNoWait = 106,            // "\N"
    EscapeLineSpacing = 107,       // "\-["
    EscapeRuby = 108,              // "\r["
    EscapeFast = 112,              // "\>"
    EscapeSlow = 113,              // "\<"
    EscapeSpeed = 114,             // "\sp["
    EscapeShortWait = 116,         // "\."
    EscapeWaitKey = 117,           // "\!"
    EscapeInstant = 120,           // "\^"
    EscapeCharSpacing = 122,       // "\space["
    EscapeAlignLeft = 123,         // "<L>"
    EscapeAlignCentre = 124,       // "<C>"
    EscapeAlignRight = 125,        // "<R>"
    EscapeIcon = 126,              // "\i["
    EscapeImage = 127,             // "\img["
    EscapeMoveX = 130,             // "\mx["
    EscapeMoveY = 131,             // "\my["
    EscapeAntialiasOn = 132,       // "\A+"
    EscapeAntialiasOff = 133,      // "\A-"
    EscapeAbsoluteX = 135,         // "\ax["
    EscapeAbsoluteY = 136,         // "\ay["
    EscapeIconSized = 137,         // "\iS["
    EscapeEdgeColour = 141,        // "\cE["
    EscapeImageSized = 142,        // "\imgS["
    EscapeEdgeWidth = 143,         // "\wE["
    EscapeShadowColour = 144,      // "\cS["
    EscapeIconSize = 145,          // "\isize["
    EscapeBaseX = 146,             // "\bx["
    EscapeFontSizeStep = 147,      // "\f+["
    EscapeShadowOn = 148,          // "\sh+"
    EscapeShadowOff = 149,         // "\sh-"
    EscapePictureName = 150,       // "\pic["
};

// True for the reference kinds 10-19, 20, 30, 31, 40, 41 and 50-52.
bool IsReferenceEscapeKind(int kind);

// The code byte of each marker the expander writes, with its length byte L in the comment.
enum MarkerCode : std::uint8_t {
    MarkerBackslash = 0x01,     // L 2
    MarkerColour = 0x02,        // L 6, three-digit form, filler
    MarkerFontSize = 0x03,      // L 5, two-digit form, filler
    MarkerMargin = 0x04,        // L 5, two-digit form, filler
    MarkerWaitEnd = 0x05,       // L 2
    MarkerNoWait = 0x06,        // L 2
    MarkerLineSpacing = 0x07,   // L 3, n + 120
    MarkerRuby = 0x09,          // L 2, argument text follows
    MarkerSlow = 0x0b,          // L 2
    MarkerSpeed = 0x0c,         // L 6, three-digit form, filler
    MarkerShortWait = 0x0e,     // L 2
    MarkerWaitKey = 0x0f,       // L 2
    MarkerInstant = 0x10,       // L 2
    MarkerFont = 0x11,          // L 4, n + 14, filler
    MarkerCharSpacing = 0x12,   // L 4, two-digit form of n + 1000
    MarkerAlignLeft = 0x13,     // L 2
    MarkerAlignCentre = 0x14,   // L 2
    MarkerAlignRight = 0x15,    // L 2
    MarkerIcon = 0x16,          // L 5, three-digit form
    MarkerImage = 0x17,         // L 2, argument text follows
    MarkerMoveX = 0x18,         // L 5, two-digit form of n + 5000, filler
    MarkerMoveY = 0x19,         // L 5, as 0x18
    MarkerAntialiasOn = 0x1a,   // L 2
    MarkerAntialiasOff = 0x1b,  // L 2
    MarkerAbsoluteX = 0x1d,     // L 5, as 0x18
    MarkerAbsoluteY = 0x1e,     // L 5, as 0x18
    MarkerIconSized = 0x1f,     // L 5, three-digit form
    MarkerFast = 0x20,          // L 2
    MarkerEdgeColour = 0x21,    // L 5, three-digit form of n + 1
    MarkerImageSized = 0x22,    // L 2, argument text follows
    MarkerEdgeWidth = 0x23,     // L 5, two-digit form, filler
    MarkerShadowColour = 0x24,  // L 5, three-digit form of n + 1
    MarkerIconSize = 0x25,      // L 5, three-digit form
    MarkerBaseX = 0x26,         // L 5, as 0x18
    MarkerFontSizeStep = 0x27,  // L 5, as 0x18
    MarkerShadowOn = 0x28,      // L 2
    MarkerShadowOff = 0x29,     // L 2
};

constexpr char MarkerStart = '\x01';
// The filler byte that ends several markers (counted by L).
constexpr char MarkerFiller = '\x01';

// Number forms of marker payloads: each digit plus 14, so no payload byte of these forms is 0x00, 0x01 or CR.
// The two-digit form takes 0 to 10,000 (v / 64 + 14, v % 64 + 14); the three-digit form bits 12 and up, 6-11
// and 0-5 of a value from 0 to 60,000 or 65,535. Values outside their form's range are clamped into it.
void AppendTwoDigitForm(std::string& text, int value);
void AppendThreeDigitForm(std::string& text, int value);
int ReadTwoDigitForm(const std::uint8_t* bytes);
int ReadThreeDigitForm(const std::uint8_t* bytes);

// Scans text for escape codes and appends one kind and one position per code found, in text order (the caller
// empties the lists first). With onlyReferences only the reference kinds are listed; display codes are passed
// over by the same rules. Markers are passed over whole. The text is not changed.
void SplitEscapeCodes(const std::string& text, std::vector<int>& kinds, std::vector<int>& positions,
                      bool onlyReferences);

// Widens every stored two-byte marker header into the current three-byte header; the payload stays as stored.
// Only for texts in the stored form: a text already in the current form would be widened again.
std::string DecodeStoredEscapeMarkers(std::string text);
// Turns the markers without a number (L 2) back into their escape text and removes the numeric markers of
// L 5 whose value cannot be written back; every other marker stays in place.
std::string RestoreEscapeMarkers(std::string text);
// RestoreEscapeMarkers, then every LF written as the two characters backslash and "n".
std::string EscapeLineBreaks(std::string text);
// Every protected backslash (01 02 01) written as one plain backslash.
std::string UnprotectBackslashes(std::string text);

}  // namespace Game
