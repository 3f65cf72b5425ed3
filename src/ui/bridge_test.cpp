// The root window as the controller reaches it: the full list of its
// properties (name, type, default) and callbacks, read through the bridge,
// and the bridge's rules for writes and handlers.
#include <QQmlProperty>
#include <QQuickItem>
#include <algorithm>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "quick_access/window_view.h"
#include "ui/controller_binding.h"
#include "ui/quick_access_window.h"
#include "ui/ui_test_support.h"

namespace orvo::ui::bridge_test {
namespace {

using testing::find_item;
using Strings = std::vector<std::string>;
using Ints = std::vector<int>;

using Table = quick_access::QuickAccessWindow;

std::string signature(std::string_view name, bool takes_int) {
    return std::string(name) + (takes_int ? "(int)" : "()");
}

// The entries of one list missing from the other, for a readable failure.
std::string difference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    std::string out;
    for (const auto& w : want) {
        if (std::find(got.begin(), got.end(), w) == got.end()) out += " missing " + w + ";";
    }
    for (const auto& g : got) {
        if (std::find(want.begin(), want.end(), g) == want.end()) out += " unexpected " + g + ";";
    }
    return out.empty() ? " same entries, other order" : out;
}

std::string describe(const UiValue& v) {
    switch (type_of(v)) {
        case UiType::boolean: return std::get<bool>(v) ? "true" : "false";
        case UiType::integer: return std::to_string(std::get<int>(v));
        case UiType::string: return '"' + std::get<std::string>(v) + '"';
        case UiType::string_model: {
            std::string s = "[";
            for (const auto& e : std::get<Strings>(v)) s += '"' + e + "\",";
            return s + "]";
        }
        case UiType::int_model: {
            std::string s = "[";
            for (int e : std::get<Ints>(v)) s += std::to_string(e) + ",";
            return s + "]";
        }
    }
    return "?";
}

using RootWindow = testing::QuickAccessWindowTest;

// The markup and the controller's table must agree on every name, type,
// argument and place; the bridge reads the markup's own declarations.
TEST_F(RootWindow, DeclaresExactlyTheControllersPropertiesAndCallbacks) {
    EXPECT_TRUE(window_->bridge().unsupported().empty())
        << "declarations the bridge cannot carry: " << window_->bridge().unsupported().front();
    const auto differences = table_differences(Table::properties(), Table::callbacks(), view());
    EXPECT_TRUE(differences.empty()) << differences.size() << " differences, first: " << differences.front();

    std::vector<std::string> want, got;
    for (const auto& p : Table::properties()) {
        want.push_back(std::string(p.name) + ": " + std::string(type_name(type_of(p.default_value))));
    }
    for (const auto& p : view().properties()) got.push_back(p.name + ": " + std::string(type_name(p.type)));
    EXPECT_EQ(got, want) << difference(got, want);

    std::vector<std::string> want_cb, got_cb;
    for (const auto& c : Table::callbacks()) want_cb.push_back(signature(c.name, c.argument == "Int"));
    for (const auto& c : view().callbacks()) got_cb.push_back(signature(c.name, c.arg == UiCallbackArg::integer));
    EXPECT_EQ(got_cb, want_cb) << difference(got_cb, want_cb);
}

TEST_F(RootWindow, EveryPropertyStartsAtTheControllersDefault) {
    for (const auto& p : Table::properties()) {
        auto value = view().get(p.name);
        ASSERT_TRUE(value.ok()) << p.name << ": " << value.error();
        EXPECT_EQ(describe(*value), describe(p.default_value)) << p.name;
    }
}

// A value of each type goes in and comes back; models are replaced whole.
TEST_F(RootWindow, WritesOfEveryTypeReadBack) {
    const std::vector<std::pair<const char*, UiValue>> writes = {
        {"mapping_busy", true},
        {"active_group_fps", 144},
        {"status_detail", std::string("Creating virtual display\u2026 <b>not bold</b>")},
        {"group_strip_titles", Strings{"1", "2", "3"}},
        {"group_strip_titles", Strings{"4"}},
        {"group_strip_values", Ints{0, 5, 7}},
        {"target_choice_ids", Strings{}},
    };
    for (const auto& [name, value] : writes) {
        ASSERT_TRUE(view().set(name, value).ok()) << name;
        auto back = view().get(name);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(describe(*back), describe(value)) << name;
    }
}

TEST_F(RootWindow, RefusesUnknownNamesAndWrongTypes) {
    EXPECT_FALSE(view().get("status").ok());
    EXPECT_FALSE(view().set("status", std::string("x")).ok());
    auto wrong = view().set("group_count", std::string("2"));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(), "property group_count is int, not string");
    EXPECT_FALSE(view().set("group_strip_values", Strings{"1"}).ok());
    EXPECT_EQ(std::get<int>(*view().get("group_count")), 1);  // left as it was

    EXPECT_FALSE(view().on("no_such_callback", UiHandler([] {})).ok());
    EXPECT_FALSE(view().on("start_mapping", UiIntHandler([](int) {})).ok());
    EXPECT_FALSE(view().on("select_mapping_group", UiHandler([] {})).ok());
}

// Fires a callback as the markup does on a user action.
void fire(QQuickWindow& window, const char* signature, int argument = 0) {
    const QMetaObject* meta = window.metaObject();
    const int index = meta->indexOfSignal(signature);
    ASSERT_GE(index, 0) << signature;
    const QMetaMethod method = meta->method(index);
    if (method.parameterCount() == 0) {
        method.invoke(&window, Qt::DirectConnection);
    } else {
        method.invoke(&window, Qt::DirectConnection, Q_ARG(int, argument));
    }
}

TEST_F(RootWindow, EachCallbackReachesItsHandlerWithItsArgument) {
    std::vector<std::string> calls;
    for (const auto& c : Table::callbacks()) {
        const std::string name(c.name);
        if (c.argument == "None") {
            ASSERT_TRUE(view().on(name, UiHandler([&calls, name] { calls.push_back(name); })).ok());
        } else {
            ASSERT_TRUE(view().on(name, UiIntHandler([&calls, name](int v) {
                              calls.push_back(name + "(" + std::to_string(v) + ")");
                          })).ok());
        }
    }
    std::vector<std::string> want;
    for (const auto& c : Table::callbacks()) {
        const bool takes_int = c.argument == "Int";
        fire(window_->window(), signature(c.name, takes_int).c_str(), 7);
        want.push_back(std::string(c.name) + (takes_int ? "(7)" : ""));
    }
    EXPECT_EQ(calls, want);
}

TEST_F(RootWindow, UninstalledCallbackDoesNothingAndASecondInstallReplacesTheFirst) {
    fire(window_->window(), "start_mapping()");  // no handler: nothing happens
    int first = 0, second = 0;
    ASSERT_TRUE(view().on("start_mapping", UiHandler([&] { ++first; })).ok());
    ASSERT_TRUE(view().on("start_mapping", UiHandler([&] { ++second; })).ok());
    fire(window_->window(), "start_mapping()");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

// A controller write runs the markup's change handlers inside the write; a
// callback they fire is not the user's and must not reach a handler.
TEST_F(RootWindow, AControllerWriteNeverFiresACallback) {
    int fired = 0;
    ASSERT_TRUE(view().on("target_selected", UiHandler([&] { ++fired; })).ok());
    QQuickWindow& w = window_->window();
    QObject::connect(&w, SIGNAL(target_choice_indexChanged()), &w, SIGNAL(target_selected()));
    ASSERT_TRUE(view().set("target_choice_index", 2).ok());
    EXPECT_EQ(fired, 0);
    fire(w, "target_selected()");  // the user's own action still arrives
    EXPECT_EQ(fired, 1);
}

// A page writes the user's edit into the root and then fires its callback;
// the controller's view must hold the edit by the time the handler runs,
// and must not hear of its own writes.
TEST_F(RootWindow, EditsByTheMarkupAreReportedBeforeTheirCallback) {
    std::vector<std::string> events;
    window_->bridge().set_edit_listener([&](const std::string& name, const UiValue& value) {
        events.push_back(name + "=" + describe(value));
    });
    ASSERT_TRUE(view().on("target_selected", UiHandler([&] { events.push_back("target_selected"); })).ok());
    QQuickWindow& w = window_->window();
    // What a drop-down does on the user's pick.
    QQmlProperty::write(&w, QStringLiteral("target_choice_index"), 1);
    fire(w, "target_selected()");
    ASSERT_TRUE(view().set("target_choice_index", 2).ok());
    ASSERT_TRUE(view().set("stream_width_text", std::string("2560")).ok());
    QQmlProperty::write(&w, QStringLiteral("stream_width_text"), QStringLiteral("25"));
    EXPECT_EQ(events, (std::vector<std::string>{"target_choice_index=1", "target_selected",
                                                "stream_width_text=\"25\""}));
}

// A handler's own writes must not re-enter it, and a callback fired while
// a handler runs waits until that handler has returned.
TEST_F(RootWindow, HandlersNeverNest) {
    QQuickWindow& w = window_->window();
    std::vector<std::string> order;
    int depth = 0, deepest = 0;
    ASSERT_TRUE(view().on("add_mapping_group", UiHandler([&] {
                    ++depth;
                    deepest = std::max(deepest, depth);
                    order.push_back("add begins");
                    fire(w, "show_diagnostics()");  // as if a nested event loop delivered it
                    order.push_back("add ends");
                    --depth;
                })).ok());
    ASSERT_TRUE(view().on("show_diagnostics", UiHandler([&] {
                    ++depth;
                    deepest = std::max(deepest, depth);
                    order.push_back("diagnostics");
                    --depth;
                })).ok());
    fire(w, "add_mapping_group()");
    EXPECT_EQ(order, (std::vector<std::string>{"add begins", "add ends"}));
    testing::process_events();
    EXPECT_EQ(order, (std::vector<std::string>{"add begins", "add ends", "diagnostics"}));
    EXPECT_EQ(deepest, 1);
}

}  // namespace
}  // namespace orvo::ui::bridge_test
