// Single-value save access: one variable of a save file read from or written into its kept state.
#include <string>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/GameFiles.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/SaveFiles.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace Game {

namespace {

// The interpreter-relative codes name nothing inside a save: this map event's self variables and this common
// event's slots.
bool IsMapEventRelative(int id) { return id >= 1100000 && id <= 1199999; }
bool IsCommonEventRelative(int id) { return id >= 1600000 && id <= 1699999; }

// Opens the file for writing as a test and closes it again: a missing file is created empty, an existing one
// is left as it is (its content stays until the end-of-frame write replaces it).
bool ProbeWritable(const std::string& path) {
    std::string relative = path;
    if (!ExeFolder.empty() && relative.compare(0, ExeFolder.size(), ExeFolder) == 0) relative = relative.substr(ExeFolder.size());
    EnsureFolders(relative, ExeFolder);
    Win32::HANDLE file = Win32::CreateFileBeneath(ExeFolder, relative, Win32::GENERIC_WRITE, Win32::OPEN_ALWAYS);
    if (file == Win32::INVALID_HANDLE_VALUE) return false;
    Win32::CloseHandle(file);
    return true;
}

}  // namespace

int SaveManager::ReadSaveVariableInt(int number, int variableId, std::string name) {
    if (number < 0) return 0;
    if (IsMapEventRelative(variableId) || IsCommonEventRelative(variableId)) return 0;
    SavePath where;
    if (!BuildSavePath(number, name, where) || !LoadSaveFile(number, false, false, name)) return 0;
    GameState& state = KeptState(where.key);
    return state.variableStore.ReadInt(variableId, &state.variableDatabase);
}

std::string SaveManager::ReadSaveVariableString(int number, int variableId, std::string name) {
    if (number < 0) return LocalizeTextUtf8(u"ERROR -1番目以下のデータを読みに行っています");
    if (IsCommonEventRelative(variableId)) return {};
    SavePath where;
    if (!BuildSavePath(number, name, where) || !LoadSaveFile(number, false, false, name)) return {};
    GameState& state = KeptState(where.key);
    return state.variableStore.ReadString(variableId, &state.variableDatabase);
}

void SaveManager::WriteValue(int number, const std::string& name, const std::function<void(GameState&)>& write) {
    SavePath where;
    if (!BuildSavePath(number, name, where)) return;  // a refused name: nothing is read or written
    const auto isLoaded = [&] {
        auto it = loadedFiles.find(where.key);
        return it != loadedFiles.end() && it->second;
    };
    const bool wasLoaded = isLoaded();
    LoadSaveFile(number, false, false, name);
    GameState& state = KeptState(where.key);
    const bool loadedNow = isLoaded();
    // Absent, damaged or of another game: the file starts again from a new state with this one value.
    if (!loadedNow) RenewKeptState(state);
    if ((!wasLoaded || !loadedNow) && !ProbeWritable(where.path))
        ReportError(false, LocalizeTextUtf8(u"エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
                    where.path, EventLocationText());
    write(state);
    pendingWrites[where.path] = 1;
    missingFiles[where.key] = false;
    loadedFiles[where.key] = true;
}

void SaveManager::WriteSaveVariableInt(int number, int variableId, int value, std::string name) {
    if (number < 0 || IsMapEventRelative(variableId) || IsCommonEventRelative(variableId)) return;
    WriteValue(number, name, [&](GameState& state) { state.variableStore.WriteInt(variableId, value, &state.variableDatabase); });
}

void SaveManager::WriteSaveVariableString(int number, int variableId, std::string value, std::string name) {
    if (number < 0 || IsCommonEventRelative(variableId)) return;
    WriteValue(number, name, [&](GameState& state) {
        state.variableStore.WriteString(variableId, std::move(value), &state.variableDatabase);
    });
}

}  // namespace Game
