// make_opendml_clip SOURCE TARGET: writes the clip SOURCE, indexed by OpenDML indexes instead of idx1, as TARGET
// (a video library seed: the muxer writes OpenDML indexes only into files past a gigabyte).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/aviplayer_ffmpeg/opendml_index.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_opendml_clip SOURCE TARGET\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!indexByOpenDml(bytes, [](std::vector<ChunkIndexEntry>&) {})) {
        std::fprintf(stderr, "make_opendml_clip: %s has no idx1 or no room for a super index\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return out ? 0 : 1;
}
