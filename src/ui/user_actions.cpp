/*
 * Decides by two per-thread counters whether a handler is dropped, postponed or run at once.
 */
#include "ui/user_actions.h"

#include <QTimer>

namespace orvo::ui {
namespace {

// Both only ever change on the UI thread.
struct DispatchState {
    // A count, not a flag: when the inner of two nested scopes ends, 1 remains.
    int controller_writes = 0;
    int running_handlers = 0;
};

DispatchState& dispatch_state() {
    thread_local DispatchState state;
    return state;
}

}  // namespace

ControllerWriteScope::ControllerWriteScope() { ++dispatch_state().controller_writes; }
ControllerWriteScope::~ControllerWriteScope() { --dispatch_state().controller_writes; }
bool ControllerWriteScope::active() { return dispatch_state().controller_writes > 0; }

void run_user_action(QObject* context, std::function<void()> handler) {
    DispatchState& state = dispatch_state();
    if (state.controller_writes > 0 || !handler) return;
    if (state.running_handlers > 0) {
        // Meets both checks again on its turn, which a handler's nested event loop may bring
        // early.
        QTimer::singleShot(0, context, [context, handler = std::move(handler)]() mutable {
            run_user_action(context, std::move(handler));
        });
        return;
    }
    ++state.running_handlers;
    // Lowers the count even if the handler throws; left raised, it would postpone every later
    // action endlessly.
    struct Leave {
        DispatchState& s;
        ~Leave() { --s.running_handlers; }
    } leave{state};
    handler();
}

}  // namespace orvo::ui
