// Where FFmpeg's log lines go. FFmpeg writes them to the process's standard error unless told otherwise, which in
// a host means into the host's own output. A module that links its own FFmpeg routes them: nowhere, unless a level
// is asked for.
#pragma once

// The environment variable that asks for FFmpeg's lines: one of FFmpeg's level names (panic, fatal, error, warning,
// info, verbose, debug, trace); each line at that level or a more severe one is then written.
constexpr const char* kFfmpegLogVariable = "ORBFX_FFMPEG_LOG";

// From now on every FFmpeg log line at or above `levelName` (null, empty or unknown: none) goes, formatted, to
// `write`, and nothing to standard error. Safe to call again, from any thread; the last call holds.
void routeFfmpegLog(void (*write)(const char* line), const char* levelName);
