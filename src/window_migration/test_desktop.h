// A simulated desktop for the window migration tests: a physical 1920x1080
// monitor with its taskbar and a 1280x720 virtual monitor to its right.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "sim/core/sim_core.h"
#include "sim/machine/machine.h"
#include "sim/windows/sim_windows.h"
#include "window_migration/window_migration.h"
#include "window_migration/window_system_sim.h"

namespace orvo::window_migration::testing {

using namespace std::chrono_literals;
using sim::SimMonitor;
using sim::SimWindows;
using sim::SimWindowSpec;
using sim::TaskbarEdge;

struct Desktop {
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    std::shared_ptr<SimWindows> sim = std::make_shared<SimWindows>(clock);
    WindowMigrationEnv env{sim_window_system(sim), clock, {}};
    Rect physical_rect{0, 0, 1920, 1080};
    Rect virtual_rect{1920, 0, 3200, 720};
    MonitorHandle physical = 0;
    MonitorHandle virtual_monitor = 0;

    explicit Desktop(TaskbarEdge taskbar = TaskbarEdge::bottom, std::int32_t thickness = 40) {
        // A fresh machine: its one fault plan serves this desktop too.
        sim::machine().reset();
        auto handles = sim->set_monitors({SimMonitor{0, physical_rect, true, taskbar, thickness},
                                          SimMonitor{0, virtual_rect, false, TaskbarEdge::none, 0}});
        physical = handles[0];
        virtual_monitor = handles[1];
    }

    WindowHandle open(Rect rect, std::string class_name = "AppWindow", std::uint32_t pid = 4000) {
        SimWindowSpec spec;
        spec.rect = rect;
        spec.class_name = std::move(class_name);
        spec.process_id = pid;
        spec.thread_id = pid + 1;
        return sim->open_window(spec);
    }
    WindowHandle open(const SimWindowSpec& spec) { return sim->open_window(spec); }

    sim::SimWindowView view(WindowHandle h) {
        auto v = sim->window(h);
        EXPECT_TRUE(v.has_value());
        return v.value_or(sim::SimWindowView{});
    }

    // Lets virtual time pass (in 50 ms steps) until `done` holds, giving the
    // scanner thread real time to run; false after 10 s of real time.
    template <class Done>
    bool run_until(Done done) {
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < give_up) {
            if (done()) return true;
            clock->advance(50ms);
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }
};

}  // namespace orvo::window_migration::testing
