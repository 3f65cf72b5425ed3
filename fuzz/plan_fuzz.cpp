// Mapping plans: the reader's and the validation's texts are valid UTF-8,
// and an accepted plan has no raw NUL and nothing after it.
#include "config/plan.h"
#include "fuzz_support.h"

using namespace orvo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = as_text(data, size);
    auto plan = orvo::config::parse_mapping_plan(text);
    if (!plan) {
        check_utf8(plan.error(), "the plan reader's error");
        return 0;
    }
    check(!has_raw_nul(text), "a plan with a raw NUL was accepted");
    check(!orvo::config::parse_mapping_plan(std::string(text) + "x").ok(), "text after the plan was accepted");
    for (const auto& group : plan->groups) check_utf8(orvo::config::describe_group_request(group), "a group's description");
    auto valid = orvo::config::validate_mapping_plan(*plan);
    if (!valid) check_utf8(orvo::mapping::display_mapping_error(valid.error()), "the plan validation's error");
    return 0;
}
