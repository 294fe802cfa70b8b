// The message text renderer: the layout and draw passes of a formatted text, its codes, glyphs, ruby, icons and images.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Library/Main/DoDada.h"
#include "Library/Main/DoDadaString.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/EscapeCodes.h"
#include "game/data/GameInfo.h"
#include "game/screen/FormattedText.h"
#include "game/screen/GameFontTable.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"

namespace Game {

// Every message font is made with the screen state's TextValue as its thickness.
int GetMessageFontThickness() { return LiveScreenState().TextValue; }

// Holds a requested size to what the fonts can be made at. At ScreenScale 2 or more, data below
// version 220 caps it at 80, the floor is 2, and the result is capped at 128 / scale so the pixel
// size stays within 128 (scale 3, f 50 gives 42). At scale 1 the floor is 4 from version 220 and 7
// before, and the cap is 128. On a platform id below 2, a few sizes are moved to a neighbouring
// one by the fixed tables.
int ClampMessageFontSize(int f) {
    const int version = GameInfo.DataVersion();
    const bool oldPlatform = LiveScreenSystem().OsVersion.dwPlatformId < 2;
    const int scale = std::max(1, ScreenScale);
    if (scale >= 2) {
        if (version < 220) f = std::min(f, 80);
        f = std::max(f, 2);
        if (oldPlatform) {
            switch (f) {
            case 4: f = 3; break;
            case 5: f = 6; break;
            case 9: f = 8; break;
            case 11: f = 10; break;
            case 13: f = 12; break;
            default: break;
            }
        }
        return std::min(128 / scale, f);
    }
    if (version < 220) f = std::min(f, 128);
    f = std::max(f, version >= 220 ? 4 : 7);
    if (oldPlatform) {
        switch (f) {
        case 8: f = 7; break;
        case 10: f = 9; break;
        case 11: f = 9; break;
        case 13: f = 12; break;
        case 18: f = 17; break;
        case 22: f = 21; break;
        case 26: f = 25; break;
        default: break;
        }
    }
    return std::min(f, 128);
}

namespace {

// One pass of the renderer over a record.
class MessagePass {
public:
    MessagePass(FormattedText& t, double xScale, double yScale, int flags, double angle)
        : t_(t), xs_(xScale), ys_(yScale), draw_(flags != 0) {
        version_ = GameInfo.DataVersion();
        // Rotation is honoured only for data version 230 and later.
        theta_ = version_ >= 230 ? angle : 0.0;
        S_ = std::max(1, ScreenScale);
        // e0_ is twice the pixel scale and is the factor used by P and every pen step. B_ fits
        // smaller glyphs into the line and is 2 in legacy text mode. At GlyphScale 200 both are
        // halved and the draw scales doubled, so fonts are made at half size and drawn double: at
        // ScreenScale 1, P(16) becomes 8, drawn twice as large.
        e0_ = 2 * S_;
        B_ = LiveScreenSystem().LegacyTextMode ? 2 : 2 * S_;
        glyph200_ = GameFonts.GlyphScale == 200;
        if (glyph200_) {
            e0_ /= 2;
            B_ /= 2;
            xs_ *= 2.0;
            ys_ *= 2.0;
        }
        if (e0_ < 1) e0_ = 1;
        const ScreenState& state = LiveScreenState();
        smoothing_ = GameFonts.Smoothing;
        K_ = MessageFontSettings.CharacterSpacing;
        // SpeedChange measures each new reveal speed against this, starting from the record's copy
        // of the speed.
        speedRef_ = static_cast<int>(t.revealSpeedCopy);
        shadow_ = state.MessageTextValue;
        x0_ = t.x;
        y0_ = t.y;
    }

    void Run();

private:
    // Gives the pixel size for a font size: with e0_ 4 (scale 2), P(16) is 32.
    int P(int f) const { return (e0_ * f) / 2; }
    int Len() const { return static_cast<int>(t_.text.size()); }
    std::uint8_t At(int i) const { return static_cast<std::uint8_t>(t_.text[static_cast<std::size_t>(i)]); }
    const std::uint8_t* Bytes(int i) const { return reinterpret_cast<const std::uint8_t*>(t_.text.data()) + i; }
    // At least 1 so the walk always advances, and at most the bytes left, so a character cut off
    // at the end stays inside the text.
    int CharBytes(int at) const {
        const int n = std::max(1, RaZod::GetCharBytesByFormat(GameFonts.TextCodePage, t_.text.c_str() + at));
        return std::min(n, Len() - at);
    }
    int Handle() const { return GameFonts.Handle(t_.fontSlot, P(t_.fontSize), t_.edgeWidth, smoothing_); }
    // MakeFont must run before Handle for the same settings, since Handle answers 0 for a
    // combination not yet made.
    void MakeFont() {
        GameFonts.MakeGameFontHandle(t_.fontSlot, P(t_.fontSize), GetMessageFontThickness(), t_.edgeWidth, smoothing_);
    }
    // Only the layout pass records, so the draw pass aligns against what the layout pass measured.
    void Record() {
        if (!draw_) t_.RecordLineMetrics(M_);
    }
    int Ax() const {
        const std::size_t l = static_cast<std::size_t>(std::max(0, t_.line));
        const int lw = l < t_.linePixelWidths.size() ? t_.linePixelWidths[l] : 0;
        return static_cast<int>((t_.widestLinePixels - lw) * A_ * xs_ * 0.5);
    }
    // A text reports a given item once: the key goes into the record's reportedItems set, and only
    // a new key answers true.
    bool ReportOnce(const std::string& key) { return t_.reportedItems.insert(key).second; }
    void EnsureLinePixelWidth() {
        const std::size_t l = static_cast<std::size_t>(std::max(0, t_.line));
        if (t_.linePixelWidths.size() < l + 1) t_.linePixelWidths.resize(l + 1, 0);
    }

    int DrawGlyph(const std::string& ch, int x, int y, float xf, float yf, double X, double Y, std::uint32_t colour,
                  std::uint32_t edge, int handle) const;
    // Draws one character with its shadow; the main draw's result.
    int DrawCharacter(const std::string& ch, int f, int handle, bool rubyStyle, int yOverride);
    void Character(int start);
    bool Marker(int q);
    void LineBreak();
    void SpeedChange(int p, int v);
    void Ruby();
    void Icon(int code);
    void Image(int code);
    void PlaceItem(int g, int w, int h, bool sharp);

    FormattedText& t_;
    double xs_, ys_;
    bool draw_;
    int version_ = 0;
    double theta_ = 0.0;
    int S_ = 1, e0_ = 2, B_ = 2;
    bool glyph200_ = false;
    int M_ = 0, A_ = 0, smoothing_ = 0, T_ = 0, K_ = 0;
    bool hasV_ = false;
    int V_ = 0;
    bool instant_ = false;
    int placed_ = 0;
    int percent_ = 100;
    int lineStartX_ = 0;
    int speedRef_ = 0;
    int shadow_ = 0;
    float x0_ = 0.0f, y0_ = 0.0f;
    bool stop_ = false;
};

// With rotation, the unrotated offset (X, Y) from the text origin is turned by theta about (x0_,
// y0_), and x, y are added after that; this is how the shadow gets its offset. Unrotated, unscaled
// draws use the integer position, and scaled ones the float position.
int MessagePass::DrawGlyph(const std::string& ch, int x, int y, float xf, float yf, double X, double Y,
                           std::uint32_t colour, std::uint32_t edge, int handle) const {
    if (theta_ != 0.0) {
        const int rx = static_cast<int>(std::cos(theta_) * X + x0_ + std::sin(-theta_) * Y) + x;
        const int ry = static_cast<int>(std::sin(theta_) * X + std::cos(theta_) * Y + y0_) + y;
        return RaZod::DrawRotateStringWithFont(rx, ry, xs_, ys_, 0.0, 0.0, theta_, colour, handle, edge, 0, ch.c_str());
    }
    if (xs_ == 1.0 && ys_ == 1.0) return RaZod::DrawStringWithFont(x, y, ch.c_str(), colour, handle, edge, 0);
    return RaZod::DrawExtendStringWithFont(xf, yf, xs_, ys_, ch.c_str(), colour, handle, edge, 0);
}

int MessagePass::DrawCharacter(const std::string& ch, int f, int handle, bool ruby, int rubyTop) {
    const double X = Ax() + t_.penX * xs_;
    // A normal character is pushed down by ((M_ - f) * B_) / 2 so that a smaller glyph shares the
    // bottom of the line's tallest: M_ 24, f 16, B_ 2 gives 8. Ruby and ruby-base drawing pass
    // their own top instead.
    const double Y = ruby ? rubyTop * ys_ : ((((M_ - f) * B_) / 2 + t_.penY) * ys_);
    const int plainX = static_cast<int>(static_cast<float>(Ax()) + x0_ + static_cast<float>(t_.penX));
    const int plainY = ruby ? static_cast<int>(static_cast<float>(rubyTop) + y0_)
                            : static_cast<int>(static_cast<float>(((M_ - f) * B_) / 2) + (static_cast<float>(t_.penY) + y0_));
    const float extX = static_cast<float>((Ax() + x0_) + t_.penX * xs_);
    const float extY = static_cast<float>(Y + y0_);
    const std::uint32_t colour = t_.GetColor(t_.colorIndex);
    const std::uint32_t edge = t_.GetColor(t_.edgeColorIndex);
    // The shadow is drawn first, in the shadow colour for both fill and edge, shadow_ screen
    // pixels right and down, so the main glyph covers it.
    if (shadow_ != 0) {
        const std::uint32_t sc = t_.GetColor(t_.shadowColorIndex);
        if (theta_ != 0.0)
            DrawGlyph(ch, shadow_, shadow_, 0, 0, X, Y, sc, sc, handle);
        else
            DrawGlyph(ch, plainX + shadow_, plainY + shadow_, extX + shadow_, extY + shadow_, X, Y, sc, sc, handle);
    }
    if (theta_ != 0.0) return DrawGlyph(ch, 0, 0, 0, 0, X, Y, colour, edge, handle);
    return DrawGlyph(ch, plainX, plainY, extX, extY, X, Y, colour, edge, handle);
}

void MessagePass::Character(int start) {
    const int n = t_.position - start;
    std::string ch = t_.text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(n));
    // A marker's character is a backslash when its code byte is 0x01, and otherwise the two bytes
    // after the 0x01, which shows an unknown code as text.
    if (At(start) == 0x01) ch = At(start + 2) == 0x01 ? std::string("\\") : t_.text.substr(static_cast<std::size_t>(start) + 1, 2);
    const int f = t_.fontSize;
    // M_ grows to the tallest font on the line, and LineBreak steps down by it.
    M_ = std::max(M_, f);
    MakeFont();
    ++placed_;
    const int handle = Handle();
    if (draw_) {
        bool visible = true;
        if (theta_ == 0.0) {
            // Off-screen characters are not drawn but still move the pen. The margin is the
            // glyph's scaled size plus two chips, in screen pixels, and the screen size is rounded
            // down to a multiple of the scale. Rotated text is always drawn.
            const int c = ChipSize;
            const int Hs = (ScreenHeight / S_) * S_, Ws = (ScreenWidth / S_) * S_;
            const int top = static_cast<int>(static_cast<float>((t_.penY - f + M_) * ys_)) + static_cast<int>(y0_);
            const int left = Ax() + static_cast<int>(x0_) + static_cast<int>(t_.penX * xs_);
            visible = top < Hs && top > -((static_cast<int>(f * ys_) + 2 * c) * S_) &&
                      left > -((static_cast<int>(f * xs_) + 2 * c) * S_) && left < Ws;
        }
        // Hardware glyph caches can be too small for a large font: such a character is left out.
        if (RaZod::IsHardwareRenderingActive() &&
            (!RaZod::IsFontCachedInTexture(handle) || !RaZod::IsFontHandleValid(handle))) {
            if (ReportOnce("glyph:" + ch + ":" + std::to_string(f))) {
                char line[512];
                std::snprintf(line, sizeof line,
                              LocalizeTextUtf8(u"次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d"),
                              ch.c_str(), f);
                ReportError(true, line, "", "");
            }
            // The character is left out of this pass, and the pen does not move past it.
            return;
        }
        if (visible && DrawCharacter(ch, f, handle, false, 0) == -1 && ReportOnce("draw:" + ch))
            ReportError(true, "Can't Draw Message.", t_.source, ch);
    }
    // Advance is the glyph width, plus 2 for an edged character other than a space, less the
    // spacing from code 0x07 and less the character spacing, which counts twice for a multibyte
    // character. Width 16, edged, e0_ 2, T_ 0, K_ 2, u 2 gives 16 + 2 - 0 - 2 = 16.
    const int u = std::min(2, n);
    const int w = RaZod::GetStringWidthWithFont(ch.c_str(), static_cast<int>(ch.size()), handle, 0);
    const int bonus = t_.edgeWidth != 0 && ch != " " ? 2 : 0;
    t_.penX += w + bonus - (e0_ * T_) / 2 - (e0_ * u * K_) / 4;
    Record();
    // A list of choices keeps one line height per choice.
    if (!draw_ && t_.choiceMode)
        t_.lineHeights.resize(static_cast<std::size_t>(std::max(0, LiveScreenSystem().ChoiceCount)), 0);
}

// The pen returns to the start set by code 0x26. Data version 202 and before steps down only once
// something was placed, so leading breaks take no room; later versions give an empty normal line
// the current font size.
void MessagePass::LineBreak() {
    t_.penX = lineStartX_;
    if (version_ > 202 || placed_ != 0) {
        if (!t_.choiceMode && M_ == 0 && version_ > 202) M_ = t_.fontSize;
        t_.penY += (e0_ * M_) / 2;
    }
    // Extra line spacing scales with the chip size up to 32: spacing 6 at chip 16 with e0_ 2 gives
    // (6 * 16) / 32 = 3. Code 0x12 replaces the settings' value, and the extra applies only when
    // the line's recorded height is not 0.
    const int c = std::min(static_cast<int>(GameInfo.ChipSize()), 32);
    const int Ks = t_.choiceMode ? MessageFontSettings.ChoiceLineSpacing : MessageFontSettings.MessageLineSpacing;
    const int extra = hasV_ ? (((e0_ * V_) / 2) * c) / 32 : ((Ks * c) / 32 * e0_) / 2;
    const std::size_t l = static_cast<std::size_t>(std::max(0, t_.line));
    if (t_.choiceMode && t_.lineHeights.size() < l + 1) t_.lineHeights.resize(l + 1, 0);
    if (l < t_.lineHeights.size() && t_.lineHeights[l] != 0) t_.penY += extra;
    ++t_.line;
    // A new normal line starts its height at the current font size, which the layout pass records
    // in pixels; a choice line starts at 0, so only what it holds sets its height.
    if (!t_.choiceMode) {
        M_ = t_.fontSize;
        const std::size_t nl = static_cast<std::size_t>(t_.line);
        if (t_.lineHeights.size() < nl + 1) t_.lineHeights.resize(nl + 1, 0);
        if (!draw_) t_.lineHeights[nl] = P(t_.fontSize);
    } else {
        M_ = 0;
    }
}

void MessagePass::SpeedChange(int p, int v) {
    // Both 0 and 65535 take the screen state's speed limit.
    if (v == 0 || v == 65535) v = LiveScreenState().TextSpeedLimit;
    v = std::max(1, v);
    if (draw_) {
        const int ticks = std::max(1, FrameMultiplier);
        // Run stops drawing once the position passes shownCount + codeBytes. Lowering codeBytes by
        // d moves that limit for the change of speed, and d is capped so the limit never falls
        // below p, the code's own position.
        const double d = std::min(t_.codeBytes + t_.shownCount - p, static_cast<double>(speedRef_ - v) * ticks / 30.0);
        t_.revealSpeed = v;
        t_.codeBytes = static_cast<int>(t_.codeBytes - d);
        speedRef_ = v;
    }
}

// The base text runs up to ',' and is drawn at the current size with its top M_ - f below the pen.
// The ruby text runs up to ']' and is drawn in colour index 13 at rubySize above it. Size and
// colour are restored at the end.
void MessagePass::Ruby() {
    M_ = std::max(M_, t_.fontSize);
    Record();
    MakeFont();
    const int savedSize = t_.fontSize, savedColour = t_.colorIndex;
    if (version_ >= 230) t_.codeBytes += 1;
    const int startX = t_.penX;
    int baseBytes = 0;
    bool complete = true;
    const int f = t_.fontSize;
    while (t_.position < Len()) {
        const int start = t_.position;
        const int n = CharBytes(start);
        t_.position += n;
        // For version 230 and later, the draw pass stops at the reveal limit inside the base text;
        // the ruby text is then neither read nor drawn on this pass.
        if (draw_ && !instant_ && version_ >= 230 && t_.position >= static_cast<int>(t_.shownCount) + t_.codeBytes) {
            complete = false;
            break;
        }
        baseBytes += n;
        std::string ch = t_.text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(n));
        if (ch == ",") break;
        if (At(start) == 0) ch.assign(1, '\\');
        const int handle = Handle();
        if (draw_) DrawCharacter(ch, f, handle, true, t_.penY + M_ - f);
        const int u = std::min(2, n);
        const int w = RaZod::GetStringWidthWithFont(ch.c_str(), static_cast<int>(ch.size()), handle, 0);
        // Base characters get no edge bonus, and an advance below 0 is held at 0.
        t_.penX += std::max(0, w - (e0_ * T_) / 2 - (e0_ * u * K_) / 4);
    }
    if (complete) {
        t_.fontSize = t_.rubySize;
        MakeFont();
        const int handle = Handle();
        std::vector<std::string> chars;
        std::string ruby;
        int rubyBytes = 0;
        while (t_.position < Len()) {
            const int start = t_.position;
            const int n = CharBytes(start);
            t_.position += n;
            std::string ch = t_.text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(n));
            if (ch == "]") break;
            if (At(start) == 0) ch.assign(1, '\\');
            chars.push_back(ch);
            ruby += ch;
            rubyBytes += n;
        }
        const int rw = RaZod::GetStringWidthWithFont(ruby.c_str(), static_cast<int>(ruby.size()), handle, 0);
        const int bw = t_.penX - startX;
        t_.colorIndex = 13;
        const int top = t_.penY + M_ - f - P(t_.rubySize);
        if (draw_ && !chars.empty()) {
            const int endX = t_.penX;
            // Ruby text wider than its base is centred over it as one string. Otherwise each ruby
            // character is centred in an equal share of the base width: with a base of 60 and
            // three characters 12 wide, the second starts at startX + 20 + 4.
            if (rw > bw) {
                t_.penX = (endX + startX) / 2 - rw / 2;
                DrawCharacter(ruby, t_.fontSize, handle, true, top);
            } else {
                const int count = static_cast<int>(chars.size());
                for (int i = 0; i < count; ++i) {
                    const std::string& c = chars[static_cast<std::size_t>(i)];
                    const int wi = RaZod::GetStringWidthWithFont(c.c_str(), static_cast<int>(c.size()), handle, 0);
                    t_.penX = startX + static_cast<int>(static_cast<long long>(bw) * i / count) + (bw / count - wi) / 2;
                    DrawCharacter(c, t_.fontSize, handle, true, top);
                }
            }
            t_.penX = endX;
        }
        // Version 230 and later count the ruby text and its closing delimiter as code bytes, so
        // only the base characters take reveal time. Older data subtracts the base bytes instead,
        // and the draw pass lifts shownCount past the group.
        if (version_ >= 230) {
            t_.codeBytes += rubyBytes + 1;
        } else {
            if (draw_) t_.shownCount = std::max(t_.shownCount, static_cast<double>(t_.position - baseBytes));
            t_.codeBytes -= baseBytes;
        }
    } else if (version_ < 230) {
        t_.codeBytes -= baseBytes;
    }
    t_.colorIndex = savedColour;
    t_.fontSize = savedSize;
    ++placed_;
    Record();
}

// Places an icon or image as a character of height h. It can raise M_, is culled like text, and
// advances the pen by its width less the code 0x07 spacing. A sharp item is drawn with nearest
// sampling, and the text's own filter is restored afterwards.
void MessagePass::PlaceItem(int g, int w, int h, bool sharp) {
    M_ = std::max(M_, h);
    if (draw_) {
        if (sharp) RaZod::SetTextureFilterMode(0);
        bool visible = true;
        if (theta_ == 0.0) {
            const int c = ChipSize;
            const int Hs = (ScreenHeight / S_) * S_, Ws = (ScreenWidth / S_) * S_;
            const int left = static_cast<int>(t_.penX * xs_) + static_cast<int>(x0_);
            const int top = static_cast<int>((t_.penY - h + M_) * ys_) + static_cast<int>(y0_);
            visible = left > -((static_cast<int>(w * xs_) + 2 * c) * S_) && left < Ws && top < Hs &&
                      top > -((static_cast<int>(h * ys_) + 2 * c) * S_);
        }
        const double ax = Ax();
        const double X = ax + t_.penX * xs_;
        const double p100 = percent_ / 100.0;
        if (theta_ != 0.0) {
            // At GlyphScale 200 the item is fitted to the line with the same B_ factor the glyphs
            // use; otherwise its bottom meets the line's bottom.
            const double Y = glyph200_ ? ((M_ - (2 * h) / B_) * B_ / 2 + t_.penY) * ys_ : (t_.penY - h + M_) * ys_;
            const int x = static_cast<int>(std::cos(theta_) * X + std::sin(-theta_) * Y + x0_);
            const int y = static_cast<int>(std::sin(theta_) * X + std::cos(theta_) * Y + y0_);
            RaZod::DrawGraphRotatedAboutPoint(x, y, 0, 0, S_ * xs_ * p100, S_ * ys_ * p100, theta_, g, 1, 0, 0);
        } else if (visible) {
            if (glyph200_) {
                RaZod::DrawGraphStretched(static_cast<int>(ax + x0_ + t_.penX * xs_),
                                     static_cast<int>(((M_ - (2 * h) / B_) * B_ / 2 + t_.penY) * ys_ + y0_),
                                     static_cast<int>(ax + x0_ + (t_.penX + (w * B_) / S_) * xs_),
                                     static_cast<int>(((B_ * M_) / 2 + t_.penY) * ys_ + y0_), g, 1);
            } else {
                RaZod::DrawGraphStretched(static_cast<int>(ax + x0_ + static_cast<int>(t_.penX * xs_)),
                                     static_cast<int>(static_cast<int>((t_.penY - h + M_) * ys_) + y0_),
                                     static_cast<int>(ax + x0_ + static_cast<int>((t_.penX + (e0_ * w) / 2) * xs_)),
                                     static_cast<int>(static_cast<int>((((e0_ - 2) * h) / 2 + t_.penY + M_) * ys_) + y0_),
                                     g, 1);
            }
        }
    }
    if (glyph200_) w = w * (2 / S_);
    t_.penX += (e0_ * w) / 2 - (e0_ * T_) / 2;
    ++placed_;
    Record();
    if (draw_ && sharp) RaZod::SetTextureFilterMode(t_.nearestSampling == 1 ? 0 : TextureFilterMode);
}

void MessagePass::Icon(int code) {
    EnsureLinePixelWidth();
    if (t_.position + 3 > Len()) {
        stop_ = true;
        return;
    }
    // The icon number is in the three bytes after the marker, and too few bytes end the walk. A
    // number with no loaded icon, or with a handle of 0 or less, places nothing, but its bytes are
    // still passed over.
    const int n = ReadThreeDigitForm(Bytes(t_.position));
    t_.position += 3;
    const GameFontTable& fonts = GameFonts;
    if (n > 9999 || n < 0 || static_cast<std::size_t>(n) >= fonts.IconHandles.size()) return;
    const int g = fonts.IconHandles[static_cast<std::size_t>(n)];
    if (g <= 0) return;
    // Width and height follow the size percentage set by code 0x25.
    const int w = fonts.IconWidths[static_cast<std::size_t>(n)] * percent_ / 100;
    const int h = fonts.IconHeights[static_cast<std::size_t>(n)] * percent_ / 100;
    PlaceItem(g, w, h, code == 0x1F);
}

// Leading decimal digits of up to `limit` characters from `at`, with the index after them.
int NumberAt(const std::string& s, std::size_t& at, std::size_t limit) {
    // Ten digits can pass the int range: counted in 64 bits and held at the int's top.
    std::int64_t v = 0;
    std::size_t i = at;
    // From "12-34" at 0 this returns 12 and leaves `at` on the '-'; with no digit it gives 0 and
    // `at` stays where it was.
    while (i < s.size() && i < at + limit && s[i] >= '0' && s[i] <= '9')
        v = std::min<std::int64_t>(v * 10 + (s[i++] - '0'), INT_MAX);
    at = i;
    return static_cast<int>(v);
}

void MessagePass::Image(int code) {
    EnsureLinePixelWidth();
    std::string name;
    // The name runs up to ']', and a 0 byte stands for a backslash, as in ruby text.
    while (t_.position < Len()) {
        const int start = t_.position;
        const int n = CharBytes(start);
        if (start == Len() - 1 && At(start) != ']') break;  // a character at the last byte is not part of the name
        t_.position += n;
        if (At(start) == ']') break;
        if (At(start) == 0)
            name.push_back('\\');
        else
            name.append(t_.text, static_cast<std::size_t>(start), static_cast<std::size_t>(n));
    }
    if (name.empty()) return;
    name = RestoreEscapeMarkers(name);
    enum { None, Cut, Anime, Div } tag = None;
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0, a = 1, b = 1, c = 1;
    std::string file = name;
    // The file is whatever follows the first '>' from `at`; with no '>', the whole name is the
    // file.
    auto takeFile = [&](std::size_t at) {
        const std::size_t gt = name.find('>', at);
        if (gt != std::string::npos) file = name.substr(gt + 1);
    };
    // A missing separator is passed over, and the next number is read from where it stands.
    auto expect = [&](std::size_t& at, const char* word) {
        const std::size_t len = std::char_traits<char>::length(word);
        if (name.compare(at, len, word) == 0) at += len;
    };
    // The tags are <CUT/Xx1-x2/Yy1-y2>file, <ANIME/Xa/Yb/c>file and <DIV/Xa/Yb/c>file.
    // "<DIV/X4/Y2/3>a.png" gives a 4, b 2, c 3 and file a.png; counts below 1 become 1.
    if (name.rfind("<CUT/X", 0) == 0 && name.size() >= 14) {
        tag = Cut;
        std::size_t at = 6;
        x1 = NumberAt(name, at, 10);
        expect(at, "-");
        x2 = NumberAt(name, at, 10);
        expect(at, "/Y");
        y1 = NumberAt(name, at, 10);
        expect(at, "-");
        y2 = NumberAt(name, at, 10);
        takeFile(at);
    } else if ((name.rfind("<ANIME/X", 0) == 0 && name.size() >= 14) || (name.rfind("<DIV/X", 0) == 0 && name.size() >= 12)) {
        tag = name[1] == 'A' ? Anime : Div;
        std::size_t at = tag == Anime ? 8 : 6;
        a = std::max(1, NumberAt(name, at, 4));
        expect(at, "/Y");
        b = std::max(1, NumberAt(name, at, 4));
        expect(at, "/");
        c = std::max(1, NumberAt(name, at, 4));
        takeFile(at);
    }
    // The file is tried again on every pass (it may have arrived since), but a text reports a missing image once:
    // the loader's report and its own, on the first pass that meets it, not again on every frame.
    const std::string reportKey = "img:" + file;
    if (!LoadGraphic(1, 1, 0, file, t_.reportedItems.count(reportKey) != 0)) {
        if (ReportOnce(reportKey)) {
            std::string where = LocalizeTextUtf8(u"処理地点:【");
            char buf[64];
            if (t_.mapEvent != -1) {
                std::snprintf(buf, sizeof buf, LocalizeTextUtf8(u"マップEv %d "), t_.mapEvent);
                where += buf;
            }
            if (t_.commonEvent != -1) {
                std::snprintf(buf, sizeof buf, LocalizeTextUtf8(u"コモンEv %d "), t_.commonEvent);
                where += buf;
            }
            std::snprintf(buf, sizeof buf, LocalizeTextUtf8(u"行 %d 】"), t_.commandLine);
            where += buf;
            ReportError(true, LocalizeTextUtf8(u"【エラー】\\i,\\iS,\\img,\\imgSで指定されたファイルが見つかりません！"),
                        file, where);
        }
        return;
    }
    // The handle is read from the cache under the same name LoadGraphic was given.
    int g = GraphicCache.Handle(file, 0);
    if (g <= 0) return;
    int w = 0, h = 0;
    RaZod::GetGraphDimensions(g, &w, &h);
    bool derived = false;
    if (tag == None) {
        w = w * percent_ / 100;
        h = h * percent_ / 100;
    } else if (tag == Cut) {
        // A reversed rectangle gives a negative size (no graph, the pen steps back); one reaching past the image
        // either way is held to the image's size, so that the sizes and the pen stay in the int range.
        w = std::max(-w, std::min(w, x2 - x1));
        h = std::max(-h, std::min(h, y2 - y1));
        g = RaZod::CreateGraphFromRegion(x1, y1, w, h, g);
        derived = true;
        w = w * percent_ / 100;
        h = h * percent_ / 100;
    } else {
        // The image is split into a columns and b rows: 128x64 with a 4 and b 2 gives eight 32x32
        // cells. ANIME shows cell (FrameCounter / c) mod 8, so frame 57 with c 5 is cell 3 at (96,
        // 0). DIV shows cell c counted from 1 and held at the last, so c 6 is at (32, 32).
        const int cw = std::max(1, w / a), ch = std::max(1, h / b);
        const int columns = std::max(1, w / cw), rows = std::max(1, h / ch);
        int cell;
        if (tag == Anime) {
            cell = (FrameCounter / c) % (columns * rows);
        } else {
            cell = std::min(c, columns * rows) - 1;
        }
        g = RaZod::CreateGraphFromRegion((cell % columns) * cw, (cell / columns) * ch, cw, ch, g);
        derived = true;
        w = cw * percent_ / 100;
        h = ch * percent_ / 100;
    }
    PlaceItem(g, w, h, code == 0x22);
    // The region graph is released after drawing, while the cached graph stays.
    if (derived && g > 0) RaZod::ReleaseGraphHandle(g);
}

// Handles the marker at q; false when it is not one the renderer knows (its bytes are then text).
bool MessagePass::Marker(int q) {
    // A marker is 0x01, then a length byte, a code byte and the code's parameters. The three
    // marker bytes and each parameter byte are added to codeBytes, so codes take no reveal time;
    // need ends the walk when a parameter is cut off.
    if (q + 2 >= Len()) {
        stop_ = true;  // a marker cut short by the end of the text ends the walk
        return true;
    }
    const int L = At(q + 1);
    const int C = At(q + 2);
    auto need = [&](int k) {
        if (t_.position + k > Len()) {
            stop_ = true;
            return false;
        }
        return true;
    };
    auto skip = [&](int k) {
        t_.position += k;
        t_.codeBytes += k;
    };
    auto two = [&]() { return ReadTwoDigitForm(Bytes(t_.position)); };
    auto three = [&]() { return ReadThreeDigitForm(Bytes(t_.position)); };
    // Codes outside 0x01-0x29 are unknown, and so are 0x08, 0x0A and 0x0D.
    const bool known = (C >= 0x01 && C <= 0x29 && C != 0x08 && C != 0x0A && C != 0x0D);
    if (!known) {
        // An unknown code: its length and code bytes are shown as one character.
        t_.position = q + 3;
        t_.codeBytes += 1;
        return false;
    }
    t_.position = q + 3;
    t_.codeBytes += 3;
    switch (C) {
    case 0x01:
        Character(q);  // a protected backslash: drawn and advanced as an ordinary character
        break;
    case 0x02:
        if (!need(4)) break;
        // The colour index is held to the last entry of the colour table.
        t_.colorIndex = std::min(three(), std::max(0, static_cast<int>(t_.colors.size()) - 1));
        skip(4);
        break;
    case 0x03: {
        if (!need(3)) break;
        // The size is one byte less 14 when the length byte is 4, and otherwise comes from the
        // two-digit form.
        const int v = L == 4 ? At(t_.position) - 14 : two();
        t_.fontSize = ClampMessageFontSize(v);
        M_ = std::max(M_, t_.fontSize);
        skip(3);
        break;
    }
    case 0x04:
        if (!need(3)) break;
        M_ = two();
        skip(3);
        break;
    case 0x05: t_.edgeWidth = 1; break;
    case 0x06: t_.edgeWidth = 0; break;
    case 0x07:
        if (!need(1)) break;
        T_ = At(t_.position) - 120;
        skip(1);
        break;
    case 0x09: Ruby(); break;
    case 0x0B: instant_ = false; break;
    case 0x0C: {
        if (!need(4)) break;
        SpeedChange(t_.position, three());
        skip(4);
        ++placed_;
        break;
    }
    case 0x0E:
        // Only on the draw pass, and once per position: Run stops at waitEnd - 1 while the counter
        // runs.
        if (draw_ && t_.position > t_.waitEnd) {
            t_.waitCounter = 16;
            t_.waitEnd = t_.position + 1;
        }
        break;
    case 0x0F:
        // Only on the draw pass, only past the last pause and never in a choice list; Run then
        // stops past the pause position while paused stays set.
        if (draw_ && t_.position > t_.pausePosition && !t_.choiceMode) {
            t_.pausePosition = t_.position;
            t_.paused = true;
        }
        break;
    case 0x10:
        if (draw_) t_.autoClose = true;
        break;
    case 0x11:
        if (!need(2)) break;
        t_.fontSlot = std::clamp(At(t_.position) - 14, 0, 3);
        skip(2);
        break;
    case 0x12:
        if (!need(2)) break;
        hasV_ = true;
        V_ = two() - 1000;
        skip(2);
        break;
    case 0x13: A_ = 0; break;
    case 0x14: A_ = 1; break;
    case 0x15: A_ = 2; break;
    case 0x16:
    case 0x1F: Icon(C); break;
    case 0x17:
    case 0x22: Image(C); break;
    case 0x18:
    case 0x19:
    case 0x1C:
    case 0x1D:
    case 0x1E: {
        if (!need(3)) break;
        // The parameter less 5000, scaled by 100 / GlyphScale: 5010 at GlyphScale 200 gives 5.
        const int v = (two() - 5000) * 100 / GameFonts.GlyphScale;
        if (C == 0x18) t_.penX += v;
        if (C == 0x19) t_.penY += v;
        if (C == 0x1C || C == 0x1D) t_.penX = v;
        if (C == 0x1E) {
            t_.penY = v;
            // From version 220, setting the line top starts the line height again.
            if (version_ >= 220) M_ = 0;
        }
        skip(3);
        // Version 202 and before counts a move as placed, so a following break steps down.
        if (version_ <= 202) ++placed_;
        Record();
        break;
    }
    case 0x1A: smoothing_ = 1; break;
    case 0x1B: smoothing_ = 0; break;
    case 0x20: instant_ = true; break;
    case 0x21:
        if (!need(3)) break;
        // The parameter is one above the index, so 0 gives -1.
        t_.shadowColorIndex = three() - 1;
        skip(3);
        break;
    case 0x23:
        if (!need(3)) break;
        t_.edgeWidth = std::min(9, two());
        skip(3);
        break;
    case 0x24:
        if (!need(3)) break;
        t_.edgeColorIndex = three() - 1;
        skip(3);
        break;
    case 0x25:
        if (!need(3)) break;
        percent_ = three();
        skip(3);
        break;
    case 0x26:
        if (!need(3)) break;
        lineStartX_ = (two() - 5000) * 100 / GameFonts.GlyphScale;
        skip(3);
        break;
    case 0x27:
        if (!need(3)) break;
        t_.fontSize = ClampMessageFontSize(t_.fontSize + two() - 5000);
        M_ = std::max(M_, t_.fontSize);
        skip(3);
        break;
    // Turning the shadow on uses the screen state's offset, at least 1 pixel.
    case 0x28: shadow_ = std::max(1, LiveScreenState().MessageTextValue); break;
    case 0x29: shadow_ = 0; break;
    default: break;
    }
    return true;
}

void MessagePass::Run() {
    FormattedText& t = t_;
    if (t.source.empty()) return;
    // The record is formatted again when its source changed or the formatted text is empty;
    // colours reload only when marked stale.
    if (t.source != t.laidOutSource || t.text.empty() || t.text[0] == '\0') t.Restart();
    if (t.colorsStale) {
        t.colorsStale = false;
        t.LoadColors();
    }
    // Both passes reset the same state, so the draw pass places characters where the layout pass
    // measured them.
    t.position = 0;
    t.colorIndex = 0;
    t.fontSlot = 0;
    t.edgeWidth = 0;
    t.fontSize = ClampMessageFontSize(LiveScreenState().MessageFontSize);
    t.edgeColorIndex = t.shadowColorIndex = -1;
    // Smoothing -1 takes the table's own smoothing for the starting font.
    GameFonts.MakeGameFontHandle(0, t.fontSize, GetMessageFontThickness(), 0, -1);
    t.penX = t.penY = 0;
    t.line = 0;
    t.codeBytes = 0;
    // The record keeps the factor its metrics were measured with.
    t.layoutScale = e0_;
    while (t.position < Len() && !stop_) {
        if (t.waitCounter > 0 && t.position >= t.waitEnd - 1) break;
        const int start = t.position;
        const int n = CharBytes(start);
        t.position += n;
        // Bytes beyond 2 in a character count as code bytes, so a character costs at most 2 units
        // of reveal: 1 for one byte, and 2 for two or three.
        t.codeBytes += std::max(0, n - 2);
        // Drawing stops at the reveal limit shownCount + codeBytes; in instant display, shownCount
        // is lifted to cover each character as it goes instead.
        if (draw_) {
            if (instant_)
                t.shownCount = std::max(t.shownCount, static_cast<double>(t.position - t.codeBytes));
            else if (t.position > static_cast<int>(t.shownCount) + t.codeBytes)
                break;
        }
        // Either pass stops once it has gone past an active pause.
        if (t.paused && t.pausePosition < t.position) break;
        const std::uint8_t first = At(start);
        if (first == 0x01) {
            if (!Marker(start)) Character(start);
        } else if (first == '\n') {
            LineBreak();
        } else if (first == '\r') {
            continue;
        } else {
            Character(start);
        }
    }
}

}  // namespace

// Flags 0 runs the layout pass and any nonzero value the draw pass. Each call builds a fresh pass,
// so state set by codes does not carry over between calls.
void FormattedText::DrawMessageText(double xScale, double yScale, int flags, double angle) {
    MessagePass(*this, xScale, yScale, flags, angle).Run();
}

}  // namespace Game
