// The one owning handle of the seams: a handle value and the seam that
// closes it. Moving hands the handle on; destroying or closing releases it
// once (a second close is harmless).
#pragma once

#include <utility>

namespace orvo::platform {

// `System` closes a handle with `(system.*Close)(handle)`.
template <class System, class Handle, auto Close>
class OwnedHandle {
public:
    OwnedHandle() = default;
    OwnedHandle(System& system, Handle handle) : system_(&system), handle_(handle) {}
    ~OwnedHandle() { close(); }
    OwnedHandle(OwnedHandle&& other) noexcept
        : system_(std::exchange(other.system_, nullptr)), handle_(std::exchange(other.handle_, Handle{})) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            close();
            system_ = std::exchange(other.system_, nullptr);
            handle_ = std::exchange(other.handle_, Handle{});
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    bool is_open() const { return system_ != nullptr; }
    Handle handle() const { return handle_; }
    void close() {
        if (!system_) return;
        System* system = std::exchange(system_, nullptr);
        (system->*Close)(std::exchange(handle_, Handle{}));
    }

private:
    System* system_ = nullptr;
    Handle handle_{};
};

}  // namespace orvo::platform
