// config-v1.json migrated as the product does it on a profile without
// config-v2.json: a file that migrates without a warning has no raw NUL and
// nothing after its value, and the config-v2.json written for it loads back
// to the same configuration; a file that warns gives the defaults and no
// config-v2.json. The legacy file is never changed.
#include "config_profile.h"

using namespace orvo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = as_text(data, size);
    Profile& p = profile();
    remove_file(p.paths.current);
    write_file(*p.paths.legacy, text);
    auto migrated = load(p.paths);
    check(read_file(*p.paths.legacy) == text, "the legacy file was changed");
    if (migrated.warning) {
        check(migrated.config == orvo::config::default_app_config(), "a legacy file that warned did not give the defaults");
        check(!file_exists(p.paths.current), "a legacy file that warned was migrated");
        return 0;
    }
    check(!has_raw_nul(text), "a legacy file with a raw NUL was migrated");
    check(file_exists(p.paths.current), "a migration wrote no config-v2.json");
    auto again = load(p.paths);
    check(!again.warning, "the migrated configuration loaded with a warning", read_file(p.paths.current));
    check(again.config == migrated.config, "the migrated configuration read back differently");

    remove_file(p.paths.current);
    write_file(*p.paths.legacy, std::string(text) + "x");
    check(load(p.paths).warning.has_value(), "a legacy file with text after it was migrated");
    return 0;
}
