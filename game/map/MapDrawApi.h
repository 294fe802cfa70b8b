// The map layers' catalogue texts: the messages the tile renderer, the sprites and the parallax and fog report.
//
// The map layers draw with the library's calls directly and report through ReportError. Main thread only.
#pragma once

#include <initializer_list>
#include <string>

namespace Game {

// A catalogue text in the current language with its %d / %s placeholders filled in order.
std::string MapText(const char16_t* key, std::initializer_list<std::string> values = {});

}  // namespace Game
