// Fuzz targets that write files (a game folder, saves, the library's and the game's logs) work in a folder of
// their own: one made fresh for each process under the system's temporary folder and removed at a normal exit.
// Targets run side by side, and several processes of one target, never see each other's files, and a crash
// found reproduces alone.
//
// FUZZ_TARGET_IN_OWN_FOLDER("name") defines LLVMFuzzerInitialize for a target that has none; a target with its
// own calls FuzzOwnFolder::Enter first thing in it. Enter makes the paths on the command line (corpus folders,
// inputs, the dictionary) absolute and keeps crash inputs in the folder the target was started from (unless
// -artifact_prefix says otherwise), then changes into the target's folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace FuzzOwnFolder {

inline std::filesystem::path& Folder() {
    static std::filesystem::path folder;
    return folder;
}

inline void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(Folder(), ignored);
}

inline void Enter(const char* target, int* argc, char*** argv) {
    namespace fs = std::filesystem;
    const fs::path start = fs::current_path();
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    bool artifactPrefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string arg = (*argv)[i];
        if (i > 0 && !arg.empty() && arg[0] != '-') {
            arg = fs::absolute(arg).string();
        } else {
            for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
                const std::string name = flag;
                if (arg.compare(0, name.size(), name) != 0) continue;
                if (name == "-artifact_prefix=") artifactPrefix = true;
                const std::string value = arg.substr(name.size());
                if (!value.empty() && value[0] != '/') arg = name + (start / value).string();
            }
        }
        args.push_back(arg);
    }
    if (!artifactPrefix) args.push_back("-artifact_prefix=" + start.string() + "/");
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(args.size());
    *argv = pointers.data();

    std::random_device random;
    for (;;) {
        char suffix[20];
        std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
        Folder() = fs::temp_directory_path() / (std::string("razod-fuzz-") + target + "-" + suffix);
        if (fs::create_directory(Folder())) break;
    }
    fs::current_path(Folder());
    std::atexit(RemoveFolder);
}

}  // namespace FuzzOwnFolder

#define FUZZ_TARGET_IN_OWN_FOLDER(name)                               \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {    \
        FuzzOwnFolder::Enter(name, argc, argv);                       \
        return 0;                                                     \
    }
