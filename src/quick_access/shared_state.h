// The four pieces of shared UI state, each a shared handle to a lock around
// its value. They are taken only on the UI thread, so a lock never waits:
// taking one that the same thread already holds is a fault, as is taking
// one that a thread left by an exception; both end the program.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "config/display_overrides.h"
#include "quick_access/display_choices.h"
#include "quick_access/group_drafts.h"
#include "quick_access/session_state.h"
#include "quick_access/ui_loop.h"

namespace orvo::quick_access {

// Writes the message and a line feed to standard error and ends the process.
[[noreturn]] void stop_program(std::string_view message) noexcept;

template <class T>
class LockedCell {
public:
    // `name` gives the messages "{name} poisoned" and
    // "{name} locked twice on one thread".
    LockedCell(std::string name, T value) : name_(std::move(name)), value_(std::move(value)) {}

    class Guard {
    public:
        explicit Guard(LockedCell& cell) : cell_(&cell), exceptions_(std::uncaught_exceptions()) {}
        Guard(Guard&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)), exceptions_(other.exceptions_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (!cell_) return;
            // Left by an exception: the value may be half-changed.
            if (std::uncaught_exceptions() > exceptions_) cell_->poisoned_ = true;
            cell_->holder_.store(std::thread::id{});
            cell_->mutex_.unlock();
        }
        T& operator*() const { return cell_->value_; }
        T* operator->() const { return &cell_->value_; }

    private:
        LockedCell* cell_;
        int exceptions_;
    };

    Guard lock() {
        if (holder_.load() == std::this_thread::get_id()) stop_program(name_ + " locked twice on one thread");
        mutex_.lock();
        if (poisoned_) {
            mutex_.unlock();
            stop_program(name_ + " poisoned");
        }
        holder_.store(std::this_thread::get_id());
        return Guard(*this);
    }

private:
    std::string name_;
    std::mutex mutex_;
    std::atomic<std::thread::id> holder_{};
    bool poisoned_ = false;
    T value_;
};

template <class T>
using SharedCell = std::shared_ptr<LockedCell<T>>;

using DisplayMetadata = SharedCell<DisplayChoices>;
using DisplayOverridesState = SharedCell<config::DisplayOverrides>;
using GroupDrafts = SharedCell<std::vector<GroupDraft>>;
using ActiveGroup = SharedCell<std::size_t>;

struct UiState {
    DisplayMetadata metadata;
    DisplayOverridesState overrides;
    GroupDrafts drafts;
    ActiveGroup active;
    NoticeGeneration notice_generation;
    // The session's own state beside the drafts: used on the UI thread
    // only, and shown by the window it is linked to.
    std::shared_ptr<SessionState> session;
};

UiState new_ui_state(std::vector<GroupDraft> drafts, std::size_t active, config::DisplayOverrides overrides,
                     std::shared_ptr<SessionState> session = std::make_shared<SessionState>());

// The guards of the four cells.
inline auto lock_display_metadata(const UiState& s) { return s.metadata->lock(); }
inline auto lock_display_overrides(const UiState& s) { return s.overrides->lock(); }
inline auto lock_group_drafts(const UiState& s) { return s.drafts->lock(); }
inline auto lock_active_group(const UiState& s) { return s.active->lock(); }

// The active index, read or written with the lock held for that alone.
std::size_t read_active(const UiState& state);
void write_active(const UiState& state, std::size_t index);

}  // namespace orvo::quick_access
