// Seeded random sequences of user steps, driven through the real handlers
// over a few stored profiles. A step is taken only where the page enables
// it, read from the root property its control binds; display lists, failed
// reads, restarts and an overrides file that breaks and is mended come in
// between, as do another writer holding the save lock for a while, another
// program leaving config-v2.json unusable and writing it whole again, and the
// window hidden and shown from the tray, the remove dialog left open while
// another program changes the file, another program's selection, and the
// exit while edits are held back. After every step the file, the card, the
// page and what Start sends are held to what the user chose; a failing
// sequence is cut down to its shortest form and printed with its seed.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <tuple>

#include "app/configuration.h"
#include "common/text.h"
#include "config/sizing.h"
#include "platform/fs.h"
#include "quick_access/controller_test_support.h"
#include "quick_access/geometry_editors.h"
#include "quick_access/page_model.h"
#include "quick_access/saved_files.h"
#include "quick_access/status_texts.h"

namespace orvo::quick_access {
namespace random_commit_test {

using Property = QuickAccessWindow::Property;
using testing::Controller;
using testing::manual_800mm_5_4;
using testing::listed_geometry;
using testing::sizing_request;
using testing::stream_geometry;

const std::string kA = "\\\\?\\DISPLAY#A", kB = "\\\\?\\DISPLAY#B", kC = "\\\\?\\DISPLAY#C";
const std::string kGone = "\\\\?\\DISPLAY#GONE";
const std::string kStreamOnly(kStreamOnlyChoiceId);
const std::string kBrokenOverrides = R"({"version": 1, "displays": [{"display_id": )";
constexpr std::uint32_t kMirrorRefresh = 240000;

struct Profile {
    std::string name;
    config::GroupConfig group;  // group 0
    std::vector<display::DisplayInfo> displays;
    std::optional<std::string> overrides;  // display-overrides-v1.json
    std::optional<config::GroupConfig> second;  // group 1, else a stream-only screen
    std::optional<int> unplugged_at_start;      // the display that is unplugged when it begins
    bool read_fails_at_start = false;           // every start's display read fails
};

std::string stored_text(const Profile& p) {
    // A second card that any machine can plan: a stream-only screen sized
    // on a manual reference.
    const config::StreamScreenConfig screen{1920, 1080, 24.0, 60000, {16, 9}, config::Rotation::Deg0};
    config::GroupConfig other{1, config::GroupRouteConfig::stream_only(screen), config::ReferenceSource::manual(),
                              sizing_request(manual_800mm_5_4(), stream_geometry(screen), 60000)};
    config::AppConfig app;
    app.groups = {p.group, p.second ? *p.second : other};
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
         three,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"stream only, 27.3456 in, 5:4, 59.94 Hz",
         {0, config::GroupRouteConfig::stream_only(five_four), ref(kA),
          sizing_request(listed_geometry(kA), stream_geometry(five_four), 59940)},
         three,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"manual reference",
         {0, config::GroupRouteConfig::mirror(kB), config::ReferenceSource::manual(),
          sizing_request(manual_800mm_5_4(), listed_geometry(kB), 240000)},
         three,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"disconnected target",
         {0, config::GroupRouteConfig::mirror(kGone), ref(kB),
          sizing_request(listed_geometry(kB), listed_geometry(kA), 144000)},
         three,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"no display with a size",
         {0, config::GroupRouteConfig::mirror(std::nullopt), std::nullopt, std::nullopt},
         unsized,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"unreadable overrides file",
         {0, config::GroupRouteConfig::mirror(kA), ref(kB),
          sizing_request(listed_geometry(kB), listed_geometry(kA), 144000)},
         three,
         kBrokenOverrides,
         std::nullopt,
         std::nullopt},
        {"two mirror groups on each other's displays, one unplugged",
         {0, config::GroupRouteConfig::mirror(kA), ref(kB),
          sizing_request(listed_geometry(kB), listed_geometry(kA), 144000)},
         three,
         std::nullopt,
         config::GroupConfig{1, config::GroupRouteConfig::mirror(kB), ref(kA),
                             sizing_request(listed_geometry(kA), listed_geometry(kB), 120000)},
         1,
         false},
        {"a failed display read at every start",
         {0, config::GroupRouteConfig::mirror(kA), ref(kB),
          sizing_request(listed_geometry(kB), listed_geometry(kA), 144000)},
         three,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         true},
    };
}

// ---------------------------------------------------------------- steps

enum class Kind : std::uint8_t {
    // the main page
    target,
    reference,
    strategy,
    undo,
    reference_action,
    target_action,
    start,
    stop,
    card,
    wheel,
    add,
    remove,
    // the manual reference page
    manual_type,
    manual_strategy,
    save_plan,
    manual_back,
    // the streaming screen page
    stream_type,
    save_screen,
    stream_back,
    // the target screen size page
    size_type,
    size_reset,
    size_reread,
    size_save,
    size_back,
    // from outside the window
    displays,
    discovery_failed,
    restart,
    notices_expire,
    // another program (the console's config commands) changes the file
    another_program,
    // another program leaves the file unusable for a few steps, then writes
    // it whole again
    file_broken,
    file_mended,
    // another writer holds the save lock for a few steps, then lets it go
    lock_held,
    lock_released,
    // the window hides, and is shown again from the tray
    hide,
    show,
    // the remove dialog left open while another program changes the file
    // and the window takes it in; then Remove or Cancel
    remove_dialog,
    // another program selects another group of the same file
    another_selects,
    // with edits held back, another program changes the file, then the
    // exit (the sequence ends there)
    exit_held,
};

// One step as a value, so that a sequence can be replayed without the
// random source that made it: the rows and texts it names, and its choices.
struct Step {
    Kind kind;
    std::string text;
    std::vector<int> n;
    int at(std::size_t i) const { return i < n.size() ? n[i] : 0; }
};

enum DisplayVariant { as_at_first, unplugged, size_lost, no_sizes, reordered, kVariants };
enum ConsoleChange { set_target, clear_target, reset, kConsoleChanges, remove_group = kConsoleChanges };
// An editor's writes of the same file: the groups in reverse order, another
// group selected, one group's target cleared, one group's refresh changed.
enum EditorChange { reorder_groups = remove_group + 1, select_group, clear_group_target, refresh_60 };
// How the file is left unusable, and how it is written whole again.
enum BrokenFile { cut_short, not_json };
enum MendedFile { as_it_was, mended_set_target, mended_clear_target, group_removed, group_added_by_hand };
enum OverridesFile { keep_file, break_file, mend_file };

std::vector<std::string> split(const std::string& text, char separator = '|') {
    std::vector<std::string> parts(1);
    for (char ch : text) {
        if (ch == separator) {
            parts.emplace_back();
        } else {
            parts.back() += ch;
        }
    }
    return parts;
}

std::string short_id(std::string_view id) {
    if (id == kStreamOnly) return "Stream only";
    const auto at = id.rfind('#');
    return std::string(at == std::string_view::npos ? id : id.substr(at + 1));
}

std::vector<display::DisplayInfo> shown_displays(std::vector<display::DisplayInfo> list, int variant, int index) {
    if (list.empty()) return list;
    const auto i = static_cast<std::size_t>(index) % list.size();
    switch (variant) {
        case unplugged: list.erase(list.begin() + static_cast<std::ptrdiff_t>(i)); break;
        case size_lost:
            list[i].width_mm.reset();
            list[i].height_mm.reset();
            break;
        case no_sizes:
            for (auto& d : list) {
                d.width_mm.reset();
                d.height_mm.reset();
            }
            break;
        case reordered:
            std::reverse(list.begin(), list.end());
            std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i), list.end());
            break;
        default: break;
    }
    return list;
}

// Another program's change of the file in words.
std::string change_text(int change, int which, const std::vector<display::DisplayInfo>& displays) {
    switch (change) {
        case set_target:
            return "orvo config set-target " +
                   (displays.empty() ? std::string("none")
                                     : short_id(displays[static_cast<std::size_t>(which) % displays.size()].id));
        case clear_target: return "orvo config clear-target";
        case reset: return "orvo config reset";
        case remove_group: return fmt::format("an editor removes group {}", which);
        case reorder_groups: return "an editor puts the groups in reverse order";
        case select_group: return fmt::format("an editor selects group {}", which);
        case clear_group_target: return fmt::format("an editor clears group {}'s target", which);
        case refresh_60:
            return fmt::format("an editor sets group {}'s refresh to 60 Hz (30 Hz where stream only; the selected "
                               "group's where there is no group {})",
                               which, which);
        default: return "?";
    }
}

// The steps in words; `displays` are the profile's, which a display list names.
std::string describe(const Step& s, const std::vector<display::DisplayInfo>& displays) {
    const auto display_at = [&](int index) {
        return displays.empty() ? std::string("none")
                                : short_id(displays[static_cast<std::size_t>(index) % displays.size()].id);
    };
    const auto texts = split(s.text);
    const auto typed = [&](const std::vector<const char*>& names) {
        std::string out;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!(s.at(0) >> i & 1)) continue;
            const std::string value = i < texts.size() ? fmt::format("\"{}\"", texts[i])
                                                       : fmt::format("{}", s.at(1 + i - texts.size()));
            out += fmt::format(" {} {}", names[i], value);
        }
        return out.empty() ? std::string(" nothing") : out;
    };
    switch (s.kind) {
        case Kind::target: return "pick target " + short_id(s.text);
        case Kind::reference: return "pick reference " + (s.text == "manual" ? "Manual" : short_id(s.text));
        case Kind::strategy: return fmt::format("pick strategy {}", s.at(0));
        case Kind::undo: return "pick back the row shown before";
        case Kind::reference_action: return "press the reference button (Calculate, or open Manual)";
        case Kind::target_action: return "press the target button (open the screen page)";
        case Kind::start: return s.at(0) == 0 ? "Start (the mapping runs)" : "Start (the mapping fails)";
        case Kind::stop: return "Stop";
        case Kind::card: return fmt::format("select card {}", s.at(0));
        case Kind::wheel: return fmt::format("wheel the strip by {}", s.at(0));
        case Kind::add: return "add a group";
        case Kind::remove: return fmt::format("remove card {} and confirm", s.at(0));
        case Kind::manual_type:
            return "manual page: type" + typed({"width", "height", "diagonal", "ratio", "orientation"});
        case Kind::manual_strategy: return fmt::format("manual page: pick strategy {}", s.at(0));
        case Kind::save_plan: return "manual page: Save plan";
        case Kind::manual_back: return "manual page: Back";
        case Kind::stream_type:
            return "streaming page: type" + typed({"width", "height", "diagonal", "refresh", "ratio", "orientation"});
        case Kind::save_screen: return "streaming page: Save screen";
        case Kind::stream_back: return "streaming page: Back";
        case Kind::size_type:
            return fmt::format("size page: type diagonal \"{}\"{}", s.text,
                               s.text.empty() ? "" : fmt::format(" ratio {}", s.at(0)));
        case Kind::size_reset: return "size page: Reset";
        case Kind::size_reread: return "size page: Re-read";
        case Kind::size_save: return "size page: Save";
        case Kind::size_back: return "size page: Back";
        case Kind::displays:
            switch (s.at(0)) {
                case unplugged: return "displays: " + display_at(s.at(1)) + " unplugged";
                case size_lost: return "displays: " + display_at(s.at(1)) + " lost its size";
                case no_sizes: return "displays: none reports a size (EDID reads fail)";
                case reordered: {
                    std::string order;
                    for (const auto& d : shown_displays(displays, reordered, s.at(1)))
                        order += (order.empty() ? "" : ", ") + short_id(d.id);
                    return "displays: in another order, " + order;
                }
                default: return "displays: as at first";
            }
        case Kind::discovery_failed: return "display discovery fails";
        case Kind::notices_expire:
            return "a minute passes (notices run out)";
        case Kind::another_program:
            return change_text(s.at(0), s.at(1), displays) + (s.at(2) ? ", noticed at once" : ", noticed at the next step");
        case Kind::file_broken:
            return fmt::format("another program leaves config-v2.json {} for {} steps{}",
                               s.at(1) == cut_short ? "cut short" : "not parseable as JSON", s.at(0),
                               s.at(2) ? ", noticed at once" : ", noticed at the next step");
        case Kind::file_mended: {
            const char* const noticed = s.at(2) ? ", noticed at once" : ", noticed at the next step";
            switch (s.at(0)) {
                case mended_set_target:
                    return "another program writes config-v2.json whole again, as orvo config set-target " +
                           display_at(s.at(1)) + " leaves it" + noticed;
                case mended_clear_target:
                    return std::string("another program writes config-v2.json whole again, as orvo config "
                                       "clear-target leaves it") + noticed;
                case group_removed:
                    return fmt::format("another program writes config-v2.json whole again, without group {}{}",
                                       s.at(1), noticed);
                case group_added_by_hand:
                    return fmt::format("another program writes config-v2.json whole again, with a group {} added "
                                       "by hand{}",
                                       s.at(1), noticed);
                default: return std::string("another program writes config-v2.json whole again, as it was") + noticed;
            }
        }
        case Kind::lock_held:
            return s.at(1) ? fmt::format("another program holds config-v2.json open for {} steps", s.at(0))
                           : fmt::format("another writer holds the save lock for {} steps", s.at(0));
        case Kind::lock_released: return "the other writer lets go (a second passes)";
        case Kind::hide: return "the window hides";
        case Kind::show: return s.at(0) ? "tray menu: Open" : "a click on the tray icon";
        case Kind::remove_dialog:
            return fmt::format("press × on card {}; while the dialog is open, {} and the window takes it in; {}",
                               s.at(0), change_text(s.at(1), s.at(3), displays), s.at(2) ? "Remove" : "Cancel");
        case Kind::another_selects:
            return fmt::format("another program selects group {}{}", s.at(0),
                               s.at(1) ? ", noticed at once" : ", noticed at the next step");
        case Kind::exit_held: {
            const std::string change = s.text.rfind("lock", 0) == 0
                                           ? "the lock's holder: " + change_text(s.at(0), s.at(1), displays) +
                                                 (s.at(2) ? ", noticed at once" : ", not noticed") +
                                                 "; it lets the lock go"
                                       : s.at(0) == mended_set_target
                                           ? "config-v2.json written whole again as set-target " +
                                                 change_text(set_target, s.at(1), displays).substr(23) + " leaves it"
                                       : s.at(0) == mended_clear_target
                                           ? std::string("config-v2.json written whole again as clear-target leaves it")
                                       : s.at(0) == group_removed
                                           ? fmt::format("config-v2.json written whole again without group {}", s.at(1))
                                       : s.at(0) == refresh_60
                                           ? std::string("config-v2.json written whole again, group 0 at 60 Hz "
                                                         "(30 Hz where stream only)")
                                           : std::string("config-v2.json written whole again as it was");
            const bool twin = s.text == "lock-retry" || s.text == "broken-look";
            return fmt::format("with edits held back, {}; {}the exit", change,
                               twin ? "the window's retry or look, then " : "");
        }
        case Kind::restart: {
            static const char* const files[] = {"", ", overrides file made unreadable",
                                                ", overrides file readable again"};
            return fmt::format("restart{}", files[s.at(0) % 3]);
        }
    }
    return "?";
}

std::string listing(const std::vector<Step>& steps, const std::vector<display::DisplayInfo>& displays) {
    std::string out;
    for (std::size_t i = 0; i < steps.size(); ++i)
        out += fmt::format("\n  {:2}. {}", i + 1, describe(steps[i], displays));
    return out.empty() ? "\n  (no steps)" : out;
}

// Lines of `after` that `before` does not have, and the other way round.
std::string line_diff(const std::string& before, const std::string& after) {
    const auto a = split(before, '\n'), b = split(after, '\n');
    std::string out;
    for (const auto& l : a)
        if (std::find(b.begin(), b.end(), l) == b.end()) out += "\n    - " + l;
    for (const auto& l : b)
        if (std::find(a.begin(), a.end(), l) == a.end()) out += "\n    + " + l;
    return out;
}

// ---------------------------------------------------------------- model

bool holds_mirror_sizing(const config::GroupConfig& g) { return g.sizing && g.route.as_mirror(); }

std::string route_text(const config::GroupConfig& g) {
    if (const auto* m = g.route.as_mirror()) return m->target_id.value_or("none");
    return kStreamOnly;
}

std::string reference_text(const std::optional<config::ReferenceSource>& r) {
    if (!r) return "none";
    return r->is_manual() ? "Manual" : short_id(r->as_display()->display_id);
}

std::string hz_text(std::uint32_t millihz) {
    return millihz % 1000 ? fmt::format("{:.2f} Hz", millihz / 1000.0) : fmt::format("{} Hz", millihz / 1000);
}

// What the test knows of a group: the rows the user gave it, and whether
// a restart forgot the mirror refresh the session kept beside the file.
struct GroupModel {
    std::vector<std::string> targets;
    std::vector<std::optional<config::ReferenceSource>> references;
    std::optional<std::uint32_t> first_refresh;  // of the mirror sizing it was loaded with
    bool forgot = false;
    // The user's choices a sizing is made of, kept by the session whether
    // or not a sizing holds them; a start knows those its file holds.
    std::optional<config::SizingStrategy> strategy;
    std::optional<config::DisplayGeometry> manual;
    // The group as another program last left it: while it stays so, its
    // sizing is that program's, not one the session made.
    std::optional<std::string> outside;
    // A mirror refresh the session may still hold for the group's id
    // (another program reset the file).
    std::optional<std::uint32_t> kept_refresh;
    void load_choices(const config::GroupConfig& g) {
        strategy.reset();
        manual.reset();
        if (!g.sizing) return;
        strategy = g.sizing->strategy;
        if (g.reference_source && g.reference_source->is_manual()) manual = g.sizing->reference;
    }

    static GroupModel of(const config::GroupConfig& g, bool fresh) {
        GroupModel m;
        m.targets = {route_text(g)};
        m.references = {g.reference_source};
        if (holds_mirror_sizing(g)) m.first_refresh = g.sizing->preferred_refresh_millihz;
        m.forgot = fresh;
        m.load_choices(g);
        return m;
    }
    // A mirror group's refresh: its stored mirror refresh, or 240 Hz.
    std::uint32_t mirror_refresh() const { return forgot ? kMirrorRefresh : first_refresh.value_or(kMirrorRefresh); }
};

// The sizing a group's stored one gives on the displays listed now, or
// why there is none.
struct Planned {
    std::optional<config::SizingRequest> sizing;
    std::string why;
    bool lost = false;  // a display it was made from is listed without a size
};

Planned planned_on(const config::GroupConfig& g, const DisplayChoices& listed, bool sizes_known) {
    if (!g.sizing) return {std::nullopt, "the group holds no sizing"};
    if (const auto* m = g.route.as_mirror(); m && !m->target_id) return {std::nullopt, "the group has no target"};
    config::SizingRequest s = *g.sizing;
    const auto take = [&](const std::string& id, config::DisplayGeometry& geometry,
                          std::string_view word) -> std::optional<std::string> {
        const DisplayChoice* c = find_choice(listed, id);
        // A display not listed, or sizes not known, leave the stored size.
        if (!c || !sizes_known) return std::nullopt;
        if (!c->has_physical_size()) return fmt::format("its {} {} is listed without a size", word, short_id(id));
        geometry = choice_geometry(*c);
        return std::nullopt;
    };
    if (const auto* m = g.route.as_mirror(); m && m->target_id) {
        if (auto why = take(*m->target_id, s.target, "target")) return {std::nullopt, *why, true};
    }
    if (const auto* d = g.reference_source ? g.reference_source->as_display() : nullptr) {
        if (auto why = take(d->display_id, s.reference, "reference")) return {std::nullopt, *why, true};
    }
    if (!config::calculate_virtual_mode(s)) return {std::nullopt, "its sizing gives no mode on these sizes"};
    return {s, ""};
}

// What the user committed to, as a group: the group with what follows from
// it taken out (the refresh, the geometry of a display or a screen), and
// what else it follows from.
struct Key {
    config::GroupConfig group;
    bool forgot = false;
    friend bool operator==(const Key&, const Key&) = default;
};

struct FileKey {
    std::optional<std::uint32_t> selected;
    std::vector<Key> groups;
    friend bool operator==(const FileKey&, const FileKey&) = default;
};

struct Failure {
    std::string check;
    std::string detail;
};

std::string group_text(const config::GroupConfig& g) {
    config::AppConfig app;
    app.groups = {g};
    app.selected_group_id = g.id;
    auto text = config::serialize_app_config(app);
    return text ? *text : std::string("(not serializable)");
}

// The idle line's words for something a start refuses.
bool says_a_need(const std::string& line, bool displays_listed) {
    for (std::string_view need : {status_text::kTargetGone, status_text::kReferenceSizeNeeded,
                                  status_text::kPlanNeedsAttention})
        if (line == need) return true;
    if (displays_listed && line == status_text::kConfigureStreamOnly) return true;
    if (line.rfind("Output ", 0) != 0) return false;
    for (std::string_view tail : {" target not connected", " target screen needed", " reference size needed",
                                  " needs attention"})
        if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) return true;
    return false;
}

// What a Start would refuse now, worked out as its handler works it out,
// without the window's handlers or the files: the shown group committed as
// the page shows it, then every group it would send. None: it sends them.
struct StartRefusal {
    std::string text;
    bool shown_needs_target = false;  // the shown group is a mirror group without a target
};
std::optional<StartRefusal> start_would_refuse(const QuickAccessWindow& w, const DisplayChoices& choices,
                                               std::vector<GroupDraft> drafts, std::size_t active) {
    const bool sizes_known = !w.session().overrides.unusable;
    if (active < drafts.size() && w.page_marks().filled_draft_id == drafts[active].id) {
        EditOutcome out = apply_user_edit(drafts[active], read_user_edit(w, PageEdit::none, CommitMode::as_shown),
                                          choices, sizes_known);
        if (out.refusal) return StartRefusal{*out.refusal};
        drafts[active] = std::move(out.draft);
    }
    const bool needs_target = active < drafts.size() && !drafts[active].stream_only && !drafts[active].target_id;
    const auto planned = planned_drafts(drafts, choices, sizes_known);
    if (auto refused = refused_groups(drafts, planned, choices); !refused.empty())
        return StartRefusal{refused.front().text, needs_target};
    if (auto built = build_mapping_plan(planned); !built) return StartRefusal{built.error()};
    return std::nullopt;
}

// What the line says over a need for a while, by its own rule: why the page
// went back, or an edit was not made, until a newer need; what a refused
// save, calculation, display read or a mapping that failed says, while its
// notice stands.
constexpr std::string_view kMappingFailed = "Mapping failed";
bool says_its_own_word(const std::string& line, const std::string& notice) {
    if (line == status_text::kHeldChangesSaved) return true;
    if (!notice.empty())
        for (std::string_view failure : {status_text::kChangesNotSaved, status_text::kGeometryNeedsAttention,
                                         status_text::kDiscoveryFailed, kMappingFailed})
            if (line == failure) return true;
    if (line.rfind("Output ", 0) != 0) return false;
    for (std::string_view tail : {" by another program", " pick was dropped", ": the file holds 8 groups"})
        if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) return true;
    return false;
}

// What the streaming page's Save screen binds.
bool save_screen_enabled(const Controller& c) { return c.window->stream_screen_save_enabled(); }

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Another program's handle on config-v2.json, opened without delete
// sharing: held, the window's replace of the file is refused.
class HeldOpen final : public platform::FileLock {
public:
    explicit HeldOpen(platform::FaultyFileSystem& files) : files_(files) {
        for (const char* call : {"replace_file", "move_replace", "check_replaceable"})
            files_.faults().fail_always(call, platform::win32::kSharingViolation);
    }
    ~HeldOpen() override {
        for (const char* call : {"replace_file", "move_replace", "check_replaceable"}) files_.faults().clear(call);
    }

private:
    platform::FaultyFileSystem& files_;
};
class Sequence;
std::unique_ptr<Sequence> replay(const Profile& profile, const std::vector<Step>& steps);

class Sequence {
public:
    explicit Sequence(const Profile& profile) : profile_(profile), displays_(profile.displays) {
        if (profile.unplugged_at_start)
            displays_ = shown_displays(profile.displays, unplugged, *profile.unplugged_at_start);
        c_ = std::make_unique<Controller>();
        c_->storage.files = &files_;
        c_->write_config(stored_text(profile));
        if (profile.overrides) c_->write_overrides(*profile.overrides);
        // The stored sizings were made from the displays' own sizes.
        seen_sizes_.push_back(sizes_with({}));
        boot();
        for (const auto& g : saved().groups) groups_[g.id] = GroupModel::of(g, false);
    }

    const std::optional<Failure>& failure() const { return failure_; }
    // Another program changed the file: its choices are not only the user's.
    bool changed_outside() const { return outside_; }
    const std::vector<Step>& taken() const { return taken_; }
    std::string file() const { return c_->config_text(); }

    // A step that the page enables now, with rows and texts from what it shows.
    Step random_step(std::mt19937& random) {
        const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        const auto pick = [&](const std::vector<std::string>& from) {
            return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
        };
        // Nothing follows the exit.
        if (exited_) return {Kind::notices_expire, "", {}};
        // The exit may come as the lock goes or the file is written whole,
        // with edits still held back.
        if (!held_edits_.empty() && ((lock_ && lock_steps_ >= lock_for_) || (broken_ && broken_steps_ >= broken_for_)) &&
            below(2) == 0)
            if (Step exit = exit_step(random); enabled(exit)) return exit;
        // The other writer lets its lock go after the steps it named.
        if (lock_ && lock_steps_ >= lock_for_) return {Kind::lock_released, "", {}};
        // The other program writes the file whole again after the steps it named.
        if (broken_ && broken_steps_ >= broken_for_) return mend_step(random);
        std::vector<std::pair<int, Step>> options;
        const auto offer = [&](int weight, Step s) {
            // The lock, or the unusable file, is there for the edits it keeps out.
            if ((lock_ || broken_) && held_back_by_lock(s.kind)) weight *= 4;
            if (enabled(s)) options.emplace_back(weight, std::move(s));
        };
        const QuickAccessWindow& w = this->w();
        if (!w.target_choice_ids().empty()) offer(3, {Kind::target, pick(w.target_choice_ids()), {}});
        // Manual opens a page of its own: picked more often than one row.
        const auto& references = w.reference_choice_ids();
        offer(3, {Kind::reference, references.empty() || below(3) == 0 ? "manual" : pick(references), {}});
        offer(2, {Kind::strategy, "", {below(3)}});
        offer(8, {Kind::undo, "", {}});  // offered only just after a pick
        offer(4, {Kind::reference_action, "", {}});
        offer(3, {Kind::target_action, "", {}});
        offer(2, {Kind::start, "", {below(4) == 0 ? 1 : 0}});
        offer(3, {Kind::stop, "", {}});
        if (!w.group_strip_values().empty()) {
            const auto& values = w.group_strip_values();
            const int value = values[static_cast<std::size_t>(below(static_cast<int>(values.size())))];
            // Mostly while another program's change is not yet noticed:
            // the card names the group it showed.
            offer(unnoticed_ ? 4 : 1, {Kind::card, "", {value}});
            offer(unnoticed_ ? 4 : 1, {Kind::remove, "", {value}});
            offer(3, dialog_step(random, value));
        }
        offer(1, {Kind::wheel, "", {below(2) == 0 ? -1 : 1}});
        offer(1, {Kind::add, "", {}});

        // Which inputs are typed (a bit each), and the texts and rows typed.
        const auto mask = [&](int fields) { return 1 + below((1 << fields) - 1); };
        const auto texts = [&](std::initializer_list<std::vector<std::string>> inputs) {
            std::string out;
            for (const auto& values : inputs) {
                if (&values != inputs.begin()) out += '|';
                out += pick(values);
            }
            return out;
        };
        offer(6, {Kind::manual_type,
                  texts({{"2560", "1920", "3840", ""}, {"1440", "1080", "2048"}, {"27", "31.5", "24.0", "15.6", ""}}),
                  {mask(5), below(6), below(4)}});
        offer(1, {Kind::manual_strategy, "", {below(3)}});
        offer(5, {Kind::save_plan, "", {}});
        offer(1, {Kind::manual_back, "", {}});

        offer(6, {Kind::stream_type,
                  texts({{"3840", "2560", "1920", ""}, {"2160", "1440", "2048"}, {"27", "27.3456", "15.6", ""},
                         {"60", "59.94", "120", "144", "0"}}),
                  {mask(6), below(6), below(4)}});
        offer(5, {Kind::save_screen, "", {}});
        offer(1, {Kind::stream_back, "", {}});

        offer(6, {Kind::size_type, pick({"", "27", "31.5", "24", "0.1"}), {below(7)}});
        offer(1, {Kind::size_reset, "", {}});
        offer(1, {Kind::size_reread, "", {}});
        offer(5, {Kind::size_save, "", {}});
        offer(1, {Kind::size_back, "", {}});

        // A display the active group holds, mostly: its events are the ones
        // that matter to what the page shows.
        offer(2, {Kind::displays, "", {below(kVariants), below(3) == 0 ? below(3) : held_display_index(below(2))}});
        offer(1, {Kind::discovery_failed, "", {}});
        offer(1, {Kind::notices_expire, "", {}});
        const int file = !sizes_known_ ? below(2) * mend_file : below(4) == 0 ? break_file : keep_file;
        offer(1, {Kind::restart, "", {file}});
        offer(2, {Kind::another_program, "", {below(kConsoleChanges), below(3), below(2)}});
        // An editor's change of a group the page does not show.
        if (const auto others = groups_not_selected(); !others.empty())
            offer(1, {Kind::another_program, "",
                      {below(2) == 0 ? clear_group_target : refresh_60,
                       static_cast<int>(others[static_cast<std::size_t>(below(static_cast<int>(others.size())))]),
                       below(2)}});
        offer(1, {Kind::hide, "", {}});
        offer(3, {Kind::show, "", {below(2)}});
        // Mostly while a sub-page is open: its subject is what it is about.
        if (const auto others = groups_not_selected(); !others.empty())
            offer(page() == Page::main ? 1 : 6,
                  {Kind::another_selects, "", {static_cast<int>(others[static_cast<std::size_t>(
                                                   below(static_cast<int>(others.size())))]),
                                               below(2)}});
        // Held back for a step or two only: the exit comes often then.
        if (!held_edits_.empty()) offer(12, exit_step(random));
        // Rare: every save tried while the lock is held, or the file held
        // open, waits for it.
        if (below(12) == 0) offer(1, {Kind::lock_held, "", {1 + below(2), below(2)}});
        // Rare as well: every save tried while the file is unusable is refused.
        if (below(6) == 0) offer(1, {Kind::file_broken, "", {1 + below(3), below(2), below(2)}});

        int total = 0;
        for (const auto& [weight, s] : options) total += weight;
        int at = below(total);
        for (const auto& [weight, s] : options) {
            if (at < weight) return s;
            at -= weight;
        }
        return options.back().second;
    }

    // The × on the card of `value`, and what another program changes while
    // the dialog is open: an earlier group removed, the groups reordered,
    // another group selected, the pressed group's own target cleared, or a
    // console command on the selected group.
    Step dialog_step(std::mt19937& random, int value) {
        const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        const auto& ids = w().page_marks().strip_ids;
        const std::optional<std::uint32_t> pressed = card_id(value);
        std::vector<std::uint32_t> earlier, others;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] == pressed) continue;
            others.push_back(ids[i]);
            if (static_cast<int>(i) < value) earlier.push_back(ids[i]);
        }
        const auto one_of = [&](const std::vector<std::uint32_t>& from) {
            return from.empty() ? 0 : static_cast<int>(from[static_cast<std::size_t>(below(static_cast<int>(from.size())))]);
        };
        std::vector<int> changes = {reorder_groups, clear_group_target, clear_target};
        if (!others.empty()) changes.insert(changes.end(), {remove_group, remove_group, select_group});
        if (!profile_.displays.empty()) changes.push_back(set_target);
        const int change = changes[static_cast<std::size_t>(below(static_cast<int>(changes.size())))];
        int which = 0;
        switch (change) {
            case remove_group: which = one_of(earlier.empty() || below(3) == 0 ? others : earlier); break;
            case select_group: which = one_of(others); break;
            case clear_group_target: which = pressed ? static_cast<int>(*pressed) : 0; break;
            case set_target: which = below(3); break;
            default: break;
        }
        return {Kind::remove_dialog, "", {value, change, below(4) == 0 ? 0 : 1, which}};
    }

    // The exit with edits held back: the lock's holder changes the file and
    // lets the lock go, or the unusable file is written whole again, and the
    // exit comes before the window's retry or look.
    Step exit_step(std::mt19937& random) {
        const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        if (broken_) {
            // Written whole again as it was, and at 60 Hz: the session's
            // 144 Hz is no held edit.
            Step mended = below(3) == 0 ? Step{Kind::file_mended, "", {refresh_60, 0, 0}} : mend_step(random);
            return {Kind::exit_held, "broken", {mended.at(0), mended.at(1), 0}};
        }
        const auto others = groups_not_selected();
        std::vector<int> changes = {clear_target, refresh_60, refresh_60};
        if (!profile_.displays.empty()) changes.push_back(set_target);
        if (!others.empty()) changes.insert(changes.end(), {remove_group, select_group});
        const int change = changes[static_cast<std::size_t>(below(static_cast<int>(changes.size())))];
        const int which = change == remove_group || change == select_group
                              ? static_cast<int>(others[static_cast<std::size_t>(below(static_cast<int>(others.size())))])
                              : below(3);
        return {Kind::exit_held, "lock", {change, which, below(3) == 0 ? 1 : 0}};
    }

    // The other program's whole write of the file it left unusable: the
    // bytes as they were, or as one of its changes leaves them.
    Step mend_step(std::mt19937& random) {
        const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        const auto removable = groups_not_selected();
        std::vector<int> changes = {as_it_was, as_it_was, mended_clear_target};
        if (!profile_.displays.empty()) changes.push_back(mended_set_target);
        if (!removable.empty()) changes.push_back(group_removed);
        const auto by_hand = id_added_by_hand();
        if (by_hand) changes.push_back(group_added_by_hand);
        const int change = changes[static_cast<std::size_t>(below(static_cast<int>(changes.size())))];
        int which = change == group_removed
                        ? static_cast<int>(removable[static_cast<std::size_t>(
                              below(static_cast<int>(removable.size())))])
                        : below(3);
        if (change == group_added_by_hand) which = static_cast<int>(*by_hand);
        // A group added by hand is taken in at once: a card the strip showed
        // before names the group it showed, not its id.
        return {Kind::file_mended, "", {change, which, change == group_added_by_hand ? 1 : below(2)}};
    }

    // The id a group added by hand to the file left unusable takes: one the
    // session gave a group of its own meanwhile where it did, else the
    // first the file leaves free; none in a file of eight groups.
    std::optional<std::uint32_t> id_added_by_hand() {
        const config::AppConfig& app = saved();
        if (app.groups.size() >= 8) return std::nullopt;
        const auto in_file = [&](std::uint32_t id) {
            return std::any_of(app.groups.begin(), app.groups.end(), [&](const auto& g) { return g.id == id; });
        };
        for (const auto& d : c_->drafts())
            if (!in_file(d.id)) return d.id;
        for (std::uint32_t id = 0; id < 8; ++id)
            if (!in_file(id)) return id;
        return std::nullopt;
    }

    // The groups of the file (as it was, while it is unusable) that it
    // does not select, where it has more than one.
    std::vector<std::uint32_t> groups_not_selected() {
        const config::AppConfig& app = saved();
        std::vector<std::uint32_t> out;
        const auto* selected = config::selected_group_config(app);
        if (app.groups.size() < 2) return out;
        for (const auto& g : app.groups)
            if (!selected || g.id != selected->id) out.push_back(g.id);
        return out;
    }

    static bool held_back_by_lock(Kind kind) {
        switch (kind) {
            case Kind::target:
            case Kind::reference:
            case Kind::strategy:
            case Kind::undo:
            case Kind::card:
            case Kind::add:
            case Kind::remove:
            case Kind::save_plan:
                return true;
            default:
                return false;
        }
    }

    // The place in the profile's list of the active group's target (0) or
    // reference (1) display, or of the first display.
    int held_display_index(int which) {
        const auto g = active_group();
        std::optional<std::string> id;
        if (g && which == 0) id = route_text(*g);
        if (const auto* d = g && g->reference_source ? g->reference_source->as_display() : nullptr; which == 1 && d)
            id = d->display_id;
        const auto& all = profile_.displays;
        const auto found = std::find_if(all.begin(), all.end(), [&](const auto& d) { return d.id == id; });
        return found == all.end() ? 0 : static_cast<int>(found - all.begin());
    }

    // Takes the step where the page lets the user take it (else nothing),
    // then checks what follows from it.
    void take(const Step& s) {
        if (failure_ || ::testing::Test::HasFatalFailure() || !enabled(s)) return;
        taken_.push_back(s);
        const std::string before = file();
        const bool sub_page_before = page() != Page::main;
        // The group the user sees: the active one, or the open sub-page's.
        const std::optional<std::uint32_t> seen = sub_page_before ? subject_ : std::optional(active_id());
        const std::optional<config::GroupConfig> active_before =
            sub_page_before && subject_ ? group_of(*subject_) : active_group();
        const std::optional<Undo> undo = undo_;
        const std::string line_before = w().status_detail();
        const bool selection_moved = unnoticed_ && selection_unnoticed_;
        const config::AppConfig app_before = saved();
        const bool trouble_before = file_trouble();
        const bool held_before = lock_ != nullptr || broken_.has_value();
        const bool broken_before = broken_.has_value();
        if (lock_) ++lock_steps_;
        if (broken_) ++broken_steps_;
        if (!keeps_undo(s)) undo_.reset();
        // A callback of the window looks at the files first.
        took_in_ = unnoticed_ && through_window(s.kind);
        if (took_in_) unnoticed_ = false;
        const Effect effect = run(s, undo);
        if (exited_) return;
        c_->timers.advance(std::chrono::milliseconds(0));
        if (failure_) return;
        follow_sub_page(s, sub_page_before, seen);
        if (!held_before && !trouble_before && !lock_ && !file_trouble())
            check_own_group_written(s, effect == Effect::edit, app_before, seen, sub_page_before, selection_moved);
        if (held_before && effect == Effect::edit && active_before) note_held_edit(s, undo, *active_before);
        check_while_broken(s, effect, broken_before);
        if (failure_) return;
        // The step that took in the file written whole again made the
        // held-back edits again.
        const bool mended_now = s.kind == Kind::file_mended && break_seen_ && s.at(2) != 0;
        const bool mend_taken_in = mended_now || (mend_unseen_ && !w().saved_config_invalid());
        replaying_ = s.kind == Kind::lock_released || mend_taken_in;
        check_choices(s, undo, active_before);
        replaying_ = false;
        if (failure_) return;
        check_groups_kept();
        if (failure_) return;
        check_held_picks_written(s, line_before);
        if (failure_) return;
        if (s.kind == Kind::lock_released || mended_now) check_replayed(before);
        if (failure_) return;
        if (s.kind == Kind::file_mended) {
            if (mended_now) {
                check_mended(s);
            } else if (break_seen_) {
                mend_unseen_ = true;
            }
            break_seen_ = false;
        } else if (mend_taken_in) {
            mend_unseen_ = false;
            held_edits_.clear();
            held_picks_.clear();
            theirs_.reset();
            check_mended(s);
        }
        if (failure_) return;
        // A sub-page's save the lock kept out leaves its page open, the
        // typing not saved, until the user's next edit; so does an action
        // the drafts do not hold (Calculate, Start): its refusal stands
        // until the user acts again, nothing stores what it refused.
        const bool page_save = s.kind == Kind::save_plan || s.kind == Kind::save_screen || s.kind == Kind::size_save;
        const bool not_held = s.kind == Kind::reference_action || s.kind == Kind::start;
        if (((page_save && page() != Page::main) || not_held) && says_not_saved()) {
            page_save_not_saved_ = true;
        } else if (effect == Effect::edit && through_window(s.kind)) {
            page_save_not_saved_ = false;
        }
        check_not_saved_said();
        if (failure_) return;
        check_page_back_said(s, sub_page_before);
        if (failure_) return;
        // The look that took in the file written whole again, as the step
        // began, wrote what was held back: not the step's own edit.
        const bool written_by_look = mend_taken_in && s.kind != Kind::file_mended;
        // A sub-page whose group another program changed went back as the
        // step began: its save stored nothing.
        if (!written_by_look && closed_by_another_program() && page() == Page::main &&
            (s.kind == Kind::save_plan || s.kind == Kind::save_screen || s.kind == Kind::size_save) &&
            file() != before)
            return fail("a sub-page's save stored something after its group changed", line_diff(before, file()));
        if (!written_by_look && effect != Effect::edit && file() != before) {
            return fail(effect == Effect::display_event ? "a display event changed config-v2.json"
                                                        : "a step that edits nothing changed config-v2.json",
                        line_diff(before, file()));
        }
        check_file();
        // The card shows the drafts: with edits held back, not the file.
        if (!failure_ && !unnoticed_ && file_holds_drafts()) check_card();
        if (!failure_) check_window_shows_session();
        if (!failure_) check_page_shows_drafts();
        if (!failure_) check_words_of_take_in(line_before);
        if (!failure_) check_line_tells_start();
        if (!unnoticed_) {
            unnoticed_changed_.clear();
            selection_unnoticed_ = false;
        }
    }

    // The sub-page the step opened is bound to the group the user saw; one
    // left open keeps it.
    void follow_sub_page(const Step& s, bool sub_page_before, std::optional<std::uint32_t> seen) {
        if (page() == Page::main) {
            subject_.reset();
            page_selection_.reset();
            typed_stream_ = 0;
            return;
        }
        if (sub_page_before) {
            if (s.kind == Kind::stream_type) typed_stream_ |= static_cast<unsigned>(s.at(0));
            return;
        }
        const auto filled = w().page_marks().filled_draft_id;
        typed_stream_ = 0;
        subject_ = filled;
        page_selection_ = active_id();
        const auto drafts = c_->drafts();
        if (seen && filled != seen &&
            std::any_of(drafts.begin(), drafts.end(), [&](const auto& d) { return d.id == *seen; }))
            fail("a sub-page opened on another group than the page showed",
                 fmt::format("group {} shown, the page is group {}'s", *seen,
                             filled ? static_cast<int>(*filled) : -1));
    }

    // A sub-page's save writes its own group, and a pick made while another
    // program's selection was not yet noticed the group the user saw (or
    // nothing): every other group stays as the file held it.
    void check_own_group_written(const Step& s, bool edited, const config::AppConfig& app_before,
                                 std::optional<std::uint32_t> seen, bool sub_page_before, bool selection_moved) {
        if (!seen || !edited) return;
        const bool page_save = sub_page_before && (s.kind == Kind::save_plan || s.kind == Kind::save_screen);
        const bool pick = selection_moved && (s.kind == Kind::target || s.kind == Kind::reference ||
                                              s.kind == Kind::strategy || s.kind == Kind::undo ||
                                              s.kind == Kind::reference_action);
        if (!page_save && !pick) return;
        for (const auto& g : saved().groups) {
            if (g.id == *seen) continue;
            const auto was = std::find_if(app_before.groups.begin(), app_before.groups.end(),
                                          [&](const auto& b) { return b.id == g.id; });
            if (was == app_before.groups.end() || *was == g) continue;
            return fail(page_save ? "a sub-page's save changed another group than its own"
                                  : "a pick landed on another group than the page showed",
                        fmt::format("group {} shown, group {} changed:{}", *seen, g.id,
                                    line_diff(group_text(*was), group_text(g))));
        }
    }

    // Why the step's look at the files changed the page names a group that
    // another program changed (a selection changes no group), and the held
    // changes are said to be saved only once the file holds them.
    void check_words_of_take_in(const std::string& line_before) {
        const std::string& line = w().status_detail();
        if (line == line_before) return;
        constexpr std::string_view tail = " was changed by another program";
        if (line.rfind("Output ", 0) == 0 && line.size() > tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
            const int number = std::atoi(line.c_str() + 7);
            if (number >= 1 && !contains(unnoticed_changed_, static_cast<std::uint32_t>(number - 1)))
                return fail("the line names a change another program did not make", line);
        }
        if (line == status_text::kHeldChangesSaved && !unnoticed_ && !lock_ && !file_trouble() &&
            !file_holds_drafts())
            fail("the line says the held changes were saved while the file does not hold them",
                 line_diff(file(), drafts_text()));
    }

    // The page shows the drafts: the main page's drop-downs and strategy
    // the active draft's rows (or a stand-in for one not offered), an open
    // sub-page its own group, with the entries the user did not type.
    void check_page_shows_drafts() {
        const auto drafts = c_->drafts();
        const PageMarks& marks = w().page_marks();
        const auto draft_of = [&](std::uint32_t id) -> const GroupDraft* {
            for (const auto& d : drafts)
                if (d.id == id) return &d;
            return nullptr;
        };
        if (page() != Page::main) {
            if (!subject_) return;
            if (marks.filled_draft_id != subject_)
                return fail("an open sub-page turned onto another group",
                            fmt::format("opened for group {}, shows group {}", *subject_,
                                        marks.filled_draft_id ? static_cast<int>(*marks.filled_draft_id) : -1));
            const GroupDraft* d = draft_of(*subject_);
            if (page() != Page::stream || !d) return;
            const std::tuple<unsigned, const char*, std::string, std::string> fields[] = {
                {1, "width", w().stream_width_text(), d->stream_width_text},
                {2, "height", w().stream_height_text(), d->stream_height_text},
                {4, "diagonal", w().stream_diagonal_text(), d->stream_diagonal_text},
                {8, "refresh", w().stream_refresh_text(), d->stream_refresh_text},
            };
            for (const auto& [bit, name, shown, held] : fields)
                if (!(typed_stream_ & bit) && shown != held)
                    return fail("the streaming page shows entries its group does not hold",
                                fmt::format("group {}: {} \"{}\", the group holds \"{}\"", *subject_, name, shown,
                                            held));
            return;
        }
        const std::size_t at = c_->active();
        if (at >= drafts.size()) return;
        const GroupDraft& d = drafts[at];
        if (marks.filled_draft_id != d.id || w().active_group_index() != static_cast<std::int32_t>(at))
            return fail("the page shows another group than the active draft",
                        fmt::format("active group {}, page filled from {}, card {}", d.id,
                                    marks.filled_draft_id ? static_cast<int>(*marks.filled_draft_id) : -1,
                                    w().active_group_index()));
        const auto offered = [](const std::vector<std::string>& ids, const std::string& id) {
            return std::any_of(ids.begin(), ids.end(), [&](const auto& i) { return equals_ignore_ascii_case(i, id); });
        };
        const std::string wanted = d.stream_only ? kStreamOnly : d.target_id.value_or("");
        const std::string shown = target_choice_id(w(), w().target_choice_index()).value_or("none");
        if (!wanted.empty() && (offered(w().target_choice_ids(), wanted)
                                    ? marks.target_stand_in || !equals_ignore_ascii_case(shown, wanted)
                                    : !marks.target_stand_in))
            return fail("the page shows a target row the draft does not hold",
                        fmt::format("group {}: shown {}{}, the draft holds {}", d.id, short_id(shown),
                                    marks.target_stand_in ? " (standing in)" : "", short_id(wanted)));
        if (const auto& r = d.reference_source) {
            const auto row = chosen_reference_source(w());
            const bool ok = r->is_manual() ? row == r && !marks.reference_stand_in
                            : offered(w().reference_choice_ids(), r->as_display()->display_id)
                                ? row == r && !marks.reference_stand_in
                                : marks.reference_stand_in;
            if (!ok)
                return fail("the page shows a reference row the draft does not hold",
                            fmt::format("group {}: shown {}{}, the draft holds {}", d.id, reference_text(row),
                                        marks.reference_stand_in ? " (standing in)" : "", reference_text(r)));
        }
        const auto strategy = d.strategy ? d.strategy : d.sizing ? std::optional(d.sizing->strategy) : std::nullopt;
        if (strategy && w().sizing_strategy_index() != strategy_index_of(*strategy))
            fail("the page shows a strategy the draft does not hold",
                 fmt::format("group {}: shown {}, the draft holds {}", d.id, w().sizing_strategy_index(),
                             strategy_index_of(*strategy)));
    }

    // The window shows the session's state as it is after the step: no
    // property of it is left from before, nor set apart from the state.
    void check_window_shows_session() {
        const SessionState& s = w().session();
        const std::pair<const char*, bool> shown[] = {
            {"the open page", w().show_target_screen_page() == (s.page == OpenPage::target_screen) &&
                                  w().show_streaming_screen_page() == (s.page == OpenPage::streaming_screen) &&
                                  w().show_manual_reference_page() == (s.page == OpenPage::manual_reference) &&
                                  w().show_diagnostics_page() == s.diagnostics_open},
            {"the file problems", w().saved_config_invalid() == s.config.unusable &&
                                      w().display_overrides_invalid() == s.overrides.unusable},
            {"the mapping state", w().mapping_active() == s.mapping_active && w().mapping_busy() == s.mapping_busy},
            {"the notice", w().notice_text() == s.notice_text},
            {"the last error", w().last_error_text() == s.last_error},
        };
        for (const auto& [what, same] : shown)
            if (!same) return fail("the window does not show the session's state", what);
    }

    // The runner's exit: one more passive commit, then the save; the other
    // writer has let its lock go first.
    void finish() {
        if (exited_ || failure_ || ::testing::Test::HasFatalFailure()) return;
        if (lock_) take({Kind::lock_released, "", {}});
        if (broken_) take({Kind::file_mended, "", {as_it_was, 0, 1}});
        if (failure_ || ::testing::Test::HasFatalFailure()) return;
        // The window's watch sees the file written whole before the exit.
        if (mend_unseen_) {
            take_in_file_changes(*c_->ctx);
            c_->timers.advance(std::chrono::milliseconds(0));
            mend_unseen_ = false;
            unnoticed_ = false;
            check_mended({Kind::file_mended, "", {}});
        }
        if (failure_ || ::testing::Test::HasFatalFailure()) return;
        exit_and_check();
    }

    std::vector<std::pair<Key, config::GroupConfig>> ends() {
        std::vector<std::pair<Key, config::GroupConfig>> out;
        for (const auto& g : saved().groups) out.emplace_back(key_of(g), g);
        return out;
    }
    FileKey file_key() {
        FileKey k;
        k.selected = saved().selected_group_id;
        for (const auto& g : saved().groups) k.groups.push_back(key_of(g));
        return k;
    }

private:
    enum class Effect { edit, no_edit, display_event };
    enum class Page { main, manual, stream, size };

    struct Undo {
        Step back;  // the pick of the row shown before
        std::uint32_t group_id = 0;
        std::string group_before;    // the group as the pick found it
        bool byte_for_byte = false;  // the row shown before was the group's own, with its sizing current
    };

    // Steps that edit nothing leave an undo to be taken after them: a card
    // round trip, an add and a remove, the wheel, display events, sub-pages
    // opened, typed in and closed.
    bool keeps_undo(const Step& s) const {
        switch (s.kind) {
            case Kind::card:
            case Kind::wheel:
            case Kind::add:
            case Kind::remove:
            case Kind::stop:
            case Kind::target_action:
            case Kind::manual_type:
            case Kind::manual_strategy:
            case Kind::manual_back:
            case Kind::stream_type:
            case Kind::stream_back:
            case Kind::size_type:
            case Kind::size_reset:
            case Kind::size_reread:
            case Kind::size_back:
            case Kind::displays:
            case Kind::discovery_failed:
            case Kind::notices_expire:
                return true;
            case Kind::reference_action:
                return w().reference_is_manual();
            default:
                return false;
        }
    }

    std::string group_text_of(std::uint32_t id) {
        for (const auto& g : saved().groups)
            if (g.id == id) return group_text(g);
        return "(no group)";
    }

    QuickAccessWindow& w() const { return *c_->window; }
    bool idle() const { return !w().mapping_active() && !w().mapping_busy(); }
    Page page() const {
        if (w().show_manual_reference_page()) return Page::manual;
        if (w().show_streaming_screen_page()) return Page::stream;
        if (w().show_target_screen_page()) return Page::size;
        return Page::main;
    }

    void fail(std::string check, std::string detail) {
        if (!failure_) failure_ = Failure{std::move(check), std::move(detail)};
    }

    // What the page lets the user do now, from the properties its controls bind.
    bool enabled(const Step& s) const {
        const QuickAccessWindow& w = this->w();
        const Page p = page();
        const bool main = p == Page::main;
        const auto& values = w.group_strip_values();
        if (exited_) return false;
        // A hidden window takes no clicks: only the tray shows it.
        if (hidden_ && through_window(s.kind) && s.kind != Kind::show) return false;
        // The model keeps a group by its id: while the file cannot be read
        // it would take an added group for the removed one of the same id.
        // An add gives an id the file as it was leaves free.
        if (broken_ && s.kind == Kind::remove) return false;
        switch (s.kind) {
            case Kind::target:
                return main && idle() && !w.target_choice_labels().empty() && contains(w.target_choice_ids(), s.text);
            case Kind::reference:
                return main && idle() && !w.reference_choice_labels().empty() &&
                       (s.text == "manual" || contains(w.reference_choice_ids(), s.text));
            case Kind::strategy: return main && idle();
            case Kind::undo:
                return undo_ && const_cast<Sequence*>(this)->shown_id() == undo_->group_id && enabled(undo_->back);
            case Kind::reference_action: return main && w.geometry_calculation_ready() && idle();
            case Kind::target_action: return main && idle();
            case Kind::start: return main && !w.mapping_busy() && !w.mapping_active() && w.target_choice_index() >= 0;
            case Kind::stop: return main && !w.mapping_busy() && w.mapping_active();
            case Kind::card: return main && !w.mapping_busy() && contains(values, s.at(0));
            case Kind::wheel: return main && !w.mapping_busy() && !values.empty();
            case Kind::add: return main && idle() && w.group_count() < 8;
            case Kind::remove: return main && idle() && w.group_count() >= 2 && contains(values, s.at(0));
            case Kind::manual_type:
            case Kind::manual_strategy:
            case Kind::manual_back: return p == Page::manual;
            case Kind::save_plan: return p == Page::manual && w.planned_geometry_ready() && !w.saved_config_invalid();
            case Kind::stream_type:
            case Kind::stream_back: return p == Page::stream;
            case Kind::save_screen: return p == Page::stream && save_screen_enabled(*c_);
            case Kind::size_type:
            case Kind::size_reread:
            case Kind::size_back: return p == Page::size;
            case Kind::size_reset: return p == Page::size && !w.display_overrides_invalid();
            case Kind::size_save: return p == Page::size && w.target_size_valid() && !w.display_overrides_invalid();
            case Kind::displays:
            case Kind::discovery_failed:
            case Kind::notices_expire:
                return true;
            // The other writer lets its lock go before a restart, and the
            // other program writes the file whole first.
            case Kind::restart: return !lock_ && !file_trouble();
            case Kind::lock_held: return !lock_ && !file_trouble();
            case Kind::lock_released: return lock_ != nullptr;
            // On a file the window has taken in, with no lock held.
            case Kind::file_broken:
                return !file_trouble() && !lock_ && !unnoticed_ && std::filesystem::exists(c_->config_path());
            case Kind::file_mended:
                switch (s.at(0)) {
                    case as_it_was:
                    case mended_clear_target: return broken_.has_value();
                    case mended_set_target: return broken_ && !profile_.displays.empty();
                    case group_removed:
                        return broken_ && contains(const_cast<Sequence*>(this)->groups_not_selected(),
                                                   static_cast<std::uint32_t>(s.at(1)));
                    case group_added_by_hand: {
                        if (!broken_ || s.at(2) == 0) return false;
                        const auto& groups = const_cast<Sequence*>(this)->saved().groups;
                        return groups.size() < 8 && std::none_of(groups.begin(), groups.end(), [&](const auto& g) {
                                   return g.id == static_cast<std::uint32_t>(s.at(1));
                               });
                    }
                    default: return false;
                }
            case Kind::hide: return !hidden_;
            case Kind::show: return hidden_;
            // The console's target is a display it lists: one the profile has.
            case Kind::another_program: return !file_trouble() && (s.at(0) != set_target || !profile_.displays.empty());
            case Kind::remove_dialog:
                return main && idle() && w.group_count() >= 2 && contains(values, s.at(0)) && !file_trouble() &&
                       (s.at(1) != set_target || !profile_.displays.empty());
            case Kind::another_selects:
                return !file_trouble() && contains(const_cast<Sequence*>(this)->groups_not_selected(),
                                                   static_cast<std::uint32_t>(s.at(0)));
            case Kind::exit_held:
                if (held_edits_.empty()) return false;
                if (s.text.rfind("lock", 0) == 0)
                    return lock_ && (s.at(0) != set_target || !profile_.displays.empty()) &&
                           (s.at(0) != remove_group || contains(const_cast<Sequence*>(this)->groups_not_selected(),
                                                                static_cast<std::uint32_t>(s.at(1))));
                return broken_ && break_seen_ &&
                       enabled({Kind::file_mended, "", {s.at(0) == refresh_60 ? as_it_was : s.at(0), s.at(1), 0}});
        }
        return false;
    }

    Effect run(const Step& s, const std::optional<Undo>& undo) {
        QuickAccessWindow& w = this->w();
        switch (s.kind) {
            case Kind::target: pick_target(s.text); return Effect::edit;
            case Kind::reference: pick_reference(s.text); return Effect::edit;
            case Kind::strategy: pick_strategy(s.at(0)); return Effect::edit;
            case Kind::undo: {
                // A strategy lives only in a sizing: one not planned now
                // refuses the pick back, and says so.
                const auto g = active_group();
                const bool sized_now =
                    undo->back.kind != Kind::strategy || (g && sizing_current(*g));
                const Effect effect = run(undo->back, std::nullopt);
                const std::string now = group_text_of(undo->group_id);
                if (undo->byte_for_byte && sized_now && now != undo->group_before)
                    fail("an undo did not give the group back", line_diff(undo->group_before, now));
                return effect;
            }
            case Kind::reference_action:
                if (w.reference_is_manual()) {
                    w.invoke_open_manual_reference_page();
                    return Effect::no_edit;
                }
                allow_first_rows();
                w.invoke_calculate_virtual_geometry();
                return Effect::edit;
            case Kind::target_action:
                if (w.active_group_stream_only()) {
                    w.invoke_open_streaming_screen_page();
                    return Effect::no_edit;
                }
                w.invoke_open_target_screen_page();
                // The worker answers the page's discovery.
                discover();
                return Effect::no_edit;
            case Kind::start: start(s.at(0) == 0); return Effect::edit;
            case Kind::stop:
                w.invoke_stop_mapping();
                c_->update(UiUpdate{UiUpdate::Status{"Stopped", "Mapping stopped", "", false, false}});
                return Effect::no_edit;
            case Kind::card: {
                const std::optional<std::uint32_t> id = card_id(s.at(0));
                w.invoke_select_mapping_group(s.at(0));
                // The group the card showed, where it is still there.
                const auto drafts = c_->drafts();
                if (id && std::any_of(drafts.begin(), drafts.end(), [&](const auto& d) { return d.id == *id; }) &&
                    active_id() != *id)
                    fail("a card pick showed another group than its card",
                         fmt::format("card {} showed group {}, group {} is shown", s.at(0), *id, active_id()));
                return Effect::edit;
            }
            case Kind::wheel: w.invoke_step_mapping_group(s.at(0)); return Effect::edit;
            case Kind::add: {
                w.invoke_add_mapping_group();
                // Added in the drafts, whether or not the file could take it.
                for (const auto& d : c_->drafts()) {
                    if (contains(alive_, d.id)) continue;
                    alive_.push_back(d.id);
                    std::erase(user_removed_, d.id);
                    // A pick on the group that had this id is not undone on the new one.
                    if (undo_ && undo_->group_id == d.id) undo_.reset();
                    auto g = group_config_from_draft(d);
                    if (!g) continue;
                    GroupModel fresh = GroupModel::of(*g, true);
                    // The removal of the group that had this id may be held
                    // back (the lock, an unusable file): the file holds
                    // that group's rows until a save writes both.
                    const auto old = groups_.find(d.id);
                    const auto& file = saved().groups;
                    if (old != groups_.end() &&
                        std::any_of(file.begin(), file.end(), [&](const auto& f) { return f.id == d.id; })) {
                        for (const auto& t : old->second.targets)
                            if (!contains(fresh.targets, t)) fresh.targets.push_back(t);
                        for (const auto& r : old->second.references)
                            if (!contains(fresh.references, r)) fresh.references.push_back(r);
                    }
                    groups_[d.id] = std::move(fresh);
                }
                return Effect::edit;
            }
            case Kind::remove: {
                const std::optional<std::uint32_t> id = card_id(s.at(0));
                // The card's remove button opens the dialog for the card's
                // group, by id; its Remove confirms.
                const std::int32_t pressed = id ? static_cast<std::int32_t>(*id) : -1;
                w.accept_user_value(Property::pending_remove_group_id, pressed);
                w.invoke_confirm_remove_group(pressed);
                w.accept_user_value(Property::pending_remove_group_id, -1);
                if (id) {
                    std::erase(alive_, *id);
                    if (!contains(user_removed_, *id)) user_removed_.push_back(*id);
                    // The last group stays (a reset may have left only a
                    // new group of the same id).
                    const auto drafts = c_->drafts();
                    for (const auto& d : drafts)
                        if (d.id == *id && drafts.size() > 1)
                            fail("a remove left the group its card showed",
                                 fmt::format("card {} showed group {}", s.at(0), *id));
                }
                std::vector<std::uint32_t> ids;
                for (const auto& g : saved().groups) ids.push_back(g.id);
                for (const auto& d : c_->drafts()) ids.push_back(d.id);
                std::erase_if(groups_, [&](const auto& entry) { return !contains(ids, entry.first); });
                // A group added later may take the removed one's id.
                if (undo_ && (!contains(ids, undo_->group_id) || id == undo_->group_id)) undo_.reset();
                return Effect::edit;
            }
            case Kind::manual_type: {
                const auto texts = split(s.text);
                const int mask = s.at(0);
                if (mask & 1) w.accept_user_value(Property::reference_width_text, texts.at(0));
                if (mask & 2) w.accept_user_value(Property::reference_height_text, texts.at(1));
                if (mask & 4) w.accept_user_value(Property::reference_diagonal_text, texts.at(2));
                if (mask & 8) w.accept_user_value(Property::reference_ratio_index, s.at(1));
                if (mask & 16) w.accept_user_value(Property::reference_orientation_index, s.at(2));
                w.invoke_manual_reference_edited();
                return Effect::no_edit;
            }
            case Kind::manual_strategy:
                // The page's drop-down: the strategy callback, then the page's own.
                w.accept_user_value(Property::sizing_strategy_index, s.at(0));
                w.invoke_sizing_strategy_selected();
                w.invoke_manual_reference_edited();
                return Effect::no_edit;
            case Kind::save_plan: {
                allow_first_rows();
                const std::string preview = w.reference_status_title();
                w.invoke_save_manual_reference();
                if (!w.show_manual_reference_page() && !closed_by_another_program())
                    check_saved_preview("Save plan", preview);
                return Effect::edit;
            }
            case Kind::manual_back: w.invoke_close_manual_reference_page(); return Effect::no_edit;
            case Kind::stream_type: {
                const auto texts = split(s.text);
                const int mask = s.at(0);
                if (mask & 1) w.accept_user_value(Property::stream_width_text, texts.at(0));
                if (mask & 2) w.accept_user_value(Property::stream_height_text, texts.at(1));
                if (mask & 4) w.accept_user_value(Property::stream_diagonal_text, texts.at(2));
                if (mask & 8) w.accept_user_value(Property::stream_refresh_text, texts.at(3));
                if (mask & 16) w.accept_user_value(Property::stream_ratio_index, s.at(1));
                if (mask & 32) w.accept_user_value(Property::stream_orientation_index, s.at(2));
                w.invoke_streaming_screen_edited();
                return Effect::no_edit;
            }
            case Kind::save_screen: {
                allow_first_rows();
                const std::string preview = w.stream_screen_status_title();
                const std::optional<config::GroupConfig> before = subject_ ? group_of(*subject_) : active_group();
                w.invoke_save_streaming_screen();
                if (!w.show_streaming_screen_page() && !closed_by_another_program())
                    check_saved_preview("Save screen", preview, before);
                return Effect::edit;
            }
            case Kind::stream_back: w.invoke_close_streaming_screen_page(); return Effect::no_edit;
            case Kind::size_type:
                w.accept_user_value(Property::target_diagonal_text, s.text);
                w.invoke_target_size_edited();
                // The ratio drop-down is enabled only with a diagonal typed.
                if (!w.target_diagonal_text().empty()) {
                    w.accept_user_value(Property::target_ratio_index, s.at(0));
                    w.invoke_target_size_edited();
                }
                return Effect::no_edit;
            case Kind::size_reset: w.invoke_use_detected_edid_size(); return Effect::no_edit;
            case Kind::size_reread:
                w.invoke_reread_display_edid();
                discover();
                return Effect::display_event;
            case Kind::size_save: {
                const std::string drafts_before = drafts_text();
                w.invoke_save_target_screen_size();
                auto loaded = app::load_display_overrides_file(c_->overrides_path());
                if (!loaded || loaded->warning) {
                    fail("a target-size save left an unreadable overrides file", c_->overrides_path());
                } else {
                    note_sizes(loaded->overrides);
                }
                // A new size is an edit of the groups made from that display;
                // one that leaves every group as it was edits none of them.
                return drafts_text() == drafts_before ? Effect::no_edit : Effect::edit;
            }
            case Kind::size_back: w.invoke_close_target_screen_page(); return Effect::no_edit;
            case Kind::displays:
                displays_ = shown_displays(profile_.displays, s.at(0), s.at(1));
                discover();
                return Effect::display_event;
            case Kind::discovery_failed:
                c_->update(UiUpdate{UiUpdate::DiscoveryFailed{"Display discovery failed: the adapter did not answer"}});
                return Effect::display_event;
            case Kind::restart: {
                // A session that began without a file writes what it shows at its exit.
                const bool writes = began_without_file_ && !std::filesystem::exists(c_->config_path());
                restart(s.at(0));
                return writes ? Effect::edit : Effect::no_edit;
            }
            case Kind::notices_expire:
                c_->timers.advance(std::chrono::minutes(1));
                // The window's second look at a file it took as unusable may
                // find it whole again, and write the edits held back.
                return mend_unseen_ && !w.saved_config_invalid() ? Effect::edit : Effect::no_edit;
            case Kind::another_program: another_program(s.at(0), s.at(1), s.at(2) != 0); return Effect::edit;
            case Kind::remove_dialog: remove_across_take_in(s); return Effect::edit;
            case Kind::another_selects:
                another_program(select_group, s.at(0), s.at(1) != 0);
                if (s.at(1) == 0) selection_unnoticed_ = true;
                return Effect::edit;
            case Kind::exit_held: exit_with_edits_held(s); return Effect::edit;
            case Kind::file_broken: {
                theirs_ = saved();  // read while it still reads
                const std::string text = file();
                broken_ = text;
                broken_for_ = s.at(0);
                broken_steps_ = 0;
                break_seen_ = false;
                held_edits_.clear();
                held_picks_.clear();
                held_sizes_ = false;
                if (s.at(1) == cut_short) {
                    broken_bytes_ = text.substr(0, text.size() / 2);
                } else {
                    // A comma after the last member: no JSON reader takes it.
                    const auto at = text.rfind('}');
                    broken_bytes_ = at == std::string::npos ? text + "," : text.substr(0, at) + ",\n}\n";
                }
                c_->write_config(broken_bytes_);
                if (s.at(2)) {
                    take_in_file_changes(*c_->ctx);
                    if (!w.saved_config_invalid())
                        fail("test setup", "the window took config-v2.json as usable:\n" + broken_bytes_);
                }
                return Effect::edit;
            }
            case Kind::file_mended: {
                const std::string as_it_was_text = *broken_;
                broken_.reset();
                c_->write_config(as_it_was_text);
                const bool noticed = s.at(2) != 0;
                switch (s.at(0)) {
                    case mended_set_target: another_program(set_target, s.at(1), noticed); break;
                    case mended_clear_target: another_program(clear_target, 0, noticed); break;
                    case group_removed: another_program(remove_group, s.at(1), noticed); break;
                    case group_added_by_hand: add_group_by_hand(static_cast<std::uint32_t>(s.at(1))); break;
                    default: break;
                }
                if (failure_) return Effect::edit;
                // Only a change of the file the window took as unusable is
                // one it has to take in: a console command may change nothing.
                if (noticed) {
                    take_in_file_changes(*c_->ctx);
                } else if (break_seen_) {
                    unnoticed_ = true;
                }
                theirs_ = saved();
                return Effect::edit;
            }
            case Kind::lock_held: {
                by_handle_ = s.at(1) != 0;
                if (by_handle_) {
                    lock_ = std::make_unique<HeldOpen>(files_);
                } else {
                    auto held = platform::default_file_system().try_lock(lock_path());
                    if (!held) return fail("test setup", "could not take the save lock"), Effect::no_edit;
                    lock_ = std::move(*held);
                }
                lock_for_ = s.at(0);
                lock_steps_ = 0;
                held_edits_.clear();
                held_picks_.clear();
                held_sizes_ = false;
                theirs_ = saved();
                return Effect::no_edit;
            }
            case Kind::lock_released: {
                // The retry after the lock looks at the files first.
                const bool kept_out = c_->storage.saved && c_->storage.saved->kept_out;
                lock_.reset();
                c_->timers.advance(std::chrono::milliseconds(1000));
                if (kept_out) unnoticed_ = false;
                // Written with no click, once the lock is free.
                if (kept_out && !file_holds_drafts())
                    fail("edits the lock kept out were not written once it was free",
                         fmt::format("{} · {}", w.status_detail(), w.notice_text()));
                return Effect::edit;
            }
            case Kind::hide:
                w.host().hide();
                hidden_ = true;
                return Effect::no_edit;
            case Kind::show:
                if (s.at(0)) {
                    c_->tray->invoke_tray_open_requested();
                } else {
                    c_->tray->invoke_tray_icon_activated();
                }
                hidden_ = !w.host().visible();
                if (hidden_) fail("the tray did not show the window", describe(s, profile_.displays));
                return Effect::no_edit;
        }
        return Effect::edit;
    }

    // The console's change of the file, noticed by the window's watch at
    // once or only as the next step begins; the groups it changed are the
    // console's from then on.
    // A stream-only group, 2560 × 1440 at 90 Hz, written into the file as
    // an editor would; taken in at once.
    void add_group_by_hand(std::uint32_t id) {
        outside_ = true;
        config::AppConfig app = saved();
        config::StreamScreenConfig screen{2560, 1440, std::nullopt, 90000, {16, 9}, config::Rotation::Deg0};
        const config::GroupConfig hand{id, config::GroupRouteConfig::stream_only(screen), std::nullopt, std::nullopt};
        app.groups.push_back(hand);
        auto text = config::serialize_app_config(app);
        if (!text) return fail("test setup", "a group added by hand does not serialize");
        c_->write_config(*text + "\n");
        // The session's own group of that id, added while the file was
        // unusable, is not the file's: it takes an id the file leaves
        // free, or is not added at all where none is.
        const bool had = contains(alive_, id);
        std::vector<std::uint32_t> before;
        for (const auto& d : c_->drafts()) before.push_back(d.id);
        take_in_file_changes(*c_->ctx);
        std::optional<std::uint32_t> anew;
        for (const auto& d : c_->drafts())
            if (!contains(before, d.id)) anew = d.id;
        if (had && anew) {
            alive_.push_back(*anew);
            groups_[*anew] = groups_[id];
            if (const auto held = held_edits_.find(id); held != held_edits_.end()) {
                held_edits_[*anew] = held->second;
                held_edits_.erase(id);
            }
        } else if (!had) {
            alive_.push_back(id);
            std::erase(user_removed_, id);
        }
        held_edits_.erase(id);
        if (undo_ && undo_->group_id == id) undo_.reset();
        GroupModel m = GroupModel::of(hand, true);
        m.outside = group_text(hand);
        groups_[id] = std::move(m);
        const config::AppConfig& now = saved();
        const auto kept = std::find_if(now.groups.begin(), now.groups.end(), [&](const auto& g) { return g.id == id; });
        if (kept == now.groups.end()) return fail("a group another program added by hand is gone", group_text(hand));
        if (!(*kept == hand))
            return fail("a group another program added by hand was written over",
                        line_diff(group_text(hand), group_text(*kept)));
    }

    void another_program(int change, int display, bool noticed) {
        // A removed group is `display`'s id: an editor's write of the file.
        outside_ = true;
        auto paths = app::configuration_paths(c_->environment);
        if (!paths) return fail("test setup", "no configuration paths");
        std::vector<std::uint32_t> before;
        std::vector<std::string> texts_before;
        const auto selected_before = saved().selected_group_id;
        for (const auto& g : saved().groups) {
            before.push_back(g.id);
            texts_before.push_back(group_text(g));
        }
        // The writer that holds the lock is the one that writes: the
        // console's command takes it as the window never sees it free.
        const bool held = lock_ != nullptr;
        lock_.reset();
        const auto hold_again = [&] {
            if (!held) return;
            if (by_handle_) {
                lock_ = std::make_unique<HeldOpen>(files_);
                return;
            }
            auto again = platform::default_file_system().try_lock(lock_path());
            if (!again) return fail("test setup", "could not take the save lock again");
            lock_ = std::move(*again);
        };
        switch (change) {
            case set_target: {
                const auto& all = profile_.displays;
                const std::string id = all[static_cast<std::size_t>(display) % all.size()].id;
                // The console lists the displays the machine has now.
                if (!app::set_saved_target(*paths, displays_.empty() ? all : displays_, id)) return hold_again();
                break;
            }
            case clear_target:
                if (!app::clear_saved_target(*paths)) return hold_again();
                break;
            case remove_group:
            case reorder_groups:
            case select_group:
            case clear_group_target:
            case refresh_60: {
                config::AppConfig app = saved();
                const auto id = static_cast<std::uint32_t>(display);
                const auto selected = app.selected_group_id;
                switch (change) {
                    case remove_group:
                        // An editor leaves the file one group at least.
                        if (app.groups.size() < 2) break;
                        std::erase_if(app.groups, [&](const auto& g) { return g.id == id; });
                        // An editor that removes the selected group selects another.
                        if (selected == id && !app.groups.empty()) app.selected_group_id = app.groups.front().id;
                        break;
                    case reorder_groups: std::reverse(app.groups.begin(), app.groups.end()); break;
                    case select_group: {
                        // The group named, or the first the file does not select.
                        const auto named = std::find_if(app.groups.begin(), app.groups.end(), [&](const auto& g) {
                            return g.id == id && g.id != selected;
                        });
                        const auto other = std::find_if(app.groups.begin(), app.groups.end(),
                                                        [&](const auto& g) { return g.id != selected; });
                        if (named != app.groups.end()) {
                            app.selected_group_id = named->id;
                        } else if (other != app.groups.end()) {
                            app.selected_group_id = other->id;
                        }
                        break;
                    }
                    case clear_group_target:
                        for (auto& g : app.groups) {
                            if (g.id != id) continue;
                            g.route = config::GroupRouteConfig::mirror(std::nullopt);
                            g.sizing.reset();
                        }
                        break;
                    default: {
                        // The group named, or the selected one where the file lacks it.
                        const bool named = std::any_of(app.groups.begin(), app.groups.end(),
                                                       [&](const auto& g) { return g.id == id; });
                        for (auto& g : app.groups) {
                            if (g.id != (named ? std::optional(id) : selected)) continue;
                            if (holds_mirror_sizing(g)) g.sizing->preferred_refresh_millihz = 60000;
                            if (auto* stream = g.route.as_stream_only()) {
                                stream->screen.refresh_millihz = 30000;
                                if (g.sizing) g.sizing->preferred_refresh_millihz = 30000;
                            }
                        }
                        break;
                    }
                }
                auto text = config::serialize_app_config(app);
                if (!text) return fail("test setup", "a file without a group does not serialize");
                c_->write_config(*text + "\n");
                break;
            }
            default:
                if (!app::reset_configuration(*paths)) return fail("test setup", "reset failed");
                break;
        }
        hold_again();
        const config::AppConfig& app = saved();
        // A selection another program makes while a sub-page is open is the
        // file's from then on; the page stays on its own group.
        if (page() != Page::main && app.selected_group_id != selected_before) page_selection_ = app.selected_group_id;
        // A reset takes every group; a change keeps those it did not remove.
        std::vector<std::uint32_t> after;
        for (const auto& g : app.groups) after.push_back(g.id);
        if (change == reset) alive_.clear();
        std::erase_if(alive_, [&](std::uint32_t id) { return contains(before, id) && !contains(after, id); });
        // A group the user removed that the file still held when the other
        // program wrote stays removed: the user's removal is the later word.
        for (const auto id : after)
            if (!contains(alive_, id) && (change == reset || !contains(user_removed_, id) || !contains(before, id)))
                alive_.push_back(id);
        if (change == reset) user_removed_.clear();
        if (held) theirs_ = app;
        std::erase_if(groups_, [&](const auto& entry) { return !contains(alive_, entry.first); });
        if (undo_ && !contains(alive_, undo_->group_id)) undo_.reset();
        for (const auto& g : app.groups) {
            auto found = groups_.find(g.id);
            if (found == groups_.end() || change == reset) {
                GroupModel fresh = GroupModel::of(g, true);
                // A reset is to the window one more change of the same
                // group: the refresh it kept for it may stay, also through
                // a second reset, looked at between or not, while the group
                // holds no mirror sizing of its own since.
                if (found != groups_.end())
                    fresh.kept_refresh = found->second.forgot && found->second.kept_refresh
                                             ? found->second.kept_refresh
                                             : found->second.mirror_refresh();
                groups_[g.id] = std::move(fresh);
            } else {
                found->second.targets.push_back(route_text(g));
                found->second.references.push_back(g.reference_source);
            }
            GroupModel& m = groups_[g.id];
            m.outside = group_text(g);
            // A mirror sizing the console left is the group's refresh now;
            // one the session holds for its choices may come back.
            if (holds_mirror_sizing(g)) {
                m.kept_refresh = m.mirror_refresh();
                m.first_refresh = g.sizing->preferred_refresh_millihz;
                m.forgot = false;
            }
        }
        if (change == reset) selection_unnoticed_ = false;
        // The groups this change moved, changed, added or removed, for the
        // window to name once it looks (a selection names none).
        for (std::size_t i = 0; i < app.groups.size(); ++i) {
            const auto at = std::find(before.begin(), before.end(), app.groups[i].id);
            if (at == before.end() || texts_before[static_cast<std::size_t>(at - before.begin())] !=
                                          group_text(app.groups[i]))
                if (auto held = held_picks_.find(app.groups[i].id); held != held_picks_.end())
                    held->second.theirs_since = true;
            if (i >= before.size() || before[i] != app.groups[i].id || texts_before[i] != group_text(app.groups[i]))
                unnoticed_changed_.push_back(app.groups[i].id);
        }
        for (const auto id : before)
            if (!contains(after, id)) unnoticed_changed_.push_back(id);
        if (noticed) {
            take_in_file_changes(*c_->ctx);
        } else {
            unnoticed_ = true;
        }
    }

    // The × opens the dialog, which names the card's group; another program
    // changes the file while it is open (the user reads it for as long as
    // they like), and the window's watch takes the change in; then Remove
    // or Cancel. The group removed is the one × was pressed on, or none
    // where it is gone.
    void remove_across_take_in(const Step& s) {
        QuickAccessWindow& w = this->w();
        const std::optional<std::uint32_t> pressed = card_id(s.at(0));
        // The card writes its group's id.
        w.accept_user_value(Property::pending_remove_group_id, pressed ? static_cast<int>(*pressed) : -1);
        another_program(s.at(1), s.at(3), true);
        if (failure_) return;
        // The watch has looked by the time Remove is pressed, also where the
        // command was refused and changed nothing: an earlier change is in.
        take_in_file_changes(*c_->ctx);
        const auto drafts_before = c_->drafts();
        const auto holds = [](const std::vector<GroupDraft>& drafts, std::uint32_t id) {
            return std::any_of(drafts.begin(), drafts.end(), [&](const auto& d) { return d.id == id; });
        };
        const int pending = w.pending_remove_group_id();
        if (s.at(2) != 0 && pending >= 0) w.invoke_confirm_remove_group(pending);
        w.accept_user_value(Property::pending_remove_group_id, -1);
        const auto drafts = c_->drafts();
        const bool there = pressed && holds(drafts_before, *pressed);
        // Removed: the pressed group alone (the last group stays).
        const bool removes = s.at(2) != 0 && pending >= 0 && there && drafts_before.size() > 1;
        for (const auto& d : drafts_before) {
            const bool expected_gone = removes && d.id == *pressed;
            if (holds(drafts, d.id) == !expected_gone) continue;
            return fail(expected_gone ? "the remove dialog left the group × was pressed on"
                                      : "the remove dialog removed another group than × was pressed on",
                        fmt::format("× on group {}, group {} {}", pressed ? static_cast<int>(*pressed) : -1, d.id,
                                    expected_gone ? "stays" : "is gone"));
        }
        // Gone when Remove was pressed: nothing removed, and the line says why.
        if (s.at(2) != 0 && pending >= 0 && pressed && !there) {
            const std::string named = fmt::format("Output {}", *pressed + 1);
            if (w.status_detail().find(named) == std::string::npos && w.notice_text().find(named) == std::string::npos)
                return fail("a Remove of a group another program removed did not say so",
                            fmt::format("{} · {}", w.status_detail(), w.notice_text()));
        }
        if (!removes) return;
        std::erase(alive_, *pressed);
        if (!contains(user_removed_, *pressed)) user_removed_.push_back(*pressed);
        std::vector<std::uint32_t> ids;
        for (const auto& g : saved().groups) ids.push_back(g.id);
        for (const auto& d : c_->drafts()) ids.push_back(d.id);
        std::erase_if(groups_, [&](const auto& entry) { return !contains(ids, entry.first); });
        if (undo_ && (!contains(ids, undo_->group_id) || pressed == undo_->group_id)) undo_.reset();
    }

    // The exit while edits are held back: the lock's holder changes the
    // file and lets go, or another program writes the unusable file whole
    // again, and the runner exits before the window's retry or look. The
    // exit's file is the held edits made again on the file as the other
    // program left it: what the retry, or the look, writes followed by an
    // exit. A twin ("lock-retry", "broken-look") takes that road.
    void exit_with_edits_held(const Step& s) {
        const bool by_lock = s.text.rfind("lock", 0) == 0;
        const bool twin = s.text == "lock-retry" || s.text == "broken-look";
        std::vector<std::uint32_t> ids_before;
        for (const auto& g : saved().groups) ids_before.push_back(g.id);
        if (by_lock) {
            another_program(s.at(0), s.at(1), s.at(2) != 0);
            if (failure_) return;
            lock_.reset();
            if (twin) c_->timers.advance(std::chrono::milliseconds(1000));
        } else {
            run({Kind::file_mended, "", {s.at(0) == refresh_60 ? as_it_was : s.at(0), s.at(1), 0}}, std::nullopt);
            if (failure_) return;
            if (s.at(0) == refresh_60) {
                another_program(refresh_60, 0, false);
                theirs_ = saved();
            }
            if (twin) {
                take_in_file_changes(*c_->ctx);
                c_->timers.advance(std::chrono::milliseconds(0));
            }
        }
        const std::optional<config::AppConfig> theirs = theirs_;
        const std::string before = file();
        testing::exit_ui(*c_);
        exited_ = true;
        if (twin) return;
        // A group the other program removed stays removed.
        if (theirs)
            for (const auto& g : saved().groups)
                if (contains(ids_before, g.id) &&
                    std::none_of(theirs->groups.begin(), theirs->groups.end(),
                                 [&](const auto& t) { return t.id == g.id; }))
                    return fail("the exit wrote back a group another program removed", group_text(g));
        check_replayed(before);
        if (failure_) return;
        std::vector<Step> road = taken_;
        road.back().text = by_lock ? "lock-retry" : "broken-look";
        const std::string expected = replay(profile_, road)->file();
        if (file() != expected)
            fail("the exit wrote other than the window's own retry or look and an exit write",
                 line_diff(expected, file()));
    }

    // The step's look at the files took its sub-page back to the main page.
    bool closed_by_another_program() const {
        const std::string& why = w().status_detail();
        return took_in_ && why.find("another program") != std::string::npos;
    }

    // Whether a step is a callback of the window (which looks at the files
    // first), or comes from outside it.
    static bool through_window(Kind kind) {
        switch (kind) {
            case Kind::displays:
            case Kind::discovery_failed:
            case Kind::notices_expire:
            case Kind::another_program:
            case Kind::file_broken:
            case Kind::file_mended:
            case Kind::lock_held:
            case Kind::lock_released:
            case Kind::hide:
            case Kind::another_selects:
            case Kind::exit_held:
                return false;
            default:
                return true;
        }
    }

    // Whether the group is as another program last left it.
    bool outside(const config::GroupConfig& g) {
        const auto& m = groups_[g.id];
        return m.outside && *m.outside == group_text(g);
    }

    // ------------------------------------------------------------ steps

    // The group the page shows (the file's, or the draft's while the file
    // lacks it).
    std::optional<config::GroupConfig> active_group() {
        const std::optional<std::uint32_t> id = shown_id();
        for (const auto& g : saved().groups)
            if (g.id == id) return g;
        for (const auto& d : c_->drafts())
            if (d.id == id)
                if (auto g = group_config_from_draft(d)) return *g;
        return std::nullopt;
    }

    // Not yet noticed, another program's change is the file's: its
    // selection is the one the pick finds, unless all it changed is the
    // selection: the page shows the group it showed.
    std::optional<std::uint32_t> shown_id() {
        return unnoticed_ && !selection_unnoticed_ ? saved().selected_group_id
                                                   : std::optional<std::uint32_t>(active_id());
    }

    std::optional<config::GroupConfig> group_of(std::uint32_t id) {
        for (const auto& g : saved().groups)
            if (g.id == id) return g;
        for (const auto& d : c_->drafts())
            if (d.id == id)
                if (auto g = group_config_from_draft(d)) return *g;
        return std::nullopt;
    }

    // The group a save writes as the file's selection.
    std::uint32_t file_selection() const {
        const auto drafts = c_->drafts();
        if (page() != Page::main && page_selection_ &&
            std::any_of(drafts.begin(), drafts.end(), [&](const auto& d) { return d.id == *page_selection_; }))
            return *page_selection_;
        return active_id();
    }

    std::uint32_t active_id() const {
        const auto drafts = c_->drafts();
        const std::size_t at = c_->active();
        return at < drafts.size() ? drafts[at].id : 0;
    }

    // The group a card of the strip showed.
    std::optional<std::uint32_t> card_id(int index) const {
        const auto& ids = w().page_marks().strip_ids;
        if (index < 0 || static_cast<std::size_t>(index) >= ids.size()) return std::nullopt;
        return ids[static_cast<std::size_t>(index)];
    }

    std::string lock_path() const { return platform::join_path(c_->dir.file("ORVO"), ".config-v2.lock"); }

    // Whether a group's stored sizing is what the displays give now, so
    // that an undo can rebuild it exactly.
    // A group without one is current only where it holds no route or no
    // reference: a pick back on both sizes it where the displays allow.
    bool sizing_current(const config::GroupConfig& g) {
        if (!g.sizing) return route_text(g) == "none" || !g.reference_source;
        return planned_on(g, listed(), sizes_known_).sizing == g.sizing;
    }

    // Where the group holds no route or no reference, an explicit action
    // (and a strategy pick) takes the row shown: the first row for no choice.
    void allow_first_rows() {
        // On a sub-page, its own group.
        const std::optional<config::GroupConfig> g =
            page() != Page::main && subject_ ? group_of(*subject_) : active_group();
        if (!g) return;
        GroupModel& m = groups_[g->id];
        if (route_text(*g) == "none")
            m.targets.push_back(target_choice_id(w(), w().target_choice_index()).value_or("none"));
        if (!g->reference_source) m.references.push_back(chosen_reference_source(w()));
    }

    void pick_target(const std::string& id) {
        const auto& ids = w().target_choice_ids();
        const auto row = static_cast<std::int32_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
        const std::string shown = target_choice_id(w(), w().target_choice_index()).value_or("none");
        const std::optional<config::GroupConfig> g = active_group();
        // Written whole again and not yet looked at, the file is not the
        // group the pick is made on: the look before it makes held edits
        // again. No byte-for-byte undo then.
        const bool own = !file_trouble() && g && shown == route_text(*g) && sizing_current(*g);
        // The reference the pick displaces is the draft's: while the file
        // cannot take the user's picks, not the file's.
        std::optional<config::ReferenceSource> held = g ? g->reference_source : std::nullopt;
        if (const auto drafts = c_->drafts(); c_->active() < drafts.size()) held = drafts[c_->active()].reference_source;
        w().accept_user_value(Property::target_choice_index, row);
        w().invoke_target_selected();
        if (!g) return;
        GroupModel& m = groups_[g->id];
        m.targets.push_back(id);
        // The reference drop-down never offers the target: a pick of the
        // group's reference display moves the reference to the row shown.
        const auto* display = held ? held->as_display() : nullptr;
        if (display && display->display_id == id) m.references.push_back(chosen_reference_source(w()));
        undo_ = Undo{{Kind::target, shown, {}}, g->id, group_text(*g), own};
    }

    void pick_reference(const std::string& id) {
        const auto& ids = w().reference_choice_ids();
        const auto row = static_cast<std::int32_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
        const auto shown = chosen_reference_source(w());
        const std::optional<config::GroupConfig> g = active_group();
        const bool own = !file_trouble() && g && shown == g->reference_source && sizing_current(*g);
        w().accept_user_value(Property::reference_choice_index, row);
        w().invoke_reference_selected();
        if (g)
            groups_[g->id].references.push_back(id == "manual" ? config::ReferenceSource::manual()
                                                               : config::ReferenceSource::display(id));
        const std::string back = !shown ? "none" : shown->is_manual() ? "manual" : shown->as_display()->display_id;
        if (g) undo_ = Undo{{Kind::reference, back, {}}, g->id, group_text(*g), own};
    }

    void pick_strategy(int index) {
        const int shown = w().sizing_strategy_index();
        const std::optional<config::GroupConfig> g = active_group();
        const bool own = !file_trouble() && g && g->sizing && strategy_index_of(g->sizing->strategy) == shown &&
                         sizing_current(*g);
        allow_first_rows();
        w().accept_user_value(Property::sizing_strategy_index, index);
        w().invoke_sizing_strategy_selected();
        if (g) undo_ = Undo{{Kind::strategy, "", {shown}}, g->id, group_text(*g), own};
    }

    // What Start sends is what the file holds as the displays allow it now,
    // and what the card shows; a mirror group never starts on a stand-in.
    void start(bool runs) {
        allow_first_rows();
        const std::string line = w().status_detail();
        const bool displays_listed = w().target_choice_ids().size() > 1;
        const auto predicted = start_refusal_now();
        const bool save_may_fail = lock_ || file_trouble() || w().saved_config_invalid();
        c_->jobs->jobs.clear();
        w().invoke_start_mapping();
        const UiJob::Start* job = nullptr;
        for (const auto& j : c_->jobs->jobs)
            if (const auto* s = std::get_if<UiJob::Start>(&j.value)) job = s;
        // What every step's line is held to is what the Start then does.
        if (!took_in_) {
            if (job && predicted)
                return fail("a Start ran that its check, worked out before, refuses", predicted->text);
            if (!job && !predicted && !save_may_fail)
                return fail("a Start was refused that its check, worked out before, lets through",
                            fmt::format("{} · {}", w().status_detail(), w().notice_text()));
        }
        // The line said what the start would do: a need it refuses, or the
        // plan it sends; one the window had not looked at yet said nothing
        // of another program's change.
        if (took_in_) {
            if (!job && w().status_detail().find(" by another program") == std::string::npos &&
                !says_a_need(w().status_detail(), displays_listed) && w().notice_text().empty())
                return fail("a Start kept out by another program's change did not say why", w().status_detail());
        } else {
            if (job && says_a_need(line, displays_listed))
                return fail("the status line named a need and Start ran", line);
            // A save the lock keeps out refuses a Start, and says so.
            if (!job && line.rfind("Planned ", 0) == 0 && !((lock_ || broken_) && says_not_saved()))
                return fail("the status line said the plan and Start was refused", w().notice_text());
        }
        if (!job) return;
        check_start(*job);
        if (runs) {
            c_->update(UiUpdate{UiUpdate::Status{"Running", "Mapping is running", "", true, false}});
        } else {
            c_->update(UiUpdate{UiUpdate::Status{"Stopped", std::string(kMappingFailed), "The virtual display did not appear",
                                                 false, false}});
        }
    }

    std::optional<StartRefusal> start_refusal_now() const {
        return start_would_refuse(w(), *lock_display_metadata(c_->state), c_->drafts(), c_->active());
    }

    // After every step the line says what the Start it enables would do: a
    // need where it would be refused, none where it would run; unless the
    // line says, for a while, a word of its own. Not while the window has
    // not looked at another program's change a Start would take in first.
    void check_line_tells_start() {
        if (unnoticed_ || file_trouble() || !enabled({Kind::start, "", {0}})) return;
        const std::string& line = w().status_detail();
        const bool displays_listed = w().target_choice_ids().size() > 1;
        const auto refusal = start_refusal_now();
        if (!refusal && says_a_need(line, displays_listed))
            return fail("the status line names a need and a Start would run", line);
        if (!refusal || says_its_own_word(line, w().notice_text())) return;
        // The shown group's own need comes first: a target to choose, or a
        // size to give its target.
        if (says_a_need(line, true) || line == status_text::kTargetSizeUnusable ||
            (line == status_text::kChooseTarget && refusal->shown_needs_target))
            return;
        fail("the status line names no need and a Start would be refused", fmt::format("{} · {}", line, refusal->text));
    }

    void check_start(const UiJob::Start& job) {
        const config::AppConfig& app = saved();
        if (job.groups.size() != app.groups.size())
            return fail("Start sent other groups than the file holds",
                        fmt::format("{} sent, {} stored", job.groups.size(), app.groups.size()));
        const DisplayChoices now = listed();
        for (const auto& sent : job.groups) {
            const auto stored =
                std::find_if(app.groups.begin(), app.groups.end(), [&](const auto& g) { return g.id == sent.id; });
            if (stored == app.groups.end())
                return fail("Start sent a group the file does not hold", fmt::format("group {}", sent.id));
            const Planned planned = planned_on(*stored, now, sizes_known_);
            config::VirtualMode expected = config::kDefaultVirtualMode;
            std::optional<config::SizingResult> result;
            if (planned.sizing) result = config::calculate_virtual_mode(*planned.sizing).value();
            const auto mode_at = [&](std::uint32_t millihz) {
                return config::virtual_mode_from_millihz(result->virtual_width, result->virtual_height, millihz)
                    .value();
            };
            if (const auto* mirror = std::get_if<config::MirrorRoute>(&sent.route)) {
                const std::string target = mirror->target;
                if (target != route_text(*stored))
                    return fail("Start sent a stand-in",
                                fmt::format("group {} started on {}, holds {}", sent.id, short_id(target),
                                            short_id(route_text(*stored))));
                if (!find_choice(now, target))
                    return fail("Start sent a group whose display is not connected",
                                fmt::format("group {} on {}", sent.id, short_id(target)));
                if (result) expected = mode_at(result->preferred_refresh_millihz.value_or(kMirrorRefresh));
            } else {
                if (!stored->route.as_stream_only())
                    return fail("Start sent a mirror group as stream only", fmt::format("group {}", sent.id));
                if (!result)
                    return fail("Start sent a stream-only group without a sizing",
                                fmt::format("group {}: {}", sent.id, planned.why));
                expected = mode_at(stored->route.as_stream_only()->screen.refresh_millihz);
            }
            if (!(sent.mode == expected))
                return fail("Start sent another mode than the stored group gives",
                            fmt::format("group {}: sent {}×{} at {}/{}, expected {}×{} at {}/{} ({})", sent.id,
                                        sent.mode.width, sent.mode.height, sent.mode.refresh_numerator,
                                        sent.mode.refresh_denominator, expected.width, expected.height,
                                        expected.refresh_numerator, expected.refresh_denominator,
                                        planned.sizing ? "planned" : planned.why));
            // The card shows the active group's mode.
            if (app.selected_group_id == sent.id) {
                const std::string size = fmt::format("{} × {}", sent.mode.width, sent.mode.height);
                if (w().virtual_resolution_text() != size)
                    return fail("Start sent another mode than the card shows",
                                fmt::format("card {}, sent {}", w().virtual_resolution_text(), size));
                if (std::holds_alternative<config::MirrorRoute>(sent.route)) {
                    const std::uint32_t millihz = sent.mode.refresh_numerator * 1000 / sent.mode.refresh_denominator;
                    const std::string card = w().virtual_refresh_text();
                    if (card != "Planned · " + hz_text(millihz) && !(card == "Driver · 240 Hz" && !planned.sizing))
                        return fail("Start sent another mode than the card shows",
                                    fmt::format("card {}, sent {} mHz", card, millihz));
                }
            }
        }
    }

    // The runner's exit runs its save; with every edit saved as it was
    // made, the file stays as it was.
    void exit_and_check() {
        const std::string before = file();
        const bool had_file = std::filesystem::exists(c_->config_path());
        testing::exit_ui(*c_);
        // A session that began without a file writes what it shows, as always.
        if (!had_file && began_without_file_) return;
        if (file() != before) fail("the exit's save changed config-v2.json", line_diff(before, file()));
    }

    void restart(int overrides) {
        exit_and_check();
        if (failure_) return;
        if (overrides == break_file) {
            c_->write_overrides(kBrokenOverrides);
        } else if (overrides == mend_file) {
            if (good_overrides_) {
                c_->write_overrides(*good_overrides_);
            } else if (!config::save_display_overrides(c_->overrides_path(), {})) {
                fail("test setup", "could not write an overrides file");
            }
        }
        // What the session kept beside the file (the mirror refresh of a
        // group whose file holds no mirror sizing) is gone.
        for (const auto& g : saved().groups) {
            if (!holds_mirror_sizing(g)) {
                groups_[g.id].forgot = true;
                groups_[g.id].kept_refresh.reset();
            }
            groups_[g.id].load_choices(g);
        }
        boot();
    }

    void boot() {
        began_without_file_ = !std::filesystem::exists(c_->config_path());
        c_->start();
        if (::testing::Test::HasFatalFailure()) return;
        // The user works on the shown window.
        c_->window->host().show();
        hidden_ = false;
        page_back_unsaid_ = false;
        page_save_not_saved_ = false;
        alive_.clear();
        user_removed_.clear();
        for (const auto& d : c_->drafts()) alive_.push_back(d.id);
        auto loaded = app::load_display_overrides_file(c_->overrides_path());
        sizes_known_ = loaded && !loaded->warning;
        overrides_ = {};
        if (sizes_known_) note_sizes(loaded->overrides);
        if (profile_.read_fails_at_start) {
            // Nothing is known of the displays until a read succeeds.
            read_failed_ = true;
            c_->update(UiUpdate{
                UiUpdate::DiscoveryFailed{"Display discovery failed: the adapter did not answer"}});
        } else {
            discover();
        }
    }

    void discover() {
        read_failed_ = false;
        c_->discover(displays_);
    }

    void note_sizes(const config::DisplayOverrides& overrides) {
        overrides_ = overrides;
        if (std::filesystem::exists(c_->overrides_path()))
            good_overrides_ = orvo::testing::read_file(c_->overrides_path());
        if (!overrides.displays.empty()) sizes_changed_ = true;
        DisplayChoices sizes = sizes_with(overrides);
        if (!contains(seen_sizes_, sizes)) seen_sizes_.push_back(std::move(sizes));
    }

    DisplayChoices sizes_with(const config::DisplayOverrides& overrides) const {
        DisplayChoices choices = display_choices_from(profile_.displays);
        apply_display_overrides(choices, overrides);
        return choices;
    }

    // The displays as the controller lists them now.
    DisplayChoices listed() const {
        if (read_failed_) return {};
        DisplayChoices list = display_choices_from(displays_);
        apply_display_overrides(list, overrides_);
        if (!sizes_known_) {
            for (auto& c : list) {
                c.physical_width_mm.reset();
                c.physical_height_mm.reset();
            }
        }
        return list;
    }

    // ------------------------------------------------------------ checks

    const config::AppConfig& saved() {
        // Unusable, the file is to the session what it last held.
        if (broken_) return saved_;
        std::string text = file();
        if (text != saved_text_ || !saved_read_) {
            saved_read_ = true;
            // No file (a reset): the session shows the default group.
            auto parsed = std::filesystem::exists(c_->config_path())
                              ? config::parse_app_config(text)
                              : Result<config::AppConfig, std::string>(config::default_app_config());
            if (!parsed) {
                fail("config-v2.json does not read back", text);
                saved_ = {};
            } else {
                saved_ = *parsed;
            }
            saved_text_ = std::move(text);
        }
        return saved_;
    }

    // A sizing made from other sizes than its displays ever reported.
    std::optional<std::string> foreign_sizing(const config::GroupConfig& g) const {
        if (!g.sizing) return std::nullopt;
        const auto matches = [&](const std::string& id, const config::DisplayGeometry& geometry) {
            for (const auto& sizes : seen_sizes_) {
                const DisplayChoice* c = find_choice(sizes, id);
                if (!c) return true;  // never listed: the stored size stays
                if (c->has_physical_size() && choice_geometry(*c) == geometry) return true;
            }
            return false;
        };
        if (const auto* m = g.route.as_mirror()) {
            if (!m->target_id) return "a sizing without a target";
            if (!matches(*m->target_id, g.sizing->target)) return "a target size its display never reported";
        } else {
            const auto& screen = g.route.as_stream_only()->screen;
            if (!screen.diagonal_inches || g.sizing->target != stream_geometry(screen))
                return "the target size of another screen";
            if (g.sizing->preferred_refresh_millihz != screen.refresh_millihz) return "the refresh of another screen";
        }
        if (const auto* d = g.reference_source ? g.reference_source->as_display() : nullptr) {
            if (!matches(d->display_id, g.sizing->reference)) return "a reference size its display never reported";
        }
        return std::nullopt;
    }

    // The strategy and the manual measurements are the user's choices: only
    // a strategy pick and the manual page's save choose them; every other
    // step stores the ones chosen, or none.
    void check_choices(const Step& s, const std::optional<Undo>& undo,
                       const std::optional<config::GroupConfig>& before) {
        const bool chooses = s.kind == Kind::strategy || s.kind == Kind::save_plan ||
                             (s.kind == Kind::undo && undo && undo->back.kind == Kind::strategy);
        // Written whole again but not yet looked at: the choices held back
        // are written by the look, and checked then.
        if ((s.kind == Kind::file_mended || mend_unseen_) && !replaying_) return;
        // The unusable file, or one another writer's lock keeps, stores
        // nothing: a choice is the draft's until it can be written.
        if (broken_ || (lock_ && chooses)) {
            if (!chooses || !before) return;
            for (const auto& d : c_->drafts()) {
                if (d.id != before->id) continue;
                GroupModel& m = groups_[d.id];
                if (d.sizing) {
                    m.strategy = d.sizing->strategy;
                } else if (d.strategy) {
                    m.strategy = d.strategy;
                }
            }
            if (broken_) return;
        }
        for (const auto& g : saved().groups) {
            GroupModel& m = groups_[g.id];
            if (!g.sizing) continue;
            const bool manual = g.reference_source && g.reference_source->is_manual();
            if (outside(g)) {
                m.strategy = g.sizing->strategy;
                if (manual) m.manual = g.sizing->reference;
                continue;
            }
            // A choice the lock kept out is stored once it went.
            const auto held = held_edits_.find(g.id);
            const bool replayed = replaying_ && held != held_edits_.end() &&
                                  (held->second & (strategy_field | any_field));
            // Held back by the lock, the group's choices are the draft's
            // until they are written (above).
            if (lock_ && held != held_edits_.end()) continue;
            if ((chooses && before && before->id == g.id) || replayed) {
                m.strategy = g.sizing->strategy;
                if (manual) m.manual = g.sizing->reference;
                continue;
            }
            if (m.strategy && g.sizing->strategy != *m.strategy)
                return fail("a strategy no one chose is stored",
                            fmt::format("group {} holds {}, chosen {}", g.id,
                                        strategy_index_of(g.sizing->strategy),
                                        strategy_index_of(*m.strategy)));
            m.strategy = g.sizing->strategy;
            if (!manual) continue;
            if (m.manual && g.sizing->reference != *m.manual)
                return fail("manual measurements no one chose are stored",
                            fmt::format("group {} holds {} × {}", g.id,
                                        g.sizing->reference.native_pixels.width,
                                        g.sizing->reference.native_pixels.height));
            m.manual = g.sizing->reference;
        }
    }

    // A save stores what its page previewed: the size shown, or no sizing
    // where the screen waits for its reference; a save of the screen the
    // group has stores nothing new, its sizing kept.
    void check_saved_preview(std::string_view action, const std::string& preview,
                             const std::optional<config::GroupConfig>& before = std::nullopt) {
        const std::optional<config::GroupConfig> g = subject_ ? group_of(*subject_) : active_group();
        if (!g) return;
        // The page still says why an earlier save was refused: no preview.
        if (preview.rfind("Couldn’t ", 0) == 0) return;
        if (preview == "Waiting for the reference display") {
            if (g->sizing && before == g) return;
            if (g->sizing)
                fail(fmt::format("{} stored a sizing where its page said it waits", action),
                     fmt::format("group {}", g->id));
            return;
        }
        // What the stored group runs as on the displays now.
        std::string stored = "no sizing";
        if (const auto planned = planned_on(*g, listed(), sizes_known_).sizing)
            stored = fmt::format("{} × {}", config::calculate_virtual_mode(*planned)->virtual_width,
                                 config::calculate_virtual_mode(*planned)->virtual_height);
        if (stored != preview)
            fail(fmt::format("{} stored another size than its page previewed", action),
                 fmt::format("group {}: previewed {}, stored {}", g->id, preview, stored));
    }

    void check_file() {
        const config::AppConfig& app = saved();
        for (const auto& g : app.groups) {
            const auto found = groups_.find(g.id);
            if (found == groups_.end()) return fail("a group no one added", fmt::format("group {}", g.id));
            const GroupModel& m = found->second;
            if (!contains(m.targets, route_text(g)))
                return fail("a row no one picked is stored",
                            fmt::format("group {} holds target {}", g.id, short_id(route_text(g))));
            if (!contains(m.references, g.reference_source))
                return fail("a row no one picked is stored",
                            fmt::format("group {} holds reference {}", g.id, reference_text(g.reference_source)));
            if (outside(g)) continue;
            if (holds_mirror_sizing(g) && g.sizing->preferred_refresh_millihz != m.mirror_refresh() &&
                g.sizing->preferred_refresh_millihz != m.kept_refresh)
                return fail("a mirror group's refresh is not its own",
                            fmt::format("group {} at {} mHz, expected {}", g.id,
                                        g.sizing->preferred_refresh_millihz.value_or(0), m.mirror_refresh()));
            if (auto foreign = foreign_sizing(g)) return fail("a sizing of other sizes is stored",
                                                              fmt::format("group {}: {}", g.id, *foreign));
        }
    }

    // The card shows the active group's stored sizing as the displays allow
    // it now: none made on a size a display no longer reports.
    void check_card() {
        if (page() != Page::main) return;
        const std::optional<config::GroupConfig> g = active_group();
        if (!g) return;
        const Planned planned = planned_on(*g, listed(), sizes_known_);
        std::string size = "3840 × 2160", refresh = "Driver · 240 Hz";
        if (planned.sizing) {
            const auto result = config::calculate_virtual_mode(*planned.sizing).value();
            size = fmt::format("{} × {}", result.virtual_width, result.virtual_height);
            const auto r = planned.sizing->preferred_refresh_millihz;
            refresh = g->route.as_mirror() ? "Planned · " + (r ? hz_text(*r) : std::string("Driver refresh"))
                                           : "Stream only · ";
        }
        const std::string shown_refresh = w().virtual_refresh_text();
        const bool refresh_ok = (planned.sizing && g->route.as_stream_only()) ? shown_refresh.rfind(refresh, 0) == 0
                                                                             : shown_refresh == refresh;
        if (w().virtual_resolution_text() == size && refresh_ok) return;
        const bool lost = planned.lost && shown_refresh.rfind("Planned", 0) == 0;
        fail(lost ? "a sizing is planned on a size a display no longer reports" : "the card shows another mode",
             fmt::format("group {}: card {} / {}, expected {} / {}{}", g->id, w().virtual_resolution_text(),
                         shown_refresh, size, refresh, planned.sizing ? "" : " (" + planned.why + ")"));
    }

    // ------------------------------------------------- held back, hidden

    // What an edit the lock kept out stands for: its field (a target on the
    // reference displaces the reference), or anything of its group.
    enum Field : unsigned { target_field = 1, reference_field = 2, strategy_field = 4, any_field = 8 };

    void note_held_edit(const Step& s, const std::optional<Undo>& undo, const config::GroupConfig& g) {
        const Kind kind = s.kind == Kind::undo && undo ? undo->back.kind : s.kind;
        unsigned field = any_field;
        switch (kind) {
            case Kind::target: field = target_field | reference_field; break;
            case Kind::reference: field = reference_field; break;
            // Without a target or a reference it takes the rows shown.
            case Kind::strategy:
                field = strategy_field;
                if (route_text(g) == "none" || !g.reference_source) field |= target_field | reference_field;
                break;
            // They name no field of a group.
            case Kind::card:
            case Kind::wheel:
            case Kind::add:
            case Kind::remove:
            case Kind::another_program:
            case Kind::file_mended:
            case Kind::lock_released:
            case Kind::remove_dialog:
            case Kind::another_selects:
                return;
            // A new size is every group's made from that display.
            case Kind::size_save: held_sizes_ = true; break;
            default: break;
        }
        held_edits_[g.id] |= field;
        note_held_pick(kind, s.kind == Kind::undo && undo ? undo->back : s, g.id);
    }

    // The row or strategy a held-back pick chose, where the draft took it.
    struct HeldPick {
        std::optional<std::string> target;
        std::optional<config::ReferenceSource> reference;
        std::optional<config::SizingStrategy> strategy;
        bool theirs_since = false;  // another program changed the group since
    };

    void note_held_pick(Kind kind, const Step& pick, std::uint32_t id) {
        const auto drafts = c_->drafts();
        const auto d = std::find_if(drafts.begin(), drafts.end(), [&](const auto& d) { return d.id == id; });
        if (d == drafts.end()) return;
        HeldPick& held = held_picks_[id];
        switch (kind) {
            case Kind::target:
                // A target on the reference's display moves the reference.
                held.reference.reset();
                held.target.reset();
                if ((d->stream_only ? kStreamOnly : d->target_id.value_or("")) == pick.text) held.target = pick.text;
                break;
            case Kind::reference: {
                const auto r = pick.text == "manual" ? config::ReferenceSource::manual()
                                                     : config::ReferenceSource::display(pick.text);
                held.reference.reset();
                if (d->reference_source == r) held.reference = r;
                break;
            }
            case Kind::strategy: {
                held.strategy.reset();
                const auto st = d->sizing ? std::optional(d->sizing->strategy) : d->strategy;
                if (st && strategy_index_of(*st) == pick.at(0)) held.strategy = st;
                break;
            }
            default: break;
        }
    }

    // "Mapping group changes were saved" says every held-back pick is in the
    // file: one another program's change made impossible is no saved change.
    void check_held_picks_written(const Step& s, const std::string& line_before) {
        const std::string& line = w().status_detail();
        if (line == line_before || line != status_text::kHeldChangesSaved || held_picks_.empty()) return;
        // The step's own edit is the later word.
        switch (s.kind) {
            case Kind::target:
            case Kind::reference:
            case Kind::strategy:
            case Kind::undo:
            case Kind::reference_action:
            case Kind::save_plan:
            case Kind::save_screen:
            case Kind::size_save:
                return;
            default: break;
        }
        for (const auto& g : saved().groups) {
            const auto found = held_picks_.find(g.id);
            if (found == held_picks_.end()) continue;
            const HeldPick& held = found->second;
            std::string missing;
            if (held.target && route_text(g) != *held.target) missing = "target " + short_id(*held.target);
            if (held.reference && g.reference_source != held.reference)
                missing = "reference " + reference_text(held.reference);
            // A strategy lives in a sizing: without one the draft keeps it,
            // unless another program's change made it impossible.
            if (held.strategy && (g.sizing ? g.sizing->strategy != *held.strategy : held.theirs_since))
                missing = fmt::format("strategy {}", strategy_index_of(*held.strategy));
            if (!missing.empty())
                return fail("the line says the held changes were saved where a held pick was not written",
                            fmt::format("group {}: {} picked, the file holds{}", g.id, missing, "\n" + group_text(g)));
        }
    }

    // The file left unusable, or written whole again where the window has
    // not looked yet.
    bool file_trouble() const { return broken_ || mend_unseen_; }

    // The drafts as the file would hold them.
    std::string drafts_text() {
        config::AppConfig app;
        for (const auto& d : c_->drafts())
            if (auto g = group_config_from_draft(d)) app.groups.push_back(*g);
        app.selected_group_id = file_selection();
        auto text = config::serialize_app_config(app);
        return text ? *text + "\n" : std::string("(not serializable)");
    }

    // While the file cannot be read nothing is written over it, and an edit
    // that the drafts hold and the file cannot is said not to be saved.
    void check_while_broken(const Step& s, Effect effect, bool broken_before) {
        if (!broken_) return;
        if (broken_before && file() != broken_bytes_)
            return fail("config-v2.json was written over while it could not be read",
                        line_diff(broken_bytes_, file()));
        if (w().saved_config_invalid()) break_seen_ = true;
        if (!break_seen_ || effect != Effect::edit || !through_window(s.kind) || file_holds_drafts()) return;
        // The step's own refusal, or the file's problem as the reason its
        // action cannot be saved, is the newer word.
        const std::string& notice = w().notice_text();
        const bool refused = notice.rfind("Couldn’t ", 0) == 0 || notice.find(" is invalid") != std::string::npos;
        if (!says_not_saved() && !refused)
            fail("an edit that the unusable config-v2.json kept out was not said to be unsaved",
                 fmt::format("{} · {}", w().status_detail(), w().notice_text()));
    }

    // The file written whole again and taken in: usable, holding every
    // edit held back meanwhile (a group the other program removed takes
    // none), and the line no longer says they were not saved.
    void check_mended(const Step& s) {
        if (w().saved_config_invalid())
            return fail("config-v2.json written whole again is still taken as unusable", w().reference_error());
        if (s.kind == Kind::file_mended && s.at(0) == group_removed)
            for (const auto& g : saved().groups)
                if (g.id == static_cast<std::uint32_t>(s.at(1)))
                    return fail("a group another program removed came back", group_text(g));
        if (!file_holds_drafts())
            return fail("edits held back while config-v2.json was unusable were not written once it was whole again",
                        line_diff(file(), drafts_text()));
        if (says_not_saved() && !page_save_not_saved_)
            fail("the line still says the changes were not saved once config-v2.json was whole again",
                 fmt::format("{} · {}", w().status_detail(), w().notice_text()));
    }

    bool says_not_saved() const {
        return w().status_detail() == status_text::kChangesNotSaved ||
               w().notice_text().find("Couldn’t save mapping groups") != std::string::npos;
    }

    // Whether the file holds every edit the drafts hold, and their selection.
    bool file_holds_drafts() {
        const auto drafts = c_->drafts();
        const config::AppConfig& app = saved();
        if (app.groups.size() != drafts.size() || app.selected_group_id != file_selection()) return false;
        for (std::size_t i = 0; i < drafts.size(); ++i) {
            auto g = group_config_from_draft(drafts[i]);
            if (!g || !(*g == app.groups[i])) return false;
        }
        return true;
    }

    // No group goes that neither the user nor another program removed: from
    // the drafts, nor from the file unless the line says it was not saved.
    void check_groups_kept() {
        if (unnoticed_) return;
        std::vector<std::uint32_t> drafts, stored;
        for (const auto& d : c_->drafts()) drafts.push_back(d.id);
        for (const auto& g : saved().groups) stored.push_back(g.id);
        for (const auto id : alive_)
            if (!contains(drafts, id))
                return fail("a group no one removed is gone", fmt::format("group {}, from the drafts", id));
        if (lock_ || broken_ || says_not_saved()) return;
        for (const auto id : alive_)
            if (!contains(stored, id))
                return fail("a group no one removed is gone", fmt::format("group {}, from config-v2.json", id));
    }

    // Edits held back by the lock, written once it went, are the user's
    // picks on the file as the lock's holder left it: a group none of them
    // named is that writer's, and a pick changes only its own field.
    void check_replayed(const std::string& before) {
        const auto edits = std::move(held_edits_);
        held_edits_.clear();
            held_picks_.clear();
        const bool sizes = held_sizes_;
        const auto theirs = std::move(theirs_);
        theirs_.reset();
        if (!theirs || edits.empty() || file() == before || !std::filesystem::exists(c_->config_path())) return;
        for (const auto& g : saved().groups) {
            const auto t = std::find_if(theirs->groups.begin(), theirs->groups.end(),
                                        [&](const auto& other) { return other.id == g.id; });
            if (t == theirs->groups.end()) continue;
            const auto found = edits.find(g.id);
            const unsigned field = found == edits.end() ? 0 : found->second;
            if (field & any_field) continue;
            config::GroupConfig mine = g, other = *t;
            if (field != 0 || sizes) mine.sizing = other.sizing = std::nullopt;
            if (field & target_field) mine.route = other.route;
            if (field & (target_field | reference_field)) mine.reference_source = other.reference_source;
            if (!(mine == other))
                return fail(field == 0 ? "a held-back edit changed a group it did not name"
                                       : "a held-back edit changed another field than its own",
                            fmt::format("group {}:{}", g.id, line_diff(group_text(*t), group_text(g))));
        }
    }

    // The line never says the changes were not saved while the file holds them.
    void check_not_saved_said() {
        if (lock_ || file_trouble() || page_save_not_saved_ || !file_holds_drafts() || !says_not_saved()) return;
        fail("the line says the changes were not saved while the file holds them",
             fmt::format("{} · {}", w().status_detail(), w().notice_text()));
    }

    static bool names_page_back(const std::string& line) {
        const auto ends = [&](std::string_view tail) {
            return line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
        };
        return line.rfind("Output ", 0) == 0 &&
               (ends(" was changed by another program") || ends(" was removed by another program"));
    }

    // A sub-page that went back while the window was hidden: why is said
    // until the window is shown again, unless a need arose meanwhile.
    void check_page_back_said(const Step& s, bool sub_page_before) {
        const std::string& line = w().status_detail();
        // Any display the window knows, free for this group or not: only
        // with none is "Configure a stream-only screen" the idle line's own.
        const bool displays_listed = !read_failed_ && !displays_.empty();
        if (s.kind == Kind::show) {
            if (page_back_unsaid_ && !names_page_back(line) && !says_a_need(line, displays_listed))
                fail("the window was shown without saying why its sub-page went back", line);
            page_back_unsaid_ = false;
            return;
        }
        if (!hidden_) {
            page_back_unsaid_ = false;
            return;
        }
        if (sub_page_before && page() == Page::main &&
            (s.kind == Kind::another_program || s.kind == Kind::lock_released))
            page_back_unsaid_ = true;
        if (!page_back_unsaid_ || names_page_back(line)) return;
        if (says_a_need(line, displays_listed)) {
            page_back_unsaid_ = false;  // a newer need took its place
            return;
        }
        fail("why a sub-page went back was not said while the window was hidden", line);
    }

    Key key_of(const config::GroupConfig& stored) {
        Key k{stored, groups_[stored.id].forgot};
        if (auto& s = k.group.sizing) {
            s->preferred_refresh_millihz.reset();
            s->alignment = 0;  // no page shows it
            // A display's size follows from the display, unless the user
            // gave it another one; a screen's from the screen.
            if (!sizes_changed_ || stored.route.as_stream_only()) s->target = {};
            const bool manual = stored.reference_source && stored.reference_source->is_manual();
            if (!sizes_changed_ && !manual) s->reference = {};
        }
        return k;
    }

    const Profile& profile_;
    bool outside_ = false;    // another program changed the file
    bool unnoticed_ = false;  // and the window has not looked yet
    bool began_without_file_ = false;
    bool took_in_ = false;  // this step's callback took in another program's change
    bool hidden_ = false;   // the window is hidden
    bool page_save_not_saved_ = false;  // a sub-page's save, or an action not held, was kept out since the last edit
    bool page_back_unsaid_ = false;  // a sub-page went back while hidden, not yet shown
    std::optional<std::uint32_t> subject_;  // the group the open sub-page was opened for
    // The group the file selects while a sub-page is open: the page's, or
    // the one another program's write selected since (kept behind the page).
    std::optional<std::uint32_t> page_selection_;
    unsigned typed_stream_ = 0;              // the streaming page's entries typed since it opened
    bool selection_unnoticed_ = false;       // another program selected another group, not yet noticed
    std::vector<std::uint32_t> unnoticed_changed_;  // the groups another program changed, not yet noticed
    bool exited_ = false;                    // the exit ended the sequence
    std::vector<std::uint32_t> alive_;  // the groups neither the user nor another program removed
    std::vector<std::uint32_t> user_removed_;  // the groups the user removed, until an id is given again
    // The window's file system: another program may hold config-v2.json
    // open, which refuses the replace of every save as Windows does.
    platform::FaultyFileSystem files_{platform::default_file_system()};
    std::unique_ptr<platform::FileLock> lock_;  // another writer's save lock, or its open handle
    bool by_handle_ = false;
    int lock_for_ = 0, lock_steps_ = 0;          // held for so many steps, so many taken
    std::optional<config::AppConfig> theirs_;   // the file as the lock's holder left it
    std::map<std::uint32_t, unsigned> held_edits_;  // the fields of edits the lock kept out
    std::map<std::uint32_t, HeldPick> held_picks_;  // and the rows they chose
    bool held_sizes_ = false;                   // and a size saved meanwhile
    std::optional<std::string> broken_;         // the file as it was, while another program left it unusable
    std::string broken_bytes_;                  // what it left
    int broken_for_ = 0, broken_steps_ = 0;     // for so many steps, so many taken
    bool break_seen_ = false;                   // the window took it as unusable
    bool mend_unseen_ = false;                  // written whole again, the window not yet looked
    bool replaying_ = false;                    // this step made held-back edits again
    std::vector<display::DisplayInfo> displays_;
    std::unique_ptr<Controller> c_;
    std::vector<Step> taken_;
    std::optional<Failure> failure_;
    std::optional<Undo> undo_;
    std::map<std::uint32_t, GroupModel> groups_;
    config::DisplayOverrides overrides_;          // what the running controller applies
    bool sizes_known_ = true;                     // its overrides file read at start
    std::optional<std::string> good_overrides_;   // the file's last readable text
    std::vector<DisplayChoices> seen_sizes_;      // every set of sizes the displays had
    bool sizes_changed_ = false;                  // a display had a size the user gave it
    bool read_failed_ = false;                    // no display read has succeeded since the start
    std::string saved_text_;
    bool saved_read_ = false;
    config::AppConfig saved_;
};

// ---------------------------------------------------------------- runs

std::unique_ptr<Sequence> replay(const Profile& profile, const std::vector<Step>& steps) {
    auto s = std::make_unique<Sequence>(profile);
    for (const auto& step : steps) s->take(step);
    s->finish();
    return s;
}

// The shortest list of steps, within `steps`, that still fails: chunks
// first, then single steps, until none can go.
std::vector<Step> shortest(const Profile& profile, std::vector<Step> steps,
                           const std::function<bool(Sequence&)>& fails) {
    for (std::size_t chunk = std::max<std::size_t>(1, steps.size() / 2);; chunk /= 2) {
        bool removed = true;
        while (removed) {
            removed = false;
            for (std::size_t at = 0; at < steps.size();) {
                std::vector<Step> fewer = steps;
                fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(at),
                            fewer.begin() + static_cast<std::ptrdiff_t>(std::min(steps.size(), at + chunk)));
                if (fails(*replay(profile, fewer))) {
                    steps = std::move(fewer);
                    removed = true;
                } else {
                    at += chunk;
                }
            }
        }
        if (chunk == 1) break;
    }
    // Only the steps taken: one the page did not enable changes nothing.
    return replay(profile, steps)->taken();
}

struct End {
    std::uint32_t seed = 0;
    std::vector<Step> steps;
    std::vector<std::pair<Key, config::GroupConfig>> groups;
    FileKey file_key;
    std::string file;
};

End end_of(std::uint32_t seed, Sequence& s) {
    return End{seed, s.taken(), s.ends(), s.file_key(), s.file()};
}

// A group of `end` whose choices are those of a group of `other`, stored
// otherwise: its key, and both groups.
std::optional<std::tuple<Key, config::GroupConfig, config::GroupConfig>> another_group(const End& end,
                                                                                       const End& other) {
    for (const auto& [key, group] : end.groups)
        for (const auto& [other_key, other_group] : other.groups)
            if (key == other_key && group != other_group) return std::tuple{key, group, other_group};
    return std::nullopt;
}

// Whether a replayed sequence still stores, for these choices, another
// group than `other`.
std::function<bool(Sequence&)> stores_another(const Key& key, const config::GroupConfig& other) {
    return [key, other](Sequence& s) {
        if (s.failure()) return false;
        for (const auto& [k, g] : s.ends())
            if (k == key && g != other) return true;
        return false;
    };
}

// Fewer under Wine, where a start of the controller costs more; the
// environment may ask for another number.
int sequences_per_profile() {
    if (const char* asked = std::getenv("ORVO_RANDOM_SEQUENCES")) return std::max(1, std::atoi(asked));
#ifdef _WIN32
    return 20;
#else
    return 36;
#endif
}

// A long run may be split over processes, one profile each: the
// environment may name the profile's number.
bool profile_asked(std::size_t index) {
    const char* asked = std::getenv("ORVO_RANDOM_PROFILE");
    return asked == nullptr || *asked == '\0' || std::atoi(asked) == static_cast<int>(index);
}

TEST(RandomCommits, WhatIsStoredFollowsFromWhatTheUserChose) {
    const int count = sequences_per_profile();
    const auto all = profiles();
    for (std::size_t index = 0; index < all.size(); ++index) {
        if (!profile_asked(index)) continue;
        const Profile& profile = all[index];
        SCOPED_TRACE(profile.name);
        std::vector<End> ends;
        std::map<std::string, std::vector<std::uint32_t>> failed;
        {
            // Where every sequence begins: a start and an exit.
            auto s = replay(profile, {});
            if (s->failure()) {
                ADD_FAILURE() << s->failure()->check << ": " << s->failure()->detail;
                continue;
            }
            ends.push_back(end_of(0, *s));
        }
        for (int i = 0; i < count && !::testing::Test::HasFatalFailure(); ++i) {
            const std::uint32_t seed = 1000u + static_cast<std::uint32_t>(i) * 7919u;
            std::mt19937 random(seed);
            Sequence s(profile);
            const int length = 1 + static_cast<int>(seed % 24);
            for (int k = 0; k < length && !s.failure(); ++k) s.take(s.random_step(random));
            s.finish();
            if (const auto& failure = s.failure()) {
                const std::string check = failure->check;
                // One fault fails many sequences: the first is cut down, the
                // rest are named.
                auto& seeds = failed[check];
                seeds.push_back(seed);
                if (seeds.size() > 1) continue;
                const auto steps = shortest(profile, s.taken(), [&](Sequence& again) {
                    return again.failure() && again.failure()->check == check;
                });
                const auto last = replay(profile, steps);
                const std::string again = last->failure() ? last->failure()->detail : "it did not fail again";
                ADD_FAILURE() << "seed " << seed << ": " << check << ": " << failure->detail << "\nshortest ("
                              << steps.size() << " of " << s.taken().size() << " steps)"
                              << (again == failure->detail ? std::string(":") : ", where " + again + ":")
                              << listing(steps, profile.displays);
                continue;
            }
            // Two paths to the same choices store the same group, and the
            // same file where every group and the selection match: the
            // user's paths, without another program's changes.
            if (s.changed_outside()) continue;
            End end = end_of(seed, s);
            for (const End& other : ends) {
                const auto problem = another_group(end, other);
                if (!problem && !(end.file_key == other.file_key && end.file != other.file)) continue;
                auto& seeds = failed[problem ? "the same choices, another group" : "the same choices, another file"];
                seeds.push_back(seed);
                if (seeds.size() > 1) break;
                const std::string theirs_named = other.seed ? fmt::format("seed {}", other.seed) : "as loaded";
                if (problem) {
                    const auto& [key, group, other_group] = *problem;
                    const auto mine = shortest(profile, end.steps, stores_another(key, other_group));
                    const auto theirs = shortest(profile, other.steps, stores_another(key, group));
                    ADD_FAILURE() << "the same choices, another group " << group.id
                                  << line_diff(group_text(other_group), group_text(group)) << "\nseed " << end.seed
                                  << ", shortest:" << listing(mine, profile.displays) << "\n"
                                  << theirs_named << ", shortest:" << listing(theirs, profile.displays);
                } else {
                    ADD_FAILURE() << "the same choices, another file" << line_diff(other.file, end.file) << "\nseed "
                                  << end.seed << ":" << listing(end.steps, profile.displays) << "\n"
                                  << theirs_named << ":" << listing(other.steps, profile.displays);
                }
                break;
            }
            ends.push_back(std::move(end));
        }
        for (const auto& [check, seeds] : failed)
            if (seeds.size() > 1)
                ADD_FAILURE() << check << " in " << seeds.size() - 1 << " more sequences, seeds "
                              << fmt::format("{}", fmt::join(seeds.begin() + 1, seeds.end(), ", "));
    }
}

// Sequences that random runs once failed, as they were cut down: each
// step still enabled, every check still holding.
TEST(RandomCommits, SequencesOnceCutDownHold) {
    const auto all = profiles();
    struct Found {
        std::size_t profile;
        std::vector<Step> steps;
    };
    // A discovery failure while the window was hidden hid why the screen
    // page went back: on four profiles.
    const std::vector<Step> hidden_page_back = {{Kind::target_action, "", {}},
                                                {Kind::hide, "", {}},
                                                {Kind::another_program, "", {clear_target, 0, 1}},
                                                {Kind::discovery_failed, "", {}},
                                                {Kind::another_selects, "", {1, 1}}};
    const std::vector<Found> found = {
        // The sizing made on Manual equals the one made on B: the card
        // kept the driver default that B's lost size had given it.
        {0, {{Kind::displays, "", {size_lost, 1}}, {Kind::reference, "manual", {}}}},
        // Calculate showed the stored sizing, made on B's size before the save.
        {2,
         {{Kind::reference, kA, {}},
          {Kind::target_action, "", {}},
          {Kind::size_type, "27", {3}},
          {Kind::size_save, "", {}},
          {Kind::reference_action, "", {}}}},
        // A reference picked back found the sizing held for it, made for
        // the screen's earlier refresh.
        {1,
         {{Kind::reference, kB, {}},
          {Kind::target_action, "", {}},
          {Kind::stream_type, "||27.3456|60", {4 | 8}},
          {Kind::save_screen, "", {}},
          {Kind::reference, kA, {}}}},
        // Picking the reference's display as target again took the first
        // row shown, not the reference the group had on that target.
        {1,
         {{Kind::target, kA, {}},
          {Kind::displays, "", {reordered, 0}},
          {Kind::target, kStreamOnly, {}},
          {Kind::undo, "", {}}}},
        // The reference that picking its display as target displaced was
        // not given back after a card was removed...
        {1, {{Kind::target, kA, {}}, {Kind::remove, "", {1}}, {Kind::undo, "", {}}}},
        // ... nor while it was not offered,
        {0, {{Kind::target, kB, {}}, {Kind::displays, "", {unplugged, 1}}, {Kind::undo, "", {}}}},
        // and picking its display again stored the first row shown.
        {3, {{Kind::target, kB, {}}, {Kind::displays, "", {unplugged, 0}}, {Kind::target, kB, {}}}},
        // A manual page whose group another program reset kept its typing
        // and stored the first reference row it had never shown.
        {7,
         {{Kind::another_program, "", {reset, 0, 1}},
          {Kind::reference, "manual", {}},
          {Kind::reference_action, "", {}},
          {Kind::another_program, "", {reset, 0, 0}},
          {Kind::displays, "", {as_at_first, 0}},
          {Kind::save_plan, "", {}}}},
        // A Save plan the lock kept out left its notice standing after the
        // plan was saved once the lock was free.
        {4,
         {{Kind::remove, "", {0}},
          {Kind::reference_action, "", {}},
          {Kind::lock_held, "", {2}},
          {Kind::save_plan, "", {}},
          {Kind::lock_released, "", {}},
          {Kind::save_plan, "", {}}}},
        // A strategy pick the lock kept out on a group without a target
        // takes the rows shown, as it does when saved at once.
        {2,
         {{Kind::another_program, "", {reset, 0, 0}},
          {Kind::restart, "", {0}},
          {Kind::lock_held, "", {1}},
          {Kind::strategy, "", {2}},
          {Kind::lock_released, "", {}}}},
        // A Calculate whose save the lock kept out leaves the card on the
        // mode the group runs, not the one calculated.
        {3,
         {{Kind::add, "", {}},
          {Kind::lock_held, "", {2}},
          {Kind::reference_action, "", {}},
          {Kind::lock_released, "", {}}}},
        // Two resets the window did not look at between are one change to
        // it: the refresh it kept for the group may stay.
        {0,
         {{Kind::another_program, "", {reset, 0, 0}},
          {Kind::another_program, "", {reset, 0, 0}},
          {Kind::another_program, "", {clear_target, 0, 0}},
          {Kind::target, kStreamOnly, {}},
          {Kind::strategy, "", {2}}}},
        // A group added while the file was unusable, and picked on, meets
        // a group of its id added by hand to the mended file: the file's
        // is kept whole, the session's takes another id.
        {0,
         {{Kind::file_broken, "", {3, cut_short, 1}},
          {Kind::add, "", {}},
          {Kind::target, kStreamOnly, {}},
          {Kind::file_mended, "", {group_added_by_hand, 2, 1}}}},
        // A strategy picked while the file was unusable is the user's,
        // though only the draft holds it until the file is whole again.
        {2,
         {{Kind::file_broken, "", {3, cut_short, 0}},
          {Kind::strategy, "", {2}},
          {Kind::target, kStreamOnly, {}},
          {Kind::file_mended, "", {mended_set_target, 0, 1}},
          {Kind::target, kB, {}}}},
        // The look that found the file whole again, as a click began,
        // wrote the pick held back before the click's own page opened.
        {4,
         {{Kind::file_broken, "", {1, cut_short, 0}},
          {Kind::target, kStreamOnly, {}},
          {Kind::file_mended, "", {mended_clear_target, 0, 0}},
          {Kind::target_action, "", {}}}},
        // A card pick of the group already selected, kept out by the lock,
        // left its "not saved" notice after the lock was let go, though
        // the file held it.
        {7, {{Kind::lock_held, "", {2, 0}}, {Kind::card, "", {0}}, {Kind::lock_released, "", {}}}},
        // A group added while the removal of the group that had its id was
        // held back: the file still holds the removed group's rows.
        {3,
         {{Kind::lock_held, "", {2, 0}},
          {Kind::remove, "", {1}},
          {Kind::add, "", {}},
          {Kind::lock_released, "", {}}}},
        // A display event while the screen page was open put the page's
        // group into the file's selection the exit saved.
        {3,
         {{Kind::target, kC, {}},
          {Kind::target_action, "", {}},
          {Kind::another_selects, "", {1, 1}},
          {Kind::displays, "", {unplugged, 2}},
          {Kind::another_selects, "", {0, 1}}}},
        {5,
         {{Kind::another_program, "", {reset, 0, 0}},
          {Kind::add, "", {}},
          {Kind::target_action, "", {}},
          {Kind::another_selects, "", {0, 1}},
          {Kind::displays, "", {unplugged, 0}},
          {Kind::another_selects, "", {1, 0}}}},
        // The file's selection behind an open page was lost to the page's
        // group when the mended file was taken in.
        {4,
         {{Kind::reference_action, "", {}},
          {Kind::another_selects, "", {1, 1}},
          {Kind::file_broken, "", {2, cut_short, 0}},
          {Kind::manual_type, "|2048|", {2 | 8 | 16, 4, 3}},
          {Kind::file_mended, "", {as_it_was, 0, 1}}}},
        {7,
         {{Kind::reference_action, "", {}},
          {Kind::another_selects, "", {1, 1}},
          {Kind::file_broken, "", {2, not_json, 1}},
          {Kind::file_mended, "", {as_it_was, 0, 1}}}},
        {5,
         {{Kind::add, "", {}},
          {Kind::add, "", {}},
          {Kind::target_action, "", {}},
          {Kind::another_selects, "", {2, 1}},
          {Kind::file_broken, "", {2, cut_short, 0}},
          {Kind::hide, "", {}},
          {Kind::show, "", {0}},
          {Kind::file_mended, "", {as_it_was, 0, 1}}}},
        {6,
         {{Kind::add, "", {}},
          {Kind::wheel, "", {-1}},
          {Kind::target_action, "", {}},
          {Kind::another_selects, "", {2, 1}},
          {Kind::file_broken, "", {2, cut_short, 0}},
          {Kind::hide, "", {}},
          {Kind::show, "", {0}},
          {Kind::file_mended, "", {as_it_was, 0, 1}}}},
        // After a display event, a Start's card for the group behind the
        // screen page showed the mode of the page's group.
        {4,
         {{Kind::target_action, "", {}},
          {Kind::another_selects, "", {1, 1}},
          {Kind::displays, "", {unplugged, 0}},
          {Kind::start, "", {0}}}},
        {5,
         {{Kind::target_action, "", {}},
          {Kind::another_selects, "", {1, 1}},
          {Kind::displays, "", {unplugged, 0}},
          {Kind::start, "", {0}}}},
        // A Calculate the lock kept out on a stream-only group showed the
        // card as planned.
        {1, {{Kind::lock_held, "", {2}}, {Kind::reference_action, "", {}}, {Kind::lock_released, "", {}}}},
        // A mirror group lost the refresh it kept for the session to two
        // resets the window did not look at between.
        {3,
         {{Kind::hide, "", {}},
          {Kind::another_program, "", {reset, 0, 0}},
          {Kind::another_program, "", {clear_target, 0, 0}},
          {Kind::show, "", {0}},
          {Kind::another_program, "", {reset, 0, 0}},
          {Kind::start, "", {0}}}},
        {0, hidden_page_back},
        {2, hidden_page_back},
        {5, hidden_page_back},
        {6, hidden_page_back},
        // A strategy picked while the file was unusable could not hold on
        // the mended file's group without a target, yet the line said the
        // held changes were saved.
        {0,
         {{Kind::file_broken, "", {2, cut_short, 1}},
          {Kind::strategy, "", {0}},
          {Kind::file_mended, "", {mended_clear_target, 0, 1}}}},
        // A Save plan after the displays changed order showed the strategy
        // only previewed, not the one stored.
        {7,
         {{Kind::add, "", {}},
          {Kind::remove_dialog, "", {1, select_group, 0, 2}},
          {Kind::reference_action, "", {}},
          {Kind::manual_strategy, "", {1}},
          {Kind::displays, "", {reordered, 2}},
          {Kind::save_plan, "", {}}}},
        // With no display listed, the idle line's "Configure a stream-only
        // screen" took the place of why the hidden window's screen page went back.
        {4,
         {{Kind::remove, "", {1}},
          {Kind::file_broken, "", {3, cut_short, 0}},
          {Kind::target_action, "", {}},
          {Kind::file_mended, "", {group_added_by_hand, 1, 1}},
          {Kind::hide, "", {}},
          {Kind::another_program, "", {set_target, 0, 1}},
          {Kind::another_selects, "", {1, 1}}}},
        // A target pick held while the file was unusable, picked back, did
        // not give back the reference it displaced when replayed.
        {5,
         {{Kind::target, kB, {}},
          {Kind::displays, "", {unplugged, 1}},
          {Kind::file_broken, "", {3, cut_short, 0}},
          {Kind::target, kStreamOnly, {}},
          {Kind::undo, "", {}},
          {Kind::file_mended, "", {as_it_was, 0, 1}}}},
        // A size page Save the unusable file kept out was not said to be
        // unsaved.
        {7,
         {{Kind::file_broken, "", {3, not_json, 1}},
          {Kind::strategy, "", {2}},
          {Kind::target_action, "", {}},
          {Kind::size_save, "", {}},
          {Kind::file_mended, "", {as_it_was, 0, 1}}}},
        // A strategy picked on a group added while the file was unusable,
        // after its target was picked and picked back, was stored as
        // another strategy.
        {0,
         {{Kind::add, "", {}},
          {Kind::file_broken, "", {3, cut_short, 0}},
          {Kind::target, kStreamOnly, {}},
          {Kind::undo, "", {}},
          {Kind::strategy, "", {1}},
          {Kind::file_mended, "", {as_it_was, 0, 1}},
          {Kind::reference, "manual", {}}}},
        // A console command refused on a file another program had reset
        // left the reset unnoticed under the remove dialog (the model's).
        {7,
         {{Kind::add, "", {}},
          {Kind::another_program, "", {reset, 0, 0}},
          {Kind::remove_dialog, "", {2, set_target, 1, 1}}}},
        // Calculate on a group without a target took the first row the
        // user saw; the take-in had filled the page again with another
        // first row, which the page went on showing.
        {0,
         {{Kind::add, "", {}},
          {Kind::another_program, "", {clear_target, 0, 0}},
          {Kind::reference_action, "", {}}}},
        // The same as the last but one: the earlier change was in before
        // the Start.
        {0,
         {{Kind::another_program, "", {clear_target, 0, 0}},
          {Kind::remove_dialog, "", {0, set_target, 0, 1}},
          {Kind::start, "", {0}}}},
    };
    for (const Found& f : found) {
        const Profile& profile = all.at(f.profile);
        const auto s = replay(profile, f.steps);
        EXPECT_EQ(s->taken().size(), f.steps.size())
            << profile.name << ": a step is no longer enabled; taken:" << listing(s->taken(), profile.displays);
        if (const auto& failure = s->failure())
            ADD_FAILURE() << profile.name << ": " << failure->check << ": " << failure->detail
                          << listing(f.steps, profile.displays);
    }
}

}  // namespace random_commit_test
}  // namespace orvo::quick_access
