// The renderer thread's body: the mirror window over the physical target,
// the input capture on it, the draw worker, and the message loop that runs
// until a stop, a close of the window, or the end of the draw worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "renderer/renderer.h"

namespace orvo::renderer {

struct MirrorWindowInputs {
    Rect target;
    Rect source;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<WakeEvent> wake;
    StartChannel::Sender start;
    RendererCallback callback;
};

// Returns only once the draw worker has ended and the window is gone.
Result<void, std::string> run_mirror_window(MirrorPlatform& platform, MirrorWindowInputs inputs,
                                            const DrawBody& draw);

// The window procedure of every mirror window (the platform's own procedure
// calls it on the renderer thread). Never throws.
std::intptr_t mirror_window_proc(MirrorPlatform& platform, WindowHandle window, std::uint32_t message,
                                 std::uintptr_t wparam, std::intptr_t lparam) noexcept;

// "ORVOMirrorWindow-{process id}-{counter}".
std::u16string mirror_class_name(std::uint32_t process_id, std::uint64_t counter);
// The next value of the process-wide mirror window counter (first 1).
std::uint64_t next_mirror_window_counter();

}  // namespace orvo::renderer
