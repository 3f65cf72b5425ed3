#pragma once
// Multiplication that stops at the largest value instead of wrapping: the
// renderer's areas and frame counts multiply pixel counts.
#include <cstdint>
#include <limits>

namespace orvo::gpu_renderer {

inline std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

}  // namespace orvo::gpu_renderer
