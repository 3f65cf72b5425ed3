// The scaling shader computed on the CPU, in 32-bit floats at pixel centres,
// with bilinear weights rounded to 1/256 as the GPU's sampler does. The host
// build draws with it, and it is the reference the GPU output is held to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvo::gpu_renderer {

// 32-bit B8G8R8A8 pixels, rows `stride` bytes apart.
struct ImageView {
    const std::uint8_t* data = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4, tightly packed

    Image() = default;
    Image(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t{w} * h * 4) {}
    ImageView view() const { return {pixels.data(), width, height, std::size_t{width} * 4}; }
    std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return pixels.data() + (std::size_t{y} * width + x) * 4; }
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return pixels.data() + (std::size_t{y} * width + x) * 4;
    }
};

// True when the shader takes the area filter (with the fringe step) for
// this source and target size: 1.0001 < scale <= 2 on both axes.
bool uses_area_filter(std::uint32_t source_width, std::uint32_t source_height,
                      std::uint32_t target_width, std::uint32_t target_height);

// Scales `source` into `target` (which has its size set) exactly as the
// pixel shader does.
void scale_image(const ImageView& source, Image& target);

// One target pixel (x, y) of the shader, as floats in B, G, R, A order.
void shade_pixel(const ImageView& source, std::uint32_t target_width, std::uint32_t target_height,
                 std::uint32_t x, std::uint32_t y, float out_bgra[4]);

}  // namespace orvo::gpu_renderer
