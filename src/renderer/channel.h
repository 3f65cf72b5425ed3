// A small multi-producer, single-consumer channel: unbounded, or bounded to
// a capacity. Knows when all senders or the receiver are gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvo::renderer {

// How a receive ended. Only value fills the output; after the other three it keeps whatever it
// held before.
enum class RecvStatus { value, empty, timeout, disconnected };

template <class T>
class Channel {
    // Shared by both ends and freed with the last of them. One condition variable serves senders
    // waiting for room and a receiver waiting for items, which is why changes are announced with
    // notify_all: notify_one could wake the wrong side.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<T> items;
        std::size_t capacity = 0;  // 0: unbounded
        std::size_t senders = 0;
        bool receiver = true;
    };

public:
    class Sender {
    public:
        Sender() = default;
        explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) { add(); }
        // A copy counts as a further sender, so the receiver sees disconnected only after each
        // copy has been reset or destroyed.
        Sender(const Sender& o) : state_(o.state_) { add(); }
        // Moving hands over the existing count. The source is left without state, so its
        // destructor subtracts nothing.
        Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
        // Taking the argument by value covers copy and move alike: the parameter already holds its
        // own count before the old one is given up.
        Sender& operator=(Sender o) noexcept {
            reset();
            state_ = std::move(o.state_);
            return *this;
        }
        ~Sender() { reset(); }

        // False when the receiver is gone. A full bounded channel waits.
        bool send(T item) {
            if (!state_) return false;
            std::unique_lock lock(state_->mutex);
            // With capacity 1 and one item queued, 1 < 1 is false and the sender sleeps until a
            // receive empties the queue. Losing the receiver also ends the wait, otherwise a
            // blocked sender would hang.
            state_->changed.wait(lock, [&] {
                return !state_->receiver || state_->capacity == 0 || state_->items.size() < state_->capacity;
            });
            if (!state_->receiver) return false;
            state_->items.push_back(std::move(item));
            state_->changed.notify_all();
            return true;
        }
        void reset() {
            if (!state_) return;
            {
                std::lock_guard lock(state_->mutex);
                state_->senders -= 1;
                state_->changed.notify_all();
            }
            // Comes after the lock's scope has closed, since this may free the State and with it
            // the mutex.
            state_.reset();
        }
        explicit operator bool() const { return state_ != nullptr; }

    private:
        void add() {
            if (!state_) return;
            std::lock_guard lock(state_->mutex);
            state_->senders += 1;
        }
        std::shared_ptr<State> state_;
    };

    class Receiver {
    public:
        Receiver() = default;
        explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&& o) noexcept {
            reset();
            state_ = std::move(o.state_);
            return *this;
        }
        Receiver(const Receiver&) = delete;
        ~Receiver() { reset(); }

        RecvStatus try_recv(std::optional<T>& out) { return take(out, std::chrono::nanoseconds(0), false); }
        // Waits for a message or for every sender to be gone.
        RecvStatus recv(std::optional<T>& out) { return take(out, std::chrono::nanoseconds(0), true); }
        template <class Rep, class Period>
        RecvStatus recv_for(std::optional<T>& out, std::chrono::duration<Rep, Period> timeout) {
            return take(out, std::chrono::duration_cast<std::chrono::nanoseconds>(timeout), false, true);
        }
        void reset() {
            if (!state_) return;
            {
                std::lock_guard lock(state_->mutex);
                state_->receiver = false;
                state_->changed.notify_all();
            }
            state_.reset();
        }
        explicit operator bool() const { return state_ != nullptr; }

    private:
        RecvStatus take(std::optional<T>& out, std::chrono::nanoseconds timeout, bool forever,
                        bool timed = false) {
            if (!state_) return RecvStatus::disconnected;
            std::unique_lock lock(state_->mutex);
            // Having no senders counts as ready, so a waiting receive cannot outlast the last
            // sender.
            auto ready = [&] { return !state_->items.empty() || state_->senders == 0; };
            if (forever) {
                state_->changed.wait(lock, ready);
            } else if (timed) {
                state_->changed.wait_for(lock, timeout, ready);
            }
            // Items are looked at before the sender count, so messages queued before the last
            // sender left are still delivered. After one send and a reset, the first receive gives
            // value and the second disconnected.
            if (!state_->items.empty()) {
                out.emplace(std::move(state_->items.front()));
                state_->items.pop_front();
                state_->changed.notify_all();
                return RecvStatus::value;
            }
            if (state_->senders == 0) return RecvStatus::disconnected;
            return timed ? RecvStatus::timeout : RecvStatus::empty;
        }
        std::shared_ptr<State> state_;
    };

    // capacity 0: unbounded.
    static std::pair<Sender, Receiver> make(std::size_t capacity = 0) {
        auto state = std::make_shared<State>();
        state->capacity = capacity;
        // The Sender counts itself while being built, so the pair is handed out with senders at 1
        // and a first try_recv reports empty, not disconnected.
        return {Sender(state), Receiver(state)};
    }
};

}  // namespace orvo::renderer
