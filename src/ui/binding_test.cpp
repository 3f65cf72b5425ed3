// The controller's views bound to the toolkit's window and tray: the check
// that both declare one table, values one way each direction, callbacks
// reaching the view's handlers, and what happens when either side goes.
#include <QAction>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include "ui/controller_binding.h"
#include "ui/ui_test_support.h"

namespace orvo::ui::binding_test {
namespace {

using quick_access::QuickAccessWindow;

// A component that declares whatever rows a case gives it.
class DeclaredRows final : public UiComponentView {
public:
    std::vector<UiPropertyInfo> props;
    std::vector<UiCallbackInfo> cbs;
    std::vector<UiPropertyInfo> properties() const override { return props; }
    std::vector<UiCallbackInfo> callbacks() const override { return cbs; }
    Result<UiValue, std::string> get(std::string_view) const override { return fail(std::string("none")); }
    Result<void, std::string> set(std::string_view, const UiValue&) override { return {}; }
    Result<void, std::string> on(std::string_view, UiHandler) override { return {}; }
    Result<void, std::string> on(std::string_view, UiIntHandler) override { return {}; }
};

DeclaredRows rows_of(const UiComponentView& component) {
    DeclaredRows rows;
    rows.props = component.properties();
    rows.cbs = component.callbacks();
    return rows;
}

// The check must catch every kind of drift between the markup and the
// table; a check that passes anything would make the parity test useless.
TEST(TableCheck, FindsEveryKindOfDifference) {
    SettableColorScheme scheme;
    auto window = new_quick_access_window(scheme);
    ASSERT_TRUE(window.ok()) << window.error();
    const DeclaredRows markup = rows_of(window.value()->bridge());
    const auto check = [](const DeclaredRows& rows) {
        return table_differences(QuickAccessWindow::properties(), QuickAccessWindow::callbacks(), rows);
    };
    ASSERT_TRUE(check(markup).empty()) << check(markup).front();

    struct Case {
        const char* what;
        std::function<void(DeclaredRows&)> change;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"renamed", [](DeclaredRows& r) { r.props[12].name = "status_heading"; },
         "property status_title (string) is missing from the markup"},
        {"retyped", [](DeclaredRows& r) { r.props[1].type = UiType::string; },
         "property group_count is string in the markup, int in the controller"},
        {"extra", [](DeclaredRows& r) { r.props.push_back({"status_colour", UiType::string}); },
         "property status_colour is not in the controller's table"},
        {"moved", [](DeclaredRows& r) { std::swap(r.props[0], r.props[1]); },
         "property active_group_index is declared at 1, not 0"},
        {"callback dropped", [](DeclaredRows& r) { r.cbs.pop_back(); },
         "callback step_mapping_group (int) is missing from the markup"},
        {"callback argument", [](DeclaredRows& r) { r.cbs[0].arg = UiCallbackArg::integer; },
         "callback add_mapping_group is int in the markup, none in the controller"},
    };
    for (const auto& c : cases) {
        DeclaredRows rows = markup;
        c.change(rows);
        const auto found = check(rows);
        EXPECT_NE(std::find(found.begin(), found.end(), c.expected), found.end())
            << c.what << ": " << (found.empty() ? std::string("no difference found") : found.front());
    }

    auto tray = new_tray_menu();
    ASSERT_TRUE(tray.ok());
    const auto tray_found =
        table_differences(quick_access::TrayMenu::properties(), quick_access::TrayMenu::callbacks(), *tray.value());
    EXPECT_TRUE(tray_found.empty()) << tray_found.front();
}

class Bound : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = new_bound_root_window(scheme_);
        ASSERT_TRUE(made.ok()) << made.error();
        bound_ = std::move(*made);
    }
    QuickAccessWindow& view() { return *bound_->view; }
    QQuickWindow& qml() { return bound_->window->window(); }
    QVariant shown(const char* name) { return qml().property(name); }
    // What a page does on the user's action: write the root, then fire.
    void user_writes(const char* name, const QVariant& value) {
        QQmlProperty::write(&qml(), QString::fromLatin1(name), value);
    }
    void user_fires(const char* signal, int argument = -1) {
        const QMetaObject* meta = qml().metaObject();
        const QMetaMethod method = meta->method(meta->indexOfSignal(signal));
        ASSERT_TRUE(method.isValid()) << signal;
        if (argument < 0) {
            method.invoke(&qml(), Qt::DirectConnection);
        } else {
            method.invoke(&qml(), Qt::DirectConnection, Q_ARG(int, argument));
        }
    }

    SettableColorScheme scheme_;
    std::unique_ptr<BoundRootWindow> bound_;
};

TEST_F(Bound, ControllerWritesShowInTheWindow) {
    view().set_status_title("Running");
    view().set_mapping_active(true);
    view().set_group_strip_titles({"1", "2"});
    view().set_group_strip_values({0, 3});
    view().set_target_choice_index(1);
    EXPECT_EQ(shown("status_title").toString(), QStringLiteral("Running"));
    EXPECT_TRUE(shown("mapping_active").toBool());
    EXPECT_EQ(shown("group_strip_titles").toStringList(), (QStringList{"1", "2"}));
    EXPECT_EQ(shown("group_strip_values").value<QList<int>>(), (QList<int>{0, 3}));
    EXPECT_EQ(shown("target_choice_index").toInt(), 1);

    // Values the view held before it was bound reach the window too.
    auto window = new_quick_access_window(scheme_);
    ASSERT_TRUE(window.ok());
    auto early = std::make_shared<QuickAccessWindow>();
    early->set_notice_text("Couldn’t start mapping");
    auto binding = bind_root_window(*early, *window.value());
    ASSERT_TRUE(binding.ok()) << binding.error();
    EXPECT_EQ(window.value()->window().property("notice_text").toString(),
              QString::fromUtf8("Couldn’t start mapping"));
}

// The handler sees the user's edit, and what it writes in answer shows.
TEST_F(Bound, UserEditsReachTheViewBeforeTheirHandler) {
    int selections = 0;
    std::string seen_in_handler;
    int handler_runs = 0;
    view().on_streaming_screen_edited([&] {
        ++handler_runs;
        seen_in_handler = view().stream_width_text();
        view().set_stream_screen_error("Check the width");  // a controller write inside the handler
    });
    view().on_target_selected([&] { ++selections; });
    user_writes("stream_width_text", QStringLiteral("25"));
    user_fires("streaming_screen_edited()");
    EXPECT_EQ(handler_runs, 1);
    EXPECT_EQ(seen_in_handler, "25");
    EXPECT_EQ(shown("stream_screen_error").toString(), QStringLiteral("Check the width"));
    EXPECT_EQ(shown("stream_width_text").toString(), QStringLiteral("25"));
    EXPECT_EQ(selections, 0);

    user_writes("target_choice_index", 2);
    user_fires("target_selected()");
    EXPECT_EQ(view().target_choice_index(), 2);
    EXPECT_EQ(selections, 1);
}

TEST_F(Bound, EveryCallbackReachesTheViewsHandler) {
    std::vector<std::string> calls;
#define ORVO_RECORD(name, arg) record_##arg(#name, [&](auto h) { view().on_##name(h); });
    const auto record_None = [&](std::string name, auto install) {
        install([&calls, name] { calls.push_back(name); });
    };
    const auto record_Int = [&](std::string name, auto install) {
        install([&calls, name](std::int32_t v) { calls.push_back(name + "(" + std::to_string(v) + ")"); });
    };
    ORVO_QUICK_ACCESS_CALLBACKS(ORVO_RECORD)
#undef ORVO_RECORD
    std::vector<std::string> want;
    for (const auto& c : QuickAccessWindow::callbacks()) {
        const bool takes_int = c.argument == "Int";
        user_fires((std::string(c.name) + (takes_int ? "(int)" : "()")).c_str(), takes_int ? 5 : -1);
        want.push_back(std::string(c.name) + (takes_int ? "(5)" : ""));
    }
    EXPECT_EQ(calls, want);
}

TEST_F(Bound, TheViewsHostIsTheWindowUntilUnbound) {
    view().host().show();
    EXPECT_TRUE(qml().isVisible());
    EXPECT_TRUE(view().host().visible());
    view().host().move_to(40, 30);
    EXPECT_EQ(qml().position(), QPoint(40, 30));
    view().host().hide();
    EXPECT_FALSE(qml().isVisible());

    // Unbound, the view is detached: nothing reaches the window any more.
    bound_->binding = ViewBinding();
    view().set_status_title("Stopping");
    view().host().show();
    EXPECT_FALSE(qml().isVisible());
    EXPECT_EQ(shown("status_title").toString(), QStringLiteral("Stopped"));
}

// Either side may go first: a callback for a view that is gone does
// nothing, and a write to a view whose window is gone is harmless.
TEST_F(Bound, EitherSideMayGoFirst) {
    auto window = std::move(bound_->window);
    bound_->view.reset();
    QQuickWindow& w = window->window();
    const QMetaObject* meta = w.metaObject();
    meta->method(meta->indexOfSignal("start_mapping()")).invoke(&w, Qt::DirectConnection);
    window.reset();

    SetUp();
    auto view = bound_->view;
    bound_.reset();  // binding, window and the binder's handle of the view
    view->set_status_title("Running");
    view->host().show();
    EXPECT_FALSE(view->host().visible());
}

TEST(BoundTray, StatusMenuAndActivationReachTheView) {
    auto made = new_bound_tray_menu();
    ASSERT_TRUE(made.ok()) << made.error();
    auto& tray = **made;
    EXPECT_EQ(tray.tray->icon().toolTip(), QStringLiteral("ORVO · Stopped"));
    tray.view->set_tray_status_text("Running");
    EXPECT_EQ(tray.tray->icon().toolTip(), QStringLiteral("ORVO · Running"));
    tray.view->set_tray_icon_visible(false);
    EXPECT_FALSE(tray.tray->icon().isVisible());

    std::vector<std::string> calls;
    tray.view->on_tray_open_requested([&] { calls.push_back("open"); });
    tray.view->on_tray_exit_requested([&] { calls.push_back("exit"); });
    tray.view->on_tray_icon_activated([&] { calls.push_back("activated"); });
    tray.tray->open_action().trigger();
    tray.tray->exit_action().trigger();
    Q_EMIT tray.tray->icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "exit", "activated"}));
}

}  // namespace
}  // namespace orvo::ui::binding_test
