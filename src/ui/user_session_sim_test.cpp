// One user's session through the real window, the real runner and the Qt
// toolkit, on the simulated machine with two physical monitors: the window
// opened from the tray, a group added and mapped onto the second monitor
// with a manual reference, a real mapping session started and stopped by the
// real UI worker, the stream-only group's stream host card (its Sunshine
// instance answered by the stand-in for powershell.exe), and the exit from
// the tray menu. Afterwards the configuration file is the expected one
// and the machine is as the user left it.
//
// The first start meets a fault of the machine: the system refuses the
// virtual display's device once. The user reads why on the diagnostics page,
// goes back and starts again.
//
// Setting ORVO_UI_SHOTS to a folder saves a screenshot of every step there.
#include <QAction>
#include <QDir>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <unistd.h>

#include "app/configuration.h"
#include "app/startup.h"
#include "diagnostics/diagnostics.h"
#include "config/storage.h"
#include "display/display.h"
#include "mapping/session_env_sim.h"
#include "quick_access/display_choices.h"
#include "quick_access/ui_runner.h"
#include "quick_access/ui_worker.h"
#include "quick_access/geometry_editors.h"
#include "stream_host/process.h"
#include "stream_host/script.h"
#include "sim/core/named_objects.h"
#include "sim/core/sim_core.h"
#include "sim/machine/machine.h"
#include "test_support.h"
#include "ui/qt_runner.h"
#include "ui/ui_test_support.h"

namespace orvo::ui::testing::user_session_sim_test {
namespace {

namespace qa = orvo::quick_access;
using sim::machine;

// HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), as a driver that is not ready yet
// answers.
constexpr std::uint32_t kDeviceNotFunctioning = 0x8007001Fu;

const std::string kSecond = "\\\\?\\DISPLAY#DEL41A8#5&1a2b3c4d&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

// The installation the worker's stream hosts run from: the instance
// manager script in the executable's folder, run by a stand-in for
// powershell.exe in the system folder that answers as a Sunshine instance
// that starts on the port it is given.
class StreamHostInstall final : public stream_host::StreamHostSystem {
public:
    explicit StreamHostInstall(std::string root) : app_(root + "/app"), system32_(root + "/system32") {
        namespace fs = std::filesystem;
        const fs::path powershell = fs::path(system32_) / "WindowsPowerShell" / "v1.0";
        fs::create_directories(powershell);
        fs::create_directories(fs::path(app_) / stream_host::kScriptFolder);
        fs::copy_file(ORVO_STREAM_HOST_STANDIN, powershell / "powershell.exe");
        orvo::testing::write_file((fs::path(app_) / stream_host::kScriptFolder / stream_host::kScriptFileName).string(),
                                  "when Start out {\"ok\":true,\"port\":$port,\"pid\":$pid}\\n\n"
                                  "when Restart out {\"ok\":true,\"port\":$port,\"pid\":$pid}\\n\n"
                                  "when Stop out {\"ok\":true}\\n\n"
                                  "when StopAll out {\"ok\":true}\\n\n");
    }
    platform::OsResult<std::string> executable_path() override { return app_ + "/orvo"; }
    platform::OsResult<std::string> system_directory() override { return system32_; }
    bool is_file(const std::string& path) override { return stream_host::default_stream_host_system().is_file(path); }
    platform::OsResult<stream_host::ChildOutput> run_child(const stream_host::ChildCommand& command) override {
        return stream_host::run_child_process(command);
    }

private:
    std::string app_, system32_;
};

// The real UI worker on the simulated machine: its sessions run there.
qa::SpawnUiWorker sim_worker_spawner(std::shared_ptr<stream_host::StreamHostSystem> stream_hosts) {
    qa::UiWorkerDeps deps;
    deps.start_session = [](config::MappingPlan plan, mapping::MappingEventSink sink,
                            std::shared_ptr<std::atomic<bool>> cancel) {
        return mapping::start_mapping_session(std::move(plan), std::move(sink), std::move(cancel),
                                              mapping::sim_session_env(machine()));
    };
    deps.stream_hosts.system = std::move(stream_hosts);
    return qa::ui_worker_spawner(std::move(deps));
}

class UserSession : public ::testing::Test {
protected:
    void SetUp() override {
        sim::set_object_namespace("ui-session-" + std::to_string(getpid()));
        machine().build(sim::default_machine_description());
        initial_ = machine().state();
        environment_.set("LOCALAPPDATA", dir_.path());
        // The log as the tray program opens it before its UI runs, here in
        // the session's own LOCALAPPDATA (the log is the process's: it stays
        // open after the test).
        if (const char* was = std::getenv("LOCALAPPDATA")) localappdata_was_ = was;
        ::setenv("LOCALAPPDATA", dir_.path().c_str(), 1);
        (void)app::start_diagnostics(diagnostics::module::tray, diagnostics::text::tray_started);
        options_.storage.environment = &environment_;
        options_.storage.files = &platform::default_file_system();
        options_.instance_mutex = "Local\\ORVOTray-session-" + std::to_string(getpid());
        options_.shutdown_event = "Local\\ORVOShutdown-session-" + std::to_string(getpid());
        options_.spawn_worker = sim_worker_spawner(std::make_shared<StreamHostInstall>(dir_.file("install")));
        if (const char* shots = std::getenv("ORVO_UI_SHOTS")) {
            shots_ = shots;
            QDir().mkpath(QString::fromStdString(shots_));
        }
    }
    void TearDown() override {
        if (localappdata_was_) {
            ::setenv("LOCALAPPDATA", localappdata_was_->c_str(), 1);
        } else {
            ::unsetenv("LOCALAPPDATA");
        }
        machine().reset();
        sim::remove_object_namespace();
    }

    std::string config_path() const { return dir_.file("ORVO") + "/config-v2.json"; }
    void write_config(const config::AppConfig& app) {
        std::filesystem::create_directories(dir_.file("ORVO"));
        orvo::testing::write_file(config_path(), config::serialize_app_config(app).value());
    }

    // The session's steps, run inside the runner's event loop.
    QQuickWindow& w() { return toolkit_.root()->window->window(); }
    qa::QuickAccessWindow& view() { return *toolkit_.root()->view; }
    QQuickItem* shown(std::string_view name) {
        const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        for (QQuickItem* i : all_items(w().contentItem())) {
            if (i->objectName() == wanted && i->isVisible()) return i;
        }
        return nullptr;
    }
    QQuickItem* item(std::string_view name) {
        QQuickItem* found = shown(name);
        EXPECT_NE(found, nullptr) << "no shown item " << name;
        return found;
    }
    QQuickItem* inside(QQuickItem* within, std::string_view name) {
        for (QQuickItem* i : all_items(within)) {
            if (i->objectName() == QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) && i->isVisible()) return i;
        }
        ADD_FAILURE() << "no shown item " << name;
        return nullptr;
    }
    std::string text_of(std::string_view name) {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString().toStdString() : std::string();
    }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        (void)grab(w());
        QTest::mouseClick(&w(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        process_events(20);
    }
    void click(std::string_view name) { click(item(name)); }
    void type_into(std::string_view name, const char* text) {
        QQuickItem* field = item(name);
        ASSERT_NE(field, nullptr);
        QQuickItem* input = field;
        for (QQuickItem* i : all_items(field)) {
            if (i->objectName() == QLatin1String("suggestion_input") || i->objectName() == QLatin1String("decimal_input")) input = i;
        }
        click(input);
        QTest::keyClick(&w(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&w(), Qt::Key_Backspace);
        for (const char* ch = text; *ch; ++ch) QTest::keyClick(&w(), *ch);
        process_events(20);
    }
    void pick(std::string_view selector, int row) {
        click(selector);
        click(item("drop_down_item_" + std::to_string(row)));
    }
    // Waits, with the loop running, until the condition holds.
    bool wait_for(const std::function<bool()>& condition, int ms = 15000) { return wait_until(condition, ms); }
    void shot(const char* name) {
        if (shots_.empty()) return;
        // The status card's colour change takes 150 ms: shoot it done.
        process_events(200);
        const QImage image = grab(w());
        image.save(QString::fromStdString(shots_ + "/" + std::to_string(++shot_count_) + "-" + name + ".png"));
    }

    // What the user does, inside the runner's event loop.
    void steps() {
        ASSERT_NE(toolkit_.root(), nullptr);
        ASSERT_NE(toolkit_.tray(), nullptr);
        hidden_at_start_ = !w().isVisible();
        // The first discovery of the machine's two monitors.
        ASSERT_TRUE(wait_for([&] { return view().target_choice_ids().size() >= 2; })) << "no discovery";

        // Open the window from the tray.
        toolkit_.tray()->tray->open_action().trigger();
        ASSERT_TRUE(wait_for([&] { return w().isVisible(); }));
        process_events(50);
        shot("opened");

        // Add a group and map it onto the second monitor.
        click("add_group_button");
        EXPECT_EQ(view().active_group_index(), 1);
        const auto& ids = view().target_choice_ids();
        const auto target = std::find(ids.begin(), ids.end(), kSecond);
        ASSERT_NE(target, ids.end());
        pick("target_selector", static_cast<int>(target - ids.begin()));
        shot("target-picked");

        // On the target page the user saves the monitor's diagonal as its
        // own size, whatever its EDID says.
        click("target_action_button");
        ASSERT_NE(shown("target_screen_size_page"), nullptr);
        type_into("diagonal_input", "27");
        shot("target-size");
        click("save_button");
        ASSERT_NE(shown("display_mapping_page"), nullptr);

        // A manual reference: a 24″ 1920 × 1080 display.
        pick("reference_selector", static_cast<int>(view().reference_choice_ids().size()));
        ASSERT_TRUE(view().reference_is_manual());
        click("reference_action_button");
        ASSERT_NE(shown("manual_reference_page"), nullptr);
        type_into("width_field", "1920");
        type_into("height_field", "1080");
        type_into("diagonal_input", "24");
        shot("manual-reference");
        click("save_button");
        ASSERT_NE(shown("display_mapping_page"), nullptr);
        EXPECT_EQ(text_of("virtual_source_text"), "Saved geometry");

        // The first start fails: the system refuses the device once. The
        // start rolls back and the status card offers the diagnostics.
        sim::core().faults().fail("SwDeviceCreate", kDeviceNotFunctioning, 1);
        click("start_stop_button");
        ASSERT_TRUE(wait_for([&] { return !view().notice_text().empty() && !view().mapping_busy(); }))
            << "the failed start left no notice";
        const std::string failure = view().notice_text();
        EXPECT_TRUE(failure.starts_with("device: ")) << failure;
        EXPECT_EQ(text_of("status_title_text"), "Action failed");
        EXPECT_EQ(text_of("status_detail_text"), "Couldn’t start mapping");
        EXPECT_FALSE(view().mapping_active());
        const sim::MachineState refused = machine().state();
        EXPECT_EQ(refused.open_devices, 0u);
        EXPECT_FALSE(refused.gate_held);
        EXPECT_EQ(refused.windows, initial_.windows);
        shot("start-failed");

        // The diagnostics page shows the error and the records of that start.
        click("diagnostics_button");
        ASSERT_NE(shown("diagnostics_page"), nullptr);
        EXPECT_EQ(text_of("last_error_message"), failure);
        const std::string records = text_of("records_text");
        EXPECT_NE(records.find("INFO · controller/start · "), std::string::npos) << records;
        EXPECT_NE(records.find("mapping plan requested with 2 group(s)"), std::string::npos) << records;
        EXPECT_NE(records.find("ERROR · controller/device · "), std::string::npos) << records;
        EXPECT_NE(records.find(failure), std::string::npos) << records;
        EXPECT_EQ(text_of("log_path_text"), dir_.path() + "/ORVO/logs/orvo.log");
        EXPECT_EQ(shown("notice_line"), nullptr);
        shot("diagnostics");
        click("back_header");
        EXPECT_EQ(shown("diagnostics_page"), nullptr);
        ASSERT_NE(shown("display_mapping_page"), nullptr);

        // Start again, and watch it run with a frame rate.
        click("start_stop_button");
        EXPECT_TRUE(wait_for([&] { return view().status_title() == "Starting" || view().mapping_active(); }, 2000));
        shot("starting");
        ASSERT_TRUE(wait_for([&] { return view().status_title() == "Running"; })) << view().notice_text();
        ASSERT_TRUE(wait_for([&] { return view().active_group_fps_known(); }, 10000)) << "no frame rate";
        EXPECT_EQ(text_of("status_title_text"), "Running");
        EXPECT_TRUE(item("frame_rate_display")->property("accessible_text").toString().startsWith("Mapping frame rate "));
        const sim::MachineState running = machine().state();
        EXPECT_EQ(running.open_devices, 1u);
        EXPECT_TRUE(running.gate_held);
        shot("running");

        // The stream-only group shows its stream host card.
        click(inside(item("group_card_0"), "card_touch"));
        EXPECT_TRUE(view().active_group_stream_only());
        EXPECT_NE(shown("stream_host_card"), nullptr);
        // Its Sunshine instance came up on the stand-in.
        EXPECT_TRUE(wait_for([&] { return view().stream_host_ready(); }, 5000)) << "the stream host is not ready";
        EXPECT_EQ(item("frame_rate_display")->property("accessible_text").toString(),
                  QStringLiteral("Stream only output has no local frame rate"));
        shot("stream-host-card");

        // Stop.
        click("start_stop_button");
        ASSERT_TRUE(wait_for([&] { return view().status_title() == "Stopped" && !view().mapping_busy(); }, 30000));
        EXPECT_EQ(view().notice_text(), "");
        shot("stopped");

        // The clean stop leaves no notice: the failed start's is gone and
        // the status card offers no diagnostics any more.
        EXPECT_EQ(shown("diagnostics_button"), nullptr);
        EXPECT_EQ(text_of("status_title_text"), "Stopped");
    }

    orvo::testing::TempDir dir_;
    platform::FakeEnvironment environment_;
    qa::UiRunOptions options_;
    QtUiToolkit toolkit_;
    sim::MachineState initial_;
    std::optional<std::string> localappdata_was_;
    std::string shots_;
    int shot_count_ = 0;
    bool hidden_at_start_ = false;
};

TEST_F(UserSession, FromTheTrayToTheExit) {
    // The user has a stream-only output already, sized against the first
    // monitor: a 27″ 1920 × 1080 stream screen at 60 Hz.
    const auto at_start = display::read_displays(true);
    ASSERT_TRUE(at_start.ok());
    const auto first_choices = qa::display_choices_from(*at_start);
    ASSERT_FALSE(first_choices.empty());
    const auto& first = first_choices.front();
    config::AppConfig app = config::default_app_config();
    app.groups[0].route = config::GroupRouteConfig::stream_only({1920, 1080, 27.0, 60000, {16, 9}, config::Rotation::Deg0});
    app.groups[0].reference_source = config::ReferenceSource::display(first.id);
    config::SizingRequest stream_sizing;
    stream_sizing.reference = qa::choice_geometry(first);
    stream_sizing.target = qa::stream_screen_geometry("1920", "1080", "27", {16, 9}, config::Rotation::Deg0).value();
    stream_sizing.preferred_refresh_millihz = 60000;
    app.groups[0].sizing = stream_sizing;
    write_config(app);

    ASSERT_TRUE(run_ui_with_steps(toolkit_, options_, [this] { steps(); }, 120000));
    EXPECT_TRUE(hidden_at_start_) << "the tray program starts with only the icon";
    EXPECT_EQ(toolkit_.root(), nullptr);

    // The saved configuration: the stream-only output as it was, the new
    // output on the second monitor sized from the manual reference.
    const auto displays = display::read_displays(true);
    ASSERT_TRUE(displays.ok());
    auto choices = qa::display_choices_from(*displays);
    config::DisplayOverrides overrides;
    overrides.displays.push_back({kSecond, 27.0, std::nullopt});
    qa::apply_display_overrides(choices, overrides);
    const auto* second = qa::find_choice(choices, kSecond);
    ASSERT_NE(second, nullptr);
    config::SizingRequest sizing;
    sizing.reference.native_pixels = {1920, 1080};
    sizing.reference.physical = config::DiagonalMm{24 * 25.4};
    sizing.reference.aspect_ratio = config::AspectRatio{16, 9};
    sizing.target = qa::choice_geometry(*second);
    sizing.preferred_refresh_millihz = 240000;
    config::AppConfig expected = app;
    expected.groups.push_back(
        {1, config::GroupRouteConfig::mirror(kSecond), config::ReferenceSource::manual(), sizing});
    expected.selected_group_id = 0;
    EXPECT_EQ(orvo::testing::read_file(config_path()), config::serialize_app_config(expected).value() + "\n");

    // No device, the gate free, every window and mode back.
    const sim::MachineState after = machine().state();
    EXPECT_EQ(after.open_devices, 0u);
    EXPECT_FALSE(after.gate_held);
    EXPECT_EQ(after.monitors, initial_.monitors);
    EXPECT_EQ(after.windows, initial_.windows) << sim::to_json(after);
}

// The tray runs all session; the console sets Output 1's target while it
// runs, then clears it while the window is open: the window shows each
// change without a restart, and the exit keeps the console's last word.
TEST_F(UserSession, TheTrayWindowShowsTheConsolesChangeWithoutARestart) {
    const auto at_start = display::read_displays(true);
    ASSERT_TRUE(at_start.ok());
    const auto choices = qa::display_choices_from(*at_start);
    ASSERT_GE(choices.size(), 2u);
    config::AppConfig app = config::default_app_config();
    app.groups[0].route = config::GroupRouteConfig::mirror(choices.front().id);
    write_config(app);
    const auto paths = app::configuration_paths(environment_);
    ASSERT_TRUE(paths.ok());
    const auto shown_target = [&] {
        const auto& ids = view().target_choice_ids();
        const auto index = static_cast<std::size_t>(view().target_choice_index());
        return index < ids.size() ? ids[index] : std::string();
    };
    ASSERT_TRUE(run_ui_with_steps(
        toolkit_, options_,
        [&] {
            ASSERT_TRUE(wait_for([&] { return view().target_choice_ids().size() >= 2; })) << "no discovery";
            EXPECT_EQ(shown_target(), choices.front().id);
            // `orvo config set-target` while only the tray icon shows.
            ASSERT_TRUE(app::set_saved_target(*paths, kSecond).ok());
            process_events(300);
            toolkit_.tray()->tray->open_action().trigger();
            ASSERT_TRUE(wait_for([&] { return w().isVisible(); }));
            process_events(50);
            EXPECT_EQ(shown_target(), kSecond);
            shot("console-target-shown");
            // `orvo config clear-target` while the window is open.
            ASSERT_TRUE(app::clear_saved_target(*paths).ok());
            EXPECT_TRUE(wait_for([&] { return shown_target() != kSecond; }, 5000)) << "the window kept the old target";
        },
        60000));
    const auto saved = config::load_app_config(*paths);
    ASSERT_TRUE(saved.ok());
    ASSERT_FALSE(saved->warning);
    const auto* route = saved->config.groups[0].route.as_mirror();
    ASSERT_NE(route, nullptr);
    EXPECT_FALSE(route->target_id) << "the exit brought back a target the console cleared";
}

}  // namespace
}  // namespace orvo::ui::testing::user_session_sim_test
