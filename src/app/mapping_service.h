// The mapping service of the front ends: a run's session id and the
// records it carries, the starts from a plan or from a saved target (each
// with a cancel flag and an event sink), the stop, and the adapter that
// hands a console run group 0's renderer reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_error.h"
#include "common/result.h"
#include "config/plan.h"
#include "diagnostics/diagnostics.h"
#include "mapping/session.h"

namespace orvo::app {

// How a run starts and stops its session: the mapping module's own unless
// a front end's tests give others.
struct SessionFunctions {
    std::function<Result<mapping::MappingSession, mapping::MappingError>(
        config::MappingPlan, mapping::MappingEventSink, std::shared_ptr<std::atomic<bool>>)>
        start;
    std::function<Result<void, mapping::MappingError>(mapping::MappingSession&)> stop;
};

// One mapping run of a front end: the session id that every record of the
// run carries and the module its records are written under ("mapping" for
// the console, "controller" for the Quick Access UI), and the records of
// its start and stop.
class MappingRun {
public:
    // Takes the next session id of the process.
    explicit MappingRun(std::string_view module, SessionFunctions functions = {});
    MappingRun(std::string_view module, diagnostics::MappingSessionId id);

    const diagnostics::MappingSessionId& id() const { return id_; }
    std::string_view module() const { return module_; }

    void record(diagnostics::LogLevel level, std::string_view stage, std::string_view message) const;
    // ERROR record of the error's display text with the error's stage.
    void record_error(const mapping::MappingError& error) const;

    // Starts the plan; a failure is recorded and returned. A start that
    // `cancel` ended with nothing left behind is the program shutting down,
    // recorded as such rather than as an error.
    Result<mapping::MappingSession, mapping::MappingError> start(config::MappingPlan plan, mapping::MappingEventSink sink,
                                                                 std::shared_ptr<std::atomic<bool>> cancel = nullptr,
                                                                 mapping::SessionEnv env = {}) const;
    // Stops the session: "mapping stopped" (stage "stop") on success, the
    // recorded error otherwise.
    Result<void, mapping::MappingError> stop(mapping::MappingSession& session) const;
    // The stop of a session that came up while the program shut down: the
    // shutdown on success, the recorded error otherwise.
    Result<void, mapping::MappingError> stop_for_shutdown(mapping::MappingSession& session) const;
    // The stop of a session an error already recorded has ended: only a
    // failed stop is recorded.
    Result<void, mapping::MappingError> stop_after_error(mapping::MappingSession& session) const;

private:
    Result<void, mapping::MappingError> stop_session(mapping::MappingSession& session) const;

    std::string_view module_;
    diagnostics::MappingSessionId id_;
    SessionFunctions functions_;
};

// Called from renderer threads with group 0's frame rates and errors.
using RendererReportCallback = std::shared_ptr<const std::function<void(const mapping::RendererEvent&)>>;

// Passes group 0's FrameRate and RendererError events on to the callback
// and drops every other event.
mapping::MappingEventSink renderer_event_adapter(RendererReportCallback callback);

// The one-group mirror plan of `orvo map`: group 0 onto the target in the
// given mode, checked like any plan.
Result<config::MappingPlan, mapping::MappingError> target_plan(std::string target_id, config::VirtualMode mode);

}  // namespace orvo::app
