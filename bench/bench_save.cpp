// Benchmark of a whole save write (both passes, scrambling, a flushed temporary file moved over the save)
// against the plain durable write of as many bytes (fwrite, fsync, rename).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "game/data/DataStream.h"
#include "game/data/Database.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/SaveFiles.h"
#include "game/map/GamePlayer.h"
#include "game/shell/ShellGlobals.h"
#include "tools/gamedata/GameDataWriter.h"

namespace {

namespace fs = std::filesystem;

// The fastest of seven repetitions by wall-clock time: the write waits for the disk, which CPU time hides.
void Repeated(benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b)->UseRealTime();
}

class RealTimeReporter : public BenchSupport::RatioReporter {
public:
    std::map<std::string, double> Times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min" && !run.error_occurred)
                RealTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
        RatioReporter::ReportRuns(runs);
    }
};

// "<prefix><n>" (formatted, since g++ 12 warns falsely on a literal joined to std::to_string).
std::string Named(const char* prefix, long n) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%ld", prefix, n);
    return buffer;
}

DataWriter::DatabaseType NumberType(const std::string& name, int fields, int rows) {
    DataWriter::DatabaseType t;
    t.Name = name;
    for (int f = 0; f < fields; ++f) {
        DataWriter::DatabaseField field;
        field.Name = Named("F", f);
        t.Fields.push_back(field);
    }
    for (int r = 0; r < rows; ++r) {
        t.Rows.push_back({std::vector<std::int32_t>(static_cast<std::size_t>(fields), r), {}});
        t.DataNames.push_back(Named("R", r));
    }
    return t;
}

// A game folder in a temporary folder with a variable database of about 1 MB in save form, and a live store
// of 100,000 variables and 1,000 strings.
std::size_t SaveSize = 0;

void SetUpGame() {
    using namespace Game;
    const fs::path folder = fs::temp_directory_path() / Named("razod_bench_save_", static_cast<long>(getpid()));
    // Absolute paths throughout: the file layer and the folder helpers take relative ones from the start folder.
    fs::create_directories(folder / "Data/BasicData");
    ExeFolder = folder.string() + "/";
    GameFolder = ExeFolder + "Data/";
    DataFolder = GameFolder;
    DataWriter::DatabaseContent user, system, variable;
    user.Types = {NumberType("U", 1, 2)};
    for (int t = 0; t < 24; ++t) system.Types.push_back(NumberType(Named("S", t), 1, t == 14 ? 10 : 1));
    variable.Types = {NumberType("V", 10, 25000)};
    DataWriter::WriteDatabase(GameFolder + "BasicData/DataBase", user);
    DataWriter::WriteDatabase(GameFolder + "BasicData/SysDataBase", system);
    DataWriter::WriteDatabase(GameFolder + "BasicData/CDataBase", variable);
    LoadAllDatabases(false);
    LinkDatabases();
    if (GameInfo.TextSettings.empty()) GameInfo.TextSettings.resize(13);
    GameInfo.TextSettings[0] = "Bench Game";
    VariableStore& store = LiveVariableStore();
    store.owner = &LiveScreenState();
    store.variableSets[0].resize(100000);
    for (int i = 0; i < 100000; ++i) store.variableSets[0][static_cast<std::size_t>(i)] = i * 7;
    store.stringVariables.resize(1000);
    for (int i = 0; i < 1000; ++i) store.stringVariables[static_cast<std::size_t>(i)] = Named("string value ", i);
}

// The save file's own work: the two passes over the kept state, the scrambling, the temporary file, its
// flush and the move (the live game was copied into the kept state once, before).
void BM_SaveGame(benchmark::State& state) {
    if (!Game::SaveGameToFile(1, "Save/SaveData")) state.SkipWithError("the save failed");
    const std::string path = Game::ExeFolder + "Save/SaveData01.sav";
    for (auto _ : state)
        if (!Game::SaveFiles.WriteSaveFile(1, path)) state.SkipWithError("the save failed");
    SaveSize = static_cast<std::size_t>(fs::file_size(Game::ExeFolder + "Save/SaveData01.sav"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SaveSize));
}
BENCHMARK(BM_SaveGame)->Apply(Repeated);

// The scrambling of a save body of the same size by itself (its three passes and the check sum), for where a
// save's time goes; no goal.
void BM_ScrambleBody(benchmark::State& state) {
    std::vector<std::uint8_t> body(SaveSize != 0 ? SaveSize : 2u << 20);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
    const std::uint8_t seeds[3] = {17, 99, 201};
    std::uint8_t check = 0;
    for (auto _ : state) {
        Game::UnscrambleDataBuffer(body.data(), 20, static_cast<int>(body.size()), 3, seeds, -3, &check, "");
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ScrambleBody)->Apply([](benchmark::internal::Benchmark* b) { BenchSupport::Repeat(b); });

void BM_DurableWrite(benchmark::State& state) {
    std::vector<char> bytes(SaveSize != 0 ? SaveSize : 2u << 20, 'x');
    const std::string folder = Game::ExeFolder + "Plain/";
    fs::create_directories(folder);
    const std::string temporary = folder + "file.tmp", target = folder + "file.dat";
    for (auto _ : state) {
        std::FILE* f = std::fopen(temporary.c_str(), "wb");
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0 ||
            fsync(fileno(f)) != 0) {
            state.SkipWithError("the write failed");
        }
        if (f != nullptr) std::fclose(f);
        std::rename(temporary.c_str(), target.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DurableWrite)->Apply(Repeated);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SetUpGame();
    RealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    const double ours = reporter.RealTimes["BM_SaveGame"], theirs = reporter.RealTimes["BM_DurableWrite"];
    std::fprintf(reporter.RatioStream(), "save file: %zu bytes\n", SaveSize);
    if (ours > 0 && theirs > 0)
        std::fprintf(reporter.RatioStream(), "BM_SaveGame / BM_DurableWrite: time ratio %.3f (goal <= 1.50): %s\n", ours / theirs,
                    ours / theirs <= 1.5 ? "met" : "NOT met");
    std::error_code ignored;
    fs::remove_all(Game::ExeFolder, ignored);
    return 0;
}
