// plasma.ape's settings window under Wine: opened through the contract inside a host window, then used as a
// user would, the colour chooser answered from a second thread; the settings come back through saveSettings
// and the pixels through renderFrame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_window.h"
#include "tools/refhost/loaded_module.h"

namespace {

constexpr int kBoxX = 1001, kBoxY = 1002, kRecalculate = 1003, kSwatch1 = 1036, kSwatch2 = 1037;

using Bytes = std::vector<unsigned char>;

struct Settings {
    unsigned color1, color2;
    std::string coeffsX, coeffsY;
};

Settings settingsOf(HostedEffect& effect) {
    const Bytes block = effect.saveSettings();
    auto color = [&](size_t at) {
        return block[at] | block[at + 1] << 8 | block[at + 2] << 16 | static_cast<unsigned>(block[at + 3]) << 24;
    };
    const std::string x(reinterpret_cast<const char*>(block.data()) + 8);
    const std::string y(reinterpret_cast<const char*>(block.data()) + 9 + x.size());
    return {static_cast<unsigned>(color(0)), static_cast<unsigned>(color(4)), x, y};
}

std::string textOf(HWND dialog, int id) {
    char text[512] = {};
    GetWindowTextA(GetDlgItem(dialog, id), text, sizeof text);
    return text;
}

std::vector<int> render(HostedEffect& effect) {
    std::vector<int> frame(24 * 16, 0);
    char audio[kAudioDataBytes] = {};
    effect.renderFrame(audio, 0, frame.data(), nullptr, 24, 16);
    return frame;
}

// The swatch's colour as painted, read back from the screen.
COLORREF swatchPixel(HWND dialog, int id) {
    HWND swatch = GetDlgItem(dialog, id);
    RedrawWindow(swatch, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    RECT area;
    GetClientRect(swatch, &area);
    HDC dc = GetDC(swatch);
    const COLORREF pixel = GetPixel(dc, area.right / 2, area.bottom / 2);
    ReleaseDC(swatch, dc);
    return pixel;
}

class PlasmaWindow : public SettingsWindowTest {
protected:
    void SetUp() override {
        loadModule("plasma.ape");
    }
};

TEST_F(PlasmaWindow, OpensHiddenWithTheStoredTextsAndSwatches) {
    HWND dialog = open(*effect);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetParent(dialog), host.handle());
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(textOf(dialog, kBoxX), "1,1");
    EXPECT_EQ(textOf(dialog, kBoxY), "1,1");
    EXPECT_EQ(textOf(dialog, kRecalculate), "Recalculate");
    ShowWindow(dialog, SW_SHOW);
    EXPECT_EQ(swatchPixel(dialog, kSwatch1), RGB(255, 0, 0));
    EXPECT_EQ(swatchPixel(dialog, kSwatch2), RGB(0, 255, 0));
    DestroyWindow(dialog);
}

TEST_F(PlasmaWindow, RecalculateStoresTheTypedTextsAndTheNextFrameShowsThem) {
    HWND dialog = open(*effect);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    render(*effect);

    SetWindowTextA(GetDlgItem(dialog, kBoxX), std::string(200, '7').c_str());
    SendDlgItemMessageA(dialog, kBoxY, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("2,0.5;1,3"));
    EXPECT_EQ(settingsOf(*effect).coeffsX, "1,1") << "typing alone stores nothing";
    SendDlgItemMessageA(dialog, kRecalculate, BM_CLICK, 0, 0);
    const Settings stored = settingsOf(*effect);
    EXPECT_EQ(stored.coeffsX, std::string(127, '7'));
    EXPECT_EQ(stored.coeffsY, "2,0.5;1,3");

    // The next frame is the one a new instance with these settings draws at the same phase.
    const std::vector<int> edited = render(*effect);
    auto reference = module->create();
    reference->loadSettings(effect->saveSettings());
    render(*reference);
    EXPECT_EQ(render(*reference), edited);

    SetWindowTextA(GetDlgItem(dialog, kBoxY), "");
    SendDlgItemMessageA(dialog, kRecalculate, BM_CLICK, 0, 0);
    EXPECT_EQ(settingsOf(*effect).coeffsY, "");
    DestroyWindow(dialog);
}

TEST_F(PlasmaWindow, ChooserConfirmedStoresTheColourCancelledKeepsIt) {
    HWND dialog = open(*effect);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);

    ChooserAnswer confirm(GetCurrentThreadId(), RGB(0x56, 0x34, 0x12));  // the platform value 0x00123456
    SendDlgItemMessageA(dialog, kSwatch1, BM_CLICK, 0, 0);
    ASSERT_TRUE(confirm.found()) << "no colour chooser opened";
    EXPECT_EQ(settingsOf(*effect).color1, 0x00563412u);
    EXPECT_EQ(swatchPixel(dialog, kSwatch1), RGB(0x56, 0x34, 0x12));

    ChooserAnswer cancel(GetCurrentThreadId(), std::nullopt);
    SendDlgItemMessageA(dialog, kSwatch2, BM_CLICK, 0, 0);
    ASSERT_TRUE(cancel.found()) << "no colour chooser opened";
    EXPECT_EQ(settingsOf(*effect).color2, 0x0000FF00u);
    DestroyWindow(dialog);
}

// The host closes the window (a preset change) from a message that the chooser's loop dispatches: the click's
// handler, still running under the chooser, finishes on the window's state, which goes only after it.
TEST_F(PlasmaWindow, AWindowDestroyedWhileItsChooserIsOpenKeepsItsStateUntilTheClickIsHandled) {
    HWND dialog = open(*effect);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    {
        DestroyedWhileDialogIsOpen hostClosing(dialog);
        SendDlgItemMessageA(dialog, kSwatch1, BM_CLICK, 0, 0);
        ASSERT_TRUE(hostClosing.destroyed()) << "no colour chooser opened";
    }
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(settingsOf(*effect).color1, 0x00FF0000u);  // confirmed as it opened
    HWND reopened = open(*effect);
    ASSERT_NE(reopened, nullptr);
    DestroyWindow(reopened);
}

TEST_F(PlasmaWindow, CustomColoursKeptInOneChooserAreOfferedByTheSameColoursChooserOfAnyInstance) {
    auto second = module->create();
    ASSERT_TRUE(second);
    HWND first = open(*effect);
    HWND other = open(*second);
    ASSERT_TRUE(first && other);

    // The user mixes a colour in the first window's chooser, keeps it among the custom colours and cancels.
    ChooserAnswer keep(GetCurrentThreadId(), ChooserActions{RGB(10, 20, 30), true, std::nullopt, false});
    SendDlgItemMessageA(first, kSwatch1, BM_CLICK, 0, 0);
    ASSERT_TRUE(keep.found()) << "no colour chooser opened";
    EXPECT_EQ(settingsOf(*effect).color1, 0x00FF0000u);

    // The same colour's chooser in the other instance's window offers it: the user picks it and confirms.
    ChooserAnswer pick(GetCurrentThreadId(), ChooserActions{std::nullopt, false, 0, true});
    SendDlgItemMessageA(other, kSwatch1, BM_CLICK, 0, 0);
    ASSERT_TRUE(pick.found()) << "no colour chooser opened";
    EXPECT_EQ(settingsOf(*second).color1, 0x000A141Eu);
    DestroyWindow(other);
    DestroyWindow(first);
}

TEST_F(PlasmaWindow, EachWindowEditsItsOwnInstance) {
    auto second = module->create();
    ASSERT_TRUE(second);
    HWND first = open(*effect);
    HWND later = open(*second);
    ASSERT_TRUE(first && later);
    SetWindowTextA(GetDlgItem(first, kBoxX), "3,3");
    SendDlgItemMessageA(first, kRecalculate, BM_CLICK, 0, 0);
    EXPECT_EQ(settingsOf(*effect).coeffsX, "3,3");
    EXPECT_EQ(settingsOf(*second).coeffsX, "1,1");
    DestroyWindow(later);
    DestroyWindow(first);
}

TEST_F(PlasmaWindow, WindowOutlivingItsInstanceIgnoresTheUser) {
    HWND dialog = open(*effect);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    effect.reset();  // the host destroys the instance first

    SetWindowTextA(GetDlgItem(dialog, kBoxX), "9,9");
    SendDlgItemMessageA(dialog, kRecalculate, BM_CLICK, 0, 0);
    ChooserAnswer none(GetCurrentThreadId(), std::nullopt, 2000);
    SendDlgItemMessageA(dialog, kSwatch1, BM_CLICK, 0, 0);
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    pumpMessages();
    EXPECT_FALSE(none.found()) << "a chooser opened for a destroyed instance";
    DestroyWindow(dialog);
}

}  // namespace
