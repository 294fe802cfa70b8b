// The per-frame step of the pictures, the erase command and the picture-image bookkeeping of the image cache.
#include "game/pictures/PictureUpdate.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <map>

#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/pictures/PictureBuild.h"
#include "game/pictures/PictureCommands.h"
#include "game/pictures/PictureEffects.h"
#include "Library/Main/DxGraphics.h"
#include "game/pictures/PictureImages.h"
#include "game/pictures/PictureMove.h"
#include "game/pictures/PictureValues.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/CharacterMath.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"

namespace Game {

namespace {

using i64 = std::int64_t;

// Files touched by picture loads and erases this frame, and the picture whose previous image each was.
std::map<std::string, int> PictureFilesInUse;
// Filled only by TrackPictureFile mode 0. It is emptied together with PictureFilesInUse at the end
// of each sweep, so an owner is known only for the frame in which it was noted.
std::map<std::string, int> PictureFileOwners;

using CharacterMath::Clamp32;

// Upper-cases ASCII only, for the case-blind name match of RefreshPictureImages. Bytes outside a
// to z, including those of multibyte names, are compared as they are.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Runs one due queue entry; entries of unknown kinds or too short for their kind do nothing.
void RunQueued(PictureRecord& rec, const std::vector<int>& v, const std::vector<std::string>& s) {
    // Entry layout: v[0] is the delay, v[1] the kind, then the kind's arguments; s[0] is the name.
    // Every call below passes 0 as its delay, so a due entry runs at once and is not queued again.
    if (v.size() < 2) return;
    const std::string name = s.empty() ? std::string() : s[0];
    auto has = [&](std::size_t n) { return v.size() >= n; };
    switch (v[1]) {
        case 0:
        case 4:
            // Kinds 0 and 4 both go to BuildPicture and pass the kind on. They need 16 values:
            // v[2] to v[14] are the arguments and v[15] a flag.
            if (has(16))
                BuildPicture(rec, v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], 0,
                             v[15] != 0, v[1], name);
            break;
        case 1:
            if (has(14))
                BuildStringPicture(rec, v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], 0,
                                   v[13] != 0, name);
            break;
        case 2:
            if (has(13)) MovePicture(rec, v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], 0, v[12]);
            break;
        case 3:
            // This is the layout written by the delayed form of ErasePicture: {delay, 3,
            // fadeFrames, colour}.
            if (has(4)) ErasePicture(rec, v[2], 0, v[3]);
            break;
        case 5:
            if (has(22))
                BuildFourCornerPicture(rec, v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13],
                                       v[14], v[15], v[16], v[17], v[18], v[19], v[20], 0, v[21] != 0, 5, name);
            break;
        case 6:
            if (has(19))
                MovePictureExtended(rec, v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13],
                                    v[14], v[15], v[16], v[17], 0, v[18]);
            break;
        default: break;
    }
}

void AdvanceTyping(FormattedText& text) {
    text.previousShownCount = text.shownCount;
    if (!text.paused && text.waitCounter <= 0)
        text.shownCount = std::min(text.shownCount + FrameMultiplier * text.revealSpeed / 30.0, 50000000.0);
    // The wait counter is tested before it is lowered, so a wait of 1 at multiplier 1 holds back
    // one frame of typing.
    if (text.waitCounter >= 1) text.waitCounter -= FrameMultiplier;
    // A paused text resumes when button 0 is pressed and types again from the next frame.
    if (text.paused && LiveInputState().buttonPressed[0]) text.paused = false;
}

int MovieVolumeFor(int percent) {
    // Worked example: percent 50 with master 100 gives scaled 50 and d 50, so 10000 - 125000 / 100
    // = 8750; percent 100 gives d 0 and 10000. The clamps on scaled and d keep d cubed inside 64
    // bits.
    const i64 master = std::clamp(GameVolumePercent, 0, 100);
    const i64 scaled = std::clamp<i64>(static_cast<i64>(percent) * master / 100, INT_MIN / 2, INT_MAX / 2);
    const i64 d = std::clamp<i64>(100 - scaled, -2000000, 2000000);
    return Clamp32(10000 - (d * d * d) / 100);
}

}  // namespace

void PictureRecord::Update() {
    // The generation is taken before any queued command runs. A change means the table was cleared
    // and this record may no longer be live.
    const std::uint64_t generation = PictureTableGeneration;
    // 1. Due delayed commands, in queue order; the list is read again after every run.
    for (std::size_t j = 0; j < queuedInts.size();) {
        // Entries still waiting count down by FrameMultiplier and keep their place. An empty
        // entry, or one at 0 or below, runs.
        if (!queuedInts[j].empty() && queuedInts[j][0] > 0) {
            queuedInts[j][0] = Clamp32(static_cast<i64>(queuedInts[j][0]) - FrameMultiplier);
            ++j;
            continue;
        }
        // The entry is copied out because the command receives the whole record and may change its
        // queue while it runs.
        const std::vector<int> values = queuedInts[j];
        const std::vector<std::string> strings = j < queuedStrings.size() ? queuedStrings[j] : std::vector<std::string>();
        RunQueued(*this, values, strings);
        // A report inside the command may have reset the game: this record is gone then.
        if (PictureTableGeneration != generation) return;
        // In test play with the picture debug window open, the entry's second string (the watch
        // log added when it was queued) is appended to the debug log.
        if (TestPlayFlag == 1 && PictureDebugWindowOpen() && strings.size() >= 2 && !strings[1].empty()) {
            DebugLogText += Utf8ToCodePage(strings[1].c_str(), TextEncodingLocales[TextEncodingIndexClamped()]);
            DebugLogText += "\r\n";
            DebugWindowRefreshRequested = 1;
        }
        // The run entry is removed at j without advancing j, so the next entry is examined at the
        // same index. Each list is erased only where it is long enough.
        if (j < queuedInts.size()) queuedInts.erase(queuedInts.begin() + static_cast<std::ptrdiff_t>(j));
        if (j < queuedStrings.size()) queuedStrings.erase(queuedStrings.begin() + static_cast<std::ptrdiff_t>(j));
    }
    // 2. Typing of a string picture.
    if (isString) AdvanceTyping(text);
    // 3. Effects.
    StepPictureEffects(*this);
    // 4. A movie brought back after a reload.
    if (movieRestorePending == 1) {
        movieRestorePending = 0;
        // Restores the saved position, the speed (percent to rate, so 100 gives 1.0), the volume
        // and the play state.
        RaZod::SeekGraphMovie(graph, movieTime);
        RaZod::SetGraphMovieSpeedRate(graph, movieSpeed * 0.01);
        RaZod::SetGraphMovieVolume(graph, MovieVolumeFor(movieVolume));
        if (moviePlaying == 1)
            RaZod::PlayGraphMovie(graph, 1, 0);
        else
            RaZod::PauseGraphMovie(graph);
    }
    // 5. Movie state, and the restart of a looping movie that stopped.
    if (isMovie) {
        const int wasPlaying = moviePlaying;
        // Position and play state are copied into the record each frame; step 4 seeks back to them
        // after a reload.
        movieTime = RaZod::GetGraphMoviePosition(graph);
        moviePlaying = RaZod::GetGraphMoviePlayState(graph) == 1 ? 1 : 0;
        // A looping movie that was playing last frame and has now stopped is rewound to 0 and
        // played again.
        if (movieLoop == 1 && wasPlaying == 1 && moviePlaying == 0) {
            RaZod::SeekGraphMovie(graph, 0);
            movieTime = 0;
            RaZod::PlayGraphMovie(graph, 1, 0);
            moviePlaying = 1;
        }
    }
    // 6. Transition countdown; the end of a fade-out.
    const int r = Clamp32(static_cast<i64>(remainingFrames) - FrameMultiplier);
    if (!erasing) {
        // Outside a fade-out the countdown stops at -1 instead of sinking further.
        remainingFrames = std::max(r, -1);
        return;
    }
    remainingFrames = r;
    // Fade-out finished: the file is noted as dropped with this record as its owner, the filters
    // go, and the record is marked erased. UpdatePictures removes it once its queue is empty.
    if (r <= 0) {
        TrackPictureFile(fileName, 0, number);
        RemovePictureFilters(*this);
        erased = 1;
        notLoaded = 1;
        previousGraph = 0;
        graph = 0;
    }
}

void UpdatePictures() {
    PictureTable& table = LivePictureTable();
    std::vector<PictureRecord>& records = table.records;
    // Each record is updated in turn. Runs of consecutive erased records with empty queues are
    // then removed with one erase per run.
    const std::uint64_t generation = PictureTableGeneration;
    std::size_t runStart = 0;
    bool runOpen = false;
    for (std::size_t i = 0; i < records.size();) {
        records[i].Update();
        // After a clear the function stops without rebuilding the index, sweeping images or
        // rebuilding the draw order.
        if (PictureTableGeneration != generation) return;  // the table was cleared by a report
        PictureRecord& rec = records[i];
        // An erased record that still has a pending delayed command stays, so that command still
        // runs.
        if (rec.erased && rec.queuedInts.empty()) {
            if (!runOpen) runStart = i, runOpen = true;
            ++i;
            continue;
        }
        if (runOpen) {
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(runStart),
                          records.begin() + static_cast<std::ptrdiff_t>(i));
            picturesChanged = true;
            runOpen = false;
            // Example: for [A erased, B erased, C], at C both A and B are removed, C moves to 0
            // and i becomes 1, so C is not updated twice.
            i = runStart + 1;  // the survivor now stands at the run's start
            continue;
        }
        ++i;
    }
    if (runOpen) {
        // A run that reaches the end of the table is removed after the loop.
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(runStart), records.end());
        picturesChanged = true;
    }
    // The index is rebuilt every frame, so the removals above never leave the sample index stale.
    table.RebuildIndex();
    SweepPictureImages();
    // The draw order is rebuilt only while some record uses an order key.
    if (pictureOrderKeysInUse && picturesChanged) RebuildPictureDrawOrder();
}

void ErasePicture(PictureRecord& rec, int fadeFrames, int delay, int colour) {
    // Delayed form: queues {delay, 3, fadeFrames, colour} with an empty name, plus the watch log
    // while watching. RunQueued later calls back here with delay 0.
    if (delay >= 1) {
        rec.queuedInts.push_back({delay, 3, fadeFrames, colour});
        rec.queuedStrings.push_back({std::string()});
        if (PictureWatchQueued()) rec.queuedStrings.back().push_back(LogPictureWatch(rec, 2));
        return;
    }
    // A second erase during a fade-out is ignored, so the fade keeps its length and colour.
    if (rec.erasing) return;
    rec.remainingFrames = rec.totalFrames = fadeFrames;
    // The start colours are taken before the target colour is decoded, so the fade moves from the
    // present colour to the new one.
    rec.startColorR = rec.colorR;
    rec.startColorG = rec.colorG;
    rec.startColorB = rec.colorB;
    if (!(colour & 0x1000000)) DecodePictureColour(colour, rec.colorR, rec.colorG, rec.colorB);
    rec.erasing = 1;
    // With fewer than 1 fade frame the record is erased now, without the countdown. From data
    // version 330, effect 25 is also applied and the order key reset.
    if (fadeFrames < 1) {
        RemovePictureFilters(rec);
        rec.erased = 1;
        rec.graph = rec.previousGraph = 0;
        if (GameInfo.DataVersion() >= 330) {
            ApplyPictureEffect(rec, 25, 0, 0, 0, 0);
            rec.drawOrderKey = 0;
        }
    }
}

void TrackPictureFile(const std::string& name, int mode, int number) {
    if (name.empty()) return;
    // Mode -1 takes the name off this frame's list, so the sweep will not consider it. Other modes
    // put it on the list, and mode 0 also records the owner number.
    if (mode == -1) {
        PictureFilesInUse.erase(name);
        return;
    }
    PictureFilesInUse[name] = 1;
    if (mode == 0) PictureFileOwners[name] = number;
}

// A noted file stays cached while any record shows it, except its recorded owner once that owner
// is erased. Example: picture 5 fades out of a.png while picture 7 shows a.png, so a.png is kept.
// With no other record showing it, every cache entry of that name is released.
void SweepPictureImages() {
    const std::vector<PictureRecord>& records = LivePictureTable().records;
    for (const auto& entry : PictureFilesInUse) {
        const std::string& f = entry.first;
        const auto owner = PictureFileOwners.find(f);
        const bool used = std::any_of(records.begin(), records.end(), [&](const PictureRecord& rec) {
            if (rec.fileName != f) return false;
            return !(owner != PictureFileOwners.end() && rec.number == owner->second && rec.erased);
        });
        if (!used) RemovePictureImages([&](const PictureImageEntry& e) { return e.name == f; });
    }
    // Both maps are emptied so that each frame's sweep checks only the files noted since the
    // previous sweep.
    PictureFilesInUse.clear();
    PictureFileOwners.clear();
}

void RefreshPictureImages(const std::string& name) {
    // The cached images are dropped first, so the reloads below load the file afresh.
    const std::string key = Upper(name);
    RemovePictureImages([&](const PictureImageEntry& e) { return Upper(e.name) == key; });
    std::vector<PictureRecord>& records = LivePictureTable().records;
    const std::uint64_t generation = PictureTableGeneration;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // A load that reported may have reset the game and cleared the table.
        if (PictureTableGeneration != generation) return;
        PictureRecord& rec = records[i];
        if (Upper(rec.fileName) != key) continue;
        // A filtered record loses its copy before the reload and gets its filters again
        // afterwards. The filters come from a copy of the list because ApplyPictureFilter receives
        // the record.
        const bool filtered = rec.filteredGraph != -1;
        DropFilteredCopy(rec);
        ReloadPictureImage(rec);
        if (PictureTableGeneration != generation) return;
        if (filtered) {
            const std::vector<std::vector<int>> filters = rec.filters;
            for (const std::vector<int>& entry : filters) ApplyPictureFilter(rec, entry);
        }
    }
}

void InstallPictureUpdate() {
    SceneCalls().UpdatePictures = [] { UpdatePictures(); };
    SceneCalls().RefreshPictureImages = [](const std::string& name) { RefreshPictureImages(name); };
}

}  // namespace Game
