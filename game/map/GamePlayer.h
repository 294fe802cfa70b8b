// The player character: the Game_Character part with the five followers, the trails they walk, the per-frame
// update by input, the camera centring, the three trigger tests that start map events, and the save form.
//
// One live player exists (LivePlayer, built on first use once GameInfo holds the game's settings); the
// movement code reads it for passability, approach and turns, and a step of the player records its direction
// here. The update and the trigger tests work on the live map (LiveMapState) and read the live screen state's
// party settings and the live input state. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/map/GameCharacter.h"
#include "game/shell/ServiceEntries.h"

namespace Game {

// The trigger flags of the tests, indexed by an event page's trigger kind (0 confirm, 1 automatic start,
// 2 parallel, 3 player touch, 4 event touch).
using TriggerFlags = std::array<std::uint8_t, 5>;

// The number of followers the player always has.
constexpr int FollowerCount = 5;

class Game_Player : public Game_Character {
public:
    // The player (id -2, isPlayer, diagonalSlide) with five followers (through, isFollower, ids -3 to -7).
    Game_Player();

    // Records a step of the player for the followers: at the front of followerTrail, or as lastTrailStep
    // while followersMimic is set. Either way stepRecorded becomes 1.
    void RecordTrailStep(int direction);
    // Records this frame's pixel move (nothing for (0, 0)) at the front of the offset trails.
    void RecordOffsetTrail(int dx, int dy);
    // Every follower onto the player; the step trail becomes 100 zeros, the offset trails empty.
    void GatherFollowers();
    // The followers' frame: speed, shadow, the step and pixel move from the trails, glide, map wrap.
    void UpdateFollowers();

    // The per-frame update: allowInput enables the step by input and the confirm key, fullUpdate the glide,
    // followers, camera, wrap, routes, pixel-move touches and the arrival triggers.
    void PlayerMoveByInput(int allowInput, int fullUpdate);
    // May the player step from (x, y) in direction d? Refuses a target off a map edge that does not wrap.
    bool PlayerCanStep(int x, int y, int d);
    // Puts the camera so that half tile (x, y) stands at the screen centre (moved by the camera shift).
    void CenterCameraOn(int x, int y);
    // After a map transfer: the movement state that must not carry over to the new place; while the facing
    // is held (dirFixed or facingSaved) pageDirection takes the facing.
    void ResetTransferState();

    // Starts the events at the player's position whose trigger kind is flagged. True when any matched.
    bool CheckTriggersHere(const TriggerFlags& flags);
    // Starts the first solid flagged event on the half tile ahead, or one tile further across a counter.
    bool CheckTriggerAhead(const TriggerFlags& flags);
    // Starts every solid touch event (kinds 3 and 4) at half tile (x, y); kind is the direction of the move
    // toward it (0 before a step).
    bool TouchAt(int x, int y, int kind);

    // The player's save form: its character record, the followers, the mimic and step flags and the trails.
    bool WriteToSave() const;
    // Reads the form of the save's version; always five followers afterwards (extra records are read and
    // dropped, missing ones are fresh followers). False when the data ends early or is damaged.
    bool ReadFromSave();

    std::uint8_t movedThisFrame = 0;  // the position changed during this frame's player update
    std::uint8_t followersMimic = 0;  // followers repeat the last step instead of walking the trail
    std::int32_t lastTrailStep = 0;   // the last step while followersMimic is set
    std::vector<Game_Character> followers;
};

// The running game's player.
Game_Player& LivePlayer();
// The character behind a draw item, or null: an event index of the live map, -10 the player, -11 to -15
// followers 0 to 4.
Game_Character* DrawItemCharacter(int item);

}  // namespace Game
