// The window as `orvo ui` runs it on host: the default simulated machine,
// its stream host included, and the real UI worker with the product's own
// dependencies (no stand-ins of the test's). A Start sent through the root
// window's callback runs: the mirror group's frame rate reaches the root
// window, the stream-only group's stream host comes up with its LAN
// endpoint, and no group is in error.
#include <QAction>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <unistd.h>

#include "app/startup.h"
#include "config/storage.h"
#include "display/display.h"
#include "diagnostics/diagnostics.h"
#include "quick_access/display_choices.h"
#include "quick_access/geometry_editors.h"
#include "quick_access/ui_runner.h"
#include "quick_access/ui_worker.h"
#include "sim/core/named_objects.h"
#include "sim/machine/machine.h"
#include "stream_host/worker.h"
#include "test_support.h"
#include "ui/qt_runner.h"
#include "ui/ui_test_support.h"

namespace orvo::ui::testing::default_machine_sim_test {
namespace {

const std::string kSecondMonitor =
    "\\\\?\\DISPLAY#DEL41A8#5&1a2b3c4d&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

class DefaultMachineWindow : public ::testing::Test {
protected:
    void SetUp() override {
        sim::set_object_namespace("ui-default-machine-" + std::to_string(getpid()));
        if (const char* was = std::getenv("ORVO_SIM_MACHINE")) machine_was_ = was;
        ::unsetenv("ORVO_SIM_MACHINE");
        // As the program starts: the built-in machine, sessions run on it.
        ASSERT_TRUE(app::prepare_machine().ok());
        initial_ = sim::machine().state();
        environment_.set("LOCALAPPDATA", dir_.path());
        // The log as the program opens it before its UI runs (once a
        // process: it may be open already).
        if (const char* was = std::getenv("LOCALAPPDATA")) localappdata_was_ = was;
        ::setenv("LOCALAPPDATA", dir_.path().c_str(), 1);
        (void)app::start_diagnostics(diagnostics::module::cli, diagnostics::text::tray_started);
        options_.show_window = true;
        options_.storage.environment = &environment_;
        options_.instance_mutex = "Local\\ORVOUi-default-" + std::to_string(getpid());
        options_.shutdown_event = "Local\\ORVOShutdown-default-" + std::to_string(getpid());
        options_.spawn_worker = quick_access::ui_worker_spawner();
        since_ = diagnostics::unix_time_millis();
    }
    void TearDown() override {
        if (machine_was_) ::setenv("ORVO_SIM_MACHINE", machine_was_->c_str(), 1);
        if (localappdata_was_) {
            ::setenv("LOCALAPPDATA", localappdata_was_->c_str(), 1);
        } else {
            ::unsetenv("LOCALAPPDATA");
        }
        sim::machine().reset();
        sim::remove_object_namespace();
    }

    QQuickWindow& root() { return toolkit_.root()->window->window(); }
    QVariant property(const char* name) { return root().property(name); }
    std::string text(const char* name) { return root().property(name).toString().toStdString(); }
    // A callback of the root window, as the QML invokes it.
    void invoke(const char* signal) { ASSERT_TRUE(QMetaObject::invokeMethod(&root(), signal)); }
    void invoke(const char* signal, int argument) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&root(), signal, Q_ARG(int, argument)));
    }
    bool wait_for(const std::function<bool()>& condition, int ms = 15000) { return wait_until(condition, ms); }
    std::string shown_text(const char* name) {
        for (QQuickItem* i : all_items(root().contentItem()))
            if (i->objectName() == QLatin1String(name) && i->isVisible()) return i->property("text").toString().toStdString();
        return "(not shown)";
    }

    // Waits for the first discovery, then starts the active group through
    // the root window's callback and waits for its frame rate.
    void start_and_see_the_frame_rate() {
        ASSERT_NE(toolkit_.root(), nullptr);
        ASSERT_TRUE(wait_for([&] { return property("target_choice_ids").toStringList().size() >= 2; }))
            << "no discovery";
        invoke("start_mapping");
        ASSERT_TRUE(wait_for([&] { return text("status_title") == "Running"; }))
            << text("notice_text");
        ASSERT_TRUE(wait_for([&] { return property("active_group_fps_known").toBool(); }, 10000)) << "no frame rate";
        EXPECT_GT(property("active_group_fps").toInt(), 0);
        EXPECT_FALSE(property("active_group_error").toBool());
        EXPECT_EQ(shown_text("status_title_text"), "Running");
        EXPECT_EQ(text("notice_text"), "");
        EXPECT_EQ(text("last_error_text"), "");
    }
    void stop() {
        invoke("stop_mapping");
        ASSERT_TRUE(wait_for([&] {
            return text("status_title") == "Stopped" && !property("mapping_busy").toBool();
        }, 30000));
        EXPECT_EQ(text("notice_text"), "");
    }
    // Runs the UI as the program does, with `steps` inside its loop, then
    // checks the log has no ERROR record of it and the machine is back.
    void run(const std::function<void()>& steps) {
        ASSERT_TRUE(run_ui_with_steps(toolkit_, options_, steps, 90000));
        for (const auto& record : diagnostics::recent_records()) {
            if (record.time < since_) continue;
            EXPECT_NE(record.level, diagnostics::LogLevel::error) << record.stage << ": " << record.message;
        }
        const sim::MachineState after = sim::machine().state();
        EXPECT_EQ(after.open_devices, 0u);
        EXPECT_FALSE(after.gate_held);
        EXPECT_EQ(after.windows, initial_.windows);
    }
    // The user picks a group card: the index written, then the callback.
    void write_and_select(int index) {
        root().setProperty("active_group_index", index);
        invoke("select_mapping_group", index);
        process_events(50);
    }

    orvo::testing::TempDir dir_;
    platform::FakeEnvironment environment_;
    quick_access::UiRunOptions options_;
    QtUiToolkit toolkit_;
    sim::MachineState initial_;
    std::optional<std::string> machine_was_, localappdata_was_;
    std::uint64_t since_ = 0;
};

TEST_F(DefaultMachineWindow, AStartRunsWithAFrameRateAndTheStreamHostsEndpoint) {
    // A stream-only output and an output mirrored onto the second monitor.
    // The stream screen is a 27″ 1920 × 1080 one at 60 Hz, sized against
    // the first monitor.
    const auto displays = display::read_displays(true);
    ASSERT_TRUE(displays.ok());
    const auto choices = quick_access::display_choices_from(*displays);
    ASSERT_FALSE(choices.empty());
    config::AppConfig app = config::default_app_config();
    app.groups[0].route =
        config::GroupRouteConfig::stream_only({1920, 1080, 27.0, 60000, {16, 9}, config::Rotation::Deg0});
    app.groups[0].reference_source = config::ReferenceSource::display(choices.front().id);
    config::SizingRequest sizing;
    sizing.reference = quick_access::choice_geometry(choices.front());
    sizing.target =
        quick_access::stream_screen_geometry("1920", "1080", "27", {16, 9}, config::Rotation::Deg0).value();
    sizing.preferred_refresh_millihz = 60000;
    app.groups[0].sizing = sizing;
    app.groups.push_back({1, config::GroupRouteConfig::mirror(kSecondMonitor), std::nullopt, std::nullopt});
    app.selected_group_id = 1;
    std::filesystem::create_directories(dir_.file("ORVO"));
    orvo::testing::write_file(dir_.file("ORVO") + "/config-v2.json", config::serialize_app_config(app).value());

    run([&] {
        ASSERT_EQ(property("active_group_index").toInt(), 1);  // the mirror group
        start_and_see_the_frame_rate();
        // The stream-only group: its instance on the machine's stream host.
        write_and_select(0);
        EXPECT_TRUE(property("active_group_stream_only").toBool());
        ASSERT_TRUE(wait_for([&] { return property("stream_host_ready").toBool(); }, 5000))
            << "the stream host is not ready";
        EXPECT_FALSE(property("active_group_error").toBool());
        EXPECT_EQ(property("lan_endpoint_port").toInt(), stream_host::kFirstStreamHostPort);
        EXPECT_EQ(shown_text("virtual_refresh_value"),
                  "192.168.1.40:" + std::to_string(stream_host::kFirstStreamHostPort));
        // Back on the mirror group, still no error anywhere.
        write_and_select(1);
        EXPECT_FALSE(property("active_group_error").toBool());
        EXPECT_TRUE(property("active_group_fps_known").toBool());
        EXPECT_EQ(text("notice_text"), "");
        stop();
    });
}

// A first run: no configuration yet. The window's own first group starts
// at once and runs with a frame rate; the groups are saved at the exit.
TEST_F(DefaultMachineWindow, AFreshProfileStartsAtOnce) {
    run([&] {
        start_and_see_the_frame_rate();
        stop();
    });
    EXPECT_NE(orvo::testing::read_file(dir_.file("ORVO") + "/config-v2.json").find("\"version\": 2"),
              std::string::npos);
}

}  // namespace
}  // namespace orvo::ui::testing::default_machine_sim_test
