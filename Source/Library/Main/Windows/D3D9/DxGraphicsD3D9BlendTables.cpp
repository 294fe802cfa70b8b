// The Direct3D 9 back end's blend data: the 38-row blend-mode table, the custom-blend code table, the stage
// records and the stage programs (textured by stage kind, blend image, modulation and image kind; untextured).
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"

namespace RaZod {

namespace {

using namespace Win32;

// The blend factors use their D3DBLEND numbers, so the table rows can be sent as they stand.
// Number 7 (D3DBLEND_DESTALPHA) has no name here and appears only through
// Graphics_D3D9_CustomBlendCode.
constexpr int ZERO = 1, ONE = 2, SRCCOLOR = 3, INVSRCCOLOR = 4, SRCALPHA = 5, INVSRCALPHA = 6, INVDESTALPHA = 8,
              DESTCOLOR = 9, INVDESTCOLOR = 10;
// These are D3DBLENDOP numbers, where 3 is the reverse subtract (destination minus source).
constexpr int ADD = 1, REVSUB = 3;

// Stage arguments and operations (as D3DTA and D3DTOP values).
constexpr int DIF = 0, CUR = 1, TEX = 2, TF = 3, SPEC = 4, NONE = -1;
// CMP and REP are the D3DTA complement and alpha-replicate modifiers, ORed onto an argument. CMP |
// TEX is one minus the texture colour, and REP | DIF is the diffuse alpha copied into all
// channels. DIF, CUR, TEX, TF and SPEC use their D3DTA numbers. NONE fills an argument slot that
// the chosen operation does not read.
constexpr int CMP = 0x10, REP = 0x20;
// These are D3DTOP numbers. S1 and S2 select argument 1 or argument 2, M4 is modulate-4x, and BDA,
// BFA and BCA blend the two arguments by the alpha of the diffuse colour, the texture factor or
// the current result.
constexpr int S1 = 2, S2 = 3, MOD = 4, M4 = 6, OADD = 7, SUB = 10, BDA = 12, BFA = 14, BCA = 16, DIS = 1;

// Pairs one character of a program string in kPrograms with its stage record.
struct Letter {
    char Name;
    D3D9StageRecord Record;
};

// Texture-coordinate set, result flag, then alpha argument 1, argument 2, operation, colour argument 1,
// argument 2, operation.
constexpr Letter kRecords[] = {
    {'A', {0, 0, NONE, DIF, S2, TEX, NONE, S1}},         {'B', {0, 0, TEX, NONE, S1, TEX, NONE, S1}},
    {'C', {0, 0, TEX, DIF, MOD, TEX, NONE, S1}},         {'D', {0, 0, NONE, DIF, S2, TEX, DIF, MOD}},
    {'E', {0, 0, TEX, NONE, S1, TEX, DIF, MOD}},         {'F', {0, 0, TEX, DIF, MOD, TEX, DIF, MOD}},
    {'G', {1, 0, CUR, TEX, BFA, CUR, TEX, BFA}},         {'H', {0, 0, CUR, DIF, MOD, CUR, DIF, MOD}},
    {'I', {0, 0, TEX, TF, MOD, NONE, DIF, S2}},          {'J', {1, 0, CUR, DIF, MOD, TEX, NONE, S1}},
    {'K', {0, 0, TEX, TF, OADD, NONE, DIF, S2}},         {'L', {1, 0, SPEC, CUR, MOD, CUR, NONE, S1}},
    {'M', {1, 0, TEX, CUR, MOD, TEX, NONE, S1}},         {'N', {1, 0, DIF, CUR, MOD, TEX, NONE, S1}},
    {'O', {0, 0, DIF, CUR, MOD, CUR, NONE, S1}},         {'P', {1, 0, DIF, CUR, MOD, CUR, NONE, S1}},
    {'Q', {1, 0, CUR, DIF, MOD, TEX, DIF, MOD}},         {'R', {1, 0, TEX, CUR, MOD, TEX, DIF, MOD}},
    {'S', {1, 0, DIF, CUR, MOD, TEX, DIF, MOD}},         {'T', {1, 0, TEX, NONE, S1, TEX, NONE, S1}},
    {'U', {0, 0, CUR, TEX, MOD, CUR, NONE, S1}},         {'V', {1, 0, CUR, NONE, S1, CUR, TF, BCA}},
    {'W', {0, 0, NONE, DIF, S2, CMP | TEX, NONE, S1}},   {'X', {0, 0, TEX, NONE, S1, CMP | TEX, NONE, S1}},
    {'Y', {0, 0, TEX, DIF, MOD, CMP | TEX, NONE, S1}},   {'Z', {0, 0, NONE, DIF, S2, CMP | TEX, DIF, MOD}},
    {'a', {0, 0, TEX, NONE, S1, CMP | TEX, DIF, MOD}},   {'b', {0, 0, TEX, DIF, MOD, CMP | TEX, DIF, MOD}},
    {'c', {0, 0, CUR, DIF, MOD, CMP | CUR, DIF, MOD}},   {'d', {1, 0, DIF, CUR, MOD, CMP | TEX, NONE, S1}},
    {'e', {1, 0, TEX, CUR, MOD, CMP | TEX, NONE, S1}},   {'f', {1, 0, CUR, DIF, MOD, CMP | TEX, DIF, MOD}},
    {'g', {1, 0, TEX, CUR, MOD, CMP | TEX, DIF, MOD}},   {'h', {1, 0, DIF, CUR, MOD, CMP | TEX, DIF, MOD}},
    {'i', {1, 0, CUR, TEX, MOD, CUR, NONE, S1}},         {'j', {0, 0, NONE, DIF, S2, TEX, DIF, M4}},
    {'k', {0, 0, TEX, NONE, S1, TEX, DIF, M4}},          {'l', {0, 0, TEX, DIF, MOD, TEX, DIF, M4}},
    {'m', {0, 0, CUR, TEX, SUB, CUR, TEX, SUB}},         {'n', {0, 0, CUR, TF, MOD, CUR, TF, MOD}},
    {'o', {0, 0, CUR, TEX, OADD, CUR, TEX, OADD}},       {'p', {0, 0, CUR, DIF, MOD, CUR, DIF, M4}},
    {'q', {1, 0, CUR, DIF, MOD, TEX, DIF, M4}},          {'r', {1, 0, TEX, CUR, MOD, TEX, DIF, M4}},
    {'s', {1, 0, DIF, CUR, MOD, TEX, DIF, M4}},          {'t', {1, 0, CUR, TEX, MOD, CUR, DIF, M4}},
    {'u', {0, 0, NONE, DIF, S2, TEX, REP | DIF, MOD}},   {'v', {0, 0, TEX, DIF, MOD, TEX, REP | DIF, MOD}},
    {'w', {0, 0, CUR, NONE, S1, CUR, REP | DIF, MOD}},   {'x', {0, 0, CUR, DIF, MOD, CUR, REP | DIF, MOD}},
    {'y', {1, 0, DIF, CUR, MOD, TEX, REP | DIF, MOD}},   {'z', {1, 0, TEX, CUR, MOD, TEX, REP | DIF, MOD}},
    {'0', {0, 0, DIF, CUR, MOD, CUR, REP | DIF, MOD}},   {'1', {1, 0, DIF, CUR, MOD, CUR, REP | DIF, MOD}},
    {'2', {1, 0, TEX, NONE, S1, TEX, REP | DIF, MOD}},   {'3', {0, 0, NONE, DIF, S2, CMP | TEX, REP | DIF, MOD}},
    {'4', {0, 0, TEX, DIF, MOD, CMP | TEX, REP | DIF, MOD}}, {'5', {0, 0, CUR, DIF, MOD, CMP | CUR, REP | DIF, MOD}},
    {'6', {1, 0, DIF, CUR, MOD, CMP | TEX, REP | DIF, MOD}}, {'7', {1, 0, TEX, CUR, MOD, CMP | TEX, REP | DIF, MOD}},
    {'8', {0, 0, CUR, CUR, S1, CUR, REP | DIF, MOD}},
};

// [stage kind][blend image][colour modulate * 2 + alpha modulate][image kind]
const char* const kPrograms[7][4][4][3] = {
    {{{"A", "B", "B"}, {"A", "C", "C"}, {"D", "E", "E"}, {"D", "F", "F"}},
     {{"BG", "BG", "BG"}, {"BGH", "BGH", "BGH"}, {"BGH", "BGH", "BGH"}, {"BGH", "BGH", "BGH"}},
     {{"IJ", "KLM", "KM"}, {"KN", "KLMO", "KMP"}, {"KQ", "KLR", "KR"}, {"KS", "KLRO", "KRP"}},
     {{"TU", "TU", "TU"}, {"TUH", "TUH", "TUH"}, {"TUH", "TUH", "TUH"}, {"TUH", "TUH", "TUH"}}},
    {{{"AV", "BV", "BV"}, {"AV", "CV", "CV"}, {"DV", "EV", "EV"}, {"DV", "FV", "FV"}},
     {{"", "", ""}, {"", "", ""}, {"", "", ""}, {"", "", ""}},
     {{"", "", ""}, {"", "", ""}, {"", "", ""}, {"", "", ""}},
     {{"", "", ""}, {"", "", ""}, {"", "", ""}, {"", "", ""}}},
    {{{"W", "X", "X"}, {"W", "Y", "Y"}, {"Z", "a", "a"}, {"Z", "b", "b"}},
     {{"BGc", "BGc", "BGc"}, {"BGc", "BGc", "BGc"}, {"BGc", "BGc", "BGc"}, {"BGc", "BGc", "BGc"}},
     {{"Kd", "KLe", "Ke"}, {"Kd", "KLeO", "KeP"}, {"Kf", "KLg", "Kg"}, {"Kh", "KLgO", "KgP"}},
     {{"Bic", "Bic", "Bic"}, {"Bic", "Bic", "Bic"}, {"Bic", "Bic", "Bic"}, {"Bic", "Bic", "Bic"}}},
    {{{"j", "k", "k"}, {"j", "l", "l"}, {"j", "k", "k"}, {"j", "l", "l"}},
     {{"Tmnop", "Tmnop", "Tmnop"}, {"Tmnop", "Tmnop", "Tmnop"}, {"Tmnop", "Tmnop", "Tmnop"}, {"Tmnop", "Tmnop", "Tmnop"}},
     {{"Kq", "KLr", "Kr"}, {"Ks", "KLrO", "KrP"}, {"Kq", "KLr", "Kr"}, {"Ks", "KLrO", "KrP"}},
     {{"Bt", "Bt", "Bt"}, {"Bip", "Bip", "Bip"}, {"Bip", "Bip", "Bip"}, {"Bip", "Bip", "Bip"}}},
    {{{"A", "B", "B"}, {"u", "v", "v"}, {"D", "E", "E"}, {"Dw", "Fw", "Fw"}},
     {{"BG", "BG", "BG"}, {"BGx", "BGx", "BGx"}, {"BGH", "BGH", "BGH"}, {"BGHw", "BGHw", "BGHw"}},
     {{"IJ", "KLM", "KM"}, {"Ky", "KLzO", "KzP"}, {"KQ", "KLR", "KR"}, {"KSw", "KLR0", "KR1"}},
     {{"TU", "TU", "TU"}, {"2UH", "2UH", "2UH"}, {"TUH", "TUH", "TUH"}, {"2UH", "2UH", "2UH"}}},
    {{{"W", "X", "X"}, {"3", "4", "4"}, {"Z", "a", "a"}, {"Zw", "bw", "bw"}},
     {{"BGc", "BGc", "BGc"}, {"BG5", "BG5", "BG5"}, {"BGc", "BGc", "BGc"}, {"BGcw", "BGcw", "BGcw"}},
     {{"Kd", "KLe", "Ke"}, {"K6", "KL7O", "K7P"}, {"Kf", "KLg", "Kg"}, {"Kh8", "KLg0", "Kg1"}},
     {{"Bic", "Bic", "Bic"}, {"Bicw", "Bicw", "Bicw"}, {"Bic", "Bic", "Bic"}, {"Bicw", "Bicw", "Bicw"}}},
    {{{"j", "k", "k"}, {"jw", "lw", "lw"}, {"j", "k", "k"}, {"jw", "lw", "lw"}},
     {{"Tmnop", "Tmnop", "Tmnop"}, {"Tmnopw", "Tmnopw", "Tmnopw"}, {"Tmnop", "Tmnop", "Tmnop"}, {"Tmnopw", "Tmnopw", "Tmnopw"}},
     {{"Kq", "KLr", "Kr"}, {"Ksw", "KLr0", "Kr1"}, {"Kq", "KLr", "Kr"}, {"Ksw", "KLr0", "Kr1"}},
     {{"Bt", "Bt", "Bt"}, {"Bipw", "Bipw", "Bipw"}, {"Bip", "Bip", "Bip"}, {"Bipw", "Bipw", "Bipw"}}},
};

// Ends every program. Both operations are DISABLE and every other field is -1.
constexpr D3D9StageRecord kTerminator{-1, -1, -1, -1, DIS, -1, -1, DIS};

// Writes at index Count, one past the last stage, so Records needs a free slot there.
void Terminate(D3D9StageProgram* p) { p->Records[p->Count] = kTerminator; }

}  // namespace

// Rows are indexed by blend mode. Each row holds colour source, destination and operation, then
// alpha source, destination and operation, then four words. For example, row 1 is src·srcA +
// dest·(1−srcA), row 2 is src·srcA + dest, and row 16 is dest − src·srcA. In row 32 every factor
// and operation is -1, because the six custom words supply them through the code table.
const D3D9BlendRow D3D9BlendTable[D3D9BlendModeCount] = {
    {-1, -1, ADD, -1, -1, ADD, 0, 0, 0, 1},
    {SRCALPHA, INVSRCALPHA, ADD, SRCALPHA, INVSRCALPHA, ADD, 0, 1, 0, 1},
    {SRCALPHA, ONE, ADD, SRCALPHA, ONE, ADD, 0, 1, 0, 1},
    {INVDESTCOLOR, ZERO, ADD, INVDESTALPHA, ZERO, ADD, 0, 1, 0, 1},
    {ZERO, SRCCOLOR, ADD, ZERO, SRCALPHA, ADD, 0, 1, 0, 0},
    {SRCALPHA, ONE, ADD, SRCALPHA, ONE, ADD, 0, 1, 0, 1},
    {-1, -1, ADD, -1, -1, ADD, 0, 0, 0, 1},
    {-1, -1, ADD, -1, -1, ADD, 0, 0, 0, 1},
    {ZERO, ONE, ADD, ZERO, ONE, ADD, 0, 1, 0, 0},
    {INVDESTCOLOR, ZERO, ADD, INVDESTALPHA, ZERO, ADD, 0, 1, 0, 0},
    {SRCALPHA, INVSRCALPHA, ADD, SRCALPHA, INVSRCALPHA, ADD, 2, 1, 0, 1},
    {ZERO, SRCCOLOR, ADD, ZERO, SRCALPHA, ADD, 1, 1, 0, 1},
    {SRCALPHA, INVSRCALPHA, ADD, SRCALPHA, INVSRCALPHA, ADD, 3, 1, 0, 1},
    {SRCALPHA, ONE, ADD, SRCALPHA, ONE, ADD, 3, 1, 0, 1},
    {ONE, ZERO, ADD, ONE, ZERO, ADD, 0, 1, 0, 0},
    {ONE, INVSRCALPHA, ADD, ONE, INVSRCALPHA, ADD, 0, 1, 0, 0},
    {SRCALPHA, ONE, REVSUB, SRCALPHA, ONE, REVSUB, 0, 1, 0, 1},
    {ONE, INVSRCALPHA, ADD, ONE, INVSRCALPHA, ADD, 4, 1, 0, 1},
    {ONE, ONE, ADD, ONE, ONE, ADD, 4, 1, 0, 1},
    {ONE, ONE, REVSUB, ONE, ONE, REVSUB, 4, 1, 0, 1},
    {ONE, INVSRCALPHA, ADD, ONE, INVSRCALPHA, ADD, 5, 1, 0, 1},
    {ONE, INVSRCALPHA, ADD, ONE, INVSRCALPHA, ADD, 6, 1, 0, 1},
    {ONE, ONE, ADD, ONE, ONE, ADD, 6, 1, 0, 1},
    {ZERO, ZERO, ADD, ZERO, ZERO, ADD, 0, 1, 0, 0},
    {ONE, INVSRCALPHA, ADD, ONE, INVSRCALPHA, ADD, 0, 1, 0, 0},
    {ONE, ONE, ADD, ZERO, ONE, ADD, 0, 1, 0, 0},
    {DESTCOLOR, INVSRCALPHA, ADD, ZERO, ONE, ADD, 0, 1, 1, 0},
    {ZERO, INVSRCCOLOR, ADD, ZERO, INVSRCALPHA, ADD, 0, 1, 1, 0},
    {SRCALPHA, INVSRCALPHA, ADD, ONE, INVSRCALPHA, ADD, 0, 1, 1, 0},
    {SRCALPHA, ONE, ADD, ONE, ONE, ADD, 0, 1, 1, 0},
    {DESTCOLOR, INVSRCALPHA, ADD, INVSRCALPHA, INVSRCALPHA, ADD, 0, 1, 1, 0},
    {ONE, INVSRCCOLOR, ADD, INVSRCCOLOR, INVSRCCOLOR, ADD, 0, 1, 1, 0},
    {-1, -1, -1, -1, -1, -1, 0, 1, 0, 0},  // custom: the six words through the code table
    {ZERO, ONE, ADD, ONE, ZERO, ADD, 0, 1, 1, 0},
    {ZERO, ONE, ADD, INVDESTALPHA, ZERO, ADD, 0, 1, 1, 0},
    {ZERO, ONE, ADD, ZERO, SRCALPHA, ADD, 0, 1, 1, 0},
    {ZERO, SRCALPHA, ADD, INVDESTALPHA, ZERO, ADD, 0, 1, 1, 0},
    {ZERO, SRCALPHA, ADD, ZERO, SRCALPHA, ADD, 0, 1, 1, 0},
};

// Maps the custom-blend codes 0–11 to D3DBLEND numbers. For example, code 6 gives 9 (DESTCOLOR),
// code 8 gives 7 and code 10 gives 11. Code 11 and any code outside 0–11 give 0.
int Graphics_D3D9_CustomBlendCode(int code) {
    static constexpr int table[12] = {1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 11, 0};
    return code >= 0 && code < 12 ? table[code] : 0;
}

// Searches the records in order, so the first record with a matching name wins. An unknown letter
// answers false and leaves *out untouched.
bool Graphics_D3D9_StageRecordOf(char letter, D3D9StageRecord* out) {
    for (const Letter& l : kRecords)
        if (l.Name == letter) {
            *out = l.Record;
            return true;
        }
    return false;
}

// The two modulation flags each count as 0 or 1 and select the column colour·2 + alpha. For
// example, stage kind 0, blend image 2, colour modulation on, alpha modulation off and image kind
// 1 give "KLR", a three-stage program. Out-of-range indices, and the empty strings of stage kind
// 1, give Count 0 with only the terminator.
D3D9StageProgram Graphics_D3D9_StageProgram(int stageKind, int blendImage, int colourModulate, int alphaModulate,
                                            int imageKind) {
    D3D9StageProgram p{};
    if (stageKind < 0 || stageKind > 6 || blendImage < 0 || blendImage > 3 || imageKind < 0 || imageKind > 2) {
        Terminate(&p);
        return p;
    }
    const char* text = kPrograms[stageKind][blendImage][(colourModulate ? 2 : 0) + (alphaModulate ? 1 : 0)][imageKind];
    // Only known letters take a slot. An unknown letter leaves Count unchanged, so the next letter
    // overwrites the same slot. Letters beyond D3D9MaxProgramStages are not read.
    for (; *text != 0 && p.Count < D3D9MaxProgramStages; ++text)
        if (Graphics_D3D9_StageRecordOf(*text, &p.Records[p.Count])) ++p.Count;
    Terminate(&p);
    return p;
}

// Builds one stage whose alpha and colour both select the diffuse colour. A nonzero
// subtractSubstitute keeps colour on a plain diffuse select whatever the kind, and it adds no
// second stage. Otherwise the kind changes only the colour. Kind 1 blends diffuse and the texture
// factor by diffuse alpha. Kind 2 takes the inverted diffuse. Kinds 3 and 6 modulate diffuse with
// the texture argument four times. Kind 4 multiplies diffuse by its own alpha, and kind 5
// multiplies inverted diffuse by it. Any other kind keeps the select.
D3D9StageProgram Graphics_D3D9_UntexturedProgram(int stageKind, int subtractSubstitute) {
    D3D9StageProgram p{};
    p.Count = 1;
    D3D9StageRecord& r = p.Records[0];
    r = D3D9StageRecord{0, 0, NONE, DIF, S2, NONE, DIF, S2};
    if (subtractSubstitute) {
        r.ColorArg1 = DIF, r.ColorArg2 = NONE, r.ColorOp = S1;
    } else {
        switch (stageKind) {
            case 1: r.ColorArg1 = DIF, r.ColorArg2 = TF, r.ColorOp = BDA; break;
            case 2: r.ColorArg1 = CMP | DIF, r.ColorArg2 = NONE, r.ColorOp = S1; break;
            case 3:
            case 6: r.ColorArg1 = DIF, r.ColorArg2 = TEX, r.ColorOp = M4; break;
            case 4: r.ColorArg1 = DIF, r.ColorArg2 = REP | DIF, r.ColorOp = MOD; break;
            case 5: r.ColorArg1 = CMP | DIF, r.ColorArg2 = REP | DIF, r.ColorOp = MOD; break;
            default: break;
        }
        // Kind 6 appends a second stage that multiplies the current colour by the diffuse alpha.
        // The program then holds two stages before the terminator.
        if (stageKind == 6) {
            p.Records[1] = D3D9StageRecord{0, 0, CUR, NONE, S1, CUR, REP | DIF, MOD};
            p.Count = 2;
        }
    }
    Terminate(&p);
    return p;
}

}  // namespace RaZod
