// What the process has read so far: the bytes its read calls returned, holes of sparse files included. The
// video library's tests and fuzzer hold each call's share to the library's read budget.
#pragma once

#include <cstdint>

// -1 when the count cannot be had.
int64_t bytesReadByProcess();
