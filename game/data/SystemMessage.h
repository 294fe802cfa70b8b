// Message boxes of the game layer for start-up and file errors (no owner window).
#pragma once

#include <string>

namespace Game {

constexpr unsigned SystemMessageOk = 0x0;
constexpr unsigned SystemMessageOkCancel = 0x1;

// Shows a UTF-8 text and caption; returns the button pressed (1 OK, 2 Cancel).
int ShowSystemMessageBox(const std::string& text, const std::string& caption, unsigned buttons);

}  // namespace Game
