#include "image/webp_animation.h"

#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <string>

#include "base/error.h"

namespace {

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
    if (!WebPPictureImportRGBA(picture_, reinterpret_cast<const std::uint8_t*>(frame.row(0)),
                               width_ * static_cast<int>(sizeof(Rgba))))
        throw HostError("libwebp cannot take a frame (out of memory)");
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
