// The location line of in-game error reports of the event layer.
#pragma once

#include <string>

namespace Game {

// "処理地点:【" + map event / common event / line of the running (or last recorded) event + "】".
std::string EventLocationText();

}  // namespace Game
