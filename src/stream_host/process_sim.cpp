// On host the stream hosts run on the simulated machine's installation: the
// ORVO folder with the instance-manager script, and a system folder whose
// powershell.exe is the stand-in that answers as an installed Sunshine
// does. Both are put in place by the host build. A machine described
// without a stream host has no instance manager, so every launch fails as
// on a system where it is missing; one whose StopAll hangs never returns
// from that call.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/fs.h"
#include "sim/machine/machine.h"
#include "stream_host/process.h"

namespace orvo::stream_host {
namespace {

using platform::join_path;

class SimStreamHostSystem final : public StreamHostSystem {
public:
    OsResult<std::string> executable_path() override {
        return join_path(join_path(kRoot, "ORVO"), "orvo");
    }
    OsResult<std::string> system_directory() override {
        return join_path(join_path(kRoot, "Windows"), "System32");
    }
    bool is_file(const std::string& path) override {
        if (!sim::machine().stream_host_installed() && path.rfind(join_path(kRoot, "ORVO"), 0) == 0) return false;
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    OsResult<ChildOutput> run_child(const ChildCommand& command) override {
        if (sim::machine().stream_host_stop_all_hangs() &&
            std::find(command.arguments.begin(), command.arguments.end(), "StopAll") != command.arguments.end()) {
            // The hung script: nothing is started, so nothing outlives us.
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }
        return run_child_process(command);
    }

private:
    static constexpr const char* kRoot = ORVO_SIM_INSTALL_ROOT;
};

}  // namespace

StreamHostSystem& default_stream_host_system() {
    static SimStreamHostSystem system;
    return system;
}

}  // namespace orvo::stream_host
