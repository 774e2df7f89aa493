// The Linux services: the folder listing, the message line on standard error, the clock and the lock.
#include <gtest/gtest.h>

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "aviplayer/posix/posix_player_services.h"
#include "tests/aviplayer/fake_player_platform.h"

namespace {

// A new folder under /tmp for one test, deleted with everything in it when the object goes out of
// scope.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the generated name over the X's, so the pattern has to be a writable
        // array, not a pointer to a literal.
        char pattern[] = "/tmp/orbavi-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    // The temporary stream closes at the end of the statement, so the file is on disk when touch
    // returns.
    void touch(const std::string& name) { std::ofstream(path + "/" + name).put('x'); }
    std::string path;
};

TEST(PosixClipFiles, ListsNamesEndingInAviInAnyCase) {
    TempFolder folder;
    // The last four names each miss the rule differently: a longer extension, .avi in the middle,
    // no extension, and the letters without the dot.
    for (const char* name : {"a.avi", "B.AVI", "c.Avi", "d.avix", "e.avi.txt", "f", "gavi"}) {
        folder.touch(name);
    }
    PosixClipFiles files("/module/");
    std::vector<std::string> names = files.listAviFiles(folder.path, 100);
    // Listing order is up to the file system, so the names are sorted first; by byte value,
    // capital B comes before a.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B.AVI", "a.avi", "c.Avi"}));
    // Three names match but the limit is 2. Only the count is checked, since which two come first
    // depends on the folder.
    EXPECT_EQ(files.listAviFiles(folder.path, 2).size(), 2u);
    EXPECT_TRUE(files.listAviFiles(folder.path + "/missing", 100).empty());

    EXPECT_TRUE(files.isDirectory(folder.path));
    EXPECT_FALSE(files.isDirectory(folder.path + "/a.avi"));
    EXPECT_TRUE(files.pathExists(folder.path + "/a.avi"));
    EXPECT_FALSE(files.pathExists(folder.path + "/A.avi"));
    EXPECT_EQ(files.moduleFolder(), "/module/");
    EXPECT_EQ(files.pathSeparator(), '/');
}

// The fake platform with the real folder listing.
class PosixFilesPlatform : public FakePlayerPlatform {
public:
    // Only the file service is replaced; the clock, messages and library stay fake.
    ClipFiles& files() override { return posixFiles; }
    PosixClipFiles posixFiles{"/module/"};
};

// Names ending in ".avi" in any letter case, in the order readdir gives them.
std::vector<std::string> aviNamesInListingOrder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened skips the loop and gives an empty list, which the size check
    // in the test then catches.
    while (const dirent* entry = dir ? readdir(dir) : nullptr) {
        const std::string name = entry->d_name;
        if (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".avi") == 0) names.push_back(name);
    }
    if (dir) closedir(dir);
    return names;
}

TEST(PosixClipFolder, ListsTheFirst2500MatchingEntriesOf2600AndSortsThem) {
    TempFolder folder;
    for (int i = 0; i < 2600; ++i) {
        // 7919 shares no factor with 2600, so the numbers are all different and created out of
        // order: i = 1 gives Clip119.avi, i = 2 gives Clip238.AVI.
        folder.touch("Clip" + std::to_string(i * 7919 % 2600) + (i % 2 ? ".avi" : ".AVI"));
        if (i % 50 == 0) folder.touch("notes" + std::to_string(i) + ".txt");  // not counted
    }
    std::vector<std::string> expected = aviNamesInListingOrder(folder.path);
    ASSERT_EQ(expected.size(), 2600u);
    // The cut comes before the sort: the player keeps the first 2500 entries as listed, and
    // sorting first would keep a different set.
    expected.resize(2500);
    const auto folded = [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? u + 32 : u;
    };
    // Comparison goes character by character, not by number, so Clip10.avi comes before Clip2.avi.
    std::stable_sort(expected.begin(), expected.end(), [&](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [&](char x, char y) { return folded(x) < folded(y); });
    });

    PosixFilesPlatform platform;
    auto effect = std::make_unique<AviPlayerEffect>(platform);
    ASSERT_TRUE(effect->chooseFolder(folder.path));
    EXPECT_EQ(effect->clipNames(), expected);
}

TEST(StderrPlayerMessages, WritesCaptionTextAndNewline) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // Text already buffered must leave before the descriptor changes, or it would end up in the
    // pipe.
    std::fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    StderrPlayerMessages messages;
    messages.showError("Error opening file /x.avi\nerror: gone");
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    // This is the last open write end. With it closed, read reports end of file instead of
    // blocking if nothing was written.
    close(pipeEnds[1]);
    char buffer[256] = {};
    const ssize_t length = read(pipeEnds[0], buffer, sizeof buffer - 1);
    close(pipeEnds[0]);
    EXPECT_EQ(std::string(buffer, length > 0 ? length : 0), "ORB avi player: Error opening file /x.avi\nerror: gone\n");
}

TEST(MonotonicClock, CountsMilliseconds) {
    MonotonicClock clock;
    const uint32_t first = clock.nowMs();
    usleep(20000);
    // Unsigned subtraction gives the right difference even if the counter wraps between the two
    // readings.
    const uint32_t elapsed = clock.nowMs() - first;
    // The lower bound allows a millisecond for rounding; the upper one is wide because a busy
    // machine may wake the thread late.
    EXPECT_GE(elapsed, 19u);
    EXPECT_LT(elapsed, 5000u);
}

}  // namespace
