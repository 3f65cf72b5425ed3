// A user profile in the fuzz target's scratch folder: LOCALAPPDATA points
// there, so the configuration is read and written as the product does it.
#pragma once

#include "config/storage.h"
#include "fuzz_support.h"
#include "platform/fs.h"

namespace orvo::fuzz {

struct Profile {
    platform::FakeEnvironment env;
    config::ConfigPaths paths;
    std::string folder;  // %LOCALAPPDATA%\ORVO

    Profile() {
        env.set("LOCALAPPDATA", scratch_folder());
        auto p = config::config_paths(env);
        if (!p) finding("no configuration paths", p.error().message());
        paths = *p;
        folder = platform::parent_of(paths.current);
        if (!platform::real_file_system().create_directories(folder)) finding("cannot make the profile folder", folder);
    }
};

inline Profile& profile() {
    static Profile instance;
    return instance;
}

// Loads the configuration; an error here is the file system's, never the
// content's, so it is a finding.
inline config::LoadedConfig load(const config::ConfigPaths& paths) {
    auto loaded = config::load_app_config(paths);
    if (!loaded) finding("the configuration load failed", loaded.error().message());
    if (loaded->warning) check_utf8(*loaded->warning, "the load's warning");
    return std::move(*loaded);
}

}  // namespace orvo::fuzz
