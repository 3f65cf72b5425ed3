#include "ui/controller_binding.h"

#include <fmt/format.h>
#include <type_traits>

#include "quick_access/ui_loop.h"
#include "ui/window_host.h"

namespace orvo::ui {

// The two sides hold values in the same variant, so nothing is converted.
static_assert(std::is_same_v<quick_access::PropertyValue, UiValue>);

namespace {

std::optional<UiType> table_type(std::string_view type) {
    if (type == "Bool") return UiType::boolean;
    if (type == "Int") return UiType::integer;
    if (type == "String") return UiType::string;
    if (type == "StringList") return UiType::string_model;
    if (type == "IntList") return UiType::int_model;
    return std::nullopt;
}

UiCallbackArg table_argument(std::string_view argument) {
    return argument == "Int" ? UiCallbackArg::integer : UiCallbackArg::none;
}

std::string_view argument_name(UiCallbackArg arg) { return arg == UiCallbackArg::integer ? "int" : "none"; }

// One kind of row (properties or callbacks) compared by name, kind and place.
template <class Row, class Want, class Got, class KindOfWant, class KindOfGot>
void compare_rows(std::string_view what, std::span<const Want> want, const std::vector<Got>& got,
                  KindOfWant kind_of_want, KindOfGot kind_of_got, std::vector<std::string>& out) {
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::string_view name = want[i].name;
        std::size_t at = got.size();
        for (std::size_t j = 0; j < got.size(); ++j) {
            if (got[j].name == name) at = j;
        }
        const std::string want_kind(kind_of_want(want[i]));
        if (at == got.size()) {
            out.push_back(fmt::format("{} {} ({}) is missing from the markup", what, name, want_kind));
            continue;
        }
        const std::string got_kind(kind_of_got(got[at]));
        if (got_kind != want_kind) {
            out.push_back(fmt::format("{} {} is {} in the markup, {} in the controller", what, name, got_kind,
                                      want_kind));
        }
        if (at != i) out.push_back(fmt::format("{} {} is declared at {}, not {}", what, name, at, i));
    }
    for (const auto& g : got) {
        bool known = false;
        for (const auto& w : want) known = known || g.name == w.name;
        if (!known) out.push_back(fmt::format("{} {} is not in the controller's table", what, g.name));
    }
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
}

template <class View>
void invoke_view(const View& view, typename View::Callback callback, int argument) {
    if constexpr (requires { view.invoke(callback, argument); }) {
        view.invoke(callback, argument);
    } else {
        view.invoke(callback);
    }
}

// Values, change reports and callbacks; the root adds its edits and host.
template <class View>
Result<ViewBinding, std::string> bind_view(View& view, UiComponentView& component, QObject* component_object,
                                           std::function<void()> unbind_more) {
    const auto differences = table_differences(View::properties(), View::callbacks(), component);
    if (!differences.empty()) return fail("the window's markup does not match the controller: " + joined(differences));
    const auto shared = view.weak_from_this().lock();
    if (!shared) return fail(std::string("the controller's view must be made with std::make_shared"));
    const quick_access::WeakHandle<View> weak(shared);
    const QPointer<QObject> alive(component_object);

    const auto properties = View::properties();
    for (std::size_t i = 0; i < properties.size(); ++i) {
        auto written = component.set(properties[i].name, view.get(static_cast<typename View::Property>(i)));
        if (!written) return fail(written.error());
    }
    view.set_change_listener([&view, &component, alive](typename View::Property property) {
        if (!alive) return;
        (void)component.set(View::properties()[static_cast<std::size_t>(property)].name, view.get(property));
    });

    const auto callbacks = View::callbacks();
    for (std::size_t i = 0; i < callbacks.size(); ++i) {
        const auto callback = static_cast<typename View::Callback>(i);
        const std::string name(callbacks[i].name);
        Result<void, std::string> installed;
        if (table_argument(callbacks[i].argument) == UiCallbackArg::integer) {
            installed = component.on(name, UiIntHandler([weak, callback](int argument) {
                if (auto v = weak.upgrade()) invoke_view(*v, callback, argument);
            }));
        } else {
            installed = component.on(name, UiHandler([weak, callback] {
                if (auto v = weak.upgrade()) invoke_view(*v, callback, 0);
            }));
        }
        if (!installed) return fail(installed.error());
    }
    return ViewBinding([weak, unbind_more = std::move(unbind_more)] {
        if (unbind_more) unbind_more();
        if (auto v = weak.upgrade()) v->set_change_listener(nullptr);
    });
}

}  // namespace

std::vector<std::string> table_differences(std::span<const quick_access::PropertyInfo> properties,
                                           std::span<const quick_access::CallbackInfo> callbacks,
                                           const UiComponentView& component) {
    std::vector<std::string> out;
    compare_rows<UiPropertyInfo>(
        "property", properties, component.properties(),
        [](const quick_access::PropertyInfo& p) {
            const auto type = table_type(p.type);
            return type ? type_name(*type) : p.type;
        },
        [](const UiPropertyInfo& p) { return type_name(p.type); }, out);
    compare_rows<UiCallbackInfo>(
        "callback", callbacks, component.callbacks(),
        [](const quick_access::CallbackInfo& c) { return argument_name(table_argument(c.argument)); },
        [](const UiCallbackInfo& c) { return argument_name(c.arg); }, out);
    return out;
}

ViewBinding& ViewBinding::operator=(ViewBinding&& other) noexcept {
    if (this != &other) {
        if (unbind_) unbind_();
        unbind_ = std::exchange(other.unbind_, nullptr);
    }
    return *this;
}

ViewBinding::~ViewBinding() {
    if (unbind_) unbind_();
}

Result<ViewBinding, std::string> bind_root_window(quick_access::QuickAccessWindow& view, QuickAccessWindow& window) {
    QmlObjectBridge& bridge = window.bridge();
    const QPointer<QmlObjectBridge> alive(&bridge);
    const quick_access::WeakHandle<quick_access::QuickAccessWindow> weak(view);
    auto bound = bind_view(view, bridge, &bridge, [alive, weak] {
        if (alive) alive->set_edit_listener(nullptr);
        if (auto v = weak.upgrade()) v->set_host(nullptr);
    });
    if (!bound) return bound;
    bridge.set_edit_listener([weak](const std::string& name, const UiValue& value) {
        auto v = weak.upgrade();
        if (!v) return;
        if (const auto property = quick_access::QuickAccessWindow::find_property(name)) {
            v->accept_user_value(*property, value);
        }
    });
    view.set_host(&window.host());
    return bound;
}

Result<ViewBinding, std::string> bind_tray_menu(quick_access::TrayMenu& view, TrayMenu& tray) {
    return bind_view(view, tray, &tray, nullptr);
}

Result<std::unique_ptr<BoundRootWindow>, std::string> new_bound_root_window(ColorSchemeSource& scheme) {
    auto window = new_quick_access_window(scheme);
    if (!window) return fail(std::move(window).error());
    auto bound = std::make_unique<BoundRootWindow>();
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
            const QRect p = physical_from_logical(logical);
            return Rect{p.left(), p.top(), p.left() + p.width(), p.top() + p.height()};
        }
    }
    return system_.tray_icon_rect();
}

}  // namespace orvo::ui
