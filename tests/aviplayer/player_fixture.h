// An effect on the fake platform with a folder of clips, and the few steps most tests share.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/aviplayer/fake_player_platform.h"

class PlayerFixture : public ::testing::Test {
protected:
    // Folder /clips with `names`, each a solid clip of `length` frames at 40 ms, frame i coloured i.
    void addClips(const std::vector<std::string>& names, int32_t length = 100) {
        platform.filesFake.folders["/clips"] = names;
        for (const std::string& name : names) {
            platform.clips["/clips/" + name] = solidClip(length, 4, 2, [](int32_t i) { return uint32_t(i); });
        }
    }
    // A new effect on /clips, enabled, with `edit` applied, playing clip `index`.
    template <typename Edit>
    void play(int index, Edit edit) {
        effect = std::make_unique<AviPlayerEffect>(platform);
        effect->chooseFolder("/clips");
        effect->editSettings([&](AviPlayerSettings& s) {
            s.enabled = 1;
            edit(s);
        });
        effect->chooseClip(index);
    }
    void play(int index = 0) {
        play(index, [](AviPlayerSettings&) {});
    }
    int render(int beat = 0) { return renderInto(*effect, frame, 4, 2, beat); }
    void advanceClock(uint32_t ms) { platform.clockFake.now += ms; }
    // Frames decoded since the last call.
    std::vector<int32_t> newlyDecoded() {
        std::vector<int32_t> fresh(platform.log.decoded.begin() + seen_, platform.log.decoded.end());
        seen_ = platform.log.decoded.size();
        return fresh;
    }

    FakePlayerPlatform platform;
    std::unique_ptr<AviPlayerEffect> effect;
    std::vector<int> frame = hostFrame(4, 2, 0);

private:
    size_t seen_ = 0;
};
