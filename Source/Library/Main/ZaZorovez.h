// The socket layer's entry points: the library never starts sockets, so every entry answers "not started".
//
// The message pump calls Network_ProcessMessages every frame, the window procedure hands message 0x505 to
// Network_ReportError, and library shutdown calls Network_Terminate. Any thread; nothing to call first.
#pragma once

#include "Platform/Win32/WinTypes.h"

namespace RaZod {

constexpr Win32::UINT WM_NETWORK_SOCKET = 0x0400 + 0x105;  // WM_USER + 0x105

int AcceptNetWork();
int RecvSocket(int networkHandle);
int SendSocket(int networkHandle);
int Network_ProcessMessages(int flag);
int Network_ReportError(Win32::HWND window, Win32::UINT message, Win32::WPARAM socket, int event, int error);
int Network_Terminate();

}  // namespace RaZod
