// The controller's views bound to the toolkit's window and tray: both start
// from the table's defaults, values go one way each direction, callbacks
// reach the view's handlers under the controller's rule, and either side
// may go first.
#include <QAction>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include "ui/controller_binding.h"
#include "ui/sample_states.h"
#include "ui/ui_test_support.h"

namespace orvo::ui::binding_test {
namespace {

using quick_access::QuickAccessWindow;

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

// The typed root starts where the controller's table says, before any
// binding writes it.
TEST(RootDefaults, EveryPropertyStartsAtTheControllersDefault) {
    SettableColorScheme scheme;
    auto window = new_quick_access_window(scheme);
    ASSERT_TRUE(window.ok()) << window.error();
    for (const auto& row : QuickAccessWindow::properties()) {
        auto shown = read_root_value(window.value()->root(), row.name);
        ASSERT_TRUE(shown.ok()) << shown.error();
        EXPECT_TRUE(shown.value() == row.default_value) << row.name;
    }
}

// A controller write runs the markup's change handlers inside the write; a
// callback they fire is not the user's and must not reach a handler, nor
// is the write reported back as an edit.
TEST_F(Bound, AControllerWriteNeverFiresACallbackNorReadsAsAnEdit) {
    int fired = 0;
    view().on_target_selected([&] { ++fired; });
    QuickAccessRoot& root = bound_->window->root();
    QObject::connect(&root, &QuickAccessRoot::target_choice_index_changed, &root,
                     &QuickAccessRoot::target_selected);
    view().set_target_choice_index(2);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(view().target_choice_index(), 2);
    user_fires("target_selected()");  // the user's own action still arrives
    EXPECT_EQ(fired, 1);
}

// A handler's own writes must not re-enter it, and a callback fired while
// a handler runs waits until that handler has returned.
TEST_F(Bound, HandlersNeverNest) {
    std::vector<std::string> order;
    int depth = 0, deepest = 0;
    view().on_add_mapping_group([&] {
        ++depth;
        deepest = std::max(deepest, depth);
        order.push_back("add begins");
        user_fires("show_diagnostics()");  // as if a nested event loop delivered it
        order.push_back("add ends");
        --depth;
    });
    view().on_show_diagnostics([&] {
        ++depth;
        deepest = std::max(deepest, depth);
        order.push_back("diagnostics");
        --depth;
    });
    user_fires("add_mapping_group()");
    EXPECT_EQ(order, (std::vector<std::string>{"add begins", "add ends"}));
    testing::process_events();
    EXPECT_EQ(order, (std::vector<std::string>{"add begins", "add ends", "diagnostics"}));
    EXPECT_EQ(deepest, 1);
}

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
