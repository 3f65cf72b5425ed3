// The one channel between threads: many senders, one receiver, unbounded
// or bounded to a capacity (a send to a full bounded channel waits). The
// channel closes for the receiver once every sender is gone and the queue
// is empty, and for the senders once the receiver is gone (a send then
// fails and the value is dropped; what was queued goes with the receiver).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvo {

enum class RecvStatus { value, empty, timeout, disconnected };

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> items;
    std::size_t capacity = 0;  // 0: unbounded
    std::size_t senders = 0;
    bool receiver = true;
};
}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { add(); }
    Sender(const Sender& other) : state_(other.state_) { add(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // False when the receiver is gone (or this sender is empty); the value
    // is then dropped. A full bounded channel waits for room.
    bool send(T value) const {
        if (!state_) return false;
        {
            std::unique_lock lock(state_->mutex);
            state_->changed.wait(lock, [&] {
                return !state_->receiver || state_->capacity == 0 || state_->items.size() < state_->capacity;
            });
            if (!state_->receiver) return false;
            state_->items.push_back(std::move(value));
        }
        state_->changed.notify_all();
        return true;
    }

    // Drops this sender now; the last one closes the channel.
    void reset() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->senders -= 1;
        }
        state_->changed.notify_all();
        state_.reset();
    }

    explicit operator bool() const { return state_ != nullptr; }

private:
    void add() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->senders += 1;
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { reset(); }

    // Waits for the next value; nullopt once the channel is closed and empty.
    std::optional<T> receive() {
        std::optional<T> out;
        take(out, Wait::forever, {});
        return out;
    }
    // As receive, giving up after `timeout` (nullopt then, too).
    std::optional<T> receive_for(std::chrono::nanoseconds timeout) {
        std::optional<T> out;
        take(out, Wait::timed, timeout);
        return out;
    }

    // The same with the reason when no value came.
    RecvStatus try_recv(std::optional<T>& out) { return take(out, Wait::none, {}); }
    RecvStatus recv(std::optional<T>& out) { return take(out, Wait::forever, {}); }
    template <class Rep, class Period>
    RecvStatus recv_for(std::optional<T>& out, std::chrono::duration<Rep, Period> timeout) {
        return take(out, Wait::timed, std::chrono::duration_cast<std::chrono::nanoseconds>(timeout));
    }

    // True once every sender is gone (values may still be queued).
    bool senders_gone() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0;
    }

    // Drops the receiver now: later sends fail, what is queued is dropped.
    void reset() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver = false;
            dropped.swap(state_->items);
        }
        state_->changed.notify_all();
        state_.reset();
    }

    explicit operator bool() const { return state_ != nullptr; }

private:
    enum class Wait { none, timed, forever };

    RecvStatus take(std::optional<T>& out, Wait wait, std::chrono::nanoseconds timeout) {
        if (!state_) return RecvStatus::disconnected;
        std::unique_lock lock(state_->mutex);
        auto ready = [&] { return !state_->items.empty() || state_->senders == 0; };
        if (wait == Wait::forever) {
            state_->changed.wait(lock, ready);
        } else if (wait == Wait::timed) {
            state_->changed.wait_for(lock, timeout, ready);
        }
        if (!state_->items.empty()) {
            out.emplace(std::move(state_->items.front()));
            state_->items.pop_front();
            lock.unlock();
            state_->changed.notify_all();  // room for a waiting bounded send
            return RecvStatus::value;
        }
        if (state_->senders == 0) return RecvStatus::disconnected;
        return wait == Wait::timed ? RecvStatus::timeout : RecvStatus::empty;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// capacity 0: unbounded.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity = 0) {
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->capacity = capacity;
    Sender<T> sender(state);
    Receiver<T> receiver(std::move(state));
    return {std::move(sender), std::move(receiver)};
}

// The channel's two ends under one name.
template <class T>
struct Channel {
    using Sender = orvo::Sender<T>;
    using Receiver = orvo::Receiver<T>;
    static std::pair<Sender, Receiver> make(std::size_t capacity = 0) { return make_channel<T>(capacity); }
};

}  // namespace orvo
