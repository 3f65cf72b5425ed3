// Test images for the scaler tests of both builds, and the first DXGI
// output's desktop rectangle (Windows build).
#pragma once

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gpu_renderer/cpu_scaler.h"
#include "gpu_renderer/draw_error.h"

#ifdef _WIN32
#include <dxgi1_2.h>
#endif

namespace orvo::gpu_renderer {

using ImageMaker = std::function<Image(std::uint32_t, std::uint32_t)>;

// Each name is paired with a function that draws the picture at a requested size. The pixels
// depend on the size alone, so two calls with the same size give identical pictures.
inline std::vector<std::pair<std::string, ImageMaker>> test_images() {
    return {
        {"noise",
         [](std::uint32_t w, std::uint32_t h) {
             Image img(w, h);
             // The seed comes from the size, which keeps the noise repeatable: 4 x 2 starts the
             // generator at 4 * 7919 + 2 = 31678.
             std::mt19937 rng(w * 7919u + h);
             for (auto& p : img.pixels) p = static_cast<std::uint8_t>(rng());
             return img;
         }},
        {"rgb stripes",
         [](std::uint32_t w, std::uint32_t h) {
             // Sub-pixel rendered text: one channel lit per column.
             Image img(w, h);
             for (std::uint32_t y = 0; y < h; ++y) {
                 for (std::uint32_t x = 0; x < w; ++x) {
                     auto* p = img.at(x, y);
                     // Bands of four rows alternate between a dark ground of 20 with one channel
                     // at 230 and a light ground of 235 with one channel at 40. The lit index runs
                     // 2, 1, 0 over columns 0, 1, 2 and then repeats.
                     p[0] = p[1] = p[2] = (y / 4) % 2 ? 235 : 20;
                     p[2 - x % 3] = (y / 4) % 2 ? 40 : 230;
                     p[3] = 255;
                 }
             }
             return img;
         }},
        {"grey gradient",
         [](std::uint32_t w, std::uint32_t h) {
             Image img(w, h);
             for (std::uint32_t y = 0; y < h; ++y) {
                 for (std::uint32_t x = 0; x < w; ++x) {
                     auto* p = img.at(x, y);
                     // The last column reaches exactly 255: a width of 5 gives 0, 63, 127, 191,
                     // 255. A width of 1 divides by 1 instead of 0 and gives 0.
                     p[0] = p[1] = p[2] = static_cast<std::uint8_t>((x * 255u) / (w > 1 ? w - 1 : 1));
                     p[3] = 255;
                 }
             }
             return img;
         }},
    };
}

#ifdef _WIN32
// Whichever of the factory, adapter or output cannot be had, the rectangle is returned as
// constructed. Each interface is released only on the path that obtained it, in reverse order.
inline Rect first_output_rect() {
    Rect out;
    IDXGIFactory1* factory = nullptr;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) return out;
    IDXGIAdapter1* adapter = nullptr;
    if (SUCCEEDED(factory->EnumAdapters1(0, &adapter))) {
        IDXGIOutput* output = nullptr;
        if (SUCCEEDED(adapter->EnumOutputs(0, &output))) {
            DXGI_OUTPUT_DESC desc{};
            output->GetDesc(&desc);
            out = {desc.DesktopCoordinates.left, desc.DesktopCoordinates.top, desc.DesktopCoordinates.right,
                   desc.DesktopCoordinates.bottom};
            output->Release();
        }
        adapter->Release();
    }
    factory->Release();
    return out;
}
#endif

}  // namespace orvo::gpu_renderer
