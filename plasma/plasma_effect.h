// The plasma effect: fills the frame with integer cosine waves, one per coefficient pair of two texts, looked up
// in a palette that ramps between two colours and back. A phase advanced once per frame makes it drift.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/settings_window_link.h"
#include "host/vis_effect.h"
#include "plasma/plasma_row_kernels.h"
#include "plasma/plasma_settings_record.h"
#include "plasma/plasma_tables.h"

class PlasmaEffect : public VisEffect {
public:
    static constexpr char kDisplayName[] = "Tessera Plasma: BOX";
    static constexpr const char* kEffectId = kPlasmaEffectId;
    static constexpr int kMaxTextLength = kPlasmaFields[kCoeffsXField].width;
    // Two colours, two texts of up to 255 characters and their zeros.
    static constexpr int kMaxSettingsBytes = 8 + 2 * (kMaxTextLength + 1);
    static_assert(kMaxSettingsBytes == 520, "a plasma settings block is at most 520 bytes");

    PlasmaEffect();
    ~PlasmaEffect() override = default;
    PlasmaEffect(const PlasmaEffect&) = delete;
    PlasmaEffect& operator=(const PlasmaEffect&) = delete;

    int renderFrame(char* audioData, int beat, int* frame, int* frameOut, int width, int height) override;
    WindowHandle openConfigWindow(ModuleHandle module, WindowHandle parent) override;
    char* effectId() override;
    // Restores what the block reaches, never reading past `length`; does not request a rebuild.
    void loadSettings(unsigned char* block, int length) override;
    // Writes at most kMaxSettingsBytes.
    int saveSettings(unsigned char* block) override;

    // What the settings window changes, from its own thread. Texts are cut at a zero byte and to 255
    // characters. applyTexts stores both texts, then requests the rebuild that takes them (and the colours in
    // force then) into the tables. A colour shows from the next rebuild on.
    void applyTexts(std::string_view coeffsX, std::string_view coeffsY);
    void setColor1(uint32_t color);
    void setColor2(uint32_t color);
    uint32_t color1() const;
    uint32_t color2() const;
    std::string coeffsX() const;
    std::string coeffsY() const;
    bool rebuildRequested() const { return rebuildRequested_.load(); }

    // Empties every table and list. Render thread only, as is everything below.
    void clearTables();
    // Fills every table from the settings in force and the size of the last frame; expects them cleared.
    // False when memory ran out, the tables then cleared again.
    bool buildTables();

    bool tablesReady() const { return tablesReady_; }
    int phase() const { return phase_; }
    int tableWidth() const { return tableWidth_; }
    int tableHeight() const { return tableHeight_; }
    const Palette& palette() const { return palette_; }
    const CosTable& cosTable() const { return cosTable_; }
    const std::vector<std::vector<int32_t>>& columnTables() const { return columnTables_; }
    const std::vector<std::vector<int32_t>>& rowTables() const { return rowTables_; }
    const std::vector<float>& freqsX() const { return freqsX_; }
    const std::vector<float>& freqsY() const { return freqsY_; }
    const std::vector<int32_t>& weightsX() const { return weightsX_; }
    const std::vector<int32_t>& weightsY() const { return weightsY_; }

private:
    // A text with its zero, at most kMaxTextLength characters.
    struct CoefficientText {
        char chars[kMaxTextLength + 1];
        void assign(std::string_view text);
        // A new instance's text of a field.
        static CoefficientText byDefault(PlasmaField field);
        std::string_view view() const;
    };
    // Everything the settings window and the host may change while the render thread runs.
    struct Settings {
        uint32_t color1 = static_cast<uint32_t>(kPlasmaFields[kColor1Field].defaultNumber);
        uint32_t color2 = static_cast<uint32_t>(kPlasmaFields[kColor2Field].defaultNumber);
        CoefficientText coeffsX = CoefficientText::byDefault(kCoeffsXField);
        CoefficientText coeffsY = CoefficientText::byDefault(kCoeffsYField);
    };

    Settings settingsSnapshot() const;
    void drawFrame(uint32_t* frame, int width, int height);

    mutable std::mutex settingsMutex_;  // guards settings_; held only for copies, never while drawing
    Settings settings_;
    std::atomic<bool> rebuildRequested_{true};

    // Render thread only.
    bool tablesReady_ = false;
    int tableWidth_ = 0;
    int tableHeight_ = 0;
    int phase_ = 0;
    Palette palette_ = {};
    CosTable cosTable_ = {};
    std::vector<std::vector<int32_t>> columnTables_;
    std::vector<std::vector<int32_t>> rowTables_;
    std::vector<float> freqsX_;
    std::vector<float> freqsY_;
    std::vector<int32_t> weightsX_;
    std::vector<int32_t> weightsY_;
    // Per-frame sums of the column waves and of the row waves, sized at each rebuild.
    std::vector<uint32_t> columnSums_;
    std::vector<uint32_t> rowSums_;
    // Per frame: an open-addressing table from a row sum to the first row drawn with it, so that every later
    // row with the same sum is copied instead of drawn again. 2^slotBits_ slots, at least twice the height.
    std::vector<int32_t> firstRowWithSum_;
    int slotBits_ = 1;
    PlasmaRowKernel drawRow_;
    // Each window edits the instance that opened it. Last: detached before anything else goes.
    SettingsWindowLinks<PlasmaEffect> settingsWindows_;
};
