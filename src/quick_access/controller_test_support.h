// Test support: the controller started as the UI runner starts it, on a
// window without a toolkit, with timers, shell and job channel of the test's
// own and the configuration in a fresh LOCALAPPDATA folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/sizing.h"
#include "config/storage.h"
#include "diagnostics/diagnostics.h"
#include "display/display.h"
#include "platform/clock.h"
#include "quick_access/apply_update.h"
#include "quick_access/handlers.h"
#include "quick_access/saved_files.h"
#include "quick_access/ui_loop_fakes.h"
#include "quick_access/ui_startup.h"
#include "test_support.h"

namespace orvo::quick_access::testing {

// A clock that moves only by the waits of the code under test: once they
// pass `at`, `then` runs (another program's write during the wait).
class ScriptedClock final : public platform::Clock {
public:
    std::chrono::nanoseconds now() override { return now_; }
    void sleep_for(std::chrono::nanoseconds d) override {
        now_ += d;
        if (then && now_ >= at) std::exchange(then, nullptr)();
    }
    std::uint64_t system_filetime() override { return 0; }
    std::chrono::nanoseconds at{};
    std::function<void()> then;

private:
    std::chrono::nanoseconds now_{0};
};

// The process's log, in a folder that lives as long as the process (the
// log file stays open); its recent records are what the tests read.
inline bool start_diagnostics() {
    static orvo::testing::TempDir* folder = new orvo::testing::TempDir();
    static platform::FakeEnvironment* environment = [] {
        auto* e = new platform::FakeEnvironment();
        e->set("LOCALAPPDATA", folder->path());
        return e;
    }();
    diagnostics::LogDependencies deps;
    deps.environment = environment;
    return diagnostics::init_diagnostics(deps).ok();
}

class RecordingJobs final : public JobSender {
public:
    bool send(UiJob job) override {
        jobs.push_back(std::move(job));
        return true;
    }
    std::vector<UiJob> jobs;
};

class FakeShell final : public ShellQueries, public ShellLauncher {
public:
    std::optional<Rect> tray_icon_rect() override { return tray; }
    std::optional<Rect> cursor_anchor() override { return cursor; }
    std::optional<MonitorArea> monitor_near(std::int32_t, std::int32_t) override { return monitor; }
    std::optional<std::uint32_t> foreground_process_id() override { return foreground; }
    std::uint32_t current_process_id() override { return self; }
    void bring_to_front(std::uintptr_t window) override { raised.push_back(window); }

    platform::OsResult<std::string> windows_directory() override { return windows_folder; }
    platform::OsResult<void> start_detached(const std::string& program, const std::string& line) override {
        if (start_error) return fail(platform::win32_error(*start_error));
        started.push_back(ExplorerCommand{program, line});
        return {};
    }

    std::optional<Rect> tray;
    std::optional<Rect> cursor;
    std::optional<MonitorArea> monitor = MonitorArea{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
    std::optional<std::uint32_t> foreground;
    std::uint32_t self = 100;
    std::vector<std::uintptr_t> raised;
    std::string windows_folder = "C:\\Windows";
    std::optional<std::uint32_t> start_error;
    std::vector<ExplorerCommand> started;
};

inline display::DisplayInfo display_info(std::string id, std::string name, std::uint32_t width,
                                         std::uint32_t height, std::optional<double> width_mm,
                                         std::optional<double> height_mm, bool primary = false) {
    display::DisplayInfo d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.rect = {0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    d.native_width = width;
    d.native_height = height;
    d.refresh_numerator = 60;
    d.refresh_denominator = 1;
    d.width_mm = width_mm;
    d.height_mm = height_mm;
    d.primary = primary;
    return d;
}

// Three displays: A 27″ 2560×1440 (primary), B 24″ 1920×1080, C without EDID size.
inline std::vector<display::DisplayInfo> three_displays() {
    return {display_info("\\\\?\\DISPLAY#A", "Office", 2560, 1440, 597.0, 336.0, true),
            display_info("\\\\?\\DISPLAY#B", "Side", 1920, 1080, 531.0, 299.0),
            display_info("\\\\?\\DISPLAY#C", "Projector", 1920, 1080, std::nullopt, std::nullopt)};
}

// three_displays() and D, a 34″ 3440×1440.
inline std::vector<display::DisplayInfo> four_displays() {
    auto displays = three_displays();
    displays.push_back(display_info("\\\\?\\DISPLAY#D", "Wide", 3440, 1440, 800.0, 335.0));
    return displays;
}

// The sizing geometry of one of four_displays().
inline config::DisplayGeometry four_displays_geometry(const std::string& id) {
    DisplayChoices choices = display_choices_from(four_displays());
    return choice_geometry(*find_choice(choices, id));
}

class Controller {
public:
    Controller() {
        environment.set("LOCALAPPDATA", dir.path());
        storage.environment = &environment;
        storage.files = files;
        // A save's wait for another writer costs no real time.
        storage.save_lock_wait.clock = &lock_clock;
    }

    // The configuration file's path and text.
    std::string config_path() const { return dir.file("ORVO") + sep() + "config-v2.json"; }
    std::string overrides_path() const { return dir.file("ORVO") + sep() + "display-overrides-v1.json"; }
    std::string config_text() const { return orvo::testing::read_file(config_path()); }
    void write_config(const std::string& text) { write(config_path(), text); }
    void write_overrides(const std::string& text) { write(overrides_path(), text); }
    config::AppConfig saved_config() const {
        auto parsed = config::parse_app_config(config_text());
        EXPECT_TRUE(parsed.ok()) << config_text();
        return parsed.ok() ? *parsed : config::AppConfig{};
    }

    // The runner's start: window, tray, state, the handlers.
    void start() {
        window = std::make_shared<QuickAccessWindow>();
        window->set_host(&host);
        tray = std::make_shared<TrayMenu>();
        auto loaded_state = load_ui_state(*window, storage, timers);
        ASSERT_TRUE(loaded_state.ok()) << loaded_state.error();
        const LoadedUiState& loaded = *loaded_state;
        state = loaded.state;
        auto context = std::make_shared<HandlerContext>();
        context->window = WeakHandle(window);
        context->state = state;
        context->jobs = jobs;
        context->services.timers = &timers;
        context->services.shell = &shell;
        context->services.launcher = &shell;
        context->services.storage = storage;
        context->services.recent_records = [this] { return records; };
        context->services.log_file_path = [this]() -> Result<std::string, diagnostics::LogError> {
            return dir.file("ORVO") + sep() + "logs" + sep() + "orvo.log";
        };
        context->overrides_path = loaded.overrides_path;
        ctx = context;
        install_tray_handlers(*tray, ctx, [this] { ++quits; });
        install_window_handlers(*window, ctx);
    }

    void update(UiUpdate u) { apply_ui_update(*window, tray.get(), state, timers, std::move(u)); }
    void discover(const std::vector<display::DisplayInfo>& displays) {
        update(UiUpdate{UiUpdate::DisplayList{display_choices_from(displays)}});
    }
    std::vector<GroupDraft> drafts() const { return *lock_group_drafts(state); }
    std::size_t active() const { return read_active(state); }
    // Picks a target row by id, as the drop-down does, and fires the callback.
    void pick_target(std::string_view id) {
        const auto& ids = window->target_choice_ids();
        const auto found = std::find(ids.begin(), ids.end(), id);
        ASSERT_NE(found, ids.end()) << id;
        window->accept_user_value(QuickAccessWindow::Property::target_choice_index,
                                  static_cast<std::int32_t>(found - ids.begin()));
        window->invoke_target_selected();
    }
    void pick_reference(std::string_view id) {
        const auto& ids = window->reference_choice_ids();
        const auto found = std::find(ids.begin(), ids.end(), id);
        const auto row = found == ids.end() ? ids.size() : static_cast<std::size_t>(found - ids.begin());
        if (id != "manual") {
            ASSERT_NE(found, ids.end()) << id;
        }
        window->accept_user_value(QuickAccessWindow::Property::reference_choice_index, static_cast<std::int32_t>(row));
        window->invoke_reference_selected();
    }
    // A user's typing into a linked input.
    template <class T>
    void type(QuickAccessWindow::Property property, T value) {
        ASSERT_TRUE(window->accept_user_value(property, PropertyValue(std::move(value))));
    }

    orvo::testing::TempDir dir;
    platform::FakeEnvironment environment;
    platform::FileSystem* files = &platform::default_file_system();
    platform::VirtualClock lock_clock;
    Storage storage;
    FakeTimers timers;
    FakeShell shell;
    FakeWindowHost host;
    std::shared_ptr<RecordingJobs> jobs = std::make_shared<RecordingJobs>();
    std::shared_ptr<QuickAccessWindow> window;
    std::shared_ptr<TrayMenu> tray;
    UiState state;
    std::shared_ptr<const HandlerContext> ctx;
    std::vector<diagnostics::DiagnosticRecord> records;
    int quits = 0;

private:
    static std::string sep() { return std::string(1, platform::path_separator()); }
    void write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(dir.file("ORVO")));
        orvo::testing::write_file(path, text);
    }
};

// A controller after its start and a first discovery of three_displays().
struct StartedController : Controller {
    StartedController() {
        start();
        discover(three_displays());
    }
};

// The sizing geometry of one of three_displays(), with these overrides.
inline config::DisplayGeometry listed_geometry(const std::string& id,
                                               const config::DisplayOverrides& overrides = {}) {
    DisplayChoices choices = display_choices_from(three_displays());
    apply_display_overrides(choices, overrides);
    return choice_geometry(*find_choice(choices, id));
}

// A sizing request with the default strategy and alignment.
inline config::SizingRequest sizing_request(config::DisplayGeometry reference, config::DisplayGeometry target,
                                            std::uint32_t refresh_millihz) {
    config::SizingRequest r;
    r.reference = std::move(reference);
    r.target = std::move(target);
    r.preferred_refresh_millihz = refresh_millihz;
    return r;
}

// A mirror sizing between two of four_displays(), its mode calculated.
inline config::SizingRequest four_displays_sizing(const std::string& reference, const std::string& target,
                                                  std::uint32_t refresh_millihz) {
    auto r = sizing_request(four_displays_geometry(reference), four_displays_geometry(target), refresh_millihz);
    EXPECT_TRUE(config::calculate_virtual_mode(r));
    return r;
}

// The target geometry a stream-only screen with a diagonal gives.
inline config::DisplayGeometry stream_geometry(const config::StreamScreenConfig& s) {
    config::DisplayGeometry g;
    g.native_pixels = {s.width, s.height};
    g.physical = config::DiagonalMm{*s.diagonal_inches * 25.4};
    g.aspect_ratio = s.aspect_ratio;
    g.rotation = s.rotation;
    return g;
}

// A display reference.
inline config::ReferenceSource ref(const std::string& id) { return config::ReferenceSource::display(id); }

// A manual reference no listed display matches: 2560 × 2048, 800 mm, 5:4.
inline config::DisplayGeometry manual_800mm_5_4() {
    config::DisplayGeometry g;
    g.native_pixels = {2560, 2048};
    g.physical = config::DiagonalMm{800.0};
    g.aspect_ratio = config::AspectRatio{5, 4};
    return g;
}

// Group 0 as a mirror of `target`, or stream only on `screen`.
inline config::GroupConfig mirror(std::optional<std::string> target, std::optional<config::ReferenceSource> reference,
                                  std::optional<config::SizingRequest> sized = std::nullopt) {
    return {0, config::GroupRouteConfig::mirror(std::move(target)), std::move(reference), std::move(sized)};
}
inline config::GroupConfig stream(const config::StreamScreenConfig& screen,
                                  std::optional<config::ReferenceSource> reference,
                                  std::optional<config::SizingRequest> sized = std::nullopt) {
    return {0, config::GroupRouteConfig::stream_only(screen), std::move(reference), std::move(sized)};
}

// A configuration of that one group, selected.
inline std::string one_group_text(config::GroupConfig group) {
    config::AppConfig app;
    app.groups = {std::move(group)};
    app.selected_group_id = 0;
    return config::serialize_app_config(app).value() + "\n";
}

// The runner's exit: the files taken in, then saved.
inline bool exit_ui(Controller& c) {
    // With the storage as the test has it now (a save-lock clock set after
    // the start).
    HandlerContext at_exit = *c.ctx;
    at_exit.services.storage = c.storage;
    return save_before_exit(at_exit);
}

// The system's file system, call for call: a test's own file system
// overrides only what it changes.
class ForwardingFileSystem : public platform::FileSystem {
public:
    platform::OsResult<std::unique_ptr<platform::File>> open_append(const std::string& path) override {
        return real().open_append(path);
    }
    platform::OsResult<std::unique_ptr<platform::File>> create_new(const std::string& path) override {
        return real().create_new(path);
    }
    platform::OsResult<std::string> read_all(const std::string& path) override { return real().read_all(path); }
    bool exists(const std::string& path) override { return real().exists(path); }
    platform::FileLook look(const std::string& path) override { return real().look(path); }
    platform::OsResult<void> create_directories(const std::string& path) override {
        return real().create_directories(path);
    }
    platform::OsResult<void> remove_file(const std::string& path) override { return real().remove_file(path); }
    platform::OsResult<void> move_replace(const std::string& from, const std::string& to,
                                          bool write_through) override {
        return real().move_replace(from, to, write_through);
    }
    platform::OsResult<void> replace_file(const std::string& target, const std::string& replacement) override {
        return real().replace_file(target, replacement);
    }
    platform::OsResult<std::vector<std::string>> list_folder(const std::string& folder) override {
        return real().list_folder(folder);
    }

protected:
    static platform::FileSystem& real() { return platform::default_file_system(); }
};

// A file system whose writes fail as on a read-only config-v2.json (the
// replace is denied) or a full disk (nothing new can be written).
class RefusingFileSystem final : public ForwardingFileSystem {
public:
    enum class Fault { none, read_only, full };

    platform::OsResult<std::unique_ptr<platform::File>> create_new(const std::string& path) override {
        if (fault == Fault::full) return fail(platform::win32_error(112));  // ERROR_DISK_FULL
        return real().create_new(path);
    }
    platform::OsResult<void> move_replace(const std::string& from, const std::string& to,
                                          bool write_through) override {
        if (auto refused = refusal()) return fail(*refused);
        return real().move_replace(from, to, write_through);
    }
    platform::OsResult<void> replace_file(const std::string& target, const std::string& replacement) override {
        if (auto refused = refusal()) return fail(*refused);
        return real().replace_file(target, replacement);
    }

    Fault fault = Fault::none;

private:
    std::optional<platform::OsError> refusal() const {
        if (fault == Fault::read_only) return platform::win32_error(5);  // ERROR_ACCESS_DENIED
        if (fault == Fault::full) return platform::win32_error(112);
        return std::nullopt;
    }
};

inline GroupDraft mirror_draft(std::uint32_t id, std::optional<std::string> target,
                               std::optional<config::SizingRequest> sizing = std::nullopt,
                               std::optional<config::ReferenceSource> reference = std::nullopt) {
    GroupDraft d = new_group_draft(id);
    d.target_id = std::move(target);
    d.sizing = std::move(sizing);
    d.reference_source = std::move(reference);
    return d;
}

}  // namespace orvo::quick_access::testing
