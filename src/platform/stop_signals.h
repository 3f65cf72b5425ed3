// The host's process signals: the stop signals (SIGINT, SIGTERM, SIGHUP)
// turned into a call on a thread of the process, and a file-size limit
// that makes a write fail instead of killing the process. POSIX only.
#pragma once

#include <functional>
#include <memory>

namespace orvo::platform {

// While a route lives, a stop signal calls `on_signal` on a watcher thread
// (the handler itself only writes one byte to a pipe). Without one the
// signals do what they did before: end the process, or nothing where the
// process was started with them ignored (`nohup`, a background job). One
// route is called at a time: the newest that lives.
class StopSignalRoute {
public:
    explicit StopSignalRoute(std::function<void()> on_signal);
    ~StopSignalRoute();
    StopSignalRoute(const StopSignalRoute&) = delete;
    StopSignalRoute& operator=(const StopSignalRoute&) = delete;

private:
    std::shared_ptr<const std::function<void()>> target_;
};

// A write past the file-size limit (`ulimit -f`) then fails with EFBIG, as
// on a full disk, instead of SIGXFSZ ending the process mid-save.
void ignore_file_size_signal();

}  // namespace orvo::platform
