// The Direct3D 9 vertex declarations: the twelve batch vertex layouts and the 54 model vertex layouts.
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"

namespace RaZod {

using namespace Win32;

// Builds the Direct3D 9 vertex declarations from compact element tables. Each layout is held as a
// short list of offset, usage, usage index and type, which `Write` expands into
// `D3DVERTEXELEMENT9` entries on stream 0. The two element functions fill a caller's array and
// close it with `D3DDECL_END`. `Graphics_D3D9_CreateVertexDeclarations` runs them over every batch
// type and every model combination and stores the created objects in `D3D9Declarations`.
// `Graphics_D3D9_ReleaseVertexDeclarations` releases those objects, and creation calls it first so
// that a second creation does not leak the first set.
D3D9VertexDeclarations D3D9Declarations;

namespace {

// One vertex element in short form: the byte offset inside the vertex, a `D3DDECLUSAGE`, the usage
// index and a `D3DDECLTYPE`. `Write` supplies the stream and the method.
struct Element {
    WORD Offset;
    BYTE Usage;
    BYTE Index;
    BYTE Type;
};

// Returns the index just past the last entry written, so the caller can place `D3DDECL_END` there
// or keep appending from that index.
int Write(const Element* elements, int count, D3DVERTEXELEMENT9* out, int at) {
    for (int k = 0; k < count; ++k)
        out[at++] = D3DVERTEXELEMENT9{0, elements[k].Offset, elements[k].Type, D3DDECLMETHOD_DEFAULT, elements[k].Usage,
                                      elements[k].Index};
    return at;
}

// Short aliases that keep each layout table on a few lines.
constexpr BYTE P = D3DDECLUSAGE_POSITION, N = D3DDECLUSAGE_NORMAL, C = D3DDECLUSAGE_COLOR,
               T = D3DDECLUSAGE_TEXCOORD, TG = D3DDECLUSAGE_TANGENT, BN = D3DDECLUSAGE_BINORMAL,
               BI = D3DDECLUSAGE_BLENDINDICES, BW = D3DDECLUSAGE_BLENDWEIGHT;
constexpr BYTE F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, F4 = D3DDECLTYPE_FLOAT4,
               COL = D3DDECLTYPE_D3DCOLOR, UB4 = D3DDECLTYPE_UBYTE4;

}  // namespace

// Returns the number of elements written, not counting the end marker, and the array then holds
// that many plus one. An out-of-range type returns -1 and leaves `out` untouched. The array needs
// room for 11 entries, which is t9's 10 elements plus the end.
int Graphics_D3D9_BatchDeclarationElements(int type, D3DVERTEXELEMENT9* out) {
    static const Element t0[] = {{0, P, 0, F4}, {16, C, 0, COL}, {20, T, 0, F2}};
    static const Element t1[] = {{0, P, 0, F4}, {16, C, 0, COL}};
    static const Element t3[] = {{0, P, 0, F4}, {16, C, 0, COL}, {20, C, 1, COL}, {24, T, 0, F2}, {32, T, 1, F2}};
    static const Element t5[] = {{0, P, 0, F3}, {12, C, 0, COL}};
    static const Element t6[] = {{0, P, 0, F3}, {12, C, 0, COL}, {16, T, 0, F2}};
    static const Element t7[] = {{0, P, 0, F3},   {12, N, 0, F3},  {24, C, 0, COL},
                                 {28, C, 1, COL}, {32, T, 0, F2},  {40, T, 1, F2}};
    static const Element t8[] = {{0, P, 0, F3},  {12, P, 1, F4},  {28, N, 0, F3},  {40, TG, 0, F3}, {52, BN, 0, F3},
                                 {64, C, 0, COL}, {68, C, 1, COL}, {72, T, 0, F2}, {80, T, 1, F2}};
    static const Element t9[] = {{0, P, 0, F4},  {16, C, 0, COL}, {20, T, 0, F2}, {28, T, 1, F2}, {36, T, 2, F2},
                                 {44, T, 3, F2}, {52, T, 4, F2},  {60, T, 5, F2}, {68, T, 6, F2}, {76, T, 7, F2}};
    struct List {
        const Element* Elements;
        int Count;
    };
    // One entry per batch type, and each count must equal its array's length. Types 2, 4, 10 and
    // 11 reuse t0, t3, t7 and t8, so they get the same layout as other types but their own
    // declaration objects.
    static const List lists[D3D9BatchDeclarationCount] = {{t0, 3}, {t1, 2}, {t0, 3}, {t3, 5},  {t3, 5}, {t5, 2},
                                                          {t6, 3}, {t7, 6}, {t8, 9}, {t9, 10}, {t7, 6}, {t8, 9}};
    if (type < 0 || type >= D3D9BatchDeclarationCount) return -1;
    const int n = Write(lists[type].Elements, lists[type].Count, out, 0);
    out[n] = D3DDECL_END;
    return n;
}

// Writes the head chosen by layout and skinning, then `texCoords` four-float coordinates with
// usage indices 0 upward, then the end marker. Any argument out of range returns -1. The largest
// case needs 10 + 8 + 1 = 19 entries.
int Graphics_D3D9_ModelDeclarationElements(int layout, int skinning, int texCoords, D3DVERTEXELEMENT9* out) {
    // Heads by layout and skinning (rigid, four bones, eight bones), and where the texture coordinates start.
    static const Element h00[] = {{0, P, 0, F3}, {12, N, 0, F3}, {24, C, 0, COL}, {28, C, 1, COL}};
    static const Element h01[] = {{0, P, 0, F3},  {12, BI, 0, UB4}, {16, BW, 0, F4},
                                  {32, N, 0, F3}, {44, C, 0, COL},  {48, C, 1, COL}};
    static const Element h02[] = {{0, P, 0, F3},   {12, BI, 0, UB4}, {16, BI, 1, UB4}, {20, BW, 0, F4},
                                  {36, BW, 1, F4}, {52, N, 0, F3},   {64, C, 0, COL},  {68, C, 1, COL}};
    static const Element h10[] = {{0, P, 0, F3},  {12, TG, 0, F3}, {24, BN, 0, F3},
                                  {36, N, 0, F3}, {48, C, 0, COL}, {52, C, 1, COL}};
    static const Element h11[] = {{0, P, 0, F3},   {12, BI, 0, UB4}, {16, BW, 0, F4}, {32, TG, 0, F3},
                                  {44, BN, 0, F3}, {56, N, 0, F3},   {68, C, 0, COL}, {72, C, 1, COL}};
    static const Element h12[] = {{0, P, 0, F3},   {12, BI, 0, UB4}, {16, BI, 1, UB4}, {20, BW, 0, F4},
                                  {36, BW, 1, F4}, {52, TG, 0, F3},  {64, BN, 0, F3},  {76, N, 0, F3},
                                  {88, C, 0, COL}, {92, C, 1, COL}};
    struct Head {
        const Element* Elements;
        int Count;
        int TexCoordOffset;
    };
    // `TexCoordOffset` is the head's byte size, which is where the first coordinate starts. For
    // example, h00 has 12 + 12 + 4 + 4 = 32 bytes.
    static const Head heads[2][3] = {{{h00, 4, 32}, {h01, 6, 52}, {h02, 8, 72}},
                                     {{h10, 6, 56}, {h11, 8, 76}, {h12, 10, 96}}};
    if (layout < 0 || layout > 1 || skinning < 0 || skinning > 2 || texCoords < 0 || texCoords > 8) return -1;
    const Head& h = heads[layout][skinning];
    int n = Write(h.Elements, h.Count, out, 0);
    // Example with layout 1, skinning 2 and texCoords 3: the head has 10 elements, the coordinates
    // sit at offsets 96, 112 and 128, and the end marker lands in out[13]. The function returns
    // 13.
    for (int k = 0; k < texCoords; ++k)
        out[n++] = D3DVERTEXELEMENT9{0, static_cast<WORD>(h.TexCoordOffset + 16 * k), F4, D3DDECLMETHOD_DEFAULT, T,
                                     static_cast<BYTE>(k)};
    out[n] = D3DDECL_END;
    return n;
}

// A creation that fails leaves its slot null, and the function returns 0 whatever happened.
int Graphics_D3D9_CreateVertexDeclarations() {
    Graphics_D3D9_ReleaseVertexDeclarations();
    // 32 entries is more than the largest list, which needs 19 entries.
    D3DVERTEXELEMENT9 elements[32];
    for (int layout = 0; layout < 2; ++layout)
        for (int skinning = 0; skinning < 3; ++skinning)
            for (int texCoords = 0; texCoords < 9; ++texCoords) {
                // The index layout*27 + skinning*9 + texCoords covers 0 to 53 with no gaps. For
                // example, layout 1, skinning 2 and texCoords 8 gives 27 + 18 + 8 = 53.
                IDirect3DVertexDeclaration9*& slot = D3D9Declarations.Model[layout * 27 + skinning * 9 + texCoords];
                Graphics_D3D9_ModelDeclarationElements(layout, skinning, texCoords, elements);
                if (D3D9Dev_CreateVertexDeclaration(elements, &slot) < 0) slot = nullptr;
            }
    for (int type = 0; type < D3D9BatchDeclarationCount; ++type) {
        Graphics_D3D9_BatchDeclarationElements(type, elements);
        if (D3D9Dev_CreateVertexDeclaration(elements, &D3D9Declarations.Batch[type]) < 0)
            D3D9Declarations.Batch[type] = nullptr;
    }
    return 0;
}

int Graphics_D3D9_ReleaseVertexDeclarations() {
    // Without a device this returns at once and leaves every stored pointer as it is.
    if (D3D9DeviceInfo.Device == nullptr) return 0;
    Graphics_D3D9_ApplyVertexShaderNone(0);
    Graphics_D3D9_ApplyPixelShaderNone(0);
    for (IDirect3DVertexDeclaration9*& d : D3D9Declarations.Model)
        if (d != nullptr) d->Release(), d = nullptr;
    for (IDirect3DVertexDeclaration9*& d : D3D9Declarations.Batch)
        if (d != nullptr) d->Release(), d = nullptr;
    return 0;
}

}  // namespace RaZod
