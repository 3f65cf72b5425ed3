// A watch of one folder's entries (not its subfolders): a file created,
// written, replaced, renamed or removed there. The console's saves and
// resets of the configuration show in a running UI through it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

namespace orvo::app {

class FolderWatch {
public:
    virtual ~FolderWatch() = default;
};

// Runs `changed` on the watch's own thread (`orvo-file-watch`) after each
// batch of changes, until the watch is destroyed (which stops and joins
// the thread). The folder is created when missing. A folder deleted or
// moved away is watched again once it is back, and its return counts as a
// change. Errors name the call.
Result<std::unique_ptr<FolderWatch>, std::string> watch_folder(const std::string& folder,
                                                                std::function<void()> changed);

}  // namespace orvo::app
