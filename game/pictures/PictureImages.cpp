// The shared picture image cache, the known picture files, the picture image loaders and their reports.
#include "game/pictures/PictureImages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/GameFiles.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventLocation.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxGraphics.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"

namespace Game {

std::vector<PictureImageEntry> PictureImageCache;
std::map<std::string, int> KnownPictureFiles;

namespace {

// Files of 2 GB or more are not images we can hold; their size is never used to allocate.
constexpr std::int64_t FileSizeLimit = std::int64_t{1} << 31;
// Paths quoted in reports are cut to this many bytes, on a character boundary.
constexpr std::size_t ReportPathBytes = 250;

const char* const ScreenCaptureName = "<SCREENSHOT>";
const char* const MapCaptureName = "<MAP_SCREENSHOT>";


std::string ReportPath(const std::string& path) { return CutTextToBytes(path, ReportPathBytes, 65001); }

// A file that cannot be opened: missing, or there but unreadable (no permission, a folder of that name). Each
// file is told once; it is tried again at every show.
void ReportUnopenedFile(const std::string& path) {
    if (!FirstReportOfFile(path)) return;
    const std::string line2 =
        UnopenedFileFault(path) == FileFault::Unreadable
            ? LocalizeTextUtf8(u"【アクセスエラー】ファイルにアクセスできませんでした。 ") + ReportPath(path)
            : FormatText(LocalizeTextUtf8(u"%s が見つかりません"), ReportPath(path).c_str());
    ReportError(true, LocalizeTextUtf8(u"【ピクチャ表示】ファイル読み込みエラー"), line2, EventLocationText());
}

// A file that was opened but gives no image: damaged, or not an image at all.
void ReportNoGraph(const std::string& path) {
    if (!FirstReportOfFile(path)) return;
    ReportError(true, LocalizeTextUtf8(u"【ピクチャ表示】ファイル読み込みエラー"),
                FormatText(LocalizeTextUtf8(u"%s は破損しているか、画像ファイルではありません"), ReportPath(path).c_str()),
                EventLocationText());
}

void ReportTooManyDivisions(int divX, int divY, int width, int height) {
    ReportError(true,
                FormatText(LocalizeTextUtf8(u"分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d"),
                           divX, divY, width, height),
                EventLocationText(), "");
}

bool ReportsMissing(const std::string& name) { return !name.empty() && name != "<<ERROR>>"; }

// The game folder followed by the name; a name beginning with "<<" is below the executable's folder.
std::string PicturePath(const std::string& name) {
    if (name.compare(0, 2, "<<") == 0) return GetBaseFolder(name, 1) + name;
    return GameFolder + name;
}

// The path ends in a movie extension, upper-cased byte by byte.
bool IsMoviePath(const std::string& path) { return HasMovieExtension(path); }

// Makes the graph of the file behind the open `file`, and closes it. In test play an image is read whole and
// the file closed before the graph is made from the bytes, so the graph never holds the file; otherwise (and
// for every movie) the graph is loaded by path. -1 when no graph results.
int MakeGraph(int file, const std::string& path) {
    if (TestPlayFlag != 0 && !IsMoviePath(path)) {
        const std::int64_t size = RaZod::GetFileSizeByPath(path.c_str());
        std::vector<std::uint8_t> bytes;
        bool readable = size >= 0 && size < FileSizeLimit;
        if (readable && size > 0) {
            bytes.resize(static_cast<std::size_t>(size));
            readable = RaZod::ReadFileHandle(bytes.data(), bytes.size(), file) == size;
        }
        RaZod::CloseFileHandle(file);
        if (!readable) return -1;
        static const std::uint8_t nothing = 0;
        const int graph = RaZod::CreateGraphFromMemoryImage(bytes.empty() ? &nothing : bytes.data(), bytes.size(),
                                                            nullptr, 0, 1, 0);
        return graph < 0 ? -1 : graph;
    }
    const int graph = RaZod::LoadGraphFromFileSimple(path.c_str(), 0);
    RaZod::CloseFileHandle(file);
    return graph < 0 ? -1 : graph;
}

// Opens the path and makes its graph, with the reports of a missing file and of a file that gives no graph.
// -1 on failure.
int OpenAndMakeGraph(const std::string& name, const std::string& path) {
    if (name.empty()) return -1;  // the game folder itself is no picture file
    // Opened (and, for a movie, played) by the path inside the game folder; a name leading out is missing.
    const std::string opened = GameFilePath(path);
    const int file = opened.empty() ? 0 : RaZod::OpenFileHandle(opened.c_str(), 0);
    if (file == 0) {
        if (ReportsMissing(name)) ReportUnopenedFile(path);
        return -1;
    }
    const int graph = MakeGraph(file, opened);
    if (graph == -1) ReportNoGraph(path);
    return graph;
}

// Sizes, the division check and the cells of a new image; `divX`/`divY` become the divisions used. A graph
// of -1 (an unrecognised bracketed name) has no size and no cells and is not checked.
void DivideImage(PictureImageEntry& entry, int& divX, int& divY) {
    entry.imageWidth = 0;
    entry.imageHeight = 0;
    if (entry.graph == -1) return;
    RaZod::GetGraphDimensions(entry.graph, &entry.imageWidth, &entry.imageHeight);
    if (divX > entry.imageWidth || divY > entry.imageHeight) {
        ReportTooManyDivisions(divX, divY, entry.imageWidth, entry.imageHeight);
        divX = 1;
        divY = 1;
    }
    entry.cellWidth = entry.imageWidth / std::max(divX, 1);
    entry.cellHeight = entry.imageHeight / std::max(divY, 1);
    for (int r = 0; r < divY; ++r)
        for (int c = 0; c < divX; ++c)
            entry.cellGraphs.push_back(RaZod::CreateGraphFromRegion(
                c * entry.cellWidth, r * entry.cellHeight, entry.cellWidth, entry.cellHeight, entry.graph));
}

void WriteRecord(PictureRecord& record, const PictureImageEntry& entry, int divX, int divY) {
    record.graph = entry.graph;
    record.previousCells = record.cellGraphs;
    record.cellGraphs = entry.cellGraphs;
    record.startWidth = record.width;
    record.startHeight = record.height;
    record.width = entry.cellWidth;
    record.height = entry.cellHeight;
    record.sourceWidth = entry.imageWidth;
    record.sourceHeight = entry.imageHeight;
    record.isMovie = entry.flags & 1;
    record.generatedKind = -1;
    record.shapeFill = 1;
    record.divX = divX;
    record.divY = divY;
}

// The movie volume for the game's master volume v (percent): 10000 - trunc((100 - v)^3 / 100).
int MovieVolume() {
    const std::int64_t quiet = 100 - std::clamp(GameVolumePercent, 0, 100);
    return static_cast<int>(10000 - quiet * quiet * quiet / 100);
}

bool IsCaptureName(const std::string& name) { return name == ScreenCaptureName || name == MapCaptureName; }

void ReleaseEntry(PictureImageEntry& entry) {
    if (entry.graph != -1 && !IsCaptureName(entry.name)) RaZod::ReleaseGraphHandle(entry.graph);
    for (int cell : entry.cellGraphs)
        if (cell != -1) RaZod::ReleaseGraphHandle(cell);
    entry.graph = -1;
    entry.cellGraphs.clear();
}

}  // namespace

bool LoadPictureImage(PictureRecord& record, int divX, int divY, std::string name) {
    const std::string path = PicturePath(name);
    for (const PictureImageEntry& entry : PictureImageCache) {
        if (entry.name == name && entry.requestedDivX == divX && entry.requestedDivY == divY) {
            // A hit neither plays nor rewinds a movie; the record takes the divisions asked for.
            WriteRecord(record, entry, divX, divY);
            record.movieLoop = (entry.flags >> 1) & 1;
            return true;
        }
    }

    int graph = -1;
    if (!name.empty() && name[0] == '<') {
        if (name == ScreenCaptureName)
            graph = LiveScreenState().ScreenCaptureGraph;
        else if (name == MapCaptureName)
            graph = LiveScreenState().MapCaptureGraph;
    } else {
        graph = OpenAndMakeGraph(name, path);
        if (graph == -1) return false;
    }

    PictureImageEntry entry;
    entry.name = name;
    entry.requestedDivX = divX;
    entry.requestedDivY = divY;
    entry.graph = graph;

    record.isMovie = IsMoviePath(path) ? 1 : 0;
    bool loops = false;
    if (graph != -1 && RestartPictureMovie(graph)) {
        RaZod::SetGraphMovieVolume(graph, MovieVolume());
        loops = path.find("_loop.") != std::string::npos || path.find("_LOOP.") != std::string::npos;
        record.movieTime = 0;
        record.moviePlaying = 1;
        record.movieVolume = 100;
        record.movieSpeed = 100;
    }
    entry.flags = (loops ? 2 : 0) + (record.isMovie == 1 ? 1 : 0);
    DivideImage(entry, divX, divY);

    PictureImageCache.push_back(std::move(entry));
    const PictureImageEntry& added = PictureImageCache.back();
    WriteRecord(record, added, divX, divY);
    record.movieLoop = (added.flags >> 1) & 1;
    return true;
}

bool RestartPictureMovie(int graph) {
    // A graph without frames holds no movie (the library would answer 0 for it as for a movie).
    if (RaZod::GetGraphMovieTotalFrames(graph) == 0 || RaZod::PlayGraphMovie(graph, 1, 0) == -1) return false;
    RaZod::SeekGraphMovie(graph, 0);
    RaZod::PlayGraphMovie(graph, 1, 0);
    return true;
}

bool ReloadPictureImage(PictureRecord& record) {
    if (record.isGenerated == 0) return LoadPictureImage(record, record.divX, record.divY, record.fileName);
    const int divX = record.divX, divY = record.divY;
    const bool loaded = LoadPictureImage(record, 3, 3, record.fileName);
    record.divX = divX;
    record.divY = divY;
    return loaded;
}

bool LoadPictureImageUncached(PictureRecord& record, int divX, int divY, std::string name) {
    const std::string path = PicturePath(name);
    PictureImageEntry image;
    image.graph = OpenAndMakeGraph(name, path);
    if (image.graph == -1) return false;
    image.flags = IsMoviePath(path) ? 1 : 0;
    DivideImage(image, divX, divY);
    WriteRecord(record, image, divX, divY);
    return true;
}

bool PictureFileExists(std::string name) {
    int& known = KnownPictureFiles[name];
    if (known == 1) return true;
    const std::string path = PicturePath(name);
    if (!name.empty() && name[0] == '<') return true;
    if (name.empty()) return false;
    const std::string opened = GameFilePath(path);
    const int file = opened.empty() ? 0 : RaZod::OpenFileHandle(opened.c_str(), 0);
    if (file != 0) {
        RaZod::CloseFileHandle(file);
        known = 1;
        return true;
    }
    if (ReportsMissing(name)) ReportUnopenedFile(path);
    return false;
}

void RemovePictureImages(const std::function<bool(const PictureImageEntry&)>& match) {
    auto kept = PictureImageCache.begin();
    for (auto it = PictureImageCache.begin(); it != PictureImageCache.end(); ++it) {
        if (match(*it)) {
            ReleaseEntry(*it);
        } else {
            if (kept != it) *kept = std::move(*it);
            ++kept;
        }
    }
    PictureImageCache.erase(kept, PictureImageCache.end());
}

void ClearPictureImageCache() {
    for (PictureImageEntry& entry : PictureImageCache) ReleaseEntry(entry);
    PictureImageCache.clear();
}

}  // namespace Game
