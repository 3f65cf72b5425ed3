// Test helper: the process-wide diagnostics log opened once in a temporary
// folder, and the records written since a mark.
#pragma once

#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "platform/fs.h"
#include "test_support.h"

namespace orvo::gpu_renderer::testing {

inline void open_test_log() {
    static orvo::testing::TempDir dir;
    static platform::FakeEnvironment env;
    static bool opened = [] {
        env.set("LOCALAPPDATA", dir.path());
        diagnostics::LogDependencies deps;
        deps.environment = &env;
        return diagnostics::init_diagnostics(deps).ok();
    }();
    (void)opened;
}

// Records of module "renderer" written after `mark` records in total.
inline std::vector<diagnostics::DiagnosticRecord> records_since(std::size_t mark) {
    auto all = diagnostics::recent_records();
    std::vector<diagnostics::DiagnosticRecord> out;
    for (std::size_t i = mark; i < all.size(); ++i) {
        if (all[i].module == "renderer") out.push_back(all[i]);
    }
    return out;
}

inline std::size_t record_mark() { return diagnostics::recent_records().size(); }

}  // namespace orvo::gpu_renderer::testing
