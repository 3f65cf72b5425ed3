// The scaling shader's HLSL text, compiled at run time (entry points
// "vertex_main" and "pixel_main").
#pragma once

#include <string_view>

namespace orvo::gpu_renderer {

std::string_view scaling_shader_source();

inline constexpr const char* kVertexEntry = "vertex_main";
inline constexpr const char* kPixelEntry = "pixel_main";
inline constexpr const char* kVertexProfile = "vs_5_0";
inline constexpr const char* kPixelProfile = "ps_5_0";

}  // namespace orvo::gpu_renderer
