// Start-up time of the game on the demo: from launching the program to its first presented frame and to the first
// presented frame that shows the start map, at the settings of the environment it runs in (run it under
// xvfb-run, with no RAZOD_GL, for the defaults of a machine's window system). Each repetition is one launch.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "game/shell/GameMain.h"
#include "game/state/SceneHooks.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLaunches = 5;
constexpr const char* kChildFlag = "RAZOD_STARTUP_BENCH_CHILD";  // the launch time, in nanoseconds
constexpr const char* kResultFd = "RAZOD_STARTUP_BENCH_FD";
constexpr int kLimitSeconds = 60;

std::int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

struct Milestones {
    double firstFrame = 0;  // seconds from the launch
    double mapFrame = 0;
};

// The launched program: the game on the demo folder it starts in, its frames watched through the scene's call
// slots. A frame is presented by the flip at the top of the next frame, just before MarkFrameStart; a frame that
// drew map tiles is a map frame. At the first presented map frame the times go to the parent and the process ends.
[[noreturn]] void RunLaunched(std::int64_t launchedAt, int resultFd) {
    Milestones times;
    bool drew = false, drewMap = false;
    const auto watch = [&] {
        auto& calls = Game::SceneCalls();
        calls.UpdateTitleBarAndOverlay = [installed = calls.UpdateTitleBarAndOverlay, &drew] {
            installed();
            drew = true;  // called at the end of every drawn frame
        };
        calls.DrawTileLayer = [installed = calls.DrawTileLayer, &drewMap](int kind, int row) {
            installed(kind, row);
            drewMap = true;
        };
        calls.MarkFrameStart = [installed = calls.MarkFrameStart, &drew, &drewMap, &times, launchedAt, resultFd] {
            const double since = static_cast<double>(Now() - launchedAt) * 1e-9;
            if (drew && times.firstFrame == 0) times.firstFrame = since;
            if (drew && drewMap) {
                times.mapFrame = since;
                const bool sent = write(resultFd, &times, sizeof times) == static_cast<ssize_t>(sizeof times);
                _exit(sent ? 0 : 1);
            }
            drew = drewMap = false;
            installed();
        };
    };
    char name[] = "Game";
    char* args[] = {name, nullptr};
    Game::GameMain(1, args, watch);
    _exit(1);  // the game ended before it showed its map
}

// One launch of this program as the game, in `folder`: false when it did not reach its map in time.
bool Launch(const fs::path& folder, Milestones* out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::int64_t launchedAt = Now();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(fds[0]);
        setenv(kChildFlag, std::to_string(launchedAt).c_str(), 1);
        setenv(kResultFd, std::to_string(fds[1]).c_str(), 1);
        char* args[] = {const_cast<char*>(self.c_str()), nullptr};
        if (chdir(folder.c_str()) == 0) execv(self.c_str(), args);
        _exit(127);
    }
    close(fds[1]);
    // The child ends itself at its first map frame; one that hangs is stopped at the limit.
    bool got = false;
    for (int waited = 0; waited < kLimitSeconds * 100; ++waited) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            got = WIFEXITED(status) && WEXITSTATUS(status) == 0 && read(fds[0], out, sizeof *out) == sizeof *out;
            close(fds[0]);
            return got;
        }
        timespec tenth{0, 10000000};
        nanosleep(&tenth, nullptr);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(fds[0]);
    return false;
}

fs::path g_folder;

// One iteration is one launch; its time is the time to the first presented frame, the counter map_frame_s the
// time to the first presented map frame.
void BM_GameStartUp(benchmark::State& state) {
    double mapFrame = 0;
    for (auto _ : state) {
        Milestones times;
        if (!Launch(g_folder, &times)) {
            state.SkipWithError("the game did not show its map");
            return;
        }
        state.SetIterationTime(times.firstFrame);
        mapFrame = times.mapFrame;
    }
    state.counters["map_frame_s"] = mapFrame;
}
BENCHMARK(BM_GameStartUp)
    ->Iterations(1)
    ->Repetitions(kLaunches)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

class StartUpReporter : public BenchSupport::RatioReporter {
public:
    std::vector<double> FirstFrames, MapFrames;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            FirstFrames.push_back(run.GetAdjustedRealTime() / 1000.0);
            auto counter = run.counters.find("map_frame_s");
            if (counter != run.counters.end()) MapFrames.push_back(counter->second.value);
        }
        RatioReporter::ReportRuns(runs);
    }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

// The game takes the folder the process starts in as its own: every launch starts in one copy of the demo game,
// with a runtime folder of its own so that a running game does not count as a first copy.
int main(int argc, char** argv) {
    if (const char* launched = std::getenv(kChildFlag)) {
        const char* fd = std::getenv(kResultFd);
        unsetenv(kChildFlag);
        unsetenv(kResultFd);
        RunLaunched(std::strtoll(launched, nullptr, 10), fd != nullptr ? std::atoi(fd) : -1);
    }
    const fs::path demo = fs::path(RAZOD_DEMO_DIR);
    if (!fs::exists(demo / "Data" / "BasicData" / "Game.dat")) {
        std::fprintf(stderr, "bench_startup: the demo game is missing in %s\n", demo.c_str());
        return 1;
    }
    g_folder = fs::temp_directory_path() / ("razod_bench_startup_" + std::to_string(getpid()));
    fs::remove_all(g_folder);
    fs::create_directories(g_folder / "run");
    fs::permissions(g_folder / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::copy(demo / "Data", g_folder / "Data", fs::copy_options::recursive);
    setenv("XDG_RUNTIME_DIR", (g_folder / "run").c_str(), 1);
    // Without a display the game opens no window: it runs on SDL's dummy drivers then, which is no start-up a
    // player sees.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::fprintf(stderr, "bench_startup: no display (run it under xvfb-run); the launches use SDL's dummy drivers\n");
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    StartUpReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    fs::remove_all(g_folder);
    if (reporter.FirstFrames.empty()) return 1;
    const char* gl = std::getenv("RAZOD_GL");
    std::fprintf(reporter.RatioStream(),
                 "start-up over %zu launches (RAZOD_GL %s, video %s): median first presented frame %.3f s (goal 1.0), "
                 "first map frame %.3f s (goal 1.5): %s\n",
                 reporter.FirstFrames.size(), gl != nullptr ? gl : "unset",
                 std::getenv("SDL_VIDEODRIVER") != nullptr ? std::getenv("SDL_VIDEODRIVER") : "default",
                 Median(reporter.FirstFrames), Median(reporter.MapFrames),
                 Median(reporter.FirstFrames) <= 1.0 && Median(reporter.MapFrames) <= 1.5 ? "met" : "NOT met");
    return 0;
}
