/*
 * Plays a test's clips from memory and records what the player asks of them. The platform hands
 * out libraries that look clips up by path, build each frame through the clip's own function and
 * load it as a packed bitmap. These libraries refer to the platform's clips, log and worker
 * traffic, so the platform must outlive them. Opening, decoding and closing log under the worker
 * mutex, since they may run off the test's thread. To stop such an open midway, a test calls
 * holdOpens, then waitForHeldOpen, then releaseOpens.
 */
#include "tests/aviplayer/fake_player_platform.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "aviplayer/clip_list.h"
#include "aviplayer/recursive_instance_lock.h"

// Rounds the row's bits up to whole 32-bit units: 3 pixels at 24 bits are 72 bits, hence 3 units
// or 12 bytes, of which 9 are used.
size_t bitmapStride(int width, int bits) { return (static_cast<size_t>(width) * bits + 31) / 32 * 4; }

std::vector<uint8_t> packBitmap(const BitmapPicture& picture) {
    BitmapInfoHeader header = {};
    header.size = sizeof header;
    header.width = picture.width;
    header.height = picture.topDown ? -picture.height : picture.height;
    header.planes = 1;
    header.bitCount = static_cast<uint16_t>(picture.bits);
    header.compression = kBitmapRgb;
    header.clrUsed = static_cast<uint32_t>(picture.palette.size());
    const size_t stride = bitmapStride(picture.width, picture.bits);
    // The block starts out zeroed. Row padding and the fourth byte of palette entries rely on
    // that, and so do the 4-bit and 1-bit cases, which only OR their values in.
    std::vector<uint8_t> block(sizeof header + 4 * picture.palette.size() + stride * picture.height);
    std::memcpy(block.data(), &header, sizeof header);
    uint8_t* table = block.data() + sizeof header;
    for (size_t i = 0; i < picture.palette.size(); ++i) {
        // Entries are stored blue first: 0x112233 becomes 33 22 11 00.
        table[4 * i] = picture.palette[i] & 0xFF;
        table[4 * i + 1] = (picture.palette[i] >> 8) & 0xFF;
        table[4 * i + 2] = (picture.palette[i] >> 16) & 0xFF;
    }
    uint8_t* rows = table + 4 * picture.palette.size();
    for (int top = 0; top < picture.height; ++top) {
        // In a bottom-up picture of height 3 the top row goes to stored row 2. The sign in the
        // header and this order must change together.
        uint8_t* row = rows + stride * (picture.topDown ? top : picture.height - 1 - top);
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t value = picture.pixel(x, top);
            switch (picture.bits) {
            case 32: std::memcpy(row + 4 * x, &value, 4); break;
            // Copies the three low bytes, which are blue, green and red on a little-endian
            // machine, and drops the top one.
            case 24: std::memcpy(row + 3 * x, &value, 3); break;
            case 16: std::memcpy(row + 2 * x, &value, 2); break;
            case 8: row[x] = static_cast<uint8_t>(value); break;
            // Even columns take the high nibble. The value must stay below 16, or at an odd column
            // it would spill into its left neighbour.
            case 4: row[x / 2] |= static_cast<uint8_t>(value << (x % 2 == 0 ? 4 : 0)); break;
            case 1: row[x / 8] |= static_cast<uint8_t>(value << (7 - x % 8)); break;
            }
        }
    }
    return block;
}

namespace {

// Holds at most one clip, by pointer into the test's map, so that entry must not be removed while
// the clip is open.
class FakeVideoLibrary : public VideoLibrary {
public:
    FakeVideoLibrary(const std::map<std::string, FakeClip>& clips, LibraryLog& log, WorkerTraffic& worker)
        : clips_(clips), log_(log), worker_(worker) {
        ++log_.librariesStarted;
    }
    // close locks the worker mutex itself, so it has to finish before the lock here is taken; the
    // mutex is not recursive.
    ~FakeVideoLibrary() override {
        close();
        std::lock_guard<std::mutex> hold(worker_.mutex);
        ++log_.librariesStopped;
    }

    bool open(const char* path, ClipFacts& facts, OpenFailure& failure) override {
        {
            // A unique_lock, because passOpen may have to give the mutex up while it waits. The
            // path is logged after that wait, so a held open is not in the log yet.
            std::unique_lock<std::mutex> hold(worker_.mutex);
            worker_.passOpen(hold);
            log_.opened.emplace_back(path);
            if (worker_.offTestThread()) {
                log_.openedAhead.emplace_back(path);
            }
        }
        const auto found = clips_.find(path);
        if (found == clips_.end()) {
            failure = failureAt(OpenStep::File, 2);
            return false;
        }
        const FakeClip& clip = found->second;
        // As far as the steps went, which is all of them when the decoder fails: all of them here.
        facts = ClipFacts{clip.length, clip.frameDurationMs, clip.width, clip.height, clip.codec};
        if (clip.failure) {
            failure = *clip.failure;
            return false;
        }
        // Set before noteSystemCall, which looks at the open clip to decide whether this open
        // counts as a system call off the test's thread.
        clip_ = &clip;
        path_ = path;
        setOpen(true);
        {
            std::lock_guard<std::mutex> hold(worker_.mutex);
            noteSystemCall();
            log_.openClips.insert(path_);
        }
        return true;
    }
    // Needs a clip that opened. The index is logged before the outcome is known, so failed frames
    // appear in the log too.
    bool decode(int32_t index, Picture& picture) override {
        {
            std::lock_guard<std::mutex> hold(worker_.mutex);
            noteSystemCall();
            log_.decoded.push_back(index);
            if (worker_.offTestThread()) log_.decodedAhead.push_back(index);
        }
        // Sleeps without the mutex, so a slow decode does not hold up the other threads' calls.
        if (clip_->decodeMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(clip_->decodeMs));
        const std::vector<uint8_t> frame = clip_->frame ? clip_->frame(index) : std::vector<uint8_t>();
        return !frame.empty() && picture.load(frame.data());
    }
    void close() override {
        {
            std::lock_guard<std::mutex> hold(worker_.mutex);
            noteSystemCall();
            // Erases one entry by iterator, since erasing by value would also drop the same path
            // held open by another library. A second close finds no clip and erases nothing.
            if (clip_ != nullptr) log_.openClips.erase(log_.openClips.find(path_));
        }
        clip_ = nullptr;
        setOpen(false);
    }
    bool decodesOnAnyThread() override { return clip_ != nullptr && !clip_->systemDecoded; }

private:
    // Under worker_.mutex.
    void noteSystemCall() {
        if (clip_ != nullptr && clip_->systemDecoded && worker_.offTestThread()) ++log_.systemCallsOffTestThread;
    }
    void setOpen(bool open) {
        std::lock_guard<std::mutex> hold(worker_.mutex);
        log_.anythingOpen = open;
    }

    const std::map<std::string, FakeClip>& clips_;
    LibraryLog& log_;
    WorkerTraffic& worker_;
    const FakeClip* clip_ = nullptr;
    std::string path_;  // of clip_
};

}  // namespace

void WorkerTraffic::holdOpens() {
    std::lock_guard<std::mutex> hold(mutex);
    opensHeld_ = true;
}

void WorkerTraffic::releaseOpens() {
    {
        std::lock_guard<std::mutex> hold(mutex);
        opensHeld_ = false;
    }
    // Wakes all waiters, because held opens and waitForHeldOpen share the one condition variable.
    changed_.notify_all();
}

// Returns at once if an open is already held. Without an earlier holdOpens it would wait forever.
void WorkerTraffic::waitForHeldOpen() {
    std::unique_lock<std::mutex> hold(mutex);
    changed_.wait(hold, [this] { return openHeld_; });
}

// The caller must already own the mutex through hold. The test's own thread passes straight
// through, as blocking it would leave nobody to release the opens.
void WorkerTraffic::passOpen(std::unique_lock<std::mutex>& hold) {
    if (!offTestThread()) {
        return;
    }
    openHeld_ = opensHeld_;
    changed_.notify_all();
    // Gives up the mutex while waiting, so that releaseOpens can get in. When nothing is held the
    // condition is already true and the open goes on.
    changed_.wait(hold, [this] { return !opensHeld_; });
    openHeld_ = false;
}

// "/clips//" becomes "/clips". A path of slashes alone, or an empty one, comes back unchanged.
std::string FakeClipFiles::folder(const std::string& path) {
    const size_t end = path.find_last_not_of('/');
    return end == std::string::npos ? path : path.substr(0, end + 1);
}

std::vector<std::string> FakeClipFiles::listAviFiles(const std::string& path, size_t limit) {
    std::vector<std::string> names;
    const auto found = folders.find(folder(path));
    if (found != folders.end()) {
        for (const std::string& name : found->second) {
            // Only accepted names count towards the limit; other files are passed over.
            if (names.size() < limit && hasAviExtension(name.c_str())) {
                names.push_back(name);
            }
        }
    }
    return names;
}

bool FakeClipFiles::pathExists(const std::string& path) {
    // "/clips/a.avi" splits into the folder "/clips/" and the name "a.avi". Without a slash, npos
    // + 1 wraps to 0, so the folder is empty and the whole path is the name.
    const size_t slash = path.rfind('/');
    const auto found = folders.find(folder(path.substr(0, slash + 1)));
    if (found == folders.end()) {
        return false;
    }
    for (const std::string& name : found->second) {
        const std::string wanted = path.substr(slash + 1);
        if (caseSensitive ? name == wanted : sameClipName(name.c_str(), wanted.c_str())) {
            return true;
        }
    }
    return false;
}

void FakeMessages::showError(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    errors_.push_back(text);
}

void FakeMessages::announceClipChange(WindowHandle window) {
    std::lock_guard<std::mutex> hold(mutex_);
    announcements_.push_back(window);
}

// Returns a copy made under the lock, so a test can go through it while other threads add
// messages.
std::vector<std::string> FakeMessages::errors() {
    std::lock_guard<std::mutex> hold(mutex_);
    return errors_;
}

std::vector<WindowHandle> FakeMessages::announcements() {
    std::lock_guard<std::mutex> hold(mutex_);
    return announcements_;
}

std::unique_ptr<VideoLibrary> FakePlayerPlatform::createVideoLibrary() {
    return noMemoryForLibrary ? nullptr : std::make_unique<FakeVideoLibrary>(clips, log, worker);
}

std::unique_ptr<VideoLibrary> FakePlayerPlatform::createWorkerVideoLibrary() { return createVideoLibrary(); }

bool FakePlayerPlatform::workerMayOpen(const char* path) {
    const auto found = clips.find(path);
    // A path with no clip may be opened too; its failure then comes from the library's open.
    return found == clips.end() || !found->second.systemDecoded;
}

std::unique_ptr<InstanceLock> FakePlayerPlatform::createInstanceLock() {
    return noMemoryForLock ? nullptr : std::make_unique<RecursiveInstanceLock>();
}

FakeClip solidClip(int32_t length, int width, int height, std::function<uint32_t(int32_t)> colorOf) {
    FakeClip clip;
    clip.length = length;
    clip.width = width;
    clip.height = height;
    // Captures by value, since the clip outlives this call. Each decode packs its bitmap anew.
    clip.frame = [=](int32_t index) {
        const uint32_t color = colorOf(index);
        return packBitmap({width, height, 24, false, {}, [color](int, int) { return color; }});
    };
    return clip;
}

std::vector<int> hostFrame(int width, int height, uint32_t fill) {
    return std::vector<int>(static_cast<size_t>(width) * height, static_cast<int>(fill));
}

int renderInto(AviPlayerEffect& effect, std::vector<int>& frame, int width, int height, int beat) {
    char audio[kAudioDataBytes] = {};
    // A fill that reveals writes: any value changed by the render turns the result into -1,
    // whatever the effect returned.
    std::vector<int> second(frame.size(), 0x5A5A5A5A);
    const int result = effect.renderFrame(audio, beat, frame.data(), second.data(), width, height);
    for (int value : second) {
        if (value != 0x5A5A5A5A) {
            return -1;  // the second buffer must stay untouched
        }
    }
    return result;
}
