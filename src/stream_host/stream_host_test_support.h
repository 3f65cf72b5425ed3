// Test helpers: an installation with the instance-manager script and the
// powershell.exe stand-in where the product looks for them, and a system
// whose child runs are canned.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "stream_host/process.h"
#include "test_support.h"

namespace orvo::stream_host::testing {

// The stand-in program, built beside this test binary.
std::string standin_path();

// True while the process of that id has not ended (a zombie has).
bool process_running(unsigned long pid);
// Ends it, if it still runs, and waits for its end.
void end_process(unsigned long pid);

// Set for a run of this binary that another test starts: the stand-in the
// first run put in place stays its own.
inline constexpr const char* kChildRunVariable = "ORVO_TEST_STREAM_HOST_CHILD";

// An installation the product can run the script from. On host: a folder
// with the executable's "installer" folder and a system folder holding the
// stand-in as WindowsPowerShell\v1.0\powershell.exe. Under Wine: the
// stand-in is put at that place under the prefix's own system folder, and
// the script beside this test binary, so the product runs as shipped.
class ScriptInstall {
public:
    ScriptInstall();
    ~ScriptInstall();
    ScriptInstall(const ScriptInstall&) = delete;
    ScriptInstall& operator=(const ScriptInstall&) = delete;

    // False where the stand-in cannot be put in place (Windows outside Wine).
    bool available() const { return available_; }
    // The stand-in's directives (see standin/standin_main.cpp).
    void write_script(const std::string& directives);
    // A scratch file for the stand-in's reports.
    std::string file(const std::string& name) const { return temp_.file(name); }
    std::string script_path() const { return script_path_; }
    StreamHostSystem& system() { return *system_; }
    std::shared_ptr<StreamHostSystem> shared_system() { return system_; }

private:
    orvo::testing::TempDir temp_;
    std::string script_path_;
    std::shared_ptr<StreamHostSystem> system_;
    bool available_ = false;
};

#define REQUIRE_SCRIPT_INSTALL(install)                                              \
    do {                                                                             \
        if (!(install).available()) GTEST_SKIP() << "no stand-in for powershell.exe"; \
    } while (0)

// A system with fixed paths whose child runs return canned outputs (or
// errors) in order and record every command.
class CannedSystem final : public StreamHostSystem {
public:
    CannedSystem();
    std::string executable;     // "<install>/orvo(.exe)"
    std::string system_folder;  // "<system folder>"
    std::optional<OsError> executable_error;
    std::optional<OsError> system_folder_error;
    std::vector<std::string> files;  // the script, at first
    std::string installed_script() const;
    struct Answer {
        ChildOutput output;
        std::optional<OsError> start_error;
    };
    std::deque<Answer> outputs;
    std::vector<ChildCommand> commands;

    void answer(std::string output, std::int32_t exit_code = 0, std::string error = {});
    void refuse_start(OsError error);

    OsResult<std::string> executable_path() override;
    OsResult<std::string> system_directory() override;
    bool is_file(const std::string& path) override;
    OsResult<ChildOutput> run_child(const ChildCommand& command) override;
};

// The script actions a canned system ran, as "Action GroupId Port" (or
// "StopAll").
std::vector<std::string> script_actions(const CannedSystem& system);

}  // namespace orvo::stream_host::testing
