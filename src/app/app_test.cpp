// The application layer's rules in-process: DPI start-up with its
// fallbacks, the error forms, and the one rule set for a target display as
// the saved configuration and a mapping word it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "app/app_error.h"
#include "app/configuration.h"
#include "app/dpi.h"
#include "app/file_watch.h"
#include "app/mapping_service.h"
#include "config/sizing.h"
#include "common/text.h"
#include "mapping/session.h"
#include "eventually.h"
#include "process_runner.h"
#include "test_support.h"

namespace orvo::app::app_test {
namespace {

// Answers each SetProcessDpiAwarenessContext call from a script.
class ScriptedDpi final : public DpiCalls {
public:
    // One scripted reply. ok is what the call returns, error is what last_error gives after it,
    // and aware_after replaces the awareness state whether or not the call succeeded. {false, 87,
    // true} is thus a refusal in a process that is per-monitor aware all the same.
    struct Answer {
        bool ok;
        std::uint32_t error;
        bool aware_after;  // what is_per_monitor_aware reports afterwards
    };
    explicit ScriptedDpi(std::deque<Answer> answers, bool aware_at_start)
        : answers_(std::move(answers)), aware_(aware_at_start) {}
    // Notes the context before looking at the script, so contexts lists the calls in order,
    // including one the script has no answer for.
    bool set_process_dpi_awareness_context(DpiContext context) override {
        contexts.push_back(context);
        // With the script used up the call is refused and the last answer's error and awareness
        // stay. The surplus call is already in contexts, so the comparison with the expected calls
        // fails.
        if (answers_.empty()) return false;
        const Answer a = answers_.front();
        answers_.pop_front();
        error_ = a.error;
        aware_ = a.aware_after;
        return a.ok;
    }
    std::uint32_t last_error() override { return error_; }
    bool is_per_monitor_aware() override { return aware_; }
    std::vector<DpiContext> contexts;

private:
    std::deque<Answer> answers_;
    std::uint32_t error_ = 0;
    bool aware_;
};

// Runs each script through set_per_monitor_dpi_awareness. A refusal counts as success when the
// process is per-monitor aware after it. Otherwise errors 5 and 87 lead to a second call with the
// older context, while error 8 ends the attempt after one call.
TEST(DpiAwareness, RefusalsEndPerMonitorAwareOrFail) {
    using A = ScriptedDpi::Answer;
    using C = DpiContext;
    struct Case {
        const char* name;
        std::deque<A> answers;
        bool aware_at_start;
        bool ok;
        std::uint32_t code;
        // The contexts asked for, in order. Comparing them catches a needless second call that the
        // result alone would not show.
        std::vector<C> calls;
    };
    const std::vector<Case> cases = {
        {"v2 accepted", {{true, 0, true}}, false, true, 0, {C::per_monitor_aware_v2}},
        // A manifest or host program already set per-monitor awareness.
        {"already per-monitor aware", {{false, 5, true}}, true, true, 0, {C::per_monitor_aware_v2}},
        // Windows 10 before 1703 and Wine: v2 unknown, v1 accepted.
        {"v2 unknown, v1 set", {{false, 87, false}, {true, 0, true}}, false, true, 0,
         {C::per_monitor_aware_v2, C::per_monitor_aware}},
        // Wine 8: v2 unknown, v1 refused because it is already in effect.
        {"v2 unknown, v1 already in effect", {{false, 87, true}}, true, true, 0, {C::per_monitor_aware_v2}},
        {"already set to system aware", {{false, 5, false}, {false, 5, false}}, false, false, 5,
         {C::per_monitor_aware_v2, C::per_monitor_aware}},
        {"no per-monitor awareness at all", {{false, 87, false}, {false, 87, false}}, false, false, 87,
         {C::per_monitor_aware_v2, C::per_monitor_aware}},
        {"other failure is not retried", {{false, 8, false}}, false, false, 8, {C::per_monitor_aware_v2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDpi dpi(c.answers, c.aware_at_start);
        auto result = set_per_monitor_dpi_awareness(dpi);
        EXPECT_EQ(result.ok(), c.ok);
        if (!result) {
            EXPECT_EQ(result.error(), c.code);
        }
        EXPECT_EQ(dpi.contexts, c.calls);
    }
}

TEST(ErrorForms, DebugFormsQuoteAndName) {
    EXPECT_EQ(message_error("Output 1 is not present in the saved configuration").debug,
              "\"Output 1 is not present in the saved configuration\"");
    EXPECT_EQ(debug_quote("a\"b\\c\nd\te\x01"), "\"a\\\"b\\\\c\\nd\\te\\u{1}\"");
    EXPECT_EQ(typed_error("ConfigError", "LOCALAPPDATA is not available").debug,
              "ConfigError(\"LOCALAPPDATA is not available\")");
    auto os = hresult_error(0x80070005u);
    EXPECT_EQ(os.display, platform::system_error_text(0x80070005u));
    // rfind from position 0 can match only at the start, so this checks the beginning and leaves
    // the system's own message after it open.
    EXPECT_EQ(os.debug.rfind("Os { code: 0x80070005, message: \"", 0), 0u);
}


display::DisplayInfo display_of(std::string id, std::string device, bool is_virtual = false) {
    display::DisplayInfo d;
    d.id = std::move(id);
    d.device = std::move(device);
    d.is_virtual = is_virtual;
    d.refresh_numerator = 60;
    d.refresh_denominator = 1;
    return d;
}

// Every way a target id can fail to name one physical display, with the
// saved configuration's text and the mapping's; and the ids that pass.
TEST(TargetRules, OneRuleSetWordedForTheConfigurationAndForAMapping) {
    // Two ids here differ only in letter case (TWICE and twice), and so do two device names
    // (DISPLAY5 and display5). The rules have to ignore case for both, or the ambiguous and the
    // cloned rows would not give their errors.
    const std::vector<display::DisplayInfo> displays = {
        display_of("\\\\?\\DISPLAY#AAA#1", "\\\\.\\DISPLAY1"),
        display_of("\\\\?\\DISPLAY#TWICE#1", "\\\\.\\DISPLAY2"),
        display_of("\\\\?\\display#twice#1", "\\\\.\\DISPLAY3"),
        display_of("\\\\?\\DISPLAY#ORV0C01#1", "\\\\.\\DISPLAY4", true),
        display_of("\\\\?\\DISPLAY#CLONEA#1", "\\\\.\\DISPLAY5"),
        display_of("\\\\?\\DISPLAY#CLONEB#1", "\\\\.\\display5"),
    };
    struct Case {
        const char* id;
        const char* saved_error;    // empty: accepted
        const char* mapping_error;
    } cases[] = {
        {"\\\\?\\DISPLAY#AAA#1", "", ""},
        {"\\\\?\\display#aaa#1", "", ""},
        {"\\\\?\\DISPLAY#NONE#1", "active physical display id not found: \\\\?\\DISPLAY#NONE#1",
         "target: active display id not found: \\\\?\\DISPLAY#NONE#1"},
        {"\\\\?\\DISPLAY#Twice#1", "display id is ambiguous: \\\\?\\DISPLAY#Twice#1",
         "target: display id is ambiguous: \\\\?\\DISPLAY#Twice#1"},
        {"\\\\?\\DISPLAY#ORV0C01#1", "the saved target cannot be the ORVO virtual display",
         "target: the physical output cannot be the ORVO virtual display"},
        {"\\\\?\\DISPLAY#CLONEA#1", "cloned outputs sharing one GDI display name are not supported",
         "target: cloned outputs sharing one GDI display name are not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        orvo::testing::TempDir dir;
        const config::ConfigPaths paths{dir.file("config-v2.json"), std::nullopt};
        // Both paths get the same displays and the same id: a rule changed in one of them but not
        // in the other fails a row here.
        auto saved = set_saved_target(paths, displays, c.id);
        auto resolved = mapping::resolve_physical_target(displays, c.id);
        if (std::string(c.saved_error).empty()) {
            ASSERT_TRUE(saved.ok()) << saved.error().display;
            auto loaded = load_configuration(paths);
            ASSERT_TRUE(loaded.ok());
            EXPECT_EQ(*saved_map_target(loaded->config), c.id);  // saved as given
            ASSERT_TRUE(resolved.ok());
            // The resolved id may have the display list's spelling: the second row asks for
            // display#aaa where the list has DISPLAY#AAA.
            EXPECT_TRUE(equals_ignore_ascii_case(resolved->id, c.id));
        } else {
            ASSERT_FALSE(saved.ok());
            EXPECT_EQ(saved.error().display, c.saved_error);
            // A refusal must come before the file is made, not just before it is filled.
            EXPECT_FALSE(orvo::testing::file_exists(paths.current));
            ASSERT_FALSE(resolved.ok());
            EXPECT_EQ(mapping::display_mapping_error(resolved.error()), c.mapping_error);
        }
    }
}

// set_saved_target refuses to save over text it cannot parse and keeps that text, so it can still
// be repaired by hand. reset_configuration is the explicit step that lets a save through again.
// The second half shows that clearing removes the target while the file still loads.
TEST(TargetRules, ABadFileIsLeftAloneAndAClearedTargetIsGone) {
    orvo::testing::TempDir dir;
    const config::ConfigPaths paths{dir.file("config-v2.json"), std::nullopt};
    const std::vector<display::DisplayInfo> displays = {display_of("\\\\?\\DISPLAY#AAA#1", "\\\\.\\DISPLAY1")};
    orvo::testing::write_file(paths.current, "{ not json");
    auto refused = set_saved_target(paths, displays, "\\\\?\\DISPLAY#AAA#1");
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().display.ends_with("; run `orvo config reset` before replacing a bad config"))
        << refused.error().display;
    EXPECT_EQ(orvo::testing::read_file(paths.current), "{ not json");
    EXPECT_FALSE(clear_saved_target(paths).ok());

    // Needed before the next save, which would otherwise be refused for the same bad text.
    ASSERT_TRUE(reset_configuration(paths).ok());
    ASSERT_TRUE(set_saved_target(paths, displays, "\\\\?\\DISPLAY#AAA#1").ok());
    auto loaded = load_configuration(paths);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*saved_map_target(loaded->config), "\\\\?\\DISPLAY#AAA#1");
    ASSERT_TRUE(clear_saved_target(paths).ok());
    auto cleared = load_configuration(paths);
    EXPECT_EQ(saved_map_target(cleared->config).error().display, "Output 1 has no saved target display");
}

// Adds the native pixels and the physical size to display_of. nullopt in both millimetre fields is
// a display whose size is not known; the row that gets such a display as its reference expects no
// sizing.
display::DisplayInfo sized_display_of(std::string id, std::string device, std::uint32_t width, std::uint32_t height,
                                      std::optional<double> width_mm, std::optional<double> height_mm) {
    display::DisplayInfo d = display_of(std::move(id), std::move(device));
    d.native_width = width;
    d.native_height = height;
    d.width_mm = width_mm;
    d.height_mm = height_mm;
    return d;
}

config::DisplayGeometry geometry_of(std::uint32_t width, std::uint32_t height, double width_mm, double height_mm) {
    config::DisplayGeometry g;
    g.native_pixels = config::PixelSize{width, height};
    g.physical = config::DimensionsMm{width_mm, height_mm};
    return g;
}

// A target saved onto the group's own reference display moves the
// reference off it, as a target pick in the Quick Access window does, and
// sizes the new pair: the file never holds a group that is its own
// reference, nor a sizing made for the pair it had before.
TEST(TargetRules, ATargetOnTheReferenceDisplacesItAndSizesTheNewPair) {
    const std::string kA = "\\\\?\\DISPLAY#AAA#1", kB = "\\\\?\\DISPLAY#BBB#1", kC = "\\\\?\\DISPLAY#CCC#1";
    const auto a = sized_display_of(kA, "\\\\.\\DISPLAY1", 2560, 1440, 597, 336);
    const auto b = sized_display_of(kB, "\\\\.\\DISPLAY2", 1920, 1080, 527, 296);
    const auto c_unsized = sized_display_of(kC, "\\\\.\\DISPLAY3", 1280, 720, std::nullopt, std::nullopt);
    const auto virtual_display = display_of("\\\\?\\DISPLAY#ORV0C01#1", "\\\\.\\DISPLAY4", true);
    const auto ga = geometry_of(2560, 1440, 597, 336), gb = geometry_of(1920, 1080, 527, 296);
    // Output 1 on A, sized from B at 144 Hz with the rounded strategy.
    config::SizingRequest made;
    // Reference B and target A, the reverse of the pair that saving B as the target gives. A
    // sizing left over from the old pair therefore differs from sized(ga, gb).
    made.reference = gb;
    made.target = ga;
    made.strategy = config::SizingStrategy::RoundedScale;
    made.alignment = 8;
    made.preferred_refresh_millihz = 144000;
    // Copies made and replaces the two geometries and the refresh rate, so strategy and alignment
    // have to survive the change of pair. The stream-only row passes 240000, which is neither the
    // 144000 of the old sizing nor the 60000 of the screen.
    const auto sized = [&](config::DisplayGeometry reference, config::DisplayGeometry target,
                           std::optional<std::uint32_t> refresh = 144000) {
        config::SizingRequest r = made;
        r.reference = std::move(reference);
        r.target = std::move(target);
        r.preferred_refresh_millihz = refresh;
        return r;
    };
    config::StreamScreenConfig screen;
    screen.width = 1920;
    screen.height = 1080;
    screen.refresh_millihz = 60000;
    screen.aspect_ratio = config::AspectRatio{16, 9};
    // A row is a stored group (its route and reference, with made as its sizing), the displays in
    // a chosen order, and the id saved as the target. Order matters: the new reference is the
    // first display in the list that is neither virtual nor the target, so the virtual display in
    // front is passed over.
    struct Case {
        const char* name;
        std::vector<display::DisplayInfo> displays;
        config::GroupRouteConfig route;
        std::string reference;  // the stored reference display
        std::string typed;
        // The override row gives A 27 inches and no aspect ratio. At 16:9 that is 27 * 25.4 * 16 /
        // hypot(16, 9), about 597.7 mm wide and 336.2 mm high, near the display's own 597 x 336
        // but not equal, so the comparison shows which size was used.
        std::optional<std::string> override_file;  // display-overrides-v1.json beside the configuration
        // Display C is expected even though it has no physical size: its place in the list
        // decides, not whether a sizing can be made from it. With no other display the reference
        // becomes manual.
        std::optional<config::ReferenceSource> want_reference;
        // nullopt means that the stored sizing must go. It was made for the old pair, and a new
        // one cannot be made while a size is unknown or the overrides cannot be read.
        std::optional<config::SizingRequest> want_sizing;
    } cases[] = {
        {"the first other display", {virtual_display, b, a}, config::GroupRouteConfig::mirror(kA), kB, kB,
         std::nullopt, config::ReferenceSource::display(kA), sized(ga, gb)},
        {"typed in another case", {b, a}, config::GroupRouteConfig::mirror(kA), kB, to_ascii_lower(kB), std::nullopt,
         config::ReferenceSource::display(kA), sized(ga, gb)},
        {"sized with its override", {b, a}, config::GroupRouteConfig::mirror(kA), kB, kB,
         config::to_json(config::DisplayOverrides{1, {config::DisplayOverride{kA, 27, std::nullopt}}}).dump(),
         config::ReferenceSource::display(kA),
         sized(geometry_of(2560, 1440, 16 * 27 * 25.4 / std::hypot(16.0, 9.0), 9 * 27 * 25.4 / std::hypot(16.0, 9.0)),
               gb)},
        {"overrides that cannot be used", {b, a}, config::GroupRouteConfig::mirror(kA), kB, kB, "{ not json",
         config::ReferenceSource::display(kA), std::nullopt},
        {"another display without a size", {c_unsized, b, a}, config::GroupRouteConfig::mirror(kA), kB, kB,
         std::nullopt, config::ReferenceSource::display(kC), std::nullopt},
        {"no other display", {b}, config::GroupRouteConfig::mirror(kA), kB, kB, std::nullopt,
         config::ReferenceSource::manual(), sized(gb, gb)},
        {"from stream only", {a, b}, config::GroupRouteConfig::stream_only(screen), kB, kB, std::nullopt,
         config::ReferenceSource::display(kA), sized(ga, gb, 240000)},
        // Not its reference: the reference and sizing stay as they were.
        {"another target", {a, b, c_unsized}, config::GroupRouteConfig::mirror(kA), kB, kC, std::nullopt,
         config::ReferenceSource::display(kB), made},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvo::testing::TempDir dir;
        const config::ConfigPaths paths{dir.file("config-v2.json"), std::nullopt};
        // set_saved_target is given no path for the overrides, so it has to find them beside the
        // configuration file.
        if (c.override_file) orvo::testing::write_file(dir.file("display-overrides-v1.json"), *c.override_file);
        config::AppConfig stored = config::default_app_config();
        stored.groups[0].route = c.route;
        stored.groups[0].reference_source = config::ReferenceSource::display(c.reference);
        stored.groups[0].sizing = made;
        auto written = config::save_app_config(paths, stored);
        ASSERT_TRUE(written.ok()) << written.error().message();
        auto saved = set_saved_target(paths, c.displays, c.typed);
        ASSERT_TRUE(saved.ok()) << saved.error().display;
        auto loaded = load_configuration(paths);
        ASSERT_TRUE(loaded.ok());
        // A load that warns gives the default configuration, so the checks below would look at
        // that and not at what was saved.
        ASSERT_FALSE(loaded->warning) << *loaded->warning;
        const auto& group = loaded->config.groups.at(0);
        EXPECT_EQ(*saved_map_target(loaded->config), c.typed);
        EXPECT_EQ(group.reference_source, c.want_reference);
        EXPECT_EQ(group.sizing, c.want_sizing);
        if (group.sizing) {
            EXPECT_TRUE(config::calculate_virtual_mode(*group.sizing).ok());
        }
    }
}

// The mode comes from the loaded configuration, and a load that warned gives an error in its
// place: the configuration beside a warning is the defaults, not what the user saved.
TEST(TargetMode, FromTheLoadedConfiguration) {
    config::LoadedConfig loaded;
    loaded.config = config::default_app_config();
    auto mode = saved_target_mode(loaded, "\\\\?\\DISPLAY#AAA#1");
    ASSERT_TRUE(mode.ok());
    EXPECT_EQ(*mode, config::kDefaultVirtualMode);
    // Just the warning changes and the configuration stays the same, so the refusal below can come
    // from nothing else.
    loaded.warning = "config-v2.json is invalid";
    auto refused = saved_target_mode(loaded, "\\\\?\\DISPLAY#AAA#1");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(mapping::display_mapping_error(refused.error()),
              "config: config-v2.json is invalid; reset or repair the configuration before mapping");
}

TEST(TargetPlan, GroupZeroOntoTheTargetCheckedLikeAnyPlan) {
    auto plan = target_plan("\\\\?\\DISPLAY#AAA#1", config::kDefaultVirtualMode);
    ASSERT_TRUE(plan.ok());
    ASSERT_EQ(plan->groups.size(), 1u);
    EXPECT_EQ(plan->groups[0].id, 0u);
    // A width of 0 is no mode. The target is the one accepted above, and the stage shows that the
    // refusal is about the mode.
    auto bad = target_plan("\\\\?\\DISPLAY#AAA#1", config::VirtualMode{0, 1080, 60, 1});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().stage, mapping::stage::mode);
}

}  // namespace
}  // namespace orvo::app::app_test

namespace orvo::app::app_test {
namespace {

// The app-data folder of a fresh temporary folder, as the UI's storage
// gives it.
struct AppDataFolder {
    testing::TempDir dir;
    platform::FakeEnvironment environment;
    // Points all three variables at the temporary folder, so the paths land in it whichever of
    // them the platform reads, and the user's own files are not touched.
    AppDataFolder() {
        for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"}) environment.set(name, dir.path());
    }
    // Makes the parent folder first, because nothing has made the program's own folder below dir
    // when a test starts.
    static void write(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testing::write_file(path, bytes);
    }
};

// A file that only loads with a warning is never replaced, neither the
// configuration nor the display overrides; a usable one is.
TEST(SavedFiles, AFileThatLoadedWithAWarningIsNeverOverwritten) {
    AppDataFolder folder;
    auto paths = configuration_paths(folder.environment);
    ASSERT_TRUE(paths.ok()) << paths.error().display;
    auto overrides_path = display_overrides_path(folder.environment);
    ASSERT_TRUE(overrides_path.ok()) << overrides_path.error().display;
    // No file exists yet. That loads without a warning, which sets a missing file apart from a bad
    // one, and gives the value the saves below use.
    auto config = load_configuration(*paths);
    ASSERT_TRUE(config.ok()) << config.error().display;
    ASSERT_FALSE(config->warning.has_value());
    config::DisplayOverrides overrides;

    AppDataFolder::write(paths->current, "{ not json");
    AppDataFolder::write(*overrides_path, "[1, 2");
    const auto refused = replace_configuration(*paths, config->config);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().display.find("run `orvo config reset` before replacing a bad config"), std::string::npos)
        << refused.error().display;
    EXPECT_EQ(testing::read_file(paths->current), "{ not json");
    const auto kept = replace_display_overrides(*overrides_path, overrides);
    ASSERT_FALSE(kept.ok());
    EXPECT_NE(kept.error().display.find("is invalid and was left unchanged"), std::string::npos) << kept.error().display;
    EXPECT_EQ(testing::read_file(*overrides_path), "[1, 2");

    // With the bad files gone the same two values are saved, so the refusals came from the files
    // and not from the values.
    std::filesystem::remove(paths->current);
    std::filesystem::remove(*overrides_path);
    ASSERT_TRUE(replace_configuration(*paths, config->config).ok());
    EXPECT_TRUE(load_configuration(*paths).ok());
    ASSERT_TRUE(replace_display_overrides(*overrides_path, overrides).ok());
    EXPECT_FALSE(load_display_overrides_file(*overrides_path)->warning.has_value());
}


// Refuses what a read-only file in a read-only folder refuses: a new
// (temporary) file, a replace, a removal.
class ReadOnlyFiles final : public platform::FileSystem {
public:
    platform::OsResult<std::unique_ptr<platform::File>> open_append(const std::string&) override { return fail(denied()); }
    platform::OsResult<std::unique_ptr<platform::File>> create_new(const std::string&) override { return fail(denied()); }
    // Reading works as usual, because a save has to read the file to find that nothing changed.
    platform::OsResult<std::string> read_all(const std::string& path) override { return real().read_all(path); }
    bool exists(const std::string& path) override { return real().exists(path); }
    platform::FileLook look(const std::string& path) override { return real().look(path); }
    // Allowed, so that a save that does write gets as far as its temporary file, whose refusal the
    // test looks for.
    platform::OsResult<void> create_directories(const std::string& path) override {
        return real().create_directories(path);
    }
    platform::OsResult<void> remove_file(const std::string&) override { return fail(denied()); }
    platform::OsResult<void> move_replace(const std::string&, const std::string&, bool) override { return fail(denied()); }
    platform::OsResult<void> replace_file(const std::string&, const std::string&) override { return fail(denied()); }
    platform::OsResult<std::vector<std::string>> list_folder(const std::string& folder) override {
        return real().list_folder(folder);
    }

private:
    static platform::OsError denied() { return platform::win32_error(5); }  // ERROR_ACCESS_DENIED
    static platform::FileSystem& real() { return platform::default_file_system(); }
};

// Expects plain line feeds: "a\nb" becomes "a\r\nb", while a text that already has CR LF would get
// a second CR.
std::string crlf(std::string text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// One mirror group with a reference and one stream-only group with a turned screen, so both kinds
// of route go through the file. Group 0 is selected because a missing selection is read as the
// first group; with 1 selected, the two rows without a selection would count as a change.
config::AppConfig two_groups() {
    config::AppConfig c;
    c.groups.push_back(config::GroupConfig{0, config::GroupRouteConfig::mirror("\\\\?\\DISPLAY#AAA#1"),
                                           config::ReferenceSource::display("\\\\?\\DISPLAY#BBB#2"), std::nullopt});
    config::StreamScreenConfig screen{2560, 1440, 27.0, 60000, {16, 9}, config::Rotation::Deg90};
    c.groups.push_back(config::GroupConfig{1, config::GroupRouteConfig::stream_only(screen), std::nullopt, std::nullopt});
    c.selected_group_id = 0;
    return c;
}

// A save that changes nothing writes nothing, also when the file holds the
// configuration in another form than the program writes (a selected group
// null or left out is read as the first): it then succeeds on a file that
// cannot be written, and leaves the file as it is. A save that changes
// something still writes, and is refused there.
TEST(SavedFiles, ASaveEqualToTheFileAsReadWritesNothingWhateverItsLayout) {
    AppDataFolder folder;
    auto paths = configuration_paths(folder.environment);
    ASSERT_TRUE(paths.ok()) << paths.error().display;
    auto overrides_path = display_overrides_path(folder.environment);
    ASSERT_TRUE(overrides_path.ok()) << overrides_path.error().display;
    const config::AppConfig config = two_groups();
    const std::string written = *config::serialize_app_config(config) + "\n";
    config::AppConfig changed = config;
    changed.selected_group_id = 1;
    // The file without its selected group: null, or left out.
    auto without_selection = [&](bool left_out) {
        // ordered_json keeps the members in the file's order, so the selection is the one thing
        // that differs from written.
        auto value = nlohmann::ordered_json::parse(written);
        if (left_out) {
            value.erase("selected_group_id");
        } else {
            value["selected_group_id"] = nullptr;
        }
        return value.dump(2);
    };

    config::DisplayOverrides overrides;
    ASSERT_TRUE(config::upsert_display_override(overrides.displays, "\\\\?\\DISPLAY#AAA#1", 27.0, std::nullopt).ok());
    ASSERT_TRUE(
        config::upsert_display_override(overrides.displays, "\\\\?\\DISPLAY#BBB#2", 15.6, config::AspectRatio{16, 10})
            .ok());
    const std::string overrides_written = *orvo::json::write_indented(config::to_json(overrides)) + "\n";
    config::DisplayOverrides overrides_changed = overrides;
    overrides_changed.displays[0].diagonal_inches = 28.0;

    // Each row holds the same values in some layout, apart from the selection in the last two. The
    // compact row goes through ordered_json, which keeps the member order, and the row with
    // another order through plain json, which sorts the keys.
    const struct {
        const char* name;
        std::string config_text;
        std::string overrides_text;
        // Set where the loader is expected to give no selected group, while a save that names
        // group 0 still counts as equal.
        bool selects_no_group = false;
    } layouts[] = {
        {"as written", written, overrides_written},
        {"compact", nlohmann::ordered_json::parse(written).dump(), nlohmann::ordered_json::parse(overrides_written).dump()},
        {"CR LF line ends", crlf(written), crlf(overrides_written)},
        {"byte-order mark", std::string(kBom) + written, std::string(kBom) + overrides_written},
        {"members in another order and indent", nlohmann::json::parse(written).dump(4),
         nlohmann::json::parse(overrides_written).dump(4)},
        // Array forms: read as the same values; a write would only rewrite them.
        {"array forms",
         R"({"version": 2, "groups": [[0, ["mirror", "\\\\?\\DISPLAY#AAA#1"], {"display": "\\\\?\\DISPLAY#BBB#2"}],)"
         R"( [1, ["stream_only", [2560, 1440, 27, 60000, [16, 9], "deg90"]]]], "selected_group_id": 0})",
         R"([1, [["\\\\?\\DISPLAY#AAA#1", 27], ["\\\\?\\DISPLAY#BBB#2", 15.6, [16, 10]]]])"},
        {"selected group null", without_selection(false), overrides_written, true},
        {"selected group left out", without_selection(true), overrides_written, true},
    };
    ReadOnlyFiles read_only;
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        AppDataFolder::write(paths->current, layout.config_text);
        AppDataFolder::write(*overrides_path, layout.overrides_text);
        config::AppConfig as_read = config;
        if (layout.selects_no_group) as_read.selected_group_id.reset();
        // Shows first that the layout reads without a warning and as the expected values. A save
        // onto a file that warns would be refused, which would hide what is checked here.
        ASSERT_EQ(load_configuration(*paths)->warning, std::nullopt);
        ASSERT_EQ(load_configuration(*paths)->config, as_read);
        ASSERT_EQ(load_display_overrides_file(*overrides_path)->overrides, overrides);

        // The UI's save names the group it selects; the console's keeps
        // the value as loaded.
        for (const config::AppConfig* same_value : std::initializer_list<const config::AppConfig*>{&config, &as_read}) {
            // read_only refuses to create, replace or remove a file, so success means that the
            // save did not need to.
            const auto same = replace_configuration(*paths, *same_value, read_only);
            EXPECT_TRUE(same.ok()) << same.error().display;
        }
        const auto same_overrides = replace_display_overrides(*overrides_path, overrides, read_only);
        EXPECT_TRUE(same_overrides.ok()) << same_overrides.error().display;

        // The counterpart: a real change does reach the file system, and the text names the
        // temporary file as the step that failed.
        const auto refused = replace_configuration(*paths, changed, read_only);
        ASSERT_FALSE(refused.ok());
        EXPECT_NE(refused.error().display.find("could not create temporary config"), std::string::npos)
            << refused.error().display;
        EXPECT_FALSE(replace_display_overrides(*overrides_path, overrides_changed, read_only).ok());
        // Byte for byte as laid out: the saves that succeeded did not bring the line ends, the
        // byte-order mark or the indent into the program's own form.
        EXPECT_EQ(testing::read_file(paths->current), layout.config_text);
        EXPECT_EQ(testing::read_file(*overrides_path), layout.overrides_text);
    }

    // Entries in another order are another file: the save puts them in order.
    config::DisplayOverrides unsorted = overrides;
    std::swap(unsorted.displays[0], unsorted.displays[1]);
    AppDataFolder::write(*overrides_path, *orvo::json::write_indented(config::to_json(unsorted)) + "\n");
    // A refusal here means that the save tried to write, which it did not for the layouts above.
    // The same save on the real file system then gives the text with the entries in order.
    EXPECT_FALSE(replace_display_overrides(*overrides_path, overrides, read_only).ok());
    ASSERT_TRUE(replace_display_overrides(*overrides_path, overrides).ok());
    EXPECT_EQ(testing::read_file(*overrides_path), overrides_written);
}

// Passes every call on, counting the reads of each file.
class CountedReads final : public platform::FileSystem {
public:
    platform::OsResult<std::unique_ptr<platform::File>> open_append(const std::string& path) override {
        return real().open_append(path);
    }
    platform::OsResult<std::unique_ptr<platform::File>> create_new(const std::string& path) override {
        return real().create_new(path);
    }
    platform::OsResult<std::string> read_all(const std::string& path) override {
        ++reads[path];
        return real().read_all(path);
    }
    bool exists(const std::string& path) override { return real().exists(path); }
    platform::FileLook look(const std::string& path) override { return real().look(path); }
    platform::OsResult<void> create_directories(const std::string& path) override {
        return real().create_directories(path);
    }
    platform::OsResult<void> remove_file(const std::string& path) override { return real().remove_file(path); }
    platform::OsResult<void> move_replace(const std::string& from, const std::string& to, bool write_through) override {
        return real().move_replace(from, to, write_through);
    }
    platform::OsResult<void> replace_file(const std::string& target, const std::string& replacement) override {
        return real().replace_file(target, replacement);
    }
    platform::OsResult<std::vector<std::string>> list_folder(const std::string& folder) override {
        return real().list_folder(folder);
    }
    // Keyed by the path as the save passes it. A file that was not read gives 0 through
    // operator[], which fails the comparison with 1.
    std::map<std::string, int> reads;

private:
    static platform::FileSystem& real() { return platform::default_file_system(); }
};

// A save reads the file once, whether it then writes or not: every saving
// action of the UI pays for it.
TEST(SavedFiles, ASaveReadsTheFileOnce) {
    AppDataFolder folder;
    auto paths = configuration_paths(folder.environment);
    ASSERT_TRUE(paths.ok()) << paths.error().display;
    auto overrides_path = display_overrides_path(folder.environment);
    ASSERT_TRUE(overrides_path.ok()) << overrides_path.error().display;
    const config::AppConfig config = two_groups();
    config::AppConfig changed = config;
    changed.selected_group_id = 1;
    config::DisplayOverrides overrides;
    ASSERT_TRUE(config::upsert_display_override(overrides.displays, "\\\\?\\DISPLAY#AAA#1", 27.0, std::nullopt).ok());
    const config::DisplayOverrides overrides_changed;
    // Compact, so that a save of the same value compares the values.
    AppDataFolder::write(paths->current, nlohmann::ordered_json::parse(*config::serialize_app_config(config)).dump());
    // Without the final line feed that a save writes, so here too the bytes differ and the values
    // are compared.
    AppDataFolder::write(*overrides_path, orvo::json::write_indented(config::to_json(overrides))->c_str());

    // The pass without a change comes first, as the other one replaces both values and the same
    // save would then be a change itself.
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "a change" : "no change");
        CountedReads files;
        ASSERT_TRUE(replace_configuration(*paths, change ? changed : config, files).ok());
        ASSERT_TRUE(replace_display_overrides(*overrides_path, change ? overrides_changed : overrides, files).ok());
        EXPECT_EQ(files.reads[paths->current], 1);
        EXPECT_EQ(files.reads[*overrides_path], 1);
    }
    // The counts alone do not show that anything was written; the changed values read back do.
    EXPECT_EQ(load_configuration(*paths)->config, changed);
    EXPECT_EQ(load_display_overrides_file(*overrides_path)->overrides, overrides_changed);
}

// Every save removes the temporary files that killed saves of the same file
// left, also a save that writes nothing because the file already holds its
// value.
TEST(SavedFiles, EverySaveRemovesWhatKilledSavesLeft) {
    AppDataFolder folder;
    auto paths = configuration_paths(folder.environment);
    ASSERT_TRUE(paths.ok()) << paths.error().display;
    auto overrides_path = display_overrides_path(folder.environment);
    ASSERT_TRUE(overrides_path.ok()) << overrides_path.error().display;
    const config::AppConfig config = two_groups();
    const config::DisplayOverrides overrides;
    const std::string config_text = *config::serialize_app_config(config) + "\n";
    const std::string overrides_text = *orvo::json::write_indented(config::to_json(overrides)) + "\n";
    AppDataFolder::write(paths->current, config_text);
    AppDataFolder::write(*overrides_path, overrides_text);

    // A process id that no longer runs: a child that has ended.
    auto ended = testing::start_process(testing::own_executable(), {"--gtest_filter=-*"}, {});
    const std::string dead = std::to_string(ended->id());
    // The filter -* leaves out every test, so the child ends by itself. Once wait returns the
    // process is gone, which is what makes the temporary files named after it stale.
    ended->wait();
    const std::string live = std::to_string(platform::current_process_id());
    const std::string orvo_folder = platform::parent_of(paths->current);
    // Builds a temporary file's name: with the process id 4711 the configuration gives
    // .config-v2.json.4711.3.tmp. The id in the name tells a save whether the writer still runs.
    auto temp = [&](std::string_view file, const std::string& pid) {
        return platform::join_path(orvo_folder, fmt::format(".{}.{}.3.tmp", file, pid));
    };
    const std::vector<std::string> stale = {temp("config-v2.json", dead), temp("display-overrides-v1.json", dead)};
    const std::vector<std::string> kept = {temp("config-v2.json", live), temp("display-overrides-v1.json", live)};
    for (const auto& path : stale) testing::write_file(path, "{");
    for (const auto& path : kept) testing::write_file(path, "{");

    // The file already holds this value, so nothing needs writing and the clean-up is seen to
    // happen without a change.
    ASSERT_TRUE(replace_configuration(*paths, config).ok());
    EXPECT_FALSE(testing::file_exists(stale[0]));
    EXPECT_TRUE(testing::file_exists(stale[1])) << "another file's is left to that file's saves";
    ASSERT_TRUE(replace_display_overrides(*overrides_path, overrides).ok());
    EXPECT_FALSE(testing::file_exists(stale[1]));
    // Files of a running process stay: removing one could take the file from under a save in
    // progress.
    for (const auto& path : kept) EXPECT_TRUE(testing::file_exists(path)) << path;
    EXPECT_EQ(testing::read_file(paths->current), config_text);
    EXPECT_EQ(testing::read_file(*overrides_path), overrides_text);
}

}  // namespace
}  // namespace orvo::app::app_test

namespace orvo::app::app_test {
namespace {

config::GroupConfig route_group(std::uint32_t id, std::optional<std::string> target) {
    return {id, config::GroupRouteConfig::mirror(std::move(target)), std::nullopt, std::nullopt};
}

config::AppConfig groups_of(std::vector<config::GroupConfig> groups, std::optional<std::uint32_t> selected) {
    config::AppConfig app;
    app.groups = std::move(groups);
    app.selected_group_id = selected;
    return app;
}

// A session's edits onto what another program saved: group by group, the
// selection only where the session changed it.
TEST(SavedFiles, EditsGoOntoTheFileGroupByGroup) {
    const auto g = [](std::uint32_t id, const char* target) { return route_group(id, std::string(target)); };
    // What the session loaded. The merge compares edited with it to find the session's own edits,
    // so a group equal to its base entry counts as not edited.
    const config::AppConfig base = groups_of({g(0, "A"), g(1, "B")}, 0);
    // base is shared by the rows; edited is the session's state, current the file as it is now,
    // merged the expected result. In the second row group 0 was A, the session made it E and
    // another program C, so E wins; group 1 was changed by the other program alone, so its F
    // stays.
    struct Row {
        const char* name;
        config::AppConfig edited, current, merged;
    };
    // The rows also settle removals. A group the session edited comes back when another program
    // removed it (H), and one it did not edit stays gone. In the last row the session selects
    // group 1, which the file no longer has, so the file's selection 0 is kept.
    const Row rows[] = {
        {"no edit: the file as it is", base, groups_of({g(0, "C"), g(1, "B"), g(2, "D")}, 2),
         groups_of({g(0, "C"), g(1, "B"), g(2, "D")}, 2)},
        {"an edited group over another program's change", groups_of({g(0, "E"), g(1, "B")}, 0),
         groups_of({g(0, "C"), g(1, "F")}, 0), groups_of({g(0, "E"), g(1, "F")}, 0)},
        {"a group removed and one added", groups_of({g(0, "A"), g(3, "G")}, 3), base,
         groups_of({g(0, "A"), g(3, "G")}, 3)},
        {"a group the session edited, removed by another program", groups_of({g(0, "A"), g(1, "H")}, 0),
         groups_of({g(0, "A")}, 0), groups_of({g(0, "A"), g(1, "H")}, 0)},
        {"a reset: an unedited group stays gone, the selection follows", base,
         groups_of({route_group(0, std::nullopt)}, 0), groups_of({route_group(0, std::nullopt)}, 0)},
        {"the session's selection of a group the file no longer has", groups_of({g(0, "A"), g(1, "B")}, 1),
         groups_of({g(0, "A")}, 0), groups_of({g(0, "A")}, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(merge_configuration_edits(base, row.edited, row.current), row.merged);
    }
}

}  // namespace
}  // namespace orvo::app::app_test

namespace orvo::app::app_test {
namespace {

// The watch outlives its folder: deleted, or moved away, and made again,
// the folder's return is told, and so is a file written in it after.
TEST(FolderWatch, TellsChangesAfterTheFolderIsDeletedOrMovedAwayAndMadeAgain) {
    namespace fs = std::filesystem;
    // Moving away comes before deleting because GTEST_SKIP in the deleted case leaves the whole
    // test; in the other order the moved case would not run there.
    for (const bool moved : {true, false}) {
        SCOPED_TRACE(moved ? "moved away" : "deleted");
        testing::TempDir dir;
        const std::string folder = dir.file("ORVO");
        // Atomic, as the watch may call back on another thread while this one reads the count.
        std::atomic<int> calls{0};
        auto watch = watch_folder(folder, [&] { ++calls; });
        ASSERT_TRUE(watch.ok()) << watch.error();
        // Waits for the count to pass the value taken before the change. One change may bring more
        // than one call, so the test asks for more, not for an exact number.
        const auto told = [&](int before) {
            return testing::eventually([&] { return calls.load() > before; });
        };
        int before = calls.load();
        testing::write_file(platform::join_path(folder, "config-v2.json"), "{}");
        ASSERT_TRUE(told(before)) << "a write in the folder";
        // The second round shows that the watch also follows the folder that was made again, not
        // just the one it started on.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            before = calls.load();
            // The watch reads the folder's files to see them whole: a move
            // or delete that meets one of those reads is refused for that
            // moment, as one that meets any other reader is on Windows.
            if (moved) {
                ASSERT_TRUE(testing::eventually([&] {
                    std::error_code error;
                    // The round is in the name because the folder moved first still stands, with a
                    // file in it, when the second is moved.
                    fs::rename(folder, dir.file(fmt::format("ORVO-{}", round)), error);
                    return !error;
                }));
            } else {
                ASSERT_TRUE(testing::eventually([&] {
                    std::error_code error;
                    // The error code form reports a refused delete without throwing; the lambda
                    // then returns false and the next try goes on with what is left.
                    fs::remove_all(folder, error);
                    return !error;
                }));
                // Wine keeps a deleted folder until the last handle on it
                // closes, and tells no one: the watch cannot see it go.
                std::error_code error;
                if (fs::exists(folder, error)) GTEST_SKIP() << "a deleted folder stays while it is watched here";
            }
            EXPECT_TRUE(told(before)) << "the folder going";
            // Quiet again before the folder comes back.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Taken again after the pause, so a late call about the folder's going is not counted
            // as its return.
            before = calls.load();
            // A deletion may still wait for the watch to let go of the folder.
            ASSERT_TRUE(testing::eventually([&] {
                std::error_code error;
                // create_directory gives true only when it made the folder. While the deleted one
                // still stands it gives false, and the loop tries again.
                return fs::create_directory(folder, error);
            }));
            EXPECT_TRUE(told(before)) << "the folder's return";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            before = calls.load();
            testing::write_file(platform::join_path(folder, "config-v2.json"), fmt::format("{{\"round\":{}}}", round));
            EXPECT_TRUE(told(before)) << "a write in the new folder";
        }
    }
}

// A file another program writes in two parts, with a pause between, is
// told once it is whole: neither its creation nor its first part wakes the
// watch, its closing does.
TEST(FolderWatch, TellsAFileOnceItsWriterClosesIt) {
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "truncated then written" : "created then written");
        testing::TempDir dir;
        const std::string folder = dir.file("ORVO");
        const std::string path = platform::join_path(folder, "display-overrides-v1.json");
        // The folder, and the old file in the second case, are made before the watch starts, or
        // their own changes could count as calls.
        std::filesystem::create_directories(folder);
        if (existed) testing::write_file(path, "{\"version\": 1, \"displays\": []}\n");
        std::atomic<int> calls{0};
        auto watch = watch_folder(folder, [&] { ++calls; });
        ASSERT_TRUE(watch.ok()) << watch.error();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("{\"version\": 1, ", file);
        // Hands the first part to the system. Left in the stream's buffer it would not reach the
        // file, and the pause would show nothing about a half-written one.
        std::fflush(file);
        // A call that must not come cannot be waited for, so the test gives an early one 200 ms to
        // show itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(calls.load(), 0) << "told while the file was still written";
        std::fputs("\"displays\": []}\n", file);
        // Writes the rest from the buffer and closes the file, the event the watch has to tell.
        std::fclose(file);
        EXPECT_TRUE(testing::eventually([&] { return calls.load() > 0; })) << "the whole file";
    }
}

}  // namespace
}  // namespace orvo::app::app_test
