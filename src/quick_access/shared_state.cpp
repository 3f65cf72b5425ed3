/*
 * Builds the shared UI state, reads and writes its active index, and ends the program with a
 * message when a lock is misused. Each cell gets a name that begins its fault messages. Copies of
 * a UiState share the same cells.
 */
#include "quick_access/shared_state.h"

#include <cstdio>
#include <cstdlib>

namespace orvo::quick_access {

void stop_program(std::string_view message) noexcept {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    // `abort` need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

UiState new_ui_state(std::vector<GroupDraft> drafts, std::size_t active, config::DisplayOverrides overrides,
                     std::shared_ptr<SessionState> session) {
    return UiState{
        std::make_shared<LockedCell<DisplayChoices>>("display metadata", DisplayChoices{}),
        std::make_shared<LockedCell<config::DisplayOverrides>>("display overrides", std::move(overrides)),
        std::make_shared<LockedCell<std::vector<GroupDraft>>>("group drafts", std::move(drafts)),
        std::make_shared<LockedCell<std::size_t>>("active group", active),
        new_notice_generation(),
        std::move(session),
    };
}

// The guard is a temporary that lasts to the end of the statement, so the index is copied before
// the unlock. A caller that already holds this guard on the same thread would end the program
// here.
std::size_t read_active(const UiState& state) { return *lock_active_group(state); }

void write_active(const UiState& state, std::size_t index) { *lock_active_group(state) = index; }

}  // namespace orvo::quick_access
