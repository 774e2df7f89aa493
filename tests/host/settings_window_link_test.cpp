// The link between a settings window and the effect it edits: a window outlives its effect safely.
#include <gtest/gtest.h>

#include <memory>

#include "host/settings_window_link.h"

namespace {

// An owner as the effects hold their links: as the last member.
struct LinkOwner {
    int value = 0;
    SettingsWindowLinks<LinkOwner> windows;
};

TEST(SettingsWindowLinks, LinksOutliveTheirOwnerDetached) {
    auto owner = std::make_unique<LinkOwner>();
    auto closedWindow = owner->windows.open(*owner);
    closedWindow.reset();  // the host destroyed this window first
    auto openWindow = owner->windows.open(*owner);
    EXPECT_TRUE(openWindow->with([](LinkOwner& o) { o.value = 7; }));
    EXPECT_EQ(owner->value, 7);
    owner.reset();
    EXPECT_FALSE(openWindow->with([](LinkOwner&) { ADD_FAILURE() << "reached a destroyed owner"; }));
}

}  // namespace
