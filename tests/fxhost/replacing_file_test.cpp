// Complete-then-rename writes: unique exclusive temporaries, what the final rename may and may not replace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tools/refhost/replacing_file.h"

namespace {

// Binary mode keeps line endings untranslated, so contents compare byte for byte. A file that
// cannot be opened reads as an empty string instead of throwing, so the comparison in the test
// fails.
std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The names in `folder`.
std::vector<std::string> namesIn(const std::string& folder) {
    // directory_iterator promises no order, which is harmless while the tests expect at most one
    // name. A leftover temporary shows up here as an extra name.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

class ReplacingFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The folder bears the test's name, so tests do not share files. It is cleared first
        // because nothing deletes it afterwards, and its trailing slash lets the tests append
        // names directly.
        dir_ = testing::TempDir() + "replacing_file_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    std::string dir_;
};

TEST_F(ReplacingFileTest, TwoWritersOfOneNameEachGetTheirOwnTemporary) {
    ReplacingFile first, second;
    std::string error;
    ASSERT_TRUE(first.create(dir_ + "out.bin", &error)) << error;
    ASSERT_TRUE(second.create(dir_ + "out.bin", &error)) << error;
    EXPECT_NE(first.temporaryPath(), second.temporaryPath());
    ASSERT_TRUE(first.writeAt(0, "first", 5));
    ASSERT_TRUE(second.writeAt(0, "second", 6));
    char back[5];
    // Read back only after both have written: had the two shared one file, these five bytes would
    // be "secon".
    EXPECT_EQ(first.readAt(0, back, 5), 5);
    EXPECT_EQ(std::string(back, 5), "first");

    // Without leave to replace, the run that finishes second says why and the first one's file stays.
    ASSERT_TRUE(first.finish(Overwrite::Refuse, &error)) << error;
    EXPECT_FALSE(second.finish(Overwrite::Refuse, &error));
    EXPECT_NE(error.find("out.bin: exists already"), std::string::npos) << error;
    EXPECT_EQ(readText(dir_ + "out.bin"), "first");
    // Both objects are still in scope, so the refused finish must itself have removed its
    // temporary; no destructor has run yet.
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"out.bin"});

    ASSERT_TRUE(writeFileReplacing(dir_ + "out.bin", "third", 5, Overwrite::Replace, &error)) << error;
    EXPECT_EQ(readText(dir_ + "out.bin"), "third");
}

// Another run starting on the same output clears temporaries left by killed runs while this one writes.
TEST_F(ReplacingFileTest, ALiveTemporaryIsNeverTakenForAnAbandonedOne) {
    const std::string path = dir_ + "out.bin";
    std::atomic<bool> writing{true};
    std::thread cleaner([&] {
        while (writing) removeAbandonedTemporaries(path);
    });
    // Failures are counted here and reported after the join. Leaving the test from inside the loop
    // would destroy a thread that is still joinable, which ends the program through
    // std::terminate.
    int failures = 0;
    std::string lastError;
    for (int run = 0; run < 400; ++run) {
        std::string error;
        if (!writeFileReplacing(path, "frames", 6, Overwrite::Replace, &error)) {
            ++failures;
            lastError = error;
        }
    }
    writing = false;
    cleaner.join();
    EXPECT_EQ(failures, 0) << lastError;
    EXPECT_EQ(readText(path), "frames");
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"out.bin"});
}

TEST_F(ReplacingFileTest, AFolderUnderTheNameIsKeptAndTheTemporaryRemoved) {
    // The suffix "" names out.bin itself. The empty folder is a case of its own because
    // std::filesystem::remove deletes an empty folder but fails on a filled one, so clearing the
    // name before the rename would lose it.
    for (const char* inside : {"", "/kept"}) {  // an empty folder and one with a folder in it
        std::filesystem::remove_all(dir_ + "out.bin");
        std::filesystem::create_directories(dir_ + "out.bin" + inside);
        for (const Overwrite overwrite : {Overwrite::Refuse, Overwrite::Replace}) {
            std::string error;
            EXPECT_FALSE(writeFileReplacing(dir_ + "out.bin", "x", 1, overwrite, &error));
            EXPECT_NE(error.find("out.bin: is a folder"), std::string::npos) << error;
            EXPECT_TRUE(std::filesystem::is_directory(dir_ + "out.bin" + inside));
            EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"out.bin"});
        }
    }
}

TEST_F(ReplacingFileTest, AFolderThatCannotBeWrittenIsReportedWithTheReason) {
    std::string error;
    EXPECT_FALSE(writeFileReplacing(dir_ + "no/such/out.bin", "x", 1, Overwrite::Replace, &error));
    EXPECT_NE(error.find("out.bin: cannot write the file: "), std::string::npos) << error;  // and the system's reason
}

TEST_F(ReplacingFileTest, AFolderRenamedWhileTheFileIsWrittenKeepsNoTemporary) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps a folder that holds an open file from being renamed (Wine renames it, but "
                    "then reports the open file under its old path)";
#endif
    for (const bool finished : {true, false}) {
        // The second pass starts with the first one's renamed folder still there and "out" gone,
        // so both are reset.
        std::filesystem::remove_all(dir_ + "renamed");
        std::filesystem::create_directories(dir_ + "out");
        {
            // The inner block ends the file's life before the folder is listed. On the pass
            // without finish, the destructor alone has to remove the temporary.
            ReplacingFile file;
            std::string error;
            ASSERT_TRUE(file.create(dir_ + "out/video.bin", &error)) << error;
            ASSERT_TRUE(file.writeAt(0, "frames", 6));
            // From here the path given to create leads nowhere, while the temporary lives on under
            // "renamed". Deleting it by its old path would miss it.
            std::filesystem::rename(dir_ + "out", dir_ + "renamed");
            if (finished) {
                // The output's folder is gone from where it was named: the run must fail, not write elsewhere.
                EXPECT_FALSE(file.finish(Overwrite::Replace, &error));
                EXPECT_NE(error.find("video.bin: cannot write the file: "), std::string::npos) << error;
            }
        }
        EXPECT_EQ(namesIn(dir_ + "renamed"), std::vector<std::string>{}) << (finished ? "finished" : "abandoned");
        EXPECT_FALSE(std::filesystem::exists(dir_ + "out"));
    }
}

}  // namespace
