/*
 * Scans the name and number pairs of /proc/self/io until it meets rchar.
 */
#include "bytes_read.h"

#include <fstream>
#include <string>

int64_t bytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string field;
    int64_t value = 0;
    while (io >> field >> value) {
        if (field == "rchar:") return value;
    }
    return -1;
}
