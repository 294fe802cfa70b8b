// The player character as the movement code sees it: the Game_Character part with the followers and the trail
// of recorded steps.
//
// One live player exists (LivePlayer, built on first use once GameInfo holds the game's settings); the
// movement code reads it for passability, approach and turns, and a step of the player records its direction
// here. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/map/GameCharacter.h"

namespace Game {

class Game_Player : public Game_Character {
public:
    // The player (id -2, isPlayer, diagonalSlide) with five followers (through, isFollower, ids -3 to -7).
    Game_Player();

    // Records a step of the player for the followers: at the front of followerTrail, or as lastTrailStep
    // while followersMimic is set. Either way stepRecorded becomes 1.
    void RecordTrailStep(int direction);

    std::uint8_t movedThisFrame = 0;  // the position changed during this frame's player update
    std::uint8_t followersMimic = 0;  // followers repeat the last step instead of walking the trail
    std::int32_t lastTrailStep = 0;   // the last step while followersMimic is set
    std::vector<Game_Character> followers;
};

// The running game's player.
Game_Player& LivePlayer();

}  // namespace Game
