// An animated WebP picture built frame by frame with libwebp's animation
// encoder, lossless so that every frame shows the host's pixels exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "image/canvas.h"

struct WebPAnimEncoder;
struct WebPPicture;

class WebpAnimation {
public:
    // Frames of `width` x `height` pixels. Throws HostError when the
    // encoder cannot start.
    WebpAnimation(int width, int height);
    ~WebpAnimation();
    WebpAnimation(const WebpAnimation&) = delete;
    WebpAnimation& operator=(const WebpAnimation&) = delete;

    // The frame shown from `timestamp_ms` on; timestamps grow.
    void add(const Canvas& frame, int timestamp_ms);
    // The file's bytes, the last frame shown until `end_ms`.
    std::vector<std::uint8_t> finish(int end_ms);

private:
    int width_;
    int height_;
    WebPAnimEncoder* encoder_ = nullptr;
    WebPPicture* picture_ = nullptr;
};
