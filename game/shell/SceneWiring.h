// Connects the game scene to the parts that run it: the event interpreter, the sound manager, the library's
// graphics and the map events' calls into the interpreter and the sound manager.
//
// GameMain calls InstallSceneServices once start-up has loaded the game's data, before the map scene is built
// and the title/reset pass runs. It fills the call slots of SceneCalls() (SceneHooks.h) that these parts serve
// and the EventServices of the map events (game/map/GameEvent.h); slots of parts not listed here are left as
// they are, so other parts may fill theirs before or after. Main thread only.
#pragma once

namespace Game {

void InstallSceneServices();
// The system variables' calls into the sound manager's background channels (part of InstallSceneServices).
void InstallSoundChannelServices();

}  // namespace Game
