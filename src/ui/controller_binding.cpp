/*
 * Ties the controller's plain views to the Qt objects that show them, in both directions. Property
 * changes in a view are written to the Qt side, while Qt signals carry user edits and actions back
 * to the view. The property and callback tables expand into the switches and connections, so both
 * sides follow the same lists. A ViewBinding holds the teardown and runs it when destroyed or
 * replaced. The factories at the end build a view and its Qt counterpart, and bind them before
 * handing them out.
 */
#include "ui/controller_binding.h"

#include "quick_access/ui_loop.h"
#include "ui/user_actions.h"
#include "ui/window_host.h"

namespace orvo::ui {

namespace {

// One row of a table, written from the view to the Qt side.
#define ORVO_BIND_WRITE(name, type, def)   \
    case Property::name:                   \
        qt.set_##name(to_qt(view.name())); \
        break;

void write_root(const quick_access::QuickAccessWindow& view, QuickAccessRoot& qt,
                quick_access::RootProperty property) {
    using Property = quick_access::RootProperty;
    // Held while the setter runs: a changed signal it raises finds the scope active, and the edit
    // handler returns instead of storing the controller's own value as a user edit.
    const ControllerWriteScope scope;
    switch (property) { ORVO_QUICK_ACCESS_PROPERTIES(ORVO_BIND_WRITE) }
}

void write_tray(const quick_access::TrayMenu& view, TrayMenu& qt, quick_access::TrayProperty property) {
    using Property = quick_access::TrayProperty;
    const ControllerWriteScope scope;
    switch (property) { ORVO_TRAY_PROPERTIES(ORVO_BIND_WRITE) }
}

#undef ORVO_BIND_WRITE

// A user's edit on the Qt side, stored in the view without a report.
#define ORVO_BIND_EDIT(name, type, def)                                                      \
    connections.push_back(QObject::connect(&qt, &Root::name##_changed, &qt, [weak, &qt] {    \
        if (ControllerWriteScope::active()) return;                                          \
        if (auto v = weak.upgrade()) v->accept_user_value(View::Property::name, from_qt(qt.name())); \
    }));

// A user's action, run under the rule for handlers.
#define ORVO_BIND_CALLBACK(name, arg) ORVO_BIND_CALLBACK_##arg(name)
// The callback table's second column picks the variant by token pasting: None expands to this one,
// Int to the next. A new argument kind needs its own macro. The view is upgraded only when the
// action runs, so a view that is gone by then is skipped.
#define ORVO_BIND_CALLBACK_None(name)                                           \
    connections.push_back(QObject::connect(&qt, &Root::name, &qt, [weak, &qt] { \
        run_user_action(&qt, [weak] {                                           \
            if (auto v = weak.upgrade()) v->invoke_##name();                    \
        });                                                                     \
    }));
// The argument is captured by value, so the action does not depend on the signal's parameter still
// being there.
#define ORVO_BIND_CALLBACK_Int(name)                                                        \
    connections.push_back(QObject::connect(&qt, &Root::name, &qt, [weak, &qt](int argument) { \
        run_user_action(&qt, [weak, argument] {                                             \
            if (auto v = weak.upgrade()) v->invoke_##name(argument);                        \
        });                                                                                 \
    }));

// The view's values go first, then its reports follow. Unbinding ends the
// connections (while the Qt side lives) and the reports.
template <class View, class Root, class Write>
ViewBinding bind_table(View& view, Root& qt, Write write, std::vector<QMetaObject::Connection> connections,
                       std::function<void()> unbind_more) {
    // The index is cast straight to the enum, so Property values must run from 0 in step with
    // properties(). The edit connections already exist at this point; the write scope keeps this
    // first pass from coming back as edits.
    for (std::size_t i = 0; i < View::properties().size(); ++i) {
        write(view, qt, static_cast<typename View::Property>(i));
    }
    // Becomes null when the Qt object is destroyed, which turns later reports into no-ops.
    const QPointer<Root> alive(&qt);
    view.set_change_listener([&view, alive, write](typename View::Property property) {
        if (alive) write(view, *alive, property);
    });
    const quick_access::WeakHandle<View> weak(view);
    // Holds only weak references, so either side may be destroyed before the binding. What is left
    // is still released: signal connections first, then the caller's extra step, then the
    // listener.
    return ViewBinding([weak, alive, connections = std::move(connections), unbind_more = std::move(unbind_more)] {
        if (alive) {
            for (const auto& c : connections) QObject::disconnect(c);
        }
        if (unbind_more) unbind_more();
        if (auto v = weak.upgrade()) v->set_change_listener(nullptr);
    });
}

template <class View>
bool made_shared(View& view) {
    // weak_from_this() is empty unless a shared_ptr owns the view. The bind functions check this
    // before they connect anything, since their handlers reach the view through weak handles.
    return view.weak_from_this().lock() != nullptr;
}

}  // namespace

ViewBinding& ViewBinding::operator=(ViewBinding&& other) noexcept {
    if (this != &other) {
        // The binding held so far is ended before the new one is taken over. Exchanging with
        // nullptr leaves the source empty, so its destructor does not unbind a second time.
        if (unbind_) unbind_();
        unbind_ = std::exchange(other.unbind_, nullptr);
    }
    return *this;
}

ViewBinding::~ViewBinding() {
    if (unbind_) unbind_();
}

Result<ViewBinding, std::string> bind_root_window(quick_access::QuickAccessWindow& view, QuickAccessWindow& window) {
    using View = quick_access::QuickAccessWindow;
    using Root = QuickAccessRoot;
    if (!made_shared(view)) return fail(std::string("the controller's view must be made with std::make_shared"));
    Root& qt = window.root();
    const quick_access::WeakHandle<View> weak(view);
    std::vector<QMetaObject::Connection> connections;
    ORVO_QUICK_ACCESS_PROPERTIES(ORVO_BIND_EDIT)
    ORVO_QUICK_ACCESS_CALLBACKS(ORVO_BIND_CALLBACK)
    auto binding = bind_table(view, qt, write_root, std::move(connections), [weak] {
        if (auto v = weak.upgrade()) v->set_host(nullptr);
    });
    view.set_host(&window.host());
    return binding;
}

Result<ViewBinding, std::string> bind_tray_menu(quick_access::TrayMenu& view, TrayMenu& tray) {
    using View = quick_access::TrayMenu;
    using Root = TrayMenu;
    if (!made_shared(view)) return fail(std::string("the controller's view must be made with std::make_shared"));
    Root& qt = tray;
    const quick_access::WeakHandle<View> weak(view);
    std::vector<QMetaObject::Connection> connections;
    // Only callbacks are connected here: the tray menu sends no edits back, and with no host to
    // clear it passes no extra unbind step.
    ORVO_TRAY_CALLBACKS(ORVO_BIND_CALLBACK)
    return bind_table(view, qt, write_tray, std::move(connections), nullptr);
}

#undef ORVO_BIND_EDIT
#undef ORVO_BIND_CALLBACK
#undef ORVO_BIND_CALLBACK_None
#undef ORVO_BIND_CALLBACK_Int

Result<std::unique_ptr<BoundRootWindow>, std::string> new_bound_root_window(
    ColorSchemeSource& scheme, std::unique_ptr<QuickAccessMarkup> markup) {
    auto window = new_quick_access_window(scheme, std::move(markup));
    if (!window) return fail(std::move(window).error());
    auto bound = std::make_unique<BoundRootWindow>();
    // Made with make_shared because bind_root_window refuses a view that no shared_ptr owns.
    bound->view = std::make_shared<quick_access::QuickAccessWindow>();
    bound->window = std::move(*window);
    auto binding = bind_root_window(*bound->view, *bound->window);
    if (!binding) return fail(std::move(binding).error());
    bound->binding = std::move(*binding);
    return bound;
}

Result<std::unique_ptr<BoundTrayMenu>, std::string> new_bound_tray_menu() {
    auto tray = new_tray_menu();
    if (!tray) return fail(std::move(tray).error());
    auto bound = std::make_unique<BoundTrayMenu>();
    bound->view = std::make_shared<quick_access::TrayMenu>();
    bound->tray = std::move(*tray);
    auto binding = bind_tray_menu(*bound->view, *bound->tray);
    if (!binding) return fail(std::move(binding).error());
    bound->binding = std::move(*binding);
    return bound;
}

std::optional<Rect> ToolkitShellQueries::tray_icon_rect() {
    if (icon_) {
        const QRect logical = icon_->geometry();
        if (logical.isValid() && !logical.isEmpty()) {
            // Right and bottom are computed as exclusive edges, because QRect::right() is one less
            // than left plus width: left 10 and width 24 give 34 here, not 33. Without an icon, or
            // with an empty geometry, the system query answers instead.
            const QRect p = physical_from_logical(logical);
            return Rect{p.left(), p.top(), p.left() + p.width(), p.top() + p.height()};
        }
    }
    return system_.tray_icon_rect();
}

}  // namespace orvo::ui
