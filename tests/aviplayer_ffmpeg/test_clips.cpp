/*
 * Makes clips and raw pictures by running the ffmpeg tool, and cuts its raw output into frames for
 * tests to compare with. Clip making, reference decoding and the source frames share one function,
 * which keeps finished files in a cache folder and remembers each result within the process. An
 * empty path stands for a failed run, and the frame readers turn it into an empty list.
 */
#include "test_clips.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace {

// The test pattern with its hues turning, so that every frame differs from the one before everywhere.
const std::string kSource = "-f lavfi -i testsrc=size=64x48:rate=25,hue=H=t*PI -frames:v 75";
// Decoding and colour conversion as the library does them, by FFmpeg's plain code (no processor's own): the
// library's frames must come out the same whatever the processor it runs on.
const std::string kExactDecoding = "-cpuflags 0 -flags:v +bitexact -idct simple";
// The same three settings as SWS_POINT, SWS_ACCURATE_RND and SWS_BITEXACT in calls to the
// converter.
const std::string kExactConversion = "-sws_flags neighbor+accurate_rnd+bitexact";

class ClipFolder {
public:
    ClipFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "videolib-XXXXXX").string();
        // mkdtemp fills in the X's in place; if it fails the path stays empty, and the destructor
        // then removes nothing.
        if (mkdtemp(pattern.data())) path_ = pattern + "/";
    }
    ~ClipFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

bool runFfmpeg(const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
    return std::system(command.c_str()) == 0;
}

}  // namespace

const std::string& clipFolder() {
    static const ClipFolder folder;
    return folder.path();
}

std::string makeFile(const std::string& name, const std::string& arguments) {
    // Looked up by name alone, so within a process a name must stand for one set of arguments. A
    // failed run is kept as an empty string and not tried again.
    static std::map<std::string, std::string> made;
    auto found = made.find(name);
    if (found != made.end()) return found->second;
    // Shared by the test programs (each test runs in its own process): named after what makes it, and moved into
    // place only when complete, so that programs running side by side can make the same clip.
    char key[32];
    std::snprintf(key, sizeof(key), "%016zx-", std::hash<std::string>()(arguments));
    const std::string path = std::string(FX_TEST_CLIP_CACHE "/") + key + name;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        std::filesystem::create_directories(FX_TEST_CLIP_CACHE, error);
        // The process id keeps parallel writers apart, and the extension is repeated at the end
        // because ffmpeg picks the container by it: clip.avi ends in .part123.avi.
        const std::string partial =
            path + ".part" + std::to_string(getpid()) + std::filesystem::path(name).extension().string();
        const bool ok = runFfmpeg(arguments + " '" + partial + "'");
        if (ok) std::filesystem::rename(partial, path, error);
        std::filesystem::remove(partial, error);
        if (!ok || error) return made[name] = std::string();
    }
    return made[name] = path;
}

// The source gives 75 frames at 25 a second, so three seconds, its hue turning 7.2 degrees a
// frame.
std::string makeClip(const std::string& name, const std::string& outputOptions) {
    return makeFile(name, kSource + " " + outputOptions);
}

bool encoderAvailable(const std::string& encoder) {
    // Encodes one tiny frame and drops the output: an encoder can be listed yet fail to open,
    // which a real run shows.
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -f lavfi -i nullsrc=size=16x16 -frames:v 1 -c:v " + encoder +
        " -f null - >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

namespace {

std::vector<ClipPicture> splitFrames(const std::vector<uint8_t>& bytes) {
    const size_t frameBytes = size_t{kClipWidth} * kClipHeight * 3;
    std::vector<ClipPicture> frames;
    // Raw video has no headers, so frames are cut by size: 64 × 48 × 3 is 9216 bytes. A partial
    // frame at the end is dropped.
    for (size_t offset = 0; offset + frameBytes <= bytes.size(); offset += frameBytes) {
        frames.push_back(ClipPicture{kClipWidth, kClipHeight,
                                 std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + frameBytes)});
    }
    return frames;
}

}  // namespace

std::vector<ClipPicture> framesDecodedByFfmpeg(const std::string& path) {
    // The clip's path is part of the arguments, so a clip made with other options also gets its
    // own decoded file.
    const std::string output = makeFile(std::filesystem::path(path).filename().string() + ".bgr",
                                        kExactDecoding + " -i '" + path + "' " + kExactConversion + " -f rawvideo -pix_fmt bgr24");
    return output.empty() ? std::vector<ClipPicture>() : splitFrames(readFileBytes(output));
}

std::vector<ClipPicture> sourceFrames() {
    const std::string path = makeClip("source.bgr", "-f rawvideo -pix_fmt bgr24");
    return path.empty() ? std::vector<ClipPicture>() : splitFrames(readFileBytes(path));
}

BitmapInfoHeader rgbHeader(int width, int height, int bitCount) {
    // Fields not set below stay zero; a positive height means rows stored bottom row first.
    BitmapInfoHeader header{};
    header.size = sizeof(header);
    header.width = width;
    header.height = height;
    header.planes = 1;
    header.bitCount = static_cast<uint16_t>(bitCount);
    header.compression = kBitmapRgb;
    return header;
}
