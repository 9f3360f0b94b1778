/*
 * Encodes equally sized canvases into an endlessly looping, lossless WebP animation in memory. The
 * constructor sets up one encoder and one picture, add converts a frame into that picture and
 * hands it to the encoder, and finish closes the sequence and returns the bytes. Frames go in by
 * order of time, and finish comes after the last of them.
 */
#include "render/webp_animation.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <string>

#include "core/error.h"

namespace {

WebPConfig lossless_config() {
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw HostError("libwebp: the encoder's version does not match its header");
    // Lossless at little effort: gauge pictures are flat colours, which
    // compress well anyway, and the encoder must keep up with the frames.
    config.lossless = 1;
    config.method = 1;  // method 0 makes files about ten times larger
    // In lossless mode quality sets the compression effort, not the fidelity, so 0 loses no
    // detail.
    config.quality = 0;
    config.exact = 1;  // keep the colour of see-through pixels as drawn
    return config;
}

}  // namespace

WebpAnimation::WebpAnimation(int width, int height) : width_(width), height_(height) {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) throw HostError("libwebp: the animation encoder's version does not match");
    options.anim_params.loop_count = 0;  // for ever
    // Mixing would let the encoder choose lossy compression for single frames.
    options.allow_mixed = 0;
    encoder_ = WebPAnimEncoderNew(width, height, &options);
    if (encoder_ == nullptr) throw HostError("libwebp cannot start an animation of " + std::to_string(width) + " x " + std::to_string(height));
    picture_ = new WebPPicture;
    if (!WebPPictureInit(picture_)) {
        // The destructor does not run when a constructor throws, so both objects are released by
        // hand.
        WebPAnimEncoderDelete(encoder_);
        delete picture_;
        throw HostError("libwebp: the picture's version does not match");
    }
    // Keeps the imported pixels as ARGB; the YUV form would already lose colour detail.
    picture_->use_argb = 1;
    picture_->width = width;
    picture_->height = height;
}

WebpAnimation::~WebpAnimation() {
    // Frees the pixel buffer inside the picture; the struct itself came from new and is deleted
    // separately.
    WebPPictureFree(picture_);
    delete picture_;
    WebPAnimEncoderDelete(encoder_);
}

void WebpAnimation::add(const Canvas& frame, int timestamp_ms) {
    if (frame.width() != width_ || frame.height() != height_)
        throw HostError("an animation frame of " + std::to_string(frame.width()) + " x " + std::to_string(frame.height()) +
                        " pixels among frames of " + std::to_string(width_) + " x " + std::to_string(height_));
    // The stride is exactly width_ pixels, so the canvas rows must lie back to back from row 0.
    // Each import replaces the previous frame's buffer.
    if (!WebPPictureImportRGBA(picture_, reinterpret_cast<const std::uint8_t*>(frame.row(0)),
                               width_ * static_cast<int>(sizeof(Rgba))))
        throw HostError("libwebp cannot take a frame (out of memory)");
    const WebPConfig config = lossless_config();
    if (!WebPAnimEncoderAdd(encoder_, picture_, timestamp_ms, &config))
        throw HostError(std::string("libwebp cannot encode a frame: ") + WebPAnimEncoderGetError(encoder_));
}

std::vector<std::uint8_t> WebpAnimation::finish(int end_ms) {
    // A null frame marks the end and so gives the last frame its duration: one added at 900 with
    // end_ms 1000 shows for 100 ms.
    if (!WebPAnimEncoderAdd(encoder_, nullptr, end_ms, nullptr))
        throw HostError(std::string("libwebp cannot end the animation: ") + WebPAnimEncoderGetError(encoder_));
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder_, &data))
        throw HostError(std::string("libwebp cannot assemble the animation: ") + WebPAnimEncoderGetError(encoder_));
    // Copied out because the assembled buffer belongs to libwebp and is released by WebPDataClear.
    std::vector<std::uint8_t> bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return bytes;
}
