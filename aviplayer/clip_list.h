// The folder's clip names in sorted order: names stay in fixed slots, the order is a separate sequence of
// slot numbers, so sorting moves slot numbers, not names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "aviplayer/avi_player_settings.h"

constexpr int kMaxClips = 2500;

// Names compared character by character with A-Z taken as a-z, as unsigned 8-bit values; a prefix first.
int compareClipNames(const char* a, const char* b);
// Equal ignoring the letter case of A-Z.
bool sameClipName(const char* a, const char* b);
// The text after the last full stop is "avi" in any letter case.
bool hasAviExtension(const char* name);

class ClipList {
public:
    // Replaces the list by `names` (the platform's listing order, at most kMaxClips are taken; names that do
    // not fit a slot are left out), then sorts it stably by compareClipNames.
    void rebuild(const std::vector<std::string>& names);
    int count() const { return count_; }
    // Name at position `index` of the sorted order; index from 0 to count() - 1.
    const char* name(int index) const { return slots_[order_[index]]; }
    // Position of the last entry equal to `name` ignoring letter case, or -1.
    int findLast(const char* name) const;

private:
    char slots_[kMaxClips][kClipTextBytes];
    int order_[kMaxClips];
    int count_ = 0;
};
