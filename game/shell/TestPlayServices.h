// The shell's test-play services: reloading the game's graphics after a data change or a device reset, saving the
// debug text to "DebugLog.txt", the picture-file-name query of the text escapes, and copying a selected text to
// the clipboard.
//
// Call them once the library and the graphics front end have started (the reloads also need the screen system
// and the picture table built). InstallTestPlayServices hands the reload and the file-name query to the system
// variables and the escape expander. Main thread only.
#pragma once

#include <string>

namespace Game {

// Test-play reload: graphics rebuilt (graphic cache, icons and pictures loaded anew), work screens, the
// transition image and, on the next frame, the map's tiles.
void ReloadGameDataFiles();
// The same after the graphics device was restored (graphs refilled in place); the library's graph-restore
// function. Always 0.
int RestoreGraphicsAfterDeviceReset();
// Writes the whole debug text (LF lines, plain backslashes) to "DebugLog.txt" in the current folder, opens it with
// the desktop's default program and reports the save.
void SaveDebugLog();
// The text of string picture `number`, the image file name of another picture, or "<<NotFound>>".
std::string GetPictureFileName(int number);
// With "SelectedText_to_ClipBoard_F2" and "ClipBoard_Use" on: the selected choice's plain text, else the text of
// the topmost string picture under the mouse, goes to the clipboard.
void CopySelectedTextToClipboard();

// The debug text with every CR LF pair (also one left behind by an earlier replacement) turned into LF.
std::string DebugTextWithLfLines(const std::string& text);

void InstallTestPlayServices();

}  // namespace Game
