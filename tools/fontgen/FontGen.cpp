// TrueType and BDF writers for test faces, and the faces the font tests use.
#include "tools/fontgen/FontGen.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>

namespace FontGen {

namespace {

// Builds big-endian sfnt data, writing every multi-byte value high byte first. U16 keeps only the
// low 16 bits of its argument, so I16 of -1 writes FF FF.
struct Writer {
    Bytes b;
    void U8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
    void U16(unsigned v) { U8(v >> 8), U8(v); }
    void U24(unsigned v) { U8(v >> 16), U8(v >> 8), U8(v); }
    void U32(std::uint32_t v) { U16(v >> 16), U16(v & 0xFFFF); }
    void I16(int v) { U16(static_cast<unsigned>(v) & 0xFFFF); }
    void Zeros(std::size_t n) { b.insert(b.end(), n, 0); }
    // Put16 and Put32 overwrite bytes already written. They serve fields whose value is known only
    // after later data, such as the cmap 14 length and head's checkSumAdjustment.
    void Put16(std::size_t at, unsigned v) {
        b[at] = static_cast<std::uint8_t>(v >> 8);
        b[at + 1] = static_cast<std::uint8_t>(v);
    }
    void Put32(std::size_t at, std::uint32_t v) { Put16(at, v >> 16), Put16(at + 2, v & 0xFFFF); }
};

// searchRange, entrySelector and rangeShift of n entries of `size` bytes.
void SearchFields(Writer& w, unsigned n, unsigned size) {
    // power ends as the largest power of two not above n. For 11 table entries of 16 bytes this
    // gives searchRange 128, entrySelector 3 and rangeShift 176 - 128 = 48. Every caller passes n
    // of at least 1.
    unsigned power = 1, log = 0;
    while (power * 2 <= n) power *= 2, ++log;
    w.U16(power * size);
    w.U16(log);
    w.U16(n * size - power * size);
}

// Ink bounds in font units. empty stays true until the first square, so a glyph with no '#' has no
// box.
struct Box {
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool empty = true;
};

// One square contour per set pixel, clockwise.
Bytes GlyphOutline(const TtfSpec& s, const TtfGlyph& g, Box* box, int* points, int* contours) {
    // Row r of a glyph whose top is t covers y from (t - r - 1) * pixel to (t - r) * pixel. With
    // top 8 and pixel 100, row 0 spans 700 to 800; column c starts at (left + c) * pixel.
    std::vector<std::pair<int, int>> squares;  // bottom-left corners in font units
    for (std::size_t r = 0; r < g.rows.size(); ++r)
        for (std::size_t c = 0; c < g.rows[r].size(); ++c)
            if (g.rows[r][c] == '#')
                squares.emplace_back((g.left + static_cast<int>(c)) * s.pixel,
                                     (g.top - static_cast<int>(r) - 1) * s.pixel);
    *points = static_cast<int>(squares.size()) * 4;
    *contours = static_cast<int>(squares.size());
    Writer w;
    // A blank glyph yields zero bytes, which loca records as a zero-length entry; box stays empty
    // and points and contours stay 0.
    if (squares.empty()) return w.b;
    // The caller's box must start empty, and it is grown to cover every square.
    Box& bb = *box;
    for (auto [x, y] : squares) {
        if (bb.empty) bb = Box{x, y, x + s.pixel, y + s.pixel, false};
        bb.xMin = std::min(bb.xMin, x), bb.yMin = std::min(bb.yMin, y);
        bb.xMax = std::max(bb.xMax, x + s.pixel), bb.yMax = std::max(bb.yMax, y + s.pixel);
    }
    // The simple-glyph header holds the contour count, then the bounding box.
    w.I16(static_cast<int>(squares.size()));
    w.I16(bb.xMin), w.I16(bb.yMin), w.I16(bb.xMax), w.I16(bb.yMax);
    // Each square is one four-point contour, so contour i ends at point 4i + 3.
    for (std::size_t i = 0; i < squares.size(); ++i) w.U16(static_cast<unsigned>(i * 4 + 3));
    w.U16(0);  // no instructions
    for (std::size_t i = 0; i < squares.size() * 4; ++i) w.U8(0x01);  // on curve, 16-bit deltas
    int px = 0, py = 0;
    std::vector<std::pair<int, int>> all;
    for (auto [x, y] : squares) {
        // clockwise: bottom-left, top-left, top-right, bottom-right
        all.emplace_back(x, y);
        all.emplace_back(x, y + s.pixel);
        all.emplace_back(x + s.pixel, y + s.pixel);
        all.emplace_back(x + s.pixel, y);
    }
    // Coordinates are stored as deltas from the previous point, starting from 0,0 and running on
    // across contours. All x values come before all y values.
    for (auto [x, y] : all) w.I16(x - px), px = x;
    for (auto [x, y] : all) w.I16(y - py), py = y;
    while (w.b.size() % 4) w.U8(0);
    return w.b;
}

Bytes NameTable(const TtfSpec& s) {
    // The Regular style is left out of the full name. The PostScript name is the full name without
    // spaces, so Razod Square Bold becomes RazodSquareBold.
    const std::string full = s.family + (s.style == "Regular" ? "" : " " + s.style);
    std::string ps;
    for (char c : full)
        if (c != ' ') ps.push_back(c);
    const std::pair<int, std::string> names[] = {{1, s.family}, {2, s.style}, {4, full}, {6, ps}};
    Writer w;
    // Format 0 header: four records, with strings starting after the 6-byte header and the four
    // 12-byte records.
    w.U16(0);
    w.U16(4);
    w.U16(6 + 12 * 4);
    Writer strings;
    for (const auto& [id, text] : names) {
        // Each record is Windows platform, Unicode BMP encoding, US English, then the name ID; IDs
        // 1, 2, 4 and 6 are already ascending. The length counts UTF-16 bytes, and each byte of
        // the name becomes one 16-bit unit.
        w.U16(3), w.U16(1), w.U16(0x409), w.U16(static_cast<unsigned>(id));
        w.U16(static_cast<unsigned>(text.size() * 2));
        w.U16(static_cast<unsigned>(strings.b.size()));
        for (unsigned char c : text) strings.U16(c);  // ASCII names
    }
    w.b.insert(w.b.end(), strings.b.begin(), strings.b.end());
    return w.b;
}

Bytes CmapTable(const TtfSpec& s) {
    // Maps each code to its glyph index. A code listed by more than one glyph goes to the last
    // such glyph, and the map keeps codes ascending as each subtable needs.
    std::map<std::uint32_t, unsigned> codes;
    for (std::size_t g = 0; g < s.glyphs.size(); ++g)
        for (std::uint32_t c : s.glyphs[g].codes) codes[c] = static_cast<unsigned>(g);
    // format 4
    Writer f4;
    std::vector<std::pair<std::uint32_t, unsigned>> bmp;
    for (auto [c, g] : codes)
        if (c < 0xFFFF) bmp.emplace_back(c, g);
    // One segment per code, plus the closing 0xFFFF segment, which is why 0xFFFF itself is left
    // out above. The length is the 16-byte header and pad plus four arrays of two bytes per
    // segment: codes V, A and T give 4 segments and length 48.
    const unsigned segments = static_cast<unsigned>(bmp.size()) + 1;
    f4.U16(4);
    f4.U16(16 + segments * 8);
    f4.U16(0);
    f4.U16(segments * 2);
    SearchFields(f4, segments, 2);
    // Each code gets its own segment, with start equal to end. The end codes come first, then the
    // reserved pad, then the start codes.
    for (auto [c, g] : bmp) f4.U16(c);
    f4.U16(0xFFFF);
    f4.U16(0);
    for (auto [c, g] : bmp) f4.U16(c);
    f4.U16(0xFFFF);
    // idDelta is the glyph minus the code, modulo 65536, so 'A' (65) at glyph 2 stores 65473. The
    // closing segment's delta of 1 maps 0xFFFF to glyph 0, and every idRangeOffset is 0.
    for (auto [c, g] : bmp) f4.U16((g - c) & 0xFFFF);
    f4.U16(1);
    for (unsigned i = 0; i < segments; ++i) f4.U16(0);
    // format 12
    Writer f12;
    // Format 12 has one group per code, with start and end equal, mapping to its glyph. The length
    // is a 16-byte header plus 12 bytes per group.
    f12.U16(12), f12.U16(0), f12.U32(16 + 12 * static_cast<std::uint32_t>(codes.size())), f12.U32(0);
    f12.U32(static_cast<std::uint32_t>(codes.size()));
    for (auto [c, g] : codes) f12.U32(c), f12.U32(c), f12.U32(g);
    // format 14: non-default variation sequences only
    std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, unsigned>>> bySelector;
    // Grouping by selector in a map gives the ascending selector records that format 14 requires.
    for (const TtfVariant& v : s.variants) bySelector[v.selector].emplace_back(v.base, static_cast<unsigned>(v.glyph));
    Writer f14;
    f14.U16(14);
    f14.U32(0);
    f14.U32(static_cast<std::uint32_t>(bySelector.size()));
    // Non-default tables follow the 10-byte header and the 11-byte records, each offset measured
    // from the subtable start. Default-UVS offsets stay 0.
    std::size_t tableAt = 10 + 11 * bySelector.size();
    Writer uvs;
    for (auto& [selector, list] : bySelector) {
        // Mappings within one selector are sorted by base character.
        std::sort(list.begin(), list.end());
        f14.U24(selector);
        f14.U32(0);
        f14.U32(static_cast<std::uint32_t>(tableAt + uvs.b.size()));
        uvs.U32(static_cast<std::uint32_t>(list.size()));
        for (auto [base, glyph] : list) uvs.U24(base), uvs.U16(glyph);
    }
    f14.b.insert(f14.b.end(), uvs.b.begin(), uvs.b.end());
    // The length field at byte 2 is known only now, so it is patched in here.
    f14.Put32(2, static_cast<std::uint32_t>(f14.b.size()));

    Writer w;
    const bool variants = !bySelector.empty();
    const unsigned tables = variants ? 3 : 2;
    w.U16(0);
    w.U16(tables);
    std::uint32_t offset = 4 + 8 * tables;
    // Encoding records go in platform-then-encoding order (0/5, 3/1, 3/10), and the subtables
    // follow in that same order. Each offset is therefore the header size plus the lengths of the
    // subtables before it.
    if (variants) w.U16(0), w.U16(5), w.U32(offset), offset += static_cast<std::uint32_t>(f14.b.size());
    w.U16(3), w.U16(1), w.U32(offset), offset += static_cast<std::uint32_t>(f4.b.size());
    w.U16(3), w.U16(10), w.U32(offset);
    if (variants) w.b.insert(w.b.end(), f14.b.begin(), f14.b.end());
    w.b.insert(w.b.end(), f4.b.begin(), f4.b.end());
    w.b.insert(w.b.end(), f12.b.begin(), f12.b.end());
    return w.b;
}

// Sums big-endian 32-bit words with unsigned wraparound, zero-filling a short tail. The zero fill
// matches the padding WriteTtf adds after each table.
std::uint32_t Checksum(const Bytes& t) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < t.size(); i += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = v << 8 | (i + k < t.size() ? t[i + k] : 0);
        sum += v;
    }
    return sum;
}

}  // namespace

Bytes WriteTtf(const TtfSpec& s) {
    // Built the same way as in CmapTable, so the kerning and OS/2 code see the same code-to-glyph
    // mapping as cmap.
    std::map<std::uint32_t, unsigned> glyphOf;
    for (std::size_t g = 0; g < s.glyphs.size(); ++g)
        for (std::uint32_t c : s.glyphs[g].codes) glyphOf[c] = static_cast<unsigned>(g);
    const unsigned numGlyphs = static_cast<unsigned>(s.glyphs.size());

    Writer glyf, loca, hmtx;
    Box all;
    int maxPoints = 0, maxContours = 0, maxAdvance = 0, minLeft = 0x7FFF, minRight = 0x7FFF, maxExtent = 0;
    for (const TtfGlyph& g : s.glyphs) {
        // loca uses long offsets (the final I16(1) in head) and gets one offset per glyph plus a
        // final end offset.
        loca.U32(static_cast<std::uint32_t>(glyf.b.size()));
        Box box;
        int points = 0, contours = 0;
        const Bytes outline = GlyphOutline(s, g, &box, &points, &contours);
        glyf.b.insert(glyf.b.end(), outline.begin(), outline.end());
        hmtx.U16(static_cast<unsigned>(g.advance));
        // hhea gives numberOfHMetrics as the glyph count, so each glyph has its own advance and
        // left side bearing. The bearing is the box's xMin, or 0 for a blank glyph.
        hmtx.I16(box.empty ? 0 : box.xMin);
        maxPoints = std::max(maxPoints, points), maxContours = std::max(maxContours, contours);
        maxAdvance = std::max(maxAdvance, g.advance);
        // Only glyphs with ink count toward the font box and the hhea bearing and extent figures.
        if (!box.empty) {
            if (all.empty) all = box;
            all.xMin = std::min(all.xMin, box.xMin), all.yMin = std::min(all.yMin, box.yMin);
            all.xMax = std::max(all.xMax, box.xMax), all.yMax = std::max(all.yMax, box.yMax);
            minLeft = std::min(minLeft, box.xMin);
            minRight = std::min(minRight, g.advance - box.xMax);
            maxExtent = std::max(maxExtent, box.xMax);
        }
    }
    loca.U32(static_cast<std::uint32_t>(glyf.b.size()));
    // 0x7FFF marks a value not yet set; with no inked glyph both bearings become 0.
    if (minLeft == 0x7FFF) minLeft = minRight = 0;

    Writer head;
    // checkSumAdjustment starts as 0 and is patched once the whole file exists. The fixed word
    // after it is the TrueType head magic number.
    head.U32(0x00010000), head.U32(0x00010000), head.U32(0), head.U32(0x5F0F3CF5);
    head.U16(0x000B), head.U16(static_cast<unsigned>(s.unitsPerEm));
    // These 16 zero bytes are the created and modified times.
    head.Zeros(16);
    head.I16(all.xMin), head.I16(all.yMin), head.I16(all.xMax), head.I16(all.yMax);
    // macStyle sets bit 1 for italic and bit 0 for weight 700 or more.
    head.U16((s.italic ? 2 : 0) | (s.weightClass >= 700 ? 1 : 0)), head.U16(8), head.I16(2), head.I16(1), head.I16(0);

    Writer hhea;
    hhea.U32(0x00010000), hhea.I16(s.ascender), hhea.I16(s.descender), hhea.I16(s.lineGap);
    hhea.U16(static_cast<unsigned>(maxAdvance)), hhea.I16(minLeft), hhea.I16(minRight), hhea.I16(maxExtent);
    hhea.I16(1), hhea.I16(0), hhea.I16(0), hhea.Zeros(8), hhea.I16(0), hhea.U16(numGlyphs);

    Writer maxp;
    maxp.U32(0x00010000), maxp.U16(numGlyphs), maxp.U16(static_cast<unsigned>(maxPoints));
    // A version 1.0 maxp with maxZones 2 and no composite glyphs; the 16 zero bytes cover its
    // remaining limits.
    maxp.U16(static_cast<unsigned>(maxContours)), maxp.U16(0), maxp.U16(0), maxp.U16(2), maxp.Zeros(16);

    Writer os2;
    int total = 0, counted = 0;
    for (const TtfGlyph& g : s.glyphs)
        if (g.advance > 0) total += g.advance, ++counted;
    // These are the lowest and highest mapped codes, or 0x20 for both when nothing is mapped. Both
    // are clamped to 0xFFFF when written.
    std::uint32_t firstChar = glyphOf.empty() ? 0x20 : glyphOf.begin()->first;
    std::uint32_t lastChar = glyphOf.empty() ? 0x20 : glyphOf.rbegin()->first;
    // xAvgCharWidth averages only positive advances, and is 0 if there are none.
    os2.U16(4), os2.I16(counted ? total / counted : 0), os2.U16(static_cast<unsigned>(s.weightClass)), os2.U16(5);
    os2.U16(0);
    for (int i = 0; i < 10; ++i) os2.I16(s.unitsPerEm / 10);
    os2.I16(0), os2.Zeros(10), os2.U32(1), os2.U32(0), os2.U32(0), os2.U32(0);
    os2.U8('R'), os2.U8('A'), os2.U8('Z'), os2.U8('O');
    // fsSelection marks italic; otherwise bold for weight 700 or more; otherwise regular.
    os2.U16(s.italic ? 0x01 : (s.weightClass >= 700 ? 0x20 : 0x40));
    os2.U16(std::min<std::uint32_t>(firstChar, 0xFFFF)), os2.U16(std::min<std::uint32_t>(lastChar, 0xFFFF));
    os2.I16(s.ascender), os2.I16(s.descender), os2.I16(s.lineGap);
    os2.U16(static_cast<unsigned>(s.winAscent)), os2.U16(static_cast<unsigned>(s.winDescent));
    // Code page range bit 0, then sxHeight of half an em, sCapHeight of seven tenths, default char
    // 0 and break char space.
    os2.U32(1), os2.U32(0), os2.I16(s.unitsPerEm / 2), os2.I16(s.unitsPerEm * 7 / 10), os2.U16(0), os2.U16(0x20);
    os2.U16(2);

    Writer post;
    // post version 3 carries no glyph names. Italic faces get a 16.16 italic angle of -12 degrees.
    post.U32(0x00030000), post.U32(s.italic ? 0xFFF40000u : 0), post.I16(-100), post.I16(50), post.U32(0), post.Zeros(16);

    Writer kern;
    std::vector<std::pair<std::uint32_t, int>> pairs;
    for (const TtfKern& k : s.kerning) {
        auto a = glyphOf.find(k.first), b = glyphOf.find(k.second);
        // Pairs whose characters lack a glyph are dropped. The key packs the left glyph into the
        // high 16 bits and the right glyph into the low 16, so sorting the keys gives the
        // left-then-right order that format 0 lookups need. In SquareFace, V-A (1<<16|2) sorts
        // before A-V (2<<16|1).
        if (a != glyphOf.end() && b != glyphOf.end()) pairs.emplace_back(a->second << 16 | b->second, k.value);
    }
    std::sort(pairs.begin(), pairs.end());
    // With no usable pair, the kern table is left out altogether.
    if (!pairs.empty()) {
        kern.U16(0), kern.U16(1);
        // One horizontal format-0 subtable, whose length is a 14-byte header plus 6 bytes per
        // pair.
        kern.U16(0), kern.U16(static_cast<unsigned>(14 + 6 * pairs.size())), kern.U16(0x0001);
        kern.U16(static_cast<unsigned>(pairs.size()));
        SearchFields(kern, static_cast<unsigned>(pairs.size()), 6);
        for (auto [key, value] : pairs) kern.U16(key >> 16), kern.U16(key & 0xFFFF), kern.I16(value);
    }

    std::vector<std::pair<std::string, Bytes>> tables = {
        {"OS/2", os2.b}, {"cmap", CmapTable(s)}, {"glyf", glyf.b}, {"head", head.b}, {"hhea", hhea.b},
        {"hmtx", hmtx.b}, {"loca", loca.b},      {"maxp", maxp.b}, {"name", NameTable(s)}, {"post", post.b}};
    if (!pairs.empty()) tables.emplace_back("kern", kern.b);
    // Sorting by tag gives the ascending directory order; uppercase OS/2 sorts before the
    // lowercase tags.
    std::sort(tables.begin(), tables.end());

    Writer out;
    out.U32(0x00010000);
    out.U16(static_cast<unsigned>(tables.size()));
    SearchFields(out, static_cast<unsigned>(tables.size()), 16);
    // Table data starts after the 12-byte offset header and the 16-byte records. Each table is
    // placed on a four-byte boundary.
    std::size_t offset = 12 + 16 * tables.size();
    for (const auto& [tag, data] : tables) {
        for (char c : tag) out.U8(static_cast<unsigned char>(c));
        // Checksums are taken while head's checkSumAdjustment is still 0, as the format defines
        // them.
        out.U32(Checksum(data));
        out.U32(static_cast<std::uint32_t>(offset));
        out.U32(static_cast<std::uint32_t>(data.size()));
        offset += (data.size() + 3) / 4 * 4;
    }
    std::size_t headAt = 0;
    for (const auto& [tag, data] : tables) {
        if (tag == "head") headAt = out.b.size();
        out.b.insert(out.b.end(), data.begin(), data.end());
        while (out.b.size() % 4) out.U8(0);
    }
    // checkSumAdjustment, at byte 8 of head, is set so the sum over the whole file becomes the
    // constant the format requires. It must come last because every byte feeds the sum.
    out.Put32(headAt + 8, 0xB1B0AFBAu - Checksum(out.b));
    return out.b;
}

TtfSpec SquareFace() {
    // 1,300 units to the em and 100 to a square: at height 16 (em 13 pixels, leading 3) one square is one pixel.
    TtfSpec s;
    // A glyph's index is its push order: 0 is .notdef, then V 1, A 2, T 3, a 4, W 5, space 6, g 7,
    // U+20B9F 8, U+845B 9 and the variant 10.
    auto glyph = [&](std::vector<std::uint32_t> codes, int advance, int left, int top, std::vector<std::string> rows) {
        s.glyphs.push_back(TtfGlyph{std::move(codes), advance, left, top, std::move(rows)});
    };
    glyph({}, 800, 1, 8, {"######", "#....#", "#....#", "#....#", "#....#", "#....#", "#....#", "######"});
    // Glyph 1 'V' and 2 'A' come in this order so that the kerning table's glyph order is not the character order.
    glyph({'V'}, 800, 0, 8, {"#.....#", "#.....#", ".#...#.", ".#...#.", "..#.#..", "..#.#..", "...#...", "...#..."});
    glyph({'A'}, 800, 0, 8, {"...#...", "..#.#..", "..#.#..", ".#...#.", ".#####.", "#.....#", "#.....#", "#.....#"});
    glyph({'T'}, 800, 0, 8, {"#######", "...#...", "...#...", "...#...", "...#...", "...#...", "...#...", "...#..."});
    glyph({'a'}, 700, 0, 5, {".###.", "....#", ".####", "#...#", ".####"});
    glyph({'W'}, 1684, 1, 8, {"#..........#", "#..........#", "#....#.....#", "#....#.....#", ".#..#.#...#.",
                              ".#..#.#...#.", "..##...###..", "..##...###.."});
    // Space and U+3000 share one blank glyph; it has no rows, so it has no outline.
    glyph({' ', 0x3000}, 500, 0, 0, {});
    glyph({'g'}, 700, 0, 5, {".####", "#...#", "#...#", ".####", "....#", "....#", "####."});  // below the baseline
    glyph({0x20B9F}, 1000, 1, 8, {"#......#", ".#....#.", "..#..#..", "...##...", "...##...", "..#..#..",
                                  ".#....#.", "#......#"});
    glyph({0x845B}, 1000, 1, 8, {"...##...", "...##...", "...##...", "########", "########", "...##...",
                                 "...##...", "...##..."});
    glyph({}, 1000, 1, 8, {"########", "#......#", "#.####.#", "#.#..#.#", "#.#..#.#", "#.####.#", "#......#",
                           "########"});  // the variant of U+845B with U+E0100
    // Kerning is given by character, and WriteTtf turns it into glyph pairs.
    s.kerning = {{'A', 'V', -123}, {'V', 'A', -123}, {'T', 'a', -250}};
    // Base U+845B with selector U+E0100 goes to glyph 10, the last glyph pushed.
    s.variants = {{0x845B, 0xE0100, 10}};
    return s;
}

namespace {

// Appends one printf-formatted piece of a BDF file.
__attribute__((format(printf, 2, 3))) void AppendFormatted(std::string& out, const char* format, ...) {
    // vsnprintf cuts any piece longer than 255 characters, so each call appends at most that much.
    char line[256];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

}  // namespace

std::string WriteBdf(const BdfSpec& s) {
    std::string out;
    // The widest advance or row, at least 1, serves as the bounding-box width and the average
    // width.
    int width = 1;
    for (const BdfGlyph& g : s.glyphs) {
        width = std::max(width, g.advance);
        for (const std::string& r : g.rows) width = std::max(width, static_cast<int>(r.size()));
    }
    AppendFormatted(out, "STARTFONT 2.1\n");
    // The XLFD name carries the pixel size, the size in decipoints, 75 dpi both ways, cell spacing
    // and the average width in tenths of a pixel.
    AppendFormatted(out, "FONT -razod-%s-medium-r-normal--%d-%d-75-75-c-%d-iso10646-1\n", s.family.c_str(),
                    s.pixelSize, s.pixelSize * 10, width * 10);
    AppendFormatted(out, "SIZE %d 75 75\n", s.pixelSize);
    // The box starts at x 0 and reaches descent pixels below the baseline.
    AppendFormatted(out, "FONTBOUNDINGBOX %d %d 0 %d\n", width, s.ascent + s.descent, -s.descent);
    // The count must match the eight property lines written next.
    AppendFormatted(out, "STARTPROPERTIES 8\n");
    AppendFormatted(out, "FAMILY_NAME \"%s\"\n", s.family.c_str());
    AppendFormatted(out, "WEIGHT_NAME \"Medium\"\nSLANT \"R\"\n");
    AppendFormatted(out, "PIXEL_SIZE %d\n", s.pixelSize);
    AppendFormatted(out, "FONT_ASCENT %d\nFONT_DESCENT %d\n", s.ascent, s.descent);
    AppendFormatted(out, "CHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\n");
    AppendFormatted(out, "ENDPROPERTIES\n");
    AppendFormatted(out, "CHARS %d\n", static_cast<int>(s.glyphs.size()));
    for (const BdfGlyph& g : s.glyphs) {
        int w = 0;
        for (const std::string& r : g.rows) w = std::max(w, static_cast<int>(r.size()));
        AppendFormatted(out, "STARTCHAR U+%04X\nENCODING %u\n", g.code, g.code);
        // SWIDTH is the advance in thousandths of an em at 75 dpi: advance 6 at pixel size 12
        // gives 6 * 72000 / 900 = 480.
        AppendFormatted(out, "SWIDTH %d 0\nDWIDTH %d 0\n", g.advance * 72000 / (s.pixelSize * 75), g.advance);
        // The bitmap width is the glyph's longest row, not its advance.
        AppendFormatted(out, "BBX %d %d %d %d\nBITMAP\n", w, static_cast<int>(g.rows.size()), g.left, g.bottom);
        for (const std::string& r : g.rows) {
            std::string hex;
            // Each row is padded to whole bytes, with the leftmost pixel in the top bit, so row
            // ..#.. of width 5 becomes 20. Columns past a short row's end read as clear.
            for (int byte = 0; byte < (w + 7) / 8; ++byte) {
                unsigned v = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const int x = byte * 8 + bit;
                    if (x < static_cast<int>(r.size()) && r[static_cast<std::size_t>(x)] == '#') v |= 0x80u >> bit;
                }
                char two[3];
                std::snprintf(two, sizeof two, "%02X", v);
                hex += two;
            }
            out += hex + "\n";
        }
        AppendFormatted(out, "ENDCHAR\n");
    }
    AppendFormatted(out, "ENDFONT\n");
    return out;
}

BdfSpec DotsFace() {
    BdfSpec s;
    // 'j' sits 1 pixel right of the origin with its bottom 2 pixels below the baseline. The space
    // has no rows, so its bitmap is empty.
    s.glyphs = {
        {' ', 6, 0, 0, {}},
        {'A', 6, 0, 0, {"..#..", ".#.#.", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'B', 6, 0, 0, {"####.", "#...#", "####.", "#...#", "#...#", "#...#", "####."}},
        {'j', 6, 1, -2, {"..#", "...", "..#", "..#", "..#", "#.#", ".#."}},
        {'W', 10, 0, 0, {"#.......#", "#.......#", "#...#...#", "#...#...#", ".#.#.#.#.", ".#.#.#.#.", "..#...#.."}},
    };
    return s;
}

std::string WriteInstalledFontsConfig(const std::string& dir) {
    const std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                             "  <dir>/usr/share/fonts/opentype/ipafont-gothic</dir>\n"
                             "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                             "  <cachedir>" + dir + "/fontconfig-cache</cachedir>\n</fontconfig>\n";
    const std::string path = dir + "/fonts.conf";
    return SaveFile(path, text.data(), text.size()) ? path : std::string();
}

bool SaveFile(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // fclose runs even after a short write. The result is true only when every byte was written
    // and the close succeeded.
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace FontGen
