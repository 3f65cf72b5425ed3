// A watch of one folder's entries (not its subfolders): a file created,
// written, replaced, renamed or removed there. The console's saves and
// resets of the configuration show in a running UI through it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

namespace orvo::app {

// How long the Windows watch waits for a changed file's writer to close it
// before it tells the change anyway.
inline constexpr int kWholeFileWaitMs = 1000;

class FolderWatch {
public:
    virtual ~FolderWatch() = default;
};

// Runs `changed` on the watch's own thread (`orvo-file-watch`) after each
// batch of changes, until the watch is destroyed (which stops and joins
// the thread). The folder is created when missing. A folder deleted or
// moved away is watched again once it is back, and its return counts as a
// change. A file is told once it is whole: on host when its writer closes
// it or it is renamed in (not when it is made), on Windows once no writer
// holds it open, waited for up to kWholeFileWaitMs. Errors name the call.
Result<std::unique_ptr<FolderWatch>, std::string> watch_folder(const std::string& folder,
                                                                std::function<void()> changed);

}  // namespace orvo::app
