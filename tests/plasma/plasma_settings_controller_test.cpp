// The plasma's settings window, apart from its platform: a fake view stands for the dialog's controls and
// the colour chooser.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plasma/plasma_settings_controller.h"

namespace {

// Records what the controller asks of the window. A test fills texts, answer and defineCustomColor
// before an action and reads choosers and repainted afterwards, both kept in call order.
class FakePlasmaView : public PlasmaSettingsView {
public:
    void setText(PlasmaTextBox box, const std::string& text) override { texts[box] = text; }
    // operator[] creates a missing entry, so a box that was never set reads as empty text.
    std::string text(PlasmaTextBox box, int maxChars) override { return texts[box].substr(0, maxChars); }
    std::optional<std::uint32_t> chooseColor(PlasmaSwatch swatch, std::uint32_t initial,
                                             CustomColors& customColors) override {
        // Recorded before the custom colour is defined below, so the entry holds the colours as
        // the chooser was offered them.
        choosers.push_back({swatch, initial, customColors});
        // customColors is the caller's own set, so a colour defined here stays even when answer is
        // empty and the chooser counts as cancelled.
        if (defineCustomColor) {
            customColors[0] = *defineCustomColor;
        }
        return answer;
    }
    void repaintSwatch(PlasmaSwatch swatch) override { repainted.push_back(swatch); }

    struct Chooser {
        PlasmaSwatch swatch;
        std::uint32_t initial;
        CustomColors customColors;  // as offered
    };
    std::map<PlasmaTextBox, std::string> texts;
    std::optional<std::uint32_t> answer;             // nothing: the user cancels
    std::optional<std::uint32_t> defineCustomColor;  // the user defines this as the first custom colour
    std::vector<Chooser> choosers;
    std::vector<PlasmaSwatch> repainted;
};

// An opened settings window. The view is declared before the controller, so it is constructed
// before the controller receives it and destroyed after it. The link made here is never detached,
// so the effect has to outlive the Window.
struct Window {
    Window(PlasmaEffect& effect, PlasmaCustomColors& customColors)
        : controller(std::make_shared<EditedEffect<PlasmaEffect>>(effect), view, customColors) {
        controller.initialise();
    }
    FakePlasmaView view;
    PlasmaSettingsController controller;
};

constexpr auto kBoxX = PlasmaTextBox::coeffsX;
constexpr auto kBoxY = PlasmaTextBox::coeffsY;

// Runs the render thread's side of a rebuild: takes the request.
void renderOnce(PlasmaEffect& effect) {
    // Four ints are the whole 2 by 2 frame; the tests look at the effect's state afterwards, not
    // at these pixels.
    int frame[4] = {};
    effect.renderFrame(nullptr, 0, frame, nullptr, 2, 2);
}

// GoogleTest builds a new fixture for each test, so colours and texts changed in one test do not
// reach the next. Windows opened within one test share customColors.
class PlasmaSettingsWindow : public ::testing::Test {
protected:
    PlasmaCustomColors customColors;  // black, as when the module loads
    PlasmaEffect effect;
};

TEST_F(PlasmaSettingsWindow, OpensWithTheStoredTexts) {
    Window fresh(effect, customColors);
    EXPECT_EQ(fresh.view.texts[kBoxX], "1,1");
    EXPECT_EQ(fresh.view.texts[kBoxY], "1,1");

    // An empty text is a stored value like any other: the reopened window must show it as empty
    // instead of falling back to "1,1".
    effect.applyTexts("2,0.5", "");
    Window reopened(effect, customColors);
    EXPECT_EQ(reopened.view.texts[kBoxX], "2,0.5");
    EXPECT_EQ(reopened.view.texts[kBoxY], "");
}

TEST_F(PlasmaSettingsWindow, RecalculateStoresBothTextsAndRequestsARebuild) {
    Window window(effect, customColors);
    // Takes any request that is already pending, so the flag checked after the click can come from
    // the click alone.
    renderOnce(effect);
    ASSERT_FALSE(effect.rebuildRequested());

    // 200 characters go in and 127 must come out, which covers the length limit along with the
    // storing.
    window.view.texts[kBoxX] = std::string(200, '7');
    window.view.texts[kBoxY] = "";
    EXPECT_EQ(effect.coeffsX(), "1,1") << "typing alone stores nothing";
    window.controller.recalculateClicked();
    EXPECT_EQ(effect.coeffsX(), std::string(127, '7'));
    EXPECT_EQ(effect.coeffsY(), "");
    EXPECT_TRUE(effect.rebuildRequested());
    // The row tables are rebuilt by the render call, not by the click, so this frame has to run
    // before they are checked.
    renderOnce(effect);
    EXPECT_TRUE(effect.rowTables().empty()) << "an empty text adds no waves";

    // The frame above took the first request, so a true flag here belongs to this second click.
    window.controller.recalculateClicked();  // unchanged texts still ask for a rebuild
    EXPECT_TRUE(effect.rebuildRequested());
}

// The effect keeps red in bits 16 to 23, while the window's colours keep it in the lowest byte, as
// a Windows COLORREF does. The default 0x00FF0000 therefore shows as 0x000000FF.
TEST_F(PlasmaSettingsWindow, ChooserStartsFromTheColourAndStoresItConverted) {
    Window window(effect, customColors);
    EXPECT_EQ(window.controller.swatchColor(PlasmaSwatch::color1), 0x000000FFu) << "red swatch";
    EXPECT_EQ(window.controller.swatchColor(PlasmaSwatch::color2), 0x0000FF00u);

    // Red is 0x56, green 0x34 and blue 0x12 here, so the effect must store 0x00563412. Converting
    // that back for the swatch gives 0x00123456 again.
    window.view.answer = 0x00123456;
    window.controller.swatchClicked(PlasmaSwatch::color1);
    ASSERT_EQ(window.view.choosers.size(), 1u);
    EXPECT_EQ(window.view.choosers[0].initial, 0x000000FFu);
    EXPECT_EQ(effect.color1(), 0x00563412u);
    EXPECT_EQ(effect.color2(), 0x0000FF00u);
    EXPECT_EQ(window.view.repainted, std::vector<PlasmaSwatch>{PlasmaSwatch::color1});
    EXPECT_EQ(window.controller.swatchColor(PlasmaSwatch::color1), 0x00123456u);
}

// Swapping red and blue must drop the top byte in both directions: 0xAB010203 shows as 0x00030201,
// and the answer 0xFF654321 is stored as 0x00214365.
TEST_F(PlasmaSettingsWindow, ColourConversionClearsTheTopByte) {
    effect.setColor2(0xAB010203);  // a stored block may carry any top byte
    Window window(effect, customColors);
    EXPECT_EQ(window.controller.swatchColor(PlasmaSwatch::color2), 0x00030201u);
    window.view.answer = 0xFF654321;
    window.controller.swatchClicked(PlasmaSwatch::color2);
    EXPECT_EQ(effect.color2(), 0x00214365u);
}

TEST_F(PlasmaSettingsWindow, CancelledChooserKeepsTheColourButRepaints) {
    Window window(effect, customColors);
    renderOnce(effect);
    // The view's answer was left empty, so this chooser ends as cancelled.
    window.controller.swatchClicked(PlasmaSwatch::color2);
    EXPECT_EQ(effect.color2(), 0x0000FF00u);
    EXPECT_EQ(window.view.repainted, std::vector<PlasmaSwatch>{PlasmaSwatch::color2});
    EXPECT_FALSE(effect.rebuildRequested()) << "a colour waits for the next rebuild";
}

// The fixture's customColors outlives a single window and holds a separate set for each of the two
// swatches. A colour defined through one instance is offered to another, but under the same swatch
// only.
TEST_F(PlasmaSettingsWindow, CustomColoursStayWithTheirChooserForEveryInstance) {
    Window window(effect, customColors);
    window.view.defineCustomColor = 0x00ABCDEF;
    window.controller.swatchClicked(PlasmaSwatch::color1);
    EXPECT_EQ(window.view.choosers[0].customColors, CustomColors{}) << "black at first";

    PlasmaEffect other;
    Window otherWindow(other, customColors);
    // This view defines no colour of its own, so its records show just what the first window left
    // behind.
    otherWindow.controller.swatchClicked(PlasmaSwatch::color1);
    otherWindow.controller.swatchClicked(PlasmaSwatch::color2);
    ASSERT_EQ(otherWindow.view.choosers.size(), 2u);
    EXPECT_EQ(otherWindow.view.choosers[0].customColors[0], 0x00ABCDEFu);
    EXPECT_EQ(otherWindow.view.choosers[1].customColors, CustomColors{}) << "Color 2 keeps its own";
}

TEST_F(PlasmaSettingsWindow, EachWindowEditsTheInstanceThatOpenedIt) {
    PlasmaEffect second;
    second.applyTexts("3,3", "4,4");
    Window firstWindow(effect, customColors);
    Window secondWindow(second, customColors);
    EXPECT_EQ(secondWindow.view.texts[kBoxX], "3,3");

    firstWindow.view.texts[kBoxX] = "5,5";
    firstWindow.controller.recalculateClicked();
    // A window colour of 1 is red 1, which the effect stores as 0x00010000.
    firstWindow.view.answer = 0x00000001;
    firstWindow.controller.swatchClicked(PlasmaSwatch::color1);
    EXPECT_EQ(effect.coeffsX(), "5,5");
    EXPECT_EQ(effect.color1(), 0x00010000u);
    EXPECT_EQ(second.coeffsX(), "3,3");
    EXPECT_EQ(second.color1(), 0x00FF0000u);
}

TEST_F(PlasmaSettingsWindow, WindowOfADestroyedInstanceDoesNothing) {
    FakePlasmaView view;
    auto second = std::make_unique<PlasmaEffect>();
    auto link = std::make_shared<EditedEffect<PlasmaEffect>>(*second);
    PlasmaSettingsController controller(link, view, customColors);
    controller.initialise();
    // Detaching comes before the reset, so the link shared with the controller no longer leads to
    // the effect when its memory goes.
    link->detach();  // what the instance's destructor does
    second.reset();

    // With an answer waiting, an empty choosers list proves that the click stopped before it asked
    // the view, not that the user cancelled.
    view.answer = 0x00123456;
    controller.swatchClicked(PlasmaSwatch::color1);
    controller.recalculateClicked();
    EXPECT_TRUE(view.choosers.empty());
    EXPECT_EQ(controller.swatchColor(PlasmaSwatch::color1), std::nullopt);
}

TEST_F(PlasmaSettingsWindow, InstanceDestroyedWhileTheChooserRunsIsNotWritten) {
    auto doomed = std::make_unique<PlasmaEffect>();
    auto link = std::make_shared<EditedEffect<PlasmaEffect>>(*doomed);
    // Destroys the effect between the opening of the chooser and its answer. The controller had a
    // live effect when the click began, so it has to look at the link again once chooseColor
    // returns.
    struct ChooserWhileHostDestroys : FakePlasmaView {
        std::function<void()> meanwhile;
        std::optional<std::uint32_t> chooseColor(PlasmaSwatch swatch, std::uint32_t initial,
                                                 CustomColors& customColors) override {
            meanwhile();
            return FakePlasmaView::chooseColor(swatch, initial, customColors);
        }
    } view;
    view.meanwhile = [&] {
        link->detach();
        doomed.reset();
    };
    view.answer = 0x00123456;
    PlasmaSettingsController controller(link, view, customColors);
    controller.swatchClicked(PlasmaSwatch::color2);  // under ASan a write would be a use after free
    EXPECT_EQ(view.choosers.size(), 1u);
}

}  // namespace
