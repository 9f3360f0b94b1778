// An animated WebP read back as the tests check it: libwebp's own animation
// decoder, every stored frame as RGBA rows (libwebp merges frames that are
// alike, so a stored frame may stand for several shown ones).
#pragma once

#include <webp/demux.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/file_bytes.h"

struct DecodedAnimation {
    bool readable = false;  // false: no animated WebP at all
    int width = 0, height = 0, loop_count = -1;
    std::vector<int> timestamps;                    // when each stored frame ends, ms
    std::vector<std::vector<std::uint8_t>> frames;  // RGBA rows, width x height each
};

inline DecodedAnimation decode_animation(const std::filesystem::path& file) {
    std::vector<std::uint8_t> bytes = file_bytes(file);
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    DecodedAnimation decoded;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) return decoded;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    decoded.readable = true;
    decoded.width = static_cast<int>(info.canvas_width);
    decoded.height = static_cast<int>(info.canvas_height);
    decoded.loop_count = static_cast<int>(info.loop_count);
    const std::size_t frame_bytes = 4 * static_cast<std::size_t>(info.canvas_width) * info.canvas_height;
    std::uint8_t* pixels = nullptr;
    int timestamp = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) {
        decoded.timestamps.push_back(timestamp);
        decoded.frames.emplace_back(pixels, pixels + frame_bytes);
    }
    WebPAnimDecoderDelete(decoder);
    return decoded;
}
