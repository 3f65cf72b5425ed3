// One user's session through the real window, the real runner and the Qt
// toolkit, on the simulated machine with two physical monitors: the window
// opened from the tray, a group added and mapped onto the second monitor
// with a manual reference, a real mapping session started and stopped, the
// stream-only group's stream host card, the diagnostics page, and the exit
// from the tray menu. Afterwards the configuration file is the expected one
// and the machine is as the user left it.
//
// Setting ORVO_UI_SHOTS to a folder saves a screenshot of every step there.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest/QTest>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "app/mapping_service.h"
#include "config/storage.h"
#include "display/display.h"
#include "mapping/session_env_sim.h"
#include "quick_access/display_choices.h"
#include "quick_access/ui_runner.h"
#include "sim/core/named_objects.h"
#include "sim/machine/machine.h"
#include "test_support.h"
#include "ui/ui_runner.h"
#include "ui/ui_test_support.h"

namespace orvo::ui::testing {
namespace {

namespace qa = orvo::quick_access;
using sim::machine;

const std::string kSecond = "\\\\?\\DISPLAY#DEL41A8#5&1a2b3c4d&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

// A stand-in for the UI worker on the simulated machine: discovery reads
// the machine's displays, Start and Stop run a real mapping session, and
// the session's events come back as the worker's updates.
class SimWorker {
public:
    struct Message {
        std::variant<qa::UiJob, mapping::MappingEvent> value;
    };
    struct Channel {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<Message> queue;
        void push(Message m) {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(m));
            arrived.notify_all();
        }
        Message pop() {
            std::unique_lock lock(mutex);
            arrived.wait(lock, [&] { return !queue.empty(); });
            Message m = std::move(queue.front());
            queue.pop_front();
            return m;
        }
    };
    class Sender final : public qa::JobSender {
    public:
        explicit Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
        bool send(qa::UiJob job) override {
            channel_->push(Message{std::move(job)});
            return true;
        }

    private:
        std::shared_ptr<Channel> channel_;
    };

    static qa::SpawnUiWorker spawner() {
        return [](qa::UiContext context) {
            auto channel = std::make_shared<Channel>();
            qa::UiWorker worker;
            worker.jobs = std::make_shared<Sender>(channel);
            worker.stop = std::make_shared<std::atomic<bool>>(false);
            worker.thread = std::thread([channel, context, stop = worker.stop] { run(*channel, context, stop); });
            return worker;
        };
    }

private:
    static void status(const qa::UiContext& context, std::string title, std::string detail, std::string notice,
                       bool active, bool busy) {
        qa::post_ui_update(context, qa::UiUpdate{qa::UiUpdate::Status{std::move(title), std::move(detail),
                                                                       std::move(notice), active, busy}});
    }

    static void run(Channel& channel, const qa::UiContext& context, std::shared_ptr<std::atomic<bool>> stop) {
        std::optional<mapping::MappingSession> session;
        std::optional<app::MappingRun> run;
        const auto stop_session = [&] {
            if (!session) return;
            status(context, "Stopping", "Restoring windows and display topology…", "", true, true);
            auto stopped = run->stop(*session);
            session.reset();
            if (stopped) {
                status(context, "Stopped", "Choose a display to start", "", false, false);
            } else {
                status(context, "Stopped", "Cleanup completed with errors",
                       mapping::display_mapping_error(stopped.error()), false, false);
            }
        };
        for (;;) {
            Message message = channel.pop();
            if (auto* event = std::get_if<mapping::MappingEvent>(&message.value)) {
                if (!session) continue;
                if (const auto* ready = std::get_if<mapping::MappingEvent::GroupReady>(&event->value)) {
                    qa::post_ui_update(context, qa::UiUpdate{qa::UiUpdate::GroupReady{*ready}});
                } else if (const auto* rate = std::get_if<mapping::MappingEvent::FrameRate>(&event->value)) {
                    qa::post_ui_update(context,
                                       qa::UiUpdate{qa::UiUpdate::GroupFps{rate->group_id, std::min(rate->fps, 999u)}});
                }
                continue;
            }
            const qa::UiJob& job = std::get<qa::UiJob>(message.value);
            if (std::holds_alternative<qa::UiJob::Discover>(job.value)) {
                auto displays = display::read_displays(false);
                if (displays) {
                    qa::post_ui_update(context,
                                       qa::UiUpdate{qa::UiUpdate::DisplayList{qa::display_choices_from(*displays)}});
                } else {
                    qa::post_ui_update(context, qa::UiUpdate{qa::UiUpdate::DiscoveryFailed{displays.error().message()}});
                }
            } else if (const auto* start = std::get_if<qa::UiJob::Start>(&job.value)) {
                if (session) continue;
                run.emplace("controller");
                status(context, "Starting", "Creating virtual display…", "", false, true);
                mapping::MappingEventSink sink([&channel](mapping::MappingEvent e) {
                    if (!std::holds_alternative<mapping::MappingEvent::TopologyProgress>(e.value)) {
                        channel.push(Message{std::move(e)});
                    }
                });
                auto started = run->start(config::MappingPlan{start->groups}, sink, stop,
                                          mapping::sim_session_env(machine()));
                if (started) {
                    session.emplace(std::move(*started));
                    status(context, "Running", "Mapping is active", "", true, false);
                } else {
                    status(context, "Stopped", "Couldn’t start mapping",
                           mapping::display_mapping_error(started.error()), false, false);
                }
            } else if (std::holds_alternative<qa::UiJob::Stop>(job.value)) {
                stop_session();
            } else if (std::holds_alternative<qa::UiJob::Shutdown>(job.value)) {
                stop_session();
                return;
            }
        }
    }
};

class UserSession : public ::testing::Test {
protected:
    void SetUp() override {
        sim::set_object_namespace("ui-session-" + std::to_string(getpid()));
        machine().build(sim::default_machine_description());
        initial_ = machine().state();
        environment_.set("LOCALAPPDATA", dir_.path());
        options_.storage.environment = &environment_;
        options_.storage.files = &platform::default_file_system();
        options_.instance_mutex = "Local\\ORVOTray-session-" + std::to_string(getpid());
        options_.shutdown_event = "Local\\ORVOShutdown-session-" + std::to_string(getpid());
        options_.spawn_worker = SimWorker::spawner();
        if (const char* shots = std::getenv("ORVO_UI_SHOTS")) {
            shots_ = shots;
            QDir().mkpath(QString::fromStdString(shots_));
        }
    }
    void TearDown() override {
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
    bool wait_for(const std::function<bool()>& condition, int ms = 15000) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > ms) return false;
            process_events(20);
        }
        return true;
    }
    void shot(const char* name) {
        if (shots_.empty()) return;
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

        // The monitor reports no size: the user gives its diagonal.
        click("target_action_button");
        ASSERT_NE(shown("target_screen_size_page"), nullptr);
        type_into("diagonal_input", "27");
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

        // Start, and watch it run with a frame rate.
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
        EXPECT_EQ(item("frame_rate_display")->property("accessible_text").toString(),
                  QStringLiteral("Stream only output has no local frame rate"));
        shot("stream-host-card");

        // Stop.
        click("start_stop_button");
        ASSERT_TRUE(wait_for([&] { return view().status_title() == "Stopped" && !view().mapping_busy(); }, 30000));
        EXPECT_EQ(view().notice_text(), "");
        shot("stopped");

        // The diagnostics page holds the session's records.
        click("diagnostics_button");
        ASSERT_NE(shown("diagnostics_page"), nullptr);
        EXPECT_NE(text_of("records_text").find("mapping stopped"), std::string::npos) << text_of("records_text");
        shot("diagnostics");
        QTest::keyClick(&w(), Qt::Key_Escape);
        process_events(20);
        EXPECT_NE(shown("display_mapping_page"), nullptr);

    }

    orvo::testing::TempDir dir_;
    platform::FakeEnvironment environment_;
    qa::UiRunOptions options_;
    QtUiToolkit toolkit_;
    sim::MachineState initial_;
    std::string shots_;
    int shot_count_ = 0;
    bool steps_done_ = false;
    bool hidden_at_start_ = false;
};

TEST_F(UserSession, DISABLED_FromTheTrayToTheExit) {
    // The user has a stream-only output already.
    config::AppConfig app = config::default_app_config();
    app.groups[0].route = config::GroupRouteConfig::stream_only({1920, 1080, std::nullopt, 60000, {16, 9}, config::Rotation::Deg0});
    write_config(app);

    QTimer::singleShot(0, [this] {
        steps();
        steps_done_ = !::testing::Test::HasFatalFailure();
        if (toolkit_.tray()) toolkit_.tray()->tray->exit_action().trigger();
    });
    // A session that hangs ends the loop rather than the test binary.
    QTimer::singleShot(120000, [this] {
        ADD_FAILURE() << "the session did not end";
        if (toolkit_.tray()) toolkit_.tray()->tray->exit_action().trigger();
    });

    auto ran = qa::run_ui(toolkit_, options_);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_TRUE(steps_done_);
    EXPECT_TRUE(hidden_at_start_) << "the tray program starts with only the icon";
    EXPECT_EQ(toolkit_.root(), nullptr);

    // The saved configuration: the stream-only output as it was, the new
    // output on the second monitor sized from the manual reference.
    const auto displays = display::read_displays(false);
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

}  // namespace
}  // namespace orvo::ui::testing
