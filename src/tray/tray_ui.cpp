#include "tray/tray_ui.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "ui/ui_runner.h"

namespace orvo::tray {
namespace {

namespace qa = orvo::quick_access;

// Stand-in for the UI worker until the controller's own worker is wired
// here: takes the jobs and ends on Shutdown; discovery, mapping and stream
// hosts do not run.
struct JobQueue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<qa::UiJob> jobs;
};

class QueueSender final : public qa::JobSender {
public:
    explicit QueueSender(std::shared_ptr<JobQueue> queue) : queue_(std::move(queue)) {}
    bool send(qa::UiJob job) override {
        std::lock_guard lock(queue_->mutex);
        queue_->jobs.push_back(std::move(job));
        queue_->arrived.notify_one();
        return true;
    }

private:
    std::shared_ptr<JobQueue> queue_;
};

qa::UiWorker spawn_stand_in_worker(qa::UiContext) {
    auto queue = std::make_shared<JobQueue>();
    qa::UiWorker worker;
    worker.jobs = std::make_shared<QueueSender>(queue);
    worker.stop = std::make_shared<std::atomic<bool>>(false);
    worker.thread = std::thread([queue] {
        std::unique_lock lock(queue->mutex);
        for (;;) {
            queue->arrived.wait(lock, [&] { return !queue->jobs.empty(); });
            const bool shutdown = std::holds_alternative<qa::UiJob::Shutdown>(queue->jobs.front().value);
            queue->jobs.pop_front();
            if (shutdown) return;
        }
    });
    return worker;
}

}  // namespace

TrayResult run_tray_ui() {
    auto ran = ui::run_ui(false, spawn_stand_in_worker);
    if (!ran) return fail(app::message_error(std::move(ran).error()));
    return {};
}

}  // namespace orvo::tray
