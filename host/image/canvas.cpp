/*
 * Lends a canvas's pixels to pixman without copying them, and keeps the image until their address
 * or size changes.
 */
#include "image/canvas.h"

#include <pixman.h>

#include <string>

#include "base/error.h"

pixman_image* PixmanView::over(void* pixels, int width, int height) {
    if (image_ != nullptr && pixels == pixels_ && width == width_ && height == height_) return image_;
    release();
    image_ = pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height, static_cast<std::uint32_t*>(pixels),
                                      width * static_cast<int>(sizeof(Rgba)));
    if (image_ == nullptr) throw HostError("pixman cannot take a picture of " + std::to_string(width) + " x " + std::to_string(height));
    pixels_ = pixels, width_ = width, height_ = height;
    return image_;
}

void PixmanView::release() {
    if (image_ != nullptr) pixman_image_unref(image_);
    // Cleared so that the next over() makes a new image and a second release() does not unref this
    // one again.
    image_ = nullptr;
}
