// display-overrides-v1.json: a file that loads without a warning has no
// raw NUL and nothing after its value, saves, and loads back to the same
// overrides; saving again writes the same bytes. A file that warns gives no
// overrides and stays as it was.
#include "config/display_overrides.h"
#include "fuzz_support.h"
#include "platform/fs.h"

using namespace orvo::fuzz;
namespace config = orvo::config;

namespace {

const std::string& overrides_path() {
    static const std::string path = orvo::platform::join_path(scratch_folder(), "display-overrides-v1.json");
    return path;
}

config::LoadedDisplayOverrides load() {
    auto loaded = config::load_display_overrides(overrides_path());
    if (!loaded) finding("the overrides load failed", loaded.error().message());
    if (loaded->warning) check_utf8(*loaded->warning, "the load's warning");
    return std::move(*loaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = as_text(data, size);
    write_file(overrides_path(), text);
    auto loaded = load();
    if (loaded.warning) {
        check(loaded.overrides.displays.empty(), "a file that warned gave overrides");
        check(read_file(overrides_path()) == text, "a file that warned was changed");
        return 0;
    }
    check(!has_raw_nul(text), "overrides with a raw NUL loaded");
    write_file(overrides_path(), std::string(text) + "x");
    check(load().warning.has_value(), "overrides with text after them loaded without a warning");

    auto saved = config::save_display_overrides(overrides_path(), loaded.overrides);
    if (!saved) finding("overrides that loaded could not be saved", saved.error().message());
    const std::string written = read_file(overrides_path());
    auto again = load();
    check(!again.warning, "the saved overrides loaded with a warning", written);
    check(again.overrides == loaded.overrides, "save then load changed the overrides", written);
    saved = config::save_display_overrides(overrides_path(), again.overrides);
    if (!saved) finding("the reloaded overrides could not be saved", saved.error().message());
    check(read_file(overrides_path()) == written, "a second save wrote other bytes");
    return 0;
}
