// The MIDI player: loading the outside MIDI library and one wrapper per entry point.
#include "game/screen/MidiPlayer.h"

#include <cstdio>
#include <string>

#include "Library/Main/DxLog.h"
#include "Platform/Win32/sound/MidiSynth.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/shell/Shell.h"
#include "game/data/GameFiles.h"
#include "game/data/TextHelpers.h"

namespace Game {

namespace {


// Stays null until LoadMidiLibrary succeeds. Once it is non-null, the library counts as loaded,
// and later calls to LoadMidiLibrary return 0 at once.
Win32::HMODULE MidiModule = nullptr;
// Each entry stays null when the library has no export of that name, because GetProcAddress
// returns null for it. Its wrapper then skips the call or answers MidiEntryMissing.
Win32::GGS4OpenDeviceFunction OpenDeviceEntry = nullptr;
Win32::GGS4PlayFunction PlayEntry = nullptr;
Win32::GGS4StopFunction StopEntry = nullptr;
Win32::GGS4PauseFunction PauseEntry = nullptr;
Win32::GGS4RestartFunction RestartEntry = nullptr;
Win32::GGS4SetMasterTempoFunction SetMasterTempoEntry = nullptr;
Win32::GGS4SetMasterVolumeFunction SetMasterVolumeEntry = nullptr;
Win32::GGS4GetPlayerStatusFunction GetPlayerStatusEntry = nullptr;
Win32::GGS4AddListFromMemoryFunction AddListFromMemoryEntry = nullptr;
Win32::GGS4DeleteListItemFunction DeleteListItemEntry = nullptr;
Win32::GGS4ClearListFunction ClearListEntry = nullptr;
Win32::GGS4GetSmfInformationFunction GetSmfInformationEntry = nullptr;

// Casts the raw export address to the entry's typed pointer without any check, so Function must
// match the export's real signature.
template <class Function>
void LookUp(Function* entry, const char* name) {
    *entry = reinterpret_cast<Function>(Win32::GetProcAddress(MidiModule, name));
}

// Converts the library's UTF-8 message text to UTF-16, the form the log takes.
void LogMidiMessage(const char* line) { RaZod::Log_AddTextUtf16(Utf8ToUtf16String(line).c_str()); }

}  // namespace

// The player is allocated with new and never deleted, so it still exists while static objects are
// being destroyed.
MidiPlayer& GetMidiPlayer() {
    static MidiPlayer* player = new MidiPlayer;
    return *player;
}

// After a failure MidiModule stays null, so the next call tries the load again.
int LoadMidiLibrary() {
    if (MidiModule != nullptr) return 0;
    // Beside the executable, however long its folder's path is (a cut path would name another file).
    const std::u16string path = GetExeFolder() + u"GuruGuruSMF4.dll";
    // LoadLibraryW takes the UTF-16 path as it is, so a folder name outside the ANSI code page
    // still loads.
    Win32::HMODULE module = Win32::LoadLibraryW(path.c_str());
    if (module == nullptr) return 1;
    // Set before the lookups because LookUp reads MidiModule.
    MidiModule = module;
    LookUp(&OpenDeviceEntry, "GGS4OpenDevice");
    LookUp(&PlayEntry, "GGS4Play");
    LookUp(&StopEntry, "GGS4Stop");
    LookUp(&PauseEntry, "GGS4Pause");
    LookUp(&RestartEntry, "GGS4Restart");
    LookUp(&SetMasterTempoEntry, "GGS4SetMasterTempo");
    LookUp(&SetMasterVolumeEntry, "GGS4SetMasterVolume");
    LookUp(&GetPlayerStatusEntry, "GGS4GetPlayerStatus");
    LookUp(&AddListFromMemoryEntry, "GGS4AddListFromMemory");
    LookUp(&DeleteListItemEntry, "GGS4DeleteListItem");
    LookUp(&ClearListEntry, "GGS4ClearList");
    LookUp(&GetSmfInformationEntry, "GGS4GetSmfInformation");
    return 0;
}

// With nothing loaded, this only nulls the pointers. Afterwards every wrapper skips its call or
// answers MidiEntryMissing until the library is loaded again.
void Stub_ForgetMidiLibrary() {
    if (MidiModule) Win32::FreeLibrary(MidiModule);
    MidiModule = nullptr;
    OpenDeviceEntry = nullptr;
    PlayEntry = nullptr;
    StopEntry = nullptr;
    PauseEntry = nullptr;
    RestartEntry = nullptr;
    SetMasterTempoEntry = nullptr;
    SetMasterVolumeEntry = nullptr;
    GetPlayerStatusEntry = nullptr;
    AddListFromMemoryEntry = nullptr;
    DeleteListItemEntry = nullptr;
    ClearListEntry = nullptr;
    GetSmfInformationEntry = nullptr;
}

// From here on, each message the library sends reaches the log through LogMidiMessage.
void RouteMidiMessagesToLog() { Win32::SetMidiMessageSink(&LogMidiMessage); }

int MidiPlayer::OpenDevice(int device) {
    return OpenDeviceEntry ? OpenDeviceEntry(device, nullptr) : MidiEntryMissing;
}

// id names a song added with AddListFromMemory; seekMs and keyShift are passed on unchanged.
int MidiPlayer::Play(int id, int seekMs, int keyShift) {
    return PlayEntry ? PlayEntry(1, id, seekMs, 0, keyShift) : MidiEntryMissing;
}

void MidiPlayer::Stop() {
    if (StopEntry) StopEntry(0);
}

void MidiPlayer::Pause() {
    if (PauseEntry) PauseEntry();
}

void MidiPlayer::Restart() {
    if (RestartEntry) RestartEntry();
}

void MidiPlayer::SetTempo(float tempo) {
    if (SetMasterTempoEntry) SetMasterTempoEntry(tempo);
}

void MidiPlayer::SetVolume(int volume) {
    if (SetMasterVolumeEntry) SetMasterVolumeEntry(volume);
}

void MidiPlayer::GetStatus(void* status) {
    // 20 is the record size the header gives, so status must point at 20 writable bytes.
    if (GetPlayerStatusEntry) GetPlayerStatusEntry(static_cast<Win32::GGS4PlayerStatus*>(status), 20);
}

int MidiPlayer::AddListFromMemory(const void* image, int size, int id) {
    return AddListFromMemoryEntry ? AddListFromMemoryEntry(image, size, 1, id) : MidiEntryMissing;
}

void MidiPlayer::DeleteListItem(int id) {
    if (DeleteListItemEntry) DeleteListItemEntry(id);
}

void MidiPlayer::ClearList() {
    if (ClearListEntry) ClearListEntry();
}

// 36 is the record size the header gives, so info must point at 36 writable bytes.
int MidiPlayer::GetSmfInfo(void* info, int id) {
    return GetSmfInformationEntry ? GetSmfInformationEntry(static_cast<Win32::GGS4SmfInformation*>(info), 36, id)
                                  : MidiEntryMissing;
}

}  // namespace Game
