#include "aviplayer/win32/win32_video_library.h"

#include <windows.h>
#include <objbase.h>
#include <vfw.h>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "aviplayer/avi_header_check.h"
#include "aviplayer/avi_index_check.h"
#include "aviplayer/ffmpeg/local_file.h"
#include "aviplayer/win32/fault_guard.h"

static_assert(sizeof(BitmapInfoHeader) == sizeof(BITMAPINFOHEADER) &&
                  offsetof(BitmapInfoHeader, bitCount) == offsetof(BITMAPINFOHEADER, biBitCount) &&
                  offsetof(BitmapInfoHeader, clrUsed) == offsetof(BITMAPINFOHEADER, biClrUsed),
              "the player's header is the platform's");
static_assert(sizeof(AVIFILEINFOA) == 108 && sizeof(AVISTREAMINFOA) == 140,
              "the information records have the sizes the library expects");

namespace {

// Opens `path` into `file` and reads its first bytes into `head`. False when either fails: such a file is left to
// the system's library, which reports why in its own words.
bool readFileHead(const char* path, LocalFile& file, std::vector<uint8_t>& head) {
    if (file.open(path) != 0) {
        return false;
    }
    head.resize(kAviHeadBytes);
    const int64_t got = file.readAt(0, head.data(), static_cast<int64_t>(head.size()));
    if (got < 0) {
        return false;
    }
    head.resize(static_cast<size_t>(got));
    return true;
}

// Whether a decompressor of the system's takes `format` (stream handler code `handler`). The search opens every
// installed decompressor in turn, which takes milliseconds on the host's thread at each automatic change, so the
// answer for a format is kept for the process: a folder's clips share a few formats. A decompressor installed or
// removed meanwhile changes only which thread opens the clip; the open itself still asks the system first.
bool systemHasDecompressor(uint32_t handler, const BITMAPINFOHEADER& format) {
    struct Answer {
        uint32_t handler, compression;
        int32_t width, height;
        uint16_t bitCount;
        bool found;
    };
    constexpr size_t kAnswersKept = 64;
    static std::mutex answersLock;
    static std::vector<Answer> answers;
    const auto sameFormat = [&](const Answer& answer) {
        return answer.handler == handler && answer.compression == format.biCompression &&
               answer.width == format.biWidth && answer.height == format.biHeight &&
               answer.bitCount == format.biBitCount;
    };
    {
        std::lock_guard<std::mutex> hold(answersLock);
        for (const Answer& answer : answers) {
            if (sameFormat(answer)) return answer.found;
        }
    }
    // A decompressor that faults while asked is as good as none: the built-in decoders play the clip.
    bool found = false;
    catchingFaults([&] {
        BITMAPINFOHEADER asked = format;
        HIC decompressor = ICLocate(ICTYPE_VIDEO, handler, &asked, nullptr, ICMODE_DECOMPRESS);
        if (decompressor == nullptr && handler != format.biCompression) {
            decompressor = ICLocate(ICTYPE_VIDEO, format.biCompression, &asked, nullptr, ICMODE_DECOMPRESS);
        }
        if (decompressor != nullptr) {
            ICClose(decompressor);
            found = true;
        }
    });
    std::lock_guard<std::mutex> hold(answersLock);
    if (answers.size() < kAnswersKept) {
        answers.push_back(Answer{handler, format.biCompression, format.biWidth, format.biHeight, format.biBitCount,
                                 found});
    }
    return found;
}

// Whether the system's library may read the file: its header chunks and its indexes are whole.
bool systemMayReadFile(const char* path) {
    LocalFile file;
    std::vector<uint8_t> head;
    if (!readFileHead(path, file, head)) {
        return true;
    }
    const FileReadAt readAt = [&file](int64_t position, uint8_t* buffer, int64_t size) {
        return file.readAt(position, buffer, size);
    };
    return aviHeaderChunksFit(head.data(), head.size(), file.dataEnd()) && aviIndexesFit(readAt, file.dataEnd());
}

// The first video stream's format in a file's first bytes: its strh chunk ('vids') and the strf chunk after it.
bool firstVideoFormat(const uint8_t* head, size_t bytes, uint32_t& handler, BITMAPINFOHEADER& format) {
    for (size_t at = 0; at + 16 <= bytes; ++at) {
        if (std::memcmp(head + at, "strh", 4) != 0 || std::memcmp(head + at + 8, "vids", 4) != 0) continue;
        std::memcpy(&handler, head + at + 12, sizeof handler);
        for (size_t format_at = at + 8; format_at + 8 + sizeof format <= bytes; ++format_at) {
            if (std::memcmp(head + format_at, "strf", 4) == 0) {
                std::memcpy(&format, head + format_at + 8, sizeof format);
                return true;
            }
        }
        return false;
    }
    return false;
}

class Win32VideoLibrary final : public StepwiseVideoLibrary {
public:
    Win32VideoLibrary() { AVIFileInit(); }
    ~Win32VideoLibrary() override {
        close();
        AVIFileExit();
    }
    Win32VideoLibrary(const Win32VideoLibrary&) = delete;
    Win32VideoLibrary& operator=(const Win32VideoLibrary&) = delete;

    int openFile(const char* path) override {
        close();
        faulted_ = false;
        // The library's file readers are components: the calling thread must be prepared for them. Every open
        // may come from another thread (render, settings window, settings load), so each one prepares its own.
        CoInitialize(nullptr);
        if (!systemMayReadFile(path)) {
            return AVIERR_BADFORMAT;
        }
        HRESULT result = AVIERR_BADFORMAT;
        if (!guarded([&] { result = AVIFileOpenA(&file_, path, OF_SHARE_DENY_WRITE, nullptr); }) || result != 0) {
            file_ = nullptr;
            return static_cast<int>(result != 0 ? result : AVIERR_BADFORMAT);
        }
        return 0;
    }

    std::string errorText(int code) override {
        char text[260];
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(code), LANG_USER_DEFAULT, text,
                                      sizeof text, nullptr);
        return std::string(text, length);
    }

    int32_t fileLengthFrames() override {
        AVIFILEINFOA info = {};
        HRESULT result = AVIERR_ERROR;
        if (file_ == nullptr || !guarded([&] { result = AVIFileInfoA(file_, &info, sizeof info); }) || result != 0) {
            return 0;
        }
        return static_cast<int32_t>(info.dwLength);
    }

    bool openVideoStream() override {
        closeStream();
        HRESULT result = AVIERR_ERROR;
        if (file_ == nullptr || !guarded([&] { result = AVIFileGetStream(file_, &stream_, streamtypeVIDEO, 0); }) ||
            result != 0) {
            stream_ = nullptr;
            return false;
        }
        return true;
    }

    bool readStreamInfo(uint32_t* codec) override {
        AVISTREAMINFOA info = {};
        HRESULT result = AVIERR_ERROR;
        if (stream_ == nullptr || !guarded([&] { result = AVIStreamInfoA(stream_, &info, sizeof info); }) ||
            result != 0) {
            return false;
        }
        *codec = info.fccHandler;
        return true;
    }

    int32_t sampleToTimeMs(int32_t sample) override {
        LONG time = -1;
        if (stream_ != nullptr) guarded([&] { time = AVIStreamSampleToTime(stream_, sample); });
        return time;
    }

    int32_t streamStart() override {
        LONG start = 0;
        if (stream_ != nullptr) guarded([&] { start = AVIStreamStart(stream_); });
        return start;
    }

    bool readFormatSize(int32_t position, int32_t* size) override {
        LONG formatSize = 0;
        HRESULT result = AVIERR_ERROR;
        if (stream_ == nullptr ||
            !guarded([&] { result = AVIStreamReadFormat(stream_, position, nullptr, &formatSize); }) || result != 0) {
            return false;
        }
        *size = formatSize;
        return true;
    }

    bool readFormat(int32_t position, void* buffer, int32_t size) override {
        LONG formatSize = size;
        HRESULT result = AVIERR_ERROR;
        return stream_ != nullptr &&
               guarded([&] { result = AVIStreamReadFormat(stream_, position, buffer, &formatSize); }) && result == 0;
    }

    bool openDecoder(const BitmapInfoHeader* wanted) override {
        closeDecoder();
        if (stream_ == nullptr) {
            return false;
        }
        BITMAPINFOHEADER wantedHeader;
        if (wanted != nullptr) {
            std::memcpy(&wantedHeader, wanted, sizeof wantedHeader);
        }
        if (!guarded([&] { decoder_ = AVIStreamGetFrameOpen(stream_, wanted != nullptr ? &wantedHeader : nullptr); })) {
            decoder_ = nullptr;
        }
        return decoder_ != nullptr;
    }

    const uint8_t* decodeFrame(int32_t index) override {
        void* bitmap = nullptr;
        if (decoder_ == nullptr || !guarded([&] { bitmap = AVIStreamGetFrame(decoder_, index); })) {
            return nullptr;
        }
        return static_cast<const uint8_t*>(bitmap);
    }

    void close() override {
        closeStream();
        if (file_ != nullptr) {
            guarded([&] { AVIFileRelease(file_); });
            file_ = nullptr;
        }
    }

private:
    // Runs a call into the system's library. After a fault inside it, the clip's objects of the library are in
    // an unknown state: they are let go of without another call, and the library reports failures until the
    // next open.
    template <typename Call>
    bool guarded(Call&& call) {
        if (faulted_) return false;
        if (catchingFaults(call)) return true;
        faulted_ = true;
        file_ = nullptr;
        stream_ = nullptr;
        decoder_ = nullptr;
        return false;
    }

    void closeDecoder() {
        if (decoder_ != nullptr) {
            guarded([&] { AVIStreamGetFrameClose(decoder_); });
            decoder_ = nullptr;
        }
    }

    void closeStream() {
        closeDecoder();
        if (stream_ != nullptr) {
            guarded([&] { AVIStreamRelease(stream_); });
            stream_ = nullptr;
        }
    }

    PAVIFILE file_ = nullptr;
    PAVISTREAM stream_ = nullptr;
    PGETFRAME decoder_ = nullptr;
    bool faulted_ = false;
};

}  // namespace

bool systemMayDecode(const char* path) {
    LocalFile file;
    std::vector<uint8_t> head;
    if (!readFileHead(path, file, head)) {
        return true;
    }
    if (!aviHeaderChunksFit(head.data(), head.size(), file.dataEnd())) {
        return false;
    }
    uint32_t handler = 0;
    BITMAPINFOHEADER format;
    if (!firstVideoFormat(head.data(), head.size(), handler, format)) {
        return true;  // the system's library says what is wrong with it
    }
    // Uncompressed frames the library delivers itself; the rest through a decompressor it finds by the code.
    if (format.biCompression == BI_RGB || format.biSize < sizeof format) {
        return true;
    }
    format.biSize = sizeof format;
    return systemHasDecompressor(handler, format);
}

std::unique_ptr<StepwiseVideoLibrary> createWin32StepwiseLibrary() {
    return std::unique_ptr<StepwiseVideoLibrary>(new (std::nothrow) Win32VideoLibrary());
}

std::unique_ptr<VideoLibrary> createWin32VideoLibrary() { return videoLibraryOfSteps(createWin32StepwiseLibrary()); }
