// config-v2.json as the product loads it: a file that loads without a
// warning has no raw NUL and nothing after its value, saves, and loads back
// to the same configuration; saving that again writes the same bytes. A
// file that warns leaves the defaults and stays as it was.
#include "config_profile.h"

using namespace orvo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = as_text(data, size);
    Profile& p = profile();
    write_file(p.paths.current, text);
    auto loaded = load(p.paths);
    if (loaded.warning) {
        check(loaded.config == orvo::config::default_app_config(), "a file that warned did not give the defaults");
        check(read_file(p.paths.current) == text, "a file that warned was changed");
        return 0;
    }
    check(!has_raw_nul(text), "a configuration with a raw NUL loaded");
    write_file(p.paths.current, std::string(text) + "x");
    check(load(p.paths).warning.has_value(), "a configuration with text after it loaded without a warning");

    auto saved = orvo::config::save_app_config(p.paths, loaded.config);
    if (!saved) finding("a configuration that loaded could not be saved", saved.error().message());
    const std::string written = read_file(p.paths.current);
    auto again = load(p.paths);
    check(!again.warning, "the saved configuration loaded with a warning", written);
    check(again.config == loaded.config, "save then load changed the configuration", written);
    saved = orvo::config::save_app_config(p.paths, again.config);
    if (!saved) finding("the reloaded configuration could not be saved", saved.error().message());
    check(read_file(p.paths.current) == written, "a second save wrote other bytes");
    return 0;
}
