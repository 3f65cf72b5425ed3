/*
 * Resamples a four-channel image one target pixel at a time. A pixel takes one of two paths: a
 * single bilinear sample at its centre or, for a moderate reduction on both axes, an area average
 * built from four bilinear samples and then a step that tones down colour fringes. Both paths read
 * the source through the same clamped sampler, so the edge texels repeat outwards. Values stay
 * floats until the image loop rounds them to bytes.
 */
#include "gpu_renderer/cpu_scaler.h"

#include <algorithm>
#include <cmath>

namespace orvo::gpu_renderer {
namespace {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

// Coordinates outside the image take the nearest edge texel. Both source sides must be at least 1,
// because clamp needs an upper bound that is not below the lower one. The bytes lie in B, G, R, A
// order, hence the swapped indices.
Rgba texel(const ImageView& img, std::int64_t x, std::int64_t y) {
    x = std::clamp<std::int64_t>(x, 0, std::int64_t{img.width} - 1);
    y = std::clamp<std::int64_t>(y, 0, std::int64_t{img.height} - 1);
    const std::uint8_t* p = img.data + static_cast<std::size_t>(y) * img.stride + static_cast<std::size_t>(x) * 4;
    return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
}

// Bilinear sample with clamped addressing at texture coordinate (u, v);
// the weights have 8 fractional bits, rounded to nearest (ties to even),
// which is what the GPU samplers we hold it to do.
Rgba sample(const ImageView& img, float u, float v) {
    float tx = u * static_cast<float>(img.width) - 0.5f;
    float ty = v * static_cast<float>(img.height) - 0.5f;
    // With tx = -0.25, fx is -64: the shift gives x0 = -1 and the mask gives 192, a weight of 0.75
    // towards texel 0.
    float fx = std::nearbyint(tx * 256.0f);
    float fy = std::nearbyint(ty * 256.0f);
    std::int64_t qx = static_cast<std::int64_t>(fx);
    std::int64_t qy = static_cast<std::int64_t>(fy);
    std::int64_t x0 = qx >> 8;  // floor for negatives too
    std::int64_t y0 = qy >> 8;
    float ax = static_cast<float>(qx & 0xFF) / 256.0f;
    float ay = static_cast<float>(qy & 0xFF) / 256.0f;
    Rgba t00 = texel(img, x0, y0), t10 = texel(img, x0 + 1, y0);
    Rgba t01 = texel(img, x0, y0 + 1), t11 = texel(img, x0 + 1, y0 + 1);
    auto mix = [&](float a, float b, float c, float d) {
        float top = a + (b - a) * ax;
        float bottom = c + (d - c) * ax;
        return top + (bottom - top) * ay;
    };
    return {mix(t00.r, t10.r, t01.r, t11.r), mix(t00.g, t10.g, t01.g, t11.g),
            mix(t00.b, t10.b, t01.b, t11.b), mix(t00.a, t10.a, t01.a, t11.a)};
}

// Weights and normalised coordinates of the two samples that cover up to three texels along one
// axis.
struct Axis {
    float w0, w1, s0, s1;
};

// Finds the share of each texel in the span from first to last. The span must be above 0 and at
// most 2, so it touches no more than three texels. One bilinear sample placed between the first
// two centres fetches both in the ratio c0 to c1, and a second fetches the third. For 3 texels
// onto 2 pixels, pixel 0 spans 0 to 1.5: c0 = 2/3, c1 = 1/3, c2 = 0, so w0 = 1 and s0 = (0.5 +
// 1/3) / 3, about 0.278.
Axis area_axis(float first, float last, float extent) {
    float base = std::floor(first);
    float span = last - first;
    float c0 = std::max(0.0f, std::min(last, base + 1.0f) - std::max(first, base)) / span;
    float c1 = std::max(0.0f, std::min(last, base + 2.0f) - std::max(first, base + 1.0f)) / span;
    float c2 = std::max(0.0f, std::min(last, base + 3.0f) - std::max(first, base + 2.0f)) / span;
    Axis a;
    a.w0 = c0 + c1;
    a.w1 = c2;
    float blend = a.w0 > 0.0f ? c1 / a.w0 : 0.0f;
    a.s0 = (base + 0.5f + blend) / extent;
    a.s1 = (base + 2.5f) / extent;
    return a;
}

float saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

bool uses_area_filter(std::uint32_t sw, std::uint32_t sh, std::uint32_t tw, std::uint32_t th) {
    if (tw == 0 || th == 0) return false;
    float sx = static_cast<float>(sw) / static_cast<float>(tw);
    float sy = static_cast<float>(sh) / static_cast<float>(th);
    return sx > 1.0001f && sx <= 2.0f && sy > 1.0001f && sy <= 2.0f;
}

void shade_pixel(const ImageView& source, std::uint32_t tw, std::uint32_t th, std::uint32_t x,
                 std::uint32_t y, float out[4]) {
    const float ssx = static_cast<float>(source.width), ssy = static_cast<float>(source.height);
    const float tsx = static_cast<float>(tw), tsy = static_cast<float>(th);
    const float px = static_cast<float>(x), py = static_cast<float>(y);
    Rgba colour;
    if (uses_area_filter(source.width, source.height, tw, th)) {
        const float scx = ssx / tsx, scy = ssy / tsy;
        Axis ax = area_axis(px * scx, (px + 1.0f) * scx, ssx);
        Axis ay = area_axis(py * scy, (py + 1.0f) * scy, ssy);
        Rgba s00 = sample(source, ax.s0, ay.s0), s10 = sample(source, ax.s1, ay.s0);
        Rgba s01 = sample(source, ax.s0, ay.s1), s11 = sample(source, ax.s1, ay.s1);
        float k00 = ax.w0 * ay.w0, k10 = ax.w1 * ay.w0, k01 = ax.w0 * ay.w1, k11 = ax.w1 * ay.w1;
        Rgba area{s00.r * k00 + s10.r * k10 + s01.r * k01 + s11.r * k11,
                  s00.g * k00 + s10.g * k10 + s01.g * k01 + s11.g * k11,
                  s00.b * k00 + s10.b * k10 + s01.b * k01 + s11.b * k11,
                  s00.a * k00 + s10.a * k10 + s01.a * k01 + s11.a * k11};

        // Sub-pixel fringe suppression.
        float cx = (px + 0.5f) / tsx, cy = (py + 0.5f) / tsy;
        // Half a source texel to each side of the pixel centre. The two samples and the area
        // colour are then averaged with weights 1, 2, 1, along the row only.
        float half = 0.5f / ssx;
        Rgba left = sample(source, cx - half, cy), right = sample(source, cx + half, cy);
        Rgba low{(left.r + 2.0f * area.r + right.r) * 0.25f, (left.g + 2.0f * area.g + right.g) * 0.25f,
                 (left.b + 2.0f * area.b + right.b) * 0.25f, 0};
        float area_luma = area.r * 0.2126f + area.g * 0.7152f + area.b * 0.0722f;
        float low_luma = low.r * 0.2126f + low.g * 0.7152f + low.b * 0.0722f;
        float acr = area.r - area_luma, acg = area.g - area_luma, acb = area.b - area_luma;
        float lcr = low.r - low_luma, lcg = low.g - low_luma, lcb = low.b - low_luma;
        float saturation = std::max({low.r, low.g, low.b}) - std::min({low.r, low.g, low.b});
        float dr = acr - lcr, dg = acg - lcg, db = acb - lcb;
        float delta = std::sqrt(dr * dr + dg * dg + db * db);
        // neutral falls smoothly from 1 at a saturation of 0.04 to 0 at 0.18, so strongly coloured
        // places keep their colour. The gate also needs a colour difference, has its full strength
        // from delta = 0.125, and never passes 0.85.
        float t = saturate((saturation - 0.04f) / 0.14f);
        float neutral = 1.0f - t * t * (3.0f - 2.0f * t);
        float gate = saturate(delta * 8.0f) * neutral * 0.85f;
        // The luma of the area average goes in unchanged and only the colour offsets move towards
        // the smoothed ones, so detail in brightness is not blurred.
        colour.r = saturate(area_luma + acr + (lcr - acr) * gate);
        colour.g = saturate(area_luma + acg + (lcg - acg) * gate);
        colour.b = saturate(area_luma + acb + (lcb - acb) * gate);
        colour.a = area.a;
    } else {
        colour = sample(source, (px + 0.5f) / tsx, (py + 0.5f) / tsy);
    }
    out[0] = colour.b;
    out[1] = colour.g;
    out[2] = colour.r;
    out[3] = colour.a;
}

void scale_image(const ImageView& source, Image& target) {
    target.pixels.resize(std::size_t{target.width} * target.height * 4);
    float c[4];
    for (std::uint32_t y = 0; y < target.height; ++y) {
        std::uint8_t* row = target.pixels.data() + std::size_t{y} * target.width * 4;
        for (std::uint32_t x = 0; x < target.width; ++x) {
            shade_pixel(source, target.width, target.height, x, y, c);
            for (int k = 0; k < 4; ++k) {
                // Clamping first keeps the cast within a byte, and adding 0.5 before floor rounds
                // to nearest: 0.5 becomes 128.
                row[x * 4 + k] = static_cast<std::uint8_t>(std::floor(saturate(c[k]) * 255.0f + 0.5f));
            }
        }
    }
}

}  // namespace orvo::gpu_renderer
