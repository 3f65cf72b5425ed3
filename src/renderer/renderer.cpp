/*
 * Starts a renderer thread, waits for its first frame, and later stops it within a time limit.
 * start_renderer gives the thread one sender for its start message and one for its final result;
 * once the first frame is reported, the result's receiver and the thread move into the
 * RendererHandle. A stop sets the shared flag, signals the wake event, waits for the result and
 * then joins, or detaches a thread that takes too long. The flags and the wake event are held by
 * shared pointers, so a detached thread can go on using them after the handle is gone.
 */
#include "renderer/renderer.h"

#include <fmt/format.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "diagnostics/diagnostics.h"
#include "diagnostics/left_threads.h"
#include "renderer/mirror_window.h"

namespace orvo::renderer {
namespace {

// A renderer thread that a stop left to end by itself: the exit waits for
// it, and ends the process at once when it has not ended within the limit.
// Never destroyed: the last thread reports to it during the exit.
diagnostics::LeftThreads& live_renderers() {
    static auto* live = new diagnostics::LeftThreads(diagnostics::module::renderer, text::kExitWithoutRenderer,
                                                     std::chrono::seconds(60));
    return *live;
}

// Registered at the first detach, after everything a renderer touches was
// made, so the wait runs before any of it is destroyed.
void wait_for_detached_at_exit() { live_renderers().leaving_one(); }

}  // namespace

void set_exit_wait_limit(std::chrono::nanoseconds limit) { live_renderers().set_exit_limit(limit); }

namespace {

struct ThreadShared {
    std::atomic<bool> panicked{false};
};

// Being noexcept, it must catch whatever the body or the callback throws; the flag `panicked`
// carries that to the stopping thread.
void renderer_thread_entry(RendererContext context, ResultChannel::Sender result_tx,
                           std::shared_ptr<std::atomic<bool>> panicked, RendererOptions options) noexcept {
    bool reported = false;
    try {
        RendererResult result;
        if (options.body) {
            result = options.body(context);
        } else {
            auto platform = options.platform ? options.platform : default_mirror_platform();
            // These are copies, so the context keeps its own start sender and callback for the
            // reports made after the window is gone.
            MirrorWindowInputs inputs{context.target, context.source, context.stop,
                                      context.wake, context.start,  context.callback};
            DrawBody draw = options.draw;
            if (!draw) {
                gpu_renderer::GpuRendererOptions gpu = options.gpu;
                draw = [gpu](const gpu_renderer::GpuRendererInputs& in) {
                    return gpu_renderer::run_gpu_renderer(in, gpu);
                };
            }
            result = run_mirror_window(*platform, std::move(inputs), draw);
        }
        // The start message goes first, so a start still waiting gets the renderer's own error
        // text instead of the early-exit one. After the first frame nobody reads it: the receiver
        // was local to start_renderer.
        if (!result) context.start.send(StartMessage{StartMessage::Kind::StartupFailed, result.error()});
        RendererResult copy = result;
        result_tx.send(std::move(copy));
        if (!result) {
            // Set before the call, so a callback that throws here is not called a second time from
            // the catch block.
            reported = true;
            if (context.callback && *context.callback) (*context.callback)(RendererEvent::error(result.error()));
        }
    } catch (...) {
        // Stored before the senders close, so a stop that sees the result channel disconnected
        // also sees the flag.
        panicked->store(true);
        // The session must hear of a renderer that died while it runs.
        if (!reported) {
            try {
                if (context.callback && *context.callback) {
                    (*context.callback)(RendererEvent::error(text::kThreadPanicked));
                }
            } catch (...) {
            }
        }
    }
    // The context's senders close the channels from this side here.
}

// Steps 2 to 5 of a stop: true once joined; the received result in `out`.
enum class StopOutcome { result, not_stopped, panicked };

StopOutcome stop_thread(std::atomic<bool>& stop, WakeEvent* wake, ResultChannel::Receiver& receiver,
                        std::thread& thread, std::atomic<bool>& panicked, std::chrono::nanoseconds timeout,
                        std::optional<RendererResult>& out) {
    // The flag is set before the wake, so the woken thread finds it set and does not go back to
    // waiting.
    stop.store(true);
    if (wake) (void)wake->set();
    auto status = receiver.recv_for(out, timeout);
    if (status != RecvStatus::value) {
        // The thread threw before it sent a result and is already on its way out, so it is joined.
        // A plain timeout goes on to the detach.
        if (status == RecvStatus::disconnected && panicked.load()) {
            thread.join();
            return StopOutcome::panicked;
        }
        wait_for_detached_at_exit();
        thread.detach();  // left to end by itself
        return StopOutcome::not_stopped;
    }
    thread.join();
    // Read only after the join: the callback runs after the result was sent, and if it throws, the
    // flag is set while the result is already here.
    return panicked.load() ? StopOutcome::panicked : StopOutcome::result;
}

Result<void, std::string> stop_renderer_after_failed_start(std::atomic<bool>& stop, WakeEvent* wake,
                                                           ResultChannel::Receiver& receiver, std::thread& thread,
                                                           std::atomic<bool>& panicked,
                                                           std::chrono::nanoseconds timeout) {
    // The renderer's own error is dropped, because the start has an error of its own to report.
    // Only a thread that hung or threw makes the cleanup fail.
    std::optional<RendererResult> discarded;
    switch (stop_thread(stop, wake, receiver, thread, panicked, timeout, discarded)) {
    case StopOutcome::not_stopped: return fail(std::string(text::kNotStopped));
    case StopOutcome::panicked: return fail(std::string(text::kThreadPanickedStopping));
    case StopOutcome::result: break;
    }
    return {};
}

// Empty after a full cleanup. Otherwise the start error grows, for example to "renderer exited
// before drawing its first frame; cleanup was incomplete: renderer thread panicked while
// stopping".
std::string cleanup_suffix(const Result<void, std::string>& cleanup) {
    return cleanup ? std::string() : text::kCleanupIncomplete(cleanup.error());
}

}  // namespace

RendererHandle::RendererHandle(RendererHandle&& other) noexcept
    : result_(std::move(other.result_)),
      stop_(std::move(other.stop_)),
      wake_(std::move(other.wake_)),
      thread_(std::move(other.thread_)),
      panicked_(std::move(other.panicked_)),
      stop_timeout_(other.stop_timeout_) {
    // A moved-from optional still holds an empty thread. Without the reset, running() would stay
    // true and the destructor would try to stop a renderer through pointers that have moved away.
    other.thread_.reset();
}

// Stops the renderer held so far before taking the other one, so it can block for that renderer's
// stop timeout. The self-check keeps an assignment to itself from stopping its own renderer.
RendererHandle& RendererHandle::operator=(RendererHandle&& other) noexcept {
    if (this == &other) return *this;
    (void)stop_renderer(*this);
    result_ = std::move(other.result_);
    stop_ = std::move(other.stop_);
    wake_ = std::move(other.wake_);
    thread_ = std::move(other.thread_);
    other.thread_.reset();
    panicked_ = std::move(other.panicked_);
    stop_timeout_ = other.stop_timeout_;
    return *this;
}

RendererHandle::~RendererHandle() { (void)stop_renderer(*this); }

// Leaves the thread in the handle, so a stop_renderer afterwards still waits for the result and
// joins.
void RendererHandle::signal_stop() noexcept {
    if (!thread_) return;
    stop_->store(true);
    if (wake_) (void)wake_->set();
}

Result<void, std::string> stop_renderer(RendererHandle& handle) {
    if (!handle.thread_) return {};
    // The thread leaves the handle before the wait, whatever the outcome. A second call therefore
    // returns success even when the first returned an error.
    std::thread thread = std::move(*handle.thread_);
    handle.thread_.reset();
    std::optional<RendererResult> received;
    switch (stop_thread(*handle.stop_, handle.wake_.get(), handle.result_, thread, *handle.panicked_,
                        handle.stop_timeout_, received)) {
    case StopOutcome::not_stopped: return fail(std::string(text::kNotStopped));
    case StopOutcome::panicked: return fail(std::string(text::kThreadPanicked));
    case StopOutcome::result: break;
    }
    // `received` holds a value here, since StopOutcome::result follows only from a received one.
    return std::move(*received);
}

Result<RendererHandle, std::string> start_renderer(const Rect& target, const Rect& source,
                                                   RendererCallback callback, const std::atomic<bool>& cancel,
                                                   const RendererOptions& options) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto platform = options.platform ? options.platform : default_mirror_platform();
    auto wake = platform->create_wake_event();
    if (!wake) return fail(text::kCreateWakeFailed(wake.error().text));

    auto [start_tx, start_rx] = StartChannel::make();
    auto [result_tx, result_rx] = ResultChannel::make(1);
    auto panicked = std::make_shared<std::atomic<bool>>(false);

    RendererOptions thread_options = options;
    // The thread must use the platform that made the wake event, so the choice made here is passed
    // on.
    thread_options.platform = platform;
    // The start sender moves away with the context, so the receiver sees a disconnect once the
    // thread has released its copies.
    RendererContext context{target, source, stop, *wake, std::move(start_tx), std::move(callback)};
    std::thread thread;
    // Counted before the thread exists and balanced by one ended(): in the thread after the entry
    // has returned, or in the catch block when no thread could be made.
    live_renderers().started();
    try {
        thread = std::thread([context = std::move(context), result_tx = std::move(result_tx), panicked,
                              thread_options = std::move(thread_options)]() mutable {
            // The context and the options are released inside the entry.
            renderer_thread_entry(std::move(context), std::move(result_tx), std::move(panicked),
                                  std::move(thread_options));
            live_renderers().ended();
        });
    } catch (const std::system_error& e) {
        live_renderers().ended();
        return fail(text::kThreadNotStarted(e.what()));
    }

    platform::Clock& clock = options.clock ? *options.clock : platform::default_clock();
    const auto deadline = clock.now() + options.limits.first_frame_timeout;
    // Moves the thread and the result receiver out or joins the thread, so it can run only once;
    // the loop returns right after it.
    auto handle_message = [&](const StartMessage& m) -> std::optional<Result<RendererHandle, std::string>> {
        if (m.kind == StartMessage::Kind::FirstFramePresented) {
            RendererHandle handle;
            handle.result_ = std::move(result_rx);
            handle.stop_ = stop;
            handle.wake_ = *wake;
            handle.thread_.emplace(std::move(thread));
            handle.panicked_ = panicked;
            handle.stop_timeout_ = options.limits.stop_timeout;
            return Result<RendererHandle, std::string>(std::move(handle));
        }
        // The renderer failed: it ends on its own after that.
        stop->store(true);
        (void)(*wake)->set();
        // The join also means that the error callback has finished by the time start_renderer
        // returns the error.
        thread.join();
        return Result<RendererHandle, std::string>(fail(m.error));
    };
    auto exited_early = [&]() -> Result<RendererHandle, std::string> {
        auto cleanup = stop_renderer_after_failed_start(*stop, wake->get(), result_rx, thread, *panicked,
                                                        options.limits.stop_timeout);
        return fail(text::kExitedEarly(cleanup_suffix(cleanup)));
    };

    // The first frame ends the wait as it arrives; the slices are only for
    // the cancel flag, which nothing signals.
    std::chrono::nanoseconds block{0};
    // The first pass polls with a zero wait. A waiting message is taken before the cancel flag and
    // the deadline are looked at, so a first frame that has arrived wins over both.
    for (;;) {
        std::optional<StartMessage> message;
        auto status = start_rx.recv_for(message, block);
        if (status == RecvStatus::value) return std::move(*handle_message(*message));
        if (status == RecvStatus::disconnected) return exited_early();
        if (cancel.load()) {
            auto cleanup = stop_renderer_after_failed_start(*stop, wake->get(), result_rx, thread, *panicked,
                                                            options.limits.stop_timeout);
            if (cleanup) return fail(std::string(text::kCancelled));
            return fail(fmt::format("{}; cleanup was incomplete: {}", text::kCancelled, cleanup.error()));
        }
        const auto now = clock.now();
        if (now >= deadline) {
            auto cleanup = stop_renderer_after_failed_start(*stop, wake->get(), result_rx, thread, *panicked,
                                                            options.limits.stop_timeout);
            return fail(text::kNoFirstFrame(cleanup_suffix(cleanup)));
        }
        // Cut to the time left, so the last wait does not run past the deadline: with 20 ms left,
        // the default 50 ms slice becomes 20 ms.
        block = clock.block_for(std::min<std::chrono::nanoseconds>(options.limits.first_frame_slice, deadline - now));
    }
}

}  // namespace orvo::renderer
