// The player character: construction with its followers, the step and offset trails, the followers' frame
// update, the save form and the live player.
#include "game/map/GamePlayer.h"

#include <algorithm>

#include "game/data/DataStream.h"
#include "game/map/MapSaveItems.h"
#include "game/map/MapState.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/CharacterMath.h"
#include "game/state/ScreenState.h"

namespace Game {

using namespace CharacterMath;
using namespace MapSave;


namespace {

// The trail length GatherFollowers lays down.
constexpr int GatheredTrailLength = 100;

// Follower k (counted from 0) gets id -3 - k, so k = 0 gives -3 and k = 4 gives -7; through and
// isFollower are set on each one.
Game_Character MakeFollower(int k) {
    Game_Character f;
    f.through = 1;
    f.isFollower = 1;
    f.id = -3 - k;
    return f;
}

// The player's shadow number (party setting, low byte used).
std::uint8_t PlayerShadowNumber() { return static_cast<std::uint8_t>(LiveScreenState().PartyValue & 0xFF); }

// Follower n's (1 .. 5) shadow: -1 as the player, -2 or less none (255), else its own number.
std::uint8_t FollowerShadowNumber(int n) {
    const std::vector<int>& list = LiveScreenState().PartyMembers;
    // A follower past the end of PartyMembers reads as -1 and takes the player's shadow. For
    // example, with the list {7, -2}, follower 1 gets 7, follower 2 gets 255 and follower 3 gets
    // the player's number.
    const int v = n - 1 < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(n - 1)] : -1;
    if (v == -1) return PlayerShadowNumber();
    if (v <= -2) return 255;
    // Only the low byte is kept, so 300 gives 44.
    return static_cast<std::uint8_t>(v & 0xFF);
}

void SetShadowByte(Game_Character& c, std::uint8_t value) {
    // The shadow lives in optionBytes[0]. An empty option list is grown to one byte first; a
    // longer list keeps its other bytes.
    if (c.optionBytes.empty()) c.optionBytes.resize(1);
    c.optionBytes[0] = value;
}

// Wraps negative values into 0 .. m-1. PositiveMod(-1, 40) is 39, where -1 % 40 alone would be -1.
// m must be nonzero.
i64 PositiveMod(i64 v, i64 m) { return ((v % m) + m) % m; }

}  // namespace

Game_Player::Game_Player() {
    // The player's own fields are set after ApplyMoveSettings, so these values win over any it
    // gives them.
    ApplyMoveSettings();
    graphicName.clear();
    isPlayer = 1;
    diagonalSlide = 1;
    SetShadowByte(*this, PlayerShadowNumber());
    lastShadow = -1;
    stepRecorded = 0;
    followerTrail.clear();
    route.commands.clear();
    followers.clear();
    // Exactly FollowerCount followers are built. UpdateFollowers, DrawItemCharacter and the save
    // reader all address them by position.
    for (int k = 0; k < FollowerCount; ++k) followers.push_back(MakeFollower(k));
    offsetTrailX.clear();
    offsetTrailY.clear();
}

void Game_Player::RecordTrailStep(int direction) {
    // The newest step goes at index 0. While mimicking, the trail is left untouched and only the
    // latest step is kept.
    if (!followersMimic) followerTrail.insert(followerTrail.begin(), direction);
    else lastTrailStep = direction;
    stepRecorded = 1;
}

void Game_Player::RecordOffsetTrail(int dx, int dy) {
    // The flag is cleared on every call, so a frame whose move is (0, 0) gives the followers no
    // pixel move in UpdateFollowers.
    offsetTrailRecorded = 0;
    if (dx == 0 && dy == 0) return;
    offsetTrailX.insert(offsetTrailX.begin(), dx);
    offsetTrailY.insert(offsetTrailY.begin(), dy);
    offsetTrailRecorded = 1;
}

void Game_Player::GatherFollowers() {
    for (Game_Character& f : followers) {
        f.x = x;
        f.y = y;
        f.fineX = fineX;
        f.fineY = fineY;
        f.offsetX = offsetX;
        f.offsetY = offsetY;
    }
    // Each follower index n * gap below 100 reads direction 0 until real steps are pushed in front
    // of these zeros.
    followerTrail.assign(GatheredTrailLength, 0);
    offsetTrailX.clear();
    offsetTrailY.clear();
}

void Game_Player::UpdateFollowers() {
    const ScreenState& screen = LiveScreenState();
    // With PartyFlag off there is no speed copy and no trail move, but the shadow, slide and map
    // wrap still run for every follower.
    const bool on = screen.PartyFlag != 0;
    const i64 gap = screen.FollowerValue;
    const MapState& map = LiveMapState();
    const i64 w2 = 2LL * map.GetWidth();
    const i64 h2 = 2LL * map.GetHeight();
    const i64 chip = ChipSize;

    for (int n = 1; n <= static_cast<int>(followers.size()); ++n) {
        Game_Character& f = followers[static_cast<std::size_t>(n - 1)];
        if (on) f.speed = speed;
        SetShadowByte(f, FollowerShadowNumber(n));

        if (on && stepRecorded) {
            int d = 0;
            if (followersMimic) {
                d = lastTrailStep;
            } else {
                // Follower n reads the step recorded n * gap steps ago, with gap taken as at least
                // 1. With gap 2, follower 3 reads index 6. An index past the trail's end gives
                // direction 0.
                const i64 index = n * std::max<i64>(1, gap);
                if (index < static_cast<i64>(followerTrail.size())) d = followerTrail[static_cast<std::size_t>(index)];
            }
            f.StepToward(d, true);
        }

        if (on && offsetTrailRecorded) {
            int dx = 0, dy = 0;
            const std::size_t held = std::min(offsetTrailX.size(), offsetTrailY.size());
            if (followersMimic) {
                // In mimic mode the front pixel move is used only once the trails hold at least
                // two pairs; otherwise the move is (0, 0).
                if (held > 1) {
                    dx = offsetTrailX.front();
                    dy = offsetTrailY.front();
                }
            } else {
                // Pixel moves are indexed three times as finely as steps: gap 2 puts follower 3 at
                // index 18.
                const i64 index = n * std::max<i64>(1, 3 * gap);
                if (index < static_cast<i64>(held)) {
                    dx = offsetTrailX[static_cast<std::size_t>(index)];
                    dy = offsetTrailY[static_cast<std::size_t>(index)];
                }
            }
            f.MoveByOffset(dx, dy);
            f.FaceVector(dx, dy);
        }

        // The slide update runs every frame for each follower, whether or not a step or pixel move
        // was given.
        f.UpdateSlide();

        // A follower wraps only while it stands exactly on its half tile (fineX == x * chip * 2)
        // outside the doubled width. With width 20, w2 is 40, so x = 41 becomes 1 and fineX is
        // recomputed from it.
        if (map.loopX && w2 > 0 && (f.x < 0 || f.x >= w2) && static_cast<i64>(f.fineX) == f.x * chip * 2) {
            f.x = static_cast<std::int32_t>(PositiveMod(f.x, w2));
            f.fineX = Clamp32(f.x * chip * 2);
        }
        if (map.loopY && h2 > 0 && (f.y < 0 || f.y >= h2) && static_cast<i64>(f.fineY) == f.y * chip * 2) {
            f.y = static_cast<std::int32_t>(PositiveMod(f.y, h2));
            f.fineY = Clamp32(f.y * chip * 2);
        }
    }

    // One entry leaves the back for each frame that recorded a step, while RecordTrailStep adds
    // one at the front, so the trail keeps its length.
    if (stepRecorded && !followersMimic && !followerTrail.empty()) followerTrail.pop_back();
    if (offsetTrailRecorded && !followersMimic) {
        // The offset trails are cut to 18 * gap entries, one per frame. With gap 2 the limit is
        // 36, above follower 5's index 5 * 6 = 30. With gap 0 or less, each recorded frame drops
        // one entry.
        const i64 limit = 18 * gap;
        if (static_cast<i64>(offsetTrailX.size()) > limit && !offsetTrailX.empty()) offsetTrailX.pop_back();
        if (static_cast<i64>(offsetTrailY.size()) > limit && !offsetTrailY.empty()) offsetTrailY.pop_back();
    }
    // Both flags are cleared, so the next frame moves the followers only if a new step or pixel
    // move is recorded.
    stepRecorded = 0;
    offsetTrailRecorded = 0;
}

bool Game_Player::WriteToSave() const {
    // The base character record comes first; ReadFromSave reads the fields in this same order.
    Game_Character::WriteToSave();
    DataStream::PutInt(static_cast<std::int32_t>(followers.size()));
    for (const Game_Character& f : followers) f.WriteToSave();
    DataStream::PutByte(followersMimic);
    DataStream::PutByte(stepRecorded);
    DataStream::PutInt(static_cast<std::int32_t>(followerTrail.size()));
    for (std::int32_t d : followerTrail) DataStream::PutInt(d);
    // Only paired entries are written. If the two trails differ in length, the longer one's extra
    // tail is not saved.
    const std::size_t pairs = std::min(offsetTrailX.size(), offsetTrailY.size());
    DataStream::PutInt(static_cast<std::int32_t>(pairs));
    for (std::size_t i = 0; i < pairs; ++i) {
        DataStream::PutInt(offsetTrailX[i]);
        DataStream::PutInt(offsetTrailY[i]);
    }
    return true;
}

bool Game_Player::ReadFromSave() {
    if (!Game_Character::ReadFromSave()) return false;
    std::int32_t n = 0;
    // The count must pass CountFits with the minimum character record size before any follower is
    // read.
    if (!Get(n) || !CountFits(n, MinCharacterSaveBytes)) return false;
    // The map scene and the party code expect five followers: extra records are read and dropped, missing
    // ones stay fresh followers.
    std::vector<Game_Character> read;
    for (int k = 0; k < FollowerCount; ++k) read.push_back(MakeFollower(k));
    Game_Character extra;
    for (std::int32_t k = 0; k < n; ++k) {
        // Records beyond FollowerCount are all read into the one scratch character and then
        // dropped.
        Game_Character& target = k < FollowerCount ? read[static_cast<std::size_t>(k)] : extra;
        if (!target.ReadFromSave()) {
            // On failure the followers still become the five built here, with the records read so
            // far.
            followers = std::move(read);
            return false;
        }
    }
    followers = std::move(read);

    if (!GetAll(followersMimic, stepRecorded)) return false;
    std::int32_t t = 0;
    // Each trail entry is one 4-byte int, which is the size the count is checked against.
    if (!Get(t) || !CountFits(t, 4)) return false;
    followerTrail.assign(static_cast<std::size_t>(t), 0);
    for (std::int32_t& d : followerTrail)
        if (!Get(d)) return false;

    offsetTrailX.clear();
    offsetTrailY.clear();
    // For saves below this version the offset trails are not read and stay empty.
    if (DataStream::SaveDataVersion >= 138) {
        std::int32_t k = 0;
        // Each pair is two 4-byte ints, so 8 bytes per pair.
        if (!Get(k) || !CountFits(k, 8)) return false;
        offsetTrailX.assign(static_cast<std::size_t>(k), 0);
        offsetTrailY.assign(static_cast<std::size_t>(k), 0);
        for (std::int32_t i = 0; i < k; ++i)
            if (!GetAll(offsetTrailX[static_cast<std::size_t>(i)], offsetTrailY[static_cast<std::size_t>(i)]))
                return false;
    }
    return true;
}

Game_Player& LivePlayer() {
    // A function-local static: built on the first call and returned by every later call.
    static Game_Player player;
    return player;
}

// Negative items other than -10 map to followers: -11 is follower 0 and -15 is follower 4. Items
// -9 and -16 give null, as does an event index past the live map's list.
Game_Character* DrawItemCharacter(int item) {
    if (item >= 0) {
        auto& events = LiveMapState().events;
        return static_cast<std::size_t>(item) < events.size() ? &events[static_cast<std::size_t>(item)] : nullptr;
    }
    Game_Player& player = LivePlayer();
    if (item == -10) return &player;
    const int k = -11 - item;
    if (k >= 0 && static_cast<std::size_t>(k) < player.followers.size())
        return &player.followers[static_cast<std::size_t>(k)];
    return nullptr;
}

}  // namespace Game
