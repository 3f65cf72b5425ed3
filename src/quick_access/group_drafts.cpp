#include "quick_access/group_drafts.h"

#include <fmt/format.h>

#include "config/sizing.h"
#include "config/white_space.h"
#include "quick_access/geometry_editors.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access {

GroupDraft new_group_draft(std::uint32_t id) {
    GroupDraft d;
    d.id = id;
    return d;
}

GroupDraft draft_from_group_config(const config::GroupConfig& group) {
    GroupDraft d = new_group_draft(group.id);
    if (const auto* mirror = group.route.as_mirror()) {
        d.target_id = mirror->target_id;
    } else if (const auto* stream = group.route.as_stream_only()) {
        const config::StreamScreenConfig& s = stream->screen;
        d.stream_only = true;
        d.stream_width_text = decimal_text(s.width);
        d.stream_height_text = decimal_text(s.height);
        d.stream_diagonal_text = s.diagonal_inches ? shortest_decimal_text(*s.diagonal_inches) : "";
        d.stream_refresh_text = refresh_hz_text(s.refresh_millihz);
        d.stream_ratio_index = static_cast<std::uint32_t>(nearest_ratio_index(
            s.aspect_ratio.height != 0 ? static_cast<double>(s.aspect_ratio.width) / s.aspect_ratio.height : 0.0));
        d.stream_orientation_index = static_cast<std::uint32_t>(orientation_index_of(s.rotation));
    }
    d.reference_source = group.reference_source;
    d.sizing = group.sizing;
    return d;
}

TextResult<config::GroupConfig> group_config_from_draft(const GroupDraft& d) {
    config::GroupConfig group;
    group.id = d.id;
    if (!d.stream_only) {
        group.route = config::GroupRouteConfig::mirror(d.target_id);
    } else {
        config::StreamScreenConfig screen;
        auto width = parse_whole_number(d.stream_width_text, "Streaming screen width");
        if (!width) return fail(std::move(width).error());
        auto height = parse_whole_number(d.stream_height_text, "Streaming screen height");
        if (!height) return fail(std::move(height).error());
        const std::string_view diagonal = config::trim_white_space(d.stream_diagonal_text);
        if (!diagonal.empty()) {
            auto inches = parse_diagonal_inches(diagonal);
            if (!inches) return fail(std::move(inches).error());
            screen.diagonal_inches = *inches;
        }
        auto refresh = parse_refresh_millihz(d.stream_refresh_text);
        if (!refresh) return fail(std::move(refresh).error());
        auto ratio = reference_ratio_from_index(d.stream_ratio_index);
        if (!ratio) return fail(std::move(ratio).error());
        auto rotation = rotation_from_orientation_index(d.stream_orientation_index);
        if (!rotation) return fail(std::move(rotation).error());
        screen.width = *width;
        screen.height = *height;
        screen.refresh_millihz = *refresh;
        screen.aspect_ratio = *ratio;
        screen.rotation = *rotation;
        group.route = config::GroupRouteConfig::stream_only(screen);
    }
    group.reference_source = d.reference_source;
    group.sizing = d.sizing;
    return group;
}

LoadedDrafts load_group_drafts(QuickAccessWindow& window, const Storage& storage) {
    std::string problem;
    if (auto paths = config::config_paths(*storage.environment); !paths) {
        problem = paths.error().message();
    } else if (auto loaded = config::load_app_config(*paths, *storage.files); !loaded) {
        problem = loaded.error().message();
    } else if (loaded->warning) {
        problem = *loaded->warning;
    } else {
        window.set_saved_config_invalid(false);
        LoadedDrafts result;
        for (const auto& group : loaded->config.groups) result.drafts.push_back(draft_from_group_config(group));
        for (std::size_t i = 0; i < result.drafts.size(); ++i) {
            if (loaded->config.selected_group_id == result.drafts[i].id) {
                result.active = i;
                break;
            }
        }
        return result;
    }
    publish_default_virtual_texts(window);
    window.set_saved_config_invalid(true);
    window.set_reference_error(problem);
    return LoadedDrafts{{new_group_draft(0)}, 0};
}

bool save_mapping_groups(QuickAccessWindow& window, const std::vector<GroupDraft>& drafts, std::size_t active,
                         const Storage& storage) {
    const auto refuse = [&](const std::string& reason) {
        window.set_notice_text(fmt::format("Couldn’t save mapping groups: {}", reason));
        window.set_status_detail("Mapping group changes were not saved");
        window.set_reference_error(reason);
        return false;
    };
    if (window.saved_config_invalid())
        return refuse("The saved configuration is invalid; reset or repair it before saving");
    config::AppConfig app;
    app.version = config::kConfigVersion;
    for (const auto& d : drafts) {
        auto group = group_config_from_draft(d);
        if (!group) return refuse(group.error());
        app.groups.push_back(std::move(*group));
    }
    if (active >= drafts.size()) return refuse("The selected mapping group no longer exists");
    app.selected_group_id = drafts[active].id;
    auto paths = config::config_paths(*storage.environment);
    if (!paths) return refuse(paths.error().message());
    if (auto saved = config::save_app_config(*paths, app, *storage.files); !saved)
        return refuse(saved.error().message());
    return true;
}

namespace {

// The sizing of a commit while a drop-down stands in for a saved display:
// the saved geometry of that display, the page's for the rest; the saved
// sizing when the page's part cannot be used.
void commit_sizing_keeping(QuickAccessWindow& window, const DisplayChoices& choices, GroupDraft& d,
                           bool keep_target, bool keep_reference) {
    if (!d.sizing) return;
    config::SizingRequest request = *d.sizing;
    if (!keep_target) {
        auto target = page_target_geometry(window, choices);
        if (!target) return;
        request.target = *target;
    }
    if (!keep_reference) {
        PageGeometry reference = page_reference_geometry(window, choices);
        auto* geometry = std::get_if<config::DisplayGeometry>(&reference);
        if (!geometry) return;
        request.reference = *geometry;
    }
    auto strategy = strategy_from_index(window.sizing_strategy_index());
    auto refresh = page_refresh_millihz(window, d.stream_only);
    if (!strategy || !refresh) return;
    request.strategy = *strategy;
    request.preferred_refresh_millihz = *refresh;
    if (config::calculate_virtual_mode(request)) d.sizing = request;
}

}  // namespace

void commit_page_to_draft(QuickAccessWindow& window, const DisplayChoices& choices, std::vector<GroupDraft>& drafts,
                          std::size_t active, CommitMode mode) {
    if (active >= drafts.size()) return;
    GroupDraft& d = drafts[active];
    const PageMarks& marks = window.page_marks();
    // Until the page shows this draft it holds nothing of it.
    if (marks.filled_draft_id != d.id) return;
    const bool keep_target = mode == CommitMode::keep_saved_choices && marks.target_stand_in;
    const bool keep_reference = mode == CommitMode::keep_saved_choices && marks.reference_stand_in;

    if (!keep_target) {
        const auto id = target_choice_id(window, window.target_choice_index());
        d.stream_only = id == kStreamOnlyChoiceId;
        d.target_id = d.stream_only ? std::nullopt : id;
    }
    if (!keep_reference) d.reference_source = chosen_reference_source(window);
    if (keep_target || keep_reference) {
        commit_sizing_keeping(window, choices, d, keep_target, keep_reference);
    } else {
        PageRequest request = sizing_request_from_page(window, choices);
        auto* sizing = std::get_if<config::SizingRequest>(&request);
        d.sizing = sizing && config::calculate_virtual_mode(*sizing) ? std::optional(*sizing) : std::nullopt;
    }
    d.stream_width_text = window.stream_width_text();
    d.stream_height_text = window.stream_height_text();
    d.stream_diagonal_text = window.stream_diagonal_text();
    d.stream_refresh_text = window.stream_refresh_text();
    // A drop-down without a current row (-1) is no choice: keep the draft's.
    if (window.stream_ratio_index() >= 0) d.stream_ratio_index = static_cast<std::uint32_t>(window.stream_ratio_index());
    if (window.stream_orientation_index() >= 0)
        d.stream_orientation_index = static_cast<std::uint32_t>(window.stream_orientation_index());
    d.diagonal_label = group_diagonal_label(d, choices);
}

}  // namespace orvo::quick_access
