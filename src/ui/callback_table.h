// The handlers of a component's callbacks, and the one rule for running
// them: a callback fired while the controller writes a property is not the
// user's and is dropped (Qt runs QML change handlers inside the write); one
// fired while another handler runs waits for a later turn of the event loop,
// so handlers never nest.
#pragma once

#include <QObject>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "ui/ui_value.h"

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

class CallbackTable {
public:
    // `context` owns the table; a deferred call is dropped when it is gone.
    explicit CallbackTable(QObject* context) : context_(context) {}

    void declare(std::string name, UiCallbackArg arg);
    std::vector<UiCallbackInfo> callbacks() const;
    bool has(std::string_view name) const { return find(name) != nullptr; }

    Result<void, std::string> install(std::string_view name, UiHandler handler);
    Result<void, std::string> install(std::string_view name, UiIntHandler handler);

    // A user action: runs the installed handler under the rule above;
    // without a handler nothing happens.
    void fire(const std::string& name, int argument = 0);

private:
    struct Entry {
        UiCallbackArg arg;
        UiHandler handler;
        UiIntHandler int_handler;
    };
    const Entry* find(std::string_view name) const;
    Entry* find(std::string_view name);
    void run(const std::string& name, int argument);

    QObject* context_;
    std::vector<std::string> order_;
    std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace orvo::ui
