// make_rle_clip PATH: writes the video library corpus's run-length seed (16 × 16, 3 frames).
#include <cstdio>

#include "tests/fuzz/tiny_clips.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_rle_clip PATH\n");
        return 2;
    }
    return writeTinyRleClip(argv[1], 16, 16, 3) ? 0 : 1;
}
