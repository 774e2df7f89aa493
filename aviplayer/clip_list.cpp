/*
 * Fills the list from a folder listing and looks names up in it; sorting, lookup and the extension
 * test share one comparison that folds only A-Z, so they agree on which names are equal.
 */
#include "aviplayer/clip_list.h"

#include <algorithm>
#include <cstring>

namespace {

unsigned char foldCase(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

}  // namespace

int compareClipNames(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const unsigned char x = foldCase(*a);
        const unsigned char y = foldCase(*b);
        // A shorter name meets its zero first: "clip" against "clip2" gives 0 - 50, a negative
        // result.
        if (x != y || x == 0) {
            return static_cast<int>(x) - static_cast<int>(y);
        }
    }
}

bool sameClipName(const char* a, const char* b) { return compareClipNames(a, b) == 0; }

bool hasAviExtension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && sameClipName(dot + 1, "avi");
}

void ClipList::rebuild(const std::vector<std::string>& names) {
    count_ = 0;
    for (const std::string& name : names) {
        if (count_ == kMaxClips) {
            break;
        }
        // A name too long leaves count_ as it was, so the next one takes the same slot and no gap
        // arises.
        if (setTextField(slots_[count_], name.c_str(), name.size())) {
            order_[count_] = count_;
            ++count_;
        }
    }
    // Equal names keep their listing order.
    std::stable_sort(order_, order_ + count_,
                     [this](int a, int b) { return compareClipNames(slots_[a], slots_[b]) < 0; });
}

int ClipList::findLast(const char* name) const {
    for (int index = count_ - 1; index >= 0; --index) {
        if (sameClipName(this->name(index), name)) {
            return index;
        }
    }
    return -1;
}
