/*
 * Runs mapping sessions for a front end and logs how they start and stop under one module name and
 * session id. A session returned by the start is handed back by the caller to one of three stops,
 * which share one path for failures and differ in what they record on success. The rest builds a
 * one-group plan and filters session events down to what a console run shows.
 */
#include "app/mapping_service.h"

namespace orvo::app {

namespace diag = orvo::diagnostics;

// Delegates first so that the id is drawn and the module stored, then adds the functions; the
// other constructor leaves both empty, which selects the mapping module's own.
MappingRun::MappingRun(std::string_view module, SessionFunctions functions)
    : MappingRun(module, diag::new_mapping_session_id()) {
    functions_ = std::move(functions);
}

// `module_` is a view, so the text behind `module` must outlive the run.
MappingRun::MappingRun(std::string_view module, diag::MappingSessionId id) : module_(module), id_(std::move(id)) {}

void MappingRun::record(diag::LogLevel level, std::string_view stage, std::string_view message) const {
    diag::log_event(level, module_, stage, id_, message);
}

void MappingRun::record_error(const mapping::MappingError& error) const {
    record(diag::LogLevel::error, error.stage, mapping::display_mapping_error(error));
}

Result<mapping::MappingSession, mapping::MappingError> MappingRun::start(config::MappingPlan plan,
                                                                         mapping::MappingEventSink sink,
                                                                         std::shared_ptr<std::atomic<bool>> cancel,
                                                                         mapping::SessionEnv env) const {
    // The flag is read again after a failed start, so a null one is replaced, and it is copied
    // rather than moved into the call below.
    if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
    // `env` reaches only the mapping module's own start; a substituted function runs without it.
    auto session = functions_.start
                       ? functions_.start(std::move(plan), std::move(sink), cancel)
                       : mapping::start_mapping_session(std::move(plan), std::move(sink), cancel, std::move(env));
    if (session) return session;
    const mapping::MappingError& error = session.error();
    // All three conditions are needed: with the flag set, a failure in another stage or one with
    // an incomplete rollback is still recorded as an error.
    if (cancel->load() && error.stage == mapping::stage::cancelled && !error.rollback_incomplete) {
        record(diag::LogLevel::info, "shutdown", diag::text::cancelled_during_shutdown);
    } else {
        record_error(error);
    }
    return session;
}

Result<void, mapping::MappingError> MappingRun::stop_session(mapping::MappingSession& session) const {
    // Failures are recorded here once, so the public stops add a record only on success.
    auto stopped = functions_.stop ? functions_.stop(session) : mapping::stop_mapping_session(session);
    if (!stopped) record_error(stopped.error());
    return stopped;
}

Result<void, mapping::MappingError> MappingRun::stop(mapping::MappingSession& session) const {
    auto stopped = stop_session(session);
    if (stopped) record(diag::LogLevel::info, mapping::stage::stop, diag::text::mapping_stopped);
    return stopped;
}

Result<void, mapping::MappingError> MappingRun::stop_for_shutdown(mapping::MappingSession& session) const {
    auto stopped = stop_session(session);
    if (stopped) record(diag::LogLevel::info, "shutdown", diag::text::completed_during_shutdown);
    return stopped;
}

Result<void, mapping::MappingError> MappingRun::stop_after_error(mapping::MappingSession& session) const {
    return stop_session(session);
}

mapping::MappingEventSink renderer_event_adapter(RendererReportCallback callback) {
    using mapping::MappingEvent;
    using mapping::RendererEvent;
    // The closure shares ownership of the callback, which keeps it alive as long as the sink. It
    // is called unchecked, so neither the pointer nor the function in it may be empty.
    return mapping::MappingEventSink([callback = std::move(callback)](MappingEvent event) {
        if (const auto* rate = std::get_if<MappingEvent::FrameRate>(&event.value)) {
            if (rate->group_id == 0) (*callback)(RendererEvent{RendererEvent::FrameRate{rate->fps}});
        } else if (const auto* error = std::get_if<MappingEvent::RendererError>(&event.value)) {
            if (error->group_id == 0) (*callback)(RendererEvent{RendererEvent::Error{error->message}});
        }
    });
}

Result<config::MappingPlan, mapping::MappingError> target_plan(std::string target_id, config::VirtualMode mode) {
    config::MappingPlan plan;
    // The group gets id 0, the one id that renderer_event_adapter lets through.
    plan.groups.push_back(
        config::MappingGroupRequest{0, mode, config::Rotation::Deg0, config::MirrorRoute{std::move(target_id)}});
    if (auto valid = config::validate_mapping_plan(plan); !valid) return fail(std::move(valid).error());
    return plan;
}

}  // namespace orvo::app
