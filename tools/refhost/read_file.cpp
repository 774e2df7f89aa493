#include "tools/refhost/read_file.h"

#include <fstream>

bool readWholeFile(const std::string& path, std::string* contents) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    contents->clear();
    char chunk[1 << 16];
    // Reading stops at the end or at an error; a stream reader that fails sets badbit rather than throwing.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        contents->append(chunk, static_cast<size_t>(file.gcount()));
    }
    return !file.bad();
}
