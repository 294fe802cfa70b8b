// The graphic cache by file name, the uncached divided loader, and their error reports.
#include "game/screen/GraphicCache.h"

#include <cstdint>
#include <initializer_list>

#include "Library/Main/DxFile.h"
#include "Library/Main/DxGraphics.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/GameFiles.h"
#include "game/interpreter/EventLocation.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"

namespace Game {

GraphicCacheTable GraphicCache;

int GraphicCacheTable::FindEntry(const std::string& name) const {
    const auto found = EntryIndex.find(name);
    return found == EntryIndex.end() ? -1 : found->second;
}

int GraphicCacheTable::Handle(const std::string& name, int element) const {
    const int entry = FindEntry(name);
    if (entry < 0 || entry >= static_cast<int>(HandleLists.size()) || element < 0) return -1;
    const std::vector<int>& list = HandleLists[static_cast<std::size_t>(entry)];
    return element < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(element)] : -1;
}

// A catalogue text with its "%s" and "%d" placeholders filled in order from `values` ("%%" is a percent
// sign). Built as a string, so a long file name is shown whole.
std::string FillPlaceholders(const char* format, std::initializer_list<std::string> values) {
    std::string text;
    auto next = values.begin();
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            text += '%';
            ++p;
        } else if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
            if (next != values.end()) text += *next++;
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

namespace {

// Files of 2 GB or more are not images we can hold; their size is never used to allocate.
constexpr std::int64_t FileSizeLimit = std::int64_t{1} << 31;

std::string Localized(const char16_t* key) { return LocalizeTextUtf8(key); }

// A name with a drive letter, ':' and '\' is a full path already; anything else is below the game folder.
std::string CachedFilePath(const std::string& name) {
    if (name.size() >= 3 && name[1] == ':' && name[2] == '\\') return name;
    return DataFolder + name;
}

// Reads the whole file behind the open `file` (opened from `path`). False when its size cannot be had or is
// 2 GB or more, or when fewer bytes arrive than the size promised.
bool ReadOpenedFile(int file, const std::string& path, std::vector<std::uint8_t>& bytes) {
    const std::int64_t size = RaZod::GetFileSizeByPath(path.c_str());
    if (size < 0 || size >= FileSizeLimit) return false;
    bytes.assign(static_cast<std::size_t>(size), 0);
    if (size == 0) return true;
    return RaZod::ReadFileHandle(bytes.data(), bytes.size(), file) == size;
}

int CreateGraphFromBytes(const std::vector<std::uint8_t>& bytes) {
    static const std::uint8_t nothing = 0;
    const int handle =
        RaZod::CreateGraphFromMemoryImage(bytes.empty() ? &nothing : bytes.data(), bytes.size(), nullptr, 0, 1, 0);
    return handle < 0 ? -1 : handle;
}

// Appends the cells of `whole` divided into columns x rows, row by row; -1 for a cell that cannot be made
// and for every cell when there is no whole graph. Nothing when either count is below 1.
void AppendCells(std::vector<int>& list, int whole, int columns, int rows) {
    if (columns < 1 || rows < 1) return;
    int width = 0, height = 0;
    const bool sized = whole >= 0 && RaZod::GetGraphDimensions(whole, &width, &height) == 0;
    const int cellWidth = width / columns;
    const int cellHeight = height / rows;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int cell =
                sized ? RaZod::CreateGraphFromRegion(c * cellWidth, r * cellHeight, cellWidth, cellHeight, whole) : -1;
            list.push_back(cell < 0 ? -1 : cell);
        }
    }
}

void ReleaseHandles(std::vector<int>& list) {
    for (int handle : list)
        if (handle != -1) RaZod::ReleaseGraphHandle(handle);
    list.clear();
}

void ReportAccessError(const std::string& name) {
    ReportError(true, Localized(u"【アクセスエラー】ファイルにアクセスできませんでした。 "),
                Localized(u"WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。"), name);
}

void ReportDamagedImage(const std::string& name, std::string location) {
    ReportError(true, FillPlaceholders(LocalizeTextUtf8(u"%s は破損しているか、画像ファイルではありません"), {name}), "",
                std::move(location));
}

}  // namespace

void ReportUnloadableImage(const std::string& name, const std::string& path) {
    switch (UnloadableFileFault(path)) {
        case FileFault::Missing:
            ReportError(true, Localized(u"■LoadGraphic error:以下のファイルが見つかりません"), name,
                        Localized(u"ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
            break;
        case FileFault::Unreadable: ReportAccessError(name); break;
        case FileFault::Damaged: ReportDamagedImage(name, ""); break;
    }
}

bool LoadGraphic(int columns, int rows, int mode, std::string fileName, bool quiet) {
    if (GraphicCache.EntryIndex.count(fileName) != 0) return true;
    if (fileName.empty() || GraphicCache.FailedNames.count(fileName) != 0) return false;

    // Read from inside the game folder only; a name leading out is missing.
    const std::string path = GameFilePath(CachedFilePath(fileName));
    const int file = path.empty() ? 0 : RaZod::OpenFileHandle(path.c_str(), 0);
    // A missing file is looked for again on every call (it may arrive, by a download); one that was there but gave
    // no image is not read again until the cache is cleared.
    if (file == 0) {
        if (!quiet && FirstReportOfFile(fileName)) {
            if (UnopenedFileFault(path) == FileFault::Unreadable)
                ReportAccessError(fileName);
            else
                ReportError(true, Localized(u"■LoadGraphic error:以下のファイルが見つかりません"),
                            FillPlaceholders(LocalizeTextUtf8(u"■エラー:「%s」が見つかりません\n"), {fileName}),
                            Localized(u"ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
        }
        return false;
    }
    std::vector<std::uint8_t> bytes;
    const bool readable = ReadOpenedFile(file, path, bytes);
    RaZod::CloseFileHandle(file);

    const int whole = readable ? CreateGraphFromBytes(bytes) : -1;
    if (whole < 0) {
        GraphicCache.FailedNames.insert(fileName);
        if (quiet || !FirstReportOfFile(fileName)) return false;
        if (!readable)
            ReportAccessError(fileName);
        else if (HasMovieExtension(fileName))
            ReportError(true, Localized(u"■LoadGraphic error:動画ファイルは読み込めません"), fileName, "");
        else
            ReportDamagedImage(fileName, "");
        return false;
    }

    int width = 0, height = 0;
    RaZod::GetGraphDimensions(whole, &width, &height);
    if (mode == 1) {
        columns = columns == 0 ? 0 : width / columns;
        rows = rows == 0 ? 0 : height / rows;
    }
    GraphicCache.EntryIndex[fileName] = static_cast<int>(GraphicCache.HandleLists.size());
    GraphicCache.ColumnCounts.push_back(columns);
    GraphicCache.RowCounts.push_back(rows);
    std::vector<int>& list = GraphicCache.HandleLists.emplace_back(1, whole);
    AppendCells(list, whole, columns, rows);
    return true;
}

bool ReLoadGraphic(int mode) {
    for (const auto& [name, entry] : GraphicCache.EntryIndex) {
        if (name.empty() || entry < 0 || entry >= static_cast<int>(GraphicCache.HandleLists.size())) continue;
        // Reloaded from where it was loaded, so a full-path entry finds its file again.
        const std::string path = CachedFilePath(name);
        const std::string opened = GameFilePath(path);
        const int file = opened.empty() ? 0 : RaZod::OpenFileHandle(opened.c_str(), 0);
        if (file == 0) {
            ReportError(true,
                        FillPlaceholders(LocalizeTextUtf8(u"■ReLoadGraphic error:ファイル %s が見つかりません\n%s"),
                                         {path, name}),
                        Localized(u"ファイル読み込みエラー"), "");
            return false;
        }
        const std::size_t at = static_cast<std::size_t>(entry);
        std::vector<int>& list = GraphicCache.HandleLists[at];
        if (mode == 1) ReleaseHandles(list);
        std::vector<std::uint8_t> bytes;
        const bool readable = ReadOpenedFile(file, opened, bytes);
        RaZod::CloseFileHandle(file);
        if (!readable) ReportAccessError(name);

        if (mode == 0) {
            if (readable && !list.empty() && list[0] != -1) {
                static const std::uint8_t nothing = 0;
                RaZod::RefillGraphFromMemoryImage(bytes.empty() ? &nothing : bytes.data(), bytes.size(), list[0],
                                                  nullptr, 0, 0);
            }
        } else if (mode == 1) {
            const int whole = readable ? CreateGraphFromBytes(bytes) : -1;
            list.push_back(whole);
            AppendCells(list, whole, GraphicCache.ColumnCounts[at], GraphicCache.RowCounts[at]);
        }
    }
    return true;
}

bool ClearGraphicCache() {
    for (std::vector<int>& list : GraphicCache.HandleLists) ReleaseHandles(list);
    GraphicCache.HandleLists.clear();
    GraphicCache.EntryIndex.clear();
    GraphicCache.ColumnCounts.clear();
    GraphicCache.RowCounts.clear();
    GraphicCache.FailedNames.clear();
    return true;
}

int LoadDividedGraphic(int columns, int rows, std::vector<int>* cells, bool quiet, std::string fileName) {
    if (fileName.empty()) return -1;
    const std::string path = DataFolder + fileName;
    const std::string opened = GameFilePath(path);
    const int file = opened.empty() ? 0 : RaZod::OpenFileHandle(opened.c_str(), 0);
    if (file == 0) {
        if (!quiet && FirstReportOfFile(fileName)) {
            if (UnopenedFileFault(opened) == FileFault::Unreadable)
                ReportAccessError(fileName);
            else
                ReportError(true,
                            FillPlaceholders(LocalizeTextUtf8(u"■ファイル %s (分割 %d,%d)が見つかりません\n"),
                                             {path, std::to_string(columns), std::to_string(rows)}),
                            Localized(u"ファイル読み込みエラー"), "");
        }
        return -1;
    }
    int whole = -1;
    if (TestPlayFlag != 0) {
        // In test play the file is read whole first, so the image always comes from the bytes just opened.
        std::vector<std::uint8_t> bytes;
        if (ReadOpenedFile(file, opened, bytes)) whole = CreateGraphFromBytes(bytes);
    } else {
        whole = RaZod::LoadGraphFromFileSimple(opened.c_str(), 0);
        if (whole < 0) whole = -1;
    }
    RaZod::CloseFileHandle(file);
    if (whole == -1 && FirstReportOfFile(fileName)) ReportDamagedImage(fileName, EventLocationText());

    if (cells != nullptr && (columns > 1 || rows > 1)) {
        cells->clear();
        cells->push_back(whole);
        AppendCells(*cells, whole, columns, rows);
    }
    return whole;
}

}  // namespace Game
