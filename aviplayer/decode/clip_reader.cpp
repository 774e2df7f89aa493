#include "aviplayer/decode/clip_reader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

namespace {

// Threads of this module still starting up. 32-bit Windows programs under Wine on an emulated processor crash
// or stall when a thread is started while another of the process's threads is still starting: a worker is not
// started while another is, and the requests meanwhile run on the spot. Nothing waits for a start.
std::atomic<int> threadsStarting{0};

constexpr int32_t kNoFrame = -1;

}  // namespace

struct ClipReader::Clip {
    // The holder's: the worker's while `busy`, else the host thread's.
    // One library at a time: the worker's kind, or the host's where the worker's may not stand in for it.
    std::unique_ptr<VideoLibrary> library;
    bool workerKind = false;
    bool isOpen = false;
    PictureStores stores;             // before the references into it
    ClipFacts facts;

    // Under the mutex.
    uint64_t serial = 0;  // of the clip open or being opened; requests and results carry it
    bool busy = false;    // the worker holds the clip
    bool held = false;    // a host thread holds it
    bool onWorker = false;  // the open clip's frames may be decoded by the worker
    int32_t wanted = kNoFrame;    // asked ahead, not started yet
    int32_t decoding = kNoFrame;  // started by the worker
    bool resultReady = false;     // `ready` (null: no frame) is frame `readyIndex` of clip `readySerial`
    int32_t readyIndex = kNoFrame;
    uint64_t readySerial = 0;
    PictureRef ready;
    // The clip asked to be opened ahead: `path`, restarting with `frameSkip` steps.
    char path[kClipPathBytes] = {};
    int32_t frameSkip = 1;
    bool openWanted = false;
    bool openDone = false;  // the worker's open of `path` has ended: `opened` tells how
    bool opened = false;
    bool closeWanted = false;  // a clip of the worker library's to be closed by the worker

    bool hasWork() const { return !held && !busy && (openWanted || closeWanted || (onWorker && wanted != kNoFrame)); }
    void forgetRequests() {
        wanted = decoding = kNoFrame;
        resultReady = false;
        ready.reset();
    }
};

struct ClipReader::Shared {
    std::mutex mutex;
    std::condition_variable changed;  // a request, a result, a clip let go, the end
    std::atomic<bool> stopping{false};  // written under the mutex; read without it between an open's steps
    bool running = false;  // the worker has started
    bool exited = false;   // the worker has left its work for good
    std::unique_ptr<Clip> current;
    std::unique_ptr<Clip> next;
};

ClipReader::ClipReader(PlayerPlatform& platform)
    : platform_(platform), shared_(std::make_shared<Shared>()), noWorker_(!platform.runsWorker()) {
    shared_->current = std::make_unique<Clip>();
    if (!provideLibrary(*shared_->current, false)) {
        throw std::bad_alloc();
    }
}

bool ClipReader::provideLibrary(Clip& clip, bool forWorker) {
    if (clip.library && (clip.workerKind == forWorker || (clip.workerKind && platform_.hostMayUseWorkerLibrary()))) {
        return true;
    }
    clip.library.reset();
    clip.library = forWorker ? platform_.createWorkerVideoLibrary() : platform_.createVideoLibrary();
    clip.workerKind = forWorker;
    return static_cast<bool>(clip.library);
}

ClipReader::~ClipReader() {
    std::unique_lock<std::mutex> hold(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
    bool workerOut = !worker_.joinable();
    if (!workerOut && platform_.ownThreadsRun()) {
        // A worker that has not started yet runs nothing of ours once it does: it finds the end at once.
        shared_->changed.wait(hold, [this] { return shared_->exited || !shared_->running; });
        workerOut = true;
    }
    std::unique_ptr<Clip> clips[] = {std::move(shared_->current), std::move(shared_->next)};
    const bool workerExited = shared_->exited;
    hold.unlock();
    if (worker_.joinable()) {
        if (workerExited) {
            platform_.finishThread(worker_);
        } else {
            worker_.detach();
        }
    }
    for (std::unique_ptr<Clip>& clip : clips) {
        if (clip && clip->busy && !workerOut) {
            // The process is ending with the worker stopped inside this clip's library: nothing of it is touched.
            (void)clip.release();
        } else if (clip) {
            closeHeld(*clip);
        }
    }
}

bool ClipReader::startWorker() {
    if (worker_.joinable()) return true;
    if (noWorker_) return false;
    int idle = 0;
    if (!threadsStarting.compare_exchange_strong(idle, 1)) return false;
    try {
        std::shared_ptr<Shared> shared = shared_;
        worker_ = platform_.startThread([shared] { work(*shared); });
    } catch (const std::system_error&) {
        threadsStarting = 0;
        noWorker_ = true;  // no thread to spare: every request runs on the spot
        return false;
    }
    return true;
}

void ClipReader::holdClip(Clip& clip, std::unique_lock<std::mutex>& hold) {
    clip.wanted = kNoFrame;
    clip.openWanted = false;
    shared_->changed.wait(hold, [&] { return !clip.busy; });
    clip.held = true;
}

void ClipReader::release(Clip& clip) {
    std::lock_guard<std::mutex> hold(shared_->mutex);
    clip.held = false;
    shared_->changed.notify_all();
}

PictureRef ClipReader::decodeHeld(Clip& clip, int32_t index) {
    if (!clip.isOpen) return {};
    Picture* store = clip.stores.free();
    return store != nullptr && clip.library->decode(index, *store) ? PictureRef(store) : PictureRef();
}

void ClipReader::closeHeld(Clip& clip) {
    if (clip.isOpen) clip.library->close();
    clip.isOpen = false;
}

bool ClipReader::open(const char* path, ClipFacts& facts, char (&failure)[kOpenFailureBytes]) {
    std::unique_lock<std::mutex> hold(shared_->mutex);
    Clip* next = shared_->next.get();
    if (next != nullptr && std::strcmp(next->path, path) == 0 && (next->openWanted || next->busy || next->openDone)) {
        if (next->busy) {
            shared_->changed.wait(hold, [&] { return !next->busy; });
        }
        if (next->openDone && next->opened) {
            // The clip opened ahead plays; the one playing goes to be closed, by the worker where its library is
            // the worker's, else here.
            std::swap(shared_->current, shared_->next);
            Clip& previous = *shared_->next;
            previous.forgetRequests();
            previous.path[0] = '\0';
            previous.openDone = previous.opened = false;
            ++previous.serial;
            if (previous.isOpen && previous.onWorker) {
                previous.closeWanted = true;
                shared_->changed.notify_all();
            } else if (previous.isOpen) {
                holdClip(previous, hold);
                hold.unlock();
                closeHeld(previous);
                release(previous);
            }
            facts = shared_->current->facts;
            return true;
        }
        // Not opened ahead (or it failed there): opened here, where the messages are made.
        next->openWanted = false;
        next->openDone = false;
        next->path[0] = '\0';
    }
    Clip& clip = *shared_->current;
    holdClip(clip, hold);
    clip.forgetRequests();
    ++clip.serial;
    hold.unlock();
    closeHeld(clip);
    bool opened = false;
    if (!provideLibrary(clip, false)) {
        std::snprintf(failure, sizeof failure, "Error: can't allocate memory");
    } else if (openClipInto(*clip.library, clip.stores, path, clip.facts, failure)) {
        opened = clip.isOpen = true;
        facts = clip.facts;
    }
    const bool onWorker = opened && clip.library->decodesOnAnyThread();
    hold.lock();
    clip.onWorker = onWorker;
    clip.held = false;
    shared_->changed.notify_all();
    return opened;
}

void ClipReader::close() {
    std::unique_lock<std::mutex> hold(shared_->mutex);
    Clip& clip = *shared_->current;
    holdClip(clip, hold);
    clip.forgetRequests();
    clip.onWorker = false;
    ++clip.serial;
    hold.unlock();
    closeHeld(clip);
    release(clip);
}

PictureRef ClipReader::picture(int32_t index) {
    std::unique_lock<std::mutex> hold(shared_->mutex);
    Clip& clip = *shared_->current;
    // Asked ahead and not started yet: the worker takes it next (the playing clip comes first), unless it is busy
    // opening the next clip; in hand: waited for.
    const bool workerFree = !(shared_->next && shared_->next->busy);
    if ((clip.busy && clip.decoding == index) || (clip.wanted == index && workerFree && worker_.joinable())) {
        shared_->changed.wait(hold, [&] {
            return !clip.busy && (clip.wanted != index || (shared_->next && shared_->next->busy));
        });
    }
    if (clip.resultReady && clip.readySerial == clip.serial && clip.readyIndex == index) {
        clip.resultReady = false;
        return std::move(clip.ready);
    }
    // Not asked for: decoded here, once the worker is out of the clip's library.
    holdClip(clip, hold);
    clip.forgetRequests();
    hold.unlock();
    PictureRef picture;
    try {
        picture = decodeHeld(clip, index);
    } catch (...) {
        release(clip);
        throw;
    }
    release(clip);
    return picture;
}

void ClipReader::askAhead(int32_t index) {
    std::unique_lock<std::mutex> hold(shared_->mutex);
    Clip& clip = *shared_->current;
    if (!clip.onWorker || clip.wanted == index || (clip.busy && clip.decoding == index) ||
        (clip.resultReady && clip.readySerial == clip.serial && clip.readyIndex == index)) {
        return;
    }
    if (!startWorker()) return;
    clip.wanted = index;
    shared_->changed.notify_all();
}

void ClipReader::prepareNext(const char* path, int32_t frameSkip) {
    std::unique_lock<std::mutex> hold(shared_->mutex);
    if (noWorker_) return;
    if (!shared_->next) {
        // Made only while an automatic change is on: a second library and its pictures cost memory.
        shared_->next = std::make_unique<Clip>();
    }
    Clip& next = *shared_->next;
    // Asked again at every call: a clip the worker is still busy with (its last request, or closing the clip that
    // played before) is asked for at a later call rather than waited for.
    if ((std::strcmp(next.path, path) == 0 && next.frameSkip == frameSkip) || next.busy) {
        return;
    }
    next.forgetRequests();
    next.openDone = next.opened = false;
    ++next.serial;
    const bool workerMay = platform_.workerMayOpen(path);
    if (next.isOpen && (!workerMay || !next.workerKind)) {
        // Released now, on the host's thread: the clip the worker opened before, or one of the host's library.
        next.held = true;
        hold.unlock();
        closeHeld(next);
        hold.lock();
        next.held = false;
    }
    // Opened at the change, on the host's thread. Asked once per clip: the platform's answer may cost a look at
    // the file.
    std::snprintf(next.path, sizeof next.path, "%s", workerMay ? "" : path);
    next.frameSkip = frameSkip;
    if (!workerMay || !startWorker()) return;
    if (!provideLibrary(next, true)) {
        noWorker_ = true;
        return;
    }
    std::snprintf(next.path, sizeof next.path, "%s", path);
    next.openWanted = true;
    next.closeWanted = false;
    shared_->changed.notify_all();
}

void ClipReader::forgetNext() {
    std::unique_lock<std::mutex> hold(shared_->mutex);
    if (!shared_->next) return;
    Clip& next = *shared_->next;
    if (next.busy) {
        // Not waited for: the worker closes the clip once its call in hand returns, and a later call lets the
        // library go.
        next.forgetRequests();
        next.path[0] = '\0';
        next.openWanted = next.openDone = next.opened = false;
        next.closeWanted = true;
        ++next.serial;
        return;
    }
    std::unique_ptr<Clip> gone = std::move(shared_->next);
    hold.unlock();
    closeHeld(*gone);
}

void ClipReader::waitUntilIdle() {
    std::unique_lock<std::mutex> hold(shared_->mutex);
    const auto idle = [this] {
        for (const Clip* clip : {shared_->current.get(), shared_->next.get()}) {
            if (clip != nullptr && (clip->busy || clip->hasWork())) return false;
        }
        return true;
    };
    while (!idle()) {
        // A worker that could not start yet (another was starting) is started now.
        if (!startWorker() && noWorker_) {
            Clip* clips[] = {shared_->current.get(), shared_->next.get()};
            for (Clip* clip : clips) {
                if (clip != nullptr && !clip->busy) clip->openWanted = clip->closeWanted = false, clip->wanted = kNoFrame;
            }
        }
        shared_->changed.wait_for(hold, std::chrono::milliseconds(1));
    }
}

void ClipReader::work(Shared& shared) {
    std::unique_lock<std::mutex> hold(shared.mutex);
    shared.running = true;
    --threadsStarting;
    for (;;) {
        shared.changed.wait(hold, [&] {
            return shared.stopping || (shared.current && shared.current->hasWork()) ||
                   (shared.next && shared.next->hasWork());
        });
        if (shared.stopping) break;
        // The playing clip's frame first: the render may be waiting for it.
        Clip& clip = shared.current->hasWork() ? *shared.current : *shared.next;
        clip.busy = true;
        const uint64_t serial = clip.serial;
        const bool openWanted = clip.openWanted;
        const bool closeWanted = clip.closeWanted;
        const int32_t index = clip.wanted;
        char path[kClipPathBytes];
        std::memcpy(path, clip.path, sizeof path);
        const int32_t frameSkip = clip.frameSkip;
        clip.openWanted = clip.closeWanted = false;
        clip.wanted = kNoFrame;
        clip.decoding = openWanted ? kNoFrame : index;
        hold.unlock();

        bool opened = false;
        int32_t shownIndex = index;
        PictureRef picture;
        // Whatever goes wrong in our decoding stays here: the clip counts as not opened (the change opens it again
        // on its own thread and says why) or the frame as not decodable.
        try {
            if (openWanted || closeWanted) closeHeld(clip);
            if (openWanted) {
                char failure[kOpenFailureBytes];
                opened = openClipInto(*clip.library, clip.stores, path, clip.facts, failure);
                clip.isOpen = opened;
                shownIndex = opened ? firstFrameShown(clip.facts.length, frameSkip) : kNoFrame;
                // An instance going away waits for no more than the open's steps.
                if (opened && !shared.stopping) picture = decodeHeld(clip, shownIndex);
            } else if (!closeWanted) {
                picture = decodeHeld(clip, index);
            }
        } catch (...) {
            opened = false;
            picture.reset();
        }

        hold.lock();
        clip.busy = false;
        clip.decoding = kNoFrame;
        if (openWanted && serial == clip.serial) {
            clip.openDone = true;
            clip.opened = opened;
            clip.onWorker = opened;
        }
        if ((opened || (!openWanted && !closeWanted)) && serial == clip.serial) {
            clip.resultReady = true;
            clip.readyIndex = shownIndex;
            clip.readySerial = serial;
            clip.ready = std::move(picture);
        }
        shared.changed.notify_all();
    }
    shared.exited = true;
    shared.changed.notify_all();
}
