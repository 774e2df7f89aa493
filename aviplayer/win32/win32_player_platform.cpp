// The video player's platform on Windows: the AVIFile library (the built-in FFmpeg one for the clips it cannot
// play), the multimedia clock, a critical section, the Find*File folder listing, message boxes and the settings
// window.
#include <windows.h>
#include <mmsystem.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "aviplayer/chosen_clock.h"
#include "aviplayer/fallback_video_library.h"
#include "aviplayer/ffmpeg/ffmpeg_log.h"
#include "aviplayer/ffmpeg/ffmpeg_video_library.h"
#include "aviplayer/platform/player_platform.h"
#include "aviplayer/win32/player_settings_window.h"
#include "aviplayer/win32/win32_video_library.h"
#include "host/effect_module.h"

namespace {

// Whether the process is ending (the loader stops every other thread first); ntdll's own answer.
bool dllShutdownInProgress() {
    using Query = BOOLEAN(NTAPI*)();
    static const Query query = reinterpret_cast<Query>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress")));
    return query != nullptr && query() != 0;
}

class Win32Clock final : public MillisecondClock {
public:
    uint32_t nowMs() override { return timeGetTime(); }
};

// Critical sections may be entered again by the thread that holds them, as the instance lock must allow.
class Win32InstanceLock final : public InstanceLock {
public:
    Win32InstanceLock() { InitializeCriticalSection(&section_); }
    ~Win32InstanceLock() override { DeleteCriticalSection(&section_); }
    Win32InstanceLock(const Win32InstanceLock&) = delete;
    Win32InstanceLock& operator=(const Win32InstanceLock&) = delete;

    void lock() override { EnterCriticalSection(&section_); }
    void unlock() override { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

class Win32ClipFiles final : public ClipFiles {
public:
    std::vector<std::string> listAviFiles(const std::string& folder, size_t limit) override {
        std::vector<std::string> names;
        std::string pattern = folder;
        if (pattern.empty() || pattern.back() != '\\') {
            pattern += '\\';
        }
        pattern += "*.avi";
        WIN32_FIND_DATAA entry;
        HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) {
            return names;
        }
        // The search is closed however the loop ends (a full list throws nothing, but a failed append does).
        std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> searchCloser(search, FindClose);
        do {
            if (names.size() >= limit) {
                break;
            }
            names.emplace_back(entry.cFileName);
        } while (FindNextFileA(search, &entry));
        return names;
    }

    bool pathExists(const std::string& path) override {
        return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    bool isDirectory(const std::string& path) override {
        DWORD attributes = GetFileAttributesA(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    std::string moduleFolder() override { return thisModuleFolder(); }

    char pathSeparator() override { return '\\'; }

    bool namesAreCaseSensitive() override { return false; }
};

class Win32PlayerMessages final : public PlayerMessages {
public:
    void showError(const std::string& text) override {
        MessageBoxA(nullptr, text.c_str(), kPlayerMessageCaption, MB_OK);
    }

    void announceClipChange(WindowHandle window) override { ::announceClipChange(static_cast<HWND>(window)); }
};

class Win32PlayerPlatform final : public PlayerPlatform {
public:
    // The module's own FFmpeg would write into the host's standard error: its lines go to the debugger's output,
    // and only when asked for.
    Win32PlayerPlatform() {
        routeFfmpegLog([](const char* line) { OutputDebugStringA(line); }, std::getenv(kFfmpegLogVariable));
    }
    // The template and the button images are this module's resources, whatever handle the host passes.
    WindowHandle openConfigWindow(std::shared_ptr<EditedEffect<AviPlayerEffect>> effect, ModuleHandle,
                                  WindowHandle parent) override {
        return createPlayerSettingsWindow(std::move(effect), thisModuleHandle(), parent);
    }
    // The system's library first, the built-in one for the clips it cannot play. FFmpeg guards its own shared
    // set-up, so instances decode at once, each on its own threads.
    std::unique_ptr<VideoLibrary> createVideoLibrary() override {
        return createFallbackVideoLibrary(createWin32VideoLibrary(), createFfmpegVideoLibrary());
    }
    // The worker runs only the built-in decoders: the system's decompressor manager keeps its list of open
    // decompressors unguarded, and the host's other effects call it on the host's threads.
    std::unique_ptr<VideoLibrary> createWorkerVideoLibrary() override {
        return createFfmpegVideoLibrary();
    }
    bool runsWorker() override { return true; }
    bool workerMayOpen(const char* path) override { return !systemMayDecode(path); }
    // Once the process ends, its other threads are stopped wherever they were.
    bool ownThreadsRun() override { return !dllShutdownInProgress(); }
    // A thread of ours keeps the module loaded until its last instruction, which is the system's: a host may let
    // go of an instance and unload the module at once, even from inside its own DllMain. (The thread's start-up
    // record, a few bytes, is not freed: the thread never returns to the runtime that made it.)
    std::thread startThread(std::function<void()> body) override {
        HMODULE module = nullptr;
        if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                reinterpret_cast<LPCSTR>(&nativePlayerPlatform), &module)) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
        }
        try {
            return std::thread([module, body = std::move(body)]() mutable {
                {
                    std::function<void()> run = std::move(body);
                    run();
                }
                FreeLibraryAndExitThread(module, 0);
            });
        } catch (...) {
            FreeLibrary(module);
            throw;
        }
    }
    // Never joined: a thread's end waits for the loader lock, which a host destroying an instance from inside a
    // DllMain holds. The thread has left its work and holds the module itself.
    void finishThread(std::thread& thread) override { thread.detach(); }
    std::unique_ptr<InstanceLock> createInstanceLock() override {
        return std::unique_ptr<InstanceLock>(new (std::nothrow) Win32InstanceLock());
    }
    MillisecondClock& clock() override { return clock_; }
    ClipFiles& files() override { return files_; }
    PlayerMessages& messages() override { return messages_; }

private:
    Win32Clock systemClock_;
    ChosenClock clock_{systemClock_};
    Win32ClipFiles files_;
    Win32PlayerMessages messages_;
};

}  // namespace

PlayerPlatform& nativePlayerPlatform() {
    static Win32PlayerPlatform platform;
    return platform;
}
