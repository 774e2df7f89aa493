// The player's Windows services: folder listing, file checks, the module folder, the clock, the instance lock,
// the message window.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "aviplayer/platform/player_platform.h"
#include "host/win32/ansi_path.h"
#include "host/win32/module_folder.h"

namespace {

// The platform object is handed out by reference, so the tests share it and have nothing to create
// or free.
ClipFiles& files() { return nativePlayerPlatform().files(); }

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    // The process id and tick count keep runs side by side, or one after another, out of each
    // other's folder. GetTempPathA ends its result with a backslash, so none is added before the
    // name; path_ itself ends without one, and callers add it.
    TempFolder() {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        path_ = std::string(base) + "orbfx-clips-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount());
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~TempFolder() {
        // DeleteFileA fails on a folder, which sends that entry on to RemoveDirectoryA. Windows
        // removes only empty folders, so path_ has to go last, and a file made here without
        // addFile would keep it on disk.
        for (const std::string& name : made_) {
            std::string full = path_ + "\\" + name;
            if (!DeleteFileA(full.c_str())) {
                RemoveDirectoryA(full.c_str());
            }
        }
        RemoveDirectoryA(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void addFile(const std::string& name) {
        // CREATE_NEW fails on a name already present, and Windows ignores letter case there, so
        // names within one folder must differ by more than case. The file stays empty because the
        // tests look at names and attributes only.
        HANDLE file = CreateFileA((path_ + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
        // Opened without sharing, the file could not be deleted by the destructor while this
        // handle was open.
        CloseHandle(file);
        made_.push_back(name);
    }
    // ASSERT macros need a void function and leave only that function: after a failure here the
    // calling test still runs on.
    void addFolder(const std::string& name) {
        ASSERT_TRUE(CreateDirectoryA((path_ + "\\" + name).c_str(), nullptr)) << name;
        made_.push_back(name);
    }

private:
    std::string path_;
    // Names relative to path_, in order of creation, recorded only once the item exists.
    std::vector<std::string> made_;
};

// Listing order is up to the file system, so tests that care only about the set of names sort
// first. The order is by byte value, capitals before small letters: "A.AVI" comes before "b.avi".
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ClipFiles, ListsAviNamesInAnyLetterCaseWithOrWithoutTrailingBackslash) {
    TempFolder folder;
    // The near misses matter here: "clip.avi.txt" has the extension in the middle and "clipavi"
    // lacks the dot.
    for (const char* name : {"b.avi", "A.AVI", "c.Avi", "notes.txt", "clip.avi.txt", "clipavi", "d.mpg"}) {
        folder.addFile(name);
    }
    std::vector<std::string> expected = {"A.AVI", "b.avi", "c.Avi"};
    EXPECT_EQ(sorted(files().listAviFiles(folder.path(), 2500)), expected);
    EXPECT_EQ(sorted(files().listAviFiles(folder.path() + "\\", 2500)), expected);
}

TEST(ClipFiles, StopsAtTheLimitInListingOrder) {
    TempFolder folder;
    for (const char* name : {"1.avi", "2.avi", "3.avi", "4.avi"}) {
        folder.addFile(name);
    }
    // The full listing serves as the reference, since no fixed order can be assumed; the limited
    // one must be its first two entries.
    std::vector<std::string> all = files().listAviFiles(folder.path(), 2500);
    ASSERT_EQ(all.size(), 4u);
    std::vector<std::string> firstTwo = files().listAviFiles(folder.path(), 2);
    EXPECT_EQ(firstTwo, std::vector<std::string>(all.begin(), all.begin() + 2));
    EXPECT_TRUE(files().listAviFiles(folder.path(), 0).empty());
}

TEST(ClipFiles, MissingOrEmptyFolderListsNothing) {
    TempFolder folder;
    EXPECT_TRUE(files().listAviFiles(folder.path(), 2500).empty());
    EXPECT_TRUE(files().listAviFiles(folder.path() + "\\missing", 2500).empty());
}

TEST(ClipFiles, TellsFilesFoldersAndMissingPathsApart) {
    TempFolder folder;
    folder.addFile("clip.avi");
    folder.addFolder("sub");
    const std::string file = folder.path() + "\\clip.avi";
    const std::string sub = folder.path() + "\\sub";
    const std::string missing = folder.path() + "\\gone.avi";
    EXPECT_TRUE(files().pathExists(file));
    EXPECT_FALSE(files().isDirectory(file));
    EXPECT_TRUE(files().pathExists(sub));
    EXPECT_TRUE(files().isDirectory(sub));
    EXPECT_TRUE(files().isDirectory(sub + "\\"));
    EXPECT_FALSE(files().pathExists(missing));
    EXPECT_FALSE(files().isDirectory(missing));
}

TEST(ClipFiles, ModuleFolderIsTheFolderOfTheModuleFileWithBackslash) {
    char path[MAX_PATH];
    // A null module means the running program. The call fills the buffer and returns its length
    // before the string is built from both. The + 1 below keeps the backslash: "C:\t\a.exe" gives
    // "C:\t\".
    std::string program(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    EXPECT_EQ(files().moduleFolder(), program.substr(0, program.rfind('\\') + 1));
    EXPECT_EQ(files().pathSeparator(), '\\');
}

// A module installed in a folder whose name has characters outside the ANSI code page (Greek, Cyrillic and CJK
// together, which no single code page but UTF-8 spells): its folder is given in a form the A calls find.
TEST(ClipFiles, AModuleFolderNamedOutsideTheAnsiCodePageIsGivenInAFormTheSystemFinds) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder =
        std::wstring(temp) + L"orbfx-\u03a9\u0416\u7247-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring copy = folder + L"\\buffer.ape";
    ASSERT_TRUE(CopyFileW(widePath(std::string(FX_TEST_MODULE_DIR) + "buffer.ape").c_str(), copy.c_str(), FALSE));
    HMODULE module = LoadLibraryW(copy.c_str());
    // Both results are taken while the module is loaded and its copy still exists, then kept for
    // the checks after the clean-up.
    const std::string found = module != nullptr ? folderOfModule(module) : std::string();
    const bool foundByTheSystem =
        !found.empty() && GetFileAttributesA((found + "buffer.ape").c_str()) != INVALID_FILE_ATTRIBUTES;
    if (module != nullptr) {
        // Windows does not delete the file of a loaded module, so the module is released before
        // its copy and folder are removed.
        FreeLibrary(module);
    }
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(folder.c_str());
    // Checked only now, so that a failure here does not leave the folder behind. The test for an
    // empty string must come before back(), which is undefined on one.
    ASSERT_NE(module, nullptr);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), '\\');
    EXPECT_TRUE(foundByTheSystem) << found;
}

// How the folder browser's choice and the module's folder are stored: a path the ANSI code page spells stays as it
// is; an existing one it cannot spell becomes its short form, which the A calls find; a missing one, nothing.
TEST(ClipFiles, PathsOutsideTheAnsiCodePageAreStoredByTheirShortFormOrNotAtAll) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring spelled = std::wstring(temp) + L"orbfx-plain-" + std::to_wstring(GetCurrentProcessId());
    // The "-b" ending keeps this name apart from the folder of the test above, which uses the same
    // process id.
    const std::wstring unspelled =
        std::wstring(temp) + L"orbfx-\u03a9\u0416\u7247-" + std::to_wstring(GetCurrentProcessId()) + L"-b";
    ASSERT_TRUE(CreateDirectoryW(spelled.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(unspelled.c_str(), nullptr));
    // Both conversions run while the folders exist, because a short form can only be looked up for
    // an existing path.
    const std::optional<std::string> plain = ansiPath(spelled);
    const std::optional<std::string> shortForm = ansiPath(unspelled);
    const bool shortFormFound = shortForm && files().isDirectory(*shortForm);
    RemoveDirectoryW(spelled.c_str());
    RemoveDirectoryW(unspelled.c_str());
    EXPECT_EQ(plain, std::optional<std::string>(std::string(temp, temp + std::wcslen(temp)) + "orbfx-plain-" +
                                                std::to_string(GetCurrentProcessId())));
    // With UTF-8 as the ANSI code page every one of these characters can be spelled, so there is
    // no short form to check.
    if (GetACP() != CP_UTF8) {
        ASSERT_TRUE(shortForm.has_value());
        EXPECT_EQ(shortForm->find('?'), std::string::npos) << *shortForm;
        EXPECT_TRUE(shortFormFound) << *shortForm;
        // The folder was removed above, so the same path now takes the missing case.
        EXPECT_EQ(ansiPath(unspelled), std::nullopt) << "a missing folder has no short form";
    }
}

TEST(PlayerClock, FollowsTheMultimediaClock) {
    MillisecondClock& clock = nativePlayerPlatform().clock();
    uint32_t before = clock.nowMs();
    Sleep(50);
    // Unsigned subtraction stays right across the wrap: from 0xFFFFFFF0 to 0x22 gives 50.
    uint32_t elapsed = clock.nowMs() - before;  // wraps like the counter
    // The lower bound sits under the 50 ms slept to allow for a coarse clock tick, the upper one
    // far above it for a busy machine.
    EXPECT_GE(elapsed, 40u);
    EXPECT_LT(elapsed, 5000u);
}

TEST(InstanceLock, IsReentrantAndExcludesOtherThreads) {
    auto lock = nativePlayerPlatform().createInstanceLock();
    ASSERT_TRUE(lock);
    std::atomic<bool> otherHasIt{false};
    lock->lock();
    lock->lock();  // the holder may take it again
    std::thread other([&] {
        lock->lock();
        otherHasIt = true;
        lock->unlock();
    });
    // Gives the other thread time to reach its lock call. If it starts late the check merely
    // proves less; it cannot fail wrongly.
    Sleep(100);
    EXPECT_FALSE(otherHasIt);
    lock->unlock();
    Sleep(50);
    EXPECT_FALSE(otherHasIt) << "still held once";
    lock->unlock();
    // The join waits until the other thread has had the lock, so the last check depends on no
    // delay.
    other.join();
    EXPECT_TRUE(otherHasIt);
}

// What a user sees in the message window, read back from outside as another program would.
struct MessageWindowSeen {
    bool found = false;
    std::string text;
    // This and hasCancel start at the value the test rejects, so a field that was never read
    // cannot pass.
    bool hasOwner = true;
    std::string okCaption;
    bool hasCancel = true;
};

TEST(PlayerMessages, ShowErrorBlocksInAnOwnerlessMessageBoxUntilTheUserPressesOk) {
    const std::string message = "Error: no video stream found in avi file";
    std::atomic<bool> returned{false};
    // showError holds its caller until the window closes, so it gets its own thread while the test
    // plays the user. The thread uses locals by reference and must be joined before they go.
    std::thread shower([&] {
        nativePlayerPlatform().messages().showError(message);
        returned = true;
    });

    MessageWindowSeen seen;
    HWND box = nullptr;
    // Waits up to 200 times 50 ms, about ten seconds, for the window to appear.
    for (int attempt = 0; attempt < 200 && box == nullptr; ++attempt) {
        box = FindWindowA(nullptr, "ORB avi player");
        if (box == nullptr) {
            Sleep(50);
        }
    }
    if (box != nullptr) {
        seen.found = true;
        char text[512] = {};
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the message box's text control
        seen.text = text;
        seen.hasOwner = GetWindow(box, GW_OWNER) != nullptr;
        char caption[64] = {};
        GetDlgItemTextA(box, IDOK, caption, sizeof caption);
        seen.okCaption = caption;
        HWND cancel = GetDlgItem(box, IDCANCEL);
        // A cancel button that exists but is hidden does not count, as the user would not see it.
        seen.hasCancel = cancel != nullptr && IsWindowVisible(cancel);
        Sleep(100);
        // EXPECT rather than ASSERT: leaving the test before the join would destroy a running
        // std::thread, which ends the whole program.
        EXPECT_FALSE(returned) << "showError returns only when the window is closed";
        SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    }
    // Up to five seconds for the click to close the window and showError to return.
    for (int attempt = 0; attempt < 100 && !returned; ++attempt) {
        Sleep(50);
    }
    if (!returned) {
        // Do not leave the thread blocked: close whatever message window is left.
        PostMessageA(FindWindowA(nullptr, "ORB avi player"), WM_COMMAND, IDOK, 0);
    }
    shower.join();

    // The ASSERT is allowed again after the join, and comes first because the other fields mean
    // nothing if no window was found.
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.text, message);
    EXPECT_FALSE(seen.hasOwner);
    EXPECT_EQ(seen.okCaption, "OK");
    EXPECT_FALSE(seen.hasCancel);
    EXPECT_TRUE(returned);
}

}  // namespace
