// The string operation (122): builds a source text, applies one of eighteen operations and stores the result.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Source/Library/Main/DiVivizIdedod.h"
#include "Source/Library/Main/DoDada.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Platform/Win32/kernel/Files.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/EscapeCodes.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/LabelJump.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/interpreter/TextFileCommands.h"
#include "game/screen/EscapeExpand.h"
#include "game/screen/GameFontTable.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"
#include "Platform/CompilerWarnings.h"

namespace Game {

void ReportTextWriteFailure(const std::string& name) {
    ReportError(true, LocalizeTextUtf8(u"【テキスト出力】 ファイルを出力できませんでした。"),
                LocalizeTextUtf8(u"フォルダが存在しないか、アクセス制限されている可能性があります"), name);
}

// True from the start of a text entry (source kind 3) until EndStringInput, so only one entry can
// be open at a time.
bool StringInputActive = false;
// Set to 1 when an entry starts and to the state passed to EndStringInput when it ends.
int StringInputState = 0;

namespace {

// Reported by the file read, the file write and the Base64 read when a name leads outside the game
// folder.
const char16_t* const OutsideFolderText = u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";

std::string Expand(EventInterpreter& in, const std::string& text) {
    return ExpandTextEscapes(in.mapEventId, in.commonEventId, in.mapId, false, false, std::nullopt, std::nullopt,
                             false, text);
}

// Only ASCII letters change case; bytes of multi-byte UTF-8 characters are never in 'a'..'z', so
// they stay as they are.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The file commands' own refusal: a drive, a step up, (on this system) a path from the root, or a symbolic link
// on the way that leads outside the game folder.
bool NameLeavesGameFolder(const std::string& name) {
    return name.find(':') != std::string::npos || name.find("..") != std::string::npos ||
           (!name.empty() && (name[0] == '/' || name[0] == '\\')) || !ResolvesInsideGameFolder(name);
}

void ReportOutsideName(int line2Kind, const std::string& second) {
    (void)line2Kind;
    ReportError(true, LocalizeTextUtf8(u"[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"), second,
                EventLocationText());
}

// Every occurrence of `what` is removed; the operations use it to drop CR and LF bytes.
std::string RemoveAll(std::string text, const std::string& what) { return ReplaceAllText(std::move(text), what, ""); }

// Byte length of the character at `p`: one UTF-8 sequence, or a whole escape marker; negative when invalid.
int CharacterLength(const std::string& s, std::size_t p) {
    if (p >= s.size()) return 0;
    if (s[p] == '\x01') {
        // The byte after 0x01 holds the marker's length, read as signed: 3 gives a length of 4, a
        // negative value marks the text invalid, and a marker at the very end with no length byte
        // counts as 1.
        int l = p + 1 < s.size() ? static_cast<int>(static_cast<signed char>(s[p + 1])) : 0;
        if (l < 0) return -1;
        return l + 1;
    }
    // At most eight bytes are copied into a terminated piece, so the lookup by code page 65001
    // (UTF-8) never reads past the end of the text.
    std::string piece = s.substr(p, 8);
    return RaZod::GetCharBytesByFormat(65001, piece.c_str());
}

std::string QueryWidthText(EventInterpreter& in, std::string text, const std::string& mark) {
    // The escape marker and each backslash become `mark` before expansion, so each counts as one
    // ordinary character instead of starting an escape. The width count uses "X"; the cut uses
    // 0x04 and turns it back into a backslash afterwards.
    text = ReplaceAllText(text, "\x01\x02\x01", mark);
    text = ReplaceAllText(text, "\\", mark);
    return PlainTextFromCoded(Expand(in, text));
}

bool FindExists(const std::string& name, bool folder) {
    // Only inside the game folder: a name that leads out is not there.
    const std::string path = name.empty() ? std::string() : GameFilePath(name);
    // An empty name, or one for which GameFilePath gives no path, is reported as absent.
    if (path.empty()) return false;
    RaZod::FileFindInfoA info{};
    RaZod::StreamValue find = RaZod::FileFindFirst(path.c_str(), &info);
    if (find == RaZod::StreamFindNone) return false;
    // A folder query needs the directory flag on the first match; a file query accepts any match.
    bool result = !folder || info.DirFlag != 0;
    RaZod::FileFindClose(find);
    return result;
}

// Operation 5's query keys; true when S began with one of them (S then holds the answer).
bool AnswerQueryKey(EventInterpreter& in, std::string& s) {
    // Only a text beginning with "<<" can be a query; anything else is left for the file read.
    if (s.rfind("<<", 0) != 0) return false;
    // On a prefix match the text after the key becomes the argument: "<<GET_SOUNDTIME>>bgm.ogg"
    // gives "bgm.ogg".
    auto starts = [&](const char* key, std::string& argument) {
        std::size_t n = std::strlen(key);
        if (s.compare(0, n, key) != 0) return false;
        argument = s.substr(n);
        return true;
    };
    std::string a;
    if (starts("<<GET_FILE_EXIST>>", a)) {
        // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
        s = FindExists(a, false) ? "1" : "0";
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
    } else if (starts("<<GET_DIRECTORY_EXIST>>", a)) {
        // A trailing slash or backslash is dropped so the folder itself is found.
        if (!a.empty() && (a.back() == '/' || a.back() == '\\')) a.pop_back();
        // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
        s = FindExists(a, true) ? "1" : "0";
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
    } else if (starts("<<GET_COMMONEVENT_ID_FROM_NAME>>", a)) {
        auto it = CommonEventNameIndex.find(a);
        // A name that is not in the index answers "-1".
        s = it == CommonEventNameIndex.end() ? "-1" : IntToText(it->second);
    } else if (starts("<<GET_FILENAME_FROM_PICTURE>>", a)) {
        s = QueryPictureFileName(std::atoi(a.c_str()));
    } else if (starts("<<GET_SOUNDTIME>>", a)) {
        s = IntToText(QuerySoundLengthMs(a));
    } else if (starts("<<GET_MAPEVENT_ID_FROM_NAME>>", a)) {
        s = IntToText(QueryMapEventIdFromName(a));
    } else if (starts("<<GET_MAPEVENT_NAME_FROM_ID>>", a)) {
        s = QueryMapEventNameFromId(std::atoi(a.c_str()));
    } else if (starts("<<GET_TILE_FILENAME>>", a)) {
        s = QueryTileFileName(std::atoi(a.c_str()));
    } else if (starts("<<GET_MAPEV_FILENAME>>", a)) {
        s = QueryCharacterFileNames(in, std::atoi(a.c_str()));
    } else if (starts("<<GET_STRING_WIDTH_COUNT>>", a)) {
        std::string plain = QueryWidthText(in, a, "X");
        // Line breaks are removed before measuring, so the width is that of all lines joined.
        plain = RemoveAll(RemoveAll(plain, "\r\n"), "\n");
        s = IntToText(TextDisplayWidth(plain));
    } else if (starts("<<CUT_STRING_WIDTH_COUNT=", a)) {
        std::size_t close = a.find(">>");
        // Without the closing ">>", S keeps the query text and it is stored as it is.
        if (close == std::string::npos) return true;
        // atoi stops at the ">": "<<CUT_STRING_WIDTH_COUNT=10>>abcdef" reads width 10 and cuts
        // "abcdef". A negative width counts as 0.
        int width = std::atoi(a.c_str());
        std::string plain = QueryWidthText(in, a.substr(close + 2), "\x04");
        plain = ReplaceAllText(plain, "\x04", "\\");
        s = CutTextToWidth(plain, static_cast<unsigned int>(width < 0 ? 0 : width), false);
    } else {
        // An unknown key is not answered, so the caller reads S as a file name.
        return false;
    }
    return true;
}

// Reads a file whole (data archives first); false when it cannot be opened or leads outside the game folder.
bool ReadWhole(const std::string& name, std::vector<std::uint8_t>& bytes) {
    const std::string path = GameFilePath(name);
    return !path.empty() && ReadWholeGameFile(path, bytes);
}

bool HasBom(const std::string& s) { return s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0; }

// Operation 5's file read; false when the name is refused (nothing is stored).
bool LoadFileText(std::string& s, int option) {
    // Escape markers are turned back into their text before the name is checked and opened.
    s = RestoreEscapeMarkers(s);
    if (NameLeavesGameFolder(s)) {
        if (TestPlayFlag != 0) ReportOutsideName(0, LocalizeTextUtf8(OutsideFolderText));
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadWhole(s, bytes)) {
        // A file that cannot be read stores "<NoFile>" instead of failing the command.
        s = "<NoFile>";
        return true;
    }
    std::string text(bytes.begin(), bytes.end());
    std::size_t zero = text.find('\0');
    // The text ends at its first zero byte.
    if (zero != std::string::npos) text.resize(zero);
    // Option 2 always converts from the chosen locale's code page, option 0 converts only text
    // that is not valid UTF-8, and option 1 never converts. A text with a UTF-8 byte order mark is
    // never converted.
    bool convert = !HasBom(text) && (option == 2 || (option == 0 && !IsValidUtf8(text.c_str())));
    if (convert) text = CodePageToUtf8(text.c_str(), TextEncodingLocales[TextEncodingIndexClamped()]);
    // The byte order mark is removed after any conversion, so the stored text never begins with
    // it.
    if (HasBom(text)) text.erase(0, 3);
    s = text;
    return true;
}

// Operation 6; nothing is stored afterwards.
void WriteFileText(EventInterpreter& in, const std::string& s, const std::string& t, int option) {
    (void)in;
    // An empty name writes nothing; only test play reports it.
    if (s.empty()) {
        if (TestPlayFlag != 0)
            ReportError(true, LocalizeTextUtf8(u"[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"),
                        EventLocationText(), "");
        return;
    }
    if (NameLeavesGameFolder(s)) {
        if (TestPlayFlag != 0) ReportOutsideName(0, LocalizeTextUtf8(OutsideFolderText));
        return;
    }
    std::string name = RestoreEscapeMarkers(s);
    // The check is repeated on the restored name, together with IsSafeRelativePath. This refusal
    // is reported outside test play as well.
    if (!IsSafeRelativePath(name, 1) || NameLeavesGameFolder(name)) {
        ReportError(true, LocalizeTextUtf8(OutsideFolderText), name, EventLocationText());
        return;
    }
    std::string upper = Upper(name);
    // The match ignores case. Any path holding "BASICDATA" followed by a separator, with ".DAT" or
    // ".PROJECT" anywhere in it, is refused.
    if ((upper.find("BASICDATA\\") != std::string::npos || upper.find("BASICDATA/") != std::string::npos) &&
        (upper.find(".DAT") != std::string::npos || upper.find(".PROJECT") != std::string::npos)) {
        ReportError(true, LocalizeTextUtf8(u"【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"),
                    name, EventLocationText());
        return;
    }
    // Missing folders on the way are created before the write.
    MakeFoldersBelowGameFolder(name);
    std::string data = RestoreEscapeMarkers(t);
    // Option 1 puts a UTF-8 byte order mark in front unless the text already starts with one.
    if (option == 1 && !HasBom(data)) data.insert(0, "\xEF\xBB\xBF");
    // Text files are written with Windows line ends, which the games that read them back expect: each LF
    // becomes CR LF.
    std::string bytes;
    // Room is reserved for one added CR per 16 bytes; more line ends simply grow the string.
    bytes.reserve(data.size() + data.size() / 16);
    for (char c : data) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    // The file below the executable's folder is replaced whole.
    if (!WriteFileReplacing(ExeFolder + name, bytes)) ReportTextWriteFailure(name);
}

// Operation 7: the listing, or "<<ERROR>>".
std::string ListFolder(std::string s) {
    s = RestoreEscapeMarkers(s);
    std::string relative = s;
    // Each 0x01 byte still left becomes a backslash in the path used for the lookup, while the
    // reports show the restored name.
    for (char& c : relative)
        if (c == '\x01') c = '\\';
    // The folder that the name leads to, links followed only while they stay inside the game folder.
    const std::string folder = IsSafeRelativePath(s, 1) ? GameFilePath(relative) : std::string();
    if (folder.empty()) {
        if (TestPlayFlag != 0)
            ReportError(true, LocalizeTextUtf8(u"[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"), s,
                        EventLocationText());
        return "<<ERROR>>";
    }
    std::vector<std::string> names;
    if (!ListFolderNames(folder, names)) {
        if (TestPlayFlag != 0)
            ReportError(true,
                        LocalizeTextUtf8(u"[文字列操作]ﾃｽﾄ専用ｴﾗｰ:指定されたフォルダが存在しないか、暗号化データ内のファイルリストは読み込めません。"),
                        s, EventLocationText());
        return "<<ERROR>>";
    }
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Names are joined by LF, with none after the last one; an empty folder gives an empty
        // text.
        if (i > 0) list += '\n';
        list += names[i];
    }
    return list;
}

// Operation 14; false when refused (nothing is stored).
bool ReadBase64(std::string& s) {
    s = RestoreEscapeMarkers(s);
    if (NameLeavesGameFolder(s)) {
        if (TestPlayFlag != 0) ReportOutsideName(0, LocalizeTextUtf8(OutsideFolderText));
        return false;
    }
    std::string lower = Lower(s);
    // The endings are compared in lower case, so "Data/DataBase.DAT" is refused too.
    for (const char* end : {"commonevent.dat", "database.dat", "database.project", "cdatabase.dat",
                            "cdatabase.project", "sysdatabase.dat", "sysdatabase.project", ".mps"}) {
        if (EndsWith(lower, end)) {
            ReportError(true, LocalizeTextUtf8(u"【文字列操作】セキュリティの都合で、Base64読込では以下のファイルを読み込めません。"), s,
                        EventLocationText());
            return false;
        }
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadWhole(s, bytes)) {
        s = "<NoFile>";
        return true;
    }
    // The whole file, exactly as read, becomes one Base64 text.
    s = EncodeBase64(bytes.data(), bytes.size());
    return true;
}

// Write-back of the rest of the source for operations 3, 4 and 17.
void WriteBackSource(EventInterpreter& in, int kind, int index3, const std::string& rest, bool byErrorText) {
    // Kind 0 (a literal) has nowhere to write back, so only kinds 1 and 2 write.
    if (kind == 1) {
        StoreStringWatched(in, index3, rest);
    } else if (kind == 2) {
        // In operations 4 and 17 the indirect path is taken when index3 does not read as a string
        // ("<<ERROR>>"). In operation 3 it is taken when index3 is an integer variable ID. Either
        // way, the variable's value then names the string that receives the rest.
        bool indirect = byErrorText ? ResolveReadStringCode(in, index3) == "<<ERROR>>" : IsIntegerVariableId(index3);
        StoreStringWatched(in, indirect ? ResolveReadVariableCode(in, index3) : index3, rest);
    }
}

// Source kind 3: starts the text entry; false while another one runs.
bool StartStringInput(EventInterpreter& in, const EventCommand& command, int flags, int target, bool readsT,
                      const std::string& t) {
    // While an entry is open a second one does not start, and the command returns false.
    if (StringInputActive) return false;
    StringInputActive = true;
    StringInputState = 1;
    LiveScreenState().KeyInputState = 1;
    ApplyMessageFontAsDefault();
    // A full entry refuses further characters.
    RaZod::KeyInput_SetRefuseWhenFull(1);
    RaZod::SetImeUseFlag(1);
    // The maximum length comes from argument 3, read through a variable code.
    int length = ResolveReadVariableCode(in, IntArg(command, 3));
    // Data below version 230 gets half as much again (10 becomes 15). The length is then held to 4
    // .. 5,000.
    if (GameInfo.DataVersion() < 230) length = static_cast<int>(length * 1.5);
    if (length < 4) length = 4;
    if (length > 5000) length = 5000;
    bool cancel = (flags & 0x1000) != 0;
    // Flag 0x1000 lets the entry be cancelled; the interpreter then does not ignore Escape.
    in.textInputHandle = RaZod::KeyInput_Create(length, cancel ? 1 : 0, 0, 0, 0, 0);
    in.textInputEscapeIgnored = cancel ? 0 : 1;
    RaZod::KeyInput_SetActive(in.textInputHandle);
    // With flag 0x2000 the entry starts with the target's current text, with escape markers shown
    // as backslashes.
    if (flags & 0x2000) {
        std::string current = ReplaceAllText(ResolveReadStringCode(in, target), "\x01\x02\x01", "\\");
        RaZod::KeyInput_SetText(current.c_str(), in.textInputHandle);
    }
    in.textInputTarget = target;
    // T is kept in pendingText when the operation reads it; otherwise pendingText is emptied.
    in.pendingText = readsT ? t : std::string();
    return true;
}

}  // namespace

// Called when the entry closes: it frees the slot for the next entry and records the final state.
void EndStringInput(int state) {
    StringInputActive = false;
    StringInputState = state;
}

bool StringCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    // Argument 2 packs the source kind (low four bits), the indirect-target flag 0x10, the
    // operation and the entry flags.
    int flags = IntArg(command, 2);
    int kind = flags & 0xF;
    // Bits 8..11 give operations 0..15, and flag 0x40000 adds 16: 0x40100 gives 17.
    int op = ((flags >> 8) & 0xF) + ((flags & 0x40000) ? 16 : 0);
    int index3 = IntArg(command, 3);
    int option = command.intArgs.size() >= 5 ? command.intArgs[4] : 0;
    // The stored result is T + S, so these operations keep the target's text in front. Operations
    // 8..11 instead edit T and clear S. For every other operation T stays empty and S alone is
    // stored.
    bool readsT = op == 1 || op == 6 || op == 8 || op == 9 || op == 10 || op == 11 || op == 15;
    int target = IntArg(command, 1);
    // With flag 0x10 the target argument is a variable code whose value names the real target.
    if (flags & 0x10) target = ResolveReadVariableCode(in, target);
    std::string t = readsT ? ResolveReadStringCode(in, target) : std::string();
    const std::string empty;
    const std::string& literal = command.stringArgs.empty() ? empty : command.stringArgs[0];

    std::string s;
    switch (kind) {
        case 0: s = Expand(in, literal); break;
        case 1: s = ResolveReadStringCode(in, index3); break;
        case 2:
            // When index3 is an integer variable ID, its value names the string variable to read.
            s = IsIntegerVariableId(index3) ? ResolveReadStringCode(in, ResolveReadVariableCode(in, index3))
                                            : ResolveReadStringCode(in, index3);
            break;
        case 3:
            // Kind 3 stores T, or nothing, right away and skips the operations and the expansion
            // below.
            if (!StartStringInput(in, command, flags, target, readsT, t)) return false;
            // The entry's text is stored when it ends; until then the target holds T (appending) or nothing.
            if (IsIntegerVariableId(target))
                StoreVariableWatched(in, target, std::atoi(t.c_str()));
            else
                StoreStringWatched(in, target, t);
            return true;
        default: break;
    }

    switch (op) {
        case 2:
        case 3: {
            // CR bytes are dropped and S is split at the first LF: "a\r\nb\nc" keeps "a" with the
            // rest "b\nc". Without an LF the rest is empty. Operation 3 writes the rest back to
            // the source; operation 2 drops it.
            s = RemoveAll(s, "\r");
            int lf = FindTextFrom(s, "\n", 0);
            std::string rest;
            if (lf >= 0) {
                rest = s.substr(static_cast<std::size_t>(lf) + 1);
                s.resize(static_cast<std::size_t>(lf));
            }
            if (op == 3) WriteBackSource(in, kind, index3, rest, false);
            break;
        }
        case 4: {
            // Operation 4 keeps the first character and writes the rest back: "日本" keeps "日" and
            // writes back "本". An empty S gives length 0, so nothing is kept.
            int n = CharacterLength(s, 0);
            if (n < 0) {
                ReportError(true, LocalizeTextUtf8(u"【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)"),
                            s, EventLocationText());
                return true;  // an invalid character stores nothing
            }
            // A marker length that points past the end is cut to the size of the text.
            std::size_t cut = std::min(static_cast<std::size_t>(n), s.size());
            WriteBackSource(in, kind, index3, s.substr(cut), true);
            s.resize(cut);
            break;
        }
        case 17: {
            std::size_t p = 0, last = 0;
            // Operation 17 walks from the start to where the last character begins; a length of 0
            // or less counts as one byte, so the walk always advances. "abc" keeps "c" and writes
            // back "ab".
            while (p < s.size()) {
                int n = CharacterLength(s, p);
                if (n <= 0) n = 1;
                last = p;
                p += static_cast<std::size_t>(n);
            }
            WriteBackSource(in, kind, index3, s.substr(0, last), true);
            s = s.substr(last);
            break;
        }
        case 5:
            // An answered query or a file read leaves S to be stored; a refused name stores
            // nothing.
            if (!AnswerQueryKey(in, s) && !LoadFileText(s, option)) return true;
            break;
        case 6:
            // Operation 6 writes to the file named by S with T as its content, and stores nothing.
            WriteFileText(in, s, t, option);
            return true;
        case 7: s = ListFolder(s); break;
        case 8:
        case 9:
        case 10:
        case 11: {
            // T's backslashes take the escape-marker form before the search, and the stored result
            // keeps that form.
            t = ReplaceAllText(t, "\\", "\x01\x02\x01");
            if (op == 8) {
                // Operation 8 removes each occurrence of S, searching again from the start each
                // time, so pieces that meet after a removal go too: removing "ab" from "aabb"
                // leaves "" after two steps.
                if (!s.empty())
                    for (int at = FindTextFrom(t, s, 0); at >= 0; at = FindTextFrom(t, s, 0))
                        t.erase(static_cast<std::size_t>(at), s.size());
            } else if (op == 9) {
                std::string r = Expand(in, command.stringArgs.size() > 1 ? command.stringArgs[1] : empty);
                // Operation 9 replaces S with the expanded second text and searches on after the
                // inserted text, so the insertion is never searched: T "aa", S "a", R "ab" gives
                // "abab". An empty S changes nothing.
                if (!s.empty())
                    for (int at = FindTextFrom(t, s, 0); at >= 0;
                         at = FindTextFrom(t, s, at + static_cast<int>(r.size()))) {
                        t.replace(static_cast<std::size_t>(at), s.size(), r);
                    }
            } else {
                // Operations 10 and 11 keep the part of T before (10) or after (11) the first
                // occurrence of S, or store "<<NotFound>>" when S is absent.
                s = RemoveAll(s, "\r");
                int at = FindTextFrom(t, s, 0);
                if (at < 0)
                    t = "<<NotFound>>";
                else if (op == 10)
                    t.resize(static_cast<std::size_t>(at));
                else
                    t = t.substr(static_cast<std::size_t>(at) + s.size());
            }
            // S is emptied so that the stored result is the edited T alone.
            s.clear();
            break;
        }
        case 14:
            if (!ReadBase64(s)) return true;
            break;
        case 16: s = PlainTextFromCoded(s); break;
        default: break;
    }

    // Every result, including a file's text and a query answer, is expanded once more before it is
    // stored.
    s = Expand(in, s);
    std::string result = t + s;
    // An integer target takes the leading number of the text through atoi: "12abc" stores 12, and
    // a text without a number stores 0.
    if (IsIntegerVariableId(target))
        StoreVariableWatched(in, target, std::atoi(result.c_str()));
    else
        StoreStringWatched(in, target, result);
    return true;
}

}  // namespace Game
