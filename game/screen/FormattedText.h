// The text record through which message-like texts reach the screen (only the part the pictures hold so far).
//
// Every picture record embeds one for the text of a string picture. The record is copied and moved with its
// owner as a plain value. The layout, the typing state and the renderer come with the message text and
// renderer; until then the record only carries the text to show.
#pragma once

#include <string>

namespace Game {

struct FormattedText {
    std::string source;  // the text to show, UTF-8, written by the owner
    float drawX = 0.0f;  // where the renderer puts the text's top-left corner, output pixels
    float drawY = 0.0f;
};

}  // namespace Game
