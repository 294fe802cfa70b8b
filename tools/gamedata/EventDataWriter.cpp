// Writers of event scripts, CommonEvent.dat, ".common" files, map files and TileSetData.dat.
#include "tools/gamedata/EventDataWriter.h"

namespace DataWriter {

namespace {
// Counts are narrowed to the 32-bit integers the layouts store, with no range check.
std::int32_t Size(std::size_t n) { return static_cast<std::int32_t>(n); }
}  // namespace

void WriteRoute(ItemWriter& w, const RouteContent& r) {
    // Stored order: animation speed, move speed, frequency, move type, options, route flags.
    for (std::uint8_t b : {r.AnimationSpeed, r.MoveSpeed, r.Frequency, r.MoveType, r.Options, r.RouteFlags}) w.Byte(b);
    // The override replaces only the stored count. Every step is still written, so a test can make
    // the count disagree with the data that follows.
    w.Int(r.CountOverride.value_or(Size(r.Steps.size())));
    for (const MoveStep& s : r.Steps) {
        w.Byte(s.Code);
        // The argument count is a single byte, so a step with more than 255 arguments stores a
        // wrapped count.
        w.Byte(static_cast<std::uint8_t>(s.Args.size()));
        for (std::int32_t a : s.Args) w.Int(a);
        w.ShortText(s.Text);
    }
}

void WriteCommand(ItemWriter& w, const CommandContent& c) {
    // Both the override and the real size pass through int8 before being written as a byte. An
    // override of -1 is written as 255, and 130 arguments are stored as 130.
    w.Byte(static_cast<std::uint8_t>(c.ArgCountOverride.value_or(static_cast<std::int8_t>(c.Args.size()))));
    for (std::int32_t a : c.Args) w.Int(a);
    w.Byte(c.Indent);
    w.Byte(static_cast<std::uint8_t>(c.TextCountOverride.value_or(static_cast<std::int8_t>(c.Texts.size()))));
    for (const std::string& t : c.Texts) w.Text(t);
    // A one-byte flag (1 or 0) says whether a route record follows the command.
    w.Byte(c.Route ? 1 : 0);
    if (c.Route) WriteRoute(w, *c.Route);
}

void WriteScript(ItemWriter& w, const ScriptContent& s) {
    // The end command counts too: two commands plus the end command store 3.
    std::int32_t count = Size(s.Commands.size()) + (s.EndCommand ? 1 : 0);
    w.Int(s.CountOverride.value_or(count));
    for (const CommandContent& c : s.Commands) WriteCommand(w, c);
    // A default CommandContent is the end command: one argument, code 0, indent 0, no texts and no
    // route.
    if (s.EndCommand) WriteCommand(w, CommandContent());
}

void WritePage(ItemWriter& w, const PageContent& p) {
    w.Byte(0x79);
    w.Int(p.GraphicNumber);
    w.Text(p.GraphicFile);
    for (std::uint8_t b : {p.Direction, p.Frame, p.Opacity, p.Blend, p.Trigger}) w.Byte(b);
    for (std::uint8_t b : p.Operators) w.Byte(b);
    for (std::int32_t v : p.Left) w.Int(v);
    for (std::int32_t v : p.Right) w.Int(v);
    WriteRoute(w, p.Route);
    WriteScript(w, p.Script);
    // The extra bytes are written as given; only their count can be overridden.
    w.Int(p.ExtraCountOverride.value_or(Size(p.Extra.size())));
    for (std::uint8_t b : p.Extra) w.Byte(b);
    w.Byte(0x7A);
}

void WriteEvent(ItemWriter& w, const EventContent& e) {
    w.Byte(0x6F);
    w.Int(0x3039);
    w.Int(e.Id);
    w.Text(e.Name);
    w.Int(e.X);
    w.Int(e.Y);
    // The page count is written here, but the pages come after the extra bytes.
    w.Int(e.PageCountOverride.value_or(Size(e.Pages.size())));
    w.Int(Size(e.Extra.size()));
    for (std::uint8_t b : e.Extra) w.Byte(b);
    for (const PageContent& p : e.Pages) WritePage(w, p);
    w.Byte(0x70);
}

void WriteCommonEvent(ItemWriter& w, const CommonEventContent& e) {
    w.Byte(e.Lead);
    w.Int(e.Id);
    w.Byte(e.Trigger);
    w.Int(e.ConditionVariable);
    w.Int(e.ConditionValue);
    w.Byte(e.Settings[0]);
    w.Byte(e.Settings[1]);
    w.Text(e.Name);
    WriteScript(w, e.Script);
    w.Int(e.ExtraCountOverride.value_or(Size(e.Extra.size())));
    for (std::uint8_t b : e.Extra) w.Byte(b);
    // The note is written only when there are extra bytes. An override does not change this; only
    // the list's emptiness does.
    if (!e.Extra.empty()) w.Text(e.Note);
    // With the default bytes {144, 144, 145, 146, 146}, sections one through four are written. The
    // fifth byte, 146 at position 4, matches no branch, so it is written and ends the record.
    for (std::size_t i = 0; i < e.SectionBytes.size(); ++i) {
        std::uint8_t m = e.SectionBytes[i];
        w.Byte(m);
        if (i == 0) {
            // A first byte of 0 or 142 is written and ends the record without section one.
            if (m == 0 || m == 142) return;
            w.Int(Size(e.OneTexts.size()));
            for (const std::string& t : e.OneTexts) w.Text(t);
            w.Int(Size(e.OneBytes.size()));
            for (std::uint8_t b : e.OneBytes) w.Byte(b);
            w.Int(Size(e.OneTextLists.size()));
            for (const auto& list : e.OneTextLists) {
                w.Int(Size(list.size()));
                for (const std::string& t : list) w.Text(t);
            }
            w.Int(Size(e.OneNumberLists.size()));
            for (const auto& list : e.OneNumberLists) {
                w.Int(Size(list.size()));
                for (std::int32_t v : list) w.Int(v);
            }
            w.Int(Size(e.OneNumbers.size()));
            for (std::int32_t v : e.OneNumbers) w.Int(v);
        } else if (i == 1 && m == 144) {
            w.Int(e.TwoNumber);
            // Exactly 100 texts are written: missing ones are written empty and any beyond 100 are
            // dropped.
            for (std::size_t t = 0; t < 100; ++t) w.Text(t < e.TwoTexts.size() ? e.TwoTexts[t] : std::string());
        } else if (i == 2 && m == 145) {
            w.Text(e.ThreeText);
        } else if (i == 3 && m == 146) {
            w.Text(e.FourText);
            w.Int(e.ReturnSlot);
        } else {
            return;
        }
    }
}

std::vector<std::uint8_t> BuildCommonEventFile(const CommonEventFileContent& c) {
    ItemWriter w;
    w.Byte(c.Version);
    w.Int(c.CountOverride.value_or(Size(c.Events.size())));
    for (const CommonEventContent& e : c.Events) WriteCommonEvent(w, e);
    w.Byte(c.EndByte);
    return BuildFramedFile(FileKind::CommonEvent, w.Bytes(), c.Frame);
}

std::vector<std::uint8_t> BuildCommonFile(const std::vector<CommonEventContent>& events, bool utf8,
                                          std::optional<std::int32_t> countOverride) {
    ItemWriter w;
    // The two magic numbers differ only in their lowest byte, which marks UTF-8 texts or code-page
    // texts.
    w.Int(utf8 ? 0x030C386D : 0x030C386C);
    w.Int(countOverride.value_or(Size(events.size())));
    for (const CommonEventContent& e : events) WriteCommonEvent(w, e);
    return w.Bytes();
}

std::vector<std::uint8_t> BuildMapFile(const MapContent& c) {
    ItemWriter w;
    w.Int(0);
    w.Byte(c.Version);
    w.Text(c.Name);
    w.Int(c.TileSet);
    w.Int(c.Width);
    w.Int(c.Height);
    w.Int(c.EventCountOverride.value_or(Size(c.Events.size())));
    // The cells are written as given, with no check against 3 × width × height.
    if (c.Cells.empty()) {
        w.Int(-1);
    } else {
        for (std::int32_t v : c.Cells) w.Int(v);
    }
    for (const EventContent& e : c.Events) WriteEvent(w, e);
    w.Byte(0x66);
    return BuildFramedFile(FileKind::Map, w.Bytes(), c.Frame);
}

std::vector<std::uint8_t> BuildTileSetFile(const TileSetFileContent& c) {
    ItemWriter w;
    w.Byte(c.Version);
    w.Int(c.CountOverride.value_or(Size(c.Sets.size())));
    // Images per set depend on the version: 210 or later stores 32, 209 stores 16, and older
    // versions store 8. For version 207, only the first 8 Images are written and missing ones are
    // written empty.
    std::size_t images = c.Version >= 210 ? 32 : c.Version >= 209 ? 16 : 8;
    for (const TileSetContent& t : c.Sets) {
        w.Text(t.Name);
        for (std::size_t i = 0; i < images; ++i) w.Text(i < t.Images.size() ? t.Images[i] : std::string());
        w.Byte(t.Separator);
        w.Int(t.TagCountOverride.value_or(Size(t.Tags.size())));
        for (std::uint8_t b : t.Tags) w.Byte(b);
        // A zero byte always follows the tags, whatever their count.
        w.Byte(0);
        w.Int(t.FlagCountOverride.value_or(Size(t.Flags.size())));
        for (std::int32_t f : t.Flags) {
            // In version 207, each flag is cut to its low byte, so a flag of 0x1FF is stored as
            // 0xFF.
            if (c.Version == 207)
                w.Byte(static_cast<std::uint8_t>(f));
            else
                w.Int(f);
        }
    }
    w.Byte(c.EndByte);
    return BuildFramedFile(FileKind::TileSet, w.Bytes(), c.Frame);
}

}  // namespace DataWriter
