// The MCI sequencer device: open, play, stop and close of MIDI files, with MM_MCINOTIFY at the end of play.
#include "Platform/Win32/sound/Mci.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/shell/Com.h"
#include "Platform/Win32/sound/DirectSound.h"
#include "Platform/Win32/sound/MidiSoundOutput.h"
#include "Platform/Win32/sound/MidiSynthSmf.h"
#include "Platform/Win32/user/User32.h"

namespace Win32 {

namespace {

// Implements the MCI sequencer device behind mciSendCommandW. MCI_OPEN reads a whole MIDI file
// into a shared MidiSong, creates a DirectSound object, opens a MidiSoundOutput on it, and
// registers the new Device under a fresh id in a process-wide map. MCI_PLAY and MCI_STOP work on
// the Device's sequencer through MidiSoundOutput::With. MCI_CLOSE takes the device out of the map
// before stopping it and closing its output. A play's notification window is cleared either by
// Ended, when the song stops at its end, or by CutShort, when a later command interrupts it. Both
// run under the output's lock, so each notifying play posts at most one MM_MCINOTIFY.
constexpr int kRate = 44100;  // the stand-in DirectSound device's rate
// ReadSong refuses files above 64 << 20 = 67,108,864 bytes as MCIERR_INVALID_FILE, which also
// keeps the size within the DWORD that ReadFile takes.
constexpr std::int64_t kMaxFileBytes = 64 << 20;

// One open device, held by the map through a shared_ptr so that a command that found it keeps it
// alive while another thread closes it. Its raw address is the end callback's context, so it must
// outlive the output's last render; Close detaches the output before the Device can go.
struct Device {
    // Set under DevicesLock when the device is registered, and used as the lParam of every
    // MM_MCINOTIFY posted for it.
    MCIDEVICEID Id = 0;
    std::shared_ptr<const MidiSong> Song;
    MidiSoundOutput Output;
    // Guarded by the output's lock (With): the window of the pending play notification, null when none.
    HWND NotifyWindow = nullptr;

    // The output calls this on its rendering thread, with its lock held, when the sequencer stops
    // at the song's end. A play without MCI_NOTIFY, or one already superseded, has no window, so
    // nothing is posted.
    static void Ended(void* context) {
        auto* self = static_cast<Device*>(context);
        if (!self->NotifyWindow) return;
        PostMessageW(self->NotifyWindow, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, static_cast<LPARAM>(self->Id));
        self->NotifyWindow = nullptr;
    }
    // Posts `why` for the pending notification, if any (the output's lock held).
    void CutShort(WPARAM why) {
        if (!NotifyWindow) return;
        PostMessageW(NotifyWindow, MM_MCINOTIFY, why, static_cast<LPARAM>(Id));
        // Cleared so that Ended cannot post a second notification for the same play.
        NotifyWindow = nullptr;
    }
};

// Function-local statics are built on first use, so the lock and the map exist whenever a command
// arrives, whatever the order of static initialisation.
std::mutex& DevicesLock() {
    static std::mutex lock;
    return lock;
}
std::map<MCIDEVICEID, std::shared_ptr<Device>>& Devices() {
    static std::map<MCIDEVICEID, std::shared_ptr<Device>> devices;
    return devices;
}
MCIDEVICEID NextId = 1;  // under DevicesLock

// Returns a copy of the shared_ptr taken under the lock, so the device stays alive after the lock
// is released even if MCI_CLOSE erases it meanwhile; null for an unknown id.
std::shared_ptr<Device> Find(MCIDEVICEID id) {
    std::lock_guard<std::mutex> hold(DevicesLock());
    auto it = Devices().find(id);
    return it == Devices().end() ? nullptr : it->second;
}

// Folds only ASCII A to Z to lower case, so "Sequencer" matches u"sequencer" while other letters
// must be identical. Equality is tested before the terminator, so the result is true only when
// both strings end at the same place.
bool SameTextIgnoringCase(LPCWSTR a, const char16_t* b) {
    for (;; ++a, ++b) {
        char16_t x = *a, y = *b;
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

// Used by commands that complete at once. Nothing is posted without MCI_NOTIFY or when the
// callback is 0, and the callback value is taken as the window handle.
void PostDone(DWORD_PTR flags, DWORD_PTR callback, MCIDEVICEID id) {
    if ((flags & MCI_NOTIFY) && callback)
        PostMessageW(reinterpret_cast<HWND>(callback), MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, static_cast<LPARAM>(id));
}

// Reads the whole file before parsing, so the open device no longer needs the file. An unopenable
// path gives MCIERR_FILE_NOT_FOUND. An empty, oversized, short-read or unparsable file gives
// MCIERR_INVALID_FILE, and *out is assigned only on success.
MCIERROR ReadSong(LPCWSTR path, std::shared_ptr<const MidiSong>* out) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return MCIERR_FILE_NOT_FOUND;
    LARGE_INTEGER size{};
    std::vector<std::uint8_t> image;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kMaxFileBytes;
    if (ok) {
        image.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD read = 0;
        // A read shorter than the file size counts as failure, so a truncated image is never
        // parsed.
        ok = ReadFile(file, image.data(), static_cast<DWORD>(image.size()), &read, nullptr) && read == image.size();
    }
    CloseHandle(file);
    if (!ok) return MCIERR_INVALID_FILE;
    auto song = std::make_shared<MidiSong>();
    if (ReadStandardMidiFile(image.data(), image.size(), song.get()) != MidiFileError::None) return MCIERR_INVALID_FILE;
    *out = std::move(song);
    return 0;
}

// Flags and parameters are checked and the song loaded before any audio is set up. The device
// enters the map only once everything has succeeded, so a failed open leaves no entry and the
// local shared_ptr frees the partial Device.
MCIERROR Open(DWORD_PTR flags, MCI_OPEN_PARMSW* parameters) {
    if (!parameters) return MCIERR_MISSING_PARAMETER;
    if (flags & MCI_WAIT) flags &= ~static_cast<DWORD_PTR>(MCI_WAIT);  // an open completes at once anyway
    // Any flag beyond notify, type and element, an alias flag for instance, gives
    // MCIERR_UNSUPPORTED_FUNCTION.
    if (flags & ~static_cast<DWORD_PTR>(MCI_NOTIFY | MCI_OPEN_TYPE | MCI_OPEN_ELEMENT)) return MCIERR_UNSUPPORTED_FUNCTION;
    if (flags & MCI_OPEN_TYPE) {
        if (!parameters->lpstrDeviceType || !SameTextIgnoringCase(parameters->lpstrDeviceType, u"sequencer"))
            return MCIERR_INVALID_DEVICE_NAME;
    }
    if (!(flags & MCI_OPEN_ELEMENT) || !parameters->lpstrElementName) return MCIERR_MISSING_PARAMETER;
    auto device = std::make_shared<Device>();
    if (const MCIERROR error = ReadSong(parameters->lpstrElementName, &device->Song)) return error;

    IDirectSound* sound = nullptr;
    // Each device gets a DirectSound object of its own; a failed creation, as when there is no
    // audio device, is reported as MCIERR_HARDWARE.
    if (CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                         reinterpret_cast<void**>(&sound)) < 0)
        return MCIERR_HARDWARE;
    // Initialize runs before Output.Open, which takes an initialised object. A failure of either
    // falls through to the one Release and returns MCIERR_HARDWARE.
    HRESULT result = sound->Initialize(nullptr);
    if (result >= 0) result = device->Output.Open(sound, kRate, nullptr);
    sound->Release();  // the output keeps its own reference
    if (result < 0) return MCIERR_HARDWARE;
    device->Output.SetEndCallback(&Device::Ended, device.get());
    {
        std::lock_guard<std::mutex> hold(DevicesLock());
        while (NextId == 0 || NextId == MCI_ALL_DEVICE_ID || Devices().count(NextId)) ++NextId;
        device->Id = NextId++;
        Devices()[device->Id] = device;
    }
    parameters->wDeviceID = device->Id;
    // Open completes synchronously, so a requested notification is posted at once as
    // MCI_NOTIFY_SUCCESSFUL.
    PostDone(flags, parameters->dwCallback, device->Id);
    return 0;
}

// Plays only to the song's end: MCI_WAIT and MCI_TO are refused. Everything runs under the
// output's lock, so the rendering thread cannot report the old play's end between the supersede
// notice and the new start.
MCIERROR Play(Device& device, DWORD_PTR flags, const MCI_PLAY_PARMS* parameters) {
    if (flags & (MCI_WAIT | MCI_TO)) return MCIERR_UNSUPPORTED_FUNCTION;
    // `parameters` is read only for dwCallback and dwFrom, so it may be null when neither flag is
    // set.
    if ((flags & (MCI_NOTIFY | MCI_FROM)) && !parameters) return MCIERR_MISSING_PARAMETER;
    device.Output.With([&](MidiSequencer& s) {
        device.CutShort(MCI_NOTIFY_SUPERSEDED);
        // Without a start position play goes on from where it stopped.
        const double from = (flags & MCI_FROM) ? static_cast<double>(parameters->dwFrom)
                            : s.Song()                ? s.PositionMs()
                                                      : 0.0;
        // Stored after CutShort, so the previous window receives MCI_NOTIFY_SUPERSEDED and this
        // window waits for Ended or the next interruption.
        if (flags & MCI_NOTIFY) device.NotifyWindow = reinterpret_cast<HWND>(parameters->dwCallback);
        // Plays once (loops 0) with no key shift. The sequencer resets the synthesiser and sends
        // the channel settings that come before `from`; dwFrom 30000 starts 30 seconds in, clamped
        // to the song's length.
        s.Play(device.Song, 0, from, 0);
        return 0;
    });
    return 0;
}

// Keeps the song and its position, so a later MCI_PLAY without MCI_FROM goes on from there; a
// pending notification receives MCI_NOTIFY_ABORTED.
MCIERROR Stop(Device& device) {
    device.Output.With([&](MidiSequencer& s) {
        device.CutShort(MCI_NOTIFY_ABORTED);
        s.Stop();
        return 0;
    });
    return 0;
}

// Stopping first posts the abort notice for a pending play. Closing the output then detaches it,
// so Ended can no longer run on this Device.
void Close(const std::shared_ptr<Device>& device) {
    Stop(*device);
    device->Output.Close();  // nothing renders, so nothing posts, after this
}

}  // namespace

// MCI_OPEN is handled before any device lookup because it creates the id. Any message other than
// the four shown gives MCIERR_UNRECOGNIZED_COMMAND.
MCIERROR mciSendCommandW(MCIDEVICEID id, UINT message, DWORD_PTR flags, DWORD_PTR parameters) {
    if (message == MCI_OPEN) return Open(flags, reinterpret_cast<MCI_OPEN_PARMSW*>(parameters));
    if (message != MCI_PLAY && message != MCI_STOP && message != MCI_CLOSE) return MCIERR_UNRECOGNIZED_COMMAND;
    // Every parameter block used here begins with dwCallback, so it is read through
    // MCI_GENERIC_PARMS whatever the command.
    const auto* generic = reinterpret_cast<const MCI_GENERIC_PARMS*>(parameters);
    if ((flags & MCI_NOTIFY) && !generic) return MCIERR_MISSING_PARAMETER;
    // The whole map is swapped out under the lock and the devices are closed outside it, so
    // DevicesLock is not held across each output's detach.
    if (message == MCI_CLOSE && id == MCI_ALL_DEVICE_ID) {
        std::map<MCIDEVICEID, std::shared_ptr<Device>> all;
        {
            std::lock_guard<std::mutex> hold(DevicesLock());
            all.swap(Devices());
        }
        for (auto& [_, device] : all) Close(device);
        // One notification covers the whole command, with MCI_ALL_DEVICE_ID as its lParam.
        PostDone(flags, generic ? generic->dwCallback : 0, id);
        return 0;
    }
    std::shared_ptr<Device> device = Find(id);
    if (!device) return MCIERR_INVALID_DEVICE_ID;
    // Play checks its own flags, which allow MCI_FROM, so it is dispatched before the stricter
    // check below.
    if (message == MCI_PLAY) return Play(*device, flags, reinterpret_cast<const MCI_PLAY_PARMS*>(parameters));
    // Stop and close accept only notify and wait; both finish synchronously, so MCI_WAIT needs no
    // work.
    if (flags & ~static_cast<DWORD_PTR>(MCI_NOTIFY | MCI_WAIT)) return MCIERR_UNSUPPORTED_FUNCTION;
    if (message == MCI_STOP) {
        Stop(*device);
    } else {
        {
            // Erased before closing, so a concurrent Find no longer returns it; the local
            // shared_ptr keeps it alive through Close.
            std::lock_guard<std::mutex> hold(DevicesLock());
            Devices().erase(id);
        }
        Close(device);
    }
    PostDone(flags, generic ? generic->dwCallback : 0, id);
    return 0;
}

// Counts map entries, so a device counts from the end of its open until its close takes it out of
// the map.
int Stub_MciOpenDeviceCount() {
    std::lock_guard<std::mutex> hold(DevicesLock());
    return static_cast<int>(Devices().size());
}

// Reads the position under the output's lock, in milliseconds truncated to int; -1 for an unknown
// id.
int Stub_MciPositionMs(MCIDEVICEID id) {
    std::shared_ptr<Device> device = Find(id);
    if (!device) return -1;
    return device->Output.With([](MidiSequencer& s) { return static_cast<int>(s.PositionMs()); });
}

// Static registration of mciSendCommandW as an export of winmm.dll.
static ModuleExports s_winmmMci{"winmm.dll", {WIN32_EXPORT(mciSendCommandW)}};

}  // namespace Win32
