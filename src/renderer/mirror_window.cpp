#include "renderer/mirror_window.h"

#include <fmt/format.h>

#include <thread>

#include "common/text.h"
#include "diagnostics/diagnostics.h"
#include "input/input_capture.h"
#include "renderer/mirror_platform.h"

namespace orvo::renderer {
namespace {

std::atomic<std::uint64_t> g_mirror_counter{1};

// Set by the window procedure when the window is told to close from
// outside the renderer (WM_CLOSE can be posted by any process).
thread_local bool t_closed = false;

// Tells the frame loop's reports to the session: the first frame over the
// start channel, the frame rates through the group's callback.
class ChannelReporter final : public gpu_renderer::FrameReporter {
public:
    ChannelReporter(StartChannel::Sender start, RendererCallback callback)
        : start_(std::move(start)), callback_(std::move(callback)) {}
    bool first_frame_presented() override {
        return start_.send(StartMessage{StartMessage::Kind::FirstFramePresented, {}});
    }
    void frame_rate(std::uint32_t fps) override {
        if (callback_ && *callback_) (*callback_)(RendererEvent::frame_rate(fps));
    }

private:
    StartChannel::Sender start_;
    RendererCallback callback_;
};

struct DrawWorkerShared {
    std::atomic<bool> panicked{false};
};

void draw_worker_entry(Channel<RendererResult>::Sender result, gpu_renderer::GpuRendererInputs inputs,
                       StartChannel::Sender start, RendererCallback callback, std::shared_ptr<WakeEvent> wake,
                       const DrawBody& draw, DrawWorkerShared& shared) noexcept {
    try {
        ChannelReporter reporter(std::move(start), std::move(callback));
        inputs.reporter = &reporter;
        RendererResult outcome = draw ? draw(inputs) : gpu_renderer::run_gpu_renderer(inputs);
        result.send(std::move(outcome));
    } catch (...) {
        shared.panicked.store(true);
    }
    // Wake the loop for a result and for an abnormal end alike, so a frozen
    // picture never stays up.
    result.reset();
    wake->set();
}

// Waits for the draw worker's result while the window's messages are still
// dispatched: a present into the window can need its thread, so blocking
// here alone could hold the draw worker (and so the stop) for good.
RecvStatus await_draw_worker(MirrorPlatform& platform, Channel<RendererResult>::Receiver& results, WakeEvent& wake,
                             std::optional<RendererResult>& out) {
    for (;;) {
        auto status = results.try_recv(out);
        if (status != RecvStatus::empty) return status;
        (void)platform.drain_messages();  // already stopping: a WM_QUIT changes nothing
        if (!platform.wait_messages_or_event(wake)) return results.recv(out);
    }
}

}  // namespace

Result<void, std::string> MirrorPlatform::install_input_hooks(WindowHandle window, const Rect& target,
                                                               const Rect& source, ModuleHandle module) {
    return input::install_input_hooks(window, target, source, module);
}
std::optional<std::intptr_t> MirrorPlatform::handle_input_message(std::uint32_t message,
                                                                 std::intptr_t lparam) noexcept {
    return input::handle_mirror_input_message(message, lparam);
}
void MirrorPlatform::flush_pending_cursor_move() noexcept { input::flush_pending_cursor_move(); }
void MirrorPlatform::release_capture() noexcept { input::release_capture(); }
void MirrorPlatform::remove_input_hooks() noexcept { input::remove_input_hooks(); }

std::u16string mirror_class_name(std::uint32_t process_id, std::uint64_t counter) {
    return utf8_to_utf16(fmt::format("ORVOMirrorWindow-{}-{}", process_id, counter));
}

std::uint64_t next_mirror_window_counter() { return g_mirror_counter.fetch_add(1); }

std::intptr_t mirror_window_proc(MirrorPlatform& platform, WindowHandle window, std::uint32_t message,
                                 std::uintptr_t wparam, std::intptr_t lparam) noexcept {
    try {
        if (auto handled = platform.handle_input_message(message, lparam)) return *handled;
        switch (message) {
        case kWmDestroy:
            platform.post_quit_message();
            return 0;
        case kWmClose:
            t_closed = true;
            platform.destroy_window(window);
            return 0;
        default:
            return platform.default_window_proc(window, message, wparam, lparam);
        }
    } catch (...) {
        return 0;
    }
}

Result<void, std::string> run_mirror_window(MirrorPlatform& platform, MirrorWindowInputs in,
                                            const DrawBody& draw) {
    t_closed = false;
    auto module = platform.module_handle();
    if (!module) return fail(fmt::format("GetModuleHandleW failed: {}", module.error().text));

    const std::u16string class_name = mirror_class_name(platform.process_id(), next_mirror_window_counter());
    if (auto reg = platform.register_class(class_name, *module); !reg) {
        return fail(fmt::format("RegisterClassW failed: {}", reg.text()));
    }
    auto window = platform.create_window(class_name, in.target, *module);
    if (!window) {
        platform.unregister_class(class_name, *module);
        return fail(fmt::format("CreateWindowExW failed: {}", window.error().text));
    }
    platform.show_window(*window);
    if (auto hooks = platform.install_input_hooks(*window, in.target, in.source, *module); !hooks) {
        platform.destroy_window(*window);
        platform.unregister_class(class_name, *module);
        platform.end_thread();
        return fail(std::move(hooks).error());
    }

    auto [result_tx, result_rx] = Channel<RendererResult>::make(1);
    gpu_renderer::GpuRendererInputs draw_inputs;
    draw_inputs.window = *window;
    draw_inputs.target_width = static_cast<std::uint32_t>(in.target.right - in.target.left);
    draw_inputs.target_height = static_cast<std::uint32_t>(in.target.bottom - in.target.top);
    draw_inputs.source = in.source;
    draw_inputs.stop = in.stop.get();
    DrawWorkerShared shared;
    std::thread worker;
    try {
        worker = std::thread(draw_worker_entry, std::move(result_tx), draw_inputs, in.start, in.callback, in.wake,
                             std::cref(draw), std::ref(shared));
    } catch (...) {
        // This thread then ends abnormally (its owner reports that), but
        // not with the desktop's input hooked or a window left up.
        platform.remove_input_hooks();
        platform.destroy_window(*window);
        platform.unregister_class(class_name, *module);
        platform.end_thread();
        throw;
    }

    std::optional<RendererResult> outcome;
    for (;;) {
        std::optional<RendererResult> taken;
        auto status = result_rx.try_recv(taken);
        if (status == RecvStatus::value) {
            outcome = std::move(taken);
            break;
        }
        if (status == RecvStatus::disconnected && shared.panicked.load()) break;
        if (in.stop->load()) {
            // The whole desktop's input must not wait on the draw worker.
            platform.release_capture();
            status = await_draw_worker(platform, result_rx, *in.wake, taken);
            if (status == RecvStatus::value) {
                outcome = std::move(taken);
            } else if (!shared.panicked.load()) {
                outcome = RendererResult(fail(std::string(text::kWorkerNoResult)));
            }
            break;
        }
        if (platform.drain_messages()) {
            in.stop->store(true);
            continue;
        }
        platform.flush_pending_cursor_move();
        if (auto waited = platform.wait_messages_or_event(*in.wake); !waited) {
            outcome = RendererResult(fail(fmt::format("MsgWaitForMultipleObjectsEx failed: {}", waited.text())));
            in.stop->store(true);
            platform.release_capture();
            std::optional<RendererResult> discarded;
            (void)result_rx.recv(discarded);
            break;
        }
    }
    // The worker always ends by itself: it has sent its result or died.
    worker.join();
    if (shared.panicked.load()) outcome = RendererResult(fail(std::string(text::kWorkerPanicked)));

    result_rx.reset();
    platform.remove_input_hooks();
    platform.destroy_window(*window);
    platform.unregister_class(class_name, *module);
    platform.end_thread();

    RendererResult final_result = outcome ? std::move(*outcome) : RendererResult(fail(std::string(text::kWorkerPanicked)));
    // A window closed from outside leaves the user's windows on a monitor
    // nobody sees: that is an error for the session, not a clean stop.
    if (final_result.ok() && t_closed) return fail(std::string(text::kWindowClosed));
    return final_result;
}

}  // namespace orvo::renderer
