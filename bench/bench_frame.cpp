// Frame pacing and cost of the game-scene loop on the demo game (dummy video and audio) at window magnification
// 1 and 2, drawn by the software renderer and by Direct3D 11 and Direct3D 9 on an offscreen GL context, and at
// the machine's default settings (RAZOD_GL unset, SDL on the display: run it under xvfb-run), against a plain
// 60 Hz loop that sleeps to absolute deadlines, and the library's wait against a deadline sleep. One iteration is
// one frame (one wait).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWindow.h"
#include "bench/BenchRatio.h"
#include "game/shell/GameMain.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/SceneHooks.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 300;        // five seconds at 60 frames per second
constexpr int kWarmUpFrames = 120;  // the start-up and the first frames are not measured
constexpr const char* kChildFlag = "RAZOD_FRAME_BENCH_CHILD";
constexpr const char* kWindowFlag = "RAZOD_FRAME_BENCH_WINDOW";  // a display is there for the default runs

double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct GameRun {
    double realPerFrame = 0;  // seconds
    double cpuPerFrame = 0;   // seconds of process CPU (every thread)
    char api[32] = {};        // the renderer the library started
};

// The renderers the scene loop is measured on, with the name the library gives each; Default is whatever the
// machine's default settings start (in a window on the display, RAZOD_GL unset).
enum class Renderer { Software, Direct3D11, Direct3D9, Default };
const char* ApiName(Renderer r) {
    return r == Renderer::Direct3D11 ? "DirectX 11" : r == Renderer::Direct3D9 ? "DirectX 9" : "Software";
}

// The game at window magnification m, in a process of its own (the game runs once per process), drawing in
// software or through a Direct3D back end on an offscreen GL context (Direct3D 9 chosen by Game.ini): its frames
// after the warm-up, timed by the real clock and by the process's CPU clock. False when it did not run or did not
// draw as asked.
bool RunGame(int magnification, Renderer renderer, GameRun* out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(fds[0]);
        if (renderer == Renderer::Default) {
            unsetenv("RAZOD_GL");
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("SDL_AUDIODRIVER");
        } else {
            setenv("RAZOD_GL", renderer == Renderer::Software ? "none" : "offscreen", 1);
        }
        if (renderer == Renderer::Direct3D9)
            std::ofstream("Game.ini") << "[DEFAULT]\r\nOld_DirectX_Use=1\r\n";
        else
            fs::remove("Game.ini");
        GameRun run;
        int seen = 0;
        double realStart = 0, cpuStart = 0;
        const auto countFrames = [&] {
            auto& slot = Game::SceneCalls().UpdateFrameStatistics;
            slot = [installed = slot, &seen, &realStart, &cpuStart, &run, magnification](int frames) {
                installed(frames);
                ++seen;
                if (seen == 1 && magnification != 1) {
                    // As the window-size key does: the style detour makes the library apply the size.
                    RaZod::SetWindowStyleMode(7);
                    RaZod::SetWindowMagnification(magnification + 0.001, -1);
                    RaZod::SetWindowStyleMode(7);
                    RaZod::SetWindowMagnification(magnification, -1);
                }
                if (seen == kWarmUpFrames) {
                    realStart = Seconds(CLOCK_MONOTONIC);
                    cpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID);
                } else if (seen == kWarmUpFrames + kFrames) {
                    run.realPerFrame = (Seconds(CLOCK_MONOTONIC) - realStart) / kFrames;
                    run.cpuPerFrame = (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / kFrames;
                    Game::SceneMode = -1;
                }
            };
        };
        char name[] = "Game";
        char* args[] = {name, nullptr};
        Game::GameMain(1, args, countFrames);
        const bool drewAsAsked = renderer == Renderer::Default    ? true
                                 : renderer == Renderer::Software ? RaZod::GraphicsSys.HardwareFlag == 0
                                                                  : std::string(RaZod::GraphicsSys.GraphicsApiName) == ApiName(renderer);
        std::snprintf(run.api, sizeof run.api, "%s",
                      RaZod::GraphicsSys.HardwareFlag != 0 ? RaZod::GraphicsSys.GraphicsApiName : "Software");
        RaZod::TerminateLibrary();
        const bool ok = seen >= kWarmUpFrames + kFrames && drewAsAsked;
        if (ok && write(fds[1], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) _exit(1);
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    const bool got = read(fds[0], out, sizeof *out) == static_cast<ssize_t>(sizeof *out);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One iteration is one frame of the game at magnification range(0); the counter cpu_per_real is the process's
// CPU time over the real time.
void SceneLoopFrame(benchmark::State& state, Renderer renderer) {
    if (renderer == Renderer::Default && std::getenv(kWindowFlag) == nullptr) {
        state.SkipWithError("no display for the default settings (run under xvfb-run)");
        return;
    }
    GameRun run;
    if (!RunGame(static_cast<int>(state.range(0)), renderer, &run)) {
        const std::string why = renderer == Renderer::Software
                                    ? "the game did not run"
                                    : std::string("the game did not run on ") + ApiName(renderer) +
                                          " (no offscreen GL context?)";
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) state.SetIterationTime(run.realPerFrame);
    state.counters["cpu_per_real"] = run.cpuPerFrame / run.realPerFrame;
    state.SetLabel(run.api);
}
void BM_SceneLoopFrame(benchmark::State& state) { SceneLoopFrame(state, Renderer::Software); }
BENCHMARK(BM_SceneLoopFrame)->Arg(1)->Arg(2)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", BenchSupport::Fastest);
// The Direct3D back ends on Mesa's software rasteriser where no GPU is present: the hardware paths' cost on such
// machines.
void BM_SceneLoopFrameD3D11(benchmark::State& state) { SceneLoopFrame(state, Renderer::Direct3D11); }
BENCHMARK(BM_SceneLoopFrameD3D11)->Arg(1)->Arg(2)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", BenchSupport::Fastest);
void BM_SceneLoopFrameD3D9(benchmark::State& state) { SceneLoopFrame(state, Renderer::Direct3D9); }
BENCHMARK(BM_SceneLoopFrameD3D9)->Arg(1)->Arg(2)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", BenchSupport::Fastest);
// What a player gets with nothing set, in a window on the display (its label names the renderer that started):
// on a machine without a GPU the software renderer, since the software GL rasteriser is given back.
void BM_SceneLoopFrameDefault(benchmark::State& state) { SceneLoopFrame(state, Renderer::Default); }
BENCHMARK(BM_SceneLoopFrameDefault)->Arg(1)->Arg(2)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", BenchSupport::Fastest);

void BM_DeadlineLoopFrame(benchmark::State& state) {
    constexpr long kPeriodNs = 1000000000L / 60;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    for (auto _ : state) {
        deadline.tv_nsec += kPeriodNs;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_nsec -= 1000000000L;
            ++deadline.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
        }
    }
}
BENCHMARK(BM_DeadlineLoopFrame)->Iterations(kFrames)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", BenchSupport::Fastest);

// The library's wait of range(0) milliseconds, against a sleep to a deadline as far ahead.
void BM_WaitMilliseconds(benchmark::State& state) {
    const int ms = static_cast<int>(state.range(0));
    const double cpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID), realStart = Seconds(CLOCK_MONOTONIC);
    for (auto _ : state) RaZod::WaitMilliseconds(ms);
    state.counters["cpu_per_real"] =
        (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / (Seconds(CLOCK_MONOTONIC) - realStart);
}
BENCHMARK(BM_WaitMilliseconds)->Arg(12)->Iterations(200)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", BenchSupport::Fastest);

void BM_DeadlineSleep(benchmark::State& state) {
    const long ns = static_cast<long>(state.range(0)) * 1000000L;
    for (auto _ : state) {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_nsec += ns;
        deadline.tv_sec += deadline.tv_nsec / 1000000000L;
        deadline.tv_nsec %= 1000000000L;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
        }
    }
}
BENCHMARK(BM_DeadlineSleep)->Arg(12)->Iterations(200)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", BenchSupport::Fastest);

// Keeps each benchmark's fastest repetition: its real time and its cpu_per_real. With one repetition that is the
// run itself, with several the fastest of them; where only aggregates are shown, the "min" aggregate stands for
// it. The other aggregates (mean, median, deviations) are no repetition's times and are passed over.
class FrameTimeReporter : public BenchSupport::RatioReporter {
public:
    std::map<std::string, double> CpuPerReal;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            const double real = run.GetAdjustedRealTime();
            const auto kept = RealTimes.find(name);
            if (run.run_type == Run::RT_Aggregate) {
                // The repetitions come before their aggregates: "min" counts only where they were not shown.
                if (run.aggregate_name != "min" || kept != RealTimes.end()) continue;
            } else if (kept != RealTimes.end() && kept->second <= real) {
                continue;
            }
            RealTimes[name] = real;
            auto counter = run.counters.find("cpu_per_real");
            if (counter != run.counters.end()) CpuPerReal[name] = counter->second.value;
        }
        RatioReporter::ReportRuns(runs);
    }
};

void PrintRange(const FrameTimeReporter& reporter, const char* what, double value, double low, double high) {
    if (value <= 0.0) return;
    std::fprintf(reporter.RatioStream(), "%s: %.3f (goal %.2f to %.2f): %s\n", what, value, low, high,
                 value >= low && value <= high ? "met" : "NOT met");
}

double Get(const std::map<std::string, double>& values, const char* name) {
    auto it = values.find(name);
    return it == values.end() ? 0.0 : it->second;
}

}  // namespace

// The game takes the folder the process starts in as its own: run the benchmarks in a child started inside a
// copy of the demo game, with a runtime folder of its own so that a running game does not count as a first copy.
int main(int argc, char** argv) {
    if (std::getenv(kChildFlag) == nullptr) {
        const fs::path demo = fs::path(RAZOD_DEMO_DIR);
        if (!fs::exists(demo / "Data" / "BasicData" / "Game.dat")) {
            std::fprintf(stderr, "bench_frame: the demo game is missing in %s\n", demo.c_str());
            return 1;
        }
        const fs::path work = fs::temp_directory_path() / ("razod_bench_frame_" + std::to_string(getpid()));
        fs::remove_all(work);
        fs::create_directories(work / "run");
        fs::permissions(work / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::copy(demo / "Data", work / "Data", fs::copy_options::recursive);
        setenv(kChildFlag, "1", 1);
        if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) setenv(kWindowFlag, "1", 1);
        setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(work.c_str()) == 0) execv(self.c_str(), argv);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        fs::remove_all(work);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    FrameTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    const auto& real = reporter.RealTimes;
    const auto& cpu = reporter.CpuPerReal;
    const double deadlineFrame = Get(real, "BM_DeadlineLoopFrame");
    for (const char* name : {"BM_SceneLoopFrame/1", "BM_SceneLoopFrame/2", "BM_SceneLoopFrameD3D11/1",
                             "BM_SceneLoopFrameD3D11/2", "BM_SceneLoopFrameD3D9/1", "BM_SceneLoopFrameD3D9/2",
                             "BM_SceneLoopFrameDefault/1", "BM_SceneLoopFrameDefault/2"}) {
        const double frame = Get(real, name);
        if (deadlineFrame > 0.0 && frame > 0.0)
            PrintRange(reporter, (std::string(name) + " / BM_DeadlineLoopFrame: time ratio").c_str(), frame / deadlineFrame,
                       0.98, 1.02);
    }
    PrintRange(reporter, "BM_SceneLoopFrame/1: process CPU / real time", Get(cpu, "BM_SceneLoopFrame/1"), 0.0, 0.15);
    PrintRange(reporter, "BM_SceneLoopFrame/2: process CPU / real time", Get(cpu, "BM_SceneLoopFrame/2"), 0.0, 0.20);
    PrintRange(reporter, "BM_SceneLoopFrameDefault/1: process CPU / real time", Get(cpu, "BM_SceneLoopFrameDefault/1"),
               0.0, 0.15);
    PrintRange(reporter, "BM_SceneLoopFrameDefault/2: process CPU / real time", Get(cpu, "BM_SceneLoopFrameDefault/2"),
               0.0, 0.20);
    // No goal for the Direct3D back ends' processor time: the rasteriser's own cost on a machine without GPU is
    // shown as is.
    for (const char* name : {"BM_SceneLoopFrameD3D11/1", "BM_SceneLoopFrameD3D11/2", "BM_SceneLoopFrameD3D9/1",
                             "BM_SceneLoopFrameD3D9/2"})
        if (Get(cpu, name) > 0.0)
            std::fprintf(reporter.RatioStream(), "%s: process CPU / real time %.3f\n", name, Get(cpu, name));
    PrintRange(reporter, "BM_WaitMilliseconds/12: process CPU / real time", Get(cpu, "BM_WaitMilliseconds/12"), 0.0, 0.10);
    const double wait = Get(real, "BM_WaitMilliseconds/12"), sleep = Get(real, "BM_DeadlineSleep/12");
    if (wait > 0.0 && sleep > 0.0)
        PrintRange(reporter, "BM_WaitMilliseconds/12 / BM_DeadlineSleep/12: time ratio", wait / sleep, 0.0, 1.02);
    return 0;
}
