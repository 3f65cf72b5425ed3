// The UI worker's thread: one message at a time from its channel (jobs from
// the UI thread, session events, stream-host results), the mapping session
// it owns, and the stream hosts of that session.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "app/displays.h"
#include "app/mapping_service.h"
#include "app/stream_hosts.h"
#include "common/channel.h"
#include "diagnostics/diagnostics.h"
#include "quick_access/status_texts.h"
#include "quick_access/ui_worker.h"

namespace orvo::quick_access {
namespace {

namespace diag = orvo::diagnostics;
using mapping::MappingError;
using mapping::MappingEvent;

// The serial names the start that the event belongs to, so an event that outlives its session can
// be told from one of the session now running.
struct SessionEventMessage {
    MappingEvent event;
    // Real serials begin at 1, so the default 0 matches no start.
    std::uint64_t session_serial = 0;
};
using UiWorkerMessage = std::variant<UiJob, SessionEventMessage, stream_host::StreamHostResult>;
using MessageSender = Sender<UiWorkerMessage>;

// The job end of the worker's channel as the UI thread sees it. Jobs share one queue with session
// events and host results, so each waits its turn behind the messages already there.
class ChannelJobSender final : public JobSender {
public:
    explicit ChannelJobSender(MessageSender sender) : sender_(std::move(sender)) {}
    bool send(UiJob job) override { return sender_.send(UiWorkerMessage{std::move(job)}); }

private:
    MessageSender sender_;
};

// The last two flags tell the phases apart: starting is inactive and busy, running is active and
// not busy, stopping is both, stopped is neither.
UiUpdate status(std::string_view title, std::string_view detail, std::string notice, bool active, bool busy) {
    return UiUpdate{UiUpdate::Status{std::string(title), std::string(detail), std::move(notice), active, busy}};
}

// The sink of one start: the session's events, on whichever thread they
// come, with the start's serial. Progress is only recorded.
mapping::MappingEventSink ui_event_sink(MessageSender sender, diag::MappingSessionId id, std::uint64_t serial) {
    // The sink owns copies of all it uses and touches no field of the Worker, because it may be
    // called on other threads.
    return mapping::MappingEventSink([sender = std::move(sender), id = std::move(id), serial](MappingEvent event) {
        if (const auto* progress = std::get_if<MappingEvent::TopologyProgress>(&event.value)) {
            diag::log_event(diag::LogLevel::debug, diag::module::mapping, mapping::stage::topology, id, progress->text);
            return;
        }
        // Logged before the send, since the pointer looks into the event that the send moves away.
        // An error of an ended session, which session_event drops, still gets its record this way.
        if (const auto* error = std::get_if<MappingEvent::RendererError>(&event.value))
            diag::log_event(diag::LogLevel::error, diag::module::renderer, "renderer", id,
                            fmt::format("group {}: {}", error->group_id, error->message));
        (void)sender.send(UiWorkerMessage{SessionEventMessage{std::move(event), serial}});
    });
}

// Owns the session and its hosts. Its methods run on the worker thread alone, so the fields need
// no lock; other threads reach it through the queue and the stop flag.
class Worker {
public:
    Worker(UiContext context, UiWorkerDeps deps, MessageSender self, std::shared_ptr<std::atomic<bool>> stop)
        : context_(std::move(context)), deps_(std::move(deps)), self_(std::move(self)), stop_(std::move(stop)) {
        // A host result only joins the queue here; stream_host_result handles it later, in turn
        // with the other messages.
        stream_host::StreamHostResultSender results = [sender = self_](stream_host::StreamHostResult result) {
            return sender.send(UiWorkerMessage{std::move(result)});
        };
        hosts_.emplace(std::move(results), deps_.stream_hosts);
    }

    void run(Receiver<UiWorkerMessage>& messages) {
        while (auto message = messages.receive()) {
            if (!handle(std::move(*message))) break;
        }
        // After a Shutdown job, stop_job has already emptied the session and its run, and the
        // resets below find nothing.
        hosts_->shutdown();
        // Held only when the channel failed: stopping it is the destructor's.
        session_.reset();
        run_.reset();
    }

private:
    void post(UiUpdate update) {
        if (deps_.post)
            deps_.post(std::move(update));
        else
            post_ui_update(context_, std::move(update));
    }

    // False when the loop is to end.
    bool handle(UiWorkerMessage message) {
        // The exit was asked: a stream host started from now on would
        // outlast it, however the messages before the Shutdown job go.
        if (stop_->load()) hosts_->end_launches();
        if (auto* job = std::get_if<UiJob>(&message)) return handle_job(std::move(*job));
        if (auto* event = std::get_if<SessionEventMessage>(&message)) {
            session_event(std::move(*event));
        } else {
            stream_host_result(std::get<stream_host::StreamHostResult>(message));
        }
        return true;
    }

    // The final branch takes every job not named before it, as Shutdown: a new kind of job without
    // its own branch would end the worker.
    bool handle_job(UiJob job) {
        if (std::holds_alternative<UiJob::Discover>(job.value)) {
            discover_displays_job(deps_, context_);
        } else if (auto* start = std::get_if<UiJob::Start>(&job.value)) {
            start_job(std::move(start->groups));
        } else if (std::holds_alternative<UiJob::Stop>(job.value)) {
            stop_job();
        } else if (auto* restart = std::get_if<UiJob::RestartStreamHost>(&job.value)) {
            // Without an active session the request is dropped.
            if (active_serial_) (void)hosts_->restart(restart->group_id, *active_serial_);
        } else {
            stop_job();
            return false;
        }
        return true;
    }

    // True only for the start whose session is held now. If start 1 was stopped and start 2 runs,
    // a late message with serial 1 compares 2 to 1 and is ignored.
    bool is_active(std::uint64_t serial) const { return session_ && active_serial_ == serial; }

    // A start while a session is held is ignored without a status.
    void start_job(std::vector<config::MappingGroupRequest> groups) {
        if (session_) return;
        // Ports are reserved before anything else, so a refusal ends the start with no session to
        // undo and no serial used.
        if (auto reserved = hosts_->reserve(groups); !reserved) {
            diag::log_event(diag::LogLevel::error, diag::module::controller, "sunshine-ports", std::nullopt,
                            reserved.error());
            post(status(status_text::kStopped, status_text::kPortsNotReserved, reserved.error(), false, false));
            return;
        }
        app::MappingRun run(diag::module::controller, {deps_.start_session, deps_.stop_session});
        run.record(diag::LogLevel::info, "start", diag::text::plan_requested(groups.size()));
        // Taken before the start because the sink carries it. A failed start uses its number up
        // too: if start 1 fails, the next is 2, and late events of 1 cannot match it.
        const std::uint64_t serial = ++session_serial_;
        for (const auto& group : groups)
            run.record(diag::LogLevel::info, mapping::stage::plan, config::describe_group_request(group));
        post(status(status_text::kStarting, status_text::kCreatingDisplay, "", false, true));

        // This call blocks the worker thread, so events sent meanwhile wait in the queue and are
        // read once the serial below is active. The groups are moved away here; their count and
        // descriptions must be recorded earlier.
        auto started = run.start(config::MappingPlan{std::move(groups)}, ui_event_sink(self_, run.id(), serial), stop_);
        active_serial_.reset();
        if (started) {
            // The stop flag may be set just as the start succeeds. The session is then undone here
            // and never stored, so the Shutdown job finds nothing to stop.
            if (stop_->load()) {
                (void)run.stop_for_shutdown(*started);
                return;
            }
            session_.emplace(std::move(*started));
            // The run that started the session is kept to stop it as well.
            run_ = std::make_unique<app::MappingRun>(std::move(run));
            run_->record(diag::LogLevel::info, "running", diag::text::mapping_is_active);
            post(status(status_text::kRunning, status_text::kMappingActive, "", true, false));
            active_serial_ = serial;
            return;
        }
        // The run has recorded the failure, or the shutdown that ended it.
        if (stop_->load()) return;
        post(status(status_text::kStopped, status_text::kStartFailed, mapping::display_mapping_error(started.error()),
                    false, false));
    }

    // Also called with nothing running: the hosts are still told to stop, but no status is posted.
    void stop_job() {
        hosts_->stop_all();
        active_serial_.reset();
        auto session = std::move(session_);
        auto run = std::move(run_);
        // Moving from an optional leaves it engaged, so without this reset is_active and start_job
        // would still see a session.
        session_.reset();
        run_.reset();
        if (!session) return;
        post(status(status_text::kStopping, status_text::kRestoring, "", true, true));
        if (auto stopped = run->stop(*session); stopped) {
            post(status(status_text::kStopped, "", "", false, false));
        } else {
            // A failed cleanup still ends as stopped, with the error as its notice. The session is
            // already given up, so a new start is accepted.
            post(status(status_text::kStopped, status_text::kCleanupErrors,
                        mapping::display_mapping_error(stopped.error()), false, false));
        }
    }

    void session_event(SessionEventMessage message) {
        if (!is_active(message.session_serial)) return;
        // The hosts read the group first, because the post below moves it away.
        if (auto* ready = std::get_if<MappingEvent::GroupReady>(&message.event.value)) {
            (void)hosts_->group_ready(*ready, message.session_serial);
            post(UiUpdate{UiUpdate::GroupReady{std::move(*ready)}});
        } else if (auto* rate = std::get_if<MappingEvent::FrameRate>(&message.event.value)) {
            // The rate is capped at three digits: 60 stays 60, 1200 becomes 999.
            post(UiUpdate{UiUpdate::GroupFps{rate->group_id, std::min<std::uint32_t>(rate->fps, 999)}});
        } else if (auto* error = std::get_if<MappingEvent::RendererError>(&message.event.value)) {
            renderer_failed(*error);
        }
    }

    // The sink has recorded the error; the session is stopped without a
    // "Stopping" status.
    void renderer_failed(const MappingEvent::RendererError& error) {
        hosts_->stop_all();
        auto session = std::move(session_);
        auto run = std::move(run_);
        session_.reset();
        run_.reset();
        std::string notice = error.message;
        // The session and run are used unchecked: session_event calls this only after is_active
        // has found a session. Further errors of the same session still in the queue then fail
        // that test, so only the first gives a notice.
        if (auto stopped = run->stop_after_error(*session); !stopped) {
            notice = fmt::format("{}; cleanup also failed: {}", error.message,
                                 mapping::display_mapping_error(stopped.error()));
        }
        // Destroyed before the post, so the UI hears "stopped" only when the session is gone.
        session.reset();
        post(status(status_text::kStopped, status_text::group_stopped(error.group_id), std::move(notice),
                    false, false));
        active_serial_.reset();
    }

    void stream_host_result(const stream_host::StreamHostResult& result) {
        // Results of an earlier session's launches reach neither the hosts nor the UI.
        if (!is_active(result.session_serial)) return;
        hosts_->launch_result(result);
        post(UiUpdate{UiUpdate::StreamHostStatus{result.stream_host_id, result.error(), result.deployed_port(),
                                                 result.group_id, result.port}});
    }

    UiContext context_;
    UiWorkerDeps deps_;
    MessageSender self_;
    // Shared with the UiWorker handle and set from outside this thread, hence atomic.
    std::shared_ptr<std::atomic<bool>> stop_;
    // Optional only because it is built in the constructor's body; it is filled from then on.
    std::optional<app::StreamHosts> hosts_;
    std::optional<mapping::MappingSession> session_;
    // Filled and emptied together with session_; the stop paths rely on it and test only the
    // session.
    std::unique_ptr<app::MappingRun> run_;
    std::uint64_t session_serial_ = 0;
    std::optional<std::uint64_t> active_serial_;
};

}  // namespace

// A failed read is both logged and posted; a read that succeeds is posted as a list even when it
// found no display.
void discover_displays_job(const UiWorkerDeps& deps, const UiContext& context) {
    auto read = deps.read_displays ? deps.read_displays() : app::list_displays();
    UiUpdate update;
    if (!read) {
        diag::log_event(diag::LogLevel::error, diag::module::controller, "display-discovery", std::nullopt,
                        read.error().display);
        update.value = UiUpdate::DiscoveryFailed{read.error().display};
    } else {
        update.value = UiUpdate::DisplayList{display_choices_from(*read)};
    }
    if (deps.post)
        deps.post(std::move(update));
    else
        post_ui_update(context, std::move(update));
}

UiWorker spawn_ui_worker(UiContext context, UiWorkerDeps deps) {
    auto [sender, receiver] = make_channel<UiWorkerMessage>();
    UiWorker worker;
    // Copies the sender, so it must come before the thread's closure takes the original.
    worker.jobs = std::make_shared<ChannelJobSender>(sender);
    worker.stop = std::make_shared<std::atomic<bool>>(false);
    try {
        worker.thread = std::thread([context = std::move(context), deps = std::move(deps), sender = std::move(sender),
                                     receiver = std::move(receiver), stop = worker.stop]() mutable {
            // Built on the new thread, so the work of its constructor does not hold up the caller.
            Worker body(std::move(context), std::move(deps), std::move(sender), stop);
            body.run(receiver);
        });
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "error: could not start the UI worker thread: %s\n", e.what());
        std::abort();
    }
    return worker;
}

SpawnUiWorker ui_worker_spawner(UiWorkerDeps deps) {
    // Each call passes a copy of the dependencies, so the spawner can be used more than once.
    return [deps = std::move(deps)](UiContext context) { return spawn_ui_worker(std::move(context), deps); };
}

}  // namespace orvo::quick_access
