// The live map's values as the variable store and the system variables see them: the character information of
// the map events and the party, the characters' graphic names, the map's scroll and the player's movement.
//
// InstallMapVariables fills the state folder's VariableServices with them; InstallMapSceneCalls calls it. The
// calls read and write the live map state and the live player. Main thread only.
#pragma once

namespace Game {

void InstallMapVariables();

}  // namespace Game
