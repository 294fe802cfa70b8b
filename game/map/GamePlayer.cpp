// The player character: construction with its followers, the trail record and the live player.
#include "game/map/GamePlayer.h"

namespace Game {

Game_Player::Game_Player() {
    ApplyMoveSettings();
    graphicName.clear();
    isPlayer = 1;
    diagonalSlide = 1;
    lastShadow = -1;
    stepRecorded = 0;
    followerTrail.clear();
    route.commands.clear();
    followers.resize(5);
    for (std::size_t k = 0; k < followers.size(); ++k) {
        followers[k].through = 1;
        followers[k].isFollower = 1;
        followers[k].id = static_cast<std::int32_t>(-3 - static_cast<int>(k));
    }
    offsetTrailX.clear();
    offsetTrailY.clear();
}

void Game_Player::RecordTrailStep(int direction) {
    if (!followersMimic) followerTrail.insert(followerTrail.begin(), direction);
    else lastTrailStep = direction;
    stepRecorded = 1;
}

Game_Player& LivePlayer() {
    static Game_Player player;
    return player;
}

}  // namespace Game
