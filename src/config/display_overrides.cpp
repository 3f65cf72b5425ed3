/*
 * Reads, checks, edits and writes the list of display size corrections. Loading goes from file
 * bytes through the strict JSON readers to validation, and content that fails either step becomes
 * a warning with an empty list, while a failed file read is an error. Both save functions run the
 * same validation before they hand anything to storage. The JSON readers check shape and types
 * only; limits, versions and duplicates are left to the validators.
 */
#include "config/display_overrides.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/text.h"
#include "config/sizing.h"
#include "config/storage.h"
#include "config/white_space.h"

namespace orvo::config {
namespace {

// Folds only A to Z, whatever the locale; bytes of multi-byte characters pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Byte order of the ASCII-lower-cased ids; a prefix sorts first.
bool id_less(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The casts put bytes from 0x80 up after ASCII even where char is signed.
        return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
    });
}

// The numbers given to `rec` are positions in this name list, so reordering the names changes
// which field is read.
DisplayOverride read_entry(const json::Value& value) {
    json::Record rec(value, "struct DisplayOverride", {"display_id", "diagonal_inches", "aspect_ratio"},
                     json::UnknownKeys::reject);
    DisplayOverride entry;
    entry.display_id = json::read_string(rec.required(0));
    entry.diagonal_inches = json::read_f64(rec.required(1));
    entry.aspect_ratio = json::read_optional(rec.get(2), read_aspect_ratio);
    return entry;
}

}  // namespace

// The checks run in the order id, diagonal, ratio, and the first failure picks the message.
Result<void, ConfigError> validate_display_override(std::string_view display_id,
                                                    double diagonal_inches,
                                                    const std::optional<AspectRatio>& aspect_ratio) {
    if (is_blank(display_id)) return fail(ConfigError("display override id cannot be empty"));
    // The limits are in millimetres while the value is in inches: 27 becomes 685.8 and passes,
    // 0.3937 becomes 9.99998 and fails.
    if (!in_physical_mm_range(diagonal_inches * 25.4))
        return fail(ConfigError("display diagonal must be between 10 and 10000 millimetres"));
    if (aspect_ratio && (aspect_ratio->width == 0 || aspect_ratio->height == 0))
        return fail(ConfigError("display override aspect ratio dimensions must be positive"));
    return {};
}

Result<void, ConfigError> validate_display_overrides(const DisplayOverrides& overrides) {
    if (overrides.version != kDisplayOverridesVersion)
        return fail(ConfigError(fmt::format("unsupported display override version {}", overrides.version)));
    // Checked before the pairwise duplicate search below, which therefore makes at most 256 * 255
    // / 2 = 32640 comparisons.
    if (overrides.displays.size() > kMaxDisplayOverrides)
        return fail(ConfigError("too many display overrides"));
    for (std::size_t i = 0; i < overrides.displays.size(); ++i) {
        const DisplayOverride& d = overrides.displays[i];
        if (auto v = validate_display_override(d.display_id, d.diagonal_inches, d.aspect_ratio); !v)
            return v;
        // Looking only at earlier entries compares each pair once, and the message carries the
        // later of the two spellings.
        for (std::size_t j = 0; j < i; ++j)
            if (equals_ignore_ascii_case(overrides.displays[j].display_id, d.display_id))
                return fail(ConfigError(fmt::format("duplicate display override id {}", cut_text(d.display_id))));
    }
    return {};
}

Result<void, ConfigError> upsert_display_override(std::vector<DisplayOverride>& displays,
                                                  std::string display_id, double diagonal_inches,
                                                  std::optional<AspectRatio> aspect_ratio) {
    // Runs before the list is touched, so a refused value cannot leave an entry half updated. The
    // number of entries is not limited here; validate_display_overrides does that when the list is
    // saved.
    if (auto v = validate_display_override(display_id, diagonal_inches, aspect_ratio); !v) return v;
    auto same = std::find_if(displays.begin(), displays.end(), [&](const DisplayOverride& d) {
        return equals_ignore_ascii_case(d.display_id, display_id);
    });
    if (same != displays.end()) {
        same->display_id = std::move(display_id);
        same->diagonal_inches = diagonal_inches;
        // Assigned even when empty, so replacing an entry without giving a ratio clears its old
        // one.
        same->aspect_ratio = aspect_ratio;
    } else {
        displays.push_back(DisplayOverride{std::move(display_id), diagonal_inches, aspect_ratio});
    }
    // The whole list is sorted, not just the new entry placed, because a loaded list keeps the
    // order of its file and may be unsorted.
    if (displays.size() > 1)
        std::stable_sort(displays.begin(), displays.end(),
                         [](const DisplayOverride& a, const DisplayOverride& b) {
                             return id_less(a.display_id, b.display_id);
                         });
    return {};
}

nlohmann::ordered_json to_json(const DisplayOverrides& overrides) {
    // ordered_json keeps insertion order, so the order of these assignments is the key order in
    // the file.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["version"] = overrides.version;
    nlohmann::ordered_json displays = nlohmann::ordered_json::array();
    for (const DisplayOverride& d : overrides.displays) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["display_id"] = d.display_id;
        entry["diagonal_inches"] = float_json(d.diagonal_inches);
        // An absent ratio leaves the key out instead of writing null.
        if (d.aspect_ratio) entry["aspect_ratio"] = to_json(*d.aspect_ratio);
        displays.push_back(std::move(entry));
    }
    j["displays"] = std::move(displays);
    return j;
}

DisplayOverrides read_display_overrides(const json::Value& value) {
    json::Record rec(value, "struct DisplayOverrides", {"version", "displays"},
                     json::UnknownKeys::reject);
    DisplayOverrides overrides;
    overrides.version = json::read_u32(rec.required(0));
    // A missing `displays` leaves the list empty, but an explicit null still reaches read_array
    // and is refused there.
    if (const json::Value* displays = rec.get(1))
        for (const json::Value& entry : json::read_array(*displays))
            overrides.displays.push_back(read_entry(entry));
    return overrides;
}

Result<HeldDisplayOverrides, ConfigError> load_display_overrides_held(const std::string& path,
                                                                      platform::FileSystem& files) {
    auto bytes = read_file_if_present(path, files);
    // Only a failed read ends here; a file that does not exist arrives as an empty optional and
    // gives an empty list without a warning.
    if (!bytes) return fail(std::move(bytes.error()));
    return held_display_overrides_from(path, std::move(*bytes));
}

HeldDisplayOverrides held_display_overrides_from(const std::string& path, std::optional<std::string> bytes) {
    // This starting state is already the answer for a missing file, and for an unusable one once
    // the warning is added.
    HeldDisplayOverrides held{LoadedDisplayOverrides{DisplayOverrides{}, std::nullopt}, std::move(bytes), false};
    if (!held.text) return held;
    const auto invalid = [&](std::string_view reason) {
        held.loaded.warning = fmt::format("{} is invalid and was left unchanged: {}", path, reason);
        // `held` is captured by reference, so a plain return would copy it, file bytes included.
        return std::move(held);
    };
    auto parsed = json::read_document(*held.text, read_display_overrides);
    if (!parsed) return invalid(parsed.error());
    if (auto valid = validate_display_overrides(*parsed); !valid) return invalid(valid.error().message());
    // Stored only after validation, which keeps the overrides empty whenever there is a warning.
    held.loaded.overrides = std::move(*parsed);
    held.in_file = true;
    return held;
}

Result<LoadedDisplayOverrides, ConfigError> load_display_overrides(const std::string& path,
                                                                   platform::FileSystem& files) {
    auto held = load_display_overrides_held(path, files);
    if (!held) return fail(std::move(held.error()));
    return std::move(held->loaded);
}

Result<void, ConfigError> save_display_overrides(const std::string& path,
                                                 const DisplayOverrides& overrides,
                                                 platform::FileSystem& files) {
    if (auto valid = validate_display_overrides(overrides); !valid) return valid;
    return save_json_file(path, to_json(overrides), "display override", "display overrides", files);
}

Result<void, ConfigError> save_display_overrides_text(const std::string& path, const DisplayOverrides& overrides,
                                                      std::string_view text, platform::FileSystem& files) {
    // `text` is not compared with `overrides`; the caller must have made it from the same list, or
    // the validation says nothing about what is written.
    if (auto valid = validate_display_overrides(overrides); !valid) return valid;
    return save_json_text(path, text, "display override", "display overrides", files);
}

}  // namespace orvo::config
