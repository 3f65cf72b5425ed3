/*
 * Works out which virtual mode a target should get from the saved configuration, and starts
 * mapping sessions with a cancel flag nobody else holds. A mode lookup loads the configuration,
 * finds a sizing request for the target and turns it into a size and a refresh rate, asking the
 * displays for the rate only when none was saved. A single-target start wraps the target in a
 * one-group plan with id 0, the same id the event adapter lets through. Failures come back as
 * mapping errors whose stage names the step that failed.
 */
#include "mapping/console_entry.h"

#include <fmt/format.h>

#include <limits>

#include "common/text.h"
#include "config/sizing.h"
#include "config/storage.h"

namespace orvo::mapping {

Result<std::pair<std::string, config::VirtualMode>, MappingError> resolve_saved_target_mode(std::string target_id) {
    auto paths = config::config_paths();
    if (!paths) return fail(mapping_error_new("config", paths.error().message()));
    auto loaded = config::load_app_config(*paths);
    if (!loaded) return fail(mapping_error_new("config", loaded.error().message()));
    // A configuration that loaded with a warning is refused, so a mapping never starts from
    // settings that may not be what the user saved.
    if (loaded->warning)
        return fail(mapping_error_new(
            "config", fmt::format("{}; reset or repair the configuration before mapping", *loaded->warning)));

    // Points into the loaded configuration, so that object must stay alive and unchanged until the
    // mode has been calculated.
    const config::SizingRequest* sizing = nullptr;
    for (const auto& group : loaded->config.groups) {
        const auto* mirror = group.route.as_mirror();
        if (!mirror || !mirror->target_id || !equals_ignore_ascii_case(*mirror->target_id, target_id)) continue;
        // A matching group without sizing does not end the search; a later group for the same
        // target may still supply one.
        if (!group.sizing) continue;
        sizing = &*group.sizing;
        break;
    }
    if (!sizing) return std::make_pair(std::move(target_id), config::kDefaultVirtualMode);

    auto result = config::calculate_virtual_mode(*sizing);
    if (!result) return fail(mapping_error_new("geometry", result.error().message()));
    std::uint32_t millihz = 0;
    // A saved rate is used as it is and the displays are not read, so a missing target goes
    // unnoticed on this path. Otherwise the id must name one usable physical display.
    if (result->preferred_refresh_millihz) {
        millihz = *result->preferred_refresh_millihz;
    } else {
        auto refresh = resolve_target_refresh(target_id);
        if (!refresh) return fail(std::move(refresh).error());
        millihz = *refresh;
    }
    auto mode = config::virtual_mode_from_millihz(result->virtual_width, result->virtual_height, millihz);
    if (!mode) return fail(mapping_error_new("mode", mode.error()));
    return std::make_pair(std::move(target_id), *mode);
}

Result<std::uint32_t, MappingError> resolve_target_refresh(const std::vector<display::DisplayInfo>& displays,
                                                           std::string_view target_id) {
    auto target = resolve_physical_target(displays, target_id);
    if (!target) return fail(std::move(target).error());
    // Widened before the multiplication below: a numerator of 4294968 times 1000 would already
    // overflow 32 bits.
    const std::uint64_t n = target->refresh_numerator;
    const std::uint64_t d = target->refresh_denominator;
    if (n == 0 || d == 0) return fail(mapping_error_new("mode", "target display reported an invalid refresh rate"));
    // Integer division drops the remainder: 60000/1001 gives 60000000 / 1001 = 59940, and 144/1
    // gives 144000.
    const std::uint64_t millihz = n * 1000 / d;
    // Zero arises when the rate is below one millihertz, such as 1/2000.
    if (millihz == 0 || millihz > std::numeric_limits<std::uint32_t>::max())
        return fail(mapping_error_new("mode", "target refresh rate is outside the supported range"));
    return static_cast<std::uint32_t>(millihz);
}

Result<std::uint32_t, MappingError> resolve_target_refresh(std::string_view target_id) {
    // An empty environment resolves to the process's own, so on a host build the simulated
    // displays are read when they were set there.
    const SessionEnv env = resolved_env({});
    auto displays = display::read_displays(*env.displays, true);
    if (!displays) return fail(mapping_error_new("target", displays.error().message()));
    return resolve_target_refresh(*displays, target_id);
}

// The pointer must not be null and must hold a callable, as neither is checked before the call.
// The sink shares ownership of it, so it lives at least as long as the last copy of the sink.
MappingEventSink renderer_event_adapter(ConsoleRendererCallback callback) {
    return MappingEventSink([callback = std::move(callback)](MappingEvent event) {
        if (const auto* rate = std::get_if<MappingEvent::FrameRate>(&event.value)) {
            if (rate->group_id == 0) (*callback)(RendererEvent{RendererEvent::FrameRate{rate->fps}});
        } else if (const auto* error = std::get_if<MappingEvent::RendererError>(&event.value)) {
            if (error->group_id == 0) (*callback)(RendererEvent{RendererEvent::Error{error->message}});
        }
    });
}

Result<MappingSession, MappingError> start_target_mapping(std::string target_id, config::VirtualMode mode,
                                                          ConsoleRendererCallback callback) {
    auto sink = renderer_event_adapter(std::move(callback));
    config::MappingPlan plan;
    // The id must stay 0: renderer_event_adapter drops frame rates and errors of other groups, so
    // another id would silence the callback.
    plan.groups.push_back(config::MappingGroupRequest{0, mode, config::Rotation::Deg0,
                                                      config::MirrorRoute{std::move(target_id)}});
    if (auto valid = config::validate_mapping_plan(plan); !valid) return fail(std::move(valid).error());
    return start_mapping_session(std::move(plan), std::move(sink), std::make_shared<std::atomic<bool>>(false));
}

// Unlike the single-target start, the sink is handed over unfiltered and receives events of every
// group in the plan.
Result<MappingSession, MappingError> start_plan_mapping(config::MappingPlan plan, MappingEventSink sink) {
    return start_mapping_session(std::move(plan), std::move(sink), std::make_shared<std::atomic<bool>>(false));
}

}  // namespace orvo::mapping
