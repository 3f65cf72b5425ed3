// Seeded random sequences of user steps, driven through the real handlers
// over a few stored profiles: whatever the order of the steps, what is
// stored follows from what the user chose.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>

#include "config/sizing.h"
#include "quick_access/controller_test_support.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access {
namespace random_commit_test {

using Property = QuickAccessWindow::Property;
using testing::Controller;
using testing::listed_geometry;
using testing::sizing_request;
using testing::stream_geometry;

const std::string kA = "\\\\?\\DISPLAY#A", kB = "\\\\?\\DISPLAY#B", kC = "\\\\?\\DISPLAY#C";
const std::string kGone = "\\\\?\\DISPLAY#GONE";
const std::string kStreamOnly(kStreamOnlyChoiceId);

config::DisplayGeometry manual_800mm_5_4() {
    config::DisplayGeometry g;
    g.native_pixels = {2560, 2048};
    g.physical = config::DiagonalMm{800.0};
    g.aspect_ratio = config::AspectRatio{5, 4};
    return g;
}

struct Profile {
    std::string name;
    config::GroupConfig group;  // group 0, the one under test
    std::vector<display::DisplayInfo> displays;
    std::optional<std::string> overrides;  // display-overrides-v1.json
};

std::string stored_text(const Profile& p) {
    // A second card that any machine can plan: a stream-only screen sized
    // on a manual reference.
    const config::StreamScreenConfig screen{1920, 1080, 24.0, 60000, {16, 9}, config::Rotation::Deg0};
    config::GroupConfig other{1, config::GroupRouteConfig::stream_only(screen), config::ReferenceSource::manual(),
                              sizing_request(manual_800mm_5_4(), stream_geometry(screen), 60000)};
    config::AppConfig app;
    app.groups = {p.group, other};
    app.selected_group_id = 0;
    return config::serialize_app_config(app).value() + "\n";
}

std::vector<Profile> profiles() {
    const auto ref = [](const std::string& id) { return config::ReferenceSource::display(id); };
    const auto three = testing::three_displays();
    const config::StreamScreenConfig five_four{2560, 2048, 27.3456, 59940, {5, 4}, config::Rotation::Deg0};
    std::vector<display::DisplayInfo> unsized = {
        testing::display_info(kC, "Television", 1920, 1080, std::nullopt, std::nullopt, true)};
    return {
        {"sized mirror at 144 Hz",
         {0, config::GroupRouteConfig::mirror(kA), ref(kB),
          sizing_request(listed_geometry(kB), listed_geometry(kA), 144000)},
         three, std::nullopt},
        {"stream only, 27.3456 in, 5:4, 59.94 Hz",
         {0, config::GroupRouteConfig::stream_only(five_four), ref(kA),
          sizing_request(listed_geometry(kA), stream_geometry(five_four), 59940)},
         three, std::nullopt},
        {"manual reference",
         {0, config::GroupRouteConfig::mirror(kB), config::ReferenceSource::manual(),
          sizing_request(manual_800mm_5_4(), listed_geometry(kB), 240000)},
         three, std::nullopt},
        {"disconnected target",
         {0, config::GroupRouteConfig::mirror(kGone), ref(kB),
          sizing_request(listed_geometry(kB), listed_geometry(kA), 144000)},
         three, std::nullopt},
        {"no display with a size", {0, config::GroupRouteConfig::mirror(std::nullopt), std::nullopt, std::nullopt},
         unsized, std::nullopt},
        {"unreadable overrides file",
         {0, config::GroupRouteConfig::mirror(kA), ref(kB),
          sizing_request(listed_geometry(kB), listed_geometry(kA), 144000)},
         three, std::string(R"({"version": 1, "displays": [{"display_id": )")},
    };
}

// What the user committed to, as the stored group says it: the group with
// what follows from it taken out (the target's geometry, the refresh, a
// listed reference display's geometry). `forgot` marks a restart while the
// file held no mirror sizing: what the session kept beside the file (a
// mirror refresh, a sizing to undo back to) is gone.
struct Choices {
    config::GroupConfig group;
    bool forgot = false;
    friend bool operator==(const Choices&, const Choices&) = default;
};

Choices choices_of(config::GroupConfig g, bool forgot) {
    if (g.sizing) {
        g.sizing->target = {};
        g.sizing->preferred_refresh_millihz.reset();
        if (!(g.reference_source && g.reference_source->is_manual())) g.sizing->reference = {};
    }
    return {std::move(g), forgot};
}

bool holds_mirror_sizing(const config::GroupConfig& g) { return g.sizing && g.route.as_mirror(); }

std::string route_text(const config::GroupConfig& g) {
    if (const auto* m = g.route.as_mirror()) return m->target_id.value_or("none");
    return kStreamOnly;
}

class Sequence {
public:
    Sequence(const Profile& profile, std::uint32_t seed) : profile_(profile), random_(seed) {
        stored_ = stored_text(profile);
        allowed_targets_ = {route_text(profile.group)};
        allowed_references_ = {profile.group.reference_source};
        start_controller(stored_);
    }

    void run(int steps) {
        for (int i = 0; i < steps && !::testing::Test::HasFatalFailure(); ++i) step();
    }

    std::string trace() const {
        std::string out;
        for (const auto& s : steps_) out += "\n  " + s;
        return out;
    }

    // The runner's exit: one more passive commit and save.
    void exit() {
        steps_.push_back("exit");
        testing::exit_ui(*c_);
    }

    config::GroupConfig saved() const { return c_->saved_config().groups.at(0); }
    std::string file() const { return c_->config_text(); }
    const std::string& stored() const { return stored_; }
    bool forgot() const { return forgot_; }

    // A stored row that the user never picked, or none.
    std::optional<std::string> unpicked_row() const {
        const config::GroupConfig g = saved();
        if (std::find(allowed_targets_.begin(), allowed_targets_.end(), route_text(g)) == allowed_targets_.end())
            return "target " + route_text(g);
        if (std::find(allowed_references_.begin(), allowed_references_.end(), g.reference_source) ==
            allowed_references_.end())
            return std::string("reference");
        return std::nullopt;
    }

    // A saved sizing made from other displays than the group's.
    std::optional<std::string> foreign_sizing() const {
        const config::GroupConfig g = saved();
        if (!g.sizing) return std::nullopt;
        DisplayChoices listed = display_choices_from(profile_.displays);
        const bool sizes_known = !profile_.overrides;
        const auto matches = [&](const std::string& id, const config::DisplayGeometry& geometry) {
            const DisplayChoice* choice = find_choice(listed, id);
            return !sizes_known || !choice || !choice->has_physical_size() || choice_geometry(*choice) == geometry;
        };
        if (const auto* m = g.route.as_mirror()) {
            if (!m->target_id) return "a sizing without a target";
            if (!matches(*m->target_id, g.sizing->target)) return "target geometry of another display";
        } else {
            const auto& screen = g.route.as_stream_only()->screen;
            if (!screen.diagonal_inches || g.sizing->target != stream_geometry(screen))
                return "target geometry of another screen";
            if (g.sizing->preferred_refresh_millihz != screen.refresh_millihz) return "refresh of another screen";
        }
        if (const auto* display = g.reference_source ? g.reference_source->as_display() : nullptr) {
            if (!matches(display->display_id, g.sizing->reference)) return "reference geometry of another display";
        }
        return std::nullopt;
    }

private:
    template <class T>
    const T& pick(const std::vector<T>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random_)];
    }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    void start_controller(const std::string& text) {
        c_ = std::make_unique<Controller>();
        c_->write_config(text);
        if (profile_.overrides) c_->write_overrides(*profile_.overrides);
        c_->start();
        c_->discover(profile_.displays);
    }

    QuickAccessWindow& w() { return *c_->window; }

    void allow_shown() {
        allowed_targets_.push_back(target_choice_id(w(), w().target_choice_index()).value_or("none"));
        allowed_references_.push_back(chosen_reference_source(w()));
    }

    void step() {
        switch (below(10)) {
            case 0: {
                const auto& ids = w().target_choice_ids();
                if (ids.empty()) return;
                const std::string id = pick(ids);
                steps_.push_back("target " + id);
                const bool giving_back = w().page_marks().displaced_reference.has_value();
                c_->pick_target(id);
                allowed_targets_.push_back(id);
                if (giving_back || w().page_marks().displaced_reference)
                    allowed_references_.push_back(chosen_reference_source(w()));
                return;
            }
            case 1: {
                std::vector<std::string> rows = w().reference_choice_ids();
                rows.push_back("manual");
                const std::string id = pick(rows);
                steps_.push_back("reference " + id);
                c_->pick_reference(id);
                allowed_references_.push_back(chosen_reference_source(w()));
                return;
            }
            case 2: {
                const int strategy = below(3);
                steps_.push_back(fmt::format("strategy {}", strategy));
                allow_shown();
                c_->type(Property::sizing_strategy_index, strategy);
                w().invoke_sizing_strategy_selected();
                return;
            }
            case 3: manual_inputs(below(3) != 0); return;
            case 4: stream_screen(below(3) != 0); return;
            case 5:
                steps_.push_back("calculate");
                allow_shown();
                w().invoke_calculate_virtual_geometry();
                return;
            case 6:
                steps_.push_back("card switch");
                w().invoke_select_mapping_group(1);
                w().invoke_select_mapping_group(0);
                return;
            case 7: start_and_stop(); return;
            case 8:
                steps_.push_back("restart");
                if (!holds_mirror_sizing(saved())) forgot_ = true;
                start_controller(file());
                return;
            default:
                // Typed and thrown away with Back.
                if (below(2) == 0) {
                    manual_inputs(false);
                } else {
                    stream_screen(false);
                }
                return;
        }
    }

    void manual_inputs(bool save) {
        const std::string width = pick(std::vector<std::string>{"2560", "1920", "3840"});
        const std::string height = pick(std::vector<std::string>{"1440", "1080", "2048"});
        const std::string diagonal = pick(std::vector<std::string>{"27", "31.5", "24.0", "15.6", ""});
        const int ratio = below(6);
        steps_.push_back(fmt::format("manual {}x{} {} in ratio {}, {}", width, height, diagonal, ratio,
                                     save ? "Save plan" : "Back"));
        w().invoke_open_manual_reference_page();
        c_->type(Property::reference_width_text, width);
        c_->type(Property::reference_height_text, height);
        c_->type(Property::reference_diagonal_text, diagonal);
        c_->type(Property::reference_ratio_index, ratio);
        w().invoke_manual_reference_edited();
        if (save) {
            allow_shown();
            w().invoke_save_manual_reference();
        }
        w().invoke_close_manual_reference_page();
    }

    void stream_screen(bool save) {
        if (!w().active_group_stream_only()) return;
        const std::string diagonal = pick(std::vector<std::string>{"27", "27.3456", "15.6", ""});
        const std::string refresh = pick(std::vector<std::string>{"60", "59.94", "120", "144"});
        const int ratio = below(6);
        steps_.push_back(fmt::format("stream screen {} in {} Hz ratio {}, {}", diagonal, refresh, ratio,
                                     save ? "Save screen" : "Back"));
        w().invoke_open_streaming_screen_page();
        c_->type(Property::stream_diagonal_text, diagonal);
        c_->type(Property::stream_refresh_text, refresh);
        c_->type(Property::stream_ratio_index, ratio);
        w().invoke_streaming_screen_edited();
        if (save) {
            allow_shown();
            w().invoke_save_streaming_screen();
        }
        w().invoke_close_streaming_screen_page();
    }

    // What Start maps is what the card shows; a mirror group's refresh is
    // its stored mirror refresh or 240 Hz.
    void start_and_stop() {
        steps_.push_back("start and stop");
        allow_shown();
        c_->jobs->jobs.clear();
        w().invoke_start_mapping();
        if (!c_->jobs->jobs.empty()) {
            const auto& groups = std::get<UiJob::Start>(c_->jobs->jobs.at(0).value).groups;
            const auto found = std::find_if(groups.begin(), groups.end(), [](const auto& g) { return g.id == 0; });
            EXPECT_NE(found, groups.end());
            if (found != groups.end()) {
                const config::VirtualMode& mode = found->mode;
                EXPECT_EQ(w().virtual_resolution_text(), fmt::format("{} × {}", mode.width, mode.height)) << trace();
                if (std::holds_alternative<config::MirrorRoute>(found->route)) {
                    const std::uint32_t millihz = mode.refresh_numerator * 1000 / mode.refresh_denominator;
                    const std::uint32_t kept = holds_mirror_sizing(profile_.group)
                                                   ? profile_.group.sizing->preferred_refresh_millihz.value_or(240000)
                                                   : 240000;
                    EXPECT_TRUE(millihz == 240000 || (!forgot_ && millihz == kept))
                        << "a mirror mapped at " << millihz << " mHz" << trace();
                    const std::string hz = millihz % 1000 ? fmt::format("{:.2f} Hz", millihz / 1000.0)
                                                          : fmt::format("{} Hz", millihz / 1000);
                    const std::string card = w().virtual_refresh_text();
                    EXPECT_TRUE(card == "Planned · " + hz || (card == "Driver · 240 Hz" && millihz == 240000))
                        << card << trace();
                } else {
                    const std::string card = w().virtual_refresh_text();
                    const auto typed = parse_refresh_millihz(w().stream_refresh_text());
                    EXPECT_TRUE(typed && *typed * mode.refresh_denominator == mode.refresh_numerator * 1000u)
                        << card << trace();
                    EXPECT_EQ(card.rfind("Stream only · ", 0), 0u) << card << trace();
                }
            }
        }
        w().invoke_stop_mapping();
    }

    const Profile& profile_;
    std::mt19937 random_;
    std::unique_ptr<Controller> c_;
    std::string stored_;
    std::vector<std::string> steps_;
    std::vector<std::string> allowed_targets_;
    std::vector<std::optional<config::ReferenceSource>> allowed_references_;
    bool forgot_ = false;
};

// Fewer under Wine, where a start of the controller costs more; the
// environment may ask for another number.
int sequences_per_profile() {
    if (const char* asked = std::getenv("ORVO_RANDOM_SEQUENCES")) return std::max(1, std::atoi(asked));
#ifdef _WIN32
    return 30;
#else
    return 60;
#endif
}

TEST(RandomCommits, WhatIsStoredFollowsFromWhatTheUserChose) {
    const int count = sequences_per_profile();
    for (const Profile& profile : profiles()) {
        SCOPED_TRACE(profile.name);
        const Choices initial = choices_of(profile.group, false);
        std::vector<std::pair<Choices, config::GroupConfig>> ends;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t seed = 1000u + static_cast<std::uint32_t>(i) * 7919u;
            Sequence s(profile, seed);
            s.run(1 + static_cast<int>(seed % 12));
            if (::testing::Test::HasFatalFailure()) return;
            const std::string context = fmt::format("seed {}, steps:{}", seed, s.trace());
            s.exit();
            const config::GroupConfig saved = s.saved();
            const Choices end = choices_of(saved, s.forgot());
            if (end == initial) {
                EXPECT_EQ(s.file(), s.stored()) << "back where it began; " << context;
            }
            for (const auto& [choices, group] : ends) {
                if (choices == end) {
                    EXPECT_EQ(saved, group) << "the same choices, another group; " << context;
                    break;
                }
            }
            ends.emplace_back(end, saved);
            if (auto row = s.unpicked_row()) ADD_FAILURE() << "stored " << *row << " that no one picked; " << context;
            if (auto foreign = s.foreign_sizing()) ADD_FAILURE() << *foreign << "; " << context;
        }
    }
}

}  // namespace random_commit_test
}  // namespace orvo::quick_access
