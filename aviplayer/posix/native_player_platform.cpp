// The player's platform on Linux: FFmpeg for the clips, the services of posix_player_services.h, and the
// module's own folder as the default clip folder.
#include "aviplayer/chosen_clock.h"
#include "aviplayer/ffmpeg/ffmpeg_video_library.h"
#include "aviplayer/posix/posix_player_services.h"
#include "aviplayer/recursive_instance_lock.h"
#include "host/effect_module.h"

namespace {

class PosixPlayerPlatform : public PlayerPlatform {
public:
    // The module's folder is looked up once, here, and files_ keeps it for as long as the platform
    // lives.
    PosixPlayerPlatform() : files_(thisModuleFolder()) {}
    std::unique_ptr<VideoLibrary> createVideoLibrary() override { return createFfmpegVideoLibrary(); }
    std::unique_ptr<VideoLibrary> createWorkerVideoLibrary() override { return createFfmpegVideoLibrary(); }
    bool hostMayUseWorkerLibrary() override { return true; }
    bool runsWorker() override { return true; }
    std::unique_ptr<InstanceLock> createInstanceLock() override { return std::make_unique<RecursiveInstanceLock>(); }
    MillisecondClock& clock() override { return clock_; }
    ClipFiles& files() override { return files_; }
    PlayerMessages& messages() override { return messages_; }

private:
    MonotonicClock systemClock_;
    // Built from systemClock_, so it must stay declared after it: members are constructed in
    // declaration order and destroyed in reverse.
    ChosenClock clock_{systemClock_};
    PosixClipFiles files_;
    StderrPlayerMessages messages_;
};

}  // namespace

PlayerPlatform& nativePlayerPlatform() {
    // Built on the first call, once even when several threads arrive together; later calls return
    // the same object, so callers share its clock, files and messages.
    static PosixPlayerPlatform platform;
    return platform;
}
