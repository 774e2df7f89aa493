// The video player's 632-byte record: any bytes load (names and folders without their zero, any flag and
// number), the saved record is stable, and whatever was loaded then plays, also as the settings window changes
// clip, folder, pause, automatic change, level and key colour between frames.
//
// The player runs on its real Linux pieces (FFmpeg, readdir and stat, the recursive lock) over a clip folder
// this program fills at start-up with two tiny run-length clips, and a clock that steps a set amount per
// reading, so that one input always plays the same frames. Stored folders are honoured only inside that clip
// folder: any other is reported missing, as it would be on a host without it, so a record naming "/" or "."
// cannot make a run depend on the machine's files.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "aviplayer/avi_player_effect.h"
#include "aviplayer/ffmpeg/ffmpeg_video_library.h"
#include "aviplayer/posix/posix_player_services.h"
#include "aviplayer/recursive_instance_lock.h"
#include "tests/aviplayer/fake_player_platform.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/tiny_clips.h"

namespace {

class ConfinedClipFiles : public ClipFiles {
public:
    explicit ConfinedClipFiles(const std::string& folder) : folder_(folder), files_(folder) {}
    std::vector<std::string> listAviFiles(const std::string& folder, size_t limit) override {
        return isClipFolder(folder) ? files_.listAviFiles(folder, limit) : std::vector<std::string>();
    }
    bool pathExists(const std::string& path) override { return isInClipFolder(path) && files_.pathExists(path); }
    bool isDirectory(const std::string& path) override { return isClipFolder(path) && files_.isDirectory(path); }
    std::string moduleFolder() override { return folder_; }
    char pathSeparator() override { return '/'; }
    bool namesAreCaseSensitive() override { return true; }

private:
    // The folder, with or without its trailing separators.
    bool isClipFolder(const std::string& path) const {
        const std::string bare = folder_.substr(0, folder_.size() - 1);
        return path.compare(0, bare.size(), bare) == 0 &&
               path.find_first_not_of('/', bare.size()) == std::string::npos;
    }
    // A name directly inside the folder.
    bool isInClipFolder(const std::string& path) const {
        if (path.compare(0, folder_.size(), folder_) != 0) {
            return false;
        }
        const size_t name = path.find_first_not_of('/', folder_.size());
        return name != std::string::npos && path.find('/', name) == std::string::npos &&
               path.compare(name, std::string::npos, "..") != 0;
    }

    std::string folder_;
    PosixClipFiles files_;
};

class FuzzPlayerPlatform : public PlayerPlatform {
public:
    FuzzPlayerPlatform(const std::string& clipFolder, uint32_t msPerClockReading) : files_(clipFolder) {
        clock_.stepPerRead = msPerClockReading;
    }
    std::unique_ptr<VideoLibrary> createVideoLibrary() override { return createFfmpegVideoLibrary(); }
    std::unique_ptr<InstanceLock> createInstanceLock() override { return std::make_unique<RecursiveInstanceLock>(); }
    MillisecondClock& clock() override { return clock_; }
    ClipFiles& files() override { return files_; }
    PlayerMessages& messages() override { return messages_; }

private:
    FakeClock clock_;
    ConfinedClipFiles files_;
    FakeMessages messages_;
};

std::string clipFolder;

void removeClipFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(clipFolder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "player-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    clipFolder = pattern + "/";
    std::atexit(removeClipFolder);
    if (!writeTinyRleClip(clipFolder + "clip.avi", 16, 16, 3) || !writeTinyRleClip(clipFolder + "Other.AVI", 8, 4, 2)) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool negativeLength = input.ConsumeBool();
    FuzzPlayerPlatform platform(clipFolder, input.ConsumeIntegralInRange<uint32_t>(0, 100));
    const std::vector<uint8_t> block = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, kSettingsBytes + 8));

    const auto make = [&platform] { return std::make_unique<AviPlayerEffect>(platform); };
    auto effect = make();
    fuzz::loadBlock(*effect, block, negativeLength);
    fuzz::checkStableRoundTrip(*effect, make, kSettingsBytes);
    fuzz::renderSomeFrames(*effect, input, 8);
    // Then what the settings window does, between frames.
    for (int step = input.ConsumeIntegralInRange(0, 6); step > 0; --step) {
        switch (input.ConsumeIntegralInRange(0, 8)) {
        case 0: effect->chooseClip(input.ConsumeIntegralInRange(-1, 2)); break;
        case 1: {
            // As the folder browser hands them: existing folders; and the empty and too long paths it refuses.
            const std::string folders[] = {clipFolder, clipFolder.substr(0, clipFolder.size() - 1), "",
                                           std::string(kClipTextBytes, 'a')};
            effect->chooseFolder(input.PickValueInArray(folders));
            break;
        }
        case 2: effect->rewind(); break;
        case 3: effect->togglePause(); break;
        case 4: effect->setAutoChange(input.ConsumeBool()); break;
        case 5: effect->chooseCriterion(input.PickValueInArray({ChangeCriterion::Loops, ChangeCriterion::Beats,
                                                                 ChangeCriterion::Seconds})); break;
        case 6: effect->setAdjustLevel(input.ConsumeIntegral<int32_t>()); break;
        case 7: effect->setKeyColor(input.ConsumeIntegral<uint32_t>()); break;
        default: effect->editSettings([&](AviPlayerSettings& settings) {
            settings.frameSkip = input.ConsumeIntegral<int32_t>();
            settings.speed = input.ConsumeIntegral<int32_t>();
        });
        }
        fuzz::renderSomeFrames(*effect, input, 2);
    }
    fuzz::checkStableRoundTrip(*effect, make, kSettingsBytes);
    return 0;
}
