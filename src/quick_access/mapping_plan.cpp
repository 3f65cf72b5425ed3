/*
 * Turns group drafts into the requests a start sends, and works out which groups a start would
 * refuse. A draft goes one of two ways: a stream-only one uses its typed refresh and orientation,
 * a mirror one its target and the refresh and rotation held in its sizing. Both get a calculated
 * size through the same two helpers, and the first error ends the work on that draft as text for
 * the user. Building the plan adds a check across groups, while the refusal list judges each group
 * by itself.
 */
#include "quick_access/mapping_plan.h"

#include <fmt/format.h>

#include "config/sizing.h"
#include "quick_access/page_model.h"

namespace orvo::quick_access {
namespace {

// In millihertz, so 240 Hz. It serves mirror groups whose sizing names no refresh; a stream-only
// group uses its typed one.
constexpr std::uint32_t kDefaultRefreshMillihz = 240000;

// The calculated virtual size of a draft's sizing at a refresh, with its
// errors worded for the draft's output number.
TextResult<config::VirtualMode> sized_mode(std::uint32_t output, const config::SizingResult& result,
                                           std::uint32_t millihz) {
    // A typed "0.0001" is 0.1 millihertz and arrives here as 0 without a parse error, so zero has
    // to be caught at this point.
    if (millihz == 0) return fail(fmt::format("Output {}: virtual refresh must be non-zero", output));
    auto mode = config::virtual_mode_from_millihz(result.virtual_width, result.virtual_height, millihz);
    if (!mode) return fail(fmt::format("Output {}: {}", output, mode.error()));
    return *mode;
}

TextResult<config::SizingResult> sizing_result(std::uint32_t output, const config::SizingRequest& request) {
    auto result = config::calculate_virtual_mode(request);
    if (!result) return fail(fmt::format("Output {} geometry: {}", output, result.error().message()));
    return *result;
}

}  // namespace

std::string target_not_connected_text(std::uint32_t group_id) {
    // The sum is 64-bit, so the highest 32-bit id does not wrap round to "Output 0".
    return fmt::format("The target display of Output {} is not connected", group_id + 1ull);
}

TextResult<config::VirtualMode> stream_only_virtual_mode(const GroupDraft& d) {
    const std::uint32_t output = d.id + 1;
    if (!d.sizing)
        return fail(fmt::format("Configure streaming screen geometry and a reference display for Output {}", output));
    auto result = sizing_result(output, *d.sizing);
    if (!result) return fail(std::move(result).error());
    // The typed refresh decides, not the one in the sizing: a sizing that prefers 143.856 Hz with
    // "60" typed gives a 60 Hz mode.
    auto millihz = parse_refresh_millihz(d.stream_refresh_text);
    if (!millihz) return fail(fmt::format("Output {}: {}", output, millihz.error()));
    return sized_mode(output, *result, *millihz);
}

TextResult<config::MappingGroupRequest> group_plan_request(const GroupDraft& d) {
    const std::uint32_t output = d.id + 1;
    config::MappingGroupRequest request;
    request.id = d.id;
    if (d.stream_only) {
        auto mode = stream_only_virtual_mode(d);
        if (!mode) return fail(std::move(mode).error());
        // Looked at only after the mode, so a draft with both a bad refresh and a bad orientation
        // reports the refresh.
        auto rotation = rotation_from_orientation_index(d.stream_orientation_index);
        if (!rotation) return fail(std::move(rotation).error());
        request.mode = *mode;
        request.rotation = *rotation;
        request.route = config::StreamOnlyRoute{};
        return request;
    }
    if (!d.target_id) return fail(fmt::format("Choose a target screen for Output {}", output));
    request.route = config::MirrorRoute{*d.target_id};
    // A mirror group needs a target but no sizing; without one it gets the fixed default mode,
    // unrotated.
    if (!d.sizing) {
        request.mode = config::kDefaultVirtualMode;
        request.rotation = config::Rotation::Deg0;
        return request;
    }
    auto result = sizing_result(output, *d.sizing);
    if (!result) return fail(std::move(result).error());
    // The default replaces only an absent refresh. A stored 0 does not reach this line, as the
    // sizing calculation has already refused it.
    auto mode = sized_mode(output, *result, result->preferred_refresh_millihz.value_or(kDefaultRefreshMillihz));
    if (!mode) return fail(std::move(mode).error());
    request.mode = *mode;
    request.rotation = d.sizing->target.rotation;
    return request;
}

std::vector<GroupRefusal> refused_groups(const std::vector<GroupDraft>& drafts,
                                         const std::vector<GroupDraft>& planned, const DisplayChoices& displays) {
    std::vector<GroupRefusal> out;
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        if (mirror_target_gone(drafts[i], displays))
            out.push_back({i, GroupRefusal::Kind::target_gone, target_not_connected_text(drafts[i].id)});
    }
    // Entries of the two lists are paired by index. Groups reported by the first pass are skipped,
    // so each group appears at most once.
    for (std::size_t i = 0; i < drafts.size() && i < planned.size(); ++i) {
        if (mirror_target_gone(drafts[i], displays)) continue;
        auto request = group_plan_request(planned[i]);
        if (request) continue;
        // A stream-only screen that was saved (or sized before) waits for
        // its reference's size; anything else needs the group's settings.
        const GroupDraft& d = drafts[i];
        // The kind is judged by the user's own draft and the text comes from the planned one; only
        // the missing size is read from the planned draft.
        const bool waits = d.stream_only && !planned[i].sizing && (d.sizing || !d.stream_diagonal_text.empty());
        const auto kind = !d.stream_only && !d.target_id ? GroupRefusal::Kind::target_needed
                          : waits                        ? GroupRefusal::Kind::reference_size_needed
                                                         : GroupRefusal::Kind::not_plannable;
        out.push_back({i, kind, std::move(request).error()});
    }
    return out;
}

TextResult<std::vector<config::MappingGroupRequest>> build_mapping_plan(const std::vector<GroupDraft>& drafts) {
    config::MappingPlan plan;
    for (const auto& d : drafts) {
        auto request = group_plan_request(d);
        if (!request) return fail(std::move(request).error());
        plan.groups.push_back(std::move(*request));
    }
    // Only here are groups compared with each other, such as two that claim the same target.
    auto validated = config::validated_mapping_plan(std::move(plan));
    if (!validated) return fail(mapping::display_mapping_error(validated.error()));
    return std::move(validated->groups);
}

}  // namespace orvo::quick_access
