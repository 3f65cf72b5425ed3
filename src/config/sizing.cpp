/*
 * Derives a virtual mode's size from the pixels and physical sizes of a reference and a target
 * display. Both are taken in their used orientation; the reference's pixels per millimetre give a
 * wanted width on the target, which is rounded up to the target's exact ratio with aligned sides.
 * Two strategies then round the scale and fit again. Failures return at once, so the order of
 * checks decides which error is seen.
 */
#include "config/sizing.h"

#include <cmath>
#include <limits>
#include <string>

namespace orvo::config {
namespace {

constexpr double kMaxDimension = 4294967295.0;

GeometryError pixels_zero(std::string_view subject) {
    return GeometryError(std::string(subject) + " pixel dimensions must be non-zero");
}

// The limits are spelled out in the text, so they have to change together with kMinPhysicalMm and
// kMaxPhysicalMm.
GeometryError out_of_mm_range(std::string_view subject) {
    return GeometryError(std::string(subject) + " must be finite and between 10 and 10000 mm");
}


std::uint64_t gcd64(std::uint64_t a, std::uint64_t b) {
    while (b != 0) {
        const std::uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// False means the product does not fit in 64 bits; the builtin reports the opposite.
bool checked_mul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    return !__builtin_mul_overflow(a, b, &out);
}

}  // namespace

bool in_physical_mm_range(double mm) { return std::isfinite(mm) && mm >= kMinPhysicalMm && mm <= kMaxPhysicalMm; }

Result<UsedPhysicalSize, GeometryError> physical_size_mm(const DisplayGeometry& g) {
    if (g.native_pixels.width == 0 || g.native_pixels.height == 0) return fail(pixels_zero("display"));
    // Checked even when width and height are given and the ratio goes unused.
    if (g.aspect_ratio && (g.aspect_ratio->width == 0 || g.aspect_ratio->height == 0))
        return fail(GeometryError("aspect ratio dimensions must be non-zero"));
    double width = 0.0;
    double height = 0.0;
    if (const auto* diag = std::get_if<DiagonalMm>(&g.physical)) {
        const double d = diag->diagonal;
        if (!in_physical_mm_range(d)) return fail(out_of_mm_range("diagonal"));
        double x = static_cast<double>(g.native_pixels.width);
        double y = static_cast<double>(g.native_pixels.height);
        if (g.aspect_ratio) {
            x = static_cast<double>(g.aspect_ratio->width);
            y = static_cast<double>(g.aspect_ratio->height);
        }
        // Splits the diagonal by similar triangles: 685.8 mm at 2560 x 1440 gives about 597.7 x
        // 336.2 mm.
        const double h = std::hypot(x, y);
        width = (x * d) / h;
        height = (d * y) / h;
    } else {
        const auto& dims = std::get<DimensionsMm>(g.physical);
        width = dims.width;
        height = dims.height;
    }
    // Swapping before the range checks makes the messages name the side as the display is used.
    if (swaps_axes(g.rotation)) std::swap(width, height);
    // A valid diagonal can still give a side that is too short: 10 mm at 16:9 is about 8.7 mm
    // wide.
    if (!in_physical_mm_range(width)) return fail(out_of_mm_range("physical width"));
    if (!in_physical_mm_range(height)) return fail(out_of_mm_range("physical height"));
    return UsedPhysicalSize{width, height};
}

Result<VirtualDimensions, GeometryError> fit_virtual_dimensions(double wanted,
                                                                std::uint32_t target_width,
                                                                std::uint32_t target_height,
                                                                std::uint32_t alignment) {
    if (!std::isfinite(wanted) || wanted < 1.0 || wanted > kMaxDimension)
        return fail(GeometryError("calculated dimension is outside the supported range"));
    std::uint64_t g = gcd64(target_width, target_height);
    // The divisor is zero only when both sides are; 1 avoids a division by zero below.
    if (g == 0) g = 1;
    const std::uint64_t a = target_width / g;
    const std::uint64_t b = target_height / g;
    const GeometryError overflow("calculated dimension overflowed");
    // Smallest count whose width reaches wanted. For 6115.97 and 3840 x 2160, reduced to 16:9, it
    // is 383; 9 x 383 is odd, so with alignment 2 the loop moves on to 384 and returns 6144 x
    // 3456.
    const double k_real = std::ceil(wanted / static_cast<double>(a));
    // Saturating conversion of the count to 64 bits.
    std::uint64_t n = k_real >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                      : k_real <= 0.0                  ? 0
                                                       : static_cast<std::uint64_t>(k_real);
    const std::uint64_t align = alignment == 0 ? 1 : alignment;
    // Ends within align steps, because a count divisible by align aligns both sides, unless an
    // overflow ends it sooner.
    for (;;) {
        std::uint64_t w = 0;
        std::uint64_t h = 0;
        if (!checked_mul(a, n, w) || !checked_mul(b, n, h)) return fail(overflow);
        if (w % align == 0 && h % align == 0) {
            if (w > 0xFFFFFFFFull || h > 0xFFFFFFFFull) return fail(overflow);
            return VirtualDimensions{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
        }
        // Without this, the count would wrap to 0 and the loop would accept 0 x 0.
        if (n == std::numeric_limits<std::uint64_t>::max()) return fail(overflow);
        ++n;
    }
}

Result<SizingResult, GeometryError> calculate_virtual_mode(const SizingRequest& request) {
    const std::uint32_t alignment = request.alignment;
    // Clearing the lowest set bit leaves zero only for zero or a power of two: 8 & 7 is 0, 6 & 5
    // is 4.
    if (alignment == 0 || alignment > 256 || (alignment & (alignment - 1)) != 0)
        return fail(GeometryError("alignment must be a power of two between 1 and 256"));
    if (request.preferred_refresh_millihz && *request.preferred_refresh_millihz == 0)
        return fail(GeometryError("preferred refresh must be non-zero when present"));

    const DisplayGeometry& ref = request.reference;
    const DisplayGeometry& tgt = request.target;
    if (ref.native_pixels.width == 0 || ref.native_pixels.height == 0)
        return fail(pixels_zero("display"));
    const std::uint32_t ref_width =
        swaps_axes(ref.rotation) ? ref.native_pixels.height : ref.native_pixels.width;
    if (tgt.native_pixels.width == 0 || tgt.native_pixels.height == 0)
        return fail(pixels_zero("display"));
    std::uint32_t tgt_width = tgt.native_pixels.width;
    std::uint32_t tgt_height = tgt.native_pixels.height;
    if (swaps_axes(tgt.rotation)) std::swap(tgt_width, tgt_height);

    auto ref_mm = physical_size_mm(ref);
    if (!ref_mm) return fail(std::move(ref_mm.error()));
    auto tgt_mm = physical_size_mm(tgt);
    if (!tgt_mm) return fail(std::move(tgt_mm.error()));

    // Pixels per millimetre of the reference times the target's millimetres.
    const double wanted = static_cast<double>(ref_width) / ref_mm->width_mm * tgt_mm->width_mm;
    // Runs for every strategy, so a width that cannot be fitted is an error even when a rounded
    // scale would replace it.
    auto fit = fit_virtual_dimensions(wanted, tgt_width, tgt_height, alignment);
    if (!fit) return fail(std::move(fit.error()));

    const double q = wanted / static_cast<double>(tgt_width);
    if (request.strategy == SizingStrategy::RoundedScale) {
        // Nearest quarter: q of about 1.593 gives 6.37, then 6, then 1.5. Below 0.125 the result
        // would be 0, so 0.25 is the floor.
        double s = std::round(q * 4.0) * 0.25;
        if (!(s > 0.25)) s = 0.25;
        fit = fit_virtual_dimensions(static_cast<double>(tgt_width) * s, tgt_width, tgt_height,
                                     alignment);
    } else if (request.strategy == SizingStrategy::IntegerScale) {
        double s = std::round(q);
        // Keeps the mode from falling below the target's own width; q under 0.5 would round to 0.
        if (!(s > 1.0)) s = 1.0;
        fit = fit_virtual_dimensions(static_cast<double>(tgt_width) * s, tgt_width, tgt_height,
                                     alignment);
    }
    if (!fit) return fail(std::move(fit.error()));
    if (fit->width == 0 || fit->height == 0) return fail(pixels_zero("calculated virtual mode"));

    SizingResult result;
    result.preferred_refresh_millihz = request.preferred_refresh_millihz;
    result.virtual_width = fit->width;
    result.virtual_height = fit->height;
    result.target_width = tgt_width;
    result.target_height = tgt_height;
    // Taken from the fitted size, not from s, since alignment may have raised it: 4096 over 1920
    // is about 2.133.
    result.scale_x = static_cast<double>(fit->width) / static_cast<double>(tgt_width);
    result.scale_y = static_cast<double>(fit->height) / static_cast<double>(tgt_height);
    return result;
}

}  // namespace orvo::config
