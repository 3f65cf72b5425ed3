/*
 * Fills the gaps in a session environment: what the caller set stays, and what is unset comes from
 * the mutex-guarded process default or, for all but the renderer, failing that from the build's
 * own systems.
 */
#include <mutex>

#include "mapping/session.h"

namespace orvo::mapping {

namespace {
std::mutex g_env_mutex;
SessionEnv& process_default() {
    static SessionEnv env;
    return env;
}
}  // namespace

void set_process_session_env(SessionEnv env) {
    std::lock_guard lock(g_env_mutex);
    process_default() = std::move(env);
}

SessionEnv resolved_env(SessionEnv env) {
    SessionEnv base;
    {
        std::lock_guard lock(g_env_mutex);
        base = process_default();
    }
    if (!env.displays) env.displays = base.displays ? base.displays : &display::default_display_system();
    if (!env.devices) env.devices = base.devices ? base.devices : &virtual_display::default_software_device_system();
    if (!env.clock) {
        // The empty deleter lets a clock that is not owned here sit in a shared_ptr.
        env.clock = base.clock ? base.clock
                               : std::shared_ptr<platform::Clock>(&platform::default_clock(), [](platform::Clock*) {});
    }
    if (!env.windows.windows) {
        env.windows = base.windows.windows ? base.windows : window_migration::default_window_migration_env();
    }
    if (!env.windows.clock) env.windows.clock = env.clock;
    // One hook set by the caller keeps the whole renderer; otherwise the default replaces
    // everything except the caller's limits.
    if (!env.renderer.platform && !env.renderer.body && !env.renderer.draw) {
        const auto limits = env.renderer.limits;
        env.renderer = base.renderer;
        env.renderer.limits = limits;
    }
    return env;
}

}  // namespace orvo::mapping
