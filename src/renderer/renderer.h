// The renderer of one mirror group: a thread that owns the group's mirror
// window and draws the virtual display into it, scaled. start_renderer
// returns once the first frame is presented; stop_renderer (or destroying
// the handle) stops the thread again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/format_text.h"
#include "platform/clock.h"
#include "common/result.h"
#include "gpu_renderer/gpu_renderer.h"
#include "common/channel.h"
#include "renderer/mirror_platform.h"

namespace orvo::renderer {

// What a group's renderer reports: a frame rate now and then (on the draw
// worker's thread), or the error it ended with (on the renderer thread).
struct RendererEvent {
    enum class Kind { FrameRate, Error };
    Kind kind = Kind::FrameRate;
    std::uint32_t fps = 0;    // FrameRate
    std::string message;      // Error

    static RendererEvent frame_rate(std::uint32_t fps) { return {Kind::FrameRate, fps, {}}; }
    static RendererEvent error(std::string message) { return {Kind::Error, 0, std::move(message)}; }
};

// The group's renderer callback; called from two threads at once, so it
// must be safe for that. The renderer keeps one reference while it runs.
using RendererCallback = std::shared_ptr<const std::function<void(const RendererEvent&)>>;

struct StartMessage {
    enum class Kind { FirstFramePresented, StartupFailed };
    Kind kind = Kind::FirstFramePresented;
    std::string error;  // StartupFailed
};
using StartChannel = Channel<StartMessage>;
using RendererResult = Result<void, std::string>;
using ResultChannel = Channel<RendererResult>;

// The lifecycle's limits; tests shorten them.
struct RendererLimits {
    std::chrono::nanoseconds first_frame_timeout = std::chrono::seconds(10);
    std::chrono::nanoseconds first_frame_slice = std::chrono::milliseconds(50);
    std::chrono::nanoseconds stop_timeout = std::chrono::seconds(2);
};

// What the renderer thread's body receives.
struct RendererContext {
    Rect target;
    Rect source;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<WakeEvent> wake;
    StartChannel::Sender start;
    RendererCallback callback;
};

// What the draw worker runs (run_gpu_renderer unless a test says otherwise).
using DrawBody = std::function<Result<void, std::string>(const gpu_renderer::GpuRendererInputs&)>;
using RendererBody = std::function<Result<void, std::string>(RendererContext&)>;

struct RendererOptions {
    RendererLimits limits;
    std::shared_ptr<MirrorPlatform> platform;  // nullptr: default_mirror_platform()
    RendererBody body;                         // nullptr: the mirror window
    DrawBody draw;                             // nullptr: run_gpu_renderer with `gpu`
    gpu_renderer::GpuRendererOptions gpu;
    std::shared_ptr<platform::Clock> clock;    // nullptr: platform::default_clock()
};

// A running renderer. Destroying it stops the renderer (the result is
// ignored); a renderer that does not stop within the limit is left to end
// by itself.
class RendererHandle {
public:
    RendererHandle(RendererHandle&& other) noexcept;
    RendererHandle& operator=(RendererHandle&& other) noexcept;
    RendererHandle(const RendererHandle&) = delete;
    RendererHandle& operator=(const RendererHandle&) = delete;
    ~RendererHandle();

    // Sets the stop flag and signals the wake event without waiting, so
    // several renderers can begin their teardown together.
    void signal_stop() noexcept;
    // True until the first stop took the thread out.
    bool running() const { return thread_.has_value(); }

private:
    friend Result<RendererHandle, std::string> start_renderer(const Rect&, const Rect&,
                                                              RendererCallback, const std::atomic<bool>&,
                                                              const RendererOptions&);
    friend Result<void, std::string> stop_renderer(RendererHandle&);
    RendererHandle() = default;

    ResultChannel::Receiver result_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<WakeEvent> wake_;
    std::optional<std::thread> thread_;
    std::shared_ptr<std::atomic<bool>> panicked_;
    std::chrono::nanoseconds stop_timeout_ = std::chrono::seconds(2);
};

// Starts the renderer for a mirror group whose physical target display has
// the desktop rectangle `target` and whose virtual display has `source`,
// and waits on its channel (up to 10 s of the options' clock, looking at
// `cancel` every 50 ms) for its first presented frame.
// `cancel` is only read. Errors are the renderer's own text or the start's.
Result<RendererHandle, std::string> start_renderer(const Rect& target, const Rect& source,
                                                   RendererCallback callback, const std::atomic<bool>& cancel,
                                                   const RendererOptions& options = {});

// Stops the renderer and waits up to 2 s for its result. Success, the
// renderer's own error, or the stop's. Later calls return success at once.
Result<void, std::string> stop_renderer(RendererHandle& handle);

// How long the process's exit waits for the renderer threads that a stop
// left to end by themselves (60 s) before it ends without them, with exit
// code 1, a warning and an ERROR record; tests shorten it.
void set_exit_wait_limit(std::chrono::nanoseconds limit);

namespace text {
inline constexpr std::string_view kExitWithoutRenderer = "a renderer thread did not end; the process ends without it";
inline constexpr FormatText<std::string_view> kCreateWakeFailed = "CreateEventW(renderer wake) failed: {}";
inline constexpr const char* kCancelled = "renderer startup was cancelled";
inline constexpr FormatText<std::string_view> kCleanupIncomplete = "; cleanup was incomplete: {}";
inline constexpr FormatText<std::string_view> kNoFirstFrame = "renderer did not receive and draw a first frame within 10 seconds{}";
inline constexpr FormatText<std::string_view> kExitedEarly = "renderer exited before drawing its first frame{}";
inline constexpr const char* kNotStopped = "renderer did not stop within 2 seconds";
inline constexpr const char* kThreadPanicked = "renderer thread panicked";
inline constexpr const char* kThreadPanickedStopping = "renderer thread panicked while stopping";
inline constexpr FormatText<std::string_view> kThreadNotStarted = "renderer thread could not be started: {}";
inline constexpr const char* kWorkerPanicked = "renderer draw worker panicked";
inline constexpr const char* kWorkerNoResult = "renderer draw worker exited without a result";
inline constexpr const char* kWindowClosed = "mirror window was closed";
}  // namespace text

}  // namespace orvo::renderer
