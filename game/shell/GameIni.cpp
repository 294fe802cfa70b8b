// Reading and writing the settings file Game.ini.
#include "game/shell/GameIni.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/GameFiles.h"
#include "game/data/SystemMessage.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"

namespace Game {

namespace {

// Where the value of `key` starts (just after "key="), or npos when the key does not occur.
std::size_t FindValue(const std::string& text, const char* key) {
    std::string pattern = std::string(key) + "=";
    std::size_t at = text.find(pattern);
    return at == std::string::npos ? at : at + pattern.size();
}

// The rest of the value's line: up to the LF (or the end of the text), a CR before it dropped.
std::string LineValue(const std::string& text, std::size_t at) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string value = text.substr(at, end - at);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    return value;
}

// The standard decimal conversion of at most `width` characters of the line.
int IntValue(const std::string& text, std::size_t at, std::size_t width) {
    std::string field = LineValue(text, at).substr(0, width);
    // Out-of-range numbers are held at the ends of int rather than wrapped.
    long long value = std::strtoll(field.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// A value of one character: that decimal digit, any other character 0.
int DigitValue(const std::string& text, std::size_t at) {
    if (at >= text.size()) return 0;
    char c = text[at];
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

void ReadDigit(const std::string& text, const char* key, int& value) {
    std::size_t at = FindValue(text, key);
    if (at != std::string::npos) value = DigitValue(text, at);
}

}  // namespace

GameIniValues ParseGameIniText(const std::string& fileBytes) {
    std::string text;
    for (char c : fileBytes) {
        if (c == '\0') break;
        if (c != ' ') text += c;
    }
    GameIniValues v;
    std::size_t at = FindValue(text, "Start");
    if (at != std::string::npos) v.Start = IntValue(text, at, std::string::npos);
    ReadDigit(text, "SoftModeFlag", v.SoftModeFlag);
    at = FindValue(text, "WindowModeFlag");
    if (at != std::string::npos) v.WindowModeFlag = IntValue(text, at, 2);
    ReadDigit(text, "SEandBGM", v.SEandBGM);
    ReadDigit(text, "FrameSkip", v.FrameSkip);
    at = FindValue(text, "Proxy");
    if (at != std::string::npos) v.Proxy = LineValue(text, at);
    at = FindValue(text, "ProxyPort");
    if (at != std::string::npos) v.ProxyPort = LineValue(text, at);
    ReadDigit(text, "ScreenShotFlag", v.ScreenShotFlag);
    ReadDigit(text, "F12_Reset", v.F12_Reset);
    ReadDigit(text, "Display_Number", v.Display_Number);
    ReadDigit(text, "Old_DirectX_Use", v.Old_DirectX_Use);
    ReadDigit(text, "ClipBoard_Use", v.ClipBoard_Use);
    ReadDigit(text, "MainText_to_ClipBoard", v.MainText_to_ClipBoard);
    ReadDigit(text, "SelectedText_to_ClipBoard_F2", v.SelectedText_to_ClipBoard_F2);
    return v;
}

std::string FormatGameIniText(int start, int frameSkip) {
    const char* layout = LocalizeTextUtf8(
        u"[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ "
        u"3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\n"
        u"Old_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n");
    std::string format = layout;  // the catalogue's slot may be reused while formatting
    auto print = [&](char* buffer, std::size_t size) {
        return std::snprintf(buffer, size, format.c_str(), start, SoftModeFlag, WindowModeFlag, SEandBGM, frameSkip,
                             ProxyText.c_str(), ProxyPortText.c_str(), ScreenShotFlag, F12_Reset, Display_Number,
                             Old_DirectX_Use, ClipBoard_Use, MainText_to_ClipBoard, SelectedText_to_ClipBoard_F2);
    };
    int length = print(nullptr, 0);
    if (length <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    print(buffer.data(), buffer.size());
    // Written as a text-mode stream writes it: every LF becomes CR LF.
    std::string bytes;
    bytes.reserve(buffer.size() + 32);
    for (int i = 0; i < length; ++i) {
        if (buffer[static_cast<std::size_t>(i)] == '\n') bytes += '\r';
        bytes += buffer[static_cast<std::size_t>(i)];
    }
    return bytes;
}

namespace {

GameIniValues ReadGameIniValues(const std::string& folder) {
    std::vector<std::uint8_t> image;
    // The settings fit the game's 5,000-byte data buffer; a longer file is read that far, once.
    if (!ReadGameFileStart(folder + "Game.ini", GameIniReadLimit, image)) image.clear();
    return ParseGameIniText(std::string(image.begin(), image.end()));
}

}  // namespace

int ReadGameIniSoftModeFlag(const std::string& folder) { return ReadGameIniValues(folder).SoftModeFlag; }

int ReadGameIni(int* start, int* softModeFlag, int* windowModeFlag, int* seAndBgm, int* frameSkip) {
    const GameIniValues v = ReadGameIniValues(ExeFolder);
    *start = v.Start;
    *softModeFlag = v.SoftModeFlag;
    *windowModeFlag = v.WindowModeFlag;
    *seAndBgm = v.SEandBGM;
    *frameSkip = v.FrameSkip;
    ProxyText = v.Proxy;
    ProxyPortText = v.ProxyPort;
    ScreenShotFlag = v.ScreenShotFlag;
    F12_Reset = v.F12_Reset;
    Display_Number = v.Display_Number;
    Old_DirectX_Use = v.Old_DirectX_Use;
    ClipBoard_Use = v.ClipBoard_Use;
    MainText_to_ClipBoard = v.MainText_to_ClipBoard;
    SelectedText_to_ClipBoard_F2 = v.SelectedText_to_ClipBoard_F2;
    return 1;
}

int WriteGameIni(int start, int frameSkip) {
    const std::string bytes = FormatGameIniText(start, frameSkip);
    const std::string path = ExeFolder + "Game.ini";
    // The old file is replaced only by a complete new one.
    const bool ok = WriteFileReplacing(path, bytes);
    if (!ok) {
        ShowSystemMessageBox(LocalizeTextUtf8(u"Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"),
                             LocalizeTextUtf8(u"書き込みエラー"), SystemMessageOk);
        return 0;
    }
    return 1;
}

}  // namespace Game
