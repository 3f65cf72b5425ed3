// `orvo_tray`: a windowed program (no console) that reads no arguments.
#include <cstdio>

#include "app/startup.h"
#include "common/text.h"
#ifndef _WIN32
#include "platform/stop_signals.h"
#endif
#include "tray/tray_entry.h"
#include "tray/tray_ui.h"

int main(int /*argc*/, char** /*argv*/) {  // the arguments are not read
#ifndef _WIN32
    orvo::platform::ignore_file_size_signal();
#endif
    if (auto machine = orvo::app::prepare_machine(); !machine) {
        const std::string line = "Error: " + orvo::debug_quote(machine.error()) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return 1;
    }
    orvo::tray::TrayEnv env;
    env.run_ui = [] { return orvo::tray::run_tray_ui(); };
    return orvo::tray::run_tray(env);
}
