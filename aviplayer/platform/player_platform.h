// Everything the video player needs from its platform, behind narrow interfaces, so that the player's logic
// runs and is tested without a window system, a real clock or a real video library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "aviplayer/platform/video_library.h"
#include "host/settings_window_link.h"
#include "host/vis_effect.h"

class MillisecondClock {
public:
    virtual ~MillisecondClock() = default;
    // Milliseconds on a 32-bit counter that wraps.
    virtual uint32_t nowMs() = 0;
    // True while the time is the host's timeline (host/host_clock.h) rather than the wall clock: it stands still
    // during a render call, and frames keep to the clip's own schedule.
    virtual bool followsHostTimeline() { return false; }
    // The random order's pick among `count` clips (count > 0): the clock's reading modulo `count`, as the
    // visualisation host's players pick; a host with a timeline may hand in a generator instead.
    virtual uint32_t pickBelow(uint32_t count) { return nowMs() % count; }
};

// A recursive per-instance lock (usable with std::lock_guard).
class InstanceLock {
public:
    virtual ~InstanceLock() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

class ClipFiles {
public:
    virtual ~ClipFiles() = default;
    // Names (without folder) of the folder's entries matching "*.avi", in the platform's listing order, at
    // most `limit` of them. Empty when the folder cannot be listed.
    virtual std::vector<std::string> listAviFiles(const std::string& folder, size_t limit) = 0;
    virtual bool pathExists(const std::string& path) = 0;
    virtual bool isDirectory(const std::string& path) = 0;
    // The module's own folder, trailing separator included.
    virtual std::string moduleFolder() = 0;
    // The separator put between folder and clip name.
    virtual char pathSeparator() = 0;
    // Whether two names that differ only in letter case name two different files.
    virtual bool namesAreCaseSensitive() = 0;
};

// The caption of the player's error messages.
inline constexpr char kPlayerMessageCaption[] = "ORB avi player";

class PlayerMessages {
public:
    virtual ~PlayerMessages() = default;
    // Shows an error in the message window captioned kPlayerMessageCaption; returns when the user closed it.
    virtual void showError(const std::string& text) = 0;
    // Tells the open settings window `window` that the automatic change chose another clip, and returns at once:
    // the window reads the instance's choice when its own thread gets to it. Nothing happens when `window` no
    // longer exists.
    virtual void announceClipChange(WindowHandle window) = 0;
};

class AviPlayerEffect;

class PlayerPlatform {
public:
    virtual ~PlayerPlatform() = default;
    // Creates a settings window editing `effect` as a hidden child of `parent` and returns it; null where the
    // platform has no settings windows (Linux). The window keeps the link; the instance detaches it when it goes.
    virtual WindowHandle openConfigWindow(std::shared_ptr<EditedEffect<AviPlayerEffect>> effect, ModuleHandle module,
                                          WindowHandle parent) {
        (void)effect, (void)module, (void)parent;
        return nullptr;
    }
    // The library for clips opened on the host's threads.
    virtual std::unique_ptr<VideoLibrary> createVideoLibrary() = 0;
    // Whether each instance may run a worker thread of its own, which decodes frames ahead and opens clips ahead
    // of an automatic change with createWorkerVideoLibrary's libraries. Without it, clips open at the change and
    // frames decode when due.
    virtual bool runsWorker() { return false; }
    // A library whose every call the player's own worker thread may make.
    virtual std::unique_ptr<VideoLibrary> createWorkerVideoLibrary() { return nullptr; }
    // Whether the worker's library plays every clip exactly as createVideoLibrary's, with the same messages, so
    // that clips opened on the host's threads may use it too.
    virtual bool hostMayUseWorkerLibrary() { return false; }
    // Asked on a host thread: whether the worker's library plays `path` as createVideoLibrary's would, so that
    // the worker may open it ahead.
    virtual bool workerMayOpen(const char* path) {
        (void)path;
        return true;
    }
    // Whether threads the player started still run: false once the process is ending, when they may have been
    // stopped mid-call and nothing may wait for them.
    virtual bool ownThreadsRun() { return true; }
    // Starts a thread of the player's running `body`; throws std::system_error when none can be started.
    virtual std::thread startThread(std::function<void()> body) { return std::thread(std::move(body)); }
    // Lets go of a thread of the player's that has left its work: joined where that never waits on the host.
    virtual void finishThread(std::thread& thread) { thread.join(); }
    virtual std::unique_ptr<InstanceLock> createInstanceLock() = 0;
    virtual MillisecondClock& clock() = 0;
    virtual ClipFiles& files() = 0;
    virtual PlayerMessages& messages() = 0;
};

// The platform the module runs on (aviplayer/posix or aviplayer/win32).
PlayerPlatform& nativePlayerPlatform();
