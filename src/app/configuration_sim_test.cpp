// The mapping rules on the simulated machine: the virtual mode `orvo map`
// picks for its target, the target's refresh rate, and the adapter that
// hands group 0's renderer events to the console.
#include "app/configuration.h"
#include "app/mapping_service.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>

#include "common/text.h"
#include "config/app_config.h"
#include "sim/machine/machine.h"
#include "test_support.h"

namespace orvo::app::configuration_sim_test {
namespace {

using mapping::MappingError;
using mapping::MappingEvent;
using mapping::MappingEventSink;
using mapping::RendererEvent;
using mapping::display_mapping_error;

// What `orvo map` resolves for a target: the configuration a run reads,
// then the mode for the target in it.
Result<std::pair<std::string, config::VirtualMode>, MappingError> resolve_saved_target_mode(std::string target) {
    // A failed load or a failed mode lookup goes back as it is, so a test sees the error the
    // mapping code made. The lookup still reads the target id, so it has to run before the id is
    // moved into the pair.
    auto loaded = load_configuration_for_mapping();
    if (!loaded) return fail(std::move(loaded).error());
    auto mode = saved_target_mode(*loaded, target);
    if (!mode) return fail(std::move(mode).error());
    return std::make_pair(std::move(target), *mode);
}

using sim::machine;

// The two ids name different monitors of the simulated machine; the second belongs to monitors[1],
// the one whose mode the cases below change.
const std::string kFirst = "\\\\?\\DISPLAY#GSM5B7F#5&1a2b3c4d&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
const std::string kSecond = "\\\\?\\DISPLAY#DEL41A8#5&1a2b3c4d&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

// A sizing request whose virtual size is 2176 x 1224: the pixel density of
// the first monitor (1920 x 1080 on 527 x 296 mm) across the second
// (2560 x 1440 on 597 x 336 mm).
config::SizingRequest sizing(std::optional<std::uint32_t> preferred_refresh_millihz) {
    // Plain scaling gives 1920 / 527 * 597 = 2175.05 by 1080 / 296 * 336 = 1225.95. The expected
    // 2176 x 1224 lies close to both and keeps the target's 16:9 shape exactly.
    config::SizingRequest s;
    s.reference = {{1920, 1080}, config::DimensionsMm{527, 296}, std::nullopt, config::Rotation::Deg0};
    s.target = {{2560, 1440}, config::DimensionsMm{597, 336}, std::nullopt, config::Rotation::Deg0};
    s.preferred_refresh_millihz = preferred_refresh_millihz;
    return s;
}

// The file of a configuration whose one group mirrors onto `target`.
std::string mirror_config(const std::string& target, std::optional<config::SizingRequest> sizing) {
    // Starts from the default configuration and changes just group 0's route and sizing, so a
    // case's outcome hangs on these two. Without a sizing the group still matches its target but
    // has nothing to size by.
    config::AppConfig c = config::default_app_config();
    c.groups[0].route = config::GroupRouteConfig::mirror(target);
    c.groups[0].sizing = std::move(sizing);
    return *config::serialize_app_config(c);
}

// Flattens a result to one string so that a table can hold successes and errors alike: "id
// 2176x1224@120/1", or the displayed error. An error here must carry no group id, since it comes
// from resolving a mode and not from a running group.
std::string show(const Result<std::pair<std::string, config::VirtualMode>, MappingError>& r) {
    if (!r) {
        EXPECT_FALSE(r.error().group_id) << display_mapping_error(r.error());
        return display_mapping_error(r.error());
    }
    const config::VirtualMode& m = r->second;
    return r->first + " " + std::to_string(m.width) + "x" + std::to_string(m.height) + "@" +
           std::to_string(m.refresh_numerator) + "/" + std::to_string(m.refresh_denominator);
}

// Points the app-data folder at a temporary directory for each test and puts the environment back
// afterwards, so no test reads or writes the user's own configuration.
class SavedTargetMode : public ::testing::Test {
protected:
    // The variables that can root the app-data folder on host.
    static constexpr const char* kAppDataVariables[] = {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"};
    void SetUp() override {
        for (const char* name : kAppDataVariables) {
            // The value is copied into a string at once, because the pointer from getenv may not
            // survive the setenv below. A variable that was not set gets no entry, which TearDown
            // relies on.
            if (const char* old = getenv(name)) saved_[name] = old;
        }
        setenv("LOCALAPPDATA", appdata_.path().c_str(), 1);
        std::filesystem::create_directories(std::filesystem::u8path(appdata_.file("ORVO")));
    }
    void TearDown() override {
        machine().reset();
        for (const char* name : kAppDataVariables) {
            // No saved entry means the variable was unset before the test, so it is removed again;
            // setting it to an empty string would be a different state.
            if (const auto old = saved_.find(name); old != saved_.end())
                setenv(name, old->second.c_str(), 1);
            else
                unsetenv(name);
        }
    }
    // No folder can be had for the configuration.
    static void unset_app_data_folder() {
        for (const char* name : kAppDataVariables) unsetenv(name);
    }
    std::string config_path() const { return appdata_.file("ORVO") + "/config-v2.json"; }

    orvo::testing::TempDir appdata_;
    std::map<std::string, std::string> saved_;
};

// Each row writes its configuration, prepares the displays and compares the flattened result. Rows
// without a group or a sizing for the target get the 3840x2160@240/1 default.
TEST_F(SavedTargetMode, SavedTargetModeComesFromTheSizingOrTheDefault) {
    // Where a case needs no display read, the reads fail: a result then
    // shows that none was made.
    enum class Displays { unreadable, at_59_94, at_60 };
    struct Case {
        const char* name;
        std::optional<std::string> config;  // nullopt: no file
        Displays displays;
        std::string target;
        std::string expected;  // the result, or the error
        bool starts = false;   // `expected` is only the start
    };
    const std::string none = "\\\\?\\DISPLAY#NONE";
    // A preferred refresh is in millihertz: 120000 becomes 120/1, while 500 is half a hertz and is
    // refused. Without one the target's own rate is used, reduced to lowest terms: 59940/1000
    // divided by 20 is 2997/50. The second row has a sizing, but for the other monitor, so it must
    // not apply.
    const Case cases[] = {
        {"no file", std::nullopt, Displays::unreadable, kSecond, kSecond + " 3840x2160@240/1"},
        {"no group for the target", mirror_config(kFirst, sizing(120000)), Displays::unreadable,
         kSecond, kSecond + " 3840x2160@240/1"},
        {"matching group without sizing", mirror_config(kSecond, std::nullopt), Displays::unreadable, kSecond,
         kSecond + " 3840x2160@240/1"},
        {"preferred refresh, id in other case", mirror_config(to_ascii_lower(kSecond), sizing(120000)),
         Displays::unreadable, kSecond, kSecond + " 2176x1224@120/1"},
        {"target's refresh 59940/1000", mirror_config(kSecond, sizing(std::nullopt)), Displays::at_59_94,
         kSecond, kSecond + " 2176x1224@2997/50"},
        {"target's refresh 60/1", mirror_config(kSecond, sizing(std::nullopt)), Displays::at_60, kSecond,
         kSecond + " 2176x1224@60/1"},
        {"target not connected", mirror_config(none, sizing(std::nullopt)), Displays::at_60, none,
         "target: active display id not found: " + none},
        {"displays unreadable", mirror_config(kSecond, sizing(std::nullopt)), Displays::unreadable,
         kSecond, "target: ", true},
        {"refresh below 1 Hz", mirror_config(kSecond, sizing(500)), Displays::unreadable, kSecond,
         "mode: virtual refresh must be at least 1 Hz"},
        {"invalid file", std::string("{\"version\":2}"), Displays::unreadable, kSecond,
         "config: " + config_path() + " is invalid and was left unchanged: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::MachineDescription description = sim::default_machine_description();
        // Makes the display query itself fail, so a row that still yields a mode proves the mode
        // came from the file or the default alone.
        if (c.displays == Displays::unreadable) description.faults.push_back({"QueryDisplayConfig", 31, -1, 0});
        if (c.displays == Displays::at_59_94) description.monitors[1].mode = {2560, 1440, 60, 32, 59940, 1000};
        // With no exact fraction in the mode, the whole 60 Hz value is what must come out, as
        // 60/1.
        if (c.displays == Displays::at_60) description.monitors[1].mode = {2560, 1440, 60, 32, 0, 0};
        sim::FreshMachine fresh(description);
        // The previous row's file would otherwise still be there, and the row without a file would
        // read it.
        std::filesystem::remove(std::filesystem::u8path(config_path()));
        if (c.config) orvo::testing::write_file(config_path(), *c.config);
        const std::string got = show(resolve_saved_target_mode(c.target));
        // For a row marked as a start, the rest of the message is not compared; substr stops at
        // the end of a shorter text, so the comparison then fails normally.
        EXPECT_EQ(c.starts ? got.substr(0, c.expected.size()) : got, c.expected) << got;
    }
    // An unusable file stops the mapping whatever the target.
    orvo::testing::write_file(config_path(), "{ not json");
    // The 50 is the length of the expected ending, so the two must change together.
    const std::string got = show(resolve_saved_target_mode(kSecond));
    EXPECT_EQ(got.substr(got.size() - 50), "; reset or repair the configuration before mapping") << got;

    // The file from the step above is still on disk, but no variable leads to it any more, so the
    // error must be about the folder and not the file.
    unset_app_data_folder();
    EXPECT_EQ(show(resolve_saved_target_mode(kSecond)),
              "config: LOCALAPPDATA is not available" + std::string(platform::app_data_fallbacks_tried()));
}

TEST(TargetRefresh, TargetRefreshInMillihertz) {
    display::DisplayInfo physical;
    physical.id = kSecond;
    physical.device = "\\\\.\\DISPLAY2";
    display::DisplayInfo virtual_display;
    virtual_display.id = "\\\\?\\DISPLAY#ORV0C01#1&0&UID0";
    virtual_display.device = "\\\\.\\DISPLAY3";
    virtual_display.is_virtual = true;
    // A valid rate of its own, 1000 millihertz, so that the virtual display is refused for being
    // virtual and a mix-up of the two displays would show in the result.
    virtual_display.refresh_numerator = virtual_display.refresh_denominator = 1;
    struct Case {
        std::uint32_t numerator, denominator;
        std::string target;
        std::string expected;  // millihertz, or the error
    };
    // The result is numerator * 1000 / denominator and has to fit 32 bits: 4294967/1 gives
    // 4294967000, below the limit of 4294967295, while 4294968/1 would give 4294968000. At the low
    // end 1/2000 is half a millihertz. A zero on either side is reported as invalid, not as out of
    // range.
    const Case cases[] = {
        {59940, 1000, kSecond, "59940"},
        {60, 1, kSecond, "60000"},
        {144, 1, to_ascii_lower(kSecond), "144000"},
        {4294967, 1, kSecond, "4294967000"},
        {0, 1, kSecond, "mode: target display reported an invalid refresh rate"},
        {60, 0, kSecond, "mode: target display reported an invalid refresh rate"},
        {1, 2000, kSecond, "mode: target refresh rate is outside the supported range"},
        {4294968, 1, kSecond, "mode: target refresh rate is outside the supported range"},
        {60, 1, "\\\\?\\DISPLAY#NONE", "target: active display id not found: \\\\?\\DISPLAY#NONE"},
        {60, 1, virtual_display.id, "target: the physical output cannot be the ORVO virtual display"},
    };
    for (const Case& c : cases) {
        // Set before the call because the braced list copies both displays.
        physical.refresh_numerator = c.numerator;
        physical.refresh_denominator = c.denominator;
        auto r = resolve_target_refresh({physical, virtual_display}, c.target);
        const std::string got = r ? std::to_string(*r) : display_mapping_error(r.error());
        EXPECT_EQ(got, c.expected) << c.numerator << "/" << c.denominator << " " << c.target;
    }
}

TEST(RendererAdapter, PassesOnlyGroupZerosFrameRatesAndRendererErrors) {
    std::vector<std::string> received;
    // Records what gets through as text. An event that is neither a frame rate nor an error would
    // make std::get throw and fail the test.
    auto callback = std::make_shared<const std::function<void(const RendererEvent&)>>([&](const RendererEvent& e) {
        if (const auto* rate = std::get_if<RendererEvent::FrameRate>(&e.value))
            received.push_back("fps " + std::to_string(rate->fps));
        else
            received.push_back("error " + std::get<RendererEvent::Error>(e.value).message);
    });
    const MappingEventSink sink = renderer_event_adapter(callback);
    MappingEvent::GroupReady ready;
    struct Case {
        const char* name;
        MappingEvent event;
        const char* expected;  // "" when the event is dropped
    };
    // A frame rate of 0 is a real reading and must pass, so the adapter may not treat it as
    // nothing to report. The rows for groups 1 and 2 carry kinds that pass for group 0, which
    // shows that the group alone drops them.
    const Case cases[] = {
        {"group 0 frame rate", {MappingEvent::FrameRate{0, 144}}, "fps 144"},
        {"group 0 zero frame rate", {MappingEvent::FrameRate{0, 0}}, "fps 0"},
        {"group 0 renderer error", {MappingEvent::RendererError{0, "D3D11 render device was lost"}},
         "error D3D11 render device was lost"},
        {"group 1 frame rate", {MappingEvent::FrameRate{1, 60}}, ""},
        {"group 2 renderer error", {MappingEvent::RendererError{2, "lost"}}, ""},
        {"group ready", {ready}, ""},
        {"topology progress", {MappingEvent::TopologyProgress{"waiting"}}, ""},
    };
    for (const Case& c : cases) {
        received.clear();
        sink(c.event);
        // An empty expectation becomes an empty list, so a dropped event must not reach the
        // callback at all, not even with an empty text.
        EXPECT_EQ(received, *c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{})
            << c.name;
    }
}

}  // namespace
}  // namespace orvo::app::configuration_sim_test
