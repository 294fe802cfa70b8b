// Frame pacing of the game-scene loop on the demo game (dummy video and audio) against a plain 60 Hz loop that
// sleeps to absolute deadlines on the monotonic clock. One iteration is one frame.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Library/Main/DxSystem.h"
#include "game/shell/GameMain.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/SceneHooks.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 300;  // five seconds at 60 frames per second
constexpr const char* kChildFlag = "RAZOD_FRAME_BENCH_CHILD";

// The whole game runs once: start-up, the title/reset pass, then frames until the benchmark has its
// iterations; each frame's statistics step marks the end of an iteration.
void BM_SceneLoopFrame(benchmark::State& state) {
    static bool ran = false;
    if (ran) {
        state.SkipWithError("the game runs once per process");
        return;
    }
    ran = true;
    // The installed frame statistics keep running; each call also ends one iteration.
    const auto countFrames = [&state] {
        auto& slot = Game::SceneCalls().UpdateFrameStatistics;
        slot = [installed = slot, &state](int frames) {
            installed(frames);
            if (!state.KeepRunning()) Game::SceneMode = -1;
        };
    };
    char name[] = "Game";
    char* args[] = {name, nullptr};
    const int status = Game::GameMain(1, args, countFrames);
    RaZod::TerminateLibrary();
    if (status != 0) state.SkipWithError("the game did not start");
}
BENCHMARK(BM_SceneLoopFrame)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_DeadlineLoopFrame)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's wall time per frame for the ratio line.
class FrameTimeReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred) Times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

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
    FrameTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double ours = reporter.Times["BM_SceneLoopFrame"], theirs = reporter.Times["BM_DeadlineLoopFrame"];
    if (ours > 0.0 && theirs > 0.0) {
        const double ratio = ours / theirs;
        std::printf("BM_SceneLoopFrame / BM_DeadlineLoopFrame: time ratio %.3f (goal 0.98 to 1.02): %s\n", ratio,
                    ratio >= 0.98 && ratio <= 1.02 ? "met" : "NOT met");
    }
    return 0;
}
