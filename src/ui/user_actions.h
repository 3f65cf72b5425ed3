// The one rule for running the controller's handlers of the user's actions:
// an action fired while the controller writes a property is not the user's
// and is dropped (Qt runs QML change handlers inside the write); one fired
// while another handler runs waits for a later turn of the event loop, so
// handlers never nest.
#pragma once

#include <QObject>
#include <functional>

namespace orvo::ui {

// Marks a controller write for its lifetime (UI thread).
class ControllerWriteScope {
public:
    ControllerWriteScope();
    ~ControllerWriteScope();
    ControllerWriteScope(const ControllerWriteScope&) = delete;
    ControllerWriteScope& operator=(const ControllerWriteScope&) = delete;
    // Whether a controller write is under way on this thread.
    static bool active();
};

// Runs `handler` under the rule above; a deferred run is dropped when
// `context` is gone.
void run_user_action(QObject* context, std::function<void()> handler);

}  // namespace orvo::ui
