// The sound manager's playing half: channels, cross-fades, MIDI music, the SE queue and the sound command.
#include <algorithm>
#include <climits>
#include <utility>

#include "Library/Main/DxHandle.h"
#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/screen/MidiPlayer.h"
#include "game/screen/SoundManager.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

// Field 1 of a sound row is its volume, field 2 its pitch and field 3 its loop value.
int RowNumber(int kind, int number, int field) { return SystemDatabase.GetDatabaseNumber(kind + 1, number, field); }
std::string RowName(int kind, int number) { return SystemDatabase.GetDatabaseString(kind + 1, number, 0); }
int DatabaseVolume(int kind, int number) {
    int v = RowNumber(kind, number, 1);
    return v == 0 ? 100 : v;
}

// Saturates at the int range. For example, a base of 44100 at pitch 150 gives 66150.
int ClampToInt(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }
// A frequency in percent of a handle's own rate.
int ScaledFrequency(int base, int percent) { return ClampToInt(static_cast<long long>(base) * percent / 100); }
// Truncates toward zero and saturates at the int range; NaN fails the first test and gives
// INT_MIN. For example, 2.5 × 99 = 247.5 gives 247.
int Trunc(double v) {
    if (!(v > static_cast<double>(INT_MIN) - 1.0)) return INT_MIN;
    if (!(v < static_cast<double>(INT_MAX) + 1.0)) return INT_MAX;
    return static_cast<int>(v);
}

// The MIDI volume for the data version: older data halves a level at or below 0; newer data halves the part of
// a level below -110.
int MidiLevelForVersion(int m) {
    if (GameInfo.DataVersion() <= 210) {
        if (m <= 0) m /= 2;
    } else if (m < -110) {
        m -= (m + 110) / 2;
    }
    return m;
}

}  // namespace

// The output is reset first, so a rejected text leaves no values. For example, "a.ogg\n80\n120"
// gives name a.ogg, count 2 and values 80 and 120. A trailing line feed counts as a value of 0:
// "a.ogg\n" sets a volume of 0. A one-character name is rejected, since its second character is
// the line feed. Lines after the fourth are ignored.
bool ReadSoundCommandLines(std::string text, SoundCommandLines& out) {
    out = SoundCommandLines();
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    if (text.empty() || text[0] == '\n' || (text.size() > 1 && text[1] == '\n')) return false;
    std::size_t end = text.find('\n');
    out.name = text.substr(0, end);
    while (end != std::string::npos && out.count < 3) {
        const std::size_t at = end + 1;
        end = text.find('\n', at);
        const std::size_t length = (end == std::string::npos ? text.size() : end) - at;
        out.values[out.count++] = ReadSoundDigits(text.data() + at, length);
    }
    return true;
}

void PlayDatabaseSe(int number) {
    if (number >= 0 && !SystemDatabase.GetDatabaseString(3, number, 0).empty()) GameSoundManager.Play(2, number, 0, 0, -1);
}

// The clamp keeps fade + 1 within int for the background channels. While music is not allowed, the
// number is only recorded in the screen state, so the live state still names the BGM or BGS. The
// lists are prepared at the first Play after start or Reset.
void SoundManager::Play(int kind, int number, int fade, int start, int tag) {
    if (number == 65535) number = -1;
    // A fade is a count of frames; the per-frame step divides by fade + 1.
    if (kind != 2) fade = std::clamp(fade, 0, INT_MAX - 1);
    ScreenState& screen = LiveScreenState();
    if (kind == 0 || kind == 1) {
        if (!MusicAllowed()) {
            if (number >= -1) (kind == 0 ? screen.CurrentBgm : screen.CurrentBgs) = number;
            return;
        }
    } else if (kind == 2) {
        if (!EffectsAllowed()) return;
    } else {
        return;
    }
    if (!listsPrepared) PrepareSoundLists();
    if (kind == 0)
        PlayBgm(number, fade, start);
    else if (kind == 1)
        PlayBgs(number, fade, start);
    else
        PlaySe(number, fade, tag);
}

// A number equal to the current one does not cross-fade. The sound is restarted only when a start
// position is given, and the database volume is refreshed.
void SoundManager::PlayBgm(int number, int fade, int start) {
    ScreenState& screen = LiveScreenState();
    MidiPlayer& midi = GetMidiPlayer();
    if (number == screen.CurrentBgm) {
        if (number >= 0 && start != 0) {
            if (currentBgmIsMidi) {
                midi.Stop();
                midi.Play(midiListId, start, 0);
            } else {
                RaZod::StopSoundHandle(currentBgmHandle, 0);
                RaZod::SetSoundPlayTime(start, currentBgmHandle);
                RaZod::PlaySoundHandle(currentBgmHandle, 3, 0);
            }
        }
        if (number >= 0) BgmDatabaseVolume = DatabaseVolume(0, number);
        return;
    }

    // The sound still fading out from the last change is silenced and released before the previous
    // handle is overwritten, unless it is the handle about to play.
    if (previousBgmHandle != 0 && previousBgmHandle != loadedHandles[0][number]) {
        RaZod::SetSoundVolume255(0, previousBgmHandle);
        ReleaseSoundHandle(0, previousBgmHandle);
    }
    if (previousBgmIsMidi && !currentBgmIsMidi) {
        midi.Stop();
        RaZod::WaitMilliseconds(1);
    }
    // The current sound becomes the outgoing one, which UpdateFades fades out over the new fade.
    previousBgmIsMidi = currentBgmIsMidi;
    previousBgmHandle = currentBgmHandle;

    // Stopping fades to volume 0 over fade + 1 frames. With fade 0, the handle of a list row is
    // deleted at once; for a file-name slot, only the base frequency is zeroed. The row is emptied
    // either way.
    if (number == -1) {
        previousBgmVolume = bgmVolume;
        currentBgmIsMidi = 0;
        bgmVolume = 0;
        const int current = screen.CurrentBgm;
        if (fade == 0) {
            if (current < SoundListCount[0])
                DeleteHandle(loadedHandles[0][current]);
            else
                baseFrequency[loadedHandles[0][current]] = 0;
            loadedHandles[0][current] = 0;
        }
        screen.CurrentBgm = -1;
        currentBgmHandle = 0;
        bgmFadeRemaining = bgmFadeTotal = fade + 1;
        bgmFadeStartVolume = 0;
        screen.BgmFileName.clear();
        return;
    }

    screen.CurrentBgm = number;
    // Numbers below -1 are recorded as current and play nothing.
    if (number < -1) return;

    const int loopValue = RowNumber(0, number, 3);
    const int flag = MidiFlag(number);
    // The MIDI player starts muted at -127 and is raised by UpdateFades. The tempo is the row's
    // pitch over 100, and the loop value is passed clamped to -24..24. A target volume of 0 pauses
    // the player at once.
    if (flag == 1) {
        if (MidiAvailable == 0) return;
        currentBgmIsMidi = 1;
        currentBgmHandle = 0;
        previousBgmVolume = bgmVolume;
        midi.SetVolume(-127);
        bgmPitch = RowNumber(0, number, 2);
        midi.SetTempo(static_cast<float>(bgmPitch * 0.01));
        const int volume = DatabaseVolume(0, number);
        BgmDatabaseVolume = volume;
        bgmVolume = ClampToInt(static_cast<long long>(volume) * screen.BgmVolume / 100);
        bgmFadeStartVolume = 0;
        bgmFadeRemaining = bgmFadeTotal = fade + 1;
        midiListId = number + 1;
        midi.Play(number + 1, start, std::clamp(loopValue, -24, 24));
        if (bgmVolume == 0) {
            midi.Pause();
            MidiPausedForVolume = 1;
        } else {
            MidiPausedForVolume = 0;
        }
        screen.BgmFileName = RowName(0, number);
        screen.BgmPlayValues = {volume, bgmPitch, 0};
        return;
    }
    // A listed MIDI file that was missing at preparation plays nothing.
    if (flag == -1) return;

    currentBgmIsMidi = 0;
    if (previousBgmHandle != 0) ReleaseSoundHandle(1, previousBgmHandle);
    // A failed load leaves the outgoing sound fading against the row's raw volume field, with no
    // new handle.
    if (!LoadSound(0, number)) {
        bgmFadeRemaining = bgmFadeTotal = fade + 1;
        bgmVolume = RowNumber(0, number, 1);
        screen.BgmPlayValues = {bgmVolume, bgmPitch, loopValue};
        return;
    }
    const int h = loadedHandles[0][number];
    // A load that succeeded but left no handle (a file-name slot not loaded here, or a disallowed
    // kind) leaves the BGM silent and unrecorded.
    if (h == 0) {
        screen.CurrentBgm = -1;
        previousBgmVolume = bgmVolume;
        bgmVolume = 0;
        currentBgmHandle = 0;
        bgmFadeStartVolume = 0;
        BgmDatabaseVolume = 0;
        screen.BgmFileName.clear();
        return;
    }

    currentBgmHandle = h;
    previousBgmVolume = bgmVolume;
    const int volume = DatabaseVolume(0, number);
    BgmDatabaseVolume = volume;
    // For example, a database volume of 80 with a live BGM volume of 50 gives a target of 40.
    bgmVolume = ClampToInt(static_cast<long long>(volume) * screen.BgmVolume / 100);
    bgmFadeStartVolume = 0;
    bgmFadeRemaining = bgmFadeTotal = fade + 1;

    // A loop value in the row takes precedence over the file's loop tags; without either, the loop
    // start is set to time 0. An unseen handle reads as 0 in loopStart and loopEnd.
    if (loopValue != 0) {
        RaZod::SetSoundLoopStartTime(loopValue, h, nullptr);
    } else {
        const int loopStartSample = loopStart[h];
        if (loopStartSample != 0)
            RaZod::SetSoundLoopStartSample(loopStartSample, h, nullptr);
        else
            RaZod::SetSoundLoopStartTime(0, h, nullptr);
        const int loopEndSample = loopEnd[h];
        if (loopEndSample != 0) RaZod::SetSoundLoopEndSample(loopEndSample, h, nullptr);
    }

    const int pitch = RowNumber(0, number, 2);
    int frequency = -1;
    // A pitch of 0 or less passes -1 and records 100. For example, a base of 44100 at pitch 150
    // sets 66150.
    if (pitch > 0) {
        frequency = ScaledFrequency(baseFrequency[h], pitch);
        bgmPitch = pitch;
    } else {
        bgmPitch = 100;
    }
    RaZod::SetSoundFrequency(frequency, h);

    // A new handle starts at volume 0 for UpdateFades to raise. When the same handle as the
    // outgoing one is chosen, it keeps playing and is restarted only when a start is given.
    if (h != previousBgmHandle) RaZod::SetSoundVolume255(0, h);
    if (start >= 1) {
        RaZod::SetSoundPlayTime(start, h);
        RaZod::PlaySoundHandle(h, 3, 0);
    } else if (h != previousBgmHandle) {
        RaZod::PlaySoundHandle(h, 3, 1);
    }
    screen.BgmFileName = RowName(0, number);
    screen.BgmPlayValues = {volume, bgmPitch, loopValue};
}

// Unlike BGM, a BGS equal to the current one is left exactly as it is, even with a start position.
void SoundManager::PlayBgs(int number, int fade, int start) {
    ScreenState& screen = LiveScreenState();
    if (number == screen.CurrentBgs) return;

    // The sound fading out from the last change is released when stopping or when the new row's
    // handle differs from it.
    if (previousBgsHandle != 0 && (number == -1 || (number >= 0 && loadedHandles[1][number] != previousBgsHandle))) {
        RaZod::SetSoundVolume255(0, previousBgsHandle);
        ReleaseSoundHandle(1, previousBgsHandle);
    }
    previousBgsHandle = currentBgsHandle;

    if (number == -1) {
        previousBgsVolume = bgsVolume;
        bgsVolume = 0;
        const int current = screen.CurrentBgs;
        if (fade == 0) {
            if (current < SoundListCount[1]) DeleteHandle(loadedHandles[1][current]);
            loadedHandles[1][current] = 0;
        }
        screen.CurrentBgs = -1;
        currentBgsHandle = 0;
        bgsFadeRemaining = bgsFadeTotal = fade + 1;
        bgsFadeStartVolume = 0;
        screen.BgsFileName.clear();
        return;
    }

    int loopValue = 0;
    // Numbers below -1, and rows that loaded without a handle, end silent with the BGS recorded as
    // -1.
    bool silent = number < -1;
    if (!silent) {
        loopValue = RowNumber(1, number, 3);
        if (!LoadSound(1, number)) {
            bgsFadeRemaining = bgsFadeTotal = fade + 1;
            bgsVolume = RowNumber(1, number, 1);
            screen.BgsPlayValues = {bgsVolume, bgsPitch, loopValue};
            return;
        }
        silent = loadedHandles[1][number] == 0;
    }
    if (silent) {
        screen.CurrentBgs = -1;
        previousBgsVolume = bgsVolume;
        bgsVolume = 0;
        currentBgsHandle = 0;
        bgsFadeRemaining = bgsFadeTotal = fade + 1;
        bgsFadeStartVolume = 0;
        BgsDatabaseVolume = screen.BgsPlayValues[0];
        screen.BgsFileName.clear();
        return;
    }

    const int h = loadedHandles[1][number];
    screen.CurrentBgs = number;
    currentBgsHandle = h;
    previousBgsVolume = bgsVolume;
    const int volume = DatabaseVolume(1, number);
    BgsDatabaseVolume = volume;
    // At least 1: a database volume of 1 at live volume 50 gives 0, which is raised to 1.
    bgsVolume = std::max(1, ClampToInt(static_cast<long long>(volume) * screen.BgsVolume / 100));
    bgsFadeStartVolume = 0;
    bgsFadeRemaining = bgsFadeTotal = fade + 1;

    const int loopStartSample = loopStart[h];
    if (loopValue == 0 && loopStartSample != 0)
        RaZod::SetSoundLoopStartSample(loopStartSample, h, nullptr);
    else
        RaZod::SetSoundLoopStartTime(loopValue, h, nullptr);

    const int pitch = RowNumber(1, number, 2);
    int frequency = -1;
    if (pitch != 0) {
        bgsPitch = pitch;
        frequency = ScaledFrequency(baseFrequency[h], pitch);
    } else {
        bgsPitch = 100;
    }
    RaZod::SetSoundFrequency(frequency, h);

    if (start >= 1) {
        RaZod::SetSoundPlayTime(start, h);
        RaZod::PlaySoundHandle(h, 3, 0);
    } else {
        RaZod::PlaySoundHandle(h, 3, 1);
    }
    // Set after the play call, so the sound begins silent and UpdateFades brings it up.
    RaZod::SetSoundVolume255(0, h);
    screen.BgsFileName = RowName(1, number);
    // The recorded volume is the raw field 1, so 0 stays 0 here, whereas BGM records its volume
    // with 0 read as 100.
    screen.BgsPlayValues = {RowNumber(1, number, 1), bgsPitch, loopValue};
}

// Nothing plays while the live SE volume is 0 or less. Number -1 with a fade stops later: a -1
// entry whose delay runs out stops every SE of its tag.
void SoundManager::PlaySe(int number, int fade, int tag) {
    const ScreenState& screen = LiveScreenState();
    if (screen.SeVolume <= 0) return;
    if (number >= 0) LoadSound(2, number);
    if (number == -1) {
        if (fade == 0) {
            StopSe(tag);
        } else {
            seQueueHandles.push_back(-1);
            seQueueDelays.push_back(fade);
            seQueueTags.push_back(tag);
        }
        return;
    }
    const int loaded = loadedHandles[2][number];
    // A sound that did not load, or whose duplicate could not be made, is not queued: a handle of -1 in the
    // queue would stand for a deferred stop of every effect of its tag.
    if (loaded <= 0) return;
    // A non-zero tag plays a duplicate that the queue owns and deletes when it finishes. Tag 0
    // plays the loaded handle itself.
    const int h = tag != 0 ? RaZod::DuplicateSoundHandle(loaded, 1) : loaded;
    if (h <= 0) return;
    seQueueHandles.push_back(h);
    seQueueDelays.push_back(fade);
    seQueueTags.push_back(tag);

    const int v = RowNumber(2, number, 1);
    // For example, a row volume of 80 at an SE volume of 100 with factor 2.5 sets 200. A row
    // volume of 0 uses the SE volume alone.
    const int volume = v != 0 ? std::max(1, ClampToInt(static_cast<long long>(v) * screen.SeVolume / 100)) : screen.SeVolume;
    RaZod::SetSoundVolume255(Trunc(volume * volumeFactor), h);
    const int pitch = RowNumber(2, number, 2);
    // The duplicate has no base-frequency entry of its own, so the loaded handle's base is scaled.
    RaZod::SetSoundFrequency(pitch != 0 ? ScaledFrequency(baseFrequency[loaded], pitch) : -1, h);
}

// Entries of tag 0 hold the loaded handles themselves and are only stopped, not deleted.
void SoundManager::StopSe(int tag) {
    for (std::size_t i = 0; i < seQueueHandles.size();) {
        if (tag == -1 || seQueueTags[i] == tag) {
            RaZod::StopSoundHandle(seQueueHandles[i], 0);
            if (seQueueTags[i] != 0) DeleteHandle(seQueueHandles[i]);
            seQueueHandles.erase(seQueueHandles.begin() + static_cast<std::ptrdiff_t>(i));
            seQueueDelays.erase(seQueueDelays.begin() + static_cast<std::ptrdiff_t>(i));
            seQueueTags.erase(seQueueTags.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    // Tag 0 or -1 also stops the handle of every SE row, and any sound a sound command displaced
    // from its slot while it was playing.
    if (tag == 0 || tag == -1) {
        const int rows = SystemDatabase.GetDatabaseDataCount(3);
        for (int n = 0; n < rows; ++n) RaZod::StopSoundHandle(loadedHandles[2][n], 0);
        for (int h : displacedSeHandles)
            if (RaZod::CheckSoundHandlePlaying(h) == 1) RaZod::StopSoundHandle(h, 0);
        displacedSeHandles.clear();
    }
}

// A fade runs from R = T down to 0. The outgoing sound plays at R / T of its previous volume. The
// incoming sound plays at (T − R) / T of its target plus q, a share of its start volume that
// shrinks with R. With factor 2.5, for example, R = 2, T = 4, previous 60 and target 100 with
// start 0 give 75 and 125 on the 255 scale.
void SoundManager::UpdateFades() {
    volumeFactor = GameInfo.DataVersion() > 210 ? 2.5 : 1.0;
    const double f = volumeFactor;
    const int bgmMaster = LiveScreenState().BgmVolume;
    const int currentBgm = LiveScreenState().CurrentBgm;
    MidiPlayer& midi = GetMidiPlayer();

    if (bgmFadeRemaining != -1) {
        const int R = bgmFadeRemaining;
        const int T = std::max(1, bgmFadeTotal);
        const int Vp = previousBgmVolume;
        const int V = bgmVolume;
        const int q = ClampToInt(static_cast<long long>(R) * bgmFadeStartVolume / T);
        if (previousBgmIsMidi && (currentBgm == -1 || !currentBgmIsMidi)) {
            // For example, a previous volume of 100 gives about -12 at the first step and -139 at
            // R = 0, before the version adjustment; the player stops at R = 0.
            const int m = Trunc((Vp - 110) * 1.27 - (T - R) * 127.0 / T);
            midi.SetVolume(MidiLevelForVersion(m));
            if (R == 0) midi.Stop();
        } else if (!previousBgmIsMidi) {
            // When the outgoing handle is the current one, it is cleared from the previous handle
            // so that the end of the fade does not release the playing sound.
            if (previousBgmHandle == currentBgmHandle) {
                previousBgmHandle = 0;
            } else if (previousBgmHandle != 0) {
                RaZod::SetSoundVolume255(Trunc(Trunc(static_cast<double>(R) / T * Vp) * f), previousBgmHandle);
            }
            if (currentBgm == -1 && R == 0) RaZod::StopSoundHandle(previousBgmHandle, 0);
        }
        if (currentBgm != -1) {
            if (currentBgmIsMidi) {
                // The MIDI BGM pauses when the fade ends on a target or master volume of 0. It
                // resumes when a later change gives a target above 0.
                if ((V == 0 || bgmMaster == 0) && R == 0) {
                    if (!MidiPausedForVolume) midi.Pause();
                    MidiPausedForVolume = 1;
                } else {
                    if (MidiPausedForVolume && V != 0) {
                        MidiPausedForVolume = 0;
                        midi.Restart();
                    }
                    const int m = Trunc((static_cast<double>(T - R) / T * V + q - 110) * 1.27);
                    midi.SetVolume(MidiLevelForVersion(m));
                }
            } else if (currentBgmHandle != 0) {
                RaZod::SetSoundVolume255(Trunc((Trunc(static_cast<double>(T - R) / T * V) + q) * f), currentBgmHandle);
            }
        }
        if (R == 0 && previousBgmHandle != 0) {
            // The outgoing sound has faded to silence; a sound loaded by file name outlives the release, so it
            // is stopped here rather than left looping unheard.
            if (!previousBgmIsMidi) RaZod::StopSoundHandle(previousBgmHandle, 0);
            ReleaseSoundHandle(0, previousBgmHandle);
            previousBgmHandle = 0;
        }
        // R drops by FrameMultiplier per call but not below 0, and a call made with R at 0 ends
        // the fade at -1. With a multiplier of 1, fade 3 takes five calls: R 4, 3, 2, 1, 0.
        bgmFadeRemaining = R <= 0 ? -1 : std::max(0, R - FrameMultiplier);
    }

    if (bgsFadeRemaining != -1) {
        const int R = bgsFadeRemaining;
        const int T = std::max(1, bgsFadeTotal);
        const int Vp = previousBgsVolume;
        const int V = bgsVolume;
        const int q = ClampToInt(static_cast<long long>(R) * bgsFadeStartVolume / T);
        if (previousBgsHandle == currentBgsHandle) previousBgsHandle = 0;
        if (previousBgsHandle != 0)
            RaZod::SetSoundVolume255(Trunc(Trunc(static_cast<double>(R) / T * Vp) * f), previousBgsHandle);
        if (currentBgsHandle != 0)
            RaZod::SetSoundVolume255(Trunc(Trunc(static_cast<double>(T - R) / T * V + q) * f), currentBgsHandle);
        if (R == 0) {
            RaZod::StopSoundHandle(previousBgsHandle, 0);
            ReleaseSoundHandle(1, previousBgsHandle);
            previousBgsHandle = 0;
        }
        bgsFadeRemaining = R <= 0 ? -1 : std::max(0, R - FrameMultiplier);
    }

    // An entry whose delay is 0 starts now. A stop entry (-1) whose delay is 0 runs StopSe for its
    // tag, and the pass ends because StopSe has removed entries.
    for (std::size_t i = 0; i < seQueueHandles.size(); ++i) {
        const int h = seQueueHandles[i];
        if (RaZod::CheckSoundHandlePlaying(h) != 1) RaZod::StopSoundHandle(h, 0);
        if (seQueueDelays[i] != 0) continue;
        if (h == -1) {
            StopSe(seQueueTags[i]);
            break;
        }
        RaZod::PlaySoundHandle(h, 1, 1);
    }
    // A delay of -1 marks an entry started in an earlier call. Once it has finished, it is
    // removed, a duplicate is deleted, and the handle is offered for release. The release keeps
    // the handle when it is still queued. For example, delay 2 counts 2, 1, 0, plays on the call
    // that finds 0, and becomes -1 in that same call.
    for (std::size_t i = 0; i < seQueueHandles.size();) {
        const int h = seQueueHandles[i];
        if (seQueueDelays[i] == -1 && RaZod::CheckSoundHandlePlaying(h) != 1) {
            const int tag = seQueueTags[i];
            if (tag != 0) {
                RaZod::StopSoundHandle(h, 0);
                DeleteHandle(h);
            }
            seQueueHandles.erase(seQueueHandles.begin() + static_cast<std::ptrdiff_t>(i));
            seQueueDelays.erase(seQueueDelays.begin() + static_cast<std::ptrdiff_t>(i));
            seQueueTags.erase(seQueueTags.begin() + static_cast<std::ptrdiff_t>(i));
            ReleaseSoundHandle(2, h);
            continue;
        }
        int& delay = seQueueDelays[i];
        delay = delay <= 0 ? -1 : std::max(0, delay - FrameMultiplier);
        ++i;
    }
}

// Returns -10 when INITIALIZE stops both background channels and resets at once, or when a volume
// or pitch change was applied to the sound that is already playing.
int SoundManager::RunSoundCommand(int kind, int fade, int loopValue, int volume, int pitch, int start, std::string text) {
    if (text == "INITIALIZE") {
        Play(0, -1, 0, 0, -1);
        Play(1, -1, 0, 0, -1);
        Reset();
        return -10;
    }
    if (kind < 0 || kind > 2) return -1;
    fade = std::clamp(fade, 0, INT_MAX - 1);
    const int cursor = FileSoundCursor[kind];
    // Each kind has ten slots behind its list, used in turn from the cursor. With 50 rows and
    // cursor 3, for example, slot 53 is used.
    const int slot = SoundListCount[kind] + cursor;
    // Set from the command's volume before the text is read; a volume line overrides it below.
    SoundCommandVolume = volume;
    if (SystemDatabase.GetDatabaseDataCount(kind + 1) <= slot) SystemDatabase.GrowDatabaseType(kind + 1, slot + 1);

    SoundCommandLines lines;
    if (!ReadSoundCommandLines(std::move(text), lines)) return -1;
    const std::string& name = lines.name;
    if (lines.count > 0) SoundCommandVolume = volume = lines.values[0];
    if (lines.count > 1) pitch = lines.values[1];
    if (lines.count > 2) loopValue = lines.values[2];

    const std::string path = GameFolder + name;
    // A start position drops this path's cached handle in both caches, so the file is loaded
    // afresh and plays from that point.
    if (start != 0) {
        for (std::map<std::string, int>& cache : SoundFileCaches) {
            auto it = cache.find(path);
            if (it == cache.end()) continue;
            DeleteHandle(it->second);
            cache.erase(it);
        }
    }
    LoadSoundFile(kind, slot, name);
    // A MIDI file or a failed load inserts 0 here, so h is 0 then.
    const int h = SoundFileCaches[kind / 2][path];

    ScreenState& screen = LiveScreenState();
    // A MIDI BGM has no handle, so it is matched by file name instead.
    const bool sameBgm = kind == 0 && ((!currentBgmIsMidi && h != 0 && h == currentBgmHandle) ||
                                       (currentBgmIsMidi && screen.BgmFileName == name));
    const bool sameBgs = kind == 1 && h == currentBgsHandle;
    if (sameBgm || sameBgs) {
        // The change runs from the current volume over fade + 1 frames. For example, command
        // volume 80 at live volume 50 makes the new target 40.
        const int n = std::max(1, fade + 1);
        if (kind == 0) {
            bgmFadeStartVolume = previousBgmVolume = bgmVolume;
            bgmFadeRemaining = bgmFadeTotal = n;
            bgmVolume = ClampToInt(static_cast<long long>(volume) * screen.BgmVolume / 100);
            bgmPitch = pitch;
            if (!currentBgmIsMidi) {
                if (start != 0) {
                    RaZod::StopSoundHandle(h, 0);
                    RaZod::SetSoundPlayTime(start, h);
                    RaZod::PlaySoundHandle(h, 3, 0);
                }
                RaZod::SetSoundFrequency(ScaledFrequency(baseFrequency[h], pitch), h);
            } else {
                MidiPlayer& midi = GetMidiPlayer();
                midi.SetTempo(static_cast<float>(pitch * 0.01));
                if (start != 0) {
                    midi.Stop();
                    midi.Play(midiListId, start, 0);
                }
            }
            screen.BgmPlayValues[0] = bgmVolume;
            screen.BgmPlayValues[1] = bgmPitch;
        } else {
            bgsFadeStartVolume = previousBgsVolume = bgsVolume;
            bgsFadeRemaining = bgsFadeTotal = n;
            bgsVolume = ClampToInt(static_cast<long long>(volume) * screen.BgsVolume / 100);
            bgsPitch = pitch;
            RaZod::SetSoundFrequency(ScaledFrequency(baseFrequency[h], pitch), h);
            screen.BgsPlayValues[0] = bgsVolume;
            screen.BgsPlayValues[1] = bgsPitch;
        }
        return -10;
    }

    if (kind == 2) {
        // A slot's old SE that is still playing is remembered so that StopSe can still stop it
        // after the slot names another file.
        const int old = loadedHandles[2][slot];
        if (old != 0 && RaZod::CheckSoundHandlePlaying(old) == 1 &&
            std::find(displacedSeHandles.begin(), displacedSeHandles.end(), old) == displacedSeHandles.end())
            displacedSeHandles.push_back(old);
    }
    loadedHandles[kind][slot] = h;
    SystemDatabase.SetDatabaseString(kind + 1, slot, 0, name);
    SystemDatabase.SetDatabaseNumber(kind + 1, slot, 1, volume);
    SystemDatabase.SetDatabaseNumber(kind + 1, slot, 2, pitch);
    if (kind != 2) SystemDatabase.SetDatabaseNumber(kind + 1, slot, 3, loopValue);

    // The slot before the one just used loses its name. For example, cursor 0 clears slot 9, and
    // the cursor wraps from 9 back to 0.
    SystemDatabase.SetDatabaseString(kind + 1, SoundListCount[kind] + (cursor + 9) % 10, 0, "");
    FileSoundCursor[kind] = (cursor + 1) % 10;
    return slot;
}

// ---- channel state of the background channels ----

namespace {

// The fields of one background channel.
struct ChannelFields {
    int& fadeRemaining;
    int& fadeTotal;
    int& volume;
    int& previousVolume;
    int& fadeStartVolume;
    int& pitch;
    int& volumePercent;
    int& handle;
};

// Any channel other than 0 gives the BGS fields.
ChannelFields Channel(SoundManager& m, int channel) {
    if (channel == 0)
        return {m.bgmFadeRemaining, m.bgmFadeTotal,     m.bgmVolume,        m.previousBgmVolume,
                m.bgmFadeStartVolume, m.bgmPitch,       m.bgmVolumePercent, m.currentBgmHandle};
    return {m.bgsFadeRemaining,   m.bgsFadeTotal, m.bgsVolume,        m.previousBgsVolume,
            m.bgsFadeStartVolume, m.bgsPitch,     m.bgsVolumePercent, m.currentBgsHandle};
}

// The current volume becomes the one a change starts from (the old sound's and the fade-in's).
void KeepPreviousVolume(ChannelFields& c) { c.previousVolume = c.fadeStartVolume = c.volume; }

// For example, 80 and 50 give 40.
int Percent(long long a, long long b) { return ClampToInt(a * b / 100); }

}  // namespace

int SoundManager::TempoPercent(int channel) const { return channel == 0 ? bgmPitch : bgsPitch; }

// A channel already fading keeps its counters and only gets the new target. For example, percent
// 50 at a live BGM volume of 80 targets 40.
void SoundManager::SetVolumePercent(int channel, int percent) {
    ChannelFields c = Channel(*this, channel);
    if (c.fadeRemaining < 0) c.fadeRemaining = c.fadeTotal = 3;
    KeepPreviousVolume(c);
    c.volumePercent = percent;
    const ScreenState& live = LiveScreenState();
    c.volume = Percent(percent, channel == 0 ? live.BgmVolume : live.BgsVolume);
}

// A sound handle without a base-frequency entry keeps only the recorded pitch; its frequency is
// left unchanged.
void SoundManager::SetTempoPercent(int channel, int percent) {
    ChannelFields c = Channel(*this, channel);
    c.pitch = percent;
    if (channel == 0 && currentBgmIsMidi != 0) {
        midiTempo = -1;
        GetMidiPlayer().SetTempo(static_cast<float>(percent * 0.01));
        return;
    }
    const auto base = baseFrequency.find(c.handle);
    if (c.handle == 0 || base == baseFrequency.end()) return;
    RaZod::SetSoundFrequency(ScaledFrequency(base->second, percent), c.handle);
}

// An idle channel is given R = 0 and T = 1, so the next UpdateFades applies the new target in one
// step. For example, 80 at a volume percent of 50 gives 40, and -5 gives 0.
void SoundManager::ApplyVolumeCorrection(int channel, int value) {
    ChannelFields c = Channel(*this, channel);
    if (c.fadeRemaining < 0) {
        c.fadeRemaining = 0;
        c.fadeTotal = 1;
    }
    KeepPreviousVolume(c);
    // A negative correction is kept as 0, and so is the volume it gives.
    c.volume = Percent(std::max(value, 0), c.volumePercent);
}

// Unlike the other setters, this one forces a one-step change even during a running fade. For
// example, a database volume of 90 at percent 50 gives 45.
void SoundManager::ApplyMapVolumePercent(int channel) {
    ChannelFields c = Channel(*this, channel);
    KeepPreviousVolume(c);
    c.fadeRemaining = 0;
    c.fadeTotal = 1;
    c.volume = Percent(channel == 0 ? BgmDatabaseVolume : BgsDatabaseVolume, c.volumePercent);
}

}  // namespace Game
