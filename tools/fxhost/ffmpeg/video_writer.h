// Encodes frames (0x00RRGGBB, top row first) into a video file: H.264 (or MPEG-4 video where no H.264
// encoder is present, or the encoder named) with the audio as AAC (or the codec named) in MP4, MKV or MOV by the
// file's extension or the muxer named, or an animated GIF. The file is written through a ReplacingFile and takes
// its own name only when finish() succeeds; "-" streams to standard output instead.
#pragma once

#include <memory>
#include <string>

#include "tools/fxhost/frame_rate.h"
#include "tools/fxhost/pcm_audio.h"
#include "tools/fxhost/platform.h"
#include "tools/refhost/replacing_file.h"

struct VideoSettings {
    std::string encoder;      // FFmpeg's video encoder; empty for libx264, or mpeg4 where libx264 is missing
    int crf = -1;             // the encoder's constant-quality level; -1 for its default (18 for libx264)
    long long bitrate = 0;    // bits a second; 0 for the encoder's default
    std::string pixelFormat;  // FFmpeg's name; empty: RGB for lossless encoders, else 4:2:0 where taken
    std::string preset;       // the encoder's own preset; empty: "veryfast" for libx264, else its default
    std::string audioCodec;   // FFmpeg's audio encoder; empty for AAC
    std::string muxer;        // FFmpeg's muxer; empty: by the file's extension (Matroska for standard output)
    Overwrite overwrite = Overwrite::Refuse;
};

class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();  // an unfinished file is removed
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // `audio` (may be null; ignored for GIF) is muxed from its start for as long as the frames last: when a frame
    // is written, it holds the audio to that frame's end (silence past the audio's end), and still the samples
    // of the encoder's last unfinished block (1024 samples before the frame's end). MP4 and
    // MOV files get their index at the front (fast start), so that playback can begin before the whole file
    // has arrived.
    bool open(const std::string& path, int width, int height, FrameRate rate, const PcmAudio* audio,
              const VideoSettings& settings, std::string* error);
    bool writeFrame(const int* pixels, std::string* error);
    bool finish(std::string* error);
    // The video encoder in use, e.g. "libx264".
    std::string encoderName() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
