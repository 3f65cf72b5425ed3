/*
 * Checks the renderer's inputs, where the first failing check decides the text, and words the
 * error for a source rectangle that no output matches.
 */
#include <fmt/format.h>

#include "gpu_renderer/gpu_renderer.h"

namespace orvo::gpu_renderer {

std::optional<std::string> check_gpu_inputs(const GpuRendererInputs& inputs) {
    if (inputs.window == 0) return std::string(text::kNullWindow);
    if (inputs.target_width == 0 || inputs.target_height == 0) return std::string(text::kZeroTarget);
    // Refuses inverted rectangles as well as those with no width or height.
    if (!(inputs.source.right > inputs.source.left && inputs.source.bottom > inputs.source.top)) {
        return std::string(text::kEmptySource);
    }
    return std::nullopt;
}

std::string no_output_text(const Rect& s) {
    return text::kNoOutput(s.left, s.top, s.right, s.bottom);
}

}  // namespace orvo::gpu_renderer
