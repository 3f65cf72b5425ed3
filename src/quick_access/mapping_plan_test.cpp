/*
 * Checks how drafts become mapping requests and which error text comes back when they cannot.
 * Small builders make mirror and stream-only drafts around one fixed pair of displays, and two
 * tables run them through the single-group and whole-plan functions. The first table covers drafts
 * that succeed, the second the wording and the precedence of errors.
 */
#include <gtest/gtest.h>

#include "config/sizing.h"
#include "quick_access/controller_test_support.h"
#include "quick_access/mapping_plan.h"

namespace orvo::quick_access::mapping_plan_test {
namespace {

using config::Rotation;

// Only the refresh and the target's rotation vary between cases. An absent refresh and a refresh
// of 0 are different inputs: the first falls back to a default for a mirror group, the second is
// an error.
config::SizingRequest sizing(std::optional<std::uint32_t> refresh, Rotation target_rotation = Rotation::Deg0) {
    config::SizingRequest r;
    r.reference.native_pixels = {2560, 1440};
    r.reference.physical = config::DimensionsMm{597, 336};
    r.target.native_pixels = {1920, 1080};
    r.target.physical = config::DimensionsMm{531, 299};
    r.target.rotation = target_rotation;
    r.preferred_refresh_millihz = refresh;
    return r;
}

GroupDraft mirror(std::uint32_t id, std::optional<std::string> target,
                  std::optional<config::SizingRequest> s = std::nullopt) {
    return testing::mirror_draft(id, std::move(target), std::move(s));
}

// Starts from a fresh draft and sets no target, since a stream-only group is planned without one.
// The orientation is passed as an index and not checked here, which lets a case use an unsupported
// one such as 9.
GroupDraft stream(std::uint32_t id, std::string refresh, std::uint32_t orientation,
                  std::optional<config::SizingRequest> s) {
    GroupDraft d = new_group_draft(id);
    d.stream_only = true;
    d.stream_refresh_text = std::move(refresh);
    d.stream_orientation_index = orientation;
    d.sizing = std::move(s);
    return d;
}

// The expected sizes come from the sizing calculation itself, so the table checks what the request
// adds to it: refresh, rotation and route. A refresh is expected as a reduced fraction: 59940
// millihertz is 59.94 Hz, or 2997/50. The row that prefers 143856 but has "60" typed shows that
// the typed value wins.
TEST(MappingPlan, RequestsOfEachDraft) {
    const auto size = config::calculate_virtual_mode(sizing(std::nullopt)).value();
    const auto turned = config::calculate_virtual_mode(sizing(59940, Rotation::Deg90)).value();
    struct Case {
        GroupDraft draft;
        config::VirtualMode mode;
        Rotation rotation;
        bool stream_only;
    };
    for (const Case& c : std::vector<Case>{
             {mirror(0, "T"), {3840, 2160, 240, 1}, Rotation::Deg0, false},
             {mirror(0, "T", sizing(std::nullopt)), {size.virtual_width, size.virtual_height, 240, 1}, Rotation::Deg0, false},
             {mirror(0, "T", sizing(59940, Rotation::Deg90)),
              {turned.virtual_width, turned.virtual_height, 2997, 50}, Rotation::Deg90, false},
             {stream(0, "60", 1, sizing(143856)), {size.virtual_width, size.virtual_height, 60, 1}, Rotation::Deg180, true},
             {stream(0, "59.94", 2, sizing(std::nullopt)), {size.virtual_width, size.virtual_height, 2997, 50},
              Rotation::Deg90, true},
         }) {
        auto r = group_plan_request(c.draft);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->mode, c.mode);
        EXPECT_EQ(r->rotation, c.rotation);
        EXPECT_EQ(std::holds_alternative<config::StreamOnlyRoute>(r->route), c.stream_only);
    }
}

// Some rows hold two faults to fix which one is told: "fast" with orientation 9 reports the
// refresh, and two mirrors without a target report Output 1. Targets "T" and "t" each build a
// request on their own and fail only in the plan validator, which treats them as the same display.
TEST(MappingPlan, TheFirstFailingDraftIsReported) {
    struct Case {
        std::vector<GroupDraft> drafts;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {{mirror(2, std::nullopt)}, "Choose a target screen for Output 3"},
             {{stream(0, "60", 0, std::nullopt)},
              "Configure streaming screen geometry and a reference display for Output 1"},
             {{stream(1, "fast", 9, sizing(std::nullopt))}, "Output 2: Refresh rate must be a positive number"},
             {{stream(1, "60", 9, sizing(std::nullopt))}, "Choose a supported display orientation"},
             {{stream(0, "0.0001", 0, sizing(std::nullopt))}, "Output 1: virtual refresh must be non-zero"},
             {{stream(0, "2000", 0, sizing(std::nullopt))}, "Output 1: virtual refresh must not exceed 1000 Hz"},
             {{mirror(0, "T", sizing(0))}, "Output 1 geometry: preferred refresh must be non-zero when present"},
             {{mirror(0, std::nullopt), mirror(1, std::nullopt)}, "Choose a target screen for Output 1"},
             {{mirror(0, "T"), mirror(1, "t")}, "group 1 plan: a physical target may only belong to one mapping group"},
         }) {
        auto plan = build_mapping_plan(c.drafts);
        ASSERT_FALSE(plan.ok()) << c.error;
        EXPECT_EQ(plan.error(), c.error);
    }
    // A 1 by 1 mm target cannot be sized. Only the prefix is compared, because the rest of the
    // text is the sizing calculation's own wording.
    auto bad_geometry = sizing(std::nullopt);
    bad_geometry.target.physical = config::DimensionsMm{1, 1};
    auto plan = build_mapping_plan({mirror(0, "T", bad_geometry)});
    ASSERT_FALSE(plan.ok());
    EXPECT_TRUE(plan.error().starts_with("Output 1 geometry: ")) << plan.error();
}

}  // namespace
}  // namespace orvo::quick_access::mapping_plan_test
