// Another program changes config-v2.json while the window shows the main
// page or a sub-page with typing, noticed by the folder watch or not yet.
// A sub-page belongs to its group and route (the target page also to its
// display): a change that ends or changes them sends it back to the main
// page, saying why, and none of its typing is stored; any other change
// leaves it open, and its Save stores the typing on top. Whatever happened,
// a Start then sends the groups as the file holds them, and is refused
// exactly when the status line names a need.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/configuration.h"
#include "quick_access/controller_test_support.h"
#include "quick_access/handlers.h"
#include "quick_access/page_model.h"
#include "quick_access/saved_files.h"
#include "quick_access/status_texts.h"

namespace orvo::quick_access::file_changes_test {
namespace {

using Property = QuickAccessWindow::Property;
using testing::Controller;
using testing::listed_geometry;
using testing::ref;
using testing::sizing_request;
using testing::stream_geometry;

const std::string A = "\\\\?\\DISPLAY#A", B = "\\\\?\\DISPLAY#B", C = "\\\\?\\DISPLAY#C";
const config::StreamScreenConfig kScreen27{3840,  2160,    27.0,
                                           60000, {16, 9}, config::Rotation::Deg0};
// What the target page's typing stores for A.
const config::DisplayOverrides kA31{1, {{A, 31.0, std::nullopt}}};

config::DisplayGeometry manual_27in() {
    config::DisplayGeometry g;
    g.native_pixels = {2560, 1440};
    g.physical = config::DiagonalMm{27.0 * 25.4};
    g.aspect_ratio = config::AspectRatio{16, 9};
    return g;
}

std::string text_of(const config::AppConfig& app) {
    return config::serialize_app_config(app).value() + "\n";
}

// Output 1 mirrors A from manual measurements, Output 2 streams a 27 in
// screen sized from B, Output 3 mirrors B from 800 mm measurements.
std::string first_text() {
    config::AppConfig app;
    app.groups = {{0, config::GroupRouteConfig::mirror(A), config::ReferenceSource::manual(),
                   sizing_request(manual_27in(), listed_geometry(A), 144000)},
                  {1, config::GroupRouteConfig::stream_only(kScreen27), ref(B),
                   sizing_request(listed_geometry(B), stream_geometry(kScreen27), 60000)},
                  {2, config::GroupRouteConfig::mirror(B), config::ReferenceSource::manual(),
                   sizing_request(testing::manual_800mm_5_4(), listed_geometry(B), 144000)}};
    app.selected_group_id = 0;
    return text_of(app);
}

// The displays as the console lists them: each on its own source.
std::vector<display::DisplayInfo> console_displays() {
    auto displays = testing::three_displays();
    for (std::size_t i = 0; i < displays.size(); ++i)
        displays[i].device = "\\\\.\\DISPLAY" + std::to_string(i + 1);
    return displays;
}

enum class Change {
    group_removed,         // the open page's group
    route_to_mirror,       // the open page's group mirrors C
    route_to_stream_only,  // the open page's group streams a 24 in screen sized from B
    held_choices_group,    // Output 3, whose 800 mm the session holds, loses its target
    console_reset,
};
enum class Open { main_page, target_page, manual_page, streaming_page };
// What the change did to the open sub-page's group and route.
enum class Subject { kept, changed, removed };

const char* name_of(Change c) {
    switch (c) {
        case Change::group_removed:
            return "group removed";
        case Change::route_to_mirror:
            return "route changed to mirror";
        case Change::route_to_stream_only:
            return "route changed to stream only";
        case Change::held_choices_group:
            return "a held choice's group changed";
        case Change::console_reset:
            return "console reset";
    }
    return "";
}

const char* name_of(Open o) {
    switch (o) {
        case Open::main_page:
            return "main page";
        case Open::target_page:
            return "target page";
        case Open::manual_page:
            return "manual reference page";
        case Open::streaming_page:
            return "streaming screen page";
    }
    return "";
}

// The group the page is open for: the main page shows Output 1.
std::uint32_t subject_of(Open o) {
    return o == Open::streaming_page ? 1 : 0;
}

config::GroupConfig* find_group(config::AppConfig& app, std::uint32_t id) {
    const auto found = std::find_if(app.groups.begin(), app.groups.end(),
                                    [&](const auto& g) { return g.id == id; });
    if (found == app.groups.end()) {
        ADD_FAILURE() << "no group " << id;
        return nullptr;
    }
    return &*found;
}

void change_file(Controller& c, Change change, std::uint32_t subject) {
    auto paths = app::configuration_paths(c.environment);
    ASSERT_TRUE(paths.ok());
    config::AppConfig app = c.saved_config();
    config::GroupConfig* g = find_group(app, change == Change::held_choices_group ? 2 : subject);
    ASSERT_TRUE(g);
    switch (change) {
        case Change::group_removed:
            std::erase_if(app.groups, [&](const auto& group) { return group.id == subject; });
            app.selected_group_id = app.groups.front().id;
            break;
        case Change::route_to_mirror:
            if (subject == 0) {
                // The console's own command for Output 1.
                auto set = app::set_saved_target(*paths, console_displays(), C);
                ASSERT_TRUE(set.ok()) << set.error().display;
                return;
            }
            g->route = config::GroupRouteConfig::mirror(C);
            g->sizing.reset();
            break;
        case Change::route_to_stream_only: {
            config::StreamScreenConfig screen = kScreen27;
            screen.diagonal_inches = 24.0;
            g->route = config::GroupRouteConfig::stream_only(screen);
            g->reference_source = ref(B);
            g->sizing = sizing_request(listed_geometry(B), stream_geometry(screen), 60000);
            break;
        }
        case Change::held_choices_group:
            g->route = config::GroupRouteConfig::mirror(std::nullopt);
            g->sizing.reset();
            break;
        case Change::console_reset:
            ASSERT_TRUE(app::reset_configuration(*paths).ok());
            return;
    }
    c.write_config(text_of(app));
}

bool page_shown(const QuickAccessWindow& w, Open open) {
    switch (open) {
        case Open::main_page:
            return false;
        case Open::target_page:
            return w.show_target_screen_page();
        case Open::manual_page:
            return w.show_manual_reference_page();
        case Open::streaming_page:
            return w.show_streaming_screen_page();
    }
    return false;
}

// Each page's typing: a diagonal.
const char* typed_diagonal(Open open) {
    return open == Open::target_page ? "31" : "32";
}
std::string shown_diagonal(const QuickAccessWindow& w, Open open) {
    switch (open) {
        case Open::main_page:
            return "";
        case Open::target_page:
            return w.target_diagonal_text();
        case Open::manual_page:
            return w.reference_diagonal_text();
        case Open::streaming_page:
            return w.stream_diagonal_text();
    }
    return "";
}

void open_and_type(Controller& c, Open open) {
    QuickAccessWindow& w = *c.window;
    const std::string typed = typed_diagonal(open);
    switch (open) {
        case Open::main_page:
            break;
        case Open::target_page:
            w.invoke_open_target_screen_page();
            c.type(Property::target_diagonal_text, typed);
            w.invoke_target_size_edited();
            break;
        case Open::manual_page:
            w.invoke_open_manual_reference_page();
            c.type(Property::reference_diagonal_text, typed);
            w.invoke_manual_reference_edited();
            break;
        case Open::streaming_page:
            w.invoke_open_streaming_screen_page();
            c.type(Property::stream_diagonal_text, typed);
            w.invoke_streaming_screen_edited();
            break;
    }
    ASSERT_EQ(page_shown(w, open), open != Open::main_page);
}

void press_save(QuickAccessWindow& w, Open open) {
    switch (open) {
        case Open::main_page:
            break;
        case Open::target_page:
            w.invoke_save_target_screen_size();
            break;
        case Open::manual_page:
            w.invoke_save_manual_reference();
            break;
        case Open::streaming_page:
            w.invoke_save_streaming_screen();
            break;
    }
}

// What the page's Save makes of its group, on top of the file.
void store_typing(config::AppConfig& app, Open open) {
    config::GroupConfig* g = find_group(app, subject_of(open));
    if (!g || open == Open::main_page) return;
    if (!g->sizing) {
        ADD_FAILURE() << "no sizing to store the typing in";
        return;
    }
    switch (open) {
        case Open::main_page:
            break;
        case Open::target_page:
            g->sizing->target = listed_geometry(A, kA31);
            break;
        case Open::manual_page:
            g->sizing->reference.physical = config::DiagonalMm{32.0 * 25.4};
            break;
        case Open::streaming_page: {
            config::StreamScreenConfig screen = g->route.as_stream_only()->screen;
            screen.diagonal_inches = 32.0;
            g->route = config::GroupRouteConfig::stream_only(screen);
            g->sizing->target = stream_geometry(screen);
            break;
        }
    }
}

std::optional<std::string> file_text(const std::string& path) {
    if (!orvo::testing::file_exists(path)) return std::nullopt;
    return orvo::testing::read_file(path);
}

// The groups a Start sends; none when it is refused.
std::optional<std::vector<config::MappingGroupRequest>> press_start(Controller& c) {
    c.jobs->jobs.clear();
    c.window->invoke_start_mapping();
    for (const UiJob& job : c.jobs->jobs)
        if (const auto* start = std::get_if<UiJob::Start>(&job.value)) return start->groups;
    return std::nullopt;
}

// What a window started on the same files sends, and stores with it.
struct FreshStart {
    std::optional<std::vector<config::MappingGroupRequest>> sent;
    std::optional<std::string> stored;
};
FreshStart start_of_a_fresh_window(const Controller& c) {
    Controller fresh;
    if (auto text = file_text(c.config_path())) fresh.write_config(*text);
    if (auto text = file_text(c.overrides_path())) fresh.write_overrides(*text);
    fresh.start();
    fresh.discover(testing::three_displays());
    FreshStart out;
    out.sent = press_start(fresh);
    out.stored = file_text(fresh.config_path());
    return out;
}

// A detail that says what a Start needs first.
bool names_need(const std::string& detail) {
    using namespace status_text;
    for (const std::string_view need : {kTargetGone, kReferenceSizeNeeded, kTargetSizeUnusable,
                                        kPlanNeedsAttention, kGeometryNeedsAttention})
        if (detail == need) return true;
    for (std::uint32_t id = 0; id < kMaxGroupDrafts; ++id) {
        for (const std::string& need : {other_target_gone(id), other_target_needed(id),
                                        other_reference_size_needed(id), other_needs_attention(id)})
            if (detail == need) return true;
    }
    return false;
}

TEST(FileChanges, AnotherProgramsChangeAndWhatIsOpen) {
    struct Row {
        Change change;
        Open open;
        Subject subject;  // of the open sub-page; the main page has none
    };
    const Row rows[] = {
        {Change::group_removed, Open::main_page, Subject::kept},
        {Change::group_removed, Open::target_page, Subject::removed},
        {Change::group_removed, Open::manual_page, Subject::removed},
        {Change::group_removed, Open::streaming_page, Subject::removed},
        {Change::route_to_mirror, Open::main_page, Subject::kept},
        {Change::route_to_mirror, Open::target_page, Subject::changed},
        {Change::route_to_mirror, Open::manual_page, Subject::changed},
        {Change::route_to_mirror, Open::streaming_page, Subject::changed},
        {Change::route_to_stream_only, Open::main_page, Subject::kept},
        {Change::route_to_stream_only, Open::target_page, Subject::changed},
        {Change::route_to_stream_only, Open::manual_page, Subject::changed},
        // Another screen is still the stream-only route.
        {Change::route_to_stream_only, Open::streaming_page, Subject::kept},
        {Change::held_choices_group, Open::main_page, Subject::kept},
        {Change::held_choices_group, Open::target_page, Subject::kept},
        {Change::held_choices_group, Open::manual_page, Subject::kept},
        {Change::held_choices_group, Open::streaming_page, Subject::kept},
        {Change::console_reset, Open::main_page, Subject::kept},
        // A default Output 1 is Output 1 changed; Output 2 is gone.
        {Change::console_reset, Open::target_page, Subject::changed},
        {Change::console_reset, Open::manual_page, Subject::changed},
        {Change::console_reset, Open::streaming_page, Subject::removed},
    };
    for (const Row& row : rows) {
        for (const bool noticed : {true, false}) {
            SCOPED_TRACE(::testing::Message() << name_of(row.change) << ", " << name_of(row.open)
                                              << (noticed ? ", noticed" : ", not noticed yet"));
            const std::uint32_t subject = subject_of(row.open);
            const bool sub_page = row.open != Open::main_page;
            Controller c;
            c.write_config(first_text());
            c.start();
            c.discover(testing::three_displays());
            // Output 3 is sized from A now: its 800 mm stay in the session only.
            c.window->invoke_select_mapping_group(2);
            c.pick_reference(A);
            c.window->invoke_select_mapping_group(static_cast<std::int32_t>(subject));
            open_and_type(c, row.open);

            change_file(c, row.change, subject);
            const std::optional<std::string> theirs = file_text(c.config_path());
            if (noticed) {
                take_in_file_changes(*c.ctx);
                if (sub_page) {
                    EXPECT_EQ(page_shown(*c.window, row.open), row.subject == Subject::kept)
                        << "after the take-in";
                    if (row.subject == Subject::kept) {
                        EXPECT_EQ(shown_diagonal(*c.window, row.open), typed_diagonal(row.open))
                            << "the typing stays";
                    }
                }
            }
            // A Save is pressed where the user still sees the page; one not
            // yet noticed takes the change in first.
            if (page_shown(*c.window, row.open)) press_save(*c.window, row.open);

            if (sub_page) {
                EXPECT_FALSE(page_shown(*c.window, row.open)) << "after Save";
                const std::optional<std::string> overrides = file_text(c.overrides_path());
                if (row.subject == Subject::kept) {
                    ASSERT_TRUE(theirs);
                    auto parsed = config::parse_app_config(*theirs);
                    ASSERT_TRUE(parsed.ok()) << *theirs;
                    config::AppConfig expected = *parsed;
                    store_typing(expected, row.open);
                    EXPECT_EQ(c.config_text(), text_of(expected))
                        << "the typing on top of the change";
                    if (row.open == Open::target_page) {
                        auto loaded = config::load_display_overrides(c.overrides_path());
                        ASSERT_TRUE(loaded.ok());
                        EXPECT_EQ(loaded->overrides, kA31);
                    } else {
                        EXPECT_FALSE(overrides) << *overrides;
                    }
                } else {
                    EXPECT_EQ(c.window->status_title(), status_text::kStopped);
                    EXPECT_EQ(c.window->status_detail(),
                              row.subject == Subject::removed
                                  ? status_text::removed_by_another_program(subject)
                                  : status_text::changed_by_another_program(subject));
                    EXPECT_EQ(file_text(c.config_path()), theirs)
                        << "nothing of the typing is stored";
                    EXPECT_FALSE(overrides) << "nothing of the typing is stored: " << *overrides;
                }
            }

            // The Start, as a window that saw these files from the start
            // sends it; the line before it is the user's only when the
            // window has looked at the files.
            const std::string line = c.window->status_detail();
            const FreshStart fresh = start_of_a_fresh_window(c);
            auto sent = press_start(c);
            if (!sub_page && !noticed && !sent &&
                c.window->status_detail().find(" by another program") != std::string::npos) {
                // The Start's look at the files showed its group anew: it was
                // not pressed on what the page shows now, and the line says
                // why. The next one runs.
                EXPECT_EQ(c.window->status_detail(), row.change == Change::group_removed
                                                         ? status_text::removed_by_another_program(subject)
                                                         : status_text::changed_by_another_program(subject));
                sent = press_start(c);
            }
            EXPECT_EQ(sent, fresh.sent) << "what the Start sends; " << c.window->notice_text();
            EXPECT_EQ(file_text(c.config_path()), fresh.stored) << "what the Start stores";
            if (sub_page || noticed) {
                EXPECT_EQ(names_need(line), !sent) << "the line before the Start: " << line;
            }
            EXPECT_EQ(names_need(c.window->status_detail()), !sent)
                << "the line after the Start: " << c.window->status_detail();

            if (row.change == Change::held_choices_group) {
                // Output 3's measurements still describe it.
                c.window->invoke_select_mapping_group(2);
                c.pick_reference("manual");
                EXPECT_EQ(c.window->reference_width_text(), "2560");
                EXPECT_EQ(c.window->reference_height_text(), "2048");
                EXPECT_EQ(c.window->reference_diagonal_text(), "31.5");
            }
        }
    }
}

}  // namespace
}  // namespace orvo::quick_access::file_changes_test
