// Reads the demo's source text (demo/demo.txt): settings, databases, common events, tile sets, maps and images.
#include "tools/demo/DemoSource.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace DemoSource {

namespace {

std::vector<std::string> SplitWords(const std::string& line, bool& ok) {
    std::vector<std::string> words;
    std::size_t i = 0;
    ok = true;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '\\' && i < line.size()) {
                    char next = line[i++];
                    word += next == 'n' ? '\n' : next;
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    word += c;
                }
            }
            // An unclosed quote still keeps the collected word, but ok turns false and Read
            // rejects the whole line.
            if (!closed) ok = false;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
        }
        // A quoted empty string "" still yields a word, an empty one, so it can fill a slot.
        words.push_back(word);
    }
    return words;
}

// std::stoi skips leading whitespace and accepts a sign. Requiring every character to be used
// rejects trailing text such as 12x, and the catch turns empty, non-numeric or out-of-int-range
// words into false.
bool ToInt(const std::string& s, int& value) {
    try {
        std::size_t used = 0;
        value = std::stoi(s, &used);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

// Converts words[from, to) in order, clearing values first, so the caller must keep to within
// words.size(). It returns false at the first word that is not a whole number, leaving the earlier
// values in place.
bool ToInts(const std::vector<std::string>& words, std::size_t from, std::size_t to, std::vector<int>& values) {
    values.clear();
    for (std::size_t i = from; i < to; ++i) {
        int v;
        if (!ToInt(words[i], v)) return false;
        values.push_back(v);
    }
    return true;
}

// A 24-bit BMP (bottom-up rows) of a radial grey gradient: black at the centre, white at the corners.
std::vector<std::uint8_t> RadialGradientBmp(int width, int height) {
    // Each BMP row is padded to a multiple of four bytes: width 5 needs 15 bytes and gets 16.
    const int stride = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(stride * height);
    std::vector<std::uint8_t> b{'B', 'M'};
    auto put = [&b](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // The 14-byte file header holds the total size, a reserved word and the pixel offset 54 (14
    // header bytes plus 40 info bytes).
    put(54 + pixelBytes, 4);
    put(0, 4);
    put(54, 4);
    // The 40-byte info header holds its own size, the width and a positive height, which means
    // bottom-up rows. Then come one plane and 24 bits per pixel, followed by six zero words for
    // compression, image size, resolutions and palette counts.
    put(40, 4);
    put(static_cast<std::uint32_t>(width), 4);
    put(static_cast<std::uint32_t>(height), 4);
    put(1, 2);
    put(24, 2);
    for (int i = 0; i < 6; ++i) put(0, 4);
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    const double far = std::sqrt(cx * cx + cy * cy);
    // Rows are emitted from the last y down to 0 because a positive height stores the bottom row
    // first.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
            // Distance is scaled to 0..255 against the centre-to-corner distance, and the + 0.5
            // rounds on truncation. Example: in a 3 x 3 image far is about 1.414, so a corner
            // gives 255 and an edge midpoint gives 180. A 1 x 1 image has far 0 and is black. The
            // grey goes to all three channels, so BMP's blue-first order does not matter.
            const auto v = static_cast<std::uint8_t>(far > 0 ? d * 255.0 / far + 0.5 : 0);
            for (int c = 0; c < 3; ++c) b.push_back(v);
        }
        for (int pad = width * 3; pad < stride; ++pad) b.push_back(0);
    }
    return b;
}

// The script that "command" lines add to: the last common event, or the last page when one was opened after it.
enum class ScriptOwner { None, CommonEvent, Page };

}  // namespace

// Adds to out without clearing it, one line at a time. A failure returns at once, leaving whatever
// was read before it in out.
bool Read(std::istream& in, DemoGame& out, std::string& error) {
    // current is the database that type, field and row lines add to; it points into the fixed
    // Databases array, so it stays valid. Until a database line sets it, those lines fail their
    // checks and are reported as unknown lines.
    DataWriter::DatabaseContent* current = nullptr;
    ScriptOwner owner = ScriptOwner::None;
    std::string line;
    // Counts every line, blank and comment lines included, so the number in an error matches the
    // file.
    int lineNumber = 0;
    auto fail = [&](const char* what) {
        error = std::to_string(lineNumber) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        bool ok;
        std::vector<std::string> w = SplitWords(line, ok);
        if (!ok) return fail("unclosed quote");
        if (w.empty() || w[0][0] == '#') continue;
        if (w[0] == "game" && w.size() == 2) {
            out.Game.Texts[0] = w[1];
        } else if (w[0] == "text" && w.size() == 3) {
            int index;
            if (!ToInt(w[1], index) || index < 0 || index > 100) return fail("text INDEX VALUE");
            // Texts grows to fit the index, so text 5 on a shorter list adds empty entries before
            // it.
            if (out.Game.Texts.size() <= static_cast<std::size_t>(index)) out.Game.Texts.resize(static_cast<std::size_t>(index) + 1);
            out.Game.Texts[static_cast<std::size_t>(index)] = w[2];
        } else if (w[0] == "set" && w.size() == 4) {
            int index, value;
            if (!ToInt(w[2], index) || !ToInt(w[3], value) || index < 0 || index > 200) return fail("bad setting");
            if (w[1] == "byte") {
                if (out.Game.Bytes.size() <= static_cast<std::size_t>(index)) out.Game.Bytes.resize(static_cast<std::size_t>(index) + 1);
                // The value is narrowed to the stored type, so set byte 3 200 stores -56; only
                // -128..127 for bytes and -32768..32767 for words keep their value.
                out.Game.Bytes[static_cast<std::size_t>(index)] = static_cast<std::int8_t>(value);
            } else if (w[1] == "word") {
                if (out.Game.Words.size() <= static_cast<std::size_t>(index)) out.Game.Words.resize(static_cast<std::size_t>(index) + 1);
                out.Game.Words[static_cast<std::size_t>(index)] = static_cast<std::int16_t>(value);
            } else {
                return fail("set byte or set word");
            }
        } else if (w[0] == "database" && w.size() == 2) {
            // The three names select Databases[0], [1] and [2].
            if (w[1] == "user")
                current = &out.Databases[0];
            else if (w[1] == "system")
                current = &out.Databases[1];
            else if (w[1] == "variable")
                current = &out.Databases[2];
            else
                return fail("database user, system or variable");
        } else if (w[0] == "type" && w.size() == 2 && current) {
            DataWriter::DatabaseType type;
            type.Name = w[1];
            current->Types.push_back(type);
        } else if (w[0] == "field" && (w.size() == 3 || w.size() == 4) && current && !current->Types.empty()) {
            DataWriter::DatabaseField field;
            field.Name = w[1];
            field.Numeric = w[2] == "number";
            if (!field.Numeric && w[2] != "string") return fail("field kind number or string");
            if (w.size() == 4 && !ToInt(w[3], field.Initial)) return fail("bad initial value");
            current->Types.back().Fields.push_back(field);
        } else if (w[0] == "row" && w.size() >= 2 && current && !current->Types.empty()) {
            DataWriter::DatabaseType& type = current->Types.back();
            DataWriter::DatabaseRowContent row;
            std::size_t next = 2;
            // A row line is a name then one value per field, in field order. Numbers go to Numbers
            // and strings to Strings. Example: with fields hp number and title string, row Slime
            // 10 Boss gives Numbers {10} and Strings {Boss}.
            if (w.size() != type.Fields.size() + 2) return fail("row values do not match the fields");
            for (const auto& field : type.Fields) {
                if (field.Numeric) {
                    int value;
                    if (!ToInt(w[next++], value)) return fail("bad number in row");
                    row.Numbers.push_back(value);
                } else {
                    row.Strings.push_back(w[next++]);
                }
            }
            // DataNames and Rows grow together, so index i names row i.
            type.DataNames.push_back(w[1]);
            type.Rows.push_back(row);
        } else if (w[0] == "commonevent" && (w.size() == 5 || w.size() == 6)) {
            std::vector<int> v;
            // Takes three numbers (trigger, condition variable, condition value) or four with the
            // return slot.
            if (!ToInts(w, 2, w.size(), v)) return fail("bad common event numbers");
            DataWriter::CommonEventContent e;
            // Ids follow file order from 0, so the third common event gets Id 2.
            e.Id = static_cast<std::int32_t>(out.CommonEvents.Events.size());
            e.Name = w[1];
            e.Trigger = static_cast<std::uint8_t>(v[0]);
            e.ConditionVariable = v[1];
            e.ConditionValue = v[2];
            // Without a return slot the record ends after its first section; with one it carries all four.
            if (v.size() == 4) {
                e.ReturnSlot = v[3];
            } else {
                e.SectionBytes = {143, 143};
            }
            out.CommonEvents.Events.push_back(e);
            // Later command lines go to this event's script until a map, event or page line
            // changes the owner.
            owner = ScriptOwner::CommonEvent;
        } else if (w[0] == "command" && w.size() >= 3 && owner != ScriptOwner::None) {
            DataWriter::CommandContent c;
            std::size_t slash = 1;
            while (slash < w.size() && w[slash] != "/") ++slash;
            std::vector<int> v;
            // Needs at least an indent and a code before the slash, and the code becomes Args[0].
            // Example: command 0 101 5 / hello gives Indent 0, Args {101, 5} and Texts {hello}.
            if (!ToInts(w, 1, slash, v) || v.size() < 2) return fail("command INDENT CODE ARGS... [/ TEXTS...]");
            c.Indent = static_cast<std::uint8_t>(v[0]);
            c.Args.assign(v.begin() + 1, v.end());
            for (std::size_t i = slash + 1; i < w.size(); ++i) c.Texts.push_back(w[i]);
            // owner is Page only after a page line and map or event lines reset it, so the last
            // map's last event has a last page here.
            if (owner == ScriptOwner::CommonEvent)
                out.CommonEvents.Events.back().Script.Commands.push_back(c);
            else
                out.Maps.back().Content.Events.back().Pages.back().Script.Commands.push_back(c);
        } else if (w[0] == "tileset" && w.size() >= 2 && w.size() <= 34) {
            DataWriter::TileSetContent t;
            t.Name = w[1];
            // Words after the name fill Images from index 0; the size limit of 34 words allows at
            // most 32 names.
            for (std::size_t i = 2; i < w.size(); ++i) t.Images[i - 2] = w[i];
            out.TileSets.Sets.push_back(t);
        } else if (w[0] == "chips" && w.size() == 2 && !out.TileSets.Sets.empty()) {
            int count;
            if (!ToInt(w[1], count) || count < 32 || count > 100000) return fail("chips COUNT (32 or more)");
            auto& t = out.TileSets.Sets.back();
            // Resets both per-chip arrays to count zeros, dropping earlier chip lines for this
            // tile set.
            t.Tags.assign(static_cast<std::size_t>(count), 0);
            t.Flags.assign(static_cast<std::size_t>(count), 0);
        } else if (w[0] == "chip" && w.size() == 4 && !out.TileSets.Sets.empty()) {
            std::vector<int> v;
            auto& t = out.TileSets.Sets.back();
            // INDEX must lie below the size that a chips line gave Flags; TAG is narrowed to a
            // byte.
            if (!ToInts(w, 1, 4, v) || v[0] < 0 || v[0] >= static_cast<int>(t.Flags.size())) return fail("chip INDEX TAG FLAG");
            t.Tags[static_cast<std::size_t>(v[0])] = static_cast<std::uint8_t>(v[1]);
            t.Flags[static_cast<std::size_t>(v[0])] = v[2];
        } else if (w[0] == "map" && w.size() == 6) {
            std::vector<int> v;
            // v holds TILESET, WIDTH and HEIGHT; each side must be 1..500.
            if (!ToInts(w, 3, 6, v) || v[1] < 1 || v[2] < 1 || v[1] > 500 || v[2] > 500) return fail("map FILE NAME TILESET WIDTH HEIGHT");
            DemoMap m;
            m.File = w[1];
            m.Content.Name = w[2];
            m.Content.TileSet = v[0];
            m.Content.Width = v[1];
            m.Content.Height = v[2];
            // Holds three layers of width * height cells, all EmptyCell: a 20 x 15 map holds 900.
            m.Content.Cells.assign(static_cast<std::size_t>(3 * v[1] * v[2]), EmptyCell);
            out.Maps.push_back(m);
            // A command line after a map line, before any page, now falls through to "unknown
            // line".
            owner = ScriptOwner::None;
        } else if (w[0] == "fill" && w.size() == 7 && !out.Maps.empty()) {
            std::vector<int> v;
            DemoMap& m = out.Maps.back();
            int width = m.Content.Width, height = m.Content.Height;
            // The rectangle must lie inside the map; a zero width or height passes and writes
            // nothing.
            if (!ToInts(w, 1, 7, v) || v[0] < 0 || v[0] > 2 || v[1] < 0 || v[2] < 0 || v[3] < 0 || v[4] < 0 ||
                v[1] + v[3] > width || v[2] + v[4] > height)
                return fail("fill LAYER X Y WIDTH HEIGHT VALUE inside the map");
            for (int x = v[1]; x < v[1] + v[3]; ++x)
                for (int y = v[2]; y < v[2] + v[4]; ++y)
                    m.Content.Cells[static_cast<std::size_t>((v[0] * width + x) * height + y)] = v[5];
        } else if (w[0] == "event" && w.size() == 5 && !out.Maps.empty()) {
            std::vector<int> v;
            // ToInts stores X and Y, then ID is appended, so v is {X, Y, ID}. If ToInts fails, the
            // || stops before ID is read.
            if (!ToInts(w, 3, 5, v) || !ToInt(w[1], v.emplace_back())) return fail("event ID NAME X Y");
            DataWriter::EventContent e;
            e.Id = v[2];
            e.Name = w[2];
            e.X = v[0];
            e.Y = v[1];
            // The event starts with no pages, and the check after the loop rejects any event still
            // without one.
            e.Pages.clear();
            out.Maps.back().Content.Events.push_back(e);
            owner = ScriptOwner::None;
        } else if (w[0] == "page" && w.size() == 5 && !out.Maps.empty() && !out.Maps.back().Content.Events.empty()) {
            std::vector<int> v;
            // v holds GRAPHIC, TRIGGER and DIRECTION, while FILE (w[2]) stays text.
            if (!ToInt(w[1], v.emplace_back()) || !ToInt(w[3], v.emplace_back()) || !ToInt(w[4], v.emplace_back()))
                return fail("page GRAPHIC FILE TRIGGER DIRECTION");
            DataWriter::PageContent p;
            p.GraphicNumber = v[0];
            p.GraphicFile = w[2];
            p.Trigger = static_cast<std::uint8_t>(v[1]);
            p.Direction = static_cast<std::uint8_t>(v[2]);
            out.Maps.back().Content.Events.back().Pages.push_back(p);
            // Lets the following condition, route, move and command lines address this page.
            owner = ScriptOwner::Page;
        } else if (w[0] == "condition" && w.size() == 5 && owner == ScriptOwner::Page) {
            std::vector<int> v;
            // INDEX picks one of four condition slots, 0..3, shared by Operators, Left and Right.
            if (!ToInts(w, 1, 5, v) || v[0] < 0 || v[0] > 3) return fail("condition INDEX OPERATOR LEFT RIGHT");
            auto& p = out.Maps.back().Content.Events.back().Pages.back();
            p.Operators[static_cast<std::size_t>(v[0])] = static_cast<std::uint8_t>(v[1]);
            p.Left[static_cast<std::size_t>(v[0])] = v[2];
            p.Right[static_cast<std::size_t>(v[0])] = v[3];
        } else if (w[0] == "route" && w.size() == 7 && owner == ScriptOwner::Page) {
            std::vector<int> v;
            // All six numbers are narrowed to bytes.
            if (!ToInts(w, 1, 7, v)) return fail("route TYPE ANIMATION SPEED FREQUENCY OPTIONS FLAGS");
            auto& r = out.Maps.back().Content.Events.back().Pages.back().Route;
            r.MoveType = static_cast<std::uint8_t>(v[0]);
            r.AnimationSpeed = static_cast<std::uint8_t>(v[1]);
            r.MoveSpeed = static_cast<std::uint8_t>(v[2]);
            r.Frequency = static_cast<std::uint8_t>(v[3]);
            r.Options = static_cast<std::uint8_t>(v[4]);
            r.RouteFlags = static_cast<std::uint8_t>(v[5]);
        } else if (w[0] == "move" && w.size() >= 2 && owner == ScriptOwner::Page) {
            std::vector<int> v;
            // The code must be 0..255 and any words after it become its arguments, possibly none.
            if (!ToInts(w, 1, w.size(), v) || v[0] < 0 || v[0] > 255) return fail("move CODE ARGS...");
            DataWriter::MoveStep step;
            step.Code = static_cast<std::uint8_t>(v[0]);
            step.Args.assign(v.begin() + 1, v.end());
            out.Maps.back().Content.Events.back().Pages.back().Route.Steps.push_back(step);
        } else if (w[0] == "gradient" && w.size() == 4) {
            std::vector<int> v;
            // Each side must be 1..4096; the image bytes are built here and stored under the given
            // file name.
            if (!ToInts(w, 2, 4, v) || v[0] < 1 || v[1] < 1 || v[0] > 4096 || v[1] > 4096)
                return fail("gradient FILE WIDTH HEIGHT");
            out.Images.push_back({w[1], RadialGradientBmp(v[0], v[1])});
        } else {
            return fail("unknown line");
        }
    }
    // This runs after every line is read, because a page may follow its event line anywhere later
    // in the file.
    for (const DemoMap& m : out.Maps)
        for (const auto& e : m.Content.Events)
            if (e.Pages.empty()) return fail("an event without pages");
    return true;
}

}  // namespace DemoSource
