/*
 * Keeps handlers by callback name and decides whether a fired callback is dropped, postponed or
 * run. A name must be declared before install accepts a handler for it; firing an undeclared one
 * does nothing. The decision rests on two per-thread counters shared by all tables, so a handler
 * running in one table also holds back callbacks of another.
 */
#include "ui/callback_table.h"

#include <QTimer>

namespace orvo::ui {
namespace {

// Both only ever change on the UI thread.
struct DispatchState {
    // Counts, not flags, so scopes can nest: when an inner one ends, 2 drops to 1 and the outer
    // still holds.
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

void CallbackTable::declare(std::string name, UiCallbackArg arg) {
    // Keeps declaration order, which the name-sorted map loses. Declare each name once: a repeat
    // would be listed twice, while the map keeps its first entry.
    order_.push_back(name);
    entries_.emplace(std::move(name), Entry{arg, {}, {}});
}

std::vector<UiCallbackInfo> CallbackTable::callbacks() const {
    std::vector<UiCallbackInfo> out;
    for (const auto& name : order_) out.push_back({name, entries_.find(name)->second.arg});
    return out;
}

const CallbackTable::Entry* CallbackTable::find(std::string_view name) const {
    const auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

CallbackTable::Entry* CallbackTable::find(std::string_view name) {
    const auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

Result<void, std::string> CallbackTable::install(std::string_view name, UiHandler handler) {
    Entry* entry = find(name);
    if (!entry) return fail("no callback named " + std::string(name));
    if (entry->arg != UiCallbackArg::none) return fail("callback " + std::string(name) + " takes an int");
    entry->handler = std::move(handler);
    return {};
}

Result<void, std::string> CallbackTable::install(std::string_view name, UiIntHandler handler) {
    Entry* entry = find(name);
    if (!entry) return fail("no callback named " + std::string(name));
    if (entry->arg != UiCallbackArg::integer) {
        return fail("callback " + std::string(name) + " takes no argument");
    }
    entry->int_handler = std::move(handler);
    return {};
}

void CallbackTable::fire(const std::string& name, int argument) {
    DispatchState& state = dispatch_state();
    // Tested before the handler count, so a callback caused by a handler's own write is dropped,
    // not queued.
    if (state.controller_writes > 0) return;
    if (state.running_handlers > 0) {
        // Goes back through fire, not run, so both counters are checked again on that later turn.
        QTimer::singleShot(0, context_, [this, name, argument] { fire(name, argument); });
        return;
    }
    run(name, argument);
}

void CallbackTable::run(const std::string& name, int argument) {
    const Entry* entry = find(name);
    if (!entry) return;
    // A copy: the handler may install another one for its own callback.
    const UiHandler handler = entry->handler;
    const UiIntHandler int_handler = entry->int_handler;
    DispatchState& state = dispatch_state();
    ++state.running_handlers;
    // The destructor lowers the count even if the handler throws; a count left at 1 would postpone
    // every later callback endlessly.
    struct Leave {
        DispatchState& s;
        ~Leave() { --s.running_handlers; }
    } leave{state};
    if (entry->arg == UiCallbackArg::none) {
        if (handler) handler();
    } else if (int_handler) {
        int_handler(argument);
    }
}

}  // namespace orvo::ui
