// The escape-code expander of event-command texts and the download's text hook.
#include "game/screen/EscapeExpand.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/Database.h"
#include "game/data/Download.h"
#include "game/data/EscapeCodes.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventLocation.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/CharacterMath.h"
#include "game/state/VariableStore.h"

namespace Game {

EscapeExpandServices EscapeServices;

namespace {

#ifndef NDEBUG
// Static initialisation runs on the main thread.
const std::thread::id kMainThread = std::this_thread::get_id();
#endif

const char kNotFound[] = "<<NotFound>>";
const char kErrorText[] = "<<ERROR>>";

using CharacterMath::Clamp32;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer read from `at` (not beyond `end`): white space skipped, an optional sign, then the digits up
// to the first byte that is no digit; no digits read 0. Digits beyond the int range saturate at its limits.
int ReadNumber(const std::string& text, std::size_t at, std::size_t end = std::string::npos) {
    end = std::min(end, text.size());
    std::size_t i = at;
    while (i < end && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr std::int64_t kBeyond = std::int64_t{1} << 31;
    std::int64_t value = 0;
    for (; i < end && IsDigit(text[i]); ++i) value = std::min(value * 10 + (text[i] - '0'), kBeyond);
    return Clamp32(negative ? -value : value);
}

std::string FormatNumber(const char* format, int value) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string UpToZero(const std::string& text) { return text.substr(0, text.find('\0')); }

void Report(std::string line1, std::string line2, std::string line3) {
    ReportError(true, std::move(line1), std::move(line2), std::move(line3));
}

// The bytes from the backslash up to and including the "[" of a code that takes an argument.
std::size_t CodeLength(int kind) {
    switch (kind) {
        case EscapeVariable:
        case EscapeStringVariable:
        case EscapeColour:
        case EscapeFontSize:
        case EscapeMargin:
        case EscapeLineSpacing:
        case EscapeIcon:
            return 3;
        case EscapeSelfVariable:
        case EscapeSystemString:
        case EscapeFont:
            return 6;
        case EscapeCommonSelf:
        case EscapeCharSpacing:
        case EscapeIconSize:
            return 7;
        case EscapeSystemVariable:
        case EscapePictureName:
        case EscapeUserDatabase:
        case EscapeVariableDatabase:
        case EscapeSystemDatabase:
            return 5;
        default:
            return 4;  // "\v1[" to "\v9[", "\sp[", "\iS[", "\mx[" and the other codes of two letters
    }
}

// The first line of the report of a code without its "]".
const char* MissingBracketText(int kind) {
    if (kind >= EscapeSpareVariable1 && kind <= EscapeSpareVariable9)
        return LocalizeTextUtf8(u"エラー：\\v?の「]」が見つかりません");
    switch (kind) {
        case EscapeVariable: return LocalizeTextUtf8(u"エラー：\\v[の「]」が見つかりません");
        case EscapeStringVariable: return LocalizeTextUtf8(u"エラー：\\sの「]」が見つかりません");
        case EscapeSelfVariable: return LocalizeTextUtf8(u"エラー：\\selfの「]」が見つかりません");
        case EscapeCommonSelf: return LocalizeTextUtf8(u"エラー：\\cselfの「]」が見つかりません");
        case EscapeSystemVariable: return LocalizeTextUtf8(u"エラー：\\sysの「]」が見つかりません");
        case EscapeSystemString: return LocalizeTextUtf8(u"エラー：\\sysSの「]」が見つかりません");
        case EscapeColour: return LocalizeTextUtf8(u"エラー：\\cの「]」が見つかりません");
        case EscapeFont: return LocalizeTextUtf8(u"エラー：\\fontの「]」が見つかりません");
        case EscapeFontSize: return LocalizeTextUtf8(u"エラー：\\fの「]」が見つかりません");
        case EscapeMargin: return LocalizeTextUtf8(u"エラー：\\mの「]」が見つかりません");
        case EscapeLineSpacing: return LocalizeTextUtf8(u"エラー：\\-の「]」が見つかりません");
        case EscapeSpeed: return LocalizeTextUtf8(u"エラー：\\spの「]」が見つかりません");
        case EscapeCharSpacing: return LocalizeTextUtf8(u"エラー：\\spaceの「]」が見つかりません");
        case EscapeIcon:
        case EscapeIconSized: return LocalizeTextUtf8(u"エラー：\\iの「]」が見つかりません");
        case EscapeMoveX: return LocalizeTextUtf8(u"エラー：\\mxの「]」が見つかりません");
        case EscapeMoveY: return LocalizeTextUtf8(u"エラー：\\myの「]」が見つかりません");
        case EscapeAbsoluteX: return LocalizeTextUtf8(u"エラー：\\axの「]」が見つかりません");
        case EscapeAbsoluteY: return LocalizeTextUtf8(u"エラー：\\ayの「]」が見つかりません");
        case EscapeEdgeWidth: return LocalizeTextUtf8(u"エラー：\\wE[の「]」が見つかりません");
        case EscapeEdgeColour: return LocalizeTextUtf8(u"エラー：\\cE[の「]」が見つかりません");
        case EscapeShadowColour: return LocalizeTextUtf8(u"エラー：\\cS[の「]」が見つかりません");
        case EscapeIconSize: return LocalizeTextUtf8(u"エラー：\\isize[の「]」が見つかりません");
        case EscapeBaseX: return LocalizeTextUtf8(u"エラー：\\bx[の「]」が見つかりません");
        case EscapeFontSizeStep: return LocalizeTextUtf8(u"エラー：\\f+[の「]」が見つかりません");
        case EscapePictureName: return LocalizeTextUtf8(u"エラー：\\pic[の「]」が見つかりません");
        default: return "";
    }
}

// The codes without an argument (and those whose argument text stays after the marker): what they are written
// as, and the marker they become.
struct FixedCode {
    int kind;
    const char* spelling;
    MarkerCode marker;
};
constexpr FixedCode kFixedCodes[] = {
    {EscapeProtectedBackslash, "\\\\", MarkerBackslash}, {EscapeLoneBackslash, "\\", MarkerBackslash},
    {EscapeWaitEnd, "\\E", MarkerWaitEnd},               {EscapeNoWait, "\\N", MarkerNoWait},
    {EscapeRuby, "\\r[", MarkerRuby},                    {EscapeFast, "\\>", MarkerFast},
    {EscapeSlow, "\\<", MarkerSlow},                     {EscapeShortWait, "\\.", MarkerShortWait},
    {EscapeWaitKey, "\\!", MarkerWaitKey},               {EscapeInstant, "\\^", MarkerInstant},
    {EscapeAlignLeft, "<L>", MarkerAlignLeft},           {EscapeAlignCentre, "<C>", MarkerAlignCentre},
    {EscapeAlignRight, "<R>", MarkerAlignRight},         {EscapeImage, "\\img[", MarkerImage},
    {EscapeAntialiasOn, "\\A+", MarkerAntialiasOn},      {EscapeAntialiasOff, "\\A-", MarkerAntialiasOff},
    {EscapeImageSized, "\\imgS[", MarkerImageSized},     {EscapeShadowOn, "\\sh+", MarkerShadowOn},
    {EscapeShadowOff, "\\sh-", MarkerShadowOff},
};

const FixedCode* FindFixedCode(int kind) {
    for (const FixedCode& code : kFixedCodes)
        if (code.kind == kind) return &code;
    return nullptr;
}

// Replaces the entries of one scan, each at its position in the current text, from the last to the first.
class Expander {
public:
    Expander(int mapEventId, int commonEventId, int mapId, std::string& text)
        : m_mapEventId(mapEventId), m_commonEventId(commonEventId), m_mapId(mapId), m_text(text) {}

    void Expand(int kind, std::size_t at) {
        if (at >= m_text.size()) return;
        if (kind == EscapeCarriageReturn) {
            m_text.erase(at, 1);
            return;
        }
        if (kind >= EscapeUserDatabase && kind <= EscapeSystemDatabase) {
            ExpandDatabase(kind, at);
            return;
        }
        if (const FixedCode* code = FindFixedCode(kind)) {
            ReplaceFixedCode(*code, at);
            return;
        }
        // A code with an argument ends at the first "]"; without one only its backslash and the byte after it
        // are replaced, and the rest of the code stays in the text.
        const std::size_t close = m_text.find(']', at);
        if (close == std::string::npos) Report(MissingBracketText(kind), EventLocationText(), "");
        const int n = ReadNumber(m_text, at + CodeLength(kind));
        const std::size_t end = close == std::string::npos ? std::min(at + 2, m_text.size()) : close + 1;
        std::string value = IsReferenceEscapeKind(kind) || kind == EscapePictureName ? Reference(kind, n) : Marker(kind, n);
        m_text.replace(at, end - at, value);
    }

    // Set once a database text (a string cell or a data name) was inserted: its codes need a second scan.
    bool databaseTextInserted = false;

private:
    // A code replaces its own bytes. The only code that can share a byte with a later one is "\<" followed by an
    // alignment tag ("\<R>"); that tag became a marker first, so only the bytes still holding the code go.
    void ReplaceFixedCode(const FixedCode& code, std::size_t at) {
        std::size_t own = 1;
        while (code.spelling[own] != '\0' && at + own < m_text.size() && m_text[at + own] == code.spelling[own]) ++own;
        std::string marker{MarkerStart, '\x02', static_cast<char>(code.marker)};
        m_text.replace(at, own, marker);
    }

    std::string Reference(int kind, int n) {
        VariableStore& store = LiveVariableStore();
        auto id = [n](std::int64_t base) { return Clamp32(base + n); };
        if (kind >= EscapeSpareVariable1 && kind <= EscapeSpareVariable9)
            return IntToText(store.ReadInt(id(VariableSetBase + (kind - EscapeVariable) * 100000)));
        switch (kind) {
            case EscapeVariable: return IntToText(store.ReadInt(id(VariableSetBase)));
            case EscapeStringVariable: return UpToZero(store.ReadString(id(StringVariableBase)));
            case EscapeSelfVariable:
                store.mapId = m_mapId;
                return IntToText(store.ReadInt(id(MapSelfBase + std::int64_t{m_mapEventId} * 10)));
            case EscapeCommonSelf: {
                const int cell = id(CommonSelfBase + std::int64_t{m_commonEventId} * CommonSelfSlots);
                if (n >= 5 && n <= 9) return store.ReadString(cell);
                return IntToText(store.ReadInt(cell));
            }
            case EscapeSystemVariable: return IntToText(store.ReadInt(id(SystemVariableBase)));
            case EscapeSystemString: return UpToZero(store.ReadString(id(SystemStringBase)));
            case EscapePictureName:
                return UpToZero(EscapeServices.GetPictureFileName != nullptr ? EscapeServices.GetPictureFileName(n)
                                                                             : std::string(kNotFound));
            default: return std::string();
        }
    }

    static std::string Marker(int kind, int n) {
        std::string m(1, MarkerStart);
        auto begin = [&m](int length, MarkerCode code) {
            m += static_cast<char>(length);
            m += static_cast<char>(code);
        };
        // n plus an offset, limited to [low, high]: computed wide, so no n can overflow.
        auto limited = [n](std::int64_t offset, std::int64_t low, std::int64_t high) {
            return static_cast<int>(std::clamp<std::int64_t>(n + offset, low, high));
        };
        switch (kind) {
            case EscapeColour:
                if (n > 9999)
                    Report(LocalizeTextUtf8(u"エラー：\\cの[]内は9999以下までしか受け付けません"),
                           FormatNumber(LocalizeTextUtf8(u"指定色 > %d"), n), EventLocationText());
                begin(6, MarkerColour);
                AppendThreeDigitForm(m, limited(0, 0, 9999));
                m += MarkerFiller;
                break;
            case EscapeFont:
                if (n < 0 || n > 3) Report(LocalizeTextUtf8(u"エラー：\\fontの[ ]内の値が0～3の範囲を超えています"), "", "");
                begin(4, MarkerFont);
                m += static_cast<char>(static_cast<unsigned>(n) + 14u);  // unchanged, in one byte
                m += MarkerFiller;
                break;
            case EscapeFontSize:
                begin(5, MarkerFontSize);
                AppendTwoDigitForm(m, limited(0, 2, 999));
                m += MarkerFiller;
                break;
            case EscapeMargin:
                begin(5, MarkerMargin);
                AppendTwoDigitForm(m, limited(0, 1, std::max(1, ScreenWidth)));
                m += MarkerFiller;
                break;
            case EscapeLineSpacing:
                if ((n < -100 || n > 100) && TestPlayFlag == 1)
                    Report(LocalizeTextUtf8(u"エラー：\\-の数値が-100～100の範囲を超えています"), IntToText(n),
                           EventLocationText());
                begin(3, MarkerLineSpacing);
                m += static_cast<char>(limited(0, -100, 100) + 120);
                break;
            case EscapeSpeed:
                begin(6, MarkerSpeed);
                AppendThreeDigitForm(m, n > 60000 ? 60000 : n <= 0 ? 65535 : n);
                m += MarkerFiller;
                break;
            case EscapeCharSpacing:
                begin(4, MarkerCharSpacing);
                AppendTwoDigitForm(m, limited(1000, 0, 2000));
                break;
            case EscapeIcon:
            case EscapeIconSized:
                begin(5, kind == EscapeIcon ? MarkerIcon : MarkerIconSized);
                AppendThreeDigitForm(m, limited(0, 0, 9999));
                break;
            case EscapeMoveX:
            case EscapeMoveY:
            case EscapeAbsoluteX:
            case EscapeAbsoluteY:
            case EscapeBaseX:
            case EscapeFontSizeStep: {
                const MarkerCode code = kind == EscapeMoveX       ? MarkerMoveX
                                        : kind == EscapeMoveY     ? MarkerMoveY
                                        : kind == EscapeAbsoluteX ? MarkerAbsoluteX
                                        : kind == EscapeAbsoluteY ? MarkerAbsoluteY
                                        : kind == EscapeBaseX     ? MarkerBaseX
                                                                  : MarkerFontSizeStep;
                begin(5, code);
                AppendTwoDigitForm(m, limited(5000, 0, 10000));
                m += MarkerFiller;
                break;
            }
            case EscapeEdgeColour:
            case EscapeShadowColour:
                begin(5, kind == EscapeEdgeColour ? MarkerEdgeColour : MarkerShadowColour);
                AppendThreeDigitForm(m, limited(0, -1, 9999) + 1);
                break;
            case EscapeEdgeWidth:
                begin(5, MarkerEdgeWidth);
                AppendTwoDigitForm(m, limited(0, 1, 5));
                m += MarkerFiller;
                break;
            case EscapeIconSize:
                begin(5, MarkerIconSize);
                AppendThreeDigitForm(m, limited(0, 0, 999));
                break;
            default:
                return std::string();
        }
        return m;
    }

    // "\udb[", "\cdb[", "\sdb[": the separators are the first ":" from the code on and the first ":" after it,
    // searched through the rest of the text; their count picks the type name, the data name or the cell.
    void ExpandDatabase(int kind, std::size_t at) {
        Database& database = kind == EscapeUserDatabase       ? UserDatabase
                             : kind == EscapeVariableDatabase ? VariableDatabase
                                                              : SystemDatabase;
        const std::int64_t base = kind == EscapeUserDatabase       ? UserDatabaseBase
                                  : kind == EscapeVariableDatabase ? VariableDatabaseBase
                                                                   : SystemDatabaseBase;
        constexpr std::size_t npos = std::string::npos;
        const std::size_t open = at + CodeLength(kind) - 1;
        const std::size_t first = m_text.find(':', at);
        const std::size_t second = first == npos ? npos : m_text.find(':', first + 1);
        const std::size_t last = second != npos ? second : first != npos ? first : open;
        const std::size_t close = m_text.find(']', last + 1);
        if (close == npos) {
            Report(LocalizeTextUtf8(u"エラー：\\?dbの「]」が見つかりません"), EventLocationText(), "");
            return;
        }
        const int type = ReadNumber(m_text, open + 1);
        std::string value;
        if (first == npos) {
            value = database.GetDatabaseTypeName(type);
        } else if (second == npos) {
            value = database.GetDatabaseDataName(type, ReadNumber(m_text, first + 1), 0);
            databaseTextInserted = true;
        } else {
            const int data = ReadNumber(m_text, first + 1);
            const int field = ReadNumber(m_text, second + 1);
            const int id = Clamp32(base + std::int64_t{type} * 1000000 + std::int64_t{data} * 100 + field);
            VariableStore& store = LiveVariableStore();
            value = store.ReadString(id);
            if (value == kErrorText) {
                value = IntToText(store.ReadInt(id));  // a number field
            } else {
                databaseTextInserted = true;
            }
        }
        m_text.replace(at, close + 1 - at, value);
    }

    int m_mapEventId;
    int m_commonEventId;
    int m_mapId;
    std::string& m_text;
};

}  // namespace

std::string ExpandTextEscapes(int mapEventId, int commonEventId, int mapId, bool onlyReferences, bool wrap,
                              std::optional<std::string> prefix, std::optional<std::string> suffix, bool atSignRule,
                              std::string text) {
#ifndef NDEBUG
    assert(std::this_thread::get_id() == kMainThread && "ExpandTextEscapes runs on the main thread only");
#endif
    // A first line of an at sign and a number: the number goes to system variable 0, the line is removed.
    if (atSignRule && !text.empty() && text[0] == '@') {
        const std::size_t lineFeed = text.find('\n');
        if (lineFeed == std::string::npos) {
            text.clear();
        } else {
            int number = 0;
            if (lineFeed - 1 <= 9)
                number = ReadNumber(text, 1, lineFeed);
            else
                Report(LocalizeTextUtf8(u"＠後に数字だけでなく、文字が入っている可能性があります"), "", "");
            LiveVariableStore().WriteInt(SystemVariableBase, number);
            text.erase(0, lineFeed + 1);
        }
    }
    if (wrap) text = prefix.value_or(std::string()) + text + suffix.value_or(std::string());

    // Every replacement changes only the bytes at and after its own position, so working from the last entry to
    // the first keeps the positions of the entries still to come.
    Expander expander(mapEventId, commonEventId, mapId, text);
    std::vector<int> kinds;
    std::vector<int> positions;
    int passes = 1;
    for (int pass = 1; pass <= passes; ++pass) {
        kinds.clear();
        positions.clear();
        SplitEscapeCodes(text, kinds, positions, onlyReferences);
        for (std::size_t e = kinds.size(); e-- > 0;) expander.Expand(kinds[e], static_cast<std::size_t>(positions[e]));
        if (expander.databaseTextInserted) passes = 2;
    }
    return text;
}

std::string ExpandDownloadText(const std::string& text, const DownloadEventContext& context) {
    return ExpandTextEscapes(context.MapEventId, context.CommonEventId, context.MapId, false, false, std::nullopt,
                             std::nullopt, false, text);
}

void InstallDownloadTextEscapes() { DownloadServices.ExpandTextEscapes = ExpandDownloadText; }

}  // namespace Game
