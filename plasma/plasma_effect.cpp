/*
 * Draws the plasma as the sum of a column part and a row part, so that the waves are evaluated
 * once per column and once per row instead of once per pixel. The settings sit behind a mutex: the
 * host and the settings window write them, and the render thread works from tables built out of a
 * copy. An atomic flag carries a rebuild request between the threads. renderFrame brings the
 * tables up to date before drawFrame reads them, and empties the old ones first because
 * buildTables appends to the lists of tables.
 */
#include "plasma/plasma_effect.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "host/little_endian.h"
#include "plasma/coefficient_list.h"
#include "plasma/plasma_settings_window.h"

namespace {

// The text from `start` up to its zero byte, or up to the block's end when it has none. Returns the offset
// after that zero byte (length + 1 without one).
int readText(const unsigned char* block, int length, int start, std::string_view* text) {
    int end = start;
    while (end < length && block[end] != 0) {
        ++end;
    }
    *text = std::string_view(reinterpret_cast<const char*>(block + start), static_cast<size_t>(end - start));
    // With length 10, start 8 and no zero byte this returns 11, so the caller's remaining count is
    // -1 and loadSettings gives the second text its default.
    return end + 1;
}

// sums[i] = the sum over the waves of weight * cosTable[|position[i] + phase| mod 256], wrapping modulo 2^32.
void sumWaves(uint32_t* sums, int count, const std::vector<std::vector<int32_t>>& positionTables,
              const std::vector<int32_t>& weights, const CosTable& cosTable, int phase) {
    std::fill(sums, sums + count, 0u);
    // The tables set the number of waves, not the weights, which may have one entry more: "1,2,3"
    // gives the weights 1 and 3 but the single frequency 2, so the 3 adds nothing.
    for (size_t wave = 0; wave < positionTables.size(); ++wave) {
        // Unsigned arithmetic gives the same bits as signed but may wrap, where signed overflow
        // would be undefined. A weight of -2 times a table value of 100 adds 4294967096, which is
        // -200 modulo 2^32.
        const uint32_t weight = static_cast<uint32_t>(weights[wave]);
        const int32_t* positions = positionTables[wave].data();
        for (int i = 0; i < count; ++i) {
            const uint32_t index = tableIndex(static_cast<uint32_t>(positions[i]) + static_cast<uint32_t>(phase));
            sums[i] += weight * static_cast<uint32_t>(cosTable[index]);
        }
    }
}

// `count` must not be negative: the cast to size_t would turn it into an enormous size.
// buildTables clamps it beforehand.
std::vector<int32_t> buildPositionTable(float frequency, int count) {
    std::vector<int32_t> positions(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        positions[i] = wavePosition(i, frequency);
    }
    return positions;
}

}  // namespace

void PlasmaEffect::CoefficientText::assign(std::string_view text) {
    // A text holds no zero byte and at most kMaxTextLength characters; longer ones can only come from outside.
    const size_t length = std::min({text.find('\0'), text.size(), static_cast<size_t>(kMaxTextLength)});
    std::copy_n(text.data(), length, chars);
    chars[length] = '\0';
}

// The length is found by scanning for the zero that assign writes, so a text must be assigned
// before it is viewed. The view points into this object and must not outlive it.
std::string_view PlasmaEffect::CoefficientText::view() const { return std::string_view(chars); }

PlasmaEffect::CoefficientText PlasmaEffect::CoefficientText::byDefault(PlasmaField field) {
    CoefficientText text;
    text.assign(kPlasmaFields[field].defaultText);
    return text;
}

PlasmaEffect::PlasmaEffect() : drawRow_(chosenPlasmaRowKernel()) {}

// The cast only satisfies the interface's return type; the characters are constant and must not be
// written through this pointer.
char* PlasmaEffect::effectId() { return const_cast<char*>(kEffectId); }

WindowHandle PlasmaEffect::openConfigWindow(ModuleHandle module, WindowHandle parent) {
    auto link = settingsWindows_.open(*this);
    return link ? openPlasmaSettingsWindow(std::move(link), module, parent) : nullptr;
}

// Both hold the settings' mutex, whose first use may need memory on some platforms: a failure to take it loads
// nothing, and saves nothing, rather than throwing towards the host.
void PlasmaEffect::loadSettings(unsigned char* block, int length) {
    try {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        int offset = kPlasmaFields[kColor1Field].offset;
        for (uint32_t* color : {&settings_.color1, &settings_.color2}) {
            // A colour that is not there in full keeps its present value, whereas a text that is
            // missing goes back to its default.
            if (length - offset >= 4) {
                *color = readLittleEndian32(block + offset);
                offset += 4;
            }
        }
        if (length - offset < 1) {
            settings_.coeffsX = CoefficientText::byDefault(kCoeffsXField);
            settings_.coeffsY = CoefficientText::byDefault(kCoeffsYField);
            return;
        }
        std::string_view text;
        offset = readText(block, length, offset, &text);
        settings_.coeffsX.assign(text);
        if (length - offset >= 1) {
            readText(block, length, offset, &text);
            settings_.coeffsY.assign(text);
        } else {
            settings_.coeffsY = CoefficientText::byDefault(kCoeffsYField);
        }
    } catch (const std::exception&) {
    }
}

int PlasmaEffect::saveSettings(unsigned char* block) {
    try {
        const Settings settings = settingsSnapshot();
        writeLittleEndian32(block + kPlasmaFields[kColor1Field].offset, settings.color1);
        writeLittleEndian32(block + kPlasmaFields[kColor2Field].offset, settings.color2);
        int offset = kPlasmaFields[kCoeffsXField].offset;
        // The second text follows directly after the first one's zero, not at a fixed offset:
        // "1,2" and "3" take 4 and 2 bytes. loadSettings finds it again by reading up to that
        // zero.
        for (const CoefficientText* text : {&settings.coeffsX, &settings.coeffsY}) {
            const std::string_view chars = text->view();
            std::memcpy(block + offset, chars.data(), chars.size());
            offset += static_cast<int>(chars.size());
            block[offset++] = 0;
        }
        return offset;
    } catch (const std::exception&) {
        return 0;
    }
}

void PlasmaEffect::applyTexts(std::string_view coeffsX, std::string_view coeffsY) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    settings_.coeffsX.assign(coeffsX);
    settings_.coeffsY.assign(coeffsY);
    // Raised once both texts are stored, so the rebuild that consumes the request takes its
    // snapshot with the new pair.
    rebuildRequested_.store(true);
}

void PlasmaEffect::setColor1(uint32_t color) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    settings_.color1 = color;
}

void PlasmaEffect::setColor2(uint32_t color) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    settings_.color2 = color;
}

// Each getter takes a snapshot of its own, so two calls in a row may straddle an edit and return
// values that were never in force together.
uint32_t PlasmaEffect::color1() const { return settingsSnapshot().color1; }
uint32_t PlasmaEffect::color2() const { return settingsSnapshot().color2; }
std::string PlasmaEffect::coeffsX() const { return std::string(settingsSnapshot().coeffsX.view()); }
std::string PlasmaEffect::coeffsY() const { return std::string(settingsSnapshot().coeffsY.view()); }

// The texts are arrays inside Settings, so the copy made under the lock allocates nothing and
// stays short.
PlasmaEffect::Settings PlasmaEffect::settingsSnapshot() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return settings_;
}

void PlasmaEffect::clearTables() {
    palette_.fill(0);
    cosTable_.fill(0);
    columnTables_.clear();
    rowTables_.clear();
    freqsX_.clear();
    freqsY_.clear();
    weightsX_.clear();
    weightsY_.clear();
}

bool PlasmaEffect::buildTables() {
    // The colours and texts are read once, together, so that a rebuild never mixes two edits.
    const Settings settings = settingsSnapshot();
    palette_ = buildPalette(settings.color1, settings.color2);
    cosTable_ = buildCosTable();
    // A negative size is treated as empty here, while the members keep the host's numbers so that
    // renderFrame's comparison does not see a change on every frame.
    const int width = std::max(tableWidth_, 0);
    const int height = std::max(tableHeight_, 0);
    try {
        CoefficientList columns = parseCoefficientList(settings.coeffsX.view());
        CoefficientList rows = parseCoefficientList(settings.coeffsY.view());
        weightsX_ = std::move(columns.weights);
        freqsX_ = std::move(columns.freqs);
        weightsY_ = std::move(rows.weights);
        freqsY_ = std::move(rows.freqs);
        for (float frequency : freqsX_) {
            columnTables_.push_back(buildPositionTable(frequency, width));
        }
        for (float frequency : freqsY_) {
            rowTables_.push_back(buildPositionTable(frequency, height));
        }
        columnSums_.resize(static_cast<size_t>(width));
        rowSums_.resize(static_cast<size_t>(height));
        slotBits_ = 1;
        // Height 480 needs 960 slots and gets 1024, with slotBits_ 10. Starting from 1 keeps
        // drawFrame's shift by 32 - slotBits_ below 32, the width at which it would be undefined.
        while (slotBits_ < 31 && (uint64_t{1} << slotBits_) < 2 * static_cast<uint64_t>(height)) {
            ++slotBits_;
        }
        firstRowWithSum_.resize(size_t{1} << slotBits_);
    } catch (const std::exception&) {  // bad_alloc, or length_error for tables beyond the address space
        clearTables();
        return false;
    }
    return true;
}

int PlasmaEffect::renderFrame(char*, int, int* frame, int*, int width, int height) {
    // The request is taken before the settings are read: one that arrives during the rebuild stays
    // set and is served by the next frame.
    bool rebuild = rebuildRequested_.exchange(false);
    if (width != tableWidth_ || height != tableHeight_) {
        tableWidth_ = width;
        tableHeight_ = height;
        rebuild = true;
    }
    if (rebuild) {
        tablesReady_ = false;
        clearTables();
        tablesReady_ = buildTables();
        if (!tablesReady_) {
            rebuildRequested_.store(true);  // memory may be had again by the next frame
        }
    }
    if (!tablesReady_) {
        return 0;
    }
    if (width > 0 && height > 0) {
        // Pixels are 32-bit values whatever their signedness; the kernels write them unsigned.
        drawFrame(reinterpret_cast<uint32_t*>(frame), width, height);
    }
    // The phase runs from 0 to 255 and starts over. It also advances for an empty frame, but not
    // while the tables are missing.
    phase_ = (phase_ + 1) & 255;
    return 0;
}

void PlasmaEffect::drawFrame(uint32_t* frame, int width, int height) {
    // S = column part + row part: each part summed once per column or row, then one add per pixel.
    sumWaves(columnSums_.data(), width, columnTables_, weightsX_, cosTable_, phase_);
    sumWaves(rowSums_.data(), height, rowTables_, weightsY_, cosTable_, phase_);
    const size_t rowPixels = static_cast<size_t>(width);
    constexpr int32_t kNoRow = -1;
    std::fill(firstRowWithSum_.begin(), firstRowWithSum_.end(), kNoRow);
    const uint32_t slotMask = static_cast<uint32_t>(firstRowWithSum_.size() - 1);
    for (int y = 0; y < height; ++y) {
        const uint32_t rowSum = rowSums_[y];
        // With slotBits_ 10 a row sum of 1 lands in slot 632, the top ten bits of the multiplier
        // itself.
        uint32_t slot = rowSum * 0x9E3779B1u >> (32 - slotBits_);  // Fibonacci hashing: the product's top bits
        // Different sums may share a slot, so the stored row's sum is compared and the search
        // moves on, wrapping at the end. It terminates because there are more slots than rows,
        // which leaves an empty one to stop at.
        while (firstRowWithSum_[slot] != kNoRow && rowSums_[firstRowWithSum_[slot]] != rowSum) {
            slot = (slot + 1) & slotMask;
        }
        uint32_t* row = frame + y * rowPixels;
        if (firstRowWithSum_[slot] == kNoRow) {
            firstRowWithSum_[slot] = y;
            drawRow_(row, columnSums_.data(), rowSum, palette_.data(), width);
        } else {
            // Within a frame a row depends on y only through its sum, so an equal sum means equal
            // pixels. The stored row is an earlier one and is already complete in the frame.
            std::memcpy(row, frame + firstRowWithSum_[slot] * rowPixels, rowPixels * sizeof *row);
        }
    }
}
