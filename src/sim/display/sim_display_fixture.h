// A test fixture over the simulated machine's core and displays: a fresh
// machine per test, on a virtual clock, with named objects of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "common/text.h"
#include "platform/clock.h"
#include "sim/core/named_objects.h"
#include "sim/core/sim_core.h"
#include "sim/display/display_machine.h"

namespace orvo::sim {

class SimDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        displays().reset();
        core().reset();
        core().set_clock(&clock);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        set_object_namespace("t" + std::to_string(getpid()) + "-" + info->name());
    }
    void TearDown() override {
        displays().reset();
        core().reset();
        remove_object_namespace();
    }

    // A physical monitor n (1-based) at (x, y) in the given mode.
    static MonitorSpec physical(int n, std::int32_t x, std::int32_t y, SimMode mode = {}) {
        MonitorSpec spec;
        const std::string num = std::to_string(n);
        spec.gdi_name = utf8_to_utf16("\\\\.\\DISPLAY" + num);
        spec.monitor_path = utf8_to_utf16("\\\\?\\DISPLAY#DEL40" + num + "0#5&1a2b3c&0&UID41" + num +
                                          "#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}");
        spec.friendly_name = utf8_to_utf16("Monitor " + num);
        spec.instance_id = utf8_to_utf16("DISPLAY\\DEL40" + num + "0\\5&1a2b3c&0&UID41" + num);
        spec.edid = make_edid(600, 340, static_cast<std::uint32_t>(n));
        spec.connector = static_cast<std::uint32_t>(n - 1);
        spec.x = x;
        spec.y = y;
        spec.mode = mode;
        return spec;
    }

    platform::VirtualClock clock;
};

}  // namespace orvo::sim
