// The MCI sequencer device ("winmm.dll" mciSendCommandW): a standard MIDI file opened by name and played through
// the FluidSynth sequencer into a DirectSound object of its own, with end notifications posted to a window.
//
// MCI_OPEN needs MCI_OPEN_ELEMENT (the file's path) and takes MCI_OPEN_TYPE only for the "sequencer" device; the
// file is read whole at the open, so it may be deleted while the device is open. Positions are milliseconds.
// MCI_PLAY with MCI_NOTIFY posts MM_MCINOTIFY (MCI_NOTIFY_SUCCESSFUL, device id) to the callback window when
// the song has played to its end; a play, stop or close that cuts a pending notification short posts
// MCI_NOTIFY_SUPERSEDED or MCI_NOTIFY_ABORTED in its place. MCI_CLOSE with MCI_ALL_DEVICE_ID closes every
// device. The messages are posted from the audio device's thread (PostMessageW works from any thread).
//
// Without an audio device (RAZOD_AUDIO=null, or when SDL opens none) MCI_OPEN answers MCIERR_HARDWARE.
#pragma once

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

using MCIDEVICEID = UINT;
using MCIERROR = DWORD;

constexpr UINT MCI_OPEN = 0x803;
constexpr UINT MCI_CLOSE = 0x804;
constexpr UINT MCI_PLAY = 0x806;
constexpr UINT MCI_STOP = 0x808;

constexpr DWORD MCI_NOTIFY = 0x1;
constexpr DWORD MCI_WAIT = 0x2;
constexpr DWORD MCI_FROM = 0x4;
constexpr DWORD MCI_TO = 0x8;
constexpr DWORD MCI_OPEN_ELEMENT = 0x200;
constexpr DWORD MCI_OPEN_TYPE = 0x2000;

constexpr MCIDEVICEID MCI_ALL_DEVICE_ID = 0xFFFF;

// The wParam of MM_MCINOTIFY (User32.h); its lParam is the device id.
constexpr WPARAM MCI_NOTIFY_SUCCESSFUL = 0x1;
constexpr WPARAM MCI_NOTIFY_SUPERSEDED = 0x2;
constexpr WPARAM MCI_NOTIFY_ABORTED = 0x4;

constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = 257;
constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr MCIERROR MCIERR_HARDWARE = 262;
constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = 263;
constexpr MCIERROR MCIERR_MISSING_PARAMETER = 273;
constexpr MCIERROR MCIERR_UNSUPPORTED_FUNCTION = 274;
constexpr MCIERROR MCIERR_FILE_NOT_FOUND = 275;
constexpr MCIERROR MCIERR_INVALID_FILE = 296;

struct MCI_GENERIC_PARMS {
    DWORD_PTR dwCallback;  // the window of MCI_NOTIFY
};

struct MCI_OPEN_PARMSW {
    DWORD_PTR dwCallback;
    MCIDEVICEID wDeviceID;  // set by a successful open
    LPCWSTR lpstrDeviceType;
    LPCWSTR lpstrElementName;
    LPCWSTR lpstrAlias;
};

struct MCI_PLAY_PARMS {
    DWORD_PTR dwCallback;
    DWORD dwFrom;
    DWORD dwTo;
};

MCIERROR mciSendCommandW(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters);

// Test controls: the number of open devices; a device's play position in milliseconds (-1 for no device).
int Stub_MciOpenDeviceCount();
int Stub_MciPositionMs(MCIDEVICEID device);

}  // namespace Win32
