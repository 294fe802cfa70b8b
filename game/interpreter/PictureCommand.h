// The picture command (150: show, move, erase, reset delays, with its PictureWatch lines) and the colour-tone
// command (151: screen tone fade or flash) of the event interpreter.
//
// `InstallPictureCommands` installs both handlers in the dispatcher; start-up calls it once.
#pragma once

namespace Game {

class EventInterpreter;

bool PictureCommand(EventInterpreter& interpreter);
bool ColorToneCommand(EventInterpreter& interpreter);
void InstallPictureCommands();

}  // namespace Game
