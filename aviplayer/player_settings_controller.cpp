/*
 * Carries the settings window's events to the running effect and the effect's settings back to the
 * window's controls. Access to the effect goes through effect_->with, which reports false when the
 * instance is gone. Handlers therefore copy what they need inside the call and talk to the view
 * outside it, so no view call runs while the instance is held. initialise comes first, since it
 * registers the window and sets the slider ranges on which later positions rely. After that,
 * events are routed by control id, mostly through tables that pair a control with a settings
 * field.
 */
#include "aviplayer/player_settings_controller.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "aviplayer/player_window_ids.h"

namespace {

const char kAboutCaption[] = "ORB Avi Player";
const char kAboutText[] =
    "ORB Avi Player 1.0\n\n"
    "Plays the AVI clips of a folder into the frame, stretched to its size.\n"
    "- Blend modes: replace, additive, 50/50, 50/50 with additive beats, adjustable\n"
    "- Luma keys on black and on white, and a chroma key, each invertible\n"
    "- Speed offset, frame skip, pause and rewind\n"
    "- Automatic clip change every so many loops, beats or seconds, in next, previous or random order";

const char kUnnameableFolderMessage[] =
    "This folder's name has characters that the player cannot store, and the folder has no short name.\n"
    "Rename the folder, or choose another one.";

// Ties a slider to its setting. The ends are inclusive, and initialise hands them to the view;
// onSlider stores positions without checking them again, so these ranges are what bounds a value
// set by hand.
struct SliderBinding {
    int control;
    int lowest;
    int highest;
    // A pointer to member, so one loop or lookup can read and write whichever setting the row
    // names, as in s.*slider.field.
    int32_t AviPlayerSettings::*field;
};

// In the order the window sets them up.
const SliderBinding kSliders[] = {
    {IDC_LUMA_BLACK_THRESHOLD, 0, 256, &AviPlayerSettings::lumaBlackThreshold},
    {IDC_LUMA_WHITE_THRESHOLD, 0, 256, &AviPlayerSettings::lumaWhiteThreshold},
    {IDC_ADJUST_LEVEL, 2, 53, &AviPlayerSettings::adjustLevel},
    {IDC_SPEED, -200, 110, &AviPlayerSettings::speed},
    {IDC_FRAME_SKIP, 1, 9, &AviPlayerSettings::frameSkip},
    {IDC_CHROMA_TOLERANCE, 0, 384, &AviPlayerSettings::chromaTolerance},
    {IDC_CHANGE_EVERY, 1, 300, &AviPlayerSettings::changeEvery},
};

// Ties a button to an int32_t flag. When read, anything but 0 counts as set; when written from
// here, the flag becomes exactly 0 or 1.
struct CheckBinding {
    int control;
    int32_t AviPlayerSettings::*field;
};

// The check boxes and blend buttons in the order the window sets them up.
const CheckBinding kInitialChecks[] = {
    {IDC_ENABLED, &AviPlayerSettings::enabled},
    {IDC_LUMA_BLACK, &AviPlayerSettings::lumaKeyBlack},
    {IDC_LUMA_BLACK_INVERT, &AviPlayerSettings::lumaBlackInvert},
    {IDC_LUMA_WHITE, &AviPlayerSettings::lumaKeyWhite},
    {IDC_LUMA_WHITE_INVERT, &AviPlayerSettings::lumaWhiteInvert},
    {IDC_CHROMA_KEY, &AviPlayerSettings::chromaKey},
    {IDC_CHROMA_INVERT, &AviPlayerSettings::chromaInvert},
    {IDC_BLEND_REPLACE, &AviPlayerSettings::blendReplace},
    {IDC_BLEND_ADDITIVE, &AviPlayerSettings::blendAdditive},
    {IDC_BLEND_HALF, &AviPlayerSettings::blendHalf},
    {IDC_BLEND_BEAT_ADDITIVE, &AviPlayerSettings::blendBeatAdditive},
    {IDC_BLEND_ADJUSTABLE, &AviPlayerSettings::blendAdjustable},
    {IDC_AUTO_CHANGE, &AviPlayerSettings::autoChange},
    {IDC_BY_LOOPS, &AviPlayerSettings::changeByLoops},
    {IDC_BY_BEATS, &AviPlayerSettings::changeByBeats},
    {IDC_BY_SECONDS, &AviPlayerSettings::changeBySeconds},
    {IDC_ORDER_NEXT, &AviPlayerSettings::orderNext},
    {IDC_ORDER_PREVIOUS, &AviPlayerSettings::orderPrevious},
    {IDC_ORDER_RANDOM, &AviPlayerSettings::orderRandom},
};

// Check boxes that write only their own flag (the automatic change box also restarts its counters).
const CheckBinding kPlainCheckBoxes[] = {
    {IDC_ENABLED, &AviPlayerSettings::enabled},
    {IDC_LUMA_BLACK, &AviPlayerSettings::lumaKeyBlack},
    {IDC_LUMA_WHITE, &AviPlayerSettings::lumaKeyWhite},
    {IDC_CHROMA_KEY, &AviPlayerSettings::chromaKey},
    {IDC_LUMA_BLACK_INVERT, &AviPlayerSettings::lumaBlackInvert},
    {IDC_LUMA_WHITE_INVERT, &AviPlayerSettings::lumaWhiteInvert},
    {IDC_CHROMA_INVERT, &AviPlayerSettings::chromaInvert},
};

// Radio groups: every flag of the group is written at each choice.
const CheckBinding kBlendGroup[] = {
    {IDC_BLEND_REPLACE, &AviPlayerSettings::blendReplace},
    {IDC_BLEND_ADDITIVE, &AviPlayerSettings::blendAdditive},
    {IDC_BLEND_HALF, &AviPlayerSettings::blendHalf},
    {IDC_BLEND_BEAT_ADDITIVE, &AviPlayerSettings::blendBeatAdditive},
    {IDC_BLEND_ADJUSTABLE, &AviPlayerSettings::blendAdjustable},
};
const CheckBinding kOrderGroup[] = {
    {IDC_ORDER_NEXT, &AviPlayerSettings::orderNext},
    {IDC_ORDER_PREVIOUS, &AviPlayerSettings::orderPrevious},
    {IDC_ORDER_RANDOM, &AviPlayerSettings::orderRandom},
};

// Makes `control` the one set flag of its group: for IDC_BLEND_HALF, blendHalf becomes 1 and the
// other four blend flags 0. The result says only whether the control belongs to the group, so it
// is true even when the instance is gone and nothing was written; onButton uses it to stop looking
// further.
template <size_t N>
bool chooseInGroup(EditedEffect<AviPlayerEffect>& edited, const CheckBinding (&group)[N], int control) {
    const bool inGroup = std::any_of(std::begin(group), std::end(group),
                                     [control](const CheckBinding& member) { return member.control == control; });
    if (inGroup) {
        edited.with([&](AviPlayerEffect& effect) {
            // The whole group is written in one edit, so the old and the new choice are not left
            // set together between two edits.
            effect.editSettings([&](AviPlayerSettings& s) {
                for (const CheckBinding& member : group) {
                    s.*member.field = member.control == control ? 1 : 0;
                }
            });
        });
    }
    return inGroup;
}

std::string formatCount(const char* format, int32_t count) {
    // Large enough for every caption used here: the longest, "%d seconds" with -2147483648, takes
    // 19 characters and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<int>(count));
    return text;
}

// The button pictures what a press will do next, not the present state: a paused player shows the
// play image.
int pauseImage(int32_t paused) { return paused != 0 ? IDB_PLAY : IDB_PAUSE; }

}  // namespace

// Returns the same object at each call, so colours kept in it last from one settings window to the
// next while the module stays loaded.
CustomColors& playerCustomColors() {
    static CustomColors colors{};  // all black at first
    return colors;
}

PlayerSettingsController::PlayerSettingsController(std::shared_ptr<EditedEffect<AviPlayerEffect>> effect,
                                                   PlayerSettingsView& view, CustomColors& customColors)
    : effect_(std::move(effect)), view_(view), customColors_(customColors) {}

// Registers the window and copies the settings in one hold, then fills the controls from that
// copy. When the instance is already gone, the controls stay as the template made them.
void PlayerSettingsController::initialise(WindowHandle window) {
    AviPlayerSettings s;
    if (!effect_->with([&](AviPlayerEffect& effect) {
            effect.setConfigWindow(window);
            s = effect.settings();
        })) {
        return;
    }
    view_.setButtonImage(IDC_FOLDER, IDB_FOLDER);
    view_.setButtonImage(IDC_REWIND, IDB_REWIND);
    for (const CheckBinding& box : kInitialChecks) {
        // Boxes start clear in the template; only set ones are touched.
        if (s.*box.field != 0) {
            view_.setCheck(box.control, true);
        }
    }
    view_.setButtonImage(IDC_PAUSE, pauseImage(s.paused));
    // The captions show the stored number itself, which may lie beyond the slider's range: a
    // stored 500 reads "500 loops" while the slider stands at its end, 300.
    showCriterionCaptions(s.changeEvery);
    for (const SliderBinding& slider : kSliders) {
        // The range goes before the position, because sliders commonly limit a position to the
        // range they have at that moment; -200 for the speed needs the negative end in place
        // first.
        view_.setSliderRange(slider.control, slider.lowest, slider.highest);
        // A stored value beyond the range shows at the nearer end and stays stored until the slider moves.
        view_.setSliderPosition(slider.control, std::clamp<int32_t>(s.*slider.field, slider.lowest, slider.highest));
    }
    fillClipList();
}

void PlayerSettingsController::showCriterionCaptions(int32_t every) {
    view_.setCaption(IDC_BY_LOOPS, formatCount("%d loops", every));
    view_.setCaption(IDC_BY_BEATS, formatCount("%d beats", every));
    view_.setCaption(IDC_BY_SECONDS, formatCount("%d seconds", every));
}

// Filters the toolkit's notifications, whose codes mean different things for a list and for a
// button: 1 is a changed selection only when it comes from the clip list.
void PlayerSettingsController::onCommand(int control, int notification) {
    constexpr int kClicked = 0;
    constexpr int kSelectionChanged = 1;
    if (control == IDC_CLIP_LIST) {
        if (notification == kSelectionChanged) {
            onClipChosen();
        }
    } else if (notification == kClicked && control >= IDC_PAUSE && control <= IDC_ORDER_RANDOM) {
        onButton(control);
    }
}

// Tries the plain check boxes, then the two radio groups, then the buttons with an action of their
// own. A control belongs to one of these stages, and the first that knows it ends the search.
void PlayerSettingsController::onButton(int control) {
    for (const CheckBinding& box : kPlainCheckBoxes) {
        if (box.control == control) {
            // The window holds the box's new state by now, so the setting is copied from it rather
            // than flipped, which keeps the two in step.
            const int32_t value = view_.isChecked(control) ? 1 : 0;
            effect_->with([&](AviPlayerEffect& effect) {
                effect.editSettings([&](AviPlayerSettings& s) { s.*box.field = value; });
            });
            return;
        }
    }
    if (chooseInGroup(*effect_, kBlendGroup, control) || chooseInGroup(*effect_, kOrderGroup, control)) {
        return;
    }
    // The criterion flags appear in kInitialChecks but in no group table: choosing one goes
    // through the effect's chooseCriterion instead of a plain edit of the flags.
    auto criterion = [this](ChangeCriterion chosen) {
        effect_->with([&](AviPlayerEffect& effect) { effect.chooseCriterion(chosen); });
    };
    switch (control) {
    case IDC_AUTO_CHANGE: {
        const bool on = view_.isChecked(control);
        effect_->with([&](AviPlayerEffect& effect) { effect.setAutoChange(on); });
        break;
    }
    case IDC_BY_LOOPS: criterion(ChangeCriterion::Loops); break;
    case IDC_BY_BEATS: criterion(ChangeCriterion::Beats); break;
    case IDC_BY_SECONDS: criterion(ChangeCriterion::Seconds); break;
    case IDC_REWIND: effect_->with([](AviPlayerEffect& effect) { effect.rewind(); }); break;
    case IDC_PAUSE: {
        int32_t paused = 0;
        // The image follows the state togglePause returns, and changes only if the instance was
        // there to be toggled.
        if (effect_->with([&](AviPlayerEffect& effect) { paused = effect.togglePause(); })) {
            view_.setButtonImage(IDC_PAUSE, pauseImage(paused));
        }
        break;
    }
    case IDC_SPEED_RESET:
        if (effect_->with([](AviPlayerEffect& effect) {
                effect.editSettings([](AviPlayerSettings& s) { s.speed = 0; });
            })) {
            // The slider is moved only once the setting is stored, so a window whose instance is
            // gone does not show a speed that nothing holds.
            view_.setSliderPosition(IDC_SPEED, 0);
        }
        break;
    case IDC_ABOUT: view_.showMessage(kAboutCaption, kAboutText); break;
    case IDC_KEY_SWATCH: onSwatchButton(); break;
    case IDC_FOLDER: onFolderButton(); break;
    default: break;
    }
}

// Reads the position before entering the instance, then stores it in the setting bound to the
// slider. Controls missing from kSliders are ignored.
void PlayerSettingsController::onSlider(int control) {
    const auto slider = std::find_if(std::begin(kSliders), std::end(kSliders),
                                     [control](const SliderBinding& s) { return s.control == control; });
    if (slider == std::end(kSliders)) {
        return;
    }
    const int32_t position = view_.sliderPosition(control);
    const bool stored = effect_->with([&](AviPlayerEffect& effect) {
        // The adjustable blend's level goes through the effect's own setter; the other sliders
        // write their field directly.
        if (control == IDC_ADJUST_LEVEL) {
            effect.setAdjustLevel(position);
        } else {
            effect.editSettings([&](AviPlayerSettings& s) { s.*slider->field = position; });
        }
    });
    // One slider serves all three criteria, so moving it to 12 renames them "12 loops", "12 beats"
    // and "12 seconds".
    if (stored && control == IDC_CHANGE_EVERY) {
        showCriterionCaptions(position);
    }
}

// Gives the key colour in the byte order of the window's colour chooser, or nothing when the
// instance is gone. onSwatchButton applies the same swap on the way back, so 0x112233 goes out as
// 0x332211 and returns as 0x112233.
std::optional<uint32_t> PlayerSettingsController::swatchColor() {
    std::optional<uint32_t> color;
    effect_->with([&](AviPlayerEffect& effect) { color = swapRedAndBlue(effect.settings().keyColor); });
    return color;
}

// Ends the registration made in initialise. The result of with is not needed: an instance that is
// gone has no window left to forget.
void PlayerSettingsController::onDestroy(WindowHandle window) {
    effect_->with([&](AviPlayerEffect& effect) { effect.forgetConfigWindow(window); });
}

// Selects the row of the clip now playing. The name is read when the announcement is handled, so
// after several quick changes the list settles on the latest one. If no row has that name, the
// selection stays as it was.
void PlayerSettingsController::onClipChangeAnnounced() {
    char playing[kClipTextBytes];
    if (!effect_->with([&](AviPlayerEffect& effect) { readTextField(effect.settings().clipName, playing); })) {
        return;
    }
    const int rows = view_.listRowCount();
    for (int row = 0; row < rows; ++row) {
        if (view_.listRowText(row) == playing) {
            view_.selectListRow(row);
            return;
        }
    }
}

void PlayerSettingsController::fillRows(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        view_.addListRow(name);
    }
}

// Reads the chosen clip and the names in one hold, so both describe the same moment. It only adds
// rows and does not clear the list, so it relies on being called while the list is empty, as
// initialise does.
void PlayerSettingsController::fillClipList() {
    char selected[kClipTextBytes];
    std::vector<std::string> names;
    if (!effect_->with([&](AviPlayerEffect& effect) {
            readTextField(effect.settings().clipName, selected);
            names = effect.clipNames();
        })) {
        return;
    }
    // The clips come in the list's own order, so each row lands at its clip's index.
    fillRows(names);
    // An empty name means no clip has been chosen, so no row is selected.
    if (selected[0] == '\0') {
        return;
    }
    const int rows = view_.listRowCount();
    for (int row = 0; row < rows; ++row) {
        if (sameClipName(view_.listRowText(row).c_str(), selected)) {
            view_.selectListRow(row);
        }
    }
}

// Turns the selected row into an index into the effect's clips and opens that clip, bringing any
// error text out of the hold for display.
void PlayerSettingsController::onClipChosen() {
    const int row = view_.selectedListRow();
    // A negative row means that nothing is selected.
    if (row < 0) {
        return;
    }
    // The row is normally the clip's index; should a toolkit sort a name elsewhere, its text still names it.
    const std::string text = view_.listRowText(row);
    std::string failure;
    effect_->with([&](AviPlayerEffect& effect) {
        const std::vector<std::string> names = effect.clipNames();
        int index = row;
        // The bounds test must come first, as it guards the lookup after it. If row 3 reads
        // "b.avi" but that name is at index 5, the search yields 5; if the name is no longer among
        // the clips, nothing is opened and no message appears.
        if (index >= static_cast<int>(names.size()) || names[static_cast<size_t>(index)] != text) {
            const auto match = std::find(names.begin(), names.end(), text);
            if (match == names.end()) {
                return;
            }
            index = static_cast<int>(match - names.begin());
        }
        failure = effect.chooseClipAndReturnFailure(index);
    });
    // Shown with the instance let go: the host may destroy it while the message waits for the user.
    if (!failure.empty()) {
        view_.showMessage(kPlayerMessageCaption, failure);
    }
}

// Works in three steps: copy the present folder, let the user browse from it, then enter the
// instance again to apply the choice. The instance may vanish between the steps, so the second
// entry can fail as well.
void PlayerSettingsController::onFolderButton() {
    char folder[kClipTextBytes];
    if (!effect_->with([&](AviPlayerEffect& effect) { readTextField(effect.settings().clipFolder, folder); })) {
        return;
    }
    // The browser runs without a hold on the instance: the host may destroy it meanwhile.
    const BrowsedFolder browsed = view_.browseFolder(folder);
    if (browsed.unnameable) {
        view_.showMessage(kPlayerMessageCaption, kUnnameableFolderMessage);
        return;
    }
    const std::optional<std::string>& chosen = browsed.path;
    // No path means the user chose none, so the folder and the list stay as they are.
    if (!chosen) {
        return;
    }
    // Stays false when the instance has gone or chooseFolder reports no change; in both cases the
    // old rows are kept.
    bool changed = false;
    std::vector<std::string> names;
    effect_->with([&](AviPlayerEffect& effect) {
        changed = effect.chooseFolder(*chosen);
        if (changed) {
            // Taken in the same hold as the change, so the names belong to the folder just chosen.
            names = effect.clipNames();
        }
    });
    if (!changed) {
        return;
    }
    // The engine sorted the new folder's clips by the list's own comparison: rows and clips keep one order.
    view_.emptyList();
    fillRows(names);
}

// Offers the present key colour to the chooser and stores what comes back. customColors_ goes
// along so that the chooser has the shared custom colours at hand.
void PlayerSettingsController::onSwatchButton() {
    const std::optional<uint32_t> current = swatchColor();
    if (!current) {
        return;
    }
    // The chooser runs without a hold on the instance: the host may destroy it meanwhile.
    if (const std::optional<uint32_t> chosen = view_.chooseColor(*current, customColors_)) {
        effect_->with([&](AviPlayerEffect& effect) { effect.setKeyColor(swapRedAndBlue(*chosen)); });
    }
    view_.repaintSwatch();  // also after a cancel
}
