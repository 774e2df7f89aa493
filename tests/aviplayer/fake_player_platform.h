// A player platform for tests: a settable clock, folders held in memory, recorded messages and a video
// library that plays clips described by the test, delivering packed bitmaps the test builds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "aviplayer/avi_player_effect.h"
#include "aviplayer/platform/player_platform.h"

// A packed bitmap as decoders deliver it: header, colour table, rows padded to 4 bytes, bottom row first
// (top row first when topDown, which stores a negative height).
struct BitmapPicture {
    int width = 0;
    int height = 0;
    int bits = 24;
    bool topDown = false;
    std::vector<uint32_t> palette;  // 0x00RRGGBB entries; their count is stored as the colour count
    // The stored value of pixel (x, row from the top): an index at 8 bits or fewer, a 555 value at 16 bits,
    // 0x00RRGGBB at 24 and 32 bits.
    std::function<uint32_t(int x, int top)> pixel;
};
std::vector<uint8_t> packBitmap(const BitmapPicture& picture);
// Row stride of a stored bitmap.
size_t bitmapStride(int width, int bits);

// A failure to open as a library reports it.
inline OpenFailure failureAt(OpenStep step, int systemError = 0, std::string systemText = "", uint32_t codec = 0,
                             int32_t width = 0, int32_t height = 0) {
    return OpenFailure{step, systemError, std::move(systemText), codec, width, height};
}

struct FakeClip {
    // Where opening the clip fails, with what the message names; none: it opens.
    std::optional<OpenFailure> failure;
    int32_t length = 100;
    int32_t frameDurationMs = 40;
    int32_t width = 4;
    int32_t height = 2;
    uint32_t codec = 'D' | 'I' << 8 | 'V' << 16 | uint32_t{'X'} << 24;
    // Decoded by a system's decoder: its library calls stay on the host's threads.
    bool systemDecoded = false;
    // Milliseconds each decode takes.
    int decodeMs = 0;
    // Frame `index`; an empty block means the frame cannot be decoded.
    std::function<std::vector<uint8_t>(int32_t index)> frame;
};
// What the libraries were asked, for the test to check.
struct LibraryLog {
    std::vector<std::string> opened;
    std::vector<std::string> openedAhead;   // those opened on another thread than the test's
    std::vector<int32_t> decoded;
    std::vector<int32_t> decodedAhead;      // those decoded on another thread than the test's
    // Calls of a library with a system-decoded clip open, made on another thread than the test's.
    int systemCallsOffTestThread = 0;
    int librariesStarted = 0;
    int librariesStopped = 0;
    bool anythingOpen = false;              // file, stream or decoder of the last library used
    std::multiset<std::string> openClips;   // of every library
};

// The libraries' calls from the player's worker: the log is written under `mutex`, and opens off the test's
// thread can be held at their start.
class WorkerTraffic {
public:
    std::mutex mutex;
    void holdOpens();
    void releaseOpens();
    // Returns once an open is held.
    void waitForHeldOpen();
    // Called by a library's open: waits while opens are held, unless on the test's thread.
    void passOpen(std::unique_lock<std::mutex>& hold);
    bool offTestThread() const { return std::this_thread::get_id() != testThread_; }

private:
    std::condition_variable changed_;
    bool opensHeld_ = false;
    bool openHeld_ = false;
    const std::thread::id testThread_ = std::this_thread::get_id();
};

class FakeClock : public MillisecondClock {
public:
    uint32_t nowMs() override { return now.fetch_add(stepPerRead); }
    bool followsHostTimeline() override { return hostTimeline; }
    std::atomic<uint32_t> now{1000000};
    std::atomic<uint32_t> stepPerRead{0};
    std::atomic<bool> hostTimeline{false};
};

class FakeClipFiles : public ClipFiles {
public:
    std::vector<std::string> listAviFiles(const std::string& folder, size_t limit) override;
    bool pathExists(const std::string& path) override;
    bool isDirectory(const std::string& path) override { return folders.count(folder(path)) != 0; }
    std::string moduleFolder() override { return "/module/"; }
    char pathSeparator() override { return '/'; }
    bool namesAreCaseSensitive() override { return caseSensitive; }

    // Folder (without trailing '/') → its file names in listing order.
    std::map<std::string, std::vector<std::string>> folders;
    bool caseSensitive = true;

private:
    static std::string folder(const std::string& path);
};

class FakeMessages : public PlayerMessages {
public:
    void showError(const std::string& text) override;
    void announceClipChange(WindowHandle window) override;
    std::vector<std::string> errors();
    std::vector<WindowHandle> announcements();

private:
    std::mutex mutex_;
    std::vector<std::string> errors_;
    std::vector<WindowHandle> announcements_;
};

class FakePlayerPlatform : public PlayerPlatform {
public:
    std::unique_ptr<VideoLibrary> createVideoLibrary() override;
    std::unique_ptr<VideoLibrary> createWorkerVideoLibrary() override;
    bool hostMayUseWorkerLibrary() override { return true; }
    bool runsWorker() override { return clipsAhead; }
    // As the Windows platform answers: clips a system decoder plays are not opened ahead.
    bool workerMayOpen(const char* path) override;
    std::unique_ptr<InstanceLock> createInstanceLock() override;
    MillisecondClock& clock() override { return clockFake; }
    ClipFiles& files() override { return filesFake; }
    PlayerMessages& messages() override { return messagesFake; }
    // Keeps the link that a settings window would hold; no window is made.
    WindowHandle openConfigWindow(std::shared_ptr<EditedEffect<AviPlayerEffect>> effect, ModuleHandle,
                                  WindowHandle) override {
        windowLink = std::move(effect);
        return nullptr;
    }

    FakeClock clockFake;
    FakeClipFiles filesFake;
    FakeMessages messagesFake;
    std::map<std::string, FakeClip> clips;  // by full path
    LibraryLog log;
    bool clipsAhead = false;
    WorkerTraffic worker;
    std::shared_ptr<EditedEffect<AviPlayerEffect>> windowLink;  // of the window opened last
    // As the Windows platform answers when memory runs out: no lock, no video library (nothing thrown).
    bool noMemoryForLock = false;
    bool noMemoryForLibrary = false;
};

// A clip of `length` frames at 40 ms whose frame i is a `width` × `height` 24-bit picture of one colour,
// `colorOf(i)`.
FakeClip solidClip(int32_t length, int width, int height, std::function<uint32_t(int32_t)> colorOf);

// Frame buffers for rendering: width × height pixels, all `fill`.
std::vector<int> hostFrame(int width, int height, uint32_t fill);
int renderInto(AviPlayerEffect& effect, std::vector<int>& frame, int width, int height, int beat = 0);
