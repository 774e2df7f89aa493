// Construction, the host's operations, the settings record and the settings window's operations.
#include "aviplayer/avi_player_effect.h"

#include <cstring>
#include <new>
#include <system_error>
#include <utility>

// Carries the host's calls and the settings window's actions to one shared state: the settings
// record, the clip list and the playback counters. A render call runs the automatic change, the
// beat boost and the frame advance in that order, then draws with parameters worked out afresh
// from the record, so an edit made in the window shows at the next drawing. Choosing and opening a
// clip are separate steps: the choice is stored under the lock, and the opening call follows once
// the lock is released.
const char kPlayerDisplayName[] = "ORB AVI PLAYER";

// keyChroma_ is computed from settings_, so settings_ has to stay declared ahead of it in the
// class: members are initialised in declaration order, not in the order of this list.
AviPlayerEffect::AviPlayerEffect(PlayerPlatform& platform)
    : platform_(platform),
      lock_(platform.createInstanceLock()),
      settings_(defaultPlayerSettings()),
      keyChroma_(chromaOfColor(settings_.keyColor)),
      reader_(platform) {
    // Platforms make the lock without throwing; an instance without it cannot work, so none is made.
    if (!lock_) {
        throw std::bad_alloc();
    }
    const std::string folder = platform_.files().moduleFolder();
    setTextField(settings_.clipFolder, folder.c_str(), folder.size());
    rebuildClipList();
}

int AviPlayerEffect::renderFrame(char*, int beat, int* frame, int*, int width, int height) {
    try {
        std::unique_lock<InstanceLock> hold(*lock_);
        if (settings_.enabled == 0 || !clipOpen_) {
            // A disabled player never reaches prepareNextClip below, so the clip prepared ahead is
            // let go of here.
            if (settings_.enabled == 0) reader_.forgetNext();
            return 0;
        }
        const int next = takeAutomaticChange(beat);
        if (next >= 0) {
            // The window is only told: its thread reads the choice later, and this one never waits for it.
            const WindowHandle window = configWindow_;
            // The window handle was copied under the lock. Other threads may change the instance
            // while the clip opens, hence the second look at clipOpen_ after locking again.
            hold.unlock();
            if (window != nullptr) {
                platform_.messages().announceClipChange(window);
            }
            openSelectedClip();
            hold.lock();
            // Restarted after the opening, so that the time it took does not count as time a frame
            // has been shown.
            lastFrameTime_ = platform_.clock().nowMs();
            if (!clipOpen_) {
                return 0;
            }
        }
        countDownBeatBoost(beat);
        const FrameAhead ahead = advanceFrame();
        if (!clipOpen_) {
            // The clip gave no picture; reported as a failed open is, with the lock free.
            const std::string failure = openFailure_;
            // Copied and emptied before the lock goes, so that the message is reported once.
            openFailure_[0] = '\0';
            hold.unlock();
            showOpenFailure(failure);
            return 0;
        }
        // For example, with a 40 ms frame shown just now, calls 50 ms apart ask before drawing (40
        // <= 50), while calls 16 ms apart ask after it. When no frame was due the index is -1 and
        // neither line asks.
        if (ahead.beforeDrawing) reader_.askAhead(ahead.index);
        compositor_.draw(frame_, reinterpret_cast<uint32_t*>(frame), width, height,
                         compositeParams(settings_, keyChroma_, beatBoostLeft_));
        if (ahead.index >= 0 && !ahead.beforeDrawing) reader_.askAhead(ahead.index);
        prepareNextClip();
    } catch (...) {
        // Nothing is thrown across the host boundary; the frame stays as far as it was drawn.
    }
    return 0;
}

void AviPlayerEffect::waitForClipAhead() {
    // The render waits too while this holds the lock; the reader's worker does not need it to
    // finish.
    std::lock_guard<InstanceLock> hold(*lock_);
    reader_.waitUntilIdle();
}

WindowHandle AviPlayerEffect::openConfigWindow(ModuleHandle module, WindowHandle parent) {
    {
        std::lock_guard<InstanceLock> hold(*lock_);
        instanceHandle_ = module;
    }
    // The lock is free by now, as setConfigWindow and the other window operations take it
    // themselves.
    auto link = settingsWindows_.open(*this);
    return link ? platform_.openConfigWindow(std::move(link), module, parent) : nullptr;
}

char* AviPlayerEffect::effectId() { return const_cast<char*>(kPlayerEffectId); }

void AviPlayerEffect::loadSettings(unsigned char* block, int length) {
    try {
        {
            std::lock_guard<InstanceLock> hold(*lock_);
            // A block longer than the record zeroes it; a shorter one overwrites the prefix it reaches. Stored
            // presets rely on both.
            if (length > kSettingsBytes) {
                // A zeroed record has enabled at 0, so renderFrame then leaves the host's frame
                // alone. A length of 0 or less keeps the record, but the list is still rebuilt and
                // the clip opened again.
                std::memset(&settings_, 0, sizeof settings_);
            } else if (length > 0) {
                std::memcpy(&settings_, block, static_cast<size_t>(length));
            }
            keyChroma_ = chromaOfColor(settings_.keyColor);
            char folder[kClipTextBytes];
            readTextField(settings_.clipFolder, folder);
            if (!platform_.files().isDirectory(folder)) {
                const std::string own = platform_.files().moduleFolder();
                // The fallback goes into the record itself, so a later save stores it in place of
                // the missing folder.
                setTextField(settings_.clipFolder, own.c_str(), own.size());
            }
            rebuildClipList();
            char name[kClipTextBytes];
            readTextField(settings_.clipName, name);
            // Without a match, selectedClip_ keeps its old value, which may lie beyond the new
            // list; orderedClipAfter copes with that.
            const int match = clips_.findLast(name);
            if (match >= 0) {
                selectedClip_ = match;
                // The name may differ from the file's in letter case: where that names another file, the
                // folder's spelling is the one that opens it; elsewhere the user's spelling is kept.
                if (platform_.files().namesAreCaseSensitive()) {
                    const char* listed = clips_.name(match);
                    setTextField(settings_.clipName, listed, std::strlen(listed));
                }
            }
        }
        openSelectedClip();
    } catch (...) {
        // Loading never fails towards the host.
    }
}

int AviPlayerEffect::saveSettings(unsigned char* block) {
    std::lock_guard<InstanceLock> hold(*lock_);
    // The block must have room for the whole record, as no length comes with it.
    std::memcpy(block, &settings_, sizeof settings_);
    return kSettingsBytes;
}

// Reads clipFolder from the record, so callers write that field first. They hold the lock, except
// the constructor, whose object no other thread has yet.
void AviPlayerEffect::rebuildClipList() {
    char folder[kClipTextBytes];
    readTextField(settings_.clipFolder, folder);
    try {
        clips_.rebuild(platform_.files().listAviFiles(folder, kMaxClips));
    } catch (const std::bad_alloc&) {
        clips_.rebuild({});
    }
}

AviPlayerSettings AviPlayerEffect::settings() const {
    std::lock_guard<InstanceLock> hold(*lock_);
    return settings_;
}

std::vector<std::string> AviPlayerEffect::clipNames() const {
    std::lock_guard<InstanceLock> hold(*lock_);
    std::vector<std::string> names;
    names.reserve(clips_.count());
    for (int index = 0; index < clips_.count(); ++index) {
        names.emplace_back(clips_.name(index));
    }
    return names;
}

PlaybackState AviPlayerEffect::playbackState() const {
    std::lock_guard<InstanceLock> hold(*lock_);
    // The values are matched to PlaybackState's fields by position; many share a type, so a
    // swapped pair would still compile.
    return {clipOpen_,  currentFrame_, timing_.length, timing_.frameDurationMs, lastFrameTime_, clipStartTime_,
            loopCount_, beatCount_,    beatBoostLeft_, clips_.count(),          selectedClip_,  keyChroma_};
}

void AviPlayerEffect::setConfigWindow(WindowHandle window) {
    std::lock_guard<InstanceLock> hold(*lock_);
    configWindow_ = window;
}

void AviPlayerEffect::forgetConfigWindow(WindowHandle window) {
    std::lock_guard<InstanceLock> hold(*lock_);
    // A window that closes after a newer one was recorded must not clear the newer one's handle.
    if (configWindow_ == window) {
        configWindow_ = nullptr;
    }
}

void AviPlayerEffect::chooseClip(int index) { showOpenFailure(chooseClipAndReturnFailure(index)); }

std::string AviPlayerEffect::chooseClipAndReturnFailure(int index) {
    {
        std::lock_guard<InstanceLock> hold(*lock_);
        // Checked under the same lock as the selection, since a folder change could shorten the
        // list in between. The empty result looks the same as a successful opening.
        if (index < 0 || index >= clips_.count()) {
            return {};
        }
        selectedClip_ = index;
        const char* name = clips_.name(index);
        setTextField(settings_.clipName, name, std::strlen(name));
    }
    return openSelectedClipAndReturnFailure();
}

bool AviPlayerEffect::chooseFolder(const std::string& folder) {
    std::lock_guard<InstanceLock> hold(*lock_);
    // A path of exactly kClipTextBytes is refused too. The comparison is by bytes, so another
    // spelling of the same folder counts as a new one.
    if (folder.empty() || folder.size() >= kClipTextBytes ||
        (textFieldLength(settings_.clipFolder) == folder.size() &&
         std::memcmp(settings_.clipFolder, folder.data(), folder.size()) == 0)) {
        return false;
    }
    setTextField(settings_.clipFolder, folder.c_str(), folder.size());
    selectedClip_ = 0;
    reader_.forgetNext();
    rebuildClipList();
    // An empty folder leaves the old clip name in the record.
    if (clips_.count() > 0) {
        const char* first = clips_.name(0);
        setTextField(settings_.clipName, first, std::strlen(first));
    }
    return true;
}

void AviPlayerEffect::rewind() {
    std::lock_guard<InstanceLock> hold(*lock_);
    currentFrame_ = -1;
}

int32_t AviPlayerEffect::togglePause() {
    std::lock_guard<InstanceLock> hold(*lock_);
    // Any nonzero stored value counts as paused, so 5 becomes 0 and then 1.
    settings_.paused = settings_.paused == 0 ? 1 : 0;
    return settings_.paused;
}

void AviPlayerEffect::setAutoChange(bool on) {
    std::lock_guard<InstanceLock> hold(*lock_);
    settings_.autoChange = on ? 1 : 0;
    if (!on) reader_.forgetNext();
    beatCount_ = 0;
    loopCount_ = 0;
    clipStartTime_ = platform_.clock().nowMs();
}

void AviPlayerEffect::chooseCriterion(ChangeCriterion criterion) {
    std::lock_guard<InstanceLock> hold(*lock_);
    // Stored as 1 or 0, and advanceFrame adds this very value to loopCount_ at each wrap: 1 counts
    // every loop once, 0 stops the count.
    settings_.changeByLoops = criterion == ChangeCriterion::Loops;
    settings_.changeByBeats = criterion == ChangeCriterion::Beats;
    settings_.changeBySeconds = criterion == ChangeCriterion::Seconds;
    switch (criterion) {
    case ChangeCriterion::Loops: loopCount_ = 0; break;
    // Beats are counted under any criterion while the automatic change is on. Without this reset,
    // 200 beats gathered earlier would meet a changeEvery of 16 at the next render.
    case ChangeCriterion::Beats: beatCount_ = 0; break;
    case ChangeCriterion::Seconds: clipStartTime_ = platform_.clock().nowMs(); break;
    }
}

void AviPlayerEffect::setAdjustLevel(int32_t level) {
    std::lock_guard<InstanceLock> hold(*lock_);
    settings_.adjustLevel = level;
    // Otherwise a boost with 150 calls left would outlast a new level of 10.
    beatBoostLeft_ = 0;
}

void AviPlayerEffect::setKeyColor(uint32_t color) {
    std::lock_guard<InstanceLock> hold(*lock_);
    settings_.keyColor = color;
    // The render uses this derived value, so it has to change together with keyColor.
    keyChroma_ = chromaOfColor(color);
}
