// A recording fake of the library calls the picture layer makes: files held in memory, graphs numbered from
// 100 with sizes read from the PNG header, movies with scripted answers, and every call written to a log.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/pictures/PictureFrontEnd.h"

namespace PictureTests {

using Bytes = std::vector<std::uint8_t>;

// Tests fill and read these public fields directly. Install and InstallFilters point the entries
// of the global Game::PictureFrontEnd table at lambdas that capture this, so the fake must outlive
// every call the picture layer makes after installing. Each logging call appends one line to
// calls, and CallsOf filters those lines by their first word.
struct FakeFrontEnd {
    std::vector<std::string> calls;
    std::map<std::string, Bytes> files;               // path -> bytes
    std::map<int, std::pair<int, int>> graphs;        // live graphs and their sizes
    std::set<std::string> moviePaths;                 // graphs loaded from these paths play as movies
    // These are graph handles for which PlayGraphMovie and SeekGraphMovie answer 0. A handle is
    // added here only when LoadGraphFromFileSimple succeeds on a path listed in moviePaths.
    std::set<int> movieGraphs;
    // Maps each open file handle to its path. OpenFileHandle adds the entry, CloseFileHandle
    // removes it, and ReadFileHandle answers -1 for any handle not in this map.
    std::map<int, std::string> openFiles;
    // Graph numbers only count up, so a released number is never handed out again: the first graph
    // is 100, the next is 101, and so on.
    int nextGraph = 100;
    // File handles start at 1 because OpenFileHandle answers 0 for a failed open.
    int nextFile = 1;
    bool failGraphs = false;  // every graph creation answers -1

    // The size in a PNG header (64 x 48 for anything else, such as a movie file).
    static std::pair<int, int> ImageSize(const Bytes& b) {
        // Only bytes 1 to 3 are checked against "PNG". Width and height are then read big-endian
        // at offsets 16 and 20, where the PNG IHDR chunk keeps them. For example, bytes 16 to 19
        // of 00 00 01 40 give a width of 320. The 24-byte minimum keeps both reads inside the
        // buffer.
        if (b.size() >= 24 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
            auto be = [&b](std::size_t at) {
                return static_cast<int>((std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
                                        (std::uint32_t{b[at + 2]} << 8) | b[at + 3]);
            };
            return {be(16), be(20)};
        }
        return {64, 48};
    }

    int NewGraph(std::pair<int, int> size) {
        // With failGraphs set, every creation that goes through NewGraph answers -1 and uses up no
        // number.
        if (failGraphs) return -1;
        const int graph = nextGraph++;
        graphs[graph] = size;
        return graph;
    }

    void Install() {
        Game::PictureFrontEndCalls& f = Game::PictureFrontEnd;
        // An unknown path answers 0 rather than -1, and the Open line is logged even when the open
        // fails.
        f.OpenFileHandle = [this](const char* path, int) {
            calls.push_back(std::string("Open ") + path);
            if (files.count(path) == 0) return 0;
            openFiles[nextFile] = path;
            return nextFile++;
        };
        f.GetFileSizeByPath = [this](const char* path) -> std::int64_t {
            calls.push_back(std::string("Size ") + path);
            const auto found = files.find(path);
            return found == files.end() ? -1 : static_cast<std::int64_t>(found->second.size());
        };
        // Each read copies from the start of the file's bytes, taking at most as many bytes as the
        // file holds. Asking for 4096 bytes of a 100-byte file copies 100 and returns 100.
        f.ReadFileHandle = [this](void* destination, std::size_t bytes, int file) -> std::int64_t {
            calls.push_back("Read " + std::to_string(file) + " " + std::to_string(bytes));
            const auto open = openFiles.find(file);
            if (open == openFiles.end()) return -1;
            const Bytes& content = files[open->second];
            const std::size_t n = bytes < content.size() ? bytes : content.size();
            std::memcpy(destination, content.data(), n);
            return static_cast<std::int64_t>(n);
        };
        f.CloseFileHandle = [this](int file) {
            calls.push_back("Close " + std::to_string(file));
            // Closing the same handle a second time answers -1.
            return openFiles.erase(file) == 1 ? 0 : -1;
        };
        f.LoadGraphFromFileSimple = [this](const char* path, int flag) {
            calls.push_back(std::string("File ") + path + " " + std::to_string(flag));
            const auto found = files.find(path);
            if (found == files.end()) return -1;
            // The graph's size comes from the file's header. The movie mark is added only when a
            // graph was actually created.
            const int graph = NewGraph(ImageSize(found->second));
            if (graph != -1 && moviePaths.count(path) != 0) movieGraphs.insert(graph);
            return graph;
        };
        f.CreateGraphFromMemoryImage = [this](const void* image, std::size_t size, const void* alpha,
                                              std::size_t alphaSize, int option1, int option2) {
            // alpha and alphaSize only appear in the log line. The graph's size is taken from the
            // image bytes alone.
            calls.push_back("Memory " + std::to_string(size) + " " + (alpha ? "alpha " : "") +
                            std::to_string(alphaSize) + " " + std::to_string(option1) + " " + std::to_string(option2));
            const auto* p = static_cast<const std::uint8_t*>(image);
            return NewGraph(ImageSize(Bytes(p, p + size)));
        };
        f.CreateGraphFromRegion = [this](int x, int y, int w, int h, int source) {
            calls.push_back("Region " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                            std::to_string(h) + " of " + std::to_string(source));
            // A region needs a live source graph. The new graph gets the size w by h with no check
            // against the source's size.
            if (graphs.count(source) == 0) return -1;
            return NewGraph({w, h});
        };
        f.ReleaseGraphHandle = [this](int handle) {
            calls.push_back("Release " + std::to_string(handle));
            // Answers -1 for a handle that was never created or was already released.
            return graphs.erase(handle) == 1 ? 0 : -1;
        };
        f.GetGraphDimensions = [this](int graph, int* w, int* h) {
            calls.push_back("Size of " + std::to_string(graph));
            const auto found = graphs.find(graph);
            // On failure *w and *h are left untouched.
            if (found == graphs.end()) return -1;
            *w = found->second.first;
            *h = found->second.second;
            return 0;
        };
        // This call is not logged. It reports how many graphs are still live in graphs.
        f.CountGraphHandles = [this] { return static_cast<int>(graphs.size()); };
        f.PlayGraphMovie = [this](int graph, int type, int resume) {
            calls.push_back("Play " + std::to_string(graph) + " " + std::to_string(type) + " " + std::to_string(resume));
            // Only movie graphs play. PauseGraphMovie and SetGraphMovieVolume answer 0 for any
            // graph.
            return movieGraphs.count(graph) != 0 ? 0 : -1;
        };
        f.PauseGraphMovie = [this](int graph) {
            calls.push_back("Pause " + std::to_string(graph));
            return 0;
        };
        f.SeekGraphMovie = [this](int graph, int ms) {
            calls.push_back("Seek " + std::to_string(graph) + " " + std::to_string(ms));
            return movieGraphs.count(graph) != 0 ? 0 : -1;
        };
        f.SetGraphMovieVolume = [this](int volume, int graph) {
            calls.push_back("Volume " + std::to_string(volume) + " " + std::to_string(graph));
            return 0;
        };
    }

    // Calls logged as one line each: the name, then the values.
    static std::string F(double v) {
        char text[32];
        // Whole numbers under 1e12 in size print without a decimal point; other values use %.4g.
        // So 3.0 prints as "3", 0.5 as "0.5" and 1.23456 as "1.235".
        if (v == static_cast<double>(static_cast<long long>(v)) && v < 1e12 && v > -1e12)
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
        else
            std::snprintf(text, sizeof text, "%.4g", v);
        return text;
    }
    template <class... A>
    void Log(const std::string& name, A... values) {
        std::string line = name;
        ((line += " " + F(static_cast<double>(values))), ...);
        calls.push_back(line);
    }
    // Movie queries with scripted answers, and the calls of private copies, filters and reloads, each logged.
    std::map<int, std::int64_t> movieFrameTime;  // graph -> microseconds per frame
    // A graph with nothing scripted answers 0 for both its frame count and its position.
    std::map<int, int> movieFrames, moviePosition;
    // The start value of -2 is never returned by NewGraph. SetDrawTarget overwrites it, so
    // GetDrawTargetHandle reports the last target that was set.
    int drawTarget = -2;
    bool hardwareRendering = true;  // false: only the software renderer runs (no alpha draw targets)
    void InstallFilters() {
        Game::PictureFrontEndCalls& f = Game::PictureFrontEnd;
        f.SetGraphMovieSpeedRate = [this](int graph, double rate) { Log("Rate", graph, rate); return 0; };
        f.GetGraphMovieFrameTime = [this](int graph) -> std::int64_t {
            const auto found = movieFrameTime.find(graph);
            return found == movieFrameTime.end() ? 0 : found->second;
        };
        // count is checked before operator[] so that the lookup never inserts an entry for an
        // unscripted graph.
        f.GetGraphMovieTotalFrames = [this](int graph) { return movieFrames.count(graph) ? movieFrames[graph] : 0; };
        f.GetGraphMoviePosition = [this](int graph) {
            return moviePosition.count(graph) ? moviePosition[graph] : 0;
        };
        f.CreateDrawableGraph = [this](int w, int h, int alpha) {
            // The graph is created before the Log call so the log line shows its number; while
            // failGraphs is set, that number is -1.
            const int graph = NewGraph({w, h});
            Log("Drawable", w, h, alpha, graph);
            return graph;
        };
        f.IsHardwareRenderingActive = [this] { return hardwareRendering; };
        f.GetDrawTargetHandle = [this] { return drawTarget; };
        f.SetDrawTarget = [this](int handle) { Log("Target", handle); drawTarget = handle; return 0; };
        f.DrawGraphAt = [this](int x, int y, int graph, int trans) { Log("DrawAt", x, y, graph, trans); return 0; };
        f.ApplyGraphFilter = [this](int graph, int kind, const std::vector<int>& params) {
            std::string line = "GraphFilter " + std::to_string(graph) + " " + std::to_string(kind);
            for (int v : params) line += " " + std::to_string(v);
            calls.push_back(line);
            return 0;
        };
        f.RefillGraphFromImageFile = [this](const char* path, int graph, int mirror) {
            calls.push_back(std::string("Refill ") + path + " " + std::to_string(graph) + " " + std::to_string(mirror));
            // The graph's stored size is not changed. The answer depends only on whether the path
            // is held in files.
            return files.count(path) ? 0 : -1;
        };
        f.CreateGraphFromSoftImage = [this](int soft) {
            // A graph made from a soft image is always 64 by 48, whatever the soft image holds.
            const int graph = NewGraph({64, 48});
            Log("FromSoft", soft, graph);
            return graph;
        };
        f.RebuildMaskScreen = [this] { calls.push_back("RebuildMask"); };
    }

    // The calls that name `prefix` first (e.g. "Open", "Release").
    std::vector<std::string> CallsOf(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.compare(0, prefix.size() + 1, prefix + " ") == 0) out.push_back(c);
        return out;
    }
};

}  // namespace PictureTests
