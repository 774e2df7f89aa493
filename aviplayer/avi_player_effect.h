// The video player effect: plays AVI clips from a folder into the host's frame, with keys, blend modes, a
// speed offset, frame skipping and an automatic change of clip.
//
// Threads: the host renders on one thread, the settings window acts on another, settings may load on a third;
// each operation takes the instance's lock, so the render never reads a clip another thread is replacing; it
// only posts the settings window a note of a new clip, never waiting for the window's thread.
// Decoding is the reader's (decode/clip_reader.h): its worker decodes the next due frame and opens the next clip
// ahead, never takes the instance's lock and never calls the system's libraries. A frame goes from the reader's
// picture (decode/picture.h) through the shown frame (decode/decoded_frame.h) and the compositor to the host.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aviplayer/avi_player_settings.h"
#include "aviplayer/clip_list.h"
#include "aviplayer/compositor.h"
#include "aviplayer/decode/clip_opening.h"
#include "aviplayer/decode/clip_reader.h"
#include "aviplayer/decode/decoded_frame.h"
#include "aviplayer/platform/player_platform.h"
#include "host/settings_window_link.h"
#include "host/vis_effect.h"

extern const char kPlayerDisplayName[];

enum class ChangeCriterion { Loops, Beats, Seconds };

// What the clock and the source keep, as one consistent reading.
struct PlaybackState {
    bool clipOpen;
    int32_t currentFrame;
    int32_t clipLength;
    int32_t frameDurationMs;
    uint32_t lastFrameTime;
    uint32_t clipStartTime;
    int32_t loopCount;
    int32_t beatCount;
    int32_t beatBoostLeft;
    int32_t clipCount;
    int32_t selectedClip;
    ChromaPoint keyChroma;
};

class AviPlayerEffect : public VisEffect {
public:
    // Starts with the default settings and the clip list of the module's own folder; opens no clip and starts
    // no thread. Throws std::bad_alloc when memory runs out, also when the platform could not make the lock or
    // the video library.
    explicit AviPlayerEffect(PlayerPlatform& platform);
    AviPlayerEffect(const AviPlayerEffect&) = delete;
    AviPlayerEffect& operator=(const AviPlayerEffect&) = delete;

    int renderFrame(char* audioData, int beat, int* frame, int* frameOut, int width, int height) override;
    WindowHandle openConfigWindow(ModuleHandle module, WindowHandle parent) override;
    char* effectId() override;
    void loadSettings(unsigned char* block, int length) override;
    int saveSettings(unsigned char* block) override;

    // Opens the clip that clipFolder and clipName name, when its name says AVI and the file exists; a failure
    // is shown and leaves no clip open.
    void openSelectedClip();
    // As openSelectedClip, with the failure's text returned (empty when none) instead of shown.
    std::string openSelectedClipAndReturnFailure();
    // Waits until the reader's worker has done what was asked of it (for tests, which play without the pauses
    // between a show's frames).
    void waitForClipAhead();

    // Settings window operations.
    AviPlayerSettings settings() const;
    // Writes fields of the record that need nothing else (check boxes, sliders, radio groups of blend mode and
    // order, the speed reset): edit(record) under the lock. The key colour goes through setKeyColor.
    template <typename Edit>
    void editSettings(Edit edit) {
        std::lock_guard<InstanceLock> hold(*lock_);
        edit(settings_);
    }
    std::vector<std::string> clipNames() const;
    PlaybackState playbackState() const;
    void setConfigWindow(WindowHandle window);
    // The settings window `window` goes: when it is the one recorded, the renderer no longer asks it to show
    // its choices (its handle may be given to another window later).
    void forgetConfigWindow(WindowHandle window);
    // The user picked row `index` of the clip list: selects it and opens it. Out of range: nothing.
    void chooseClip(int index);
    // As chooseClip, but a failure to open comes back as its message text (empty when none) instead of being
    // shown: the settings window shows it once it has let go of the instance, which the host may destroy while
    // the message waits for the user.
    std::string chooseClipAndReturnFailure(int index);
    // The user picked a folder: rebuilds the clip list from it and selects its first clip, opening nothing.
    // False, changing nothing, when the path is empty, too long or already the folder.
    bool chooseFolder(const std::string& folder);
    void rewind();
    // Returns the new `paused`.
    int32_t togglePause();
    // The automatic change switched on or off: its counters start again.
    void setAutoChange(bool on);
    // One criterion chosen; its counter starts again.
    void chooseCriterion(ChangeCriterion criterion);
    // The level slider moved: a running on-beat boost ends.
    void setAdjustLevel(int32_t level);
    void setKeyColor(uint32_t color);

private:
    void showOpenFailure(const std::string& failure);
    // Releases the open clip and opens `path`; on failure leaves a message in openFailure_. Lock held.
    void openClip(const char* path);
    // Folder, separator, name. Lock held.
    void clipPath(const char* name, char (&path)[kClipPathBytes]) const;
    // Asks the reader for the clip that the automatic change will open next, when that is known, and lets go of
    // any other. Lock held.
    void prepareNextClip();
    // Shows frame `index`; an undeliverable frame leaves the last good one. A clip whose first request gives no
    // picture is closed, its message left in openFailure_. Lock held.
    void showFrame(int32_t index);
    // From clipFolder; a folder that cannot be listed, or no memory, gives an empty list.
    void rebuildClipList();
    // Automatic change: the index chosen when a change is due, else -1.
    int takeAutomaticChange(int beat);
    // The clip after `selected` in "next" or "previous" order; -1 in random order or with no clips.
    int orderedClipAfter(int selected) const;
    void countDownBeatBoost(int beat);
    // The frame due after the one shown, for the reader to decode meanwhile: before this call's drawing when it
    // may be due as soon as the next call, as far as the time since the last call tells (a decode that late would
    // hold up the next call), else after it (a decode on the other core slows the drawing several times over on a
    // machine of two cores: shared caches and memory bandwidth).
    struct FrameAhead {
        int32_t index = -1;  // -1: nothing new to ask
        bool beforeDrawing = false;
    };
    // Shows the frame due now, if any, and tells the one due after it.
    FrameAhead advanceFrame();

    PlayerPlatform& platform_;
    std::unique_ptr<InstanceLock> lock_;
    ModuleHandle instanceHandle_ = nullptr;
    WindowHandle configWindow_ = nullptr;
    AviPlayerSettings settings_;
    ChromaPoint keyChroma_;

    // The open clip.
    bool clipOpen_ = false;
    ClipFacts timing_;

    // Playback clock.
    int32_t currentFrame_ = 0;  // -1: the next render restarts the clip
    uint32_t lastFrameTime_ = 0;
    uint32_t lastAdvanceTime_ = 0;  // of the last call that looked for a frame due
    int32_t beatBoostLeft_ = 0;
    int32_t beatCount_ = 0;
    uint32_t clipStartTime_ = 0;
    int32_t loopCount_ = 0;

    ClipList clips_;
    int32_t selectedClip_ = 0;

    ClipReader reader_;
    DecodedFrame frame_;  // after the reader: its pictures go back to the reader's stores
    Compositor compositor_;
    char openFailure_[kOpenFailureBytes] = {};
    SettingsWindowLinks<AviPlayerEffect> settingsWindows_;  // last: detached before anything else goes
};
