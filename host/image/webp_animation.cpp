#include "image/webp_animation.h"

#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/error.h"

namespace {

// libwebp takes several large buffers for each frame it encodes and frees
// them again; glibc hands such blocks back to the system at once (and trims
// the heap's top), so that every frame would fault its pages in anew. Kept
// in the heap instead, each frame reuses the last one's.
void keep_freed_blocks_for_reuse() {
#ifdef __GLIBC__
    static const bool tuned = [] {
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
        return true;
    }();
    (void)tuned;
#endif
}

WebPConfig lossless_config() {
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw HostError("libwebp: the encoder's version does not match its header");
    // Lossless at little effort: gauge pictures are flat colours, which
    // compress well anyway, and the encoder must keep up with the frames.
    config.lossless = 1;
    config.method = 1;  // method 0 makes files about ten times larger
    config.quality = 0;
    config.exact = 1;  // keep the colour of see-through pixels as drawn
    return config;
}

// An animation that shows a still WebP picture for `duration_ms`, looping.
// The picture goes in twice, for half the time each: libwebp writes a
// single frame that fills the canvas as a still picture again.
bool as_still_animation(const WebPData& still, int duration_ms, WebPData& animation) {
    WebPMux* mux = WebPMuxNew();
    if (mux == nullptr) return false;
    bool made = true;
    for (int duration : {duration_ms / 2, duration_ms - duration_ms / 2}) {
        WebPMuxFrameInfo frame{};
        frame.bitstream = still;
        frame.id = WEBP_CHUNK_ANMF;
        frame.duration = duration;
        frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
        frame.blend_method = WEBP_MUX_NO_BLEND;
        made = made && WebPMuxPushFrame(mux, &frame, 1) == WEBP_MUX_OK;
    }
    WebPMuxAnimParams params{};
    params.loop_count = 0;  // for ever
    made = made && WebPMuxSetAnimationParams(mux, &params) == WEBP_MUX_OK && WebPMuxAssemble(mux, &animation) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    return made;
}

}  // namespace

WebpAnimation::WebpAnimation(int width, int height) : width_(width), height_(height) {
    keep_freed_blocks_for_reuse();
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) throw HostError("libwebp: the animation encoder's version does not match");
    options.anim_params.loop_count = 0;  // for ever
    options.allow_mixed = 0;
    encoder_ = WebPAnimEncoderNew(width, height, &options);
    if (encoder_ == nullptr) throw HostError("libwebp cannot start an animation of " + std::to_string(width) + " x " + std::to_string(height));
    picture_ = new WebPPicture;
    if (!WebPPictureInit(picture_)) {
        WebPAnimEncoderDelete(encoder_);
        delete picture_;
        throw HostError("libwebp: the picture's version does not match");
    }
    picture_->use_argb = 1;
    picture_->width = width;
    picture_->height = height;
    // The frame's pixels, taken once and filled anew for each frame.
    if (!WebPPictureAlloc(picture_)) {
        WebPAnimEncoderDelete(encoder_);
        delete picture_;
        throw HostError("libwebp cannot take a frame of " + std::to_string(width) + " x " + std::to_string(height) +
                        " (out of memory)");
    }
}

WebpAnimation::~WebpAnimation() {
    WebPPictureFree(picture_);
    delete picture_;
    WebPAnimEncoderDelete(encoder_);
}

void WebpAnimation::add(const Canvas& frame, int timestamp_ms) {
    if (frame.width() != width_ || frame.height() != height_)
        throw HostError("an animation frame of " + std::to_string(frame.width()) + " x " + std::to_string(frame.height()) +
                        " pixels among frames of " + std::to_string(width_) + " x " + std::to_string(height_));
    // libwebp's ARGB: alpha in the top byte, then red, green and blue. In
    // memory that is our pixel with red and blue swapped; four pixels at a
    // time where the processor has SSE2.
    for (int y = 0; y < height_; ++y) {
        const Rgba* in = frame.row(y);
        std::uint32_t* out = picture_->argb + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture_->argb_stride);
        int x = 0;
#ifdef __SSE2__
        const __m128i alpha_green = _mm_set1_epi32(static_cast<int>(0xff00ff00u));
        const __m128i red_blue = _mm_set1_epi32(0x00ff00ff);
        for (; x + 4 <= width_; x += 4) {
            __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            __m128i swapped = _mm_and_si128(pixels, red_blue);
            swapped = _mm_or_si128(_mm_slli_epi32(swapped, 16), _mm_srli_epi32(swapped, 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                             _mm_or_si128(_mm_and_si128(pixels, alpha_green), swapped));
        }
#endif
        for (; x < width_; ++x)
            out[x] = std::uint32_t{in[x].a} << 24 | std::uint32_t{in[x].r} << 16 | std::uint32_t{in[x].g} << 8 | in[x].b;
    }
    const WebPConfig config = lossless_config();
    if (!WebPAnimEncoderAdd(encoder_, picture_, timestamp_ms, &config))
        throw HostError(std::string("libwebp cannot encode a frame: ") + WebPAnimEncoderGetError(encoder_));
}

std::vector<std::uint8_t> WebpAnimation::finish(int end_ms) {
    if (!WebPAnimEncoderAdd(encoder_, nullptr, end_ms, nullptr))
        throw HostError(std::string("libwebp cannot end the animation: ") + WebPAnimEncoderGetError(encoder_));
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder_, &data))
        throw HostError(std::string("libwebp cannot assemble the animation: ") + WebPAnimEncoderGetError(encoder_));
    // Frames that are all alike come out as one still picture, which would
    // lose the animation's length and looping: it is made an animation again.
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data.bytes, data.size, &features) == VP8_STATUS_OK && !features.has_animation) {
        WebPData still = data;
        WebPDataInit(&data);
        bool made = as_still_animation(still, end_ms, data);
        WebPDataClear(&still);
        if (!made) throw HostError("libwebp cannot make an animation of one frame");
    }
    std::vector<std::uint8_t> bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return bytes;
}
