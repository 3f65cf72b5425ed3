// The draw worker's body: find the output that shows the group's virtual
// display, make a device on its adapter, duplicate the output, build the
// drawing pipeline for the mirror window and run the frame loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "gpu_renderer/frame_loop.h"
#include "platform/fs.h"

namespace orvo::gpu_renderer {

struct GpuRendererInputs {
    std::uintptr_t window = 0;  // the mirror window (HWND as an integer)
    std::uint32_t target_width = 0;
    std::uint32_t target_height = 0;
    Rect source;  // the virtual display's desktop rectangle
    const std::atomic<bool>* stop = nullptr;
    FrameReporter* reporter = nullptr;
};

// Windows build: makes the duplication of the chosen output (the product
// calls IDXGIOutput1::DuplicateOutput; tests hand out textures of their own).
class DuplicationFactory;

struct GpuRendererOptions {
    LoopSettings loop;
    platform::Environment* environment = nullptr;  // nullptr: the process environment
    std::shared_ptr<DuplicationFactory> duplication;  // nullptr: the output's own
};

// Success once the stop flag ended the frame loop, or the one error text.
Result<void, std::string> run_gpu_renderer(const GpuRendererInputs& inputs,
                                           const GpuRendererOptions& options = {});

// The input checks, in order; the text of the first that fails.
std::optional<std::string> check_gpu_inputs(const GpuRendererInputs& inputs);

// "no DXGI output matches source rectangle ({}, {})-({}, {})".
std::string no_output_text(const Rect& source);

}  // namespace orvo::gpu_renderer
